#pragma once
// The register table's entries, read from the camera's GenICam description,
// and the fixed registers that the program adds over them.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

class QDomDocument;

// Deepest element nesting a description may have: real ones go about six
// deep. Deeper text is refused before a document is built from it.
constexpr int kMaxDescriptionDepth = 64;
// Most elements a description may hold: real ones hold tens of thousands.
// The document of a text at this bound takes a few hundred megabytes and a
// few seconds; a flat file of millions of empty elements is refused before.
constexpr int kMaxDescriptionElements = 300000;

// Builds the document of a description. False, with the reason in `why`, for
// text larger than a description may be, nested deeper than
// kMaxDescriptionDepth, holding more than kMaxDescriptionElements elements,
// or not well-formed.
bool ParseDescription(const QByteArray& xml, QDomDocument& document, QString* why = nullptr);

struct RegisterEntry {
  QString name;
  quint8 kind = 0;          // 0 StringReg, 1 FloatReg, 2 IntReg, 3 MaskedIntReg
  QString addressText;      // as the description writes it
  uint length = 0;
  uint miscellaneous = 0;   // access << 24 | bit << 16 | lsb << 8 | msb
};

// "WO" 0, "RO" 1, anything else (also no text) 2, read/write.
quint8 AccessModeFromText(const QString& text);

// Entries of every StringReg, FloatReg, IntReg and MaskedIntReg element with a
// Name attribute and an Address child, by node type and then document order.
QList<RegisterEntry> DescriptionRegisters(const QDomDocument& document);

// The GigE Vision bootstrap registers the program uses, at the addresses the
// standard fixes for every camera: entered for those names a description
// does not give.
const QList<RegisterEntry>& BootstrapRegisters();

// The vendor registers the program enters over the description's, for those
// names the description gives (with an address or not): a camera whose
// description does not name one does not have it there.
const QList<RegisterEntry>& FixedRegisters();

// Everything the program takes from one description.
struct DescribedRegisters {
  // In the order they are entered: the description's own registers, then
  // the program's names resolved through standard features, then those at
  // their bootstrap addresses, then the fixed registers the description names.
  QList<RegisterEntry> entries;
  QStringList fromStandardFeatures;  // the program's names resolved so
  QStringList atBootstrap;           // the program's names at bootstrap addresses
  // The value a command register is written with, by the program's name,
  // where a standard command gives one (a stop may be a 0).
  QHash<QString, quint32> commandValues;
  // The description names the register check (the program's registers or
  // the standard features for it).
  bool hasRegisterCheck = false;
};

// Where a description does not name one of the program's registers, the
// standard feature of the same meaning gives it: `Width` through its pValue
// to an IntReg, `AcquisitionStart` to its command register and value,
// `Gain` to a FloatReg. Only what reads and writes as the program does is
// taken: a plain 32-bit big-endian register at a fixed address; a value
// that passes through a converter, a masked or indexed register, an
// address given by another node or an enumeration of the camera's own codes
// is not.
DescribedRegisters RegistersOfDescription(const QDomDocument& document);

// The program's register names that opening the camera and its live picture
// need (size, region, pixel format, acquisition start and stop, and the
// control and stream channel registers) and that the entries do not give in
// a form the program can read and write as it does: a description missing
// any of them cannot serve the program.
QStringList MissingFeatures(const DescribedRegisters& described);

// The one reading of a description's text, as the program takes it: the
// bounds above, the document, the registers it gives, and the features the
// program needs. False, with the reason in `why`, when any of them fails;
// `out` is then left as it was.
bool ReadDescription(const QByteArray& xml, DescribedRegisters* out, QString* why = nullptr);

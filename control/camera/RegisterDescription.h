#pragma once
// The register table's entries, read from the camera's GenICam description,
// and the fixed registers that the program adds over them.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

class QDomDocument;

// Deepest element nesting a description may have: real ones go about six
// deep. Deeper text is refused before a document is built from it.
constexpr int kMaxDescriptionDepth = 64;

// Builds the document of a description. False, with the reason in `why`, for
// text nested deeper than kMaxDescriptionDepth, larger than a description
// may be, or not well-formed.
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

// The registers the program always enters after the description's.
const QList<RegisterEntry>& FixedRegisters();

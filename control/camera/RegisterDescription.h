#pragma once
// The register table's entries, read from the camera's GenICam description,
// and the fixed registers that the program adds over them.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>

#include "GenICamFile.h"

// The bounds of genicam::DescriptionLimits, as the log and the tests name them.
constexpr int kMaxDescriptionDepth = int(genicam::DescriptionLimits{}.depth);
constexpr int kMaxDescriptionElements = int(genicam::DescriptionLimits{}.elements);
// Registers (StringReg, FloatReg, IntReg, MaskedIntReg elements with a Name)
// a description may give: real ones give a few thousand at most.
constexpr int kMaxDescriptionRegisters = 20000;
// Longest name, and longest value of those the program reads, in a description.
constexpr int kMaxDescriptionValueLength = 1024;

struct RegisterEntry {
  QString name;
  quint8 kind = 0;          // 0 StringReg, 1 FloatReg, 2 IntReg, 3 MaskedIntReg
  QString addressText;      // as the description writes it
  uint length = 0;
  uint miscellaneous = 0;   // access << 24 | bit << 16 | lsb << 8 | msb
};

// "WO" 0, "RO" 1, anything else (also no text) 2, read/write.
quint8 AccessModeFromText(const QString& text);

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

// What one description's text gives, read in one pass without building a
// document from it: the entries of every StringReg, FloatReg, IntReg and
// MaskedIntReg element with a Name attribute and an Address child (by node
// type, then in document order); where the description does not name one of
// the program's registers, the standard feature of the same meaning gives
// it (`Width` through its pValue to an IntReg, `AcquisitionStart` to its
// command register and value, `Gain` to a FloatReg), when it reads and
// writes as the program does: a plain 32-bit big-endian register at a fixed
// address (a value that passes through a converter, a masked or indexed
// register, an address given by another node or an enumeration of the
// camera's own codes is not taken); then the bootstrap and the fixed
// registers as DescribedRegisters says. Names are an element's first Name
// in document order. False, with the reason in `why`, for text beyond
// `limits`, with more than kMaxDescriptionRegisters registers or a name or
// value longer than kMaxDescriptionValueLength, for text that is not
// well-formed, and when `cancel` was set meanwhile; `out` is then left as it
// was.
bool RegistersOfDescription(const QByteArray& xml, DescribedRegisters* out, QString* why = nullptr,
                            const std::atomic<bool>* cancel = nullptr, const genicam::DescriptionLimits& limits = {});

// The program's register names that opening the camera and its live picture
// need (size, region, pixel format, acquisition start and stop, and the
// control and stream channel registers) and that the entries do not give in
// a form the program can read and write as it does: a description missing
// any of them cannot serve the program.
QStringList MissingFeatures(const DescribedRegisters& described);

// The one reading of a description's text, as the program takes it:
// RegistersOfDescription, then the features the program needs. False, with
// the reason in `why`, when either fails; `out` is then left as it was.
bool ReadDescription(const QByteArray& xml, DescribedRegisters* out, QString* why = nullptr,
                     const std::atomic<bool>* cancel = nullptr, const genicam::DescriptionLimits& limits = {});

// Prints the command frames of command texts or of a data change record,
// one line of 62 hexadecimal bytes per frame.
//
//   ka7frames [--client HEX] [--seq N] TEXT...
//   ka7frames [--client HEX] [--seq N] --data FIELD=VALUE[,FIELD=VALUE...]
//
// FIELD is one of nosepiece, condenser, turret1, turret2, lightpath, x, y, z,
// lamp, zescape, collar.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "AppConfig.h"
#include "MicProtocol.h"
#include "ToolUsage.h"

namespace {

// Ties a command-line name to a QmcData member and to the bit of uiDataUsageMask that marks that
// member as changed.
struct DataField {
  const char* name;
  int bit;
  int32_t QmcData::*field;
};

// The bit and the member of a row belong together: main stores the value through one and flags it
// through the other, so a wrong bit would announce a different field from the one written. The
// names are matched exactly, case included.
const DataField kFields[] = {
    {"nosepiece", 3, &QmcData::iNosepiece}, {"condenser", 8, &QmcData::iCondenser},
    {"turret1", 4, &QmcData::iTurret1Pos},  {"turret2", 6, &QmcData::iTurret2Pos},
    {"lightpath", 9, &QmcData::iLightPath}, {"x", 1, &QmcData::iXPos},
    {"y", 2, &QmcData::iYPos},              {"z", 0, &QmcData::iZPos},
    {"lamp", 27, &QmcData::iDIALampPos},    {"zescape", 22, &QmcData::iZEscape},
    {"collar", 30, &QmcData::iCorrectionCollar},
};

constexpr char kUsage[] =
    "Usage: ka7frames [--client HEX] [--seq N] TEXT...\n"
    "       ka7frames [--client HEX] [--seq N] --data FIELD=VALUE[,FIELD=VALUE...]\n"
    "Prints the command frames the control program sends for command texts (e.g. \"0200,1\") or for\n"
    "a data change record, one line of 62 hexadecimal bytes per frame.\n"
    "  --client HEX  the client number in the frames (hexadecimal)\n"
    "  --seq N       the sequence number of the first frame\n"
    "  FIELD         nosepiece, condenser, turret1, turret2, lightpath, x, y, z, lamp, zescape,\n"
    "                collar\n";

int Usage() { return Ka7Usage(kUsage, stderr, 2); }

// The queue holds its frames back to back, so frame i starts at byte i * kWireSize. A count of
// zero prints nothing.
void Print(const uint8_t* queue, int count) {
  QmcFrame f;
  for (int i = 0; i < count; ++i) {
    f.Load(queue + i * qmc::kWireSize);
    std::printf("%s\n", f.ToHex().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  QString data;
  QStringList texts;
  // An option takes the next argument as its value by advancing i, so that value is never mistaken
  // for a command text. An option that comes last has no value, falls through to the "--" branch
  // and ends in the usage text.
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    bool ok = true;
    if (a == QLatin1String("--client") && i + 1 < args.size()) {
      g_appConfig.clientId = args[++i].toUInt(&ok, 16);
    } else if (a == QLatin1String("--seq") && i + 1 < args.size()) {
      const int n = args[++i].toInt(&ok);
      // The range is tested on the int, before the cast to uint16_t could wrap a larger number
      // into a valid one.
      ok = ok && n >= 1 && n <= qmc::kLastSequence;
      if (ok) QmcFrame::SetNextSequence(uint16_t(n));
    } else if (a == QLatin1String("--data") && i + 1 < args.size()) {
      data = args[++i];
    } else if (a.startsWith(QLatin1String("--"))) {
      ok = false;
    } else {
      texts << a;
    }
    if (!ok) return Usage();
  }
  // Exactly one kind of input is accepted: giving both texts and data, or neither, is a usage
  // error.
  if (texts.isEmpty() == data.isEmpty()) return Usage();

  MicProtocol protocol;
  static uint8_t queue[1024 * qmc::kWireSize];
  if (!data.isEmpty()) {
    QmcData change;
    InitQmcData(change);
    // All pairs go into one change record. For example "x=100,z=-5" stores both values and sets
    // bits 1 and 0 of the mask. A field named twice keeps its last value.
    for (const QString& pair : data.split(QLatin1Char(','))) {
      const QString key = pair.section(QLatin1Char('='), 0, 0).trimmed();
      bool ok = false;
      // Takes everything after the first "=", so "x=1=2" yields "1=2" and is refused, as is a pair
      // without "=".
      const int32_t value = pair.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
      const DataField* f = nullptr;
      for (const DataField& d : kFields)
        if (key == QLatin1String(d.name)) f = &d;
      if (!f || !ok) {
        std::fprintf(stderr, "ka7frames: unknown field or value: %s\n", qPrintable(pair));
        return 2;
      }
      change.*(f->field) = value;
      change.uiDataUsageMask |= uint64_t(1) << f->bit;
    }
    // The capacity is counted in frames and must match the size of the queue array.
    Print(queue, protocol.MakeDataSetCommands(change, {queue, 1024}));
    return 0;
  }
  int status = 0;
  for (const QString& t : texts) {
    // Each text reuses the start of the queue, so its frame is printed before the next one is
    // made. A refused text does not stop the rest; it only turns the exit status to 1.
    if (protocol.MakeTextCommandFrame(t, queue) == 1) {
      Print(queue, 1);
    } else {
      std::fprintf(stderr, "ka7frames: refused: %s\n", qPrintable(t));
      status = 1;
    }
  }
  return status;
}

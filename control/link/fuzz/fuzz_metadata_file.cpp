// "MicData.ini" is copied into the user's data folder and read from there at
// every start: any INI contents through the pre-fill of the metadata (the
// records' load from it is the settings import's target).
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "MicProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  static int run = 0;
  // A new name each run: Qt keeps parsed files by name, size and time.
  const QString path = dir.path() + QStringLiteral("/MicData%1.ini").arg(++run);
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  static MicProtocol p;
  p.ReadMicDataIni(path);
  QFile::remove(path);
  return 0;
}

// A settings file from another installation is outside input: the import's
// probe and every part of the import run over arbitrary file contents, and the
// load of the records' file of a start ("MicData.ini", of the same form). The
// records and settings in memory are put back after each run, so that one
// input cannot make the next one look different.
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "AppConfig.h"
#include "Defaults.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "RecordSettings.h"
#include "Settings.h"

namespace {

struct Setup {
  QTemporaryDir dir;
  AppConfig config;
  Setup() {
    // Nothing of the user's own folders is touched.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      qputenv(name, QFile::encodeName(dir.path()));
    ExecType = kExecUnlimited;
    SetNetworkInterfaceSource([] { return QList<ScannedInterface>{}; });
    SetDefaultSettings();
    g_appConfig.exportFolder = dir.path();
    config = g_appConfig;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  static int run = 0;
  // A new name each run: Qt keeps parsed files by name, size and time.
  const QString path = setup.dir.path() + QStringLiteral("/import%1.ini").arg(++run);
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  const ImportParts offer = ProbeImportFile(path);
  ImportParts all;
  all.appSettings = all.displayLayout = all.tabletModes = all.micSettingsData = all.fullSystemData =
      all.micModes = true;
  QmcMetaData meta = g_sMetaData;
  QmcDedicated dedicated = g_sDedicated;
  QmcModeData mode = g_sMode;
  const bool imported = ImportSettings(path, all, meta, dedicated, mode);
  // What the probe offers, the import takes.
  if (offer.appSettings && !imported) __builtin_trap();
  // The same file as the records' file of a start, which also holds the body's data.
  QmcData records;
  LoadMicData(path, &records, &meta, &dedicated, &mode);
  QFile::remove(path);
  g_appConfig = setup.config;
  TakeSettingsMessages();
  return 0;
}

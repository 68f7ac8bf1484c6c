// The settings file is read at every start from the user's data folder, where
// anything may have been written to it: arbitrary contents through the check,
// every load of the start and the save at exit, with the records in memory put
// back after each run so that one input cannot change how the next one is read.
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "AppConfig.h"
#include "Defaults.h"
#include "ListSettings.h"
#include "ProcessFlags.h"
#include "Settings.h"

namespace {

struct Setup {
  QTemporaryDir dir;
  AppConfig config;
  Setup() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
      qputenv(name, QFile::encodeName(dir.path()));
    SetNetworkInterfaceSource([] { return QList<ScannedInterface>{}; });
    SetDefaultSettings();
    config = g_appConfig;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  static int run = 0;
  // The first bytes choose the start mode; a new name each run, as Qt keeps
  // parsed files by name, size and time.
  ExecType = size > 0 ? data[0] % 7 : 0;
  const QString path = setup.dir.path() + QStringLiteral("/ka7control%1.ini").arg(++run);
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  g_appConfig = setup.config;
  const SettingsFileCheck check = CheckSettingsFile(path);
  LoadSystemSettings(path, true);
  LoadButtonSettings(path);
  LoadCustomCheck(path);
  LoadUserFunction(path);
  SaveSystemSettings(path);
  SaveButtonSettings(path);
  SaveCustomCheck(path);
  SaveUserFunction(path);
  QFile::remove(path);
  if (!check.backupPath.isEmpty()) QFile::remove(check.backupPath);
  return 0;
}

/*
 * Gives a run its own folders and shared-object names through environment variables, then starts
 * the program with an argument list built in memory. The variables belong to the whole process, so
 * preparation must come before the start-up that is to see them. The caller's temporary folder
 * must outlive the run, as QTemporaryDir by default deletes it when destroyed.
 */
#include "ProgramHome.h"

#include <sys/un.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>

#include <vector>

#include "Startup.h"
#include "TempFolders.h"

namespace ka7test {

bool PrepareProgramHome(const QTemporaryDir& home, const char* tag, const QByteArray& settings, QString* why) {
  if (!home.isValid()) {
    *why = QStringLiteral("no temporary folder");
    return false;
  }
  // Set ahead of the later checks, so a false return can leave the variables pointing into `home`.
  qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
  QDir().mkpath(home.path() + "/run");
  QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
  const QByteArray prefix = QByteArray::fromStdString(ka7test::RunPrefix()) + QByteArray(tag) +
                            QByteArray::number(qint64(QCoreApplication::applicationPid())) + "_";
  qputenv("KA7_IPC_PREFIX", prefix);
  // The program's window socket (W and 16 hex digits behind the prefix) must
  // fit a socket's path, or nothing opens the body and no test says why.
  const QByteArray socket = QFile::encodeName(home.path()) + "/run/ka7-ipc/" + prefix + "W0123456789abcdef";
  // Counted in bytes, less one for the closing zero: Linux's 108 leave 107, of which
  // "/run/ka7-ipc/" and the W name take 13 + 17.
  constexpr int kSocketPathMax = int(sizeof(sockaddr_un::sun_path)) - 1;
  if (socket.size() > kSocketPathMax) {
    *why = QStringLiteral("the program's socket path would have %1 characters, more than %2: %3 (a shorter TMPDIR "
                          "or tag)")
               .arg(socket.size())
               .arg(kSocketPathMax)
               .arg(QString::fromLocal8Bit(socket));
    return false;
  }
  const QString folder = home.path() + "/data/Orvel/Ka7 Control";
  QDir().mkpath(folder);
  QFile ini(folder + "/ka7control.ini");
  if (!ini.open(QIODevice::WriteOnly) || ini.write(settings) != settings.size()) {
    *why = QStringLiteral("cannot write the settings file");
    return false;
  }
  return true;
}

bool InitProgram(bool unlimited) {
  return InitProgram(unlimited ? QStringList{QStringLiteral("/Unlimited")} : QStringList());
}

bool InitProgram(const QStringList& switches) {
  QList<QByteArray> texts{QByteArrayLiteral("Ka7Control")};
  for (const QString& s : switches) texts << s.toLocal8Bit();
  std::vector<char*> args;
  // These pointers reach into `texts`, which must not change from here on. The closing null is not
  // counted: one switch gives argc 2 and three pointers.
  for (QByteArray& t : texts) args.push_back(t.data());
  args.push_back(nullptr);
  return ApplicationInit(int(texts.size()), args.data()) == 0;
}

}  // namespace ka7test

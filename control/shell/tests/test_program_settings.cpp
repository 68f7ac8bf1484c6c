// The program on a damaged settings file.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {

QString FixturePath(const char* name) {
  return QStringLiteral(KA7_TEST_FIXTURES "/settings/") + QString::fromLatin1(name);
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The program itself starts on a damaged file, keeps running and sets it aside.
TEST(SettingsBadFile, ProgramStartsOnBinaryFileAndWritesFreshOne) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const QString data = home.path() + QStringLiteral("/data/Orvel/Ka7 Control");
  ASSERT_TRUE(QDir().mkpath(data));
  ASSERT_TRUE(QDir().mkpath(home.path() + "/run"));
  QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString ini = data + QStringLiteral("/ka7control.ini");
  ASSERT_TRUE(QFile::copy(FixturePath("binary.ini"), ini));
  const QByteArray original = ReadBytes(ini);

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home.path());
  env.insert("XDG_DATA_HOME", home.path() + "/data");
  env.insert("XDG_CONFIG_HOME", home.path() + "/config");
  env.insert("XDG_RUNTIME_DIR", home.path() + "/run");
  env.insert("KA7_IPC_PREFIX", "ka7settings_" + QString::number(QCoreApplication::applicationPid()) + "_");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KA7_CONTROL_EXE), {});
  ASSERT_TRUE(p.waitForStarted(10000));

  auto logText = [&] {
    QString all;
    for (const QString& n : QDir(data).entryList({"ka7control_*.log"}, QDir::Files))
      all += QString::fromUtf8(ReadBytes(data + "/" + n));
    return all;
  };
  QElapsedTimer t;
  t.start();
  while (!logText().contains("moved aside to") && t.elapsed() < 15000) QThread::msleep(20);
  const QString log = logText();
  EXPECT_TRUE(log.contains("Settings file is not text, defaults used; moved aside to")) << log.toStdString();
  EXPECT_EQ(p.state(), QProcess::Running);

  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  if (!p.waitForFinished(15000)) {
    p.kill();
    p.waitForFinished(5000);
  }
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);

  const QStringList backups = QDir(data).entryList({"ka7control.ini.bak-*"}, QDir::Files);
  ASSERT_EQ(backups.size(), 1);
  EXPECT_EQ(ReadBytes(data + "/" + backups.first()), original);
  const QByteArray fresh = ReadBytes(ini);
  EXPECT_FALSE(fresh.contains('\0'));
  EXPECT_TRUE(fresh.contains("INI=Ka7Control"));
}

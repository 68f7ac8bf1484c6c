// The program on a damaged settings file, and on the body's address as the
// settings file holds it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <list>

#include "LogsOfTheHome.h"
#include "ServersOfAPrefix.h"
#include "WaitFor.h"

namespace {

QString FixturePath(const char* name) {
  return QStringLiteral(KA7_TEST_FIXTURES "/settings/") + QString::fromLatin1(name);
}

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program's environment in a home of its own (data, settings and runtime
// folders, and a name prefix), so that runs go side by side.
QProcessEnvironment ProgramEnvironment(const QString& home, const QString& ipcPrefix) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home);
  env.insert("XDG_DATA_HOME", home + "/data");
  env.insert("XDG_CONFIG_HOME", home + "/config");
  env.insert("XDG_RUNTIME_DIR", home + "/run");
  env.insert("KA7_IPC_PREFIX", ipcPrefix);
  return env;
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

  const QString prefix = "ka7settings_" + QString::number(QCoreApplication::applicationPid()) + "_";
  const ka7test::ServersOfPrefixEnd serversEnd(prefix.toStdString());
  QProcess p;
  p.setProcessEnvironment(ProgramEnvironment(home.path(), prefix));
  p.start(QStringLiteral(KA7_CONTROL_EXE), {});
  ASSERT_TRUE(p.waitForStarted(10000));

  auto logText = [&] { return ProgramLogsIn(data); };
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

namespace {

// One run of the program in a home of its own (data folder, runtime folder,
// name prefix), so that several runs go side by side.
class AddressTestRun {
 public:
  bool Start(const QByteArray& settings, const QString& tag) {
    if (!home_.isValid() || !QDir().mkpath(DataFolder()) || !QDir().mkpath(home_.path() + "/run")) return false;
    QFile::setPermissions(home_.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile ini(IniPath());
    if (!ini.open(QIODevice::WriteOnly) || ini.write(settings) != settings.size()) return false;
    ini.close();
    process_.setProcessEnvironment(ProgramEnvironment(
        home_.path(), "ka7addr_" + QString::number(QCoreApplication::applicationPid()) + "_" + tag + "_"));
    process_.start(QStringLiteral(KA7_CONTROL_EXE), {});
    return process_.waitForStarted(10000);
  }
  QString DataFolder() const { return home_.path() + "/data/Orvel/Ka7 Control"; }
  QString IniPath() const { return DataFolder() + "/ka7control.ini"; }
  QString LogText() const { return ProgramLogsIn(DataFolder()); }
  bool Running() const { return process_.state() == QProcess::Running; }
  void AskToEnd() {
    if (Running()) ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
  }
  bool Ended() const { return process_.state() == QProcess::NotRunning; }
  // Ended by itself with success; one still running now is killed.
  bool EndedInOrder() {
    if (!Ended()) {
      process_.kill();
      process_.waitForFinished(5000);
      return false;
    }
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
  }

 private:
  QTemporaryDir home_;
  QProcess process_;
};

}  // namespace

// The body's address as the settings file holds it, on the network link:
// the program connects only to an address its one reader takes; a text it
// refuses is said (in the log, and in a message box that names it and what
// an address is) and never connected to under another reading; and at its
// end the file holds the text it held. Every other reading of the refused
// texts below (octal, short form, hexadecimal, one number) is an address of
// 127/8 of this test's own, where a listener of the test counts who comes:
// nothing leaves the loopback whatever the program does. The programs run
// side by side under one deadline for them all, generous for a loaded
// machine; each is waited for until it shows what it did with its address.
TEST(SettingsAddress, TheProgramConnectsOnlyToTheAddressItsReaderTakesAndKeepsTheTextAsWritten) {
  // Five addresses of 127.78/16 where this run alone listens (a run beside
  // it may hold others): the i-th row's other reading leads to the i-th.
  const size_t kRows = 5;
  int a = 0, b = 0;
  auto loopback = [&](int i) { return QStringLiteral("127.78.%1.%2").arg(a).arg(b + i); };
  std::list<QTcpServer> listeners;
  for (int attempt = 0; attempt < 1000 && listeners.size() < kRows; ++attempt) {
    listeners.clear();
    a = 1 + int(QRandomGenerator::global()->bounded(254));
    b = 1 + int(kRows) * int(QRandomGenerator::global()->bounded(50));
    while (listeners.size() < kRows) {
      listeners.emplace_back();
      if (!listeners.back().listen(QHostAddress(loopback(int(listeners.size()) - 1)), 50000)) {
        listeners.clear();
        break;
      }
    }
  }
  ASSERT_EQ(listeners.size(), kRows) << "no five free addresses of 127.78/16";
  struct Row {
    QString text;
    bool taken;
    QString why;  // refused: a part of the reason the log gives
  };
  const std::vector<Row> rows = {
      {loopback(0), true, {}},
      {QStringLiteral("0177.78.%1.%2").arg(a).arg(b + 1), false, QStringLiteral("the number \"0177\" has a leading zero")},
      {QStringLiteral("127.78.%1").arg(a * 256 + b + 2), false, QStringLiteral("it is not four numbers from 0 to 255")},
      {QStringLiteral("0x7f.78.%1.%2").arg(a).arg(b + 3), false, QStringLiteral("it is not four numbers from 0 to 255")},
      {QString::number((quint32(127) << 24) | (quint32(78) << 16) | (quint32(a) << 8) | quint32(b + 4)), false,
       QStringLiteral("it is not four numbers from 0 to 255")},
  };
  ASSERT_EQ(rows.size(), kRows);
  std::vector<AddressTestRun> runs(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const QByteArray settings = "[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=50000\r\nSUPPORT_ETHERNET=true\r\n"
                                "AUTO_SEARCH=false\r\nADDRESS=" + rows[i].text.toLatin1() + "\r\n";
    ASSERT_TRUE(runs[i].Start(settings, QString::number(i)));
  }
  const QDeadlineTimer deadline(240000);
  auto left = [&] { return int(std::max<qint64>(0, deadline.remainingTime())); };
  // Who came to each listener, by the end.
  std::vector<int> comers(rows.size(), 0);
  auto countComers = [&] {
    size_t i = 0;
    for (QTcpServer& l : listeners) {
      // The wait's event loop may have taken a comer in already.
      l.waitForNewConnection(0);
      while (l.hasPendingConnections()) {
        ++comers[i];
        delete l.nextPendingConnection();
      }
      ++i;
    }
  };
  auto box = [&](size_t i) {
    return QStringLiteral("MainWindow::ShowMessageBox: Could not connect to microscope: \"%1\" is not taken "
                          "as its address. Correct IP(Mic.) in the settings. Four whole numbers")
        .arg(rows[i].text);
  };
  // A run has shown what it did with its address once it came to a listener,
  // said it connects, showed the refusal, or ended.
  auto shown = [&](size_t i) {
    if (comers[i] > 0 || runs[i].Ended()) return true;
    const QString log = runs[i].LogText();
    return rows[i].taken ? false : log.contains("CommandSock: connecting...") || log.contains(box(i));
  };
  EXPECT_TRUE(WaitFor(left(), [&] {
    countComers();
    for (size_t i = 0; i < rows.size(); ++i)
      if (!shown(i)) return false;
    return true;
  }));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].text.toStdString());
    const QString log = runs[i].LogText();
    if (rows[i].taken) {
      EXPECT_TRUE(log.contains(QStringLiteral("Boot connect start > %1-50000/50001").arg(rows[i].text))) << log.toStdString();
      EXPECT_TRUE(log.contains("CommandSock: connecting...")) << log.toStdString();
    } else {
      EXPECT_TRUE(log.contains(box(i))) << log.toStdString();
      EXPECT_TRUE(log.contains(QStringLiteral("SETTING/ADDRESS \"%1\" is no address the program connects to: ").arg(rows[i].text) +
                               rows[i].why))
          << log.toStdString();
      EXPECT_TRUE(log.contains(QStringLiteral("CommandSock: not connected. The microscope address \"%1\" is not taken: ")
                                   .arg(rows[i].text) + rows[i].why))
          << log.toStdString();
      EXPECT_FALSE(log.contains("CommandSock: connecting...")) << log.toStdString();
    }
  }
  for (AddressTestRun& run : runs) run.AskToEnd();
  EXPECT_TRUE(WaitFor(left(), [&] {
    countComers();
    return std::all_of(runs.begin(), runs.end(), [](const AddressTestRun& r) { return r.Ended(); });
  }));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].text.toStdString());
    EXPECT_TRUE(runs[i].EndedInOrder()) << runs[i].LogText().right(3000).toStdString();
    QSettings ini(runs[i].IniPath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("SETTING/ADDRESS").toString().toStdString(), rows[i].text.toStdString());
  }
  countComers();
  // The address taken is the one connected to; no other reading of a text is.
  EXPECT_GE(comers[0], 1);
  for (size_t k = 1; k < rows.size(); ++k) EXPECT_EQ(comers[k], 0) << rows[k].text.toStdString();
}

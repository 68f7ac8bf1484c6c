// The control program as a process: help and version options, start-up files, the
// single-instance guard and an orderly shutdown on SIGTERM.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BareXServer.h"
#include "DataFolders.h"
#include "EndedDuringItsLook.h"
#include "InstanceLock.h"
#include "LogsOfTheHome.h"
#include "NeedsTools.h"
#include "ServersOfAPrefix.h"
#include "StandInXServer.h"
#include "WindowMakers.h"

namespace {

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    dataHome_ = home_.path() + "/data";
    QDir().mkpath(home_.path() + "/run");
    QFile::setPermissions(home_.path() + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  // The servers the test's programs started outlive them by a moment: ended
  // before the home goes, with what their names left.
  void TearDown() override { ka7test::EndServersOfPrefix(Prefix().toStdString()); }

  // `runtime` names a runtime folder other than the fixture's, as another
  // session of the same user has.
  QProcessEnvironment Env(const QString& runtime = {}) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home_.path());
    env.insert("XDG_DATA_HOME", dataHome_);
    env.insert("XDG_CONFIG_HOME", home_.path() + "/config");
    env.insert("XDG_RUNTIME_DIR", runtime.isEmpty() ? home_.path() + "/run" : runtime);
    env.insert("KA7_IPC_PREFIX", Prefix());
    return env;
  }
  // One prefix per test: a server a program of an earlier test started may still be ending.
  QString Prefix() const {
    return "ka7prog_" + QString::number(QCoreApplication::applicationPid()) + "_" +
           QFileInfo(home_.path()).fileName().right(6) + "_";
  }

  void Start(QProcess& p, const QStringList& args = {}, const QString& runtime = {}) {
    p.setProcessEnvironment(Env(runtime));
    p.setProgram(QStringLiteral(KA7_CONTROL_EXE));
    p.setArguments(args);
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
  }

  // The program with /Unlimited on the X display a test gives it.
  void StartOnDisplay(QProcess& p, const QString& display) {
    QProcessEnvironment env = Env();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(KA7_CONTROL_EXE));
    p.setArguments({QStringLiteral("/Unlimited")});
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
  }

  // The program's error output gathered into `err` until it says its window
  // is up; false when it ended first or `ms` ran out.
  static bool WaitUntilItsWindowIsSaid(QProcess& p, QByteArray& err, int ms) {
    return WaitFor([&] {
      p.waitForReadyRead(50);
      err += p.readAllStandardError();
      return err.contains("Device is") || p.state() == QProcess::NotRunning;
    }, ms) && err.contains("Device is");
  }

  QString DataFolder() const { return dataHome_ + "/Orvel/Ka7 Control"; }
  QString IniPath() const { return DataFolder() + "/ka7control.ini"; }

  // A private runtime folder of another session of the same user.
  QString OtherRuntime(const QString& name) const {
    const QString folder = home_.path() + "/" + name;
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
  }

  void WriteSettings(const QByteArray& bytes) {
    QDir().mkpath(DataFolder());
    QFile ini(IniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(ini.write(bytes), bytes.size());
  }

  // An option that answers without a window system, asked on a machine
  // without a display with `platform` named (null: none); its standard
  // output once it has ended with status 0.
  struct OptionCase {
    const char* name;
    const char* platform;
    QStringList args;
  };
  QString AnswerWithoutDisplay(const OptionCase& c) {
    QProcessEnvironment env = Env();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (c.platform) env.insert("QT_QPA_PLATFORM", c.platform);
    else env.remove("QT_QPA_PLATFORM");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(KA7_CONTROL_EXE));
    p.setArguments(c.args);
    p.start();
    if (!p.waitForStarted(10000) || !p.waitForFinished(15000)) {
      ADD_FAILURE() << "did not end";
      return {};
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  QString LogText() const { return ProgramLogsIn(DataFolder()); }

  // Waits for a condition with a bound; the program's own pace decides.
  static bool WaitFor(const std::function<bool()>& cond, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
      if (t.elapsed() > ms) return false;
      QThread::msleep(20);
    }
    return true;
  }

  bool WaitForLog(const QString& text, int count = 1, int ms = 15000) {
    return WaitFor([&] { return LogText().count(text) >= count; }, ms);
  }

  // Asks the program to end as the session's end does; killed when it has not
  // ended a minute later (a loaded machine of two processors included).
  static void Terminate(QProcess& p, int ms = 60000) {
    if (p.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    if (!p.waitForFinished(ms)) {
      p.kill();
      p.waitForFinished(5000);
    }
  }

  QTemporaryDir home_;
  QString dataHome_;
};

}  // namespace

TEST_F(ProgramFixture, VersionOption) {
  // The version needs no window system: on a machine without a display it is
  // printed all the same, whatever platform Qt would have tried.
  const OptionCase cases[] = {
      {"offscreen", "offscreen", {"--version"}},
      {"X11 asked for, no display", "xcb", {"--version"}},
      {"no platform named, no display", nullptr, {"-v"}},
      {"after a start switch", "xcb", {"/Unlimited", "--version"}},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AnswerWithoutDisplay(c).trimmed(), "Ka7 Control 3.0.2.117");
  }
  EXPECT_FALSE(QDir(DataFolder()).exists()) << "printing the version starts nothing";
}

TEST_F(ProgramFixture, HelpOptionListsEveryStartSwitchWithoutADisplay) {
  // The switches as the documents give them to a user.
  QFile readme(QStringLiteral(KA7_SOURCE_DIR "/docs/control-program.md"));
  ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(readme.readAll());
  const int from = text.indexOf(QStringLiteral("Start-mode switches:"));
  ASSERT_GE(from, 0);
  const QString line = text.mid(from, text.indexOf(QStringLiteral("\n- "), from) - from);
  QStringList switches;
  for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("`(/[A-Za-z0-9]+)")).globalMatch(line))
    switches << m.captured(1);
  ASSERT_GE(switches.size(), 15) << line.toStdString();

  const OptionCase cases[] = {
      {"X11 asked for, no display", "xcb", {"--help"}},
      {"no platform named, no display", nullptr, {"-h"}},
      {"after a start switch", "xcb", {"/Unlimited", "--help"}},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList lines = AnswerWithoutDisplay(c).split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Usage: Ka7Control"))) << lines.first().toStdString();
    // Each switch begins a line of its own, with what it does beside it.
    for (const QString& sw : switches) {
      const QRegularExpression row(QStringLiteral("^  (\\S+ )*%1(=\\S+)?( \\S+)* +\\S").arg(QRegularExpression::escape(sw)));
      bool found = false;
      for (const QString& l : lines) found = found || row.match(l).hasMatch();
      EXPECT_TRUE(found) << sw.toStdString() << " has no line";
    }
    for (const char* option : {"--help", "--version"})
      EXPECT_TRUE(lines.filter(QString::fromLatin1(option)).size() == 1) << option;
  }
  EXPECT_FALSE(QDir(DataFolder()).exists()) << "printing the help starts nothing";
}

TEST_F(ProgramFixture, WithoutADisplayItSaysSoAndEnds) {
  // Asked to show its window where there is no display, the program says how
  // to get one and ends with a failure code: no abort, nothing started.
  const struct {
    const char* name;
    const char* platform;  // null: none named
    const char* display;   // null: DISPLAY unset
    QStringList args;
  } cases[] = {
      {"no platform named", nullptr, nullptr, {"/Unlimited"}},
      {"X11 asked for", "xcb", nullptr, {"/Unlimited"}},
      {"Wayland asked for", "wayland", nullptr, {}},
      {"a list of platforms that all need a display", "xcb;wayland", nullptr, {"/AssistGuide"}},
      // A display number far above those the tests and scripts start.
      {"a display nobody serves", nullptr, ":9871", {"/Unlimited"}},
      {"X11 asked for on a display nobody serves", "xcb", ":9871", {"/Unlimited"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = Env();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    if (c.display) env.insert("DISPLAY", c.display);
    if (c.platform) env.insert("QT_QPA_PLATFORM", c.platform);
    else env.remove("QT_QPA_PLATFORM");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(KA7_CONTROL_EXE));
    p.setArguments(c.args);
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    if (!p.waitForFinished(15000)) {
      Terminate(p);
      FAIL() << "still running without a display";
    }
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("DISPLAY")) && err.contains(QStringLiteral("scripts/run-control")))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("qt.qpa"))) << "Qt's own words: " << err.toStdString();
  }
  EXPECT_FALSE(QDir(DataFolder()).exists()) << "nothing was started";
}

TEST_F(ProgramFixture, StartWritesLogAndCopiesThenShutsDownInOrder) {
  QProcess p;
  Start(p);
  ASSERT_TRUE(WaitForLog("ExecType(arg)=1")) << LogText().toStdString();

  const QString log = LogText();
  const int start = log.indexOf("Ka7-control: start");
  const int version = log.indexOf("Application version=3.02.117");
  const int mode = log.indexOf("ExecType(arg)=1");
  ASSERT_GE(start, 0);
  EXPECT_LT(start, version);
  EXPECT_LT(version, mode);
  // "yyyy-MM-dd hh:mm:ss.zzz " before the text, CRLF after it.
  const QString firstLine = log.left(log.indexOf("\r\n"));
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Ka7-control: start$)")
                  .match(firstLine)
                  .hasMatch())
      << firstLine.toStdString();

  const auto logs = QDir(DataFolder()).entryList({"ka7control_*.log"}, QDir::Files);
  ASSERT_EQ(logs.size(), 1);
  EXPECT_EQ(logs.first().size(), 30);

  const char* const copies[] = {"MicData.ini", "Equipment.ini", "EquipmentKa7A.ini", "EquipmentKa7U.ini"};
  // The copies follow the first log lines and get their rights after the copy; wait for that.
  ASSERT_TRUE(WaitFor([&] {
    const QFileInfo last(DataFolder() + "/EquipmentKa7U.ini");
    return last.exists() && last.permission(QFileDevice::WriteOwner);
  }));
  for (const char* name : copies) {
    SCOPED_TRACE(name);
    const QFileInfo fi(DataFolder() + "/" + name);
    ASSERT_TRUE(fi.exists());
    // Readable by all, writable by the owner only.
    EXPECT_TRUE(fi.permission(QFileDevice::WriteOwner));
    EXPECT_TRUE(fi.permission(QFileDevice::ReadOther));
    EXPECT_FALSE(fi.permission(QFileDevice::WriteOther));
    EXPECT_FALSE(fi.permission(QFileDevice::WriteGroup));
  }

  Terminate(p);
  const QString after = LogText();
  // Its log's end tells where a shutdown stopped.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << after.right(3000).toStdString();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const int bef = after.indexOf("[[Fin]] main  SaveSettings bef");
  const int aft = after.indexOf("[[Fin]] main  SaveSettings aft");
  const int fin = after.indexOf("Ka7-control: finished");
  ASSERT_GE(bef, 0);
  EXPECT_LT(bef, aft);
  EXPECT_LT(aft, fin);
}

TEST_F(ProgramFixture, SecondInstanceEndsAtOnce) {
  QProcess first;
  Start(first);
  ASSERT_TRUE(WaitForLog("ExecType(arg)=1"));

  QProcess second;
  Start(second, {"/Unlimited"});
  ASSERT_TRUE(second.waitForFinished(15000));
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(LogText().count("Ka7-control: start"), 1);
  EXPECT_EQ(first.state(), QProcess::Running);
  Terminate(first);
}

TEST_F(ProgramFixture, KilledInstanceDoesNotBlockNextStart) {
  QProcess first;
  Start(first);
  ASSERT_TRUE(WaitForLog("ExecType(arg)=1"));
  first.kill();  // SIGKILL: no clean-up runs
  ASSERT_TRUE(first.waitForFinished(10000));

  QProcess next;
  Start(next, {"/Unlimited"});
  ASSERT_TRUE(WaitForLog("ExecType(arg)=0")) << LogText().toStdString();
  EXPECT_EQ(next.state(), QProcess::Running);
  Terminate(next);
  EXPECT_EQ(next.exitCode(), 0);
}

namespace {

// A simulated manual body inside the program (no link, no server), and a
// group of keys that no saver writes, many enough that a save takes a while.
QByteArray SettingsWithKeysOfNoSaver(int keys) {
  QByteArray text = "[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=0\r\nSUPPORT_KA7U=true\r\n[KEPT]\r\n";
  for (int i = 0; i < keys; ++i)
    text += "KEY" + QByteArray::number(i) + "=value of key " + QByteArray::number(i) + " kept by every save\r\n";
  return text;
}

// The settings file holds every key it was written with, and its marker.
::testing::AssertionResult HoldsEveryKeptKey(const QString& path, int keys) {
  const QSettings ini(path, QSettings::IniFormat);
  if (ini.value("INI").toString() != "Ka7Control" || ini.value("SETTING/PORT").toString() != "0")
    return ::testing::AssertionFailure() << "marker or port lost";
  for (int i = 0; i < keys; ++i) {
    const QString want = QStringLiteral("value of key %1 kept by every save").arg(i);
    if (ini.value(QStringLiteral("KEPT/KEY%1").arg(i)).toString() != want)
      return ::testing::AssertionFailure() << "KEPT/KEY" << i << " lost";
  }
  return ::testing::AssertionSuccess();
}

ino_t InodeOf(const QString& path) {
  struct stat st{};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The state letter of /proc/<pid>/stat ('T' once stopped).
char ProcessStateLetter(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  const qsizetype close = text.lastIndexOf(')');
  return close >= 0 && close + 2 < text.size() ? text.at(close + 2) : 0;
}

// Asks the program `pid` to end and stops it (SIGSTOP) as soon as its save
// at exit has begun: its work copy of the settings file in `folder` is there.
// The copy's path once the program is stopped; empty when no copy came
// within two minutes.
QString EndAndStopInItsSave(pid_t pid, const QString& folder) {
  QString copy;
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO) < 0) {
    if (watch >= 0) ::close(watch);
    return copy;
  }
  const QRegularExpression copyName(QStringLiteral("^ka7control\\.ini\\.tmp%1(_[0-9]+)?-[0-9]+").arg(pid));
  ::kill(pid, SIGTERM);
  QElapsedTimer waited;
  waited.start();
  while (copy.isEmpty() && waited.elapsed() < 120000) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    alignas(inotify_event) char events[16 * 1024];
    const ssize_t got = ::read(watch, events, sizeof events);
    for (char* at = events; got > 0 && at < events + got && copy.isEmpty();) {
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      const QRegularExpressionMatch m = copyName.match(QString::fromUtf8(e->len ? e->name : ""));
      if (m.hasMatch()) {
        ::kill(pid, SIGSTOP);
        copy = folder + "/" + m.captured(0);
      }
      at += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  if (!copy.isEmpty()) {
    QElapsedTimer stopping;
    stopping.start();
    while (ProcessStateLetter(pid) != 'T' && stopping.elapsed() < 10000) QThread::msleep(5);
  }
  return copy;
}

}  // namespace

// Another session of the same user (another runtime folder) starting the
// program on the same data folder: it ends at once, says why, and touches
// nothing of what the running program keeps there.
TEST_F(ProgramFixture, AProgramOfAnotherSessionOnTheSameDataFolderEndsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(WriteSettings(SettingsWithKeysOfNoSaver(10)));
  QProcess first;
  Start(first);
  // Started: it holds the folder from before its first log line.
  ASSERT_TRUE(WaitForLog("ExecType(arg)=1", 1, 120000)) << LogText().toStdString();
  const QByteArray before = [&] {
    QFile f(IniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();

  QProcess second;
  Start(second, {"/Unlimited"}, OtherRuntime("run-other"));
  const bool ended = second.waitForFinished(30000);
  if (!ended) Terminate(second);
  ASSERT_TRUE(ended) << "the second program runs on the same data folder";
  const QString err = QString::fromUtf8(second.readAllStandardError());
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("another Ka7Control (process %1) works on the data folder %2")
                               .arg(first.processId())
                               .arg(DataFolder())))
      << err.toStdString();
  EXPECT_EQ(LogText().count("Ka7-control: start"), 1);
  QFile ini(IniPath());
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_EQ(ini.readAll(), before);
  EXPECT_EQ(first.state(), QProcess::Running);
  Terminate(first, 120000);
  EXPECT_EQ(first.exitCode(), 0);
  EXPECT_TRUE(HoldsEveryKeptKey(IniPath(), 10));
}

namespace {

// The data folder as the saving program finds it, and what becomes of it.
struct SaveUnderWayCase {
  const char* name;
  bool lockable;
  bool killed;  // in its save, before the other program starts
};

class SaveUnderWay : public ProgramFixture, public ::testing::WithParamInterface<SaveUnderWayCase> {};

}  // namespace

// A program stopped in the middle of its save at exit (a debugger, Ctrl-Z,
// a loaded machine) while another session's program starts on the same data
// folder: the save under way is not taken from it, and the file is never
// emptied or cut. Where the folder cannot be locked both programs run; where
// the saving program is killed, the next start clears what it left.
TEST_P(SaveUnderWay, OutlivesAnotherSessionsStart) {
  constexpr int kKeys = 5000;
  const QString otherRuntime = OtherRuntime("run-other");
  const SaveUnderWayCase c = GetParam();
  ASSERT_NO_FATAL_FAILURE(WriteSettings(SettingsWithKeysOfNoSaver(kKeys)));
  // A folder where the lock file should be: nothing can be locked there.
  if (!c.lockable) {
    ASSERT_TRUE(QDir().mkpath(DataFolder() + "/OrvelKa7Control.lock"));
  }

  // The writer stopped as soon as its work copy of the file is there; a
  // writer whose save was over before it could be stopped is started again.
  std::unique_ptr<QProcess> writer;
  QString copy;
  int starts = 0;
  for (int round = 0; round < 5 && copy.isEmpty(); ++round) {
    writer = std::make_unique<QProcess>();
    Start(*writer);
    ++starts;
    // Started: asked to end from here on, it saves its settings on its way out.
    ASSERT_TRUE(WaitForLog("ExecType(arg)=1", starts, 120000)) << LogText().toStdString();
    const pid_t pid = static_cast<pid_t>(writer->processId());
    copy = EndAndStopInItsSave(pid, DataFolder());
    ASSERT_FALSE(copy.isEmpty()) << "no work copy of the settings file within two minutes";
    ASSERT_EQ(ProcessStateLetter(pid), 'T');
    if (!QFileInfo::exists(copy)) {
      copy.clear();
      ::kill(pid, SIGCONT);
      ASSERT_TRUE(writer->waitForFinished(120000));
    }
  }
  ASSERT_FALSE(copy.isEmpty()) << "the writer's save was over before it could be stopped, five times";
  const QByteArray atStop = [&] {
    QFile f(IniPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  const ino_t inodeAtStop = InodeOf(IniPath());

  if (c.killed) {
    writer->kill();
    ASSERT_TRUE(writer->waitForFinished(30000));
  }
  QProcess other;
  Start(other, {}, otherRuntime);
  const bool runs = !c.lockable || c.killed;
  if (runs) {
    // Past its look at the work copies beside the file, which it logs.
    ASSERT_TRUE(WaitForLog("a work copy of the settings file", 1, 120000)) << LogText().toStdString();
  } else {
    const bool ended = other.waitForFinished(30000);
    if (!ended) Terminate(other);
    ASSERT_TRUE(ended) << "the other session's program runs on the same data folder";
    EXPECT_EQ(other.exitCode(), 0);
    // The writer is ending: waited for, a few seconds at most.
    const QByteArray err = other.readAllStandardError();
    EXPECT_TRUE(err.contains("on the data folder " + QFile::encodeName(DataFolder()) +
                             " has not ended within 5 s; this one ends"))
        << err.toStdString();
  }

  if (c.killed) {
    // The copy of a writer that has ended goes; the file is as it was.
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(LogText().contains("Removed a work copy of the settings file left by an earlier run: " + copy))
        << LogText().toStdString();
    QFile ini(IniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), atStop);
  } else {
    // The held writer's copy is its save: it stays, and the save lands.
    EXPECT_TRUE(QFileInfo::exists(copy));
    ::kill(static_cast<pid_t>(writer->processId()), SIGCONT);
    ASSERT_TRUE(writer->waitForFinished(120000));
    EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer->exitCode(), 0);
    EXPECT_FALSE(LogText().contains("Settings file not written")) << LogText().right(4000).toStdString();
    EXPECT_NE(InodeOf(IniPath()), inodeAtStop) << "the save did not replace the file";
    EXPECT_FALSE(QFileInfo::exists(copy));
  }
  EXPECT_TRUE(HoldsEveryKeptKey(IniPath(), kKeys));

  if (runs) {
    Terminate(other, 120000);
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_TRUE(HoldsEveryKeptKey(IniPath(), kKeys));
  }
  if (!c.lockable) {
    // Two programs on the folder at once: each wrote a log file of its own.
    for (const QString& name : QDir(DataFolder()).entryList({"ka7control_*.log"}, QDir::Files)) {
      QFile log(DataFolder() + "/" + name);
      ASSERT_TRUE(log.open(QIODevice::ReadOnly));
      EXPECT_EQ(log.readAll().count("Ka7-control: start"), 1) << name.toStdString();
    }
    EXPECT_TRUE(LogText().contains("Data folder lock unavailable")) << LogText().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SaveUnderWay,
    ::testing::Values(SaveUnderWayCase{"Locked", true, false}, SaveUnderWayCase{"NotLockable", false, false},
                      SaveUnderWayCase{"WriterKilled", true, true}),
    [](const ::testing::TestParamInfo<SaveUnderWayCase>& info) { return std::string(info.param.name); });

namespace {

// The data folder's lock as a start finds it.
struct DataFolderLockLook {
  bool held = false;
  bool ending = false;
  pid_t holder = 0;
};
DataFolderLockLook LookAtTheDataFolderLock(const QString& folder) {
  ka7::platform::InstanceLock probe(QFile::encodeName(folder).toStdString(), kDataFolderLockName);
  if (probe.acquire() == ka7::platform::InstanceLock::Result::Acquired) return {};
  return {true, probe.holderEnding(), probe.holder()};
}

// Gathers the program's error output into `err` until it holds `text`; false
// when the program ended first or `ms` ran out.
bool WaitUntilItSays(QProcess& p, QByteArray& err, const char* text, int ms) {
  QElapsedTimer t;
  t.start();
  while (!err.contains(text) && p.state() != QProcess::NotRunning && t.elapsed() < ms) {
    p.waitForReadyRead(50);
    err += p.readAllStandardError();
  }
  err += p.readAllStandardError();
  return err.contains(text);
}

struct HandOverCase {
  const char* name;
  bool otherSession;  // the next start comes from another runtime folder
  bool letGo;         // the first program, stopped in its save, goes on
};

class HandOver : public ProgramFixture, public ::testing::WithParamInterface<HandOverCase> {};

}  // namespace

// A start while the program before it is still ending (asked to end, it
// saves its settings) waits for it, for a few seconds at most: once the first
// has ended the second runs; a first that stays stopped in its save is said,
// and the second ends, its folder untouched. The first is held in its save by
// stopping it there, so that the second surely finds it ending.
TEST_P(HandOver, AStartWaitsForTheProgramThatIsEnding) {
  constexpr int kKeys = 2000;
  const HandOverCase c = GetParam();
  const QString runtime = c.otherSession ? OtherRuntime("run-other") : QString();
  ASSERT_NO_FATAL_FAILURE(WriteSettings(SettingsWithKeysOfNoSaver(kKeys)));

  // The first, stopped in its save while it holds the folder and says it is
  // ending; one whose save was over before it could be stopped starts again.
  std::unique_ptr<QProcess> first;
  DataFolderLockLook look;
  for (int round = 0; round < 5 && !look.held; ++round) {
    first = std::make_unique<QProcess>();
    Start(*first);
    QByteArray err;
    ASSERT_TRUE(WaitUntilItsWindowIsSaid(*first, err, 120000)) << err.toStdString();
    const pid_t pid = static_cast<pid_t>(first->processId());
    const QString copy = EndAndStopInItsSave(pid, DataFolder());
    ASSERT_FALSE(copy.isEmpty()) << "no work copy of the settings file within two minutes";
    ASSERT_EQ(ProcessStateLetter(pid), 'T');
    look = LookAtTheDataFolderLock(DataFolder());
    if (!look.held) {
      ::kill(pid, SIGCONT);
      ASSERT_TRUE(first->waitForFinished(120000));
    }
  }
  ASSERT_TRUE(look.held) << "the first let go of the folder before it could be stopped, five times";
  ASSERT_TRUE(look.ending) << "a program in its save at exit does not say it is ending";
  const qint64 firstPid = first->processId();
  const int startsBefore = LogText().count("Ka7-control: start");

  QProcess second;
  Start(second, {}, runtime);
  QByteArray err;
  // Not waiting, the second has ended (or runs beside the first): nothing
  // after this tells more, and every wait below would run to its bound.
  ASSERT_TRUE(WaitUntilItSays(second, err, "is ending; this one waits for it", 60000))
      << "the second did not wait for the first, which is ending: " << err.toStdString();
  // The second held where it waits while the first ends, however slow the
  // machine: the first's end, not the bound, is what is tried here.
  const pid_t secondPid = static_cast<pid_t>(second.processId());
  if (c.letGo) {
    ::kill(secondPid, SIGSTOP);
    ASSERT_TRUE(WaitFor([&] { return ProcessStateLetter(secondPid) == 'T'; }, 10000));
    ::kill(static_cast<pid_t>(firstPid), SIGCONT);
  }
  EXPECT_TRUE(err.contains(QStringLiteral("(process %1)").arg(firstPid).toUtf8())) << err.toStdString();

  if (c.letGo) {
    // The first ends in order, and the second runs on the folder after it.
    const bool firstEnded = first->waitForFinished(120000);
    ::kill(secondPid, SIGCONT);
    ASSERT_TRUE(firstEnded);
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    ASSERT_TRUE(WaitUntilItsWindowIsSaid(second, err, 120000)) << "ended without a window: " << err.toStdString();
    const DataFolderLockLook after = LookAtTheDataFolderLock(DataFolder());
    EXPECT_TRUE(after.held && !after.ending);
    EXPECT_EQ(after.holder, static_cast<pid_t>(second.processId()));
    EXPECT_TRUE(WaitForLog("Ka7-control: start", startsBefore + 1, 120000));
    Terminate(second, 120000);
    EXPECT_EQ(second.exitCode(), 0);
  } else {
    // Said within its bound, and nothing started.
    const bool ended = second.waitForFinished(60000);
    if (!ended) Terminate(second);
    ASSERT_TRUE(ended) << "the second waits for a stopped program without end";
    err += second.readAllStandardError();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(err.contains("has not ended within 5 s; this one ends")) << err.toStdString();
    EXPECT_EQ(LogText().count("Ka7-control: start"), startsBefore);
    ::kill(static_cast<pid_t>(firstPid), SIGCONT);
    ASSERT_TRUE(first->waitForFinished(120000));
    EXPECT_EQ(first->exitCode(), 0);
  }
  EXPECT_TRUE(HoldsEveryKeptKey(IniPath(), kKeys));
}

INSTANTIATE_TEST_SUITE_P(
    Starts, HandOver,
    ::testing::Values(HandOverCase{"SameSessionAfterItsEnd", false, true},
                      HandOverCase{"OtherSessionAfterItsEnd", true, true},
                      HandOverCase{"SameSessionStoppedWhileEnding", false, false},
                      HandOverCase{"OtherSessionStoppedWhileEnding", true, false}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.name); });

// The hand-over as a user makes it: each start comes right after the program
// before it, whose window stood, was asked to end, while that one is still
// saving. No start ends without a word: each shows its window, or, where the
// one before it has not ended within the bound (a machine loaded far beyond
// a user's), says that it waits for it and then that it gives up. A start
// that does anything else ends the test at once, saying which start it was
// and what it said; so do hand-overs that outlast the test's own bound, said
// before the test runner's time-out would end the test without a word.
TEST_F(ProgramFixture, EveryStartRightAfterTheEndOfTheOneBeforeRuns) {
  constexpr int kHandOvers = 10;
  // The test's own bound, inside the test runner's 120 s with room for the
  // end of the last program. A bound for a fault, not a speed.
  QDeadlineTimer bound(100000);
  auto left = [&](int ms) { return int(std::min<qint64>(ms, std::max<qint64>(0, bound.remainingTime()))); };
  int done = 0;
  auto where = [&](int start) {
    return QStringLiteral("start %1 (%2 of %3 hand-overs done)").arg(start).arg(done).arg(kHandOvers).toStdString();
  };
  // Its window built: the window's first form is shown (said on the error output).
  auto built = [&](QProcess& p, int start) {
    QByteArray err;
    if (WaitUntilItSays(p, err, "### Transition", left(120000))) return testing::AssertionSuccess();
    return testing::AssertionFailure() << where(start) << " showed no window "
                                       << (p.state() == QProcess::NotRunning ? "and ended" : "within the test's bound")
                                       << ": " << err.toStdString();
  };
  ASSERT_NO_FATAL_FAILURE(WriteSettings(SettingsWithKeysOfNoSaver(200)));
  auto current = std::make_unique<QProcess>();
  Start(*current);
  ASSERT_TRUE(built(*current, 0));
  for (int i = 1; i <= kHandOvers; ++i) {
    auto next = std::make_unique<QProcess>();
    ::kill(static_cast<pid_t>(current->processId()), SIGTERM);
    Start(*next);
    QByteArray err;
    if (!WaitUntilItSays(*next, err, "### Transition", left(120000))) {
      ASSERT_EQ(next->state(), QProcess::NotRunning)
          << where(i) << " showed no window and did not end within the test's bound: " << err.toStdString();
      // Given up at the bound, having waited: said so, in this order.
      const qsizetype waits = err.indexOf("is ending; this one waits for it");
      const qsizetype gaveUp = err.indexOf("has not ended within 5 s; this one ends");
      ASSERT_TRUE(waits >= 0 && gaveUp > waits)
          << where(i) << " ended without its window and without waiting for the program before it, asked to end "
          << "right before: " << err.toStdString();
    }
    ASSERT_TRUE(current->waitForFinished(left(120000)))
        << "the program of " << where(i - 1) << " did not end within the test's bound after SIGTERM";
    EXPECT_TRUE(current->exitStatus() == QProcess::NormalExit && current->exitCode() == 0)
        << "start " << i - 1 << " did not end in order";
    ++done;
    current = std::move(next);
    if (current->state() == QProcess::NotRunning) {
      // Ended on its own: the hand-over starts afresh from a program that runs.
      current = std::make_unique<QProcess>();
      Start(*current);
      ASSERT_TRUE(built(*current, i));
    }
  }
  Terminate(*current, 120000);
  EXPECT_TRUE(HoldsEveryKeptKey(IniPath(), 200));
}

TEST_F(ProgramFixture, MalformedCommandLineIsLoggedAndProgramRuns) {
  QProcess p;
  Start(p, {"-x", "--bogus", "/AssistCamera:zz", "/fullsize"});
  ASSERT_TRUE(WaitForLog("ExecType(arg)=2"));
  ASSERT_TRUE(WaitForLog("Command line:"));
  EXPECT_TRUE(LogText().contains("/AssistCamera"));
  EXPECT_EQ(p.state(), QProcess::Running);
  Terminate(p);
  EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(ProgramFixture, UnusableDataFolderStillRuns) {
  // A plain file where the data folder's parent should be: nothing can be created.
  QFile blocker(home_.path() + "/blocked");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  dataHome_ = home_.path() + "/blocked/data";

  QProcess p;
  Start(p);
  p.setReadChannel(QProcess::StandardError);
  ASSERT_TRUE(WaitFor([&] {
    p.waitForReadyRead(50);
    return p.state() != QProcess::Running || p.peek(1 << 16).contains("Data folder not usable");
  }));
  EXPECT_EQ(p.state(), QProcess::Running);
  Terminate(p);
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

// The whole road: Ka7Control on the USB link through the driver library, the
// server it starts and the simulated body inside the server.
TEST_F(ProgramFixture, ReachesTheSimulatedBodyAndShutsDownCleanly) {
  QDir().mkpath(DataFolder());
  {
    QFile ini(DataFolder() + "/ka7control.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=99999\r\nSUPPORT_SIMULATOR=true\r\n");
  }
  QProcess p;
  Start(p);
  ASSERT_TRUE(WaitFor([&] { return LogText().contains("MainWindow::MicConnected"); }, 60000)) << LogText().toStdString();
  const QString log = LogText();
  EXPECT_TRUE(log.contains("Boot connect start > 127.0.0.1-50000/50001"));
  EXPECT_FALSE(log.contains("[[DISCON]]")) << log.toStdString();

  Terminate(p);
  const QString after = LogText();
  // Its log's end tells where a shutdown stopped.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << after.right(3000).toStdString();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_TRUE(after.contains("[[Fin]] main  g_pMicUSB->close() aft"));
  EXPECT_TRUE(after.contains("Ka7-control: finished"));
  // What the body reported is kept for the next start.
  QFile ini(DataFolder() + "/ka7control.ini");
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray saved = ini.readAll();
  EXPECT_TRUE(saved.contains("PORT=99999"));
  EXPECT_TRUE(saved.contains("[DATA]"));
}

// Asked to end while its server is stopped (a debugger, Ctrl-Z), the program
// on the simulated body ends in order within moments: nothing it asks the
// stopped server on its way out is waited for, its settings are written whole
// and its log ends as an orderly end's does. (Each request of its end waited
// 10 s for the server, and the end took 45 s.)
TEST_F(ProgramFixture, EndsInOrderWhileItsServerIsStopped) {
  QDir().mkpath(DataFolder());
  ASSERT_NO_FATAL_FAILURE(
      WriteSettings("[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=99999\r\nSUPPORT_SIMULATOR=true\r\n"));
  QProcess p;
  Start(p);
  ASSERT_TRUE(WaitFor([&] { return LogText().contains("MainWindow::MicConnected"); }, 120000)) << LogText().toStdString();
  const std::vector<pid_t> servers = ka7test::ServersStartedBy(static_cast<pid_t>(p.processId()));
  ASSERT_EQ(servers.size(), 1u) << "the program's server";
  const pid_t server = servers.front();
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // Continued once the program has ended, however that goes: it then ends
  // as after its last host, and takes its shared objects with it.
  struct Continue {
    pid_t pid;
    ~Continue() {
      ::kill(pid, SIGCONT);
      const auto gone = [this] {
        const char state = ProcessStateLetter(pid);
        return state == 0 || state == 'Z';
      };
      if (!WaitFor(gone, 30000)) ::kill(pid, SIGKILL);
    }
  } const letGo{server};
  ASSERT_TRUE(WaitFor([&] { return ProcessStateLetter(server) == 'T'; }, 10000));
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  // A bound for a fault, not a speed: far above a loaded machine's orderly
  // end, far below the 45 s of requests waited out.
  const bool ended = p.waitForFinished(30000);
  if (!ended) Terminate(p);
  const QString log = LogText();
  ASSERT_TRUE(ended) << "it waited for the stopped server: " << log.right(3000).toStdString();
  EXPECT_EQ(ProcessStateLetter(server), 'T') << "stopped all along";
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << log.right(3000).toStdString();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const int signal = log.indexOf("Signal 15: closing");
  const int aft = log.indexOf("[[Fin]] main  SaveSettings aft");
  const int fin = log.indexOf("Ka7-control: finished");
  ASSERT_GE(signal, 0) << log.toStdString();
  EXPECT_LT(signal, aft);
  EXPECT_LT(aft, fin);
  QFile ini(IniPath());
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray saved = ini.readAll();
  EXPECT_TRUE(saved.contains("PORT=99999"));
  EXPECT_TRUE(saved.contains("[DATA]")) << "what the body reported is kept for the next start";
}

// Started for the description export, the program asks its first question
// while its window is built, before its event loop runs. Asked to end then
// (the session's end, a service stop), it ends at once and in order: the box
// is closed unanswered, so no camera is looked for, the settings are left as
// that start mode leaves them, and the log ends as an orderly end's does.
TEST_F(ProgramFixture, TheDescriptionExportEndsInOrderOnSIGTERMWhileItsBoxIsUp) {
  QDir().mkpath(DataFolder());
  const QByteArray settings = "[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=99999\r\n";
  {
    QFile ini(DataFolder() + "/ka7control.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(settings);
  }
  QProcess p;
  Start(p, {"/GetCamXml"});
  ASSERT_TRUE(WaitForLog("MainWindow::ShowMessageBox: Connect only a single camera.")) << LogText().toStdString();
  ASSERT_EQ(p.state(), QProcess::Running);
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  // An orderly end takes well under a second; a loaded machine of two processors more.
  const bool ended = p.waitForFinished(30000);
  if (!ended) {
    p.kill();
    p.waitForFinished(5000);
  }
  const QString log = LogText();
  ASSERT_TRUE(ended) << "the box still waited for a tap: " << log.right(2000).toStdString();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << log.right(3000).toStdString();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const int signal = log.indexOf("Signal 15: closing");
  const int bef = log.indexOf("[[Fin]] main  SaveSettings bef");
  const int aft = log.indexOf("[[Fin]] main  SaveSettings aft");
  const int fin = log.indexOf("Ka7-control: finished");
  ASSERT_GE(signal, 0) << log.toStdString();
  EXPECT_LT(signal, bef);
  EXPECT_LT(bef, aft);
  EXPECT_LT(aft, fin);
  EXPECT_FALSE(log.contains("CAMERA_CONTROL_FIND")) << "the box was taken as answered";
  QFile ini(DataFolder() + "/ka7control.ini");
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_EQ(ini.readAll(), settings) << "the description export writes no settings";
}

// A first run without a body writes no records: nothing was read or received.
TEST_F(ProgramFixture, ARunWithoutRecordsSavesNone) {
  QDir().mkpath(DataFolder());
  {
    QFile ini(DataFolder() + "/ka7control.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // A simulated manual body inside the program: no link traffic at all.
    ini.write("[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=0\r\nSUPPORT_KA7U=true\r\n");
  }
  QProcess p;
  Start(p);
  ASSERT_TRUE(WaitForLog("ExecType(arg)=1"));
  ASSERT_TRUE(WaitForLog("MainWindow::Transition=")) << LogText().toStdString();
  Terminate(p);
  EXPECT_FALSE(LogText().contains("Boot connect start")) << LogText().toStdString();
  EXPECT_EQ(p.exitCode(), 0);
  QFile ini(DataFolder() + "/ka7control.ini");
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray saved = ini.readAll();
  EXPECT_FALSE(saved.contains("[DATA]")) << saved.toStdString();
}

namespace {

// The screen type chosen by a key held at start, on a virtual X server where
// xdotool holds the key (skipped where either is missing, failed under CI).
TEST_F(ProgramFixture, AKeyHeldAtStartChoosesTheScreenType) {
  if (!QFileInfo::exists("/usr/bin/Xvfb") || !QFileInfo::exists("/usr/bin/xdotool"))
    KA7_SKIP_FOR_WANT_OF(true, "needs Xvfb and xdotool");
  // -noreset: the key stays held when xdotool, the last client, has gone.
  ka7::testing::BareXServer server(ka7::testing::BareXServer::Reset::Never,
                                   5000 + int(QCoreApplication::applicationPid() % 2000), "1280x800x24");
  ASSERT_TRUE(server.running()) << server.why();
  const QString display = QString::fromStdString(server.display());
  auto xdotool = [&](const QString& what, const QString& key) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    p.setProcessEnvironment(env);
    p.start("/usr/bin/xdotool", {what, key});
    return p.waitForFinished(10000) && p.exitCode() == 0;
  };
  struct Case {
    const char* key;  // null: none held
    const char* device;
  } cases[] = {{nullptr, "Device is 4:3 tablet"},
               {"Shift_L", "Device is 16:9 smart phone"},
               {"Control_L", "Device is 16:10 tablet"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "none");
    if (c.key) {
      ASSERT_TRUE(xdotool("keydown", c.key));
    }
    QProcess p;
    QProcessEnvironment env = Env();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", display);
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(KA7_CONTROL_EXE));
    p.setArguments({"/Unlimited"});
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray err;
    const bool told = WaitFor([&] {
      p.waitForReadyRead(50);
      err += p.readAllStandardError();
      return err.contains("Device is");
    });
    if (c.key) xdotool("keyup", c.key);
    Terminate(p);
    EXPECT_TRUE(told);
    EXPECT_TRUE(err.contains(c.device)) << err.toStdString();
  }
}

}  // namespace

namespace {

// One start after another of the program on an X server of its own, each the
// server's only client, until it has shown that it runs or has ended.
class StartsOnABareServer {
 public:
  StartsOnABareServer(const QProcessEnvironment& base, const QString& home, const std::string& display)
      : display_(QString::fromStdString(display)) {
    env_ = base;
    env_.insert("QT_QPA_PLATFORM", "xcb");
    env_.insert("DISPLAY", display_);
    env_.remove("WAYLAND_DISPLAY");
    // A home of its own: the instances on the other servers run at the same time.
    env_.insert("HOME", home);
    env_.insert("XDG_DATA_HOME", home + "/data");
    env_.insert("XDG_CONFIG_HOME", home + "/config");
    env_.insert("XDG_RUNTIME_DIR", home + "/run");
    env_.insert("KA7_IPC_PREFIX", env_.value("KA7_IPC_PREFIX") + QFileInfo(home).fileName() + "_");
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // Advances this lane; true while it has starts left to make or finish.
  bool Step(int starts) {
    if (process_.state() == QProcess::NotRunning) {
      if (running_) Ended();
      if (made_ == starts) return false;
      Begin();
      return true;
    }
    err_ += process_.readAllStandardError();
    // The screen type is told once the application object holds its connection.
    if (!shown_ && err_.contains("Device is")) {
      shown_ = true;
      ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    }
    return true;
  }

  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    // Cut short by the test's end: only a start that has long had its turn
    // without showing that it runs is a fault.
    if (!shown_ && started_.elapsed() > kLongestStartMs)
      failures_ << QStringLiteral("start %1 on %2 did not show in %3 s").arg(made_).arg(display_).arg(kLongestStartMs / 1000);
    process_.kill();
    process_.waitForFinished(5000);
  }

  int made() const { return made_; }
  const QStringList& failures() const { return failures_; }

 private:
  void Begin() {
    err_.clear();
    shown_ = false;
    running_ = true;
    ++made_;
    started_.start();
    process_.setProcessEnvironment(env_);
    process_.setProgram(QStringLiteral(KA7_CONTROL_EXE));
    process_.setArguments({QStringLiteral("/Unlimited")});
    process_.start();
    if (!process_.waitForStarted(10000)) {
      failures_ << QStringLiteral("start %1 on %2 did not begin").arg(made_).arg(display_);
      running_ = false;
    }
  }

  void Ended() {
    running_ = false;
    err_ += process_.readAllStandardError();
    if (!shown_ || process_.exitStatus() != QProcess::NormalExit || process_.exitCode() != 0)
      failures_ << QStringLiteral("start %1 on %2 ended with %3%4: %5")
                       .arg(made_)
                       .arg(display_)
                       .arg(process_.exitStatus() == QProcess::NormalExit ? "exit code " : "signal ")
                       .arg(process_.exitCode())
                       .arg(QString::fromUtf8(err_.right(400)));
  }

  QString display_;
  QProcessEnvironment env_;
  QProcess process_;
  static constexpr int kLongestStartMs = 60000;
  QElapsedTimer started_;
  QByteArray err_;
  bool shown_ = false, running_ = false;
  int made_ = 0;
  QStringList failures_;
};

}  // namespace

// On an X server that has no other client (xvfb-run, a kiosk started with
// xinit) the program starts every time. Such a server resets when its last
// client leaves and drops a connection that comes meanwhile: the look at the
// display before the window system connects must not be that last client.
// Servers side by side, each with a start after another, keep the machine
// busy as a start on a small machine is.
TEST_F(ProgramFixture, StartsEveryTimeOnAnXServerWithNoOtherClient) {
  constexpr int kServers = 4, kStartsEach = 12;
  std::vector<std::unique_ptr<ka7::testing::BareXServer>> servers;
  std::vector<std::unique_ptr<StartsOnABareServer>> lanes;
  for (int i = 0; i < kServers; ++i) {
    servers.push_back(std::make_unique<ka7::testing::BareXServer>(
        ka7::testing::BareXServer::Reset::WhenLastLeaves, 5000 + int(QCoreApplication::applicationPid() % 1500) + 50 * i));
    if (!servers.back()->running()) KA7_SKIP_FOR_WANT_OF(true, "no X server: " + servers.back()->why());
    lanes.push_back(std::make_unique<StartsOnABareServer>(Env(), home_.path() + "/lane" + QString::number(i),
                                                          servers.back()->display()));
  }
  // Every start that was made must have run; how many fit in the time is the
  // machine's business (two busy loops on the test's cores make it a few),
  // but each lane makes several.
  constexpr int kFewestEach = 3;
  QElapsedTimer spent;
  spent.start();
  bool busy = true;
  // Inside the test's own time limit (120 s), with room for the lanes' ends.
  while (busy && spent.elapsed() < 80000) {
    busy = false;
    for (auto& lane : lanes) busy = lane->Step(kStartsEach) || busy;
    // The processes' output and ends arrive through the event loop.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  QStringList failures;
  for (auto& lane : lanes) {
    lane->Stop();
    EXPECT_GE(lane->made(), kFewestEach) << "the starts did not get going";
    failures << lane->failures();
  }
  EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

// A server that takes the connection and never answers: the program says so
// within a few seconds and ends with 1, instead of hanging without a word.
TEST_F(ProgramFixture, ADisplayThatNeverAnswersIsSaidWithinSeconds) {
  // Where the X library looks first for display N: a socket that listens and
  // never speaks (abstract, so nothing on disk); the first number free for it.
  QLocalServer mute;
  mute.setSocketOptions(QLocalServer::AbstractNamespaceOption);
  int number = 0;
  for (int n = 8000 + int(QCoreApplication::applicationPid() % 1000); n < 9900 && !number; ++n)
    if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
        mute.listen(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
      number = n;
  ASSERT_NE(number, 0) << mute.errorString().toStdString();
  QProcess p;
  QElapsedTimer took;
  took.start();
  ASSERT_NO_FATAL_FAILURE(StartOnDisplay(p, QStringLiteral(":%1").arg(number)));
  const bool ended = p.waitForFinished(15000);
  if (!ended) Terminate(p);
  ASSERT_TRUE(ended) << "still waiting for the display after 15 s";
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_LT(took.elapsed(), 10000);
  EXPECT_EQ(p.exitCode(), 1) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("DISPLAY=:%1").arg(number)) && err.contains("does not answer"))
      << err.toStdString();
  EXPECT_FALSE(QDir(DataFolder()).exists()) << "nothing was started";
}

// On an X server with no other client the look at the display keeps its
// connection until the program's own stands: when the program connects, the
// server has another client, and gives the program a slot past the first,
// which its window's identifiers show. Let go earlier, the look would leave
// the program alone on the server, or the server resetting under it.
TEST_F(ProgramFixture, ItsLookStillHoldsTheServerWhenItConnects) {
  const int first = 5300 + int(QCoreApplication::applicationPid() % 1500);
  uint32_t alone = 0;
  {
    ka7::testing::BareXServer lone(ka7::testing::BareXServer::Reset::WhenLastLeaves, first);
    if (!lone.running()) KA7_SKIP_FOR_WANT_OF(true, "no X server: " + lone.why());
    alone = ka7::testing::NewConnectionBase(lone.display());
    ASSERT_NE(alone, 0u);
  }
  ka7::testing::BareXServer server(ka7::testing::BareXServer::Reset::WhenLastLeaves, first);
  ASSERT_TRUE(server.running()) << server.why();
  QProcess p;
  ASSERT_NO_FATAL_FAILURE(StartOnDisplay(p, QString::fromStdString(server.display())));
  // Told once the application object holds its connection: only then may the
  // test connect too, or its own connection would be the one the program found.
  QByteArray err;
  const bool told = WaitUntilItsWindowIsSaid(p, err, 60000);
  std::vector<uint32_t> makers;
  if (told) WaitFor([&] { return !(makers = ka7::testing::MappedWindowMakers(server.display())).empty(); }, 60000);
  Terminate(p);
  ASSERT_TRUE(told) << err.toStdString();
  ASSERT_FALSE(makers.empty()) << "the program's window never showed";
  for (const uint32_t base : makers)
    EXPECT_NE(base, alone) << "the program's connection had the server to itself";
}

// A program that ends while its look waits on a server that never answers
// takes the look's process with it, asked to end or killed outright, also when
// it ends before that process knows whose it is.
TEST_F(ProgramFixture, EndedWhileItLooksAtTheDisplayItLeavesNoProcessBehind) {
  ka7::testing::StandInXServer mute(ka7::testing::StandInXServer::Meanwhile::Sleeps, -1, {},
                                    8200 + int(QCoreApplication::applicationPid() % 1000));
  ASSERT_TRUE(mute.running());
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
    // A round counts when the program was ended during its look; one that has
    // already given up the display (a slow machine) is tried again.
    bool counted = false;
    for (int round = 0; round < 5 && !counted; ++round) {
      QProcess p;
      ASSERT_NO_FATAL_FAILURE(StartOnDisplay(p, QString::fromStdString(mute.display())));
      counted = ka7::testing::EndedDuringItsLookLeavesNoChild(p, sig);
    }
    EXPECT_TRUE(counted) << "the program never was in its look when it was ended";
  }
}

// An X server that is slow to answer because it works, as on a loaded machine,
// is no server that never answers: the program waits for it past the answer
// bound, says so, and starts once it answers.
TEST_F(ProgramFixture, AServerThatAnswersLateWhileItWorksIsWaitedFor) {
  ka7::testing::BareXServer real(ka7::testing::BareXServer::Reset::Never,
                                 5600 + int(QCoreApplication::applicationPid() % 1500));
  if (!real.running()) KA7_SKIP_FOR_WANT_OF(true, "no X server: " + real.why());
  // Busy for half as long again as the bound for a server that does nothing.
  ka7::testing::StandInXServer busy(ka7::testing::StandInXServer::Meanwhile::Spins, 6000, real.display(),
                                    8600 + int(QCoreApplication::applicationPid() % 1000));
  ASSERT_TRUE(busy.running());
  QProcess p;
  ASSERT_NO_FATAL_FAILURE(StartOnDisplay(p, QString::fromStdString(busy.display())));
  QByteArray err;
  const bool shown = WaitUntilItsWindowIsSaid(p, err, 90000);
  Terminate(p);
  EXPECT_TRUE(shown) << err.toStdString();
  EXPECT_TRUE(err.contains(("Ka7Control: the X server that DISPLAY=" + busy.display() +
                            " names has not answered yet").c_str()))
      << err.toStdString();
  EXPECT_FALSE(err.contains("does not answer")) << err.toStdString();
}

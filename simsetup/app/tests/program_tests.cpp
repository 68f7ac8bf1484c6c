// The set-up program as a process where it cannot show its dialog.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "BareXServer.h"
#include "EndedDuringItsLook.h"
#include "NeedsTools.h"
#include "SimTestEnv.h"
#include "StandInXServer.h"
#include "WindowMakers.h"

namespace {

struct Ended {
  int code = -1;
  QString out, err;
};

// Runs the program with `env` changed as asked (null display: DISPLAY unset;
// null platform: QT_QPA_PLATFORM unset) and without any Wayland display.
Ended RunWithout(const char* platform, const char* display, const QStringList& args, const char* press = nullptr) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  if (display) env.insert("DISPLAY", display);
  if (platform) env.insert("QT_QPA_PLATFORM", platform);
  if (press) env.insert("KA7_SIMSETUP_TEST_PRESS", press);
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KA7_SIMSETUP_PROGRAM), args);
  Ended ended;
  if (!p.waitForStarted(10000)) return ended;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished(5000);
    ADD_FAILURE() << "still running without a display";
    return ended;
  }
  ended.out = QString::fromUtf8(p.readAllStandardOutput());
  ended.err = QString::fromUtf8(p.readAllStandardError());
  ended.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
  return ended;
}

}  // namespace

TEST(SimSetupProgram, WithoutADisplayItSaysSoAndEnds) {
  ka7::simtest::ScopedTestEnv env;
  const struct {
    const char* name;
    const char* platform;
    const char* display;
  } cases[] = {
      {"no platform named, DISPLAY unset", nullptr, nullptr},
      {"X11 asked for, DISPLAY unset", "xcb", nullptr},
      {"Wayland asked for, no Wayland display", "wayland", nullptr},
      // A display number far above those the tests and scripts start.
      {"a display nobody serves", nullptr, ":9872"},
      {"X11 asked for on a display nobody serves", "xcb", ":9872"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended e = RunWithout(c.platform, c.display, {});
    EXPECT_EQ(e.code, 1) << e.err.toStdString();
    EXPECT_TRUE(e.err.startsWith(QStringLiteral("OrvelKa7SimSetup: "))) << e.err.toStdString();
    EXPECT_TRUE(e.err.contains(QStringLiteral("DISPLAY"))) << e.err.toStdString();
    EXPECT_FALSE(e.err.contains(QStringLiteral("qt.qpa"))) << "Qt's own words: " << e.err.toStdString();
  }
  EXPECT_FALSE(std::filesystem::exists(env.data() + "/Orvel")) << "nothing was written";
}

TEST(SimSetupProgram, HelpNeedsNoDisplay) {
  ka7::simtest::ScopedTestEnv env;
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    const Ended e = RunWithout("xcb", nullptr, {QString::fromLatin1(option)});
    EXPECT_EQ(e.code, 0) << e.err.toStdString();
    EXPECT_TRUE(e.out.startsWith(QStringLiteral("Usage: OrvelKa7SimSetup"))) << e.out.toStdString();
    EXPECT_TRUE(e.out.contains(QStringLiteral("1 without"))) << e.out.toStdString();
  }
}

// On an X server with no other client (a kiosk, xvfb-run) the program shows
// its dialog every time: its look at the display before Qt connects must not
// leave the server without a client, which would reset it under Qt's
// connection. Each start is the server's only client; Cancel ends it (2).
TEST(SimSetupProgram, StartsEveryTimeOnAnXServerWithNoOtherClient) {
  ka7::simtest::ScopedTestEnv env;
  ka7::testing::BareXServer server(ka7::testing::BareXServer::Reset::WhenLastLeaves, 6000 + int(::getpid() % 1000));
  if (!server.running()) KA7_SKIP_FOR_WANT_OF(true, "no X server: " + server.why());
  QStringList failures;
  for (int start = 1; start <= 24; ++start) {
    const Ended e = RunWithout("xcb", server.display().c_str(), {}, "Cancel");
    if (e.code != 2) failures << QStringLiteral("start %1 ended with %2: %3").arg(start).arg(e.code).arg(e.err.right(300));
  }
  EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
}

// A server that takes the connection and never answers is given up after a
// few seconds, with a word, instead of a hang.
TEST(SimSetupProgram, ADisplayThatNeverAnswersIsSaidWithinSeconds) {
  ka7::simtest::ScopedTestEnv env;
  // Where the X library looks first for display N: a socket that listens and
  // never speaks (abstract, so nothing on disk); the first number free for it.
  QLocalServer mute;
  mute.setSocketOptions(QLocalServer::AbstractNamespaceOption);
  int number = 0;
  for (int n = 8000 + int(::getpid() % 1000) + 17; n < 9900 && !number; ++n)
    if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
        mute.listen(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
      number = n;
  ASSERT_NE(number, 0) << mute.errorString().toStdString();
  const QByteArray display = ":" + QByteArray::number(number);
  QElapsedTimer took;
  took.start();
  const Ended e = RunWithout("xcb", display.constData(), {});
  EXPECT_LT(took.elapsed(), 10000);
  EXPECT_EQ(e.code, 1) << e.err.toStdString();
  EXPECT_TRUE(e.err.startsWith(QStringLiteral("OrvelKa7SimSetup: "))) << e.err.toStdString();
  EXPECT_TRUE(e.err.contains(QStringLiteral("DISPLAY=") + QString::fromLatin1(display)) && e.err.contains("does not answer"))
      << e.err.toStdString();
  EXPECT_FALSE(std::filesystem::exists(env.data() + "/Orvel")) << "nothing was written";
}

namespace {

// Waits for `done` with a bound; the program's own pace decides.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QThread::msleep(10);
  }
  return true;
}

// Whether a thread of process `pid` goes by `name`.
bool HasThread(pid_t pid, const std::string& name) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code e;
  for (const auto& task : std::filesystem::directory_iterator(tasks, e)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

QProcessEnvironment OnDisplay(const std::string& display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("WAYLAND_DISPLAY");
  env.remove("KA7_SIMSETUP_TEST_PRESS");
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("DISPLAY", QString::fromStdString(display));
  return env;
}

}  // namespace

// On an X server with no other client the look at the display keeps its
// connection until the program's own stands: when the program connects, the
// server has another client and gives it a slot past the first, which its
// dialog's identifiers show.
TEST(SimSetupProgram, ItsLookStillHoldsTheServerWhenItConnects) {
  ka7::simtest::ScopedTestEnv env;
  const int first = 6300 + int(::getpid() % 1000);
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
  p.setProcessEnvironment(OnDisplay(server.display()));
  p.start(QStringLiteral(KA7_SIMSETUP_PROGRAM), QStringList{});
  ASSERT_TRUE(p.waitForStarted(10000));
  const pid_t program = pid_t(p.processId());
  // The test connects only once the toolkit's connection stands (its event
  // thread runs), or its own connection would be the one the program found.
  const bool connected =
      WaitUntil([&] { return HasThread(program, "QXcbEventQueue") || p.waitForFinished(5); }, 60000) &&
      p.state() == QProcess::Running;
  std::vector<uint32_t> makers;
  WaitUntil([&] { return !(makers = ka7::testing::MappedWindowMakers(server.display())).empty(); }, 60000);
  p.kill();
  p.waitForFinished(10000);
  ASSERT_TRUE(connected) << "the program did not connect";
  ASSERT_FALSE(makers.empty()) << "the dialog never showed";
  for (const uint32_t base : makers) EXPECT_NE(base, alone) << "the program's connection had the server to itself";
}

// A program that ends while its look waits on a server that never answers
// takes the look's process with it, asked to end or killed outright, also when
// it ends before that process knows whose it is.
TEST(SimSetupProgram, EndedWhileItLooksAtTheDisplayItLeavesNoProcessBehind) {
  ka7::simtest::ScopedTestEnv env;
  ka7::testing::StandInXServer mute(ka7::testing::StandInXServer::Meanwhile::Sleeps, -1, {},
                                    8300 + int(::getpid() % 1000));
  ASSERT_TRUE(mute.running());
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGKILL");
    // A round counts when the program was ended during its look; one that has
    // already given up the display (a slow machine) is tried again.
    bool counted = false;
    for (int round = 0; round < 5 && !counted; ++round) {
      QProcess p;
      p.setProcessEnvironment(OnDisplay(mute.display()));
      p.start(QStringLiteral(KA7_SIMSETUP_PROGRAM), QStringList{});
      ASSERT_TRUE(p.waitForStarted(10000));
      counted = ka7::testing::EndedDuringItsLookLeavesNoChild(p, sig);
    }
    EXPECT_TRUE(counted) << "the program never was in its look when it was ended";
  }
}

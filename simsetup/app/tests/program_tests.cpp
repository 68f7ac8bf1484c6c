// The set-up program as a process where it cannot show its dialog.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>

#include <unistd.h>

#include "BareXServer.h"
#include "NeedsTools.h"
#include "SimTestEnv.h"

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

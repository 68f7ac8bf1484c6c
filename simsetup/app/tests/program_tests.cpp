// The set-up program as a process where it cannot show its dialog.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include <filesystem>

#include "SimTestEnv.h"

namespace {

struct Ended {
  int code = -1;
  QString out, err;
};

// Runs the program with `env` changed as asked (null display: DISPLAY unset;
// null platform: QT_QPA_PLATFORM unset) and without any Wayland display.
Ended RunWithout(const char* platform, const char* display, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  if (display) env.insert("DISPLAY", display);
  if (platform) env.insert("QT_QPA_PLATFORM", platform);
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

// Test entry for the tests that run the program under a bare X server: it
// starts Xvfb on a display of its own before the application object connects
// to it. Without Xvfb, or when it takes no display, the application runs
// offscreen and every test skips (XServerWhy says why; under CI each fails).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "GTestHelp.h"
#include "XServer.h"
#include "XServerTest.h"

namespace {
QString g_why;
}  // namespace

const QString& XServerWhy() { return g_why; }

int main(int argc, char** argv) {
  Ka7GTestHelpFlag(argc, argv);
  // A list of the tests or the usage runs no test: no server for them.
  bool listing = false;
  for (int i = 1; i < argc; ++i)
    listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0 || std::strcmp(argv[i], "--help") == 0;
  std::unique_ptr<xtest::PrivateXServer> server;
  if (listing) {
    g_why = QStringLiteral("listing only");
  } else {
    server = std::make_unique<xtest::PrivateXServer>();
    g_why = server->running() ? QString() : server->why();
  }
  if (server && server->running()) {
    qputenv("DISPLAY", server->display());
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QTemporaryDir home;
  if (home.isValid()) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  int status = 0;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    status = Ka7GTestStatus(RUN_ALL_TESTS());
  }
  server.reset();
  return status;
}

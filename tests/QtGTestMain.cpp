// Test entry for suites that need a QApplication (widgets, pixmaps, fonts).
// Runs offscreen unless the caller chose a platform.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "GTestHelp.h"

int main(int argc, char** argv) {
  Ka7GTestHelpFlag(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Keep every folder the code under test may touch away from the real home.
  QTemporaryDir home;
  if (home.isValid() && !qEnvironmentVariableIsSet("KA7_TEST_KEEP_HOME")) {
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/run").toUtf8());
    QDir().mkpath(home.path() + "/run");
    QFile::setPermissions(home.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner);
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return Ka7GTestStatus(RUN_ALL_TESTS());
}

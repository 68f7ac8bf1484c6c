// Test entry for the suites that need no QApplication.
#include <gtest/gtest.h>

#include "GTestHelp.h"

int main(int argc, char** argv) {
  Ka7GTestHelpFlag(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return Ka7GTestStatus(RUN_ALL_TESTS());
}

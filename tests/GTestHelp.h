#pragma once
// The test programs' entries: "-h" asks for the usage as "--help" does.
// GoogleTest knows only the latter, and would run every test for the former.
#include <gtest/gtest.h>

#include <cstring>

#include "SkipStatus.h"

inline void Ka7GTestHelpFlag(int argc, char** argv) {
  static char help[] = "--help";
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-h") == 0) argv[i] = help;
}

inline int Ka7GTestStatus(int status) {
  const ::testing::UnitTest& u = *::testing::UnitTest::GetInstance();
  if (status == 0 && u.test_to_run_count() > 0 && u.skipped_test_count() == u.test_to_run_count())
    return kKa7SkipStatus;
  return status;
}

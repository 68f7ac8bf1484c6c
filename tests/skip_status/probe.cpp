// Tests whose outcome the check of skips by exit status knows in advance; run
// one at a time by tests/check_skip_by_status.sh, never registered as tests.
#include <gtest/gtest.h>

#include <cstdio>

#include "NeedsTools.h"

TEST(SkipProbe, Passes) { SUCCEED(); }

TEST(SkipProbe, Skips) { GTEST_SKIP() << "the probe's own skip"; }

// A failing test that quotes another run's output, skip mark included.
TEST(SkipProbe, FailsQuotingAChildsSkip) {
  std::printf("[  SKIPPED ] Child.Test (0 ms)\n");
  ADD_FAILURE() << "the probe's own failure";
}

// A test that lacks a tool of the machine: skipped, or failed under CI.
TEST(SkipProbe, LacksATool) { KA7_SKIP_FOR_WANT_OF(true, "the probe's missing tool"); }

// Stands in for tests the build could not make for want of a tool: skips,
// naming the tool, or fails under CI, where a run must test everything.
//   ka7_want_of "<what is missing>"
#include <gtest/gtest.h>

#include <string>

#include "GTestHelp.h"
#include "NeedsTools.h"

namespace {
std::string g_missing = "a tool the build looked for";
}  // namespace

TEST(BuiltForTheMachine, HasWhatItsTestsNeed) { KA7_SKIP_FOR_WANT_OF(true, g_missing); }

int main(int argc, char** argv) {
  Ka7GTestHelpFlag(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) g_missing = argv[1];
  return Ka7GTestStatus(RUN_ALL_TESTS());
}

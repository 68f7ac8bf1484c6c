#pragma once
// Tests that need a tool of the machine (an X server, xdotool, the fake GigE
// Vision camera, python3, xmllint, valgrind) or what it allows (root, network
// namespaces, seccomp filters) skip where it is missing or does not work (a
// fake camera that never answers). Under CI (CI=true) such a test fails
// instead and says why: a run there must not pass by skipping what it did not
// test. A test that leaves out only a part of itself runs the rest and leaves
// at its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace ka7::testing {

inline bool ToolsRequired() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

}  // namespace ka7::testing

// Leaves the test (in its body or SetUp) for want of something this machine
// lacks: a skip, or a failure when `toolMissing` holds under CI.
#define KA7_SKIP_FOR_WANT_OF(toolMissing, why)                                                     \
  do {                                                                                             \
    if ((toolMissing) && ::ka7::testing::ToolsRequired())                                          \
      FAIL() << (why) << " (CI=true: what the tests need must be installed, allowed and working)"; \
    GTEST_SKIP() << (why);                                                                         \
  } while (false)

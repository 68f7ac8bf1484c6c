#pragma once
// Tests that need a tool of the machine (an X server, xdotool, the fake GigE
// Vision camera, python3, xmllint, valgrind) or what it allows (root, network
// namespaces, seccomp filters) skip where it is missing or does not work (a
// fake camera that never answers). Under CI (CI=true, also CI=1 or CI=TRUE,
// as CI services set it) such a test fails instead and says why: a run there
// must not pass by skipping what it did not test. A test that leaves out only
// a part of itself runs the rest and leaves at its end.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace ka7::testing {

// Whether a value of the CI variable means a run under CI: "true" in any
// case, or "1"; anything else (unset, empty, "false", "0") does not.
inline bool MeansCi(const char* value) {
  if (!value) return false;
  if (std::strcmp(value, "1") == 0) return true;
  static constexpr char kTrue[] = "true";
  for (size_t i = 0; i < sizeof kTrue; ++i)
    if (std::tolower(static_cast<unsigned char>(value[i])) != kTrue[i]) return false;
  return true;
}

inline bool ToolsRequired() { return MeansCi(std::getenv("CI")); }

}  // namespace ka7::testing

// Leaves the test (in its body or SetUp) for want of something this machine
// lacks: a skip, or a failure when `toolMissing` holds under CI.
#define KA7_SKIP_FOR_WANT_OF(toolMissing, why)                                                     \
  do {                                                                                             \
    if ((toolMissing) && ::ka7::testing::ToolsRequired())                                          \
      FAIL() << (why) << " (CI: what the tests need must be installed, allowed and working)";      \
    GTEST_SKIP() << (why);                                                                         \
  } while (false)

#pragma once
// Where a test makes its folders and names its shared objects: in the run's
// own folder (TMPDIR) and behind the run's prefix when the suite gives them,
// so that the check after the run finds what a test left.
#include <cstdlib>
#include <string>

namespace ka7test {

// $TMPDIR, else /tmp.
inline std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  return t && *t == '/' ? t : "/tmp";
}

// The run's prefix of shared-object names (empty outside the suite), for a
// test that names its own prefix.
inline std::string RunPrefix() {
  const char* p = std::getenv("KA7_TEST_RUN_PREFIX");
  return p ? p : "";
}

}  // namespace ka7test

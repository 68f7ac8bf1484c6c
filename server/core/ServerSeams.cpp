// The seams of the process tests: a stand-in simulator library and a shorter
// automatic stop, both read from the environment. Compiled twice: with
// KA7_SERVER_TEST_HOOKS for the server the tests start from the build folder,
// and without it for the program that is installed, which reads neither.
#include "MainObject.h"

#include "JMicDriverSIM.h"

#include <cstdlib>

namespace ka7::server {

std::string SimulatorFileName() {
#ifdef KA7_SERVER_TEST_HOOKS
  if (const char* v = std::getenv(kSimulatorFileEnv); v && *v) {
    const std::string name = v;
    if (name.find('/') == std::string::npos && name != "." && name != "..") return name;
  }
#endif
  return kSimulatorLibraryFile;
}

int AutoStopPeriodMs() {
#ifdef KA7_SERVER_TEST_HOOKS
  if (const char* v = std::getenv(kAutoStopEnv); v && *v) {
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (end && *end == 0 && ms >= 100 && ms < kAutoStopMs) return static_cast<int>(ms);
  }
#endif
  return kAutoStopMs;
}

}  // namespace ka7::server

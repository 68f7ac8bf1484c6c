// A loadable library built with the platform layer, for the test of the shared
// last-error value.
#include "LastError.h"

extern "C" __attribute__((visibility("default"))) void ka7_probe_set_last_error(uint32_t value) {
  ka7::platform::SetLastError(value);
}
extern "C" __attribute__((visibility("default"))) uint32_t ka7_probe_get_last_error() {
  return ka7::platform::GetLastError();
}

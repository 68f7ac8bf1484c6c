#include "LastError.h"

// One value per thread for the whole process. The server and the simulator library
// it loads both carry this code; the program exports the slot function, so the
// library's calls land on the program's copy and both sides see one value.
extern "C" __attribute__((visibility("default"))) uint32_t* ka7_platform_last_error_slot() {
  static thread_local uint32_t value = 0;
  return &value;
}

namespace ka7::platform {

uint32_t GetLastError() { return *ka7_platform_last_error_slot(); }
void SetLastError(uint32_t value) { *ka7_platform_last_error_slot() = value; }

}  // namespace ka7::platform

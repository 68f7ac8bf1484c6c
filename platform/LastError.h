#pragma once
// The thread-local "last error" of the Windows-shaped code paths. The platform
// wrappers leave the errno of a failed system call here; callers log it.
#include <cstdint>

namespace ka7::platform {

uint32_t GetLastError();
void SetLastError(uint32_t value);

}  // namespace ka7::platform

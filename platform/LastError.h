#pragma once
// The thread-local "last error" of the Windows-shaped code paths. The platform
// wrappers leave the errno of a failed system call here; callers log it. A program
// that loads a library built with this layer shares the value with it when it
// exports ka7_platform_last_error_slot (linker: --export-dynamic-symbol).
#include <cstdint>

extern "C" uint32_t* ka7_platform_last_error_slot();

namespace ka7::platform {

uint32_t GetLastError();
void SetLastError(uint32_t value);

}  // namespace ka7::platform

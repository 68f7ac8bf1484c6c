#pragma once
// Checks on pointers a host hands to the library, made before the library reads,
// writes or calls through them: a pointer that fails counts as missing. Null
// always fails. The checks ask the kernel, so a bad address never faults here.
#include <cstddef>

namespace ka7::driver {

// `length` bytes from `p` can be read.
bool IsReadablePtr(const void* p, size_t length);
// Copies `length` bytes from `p` when all of them can be read; false (and `to`
// left as it may be) when not. One kernel call where a check and a copy took two.
bool CopyFromHostPtr(void* to, const void* p, size_t length);
// `length` bytes from `p` can be written (asked of the kernel's map; nothing is written).
bool IsWritablePtr(void* p, size_t length);
// `p` lies in readable, executable memory: a function may be called there.
bool IsCallablePtr(const void* p);

}  // namespace ka7::driver

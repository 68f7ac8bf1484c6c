#pragma once
// What the kernel's map of this process says about a range of addresses, read
// without touching the range itself.
#include <cstddef>
#include <optional>

namespace ka7::platform {

// Whether every byte of [p, p + length) lies in mappings that allow writing;
// empty when the map cannot be read. Nothing in the range is read or written.
std::optional<bool> IsWritableMemory(const void* p, size_t length);

}  // namespace ka7::platform

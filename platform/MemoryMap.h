#pragma once
// Whether a range of this process's addresses allows writing, asked of the
// kernel without changing any value in the range.
#include <cstddef>
#include <optional>

namespace ka7::platform {

// Whether every byte of [p, p + length) lies in pages that allow writing;
// empty when neither the kernel's probe nor its map can be read. No value in the
// range changes (the probe adds 0 to a word of each page, atomically).
std::optional<bool> IsWritableMemory(const void* p, size_t length);

}  // namespace ka7::platform

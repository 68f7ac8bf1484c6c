#pragma once
// Access checks on this process's own memory that ask the kernel, so a bad
// address reports failure instead of faulting.
#include <cstddef>
#include <optional>

namespace ka7::platform {

// Copies `length` bytes from `from` to our buffer `to`; false when `from` is
// not readable over the whole range.
bool CopyFromMemoryChecked(void* to, const void* from, size_t length);
// One range of CopyRangesChecked.
struct CheckedRange {
  void* to;
  const void* from;
  size_t length;
};
// Copies the ranges in order in one kernel call, up to the first one that is
// not readable whole; how many were copied whole (-1 when the call failed).
int CopyRangesChecked(const CheckedRange* ranges, int count);
// Copies `length` bytes from our buffer `from` to `to`; false when `to` is not
// writable over the whole range.
bool CopyToMemoryChecked(void* to, const void* from, size_t length);
// Whether the mapping holding `p` is readable and executable; empty when the
// mappings cannot be read.
std::optional<bool> IsExecutableMemory(const void* p);

}  // namespace ka7::platform

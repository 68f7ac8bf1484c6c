#include "HostPointer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "MemoryMap.h"
#include "MemoryProbe.h"

namespace ka7::driver {
namespace {

constexpr size_t kChunk = 4096;

// The call this thread is in, and the pointers its last records carried (most
// recent first). Addresses below this are never mapped: not worth a look.
thread_local HostCall* t_call = nullptr;
thread_local uintptr_t t_recent[2] = {};
constexpr uintptr_t kLowestMapped = 65536;

}  // namespace

bool IsReadablePtr(const void* p, size_t length) {
  if (!p) return false;
  if (length == 0) length = 1;
  uint8_t scratch[kChunk];
  const auto* at = static_cast<const uint8_t*>(p);
  for (size_t done = 0; done < length;) {
    const size_t n = std::min(kChunk, length - done);
    if (!platform::CopyFromMemoryChecked(scratch, at + done, n)) return false;
    done += n;
  }
  return true;
}

bool CopyFromHostPtr(void* to, const void* p, size_t length) {
  if (!p || !to) return false;
  if (length > 0 && t_call && t_call->Take(to, p, length)) return true;
  return length == 0 ? IsReadablePtr(p, 1) : platform::CopyFromMemoryChecked(to, p, length);
}

bool IsWritablePtr(void* p, size_t length) {
  // Never by writing: a probe that rewrites what it read can undo a host thread's
  // write made in between, and a claimed length past the real buffer would
  // rewrite the host's neighbouring memory. Memory the kernel lets us write is
  // readable too (no target we build for maps pages write-only); without the
  // kernel's answer, readable has to do.
  if (!p) return false;
  if (const std::optional<bool> writable = platform::IsWritableMemory(p, length)) return *writable;
  return IsReadablePtr(p, length);
}

bool IsCallablePtr(const void* p) {
  if (!IsReadablePtr(p, 1)) return false;
  // Readable is not enough to call: the page must be executable too. When the
  // mappings cannot be read, readable has to do.
  return platform::IsExecutableMemory(p).value_or(true);
}

HostCall::HostCall() : outer_(t_call) { t_call = this; }

HostCall::~HostCall() { t_call = outer_; }

bool HostCall::ReadRecord(void* to, const void* p, size_t length, size_t pointerOffset) {
  static_assert(sizeof t_recent / sizeof t_recent[0] == kAhead);
  if (!p || !to || length == 0 || pointerOffset + sizeof(uint64_t) > length) return false;
  platform::CheckedRange ranges[1 + kAhead];
  int count = 0;
  ranges[count++] = {to, p, length};
  int slot[kAhead];
  for (int k = 0; k < kAhead; ++k) {
    held_[k] = false;
    address_[k] = t_recent[k];
    if (address_[k] < kLowestMapped || (k > 0 && address_[k] == address_[0])) continue;
    slot[count - 1] = k;
    ranges[count++] = {bytes_[k], reinterpret_cast<const void*>(address_[k]), kAheadBytes};
  }
  const int whole = platform::CopyRangesChecked(ranges, count);
  if (whole < 1) return false;
  for (int i = 1; i < whole; ++i) held_[slot[i - 1]] = true;
  uint64_t pointer = 0;
  std::memcpy(&pointer, static_cast<const uint8_t*>(to) + pointerOffset, sizeof pointer);
  if (pointer != t_recent[0]) {
    t_recent[1] = t_recent[0];
    t_recent[0] = static_cast<uintptr_t>(pointer);
  }
  return true;
}

bool HostCall::Take(void* to, const void* p, size_t length) {
  if (length > kAheadBytes) return false;
  for (int k = 0; k < kAhead; ++k) {
    if (!held_[k] || address_[k] != reinterpret_cast<uintptr_t>(p)) continue;
    held_[k] = false;  // once: a second look asks the kernel again
    std::memcpy(to, bytes_[k], length);
    return true;
  }
  return false;
}

}  // namespace ka7::driver

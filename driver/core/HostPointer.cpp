#include "HostPointer.h"

#include <algorithm>
#include <cstdint>

#include "MemoryMap.h"
#include "MemoryProbe.h"

namespace ka7::driver {
namespace {

constexpr size_t kChunk = 4096;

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

}  // namespace ka7::driver

#include "HostPointer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/uio.h>
#include <unistd.h>

namespace ka7::driver {
namespace {

// The kernel copies between the caller's own ranges and reports EFAULT for a
// range that is not mapped with the needed access, instead of a fault.
bool CopyChecked(void* to, const void* from, size_t length, bool toIsHost) {
  iovec local{to, length};
  iovec remote{const_cast<void*>(from), length};
  ssize_t n;
  if (toIsHost) {
    // Write `from` (our copy) into `to` (host memory) as if it were another process.
    local = {const_cast<void*>(from), length};
    remote = {to, length};
    n = ::process_vm_writev(::getpid(), &local, 1, &remote, 1, 0);
  } else {
    n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
  }
  return n == static_cast<ssize_t>(length);
}

constexpr size_t kChunk = 4096;

}  // namespace

bool IsReadablePtr(const void* p, size_t length) {
  if (!p) return false;
  if (length == 0) length = 1;
  uint8_t scratch[kChunk];
  const auto* at = static_cast<const uint8_t*>(p);
  for (size_t done = 0; done < length;) {
    const size_t n = std::min(kChunk, length - done);
    if (!CopyChecked(scratch, at + done, n, false)) return false;
    done += n;
  }
  return true;
}

bool IsWritablePtr(void* p, size_t length) {
  if (!p) return false;
  if (length == 0) length = 1;
  uint8_t scratch[kChunk];
  auto* at = static_cast<uint8_t*>(p);
  for (size_t done = 0; done < length;) {
    const size_t n = std::min(kChunk, length - done);
    if (!CopyChecked(scratch, at + done, n, false)) return false;
    if (!CopyChecked(at + done, scratch, n, true)) return false;
    done += n;
  }
  return true;
}

bool IsCallablePtr(const void* p) {
  if (!IsReadablePtr(p, 1)) return false;
  // Readable is not enough to call: the page must be executable too.
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return true;  // cannot tell: readable has to do
  const auto addr = reinterpret_cast<uintptr_t>(p);
  bool callable = false;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    uintptr_t from = 0, to = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %7s", &from, &to, perms) != 3) continue;
    if (addr >= from && addr < to) {
      callable = perms[0] == 'r' && perms[2] == 'x';
      break;
    }
  }
  std::fclose(maps);
  return callable;
}

}  // namespace ka7::driver

#include "MemoryMap.h"

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ka7::platform {
namespace {

// Asks the kernel to add 0 to one word of the page, atomically: a page that does
// not allow writing fails with EFAULT, and no value ever changes, not even one a
// host thread writes at the same moment. Empty when the call is not available.
std::optional<bool> PageAllowsWriting(uintptr_t page) {
  static int unusedWord = 0;
  constexpr int kAddZero = FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_EQ, 0);
  const long r = ::syscall(SYS_futex, &unusedWord, FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 0, nullptr,
                           reinterpret_cast<uint32_t*>(page), kAddZero);
  if (r >= 0) return true;
  if (errno == EFAULT) return false;
  return std::nullopt;
}

std::optional<bool> WritableByMap(uintptr_t from, uintptr_t end) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return std::nullopt;
  // The map lists its ranges in ascending order; the range must be covered by
  // writable ones without a gap.
  uintptr_t covered = from;
  bool ok = false, done = false;
  char line[512];
  while (!done && std::fgets(line, sizeof line, maps)) {
    // A line longer than the buffer leaves its tail for the next read: skip it.
    bool whole = false;
    for (const char* c = line; *c; ++c)
      if (*c == '\n') whole = true;
    uintptr_t lo = 0, hi = 0;
    char perms[8] = {};
    const bool parsed = std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %7s", &lo, &hi, perms) == 3;
    if (!whole) {
      int ch;
      while ((ch = std::fgetc(maps)) != EOF && ch != '\n') {
      }
    }
    if (!parsed || hi <= covered) continue;
    if (lo > covered || perms[1] != 'w') {
      done = true;  // a gap or a mapping that does not allow writing
      break;
    }
    covered = hi;
    if (covered >= end) ok = done = true;
  }
  std::fclose(maps);
  return ok;
}

}  // namespace

std::optional<bool> IsWritableMemory(const void* p, size_t length) {
  const auto from = reinterpret_cast<uintptr_t>(p);
  if (length == 0) length = 1;
  if (from > UINTPTR_MAX - length) return false;
  const uintptr_t end = from + length;
  static const uintptr_t pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // One kernel call per page instead of reading the whole map (which costs far
  // more than the exchange the check guards); the map stays the fallback.
  for (uintptr_t page = from & ~(pageSize - 1); page < end; page += pageSize) {
    const std::optional<bool> writable = PageAllowsWriting(page);
    if (!writable) return WritableByMap(from, end);
    if (!*writable) return false;
    if (page > UINTPTR_MAX - pageSize) break;
  }
  return true;
}

}  // namespace ka7::platform

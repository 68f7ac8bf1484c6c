#include "MemoryMap.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace ka7::platform {

std::optional<bool> IsWritableMemory(const void* p, size_t length) {
  const auto from = reinterpret_cast<uintptr_t>(p);
  if (length == 0) length = 1;
  if (from > UINTPTR_MAX - length) return false;
  const uintptr_t end = from + length;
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

}  // namespace ka7::platform

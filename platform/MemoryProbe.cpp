/*
 * Tests and copies this process's own memory through system calls, so an unmapped address gives a
 * failed or short transfer instead of a signal. The copies aim process_vm_readv and
 * process_vm_writev at the process's own id and compare the byte count with the request; the
 * execute check reads the permissions in /proc/self/maps.
 */
#include "MemoryProbe.h"

#include "ProcessInfo.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace ka7::platform {

// The kernel copies between our own ranges as if across processes and reports
// EFAULT for a range not mapped with the needed access, instead of a fault.
bool CopyFromMemoryChecked(void* to, const void* from, size_t length) {
  iovec local{to, length};
  iovec remote{const_cast<void*>(from), length};
  return ::process_vm_readv(static_cast<pid_t>(CurrentProcessId()), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

int CopyRangesChecked(const CheckedRange* ranges, int count) {
  constexpr int kMost = 8;
  if (count <= 0 || count > kMost) return -1;
  iovec local[kMost], remote[kMost];
  for (int i = 0; i < count; ++i) {
    local[i] = {ranges[i].to, ranges[i].length};
    remote[i] = {const_cast<void*>(ranges[i].from), ranges[i].length};
  }
  ssize_t n = ::process_vm_readv(static_cast<pid_t>(CurrentProcessId()), local, static_cast<unsigned long>(count), remote,
                                 static_cast<unsigned long>(count), 0);
  if (n < 0) return -1;
  // Spends the byte total on the ranges in order. With lengths 8, 16 and 4 and a total of 24, two
  // ranges are covered and nothing is left for the third, so the result is 2.
  int whole = 0;
  for (; whole < count && static_cast<size_t>(n) >= ranges[whole].length; ++whole) n -= static_cast<ssize_t>(ranges[whole].length);
  return whole;
}

bool CopyToMemoryChecked(void* to, const void* from, size_t length) {
  iovec local{const_cast<void*>(from), length};
  iovec remote{to, length};
  return ::process_vm_writev(static_cast<pid_t>(CurrentProcessId()), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

std::optional<bool> IsExecutableMemory(const void* p) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return std::nullopt;
  const auto addr = reinterpret_cast<uintptr_t>(p);
  // Stays false for an address in no mapping; the empty result is kept for a map that cannot be
  // opened.
  bool executable = false;
  char line[512];
  while (std::fgets(line, sizeof line, maps)) {
    uintptr_t from = 0, to = 0;
    char perms[8] = {};
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %7s", &from, &to, perms) != 3) continue;
    if (addr >= from && addr < to) {
      executable = perms[0] == 'r' && perms[2] == 'x';
      break;
    }
  }
  std::fclose(maps);
  return executable;
}

}  // namespace ka7::platform

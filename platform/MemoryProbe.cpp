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

bool CopyToMemoryChecked(void* to, const void* from, size_t length) {
  iovec local{const_cast<void*>(from), length};
  iovec remote{to, length};
  return ::process_vm_writev(static_cast<pid_t>(CurrentProcessId()), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(length);
}

std::optional<bool> IsExecutableMemory(const void* p) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return std::nullopt;
  const auto addr = reinterpret_cast<uintptr_t>(p);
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

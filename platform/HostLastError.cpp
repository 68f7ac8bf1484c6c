#include "HostLastError.h"

#include <dlfcn.h>

#include <mutex>

#include "LastError.h"

namespace ka7::platform {
namespace {

using SlotFn = uint32_t* (*)();
using SetFn = void (*)(uint32_t);

struct Host {
  SlotFn slot = nullptr;
  SetFn set = nullptr;
};

// What the program exports of its own platform layer: the per-thread slot
// function, or else the setter itself. Our own copy never counts.
const Host& HostFunctions() {
  static Host host;
  static std::once_flag once;
  std::call_once(once, [] {
    auto slot = reinterpret_cast<SlotFn>(::dlsym(RTLD_DEFAULT, "ka7_platform_last_error_slot"));
    if (slot) {
      // The slot is the program's own when writing it leaves ours untouched.
      const uint32_t mine = GetLastError();
      const uint32_t theirs = *slot();
      *slot() = ~mine;
      const bool same = GetLastError() == ~mine;
      *slot() = theirs;
      SetLastError(mine);
      if (!same) host.slot = slot;
    }
    if (!host.slot) {
      // The mangled name of ka7::platform::SetLastError(unsigned int).
      auto set = reinterpret_cast<SetFn>(::dlsym(RTLD_DEFAULT, "_ZN3ka78platform12SetLastErrorEj"));
      if (set && set != &SetLastError) host.set = set;
    }
  });
  return host;
}

}  // namespace

void SetHostLastError(uint32_t value) {
  SetLastError(value);
  const Host& host = HostFunctions();
  if (host.slot)
    *host.slot() = value;
  else if (host.set)
    host.set(value);
}

bool HostLastErrorBound() {
  const Host& host = HostFunctions();
  return host.slot || host.set;
}

}  // namespace ka7::platform

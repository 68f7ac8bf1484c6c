#include "ProcessInfo.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace ka7::platform {

namespace {
// The id is asked of the kernel once: every exchange with the server names its
// process several times, and each ask is a system call. A forked child asks anew.
std::atomic<uint32_t> g_processId{0};
void ForgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }
}  // namespace

uint32_t CurrentProcessId() {
  uint32_t id = g_processId.load(std::memory_order_relaxed);
  if (id == 0) {
    static const int registered = ::pthread_atfork(nullptr, nullptr, &ForgetProcessId);
    (void)registered;
    id = static_cast<uint32_t>(::getpid());
    g_processId.store(id, std::memory_order_relaxed);
  }
  return id;
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

std::string HostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  return host;
}

}  // namespace ka7::platform

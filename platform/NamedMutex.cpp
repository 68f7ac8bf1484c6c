#include "NamedMutex.h"

#include "Futex.h"
#include "LastError.h"
#include "SharedObject.h"

#include <cerrno>
#include <pthread.h>

namespace ka7::platform {
namespace {

constexpr uint32_t kMutexMagic = 0x584d374b;      // "K7MX"
constexpr uint32_t kFifoMutexMagic = 0x464d374b;  // "K7MF"
constexpr size_t kSegmentSize = sizeof(detail::ObjectHeader) + sizeof(pthread_mutex_t);

}  // namespace

int NamedMutex::Open(const std::string& name, bool create, Order order) {
  Close();
  const bool fifo = order == Order::Arrival;
  return detail::OpenObjectSegment(seg_, name, kSegmentSize, fifo ? kFifoMutexMagic : kMutexMagic, create, [fifo](void* p) {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    // A priority-inheriting futex: on unlock with waiters the kernel writes the
    // first waiter's id into the word (all our threads share one priority, so
    // its queue is first come, first served), and the releaser cannot barge.
    // Robustness, recursion and timed waits (CLOCK_MONOTONIC) stay as they are.
    // A kernel without priority-inheriting futexes gets the plain kind rather
    // than a mutex left unset.
    if (fifo) pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    if (pthread_mutex_init(static_cast<pthread_mutex_t*>(p), &a) != 0 && fifo) {
      pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_NONE);
      pthread_mutex_init(static_cast<pthread_mutex_t*>(p), &a);
    }
    pthread_mutexattr_destroy(&a);
  });
}

void NamedMutex::Close() { seg_.Close(); }

void* NamedMutex::mutex() const { return static_cast<char*>(seg_.data()) + sizeof(detail::ObjectHeader); }

NamedMutex::Status NamedMutex::Lock(int timeoutMs) {
  if (!valid()) return SetLastError(EBADF), Status::Failed;
  auto* m = static_cast<pthread_mutex_t*>(mutex());
  int r;
  if (timeoutMs < 0) {
    r = pthread_mutex_lock(m);
  } else {
    const timespec until = futex::DeadlineAfter(timeoutMs);
    r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
  }
  switch (r) {
    case 0:
      return Status::Acquired;
    case EOWNERDEAD:
      // The owner ended while holding it: mark it usable again; we hold it now.
      pthread_mutex_consistent(m);
      return Status::Abandoned;
    case ETIMEDOUT:
      SetLastError(ETIMEDOUT);
      return Status::TimedOut;
    default:
      SetLastError(static_cast<uint32_t>(r));
      return Status::Failed;
  }
}

void NamedMutex::Unlock() {
  if (valid()) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex()));
}

}  // namespace ka7::platform

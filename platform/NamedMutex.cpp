#include "NamedMutex.h"

#include "Futex.h"
#include "LastError.h"
#include "SharedObject.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <pthread.h>
#include <unistd.h>

namespace ka7::platform {

// Beside the mutex of the arrival-order kind: who holds it, who let it go last,
// and how many wait. Only the holder writes holder, depth and the release marks.
struct NamedMutexTurns {
  std::atomic<uint32_t> holder;        // thread id, 0 when free
  uint32_t depth;                      // the holder's recursion
  std::atomic<uint32_t> lastReleaser;  // thread id of the last release
  std::atomic<uint32_t> releasedAt;    // handovers at that release
  std::atomic<uint32_t> releasedOwed;  // threads queued at that release
  std::atomic<uint32_t> handovers;     // counts every first lock (a futex word)
  std::atomic<int32_t> waiting;        // threads queued on the mutex
};

namespace {

constexpr uint32_t kMutexMagic = 0x584d374b;      // "K7MX"
constexpr uint32_t kTurnMutexMagic = 0x544d374b;  // "K7MT"


constexpr size_t kSegmentSize = sizeof(detail::ObjectHeader) + sizeof(pthread_mutex_t);
constexpr size_t kTurnSegmentSize = kSegmentSize + sizeof(NamedMutexTurns);
// A releaser stands back at most this long for the waiters to take their
// turns: a waiter that died while queued leaves a count nobody takes back.
constexpr int kStandBackMs = 10;

uint32_t ThisThread() { return static_cast<uint32_t>(::gettid()); }

}  // namespace

int NamedMutex::Open(const std::string& name, bool create, Order order) {
  Close();
  turns_ = order == Order::Arrival;
  return detail::OpenObjectSegment(seg_, name, turns_ ? kTurnSegmentSize : kSegmentSize,
                                   turns_ ? kTurnMutexMagic : kMutexMagic, create, [](void* p) {
                                     pthread_mutexattr_t a;
                                     pthread_mutexattr_init(&a);
                                     pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
                                     pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
                                     pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
                                     pthread_mutex_init(static_cast<pthread_mutex_t*>(p), &a);
                                     pthread_mutexattr_destroy(&a);
                                   });
}

void NamedMutex::Close() { seg_.Close(); }

void* NamedMutex::mutex() const { return static_cast<char*>(seg_.data()) + sizeof(detail::ObjectHeader); }

NamedMutexTurns* NamedMutex::turns() const {
  return turns_ ? reinterpret_cast<NamedMutexTurns*>(static_cast<char*>(seg_.data()) + kSegmentSize) : nullptr;
}

NamedMutex::Status NamedMutex::Lock(int timeoutMs) {
  if (!valid()) return SetLastError(EBADF), Status::Failed;
  auto* m = static_cast<pthread_mutex_t*>(mutex());
  NamedMutexTurns* t = turns();
  const uint32_t self = t ? ThisThread() : 0;
  const bool first = t && t->holder.load(std::memory_order_relaxed) != self;
  const timespec until = futex::DeadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
  if (first && timeoutMs != 0 && t->lastReleaser.load() == self) {
    // Let go and asking again at once: the threads that were queued then take
    // their turns first.
    const uint32_t at = t->releasedAt.load();
    const uint32_t owed = t->releasedOwed.load();
    uint32_t now = t->handovers.load();
    if (owed > 0 && now - at < owed) {
      timespec standBack = futex::DeadlineAfter(kStandBackMs);
      if (timeoutMs >= 0 && (until.tv_sec < standBack.tv_sec ||
                             (until.tv_sec == standBack.tv_sec && until.tv_nsec < standBack.tv_nsec)))
        standBack = until;
      while ((now = t->handovers.load()) - at < owed && futex::Wait(&t->handovers, now, &standBack) != ETIMEDOUT) {
      }
      // Not all came: the count is stale (a waiter died queued); no standing back until it is right.
      if (t->handovers.load() - at < owed) t->waiting.store(0);
    }
  }
  if (first) t->waiting.fetch_add(1);
  int r;
  if (timeoutMs < 0)
    r = pthread_mutex_lock(m);
  else
    r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
  if (first) {
    // Never below 0: a reset above may have taken this thread's count already.
    int32_t w = t->waiting.load();
    while (w > 0 && !t->waiting.compare_exchange_weak(w, w - 1)) {
    }
  }
  if (r == EOWNERDEAD) {
    // The owner ended while holding it: mark it usable again; we hold it now.
    pthread_mutex_consistent(m);
  }
  if (t && (r == 0 || r == EOWNERDEAD)) {
    if (first || r == EOWNERDEAD) {
      t->holder.store(self);
      t->depth = 1;
      t->handovers.fetch_add(1);
      futex::Wake(&t->handovers, INT_MAX);
    } else {
      ++t->depth;
    }
  }
  switch (r) {
    case 0:
      return Status::Acquired;
    case EOWNERDEAD:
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
  if (!valid()) return;
  if (NamedMutexTurns* t = turns(); t && t->holder.load(std::memory_order_relaxed) == ThisThread() && --t->depth == 0) {
    t->releasedAt.store(t->handovers.load());
    t->releasedOwed.store(static_cast<uint32_t>(std::max(0, t->waiting.load())));
    t->lastReleaser.store(t->holder.load());
    t->holder.store(0);
  }
  pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex()));
}

}  // namespace ka7::platform

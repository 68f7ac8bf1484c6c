#include "NamedMutex.h"

#include "Process.h"

#include "Event.h"
#include "Futex.h"
#include "LastError.h"
#include "SharedObject.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <climits>
#include <pthread.h>
#include <unistd.h>

// The lock's kill tests compile a copy of this file with the points on: there a
// helper process ends itself at a chosen point of the take or release path.
#ifdef KA7_MUTEX_KILL_POINTS
#include "MutexKillPoints.h"
#define KA7_MUTEX_POINT(p) MutexKillPoint(MutexPoint::p)
#else
#define KA7_MUTEX_POINT(p) ((void)0)
#endif

namespace ka7::platform {

// Beside the mutex of the arrival-order kind: a ticket queue. The mutex itself
// keeps the exclusion and tells a dead holder; the tickets only set the order.
// Each locker takes a ticket and goes to the mutex when `serving` reaches it;
// the next in line spins on `serving` for a moment (so a hand-over in a busy
// loop costs no wake-up), the others sleep on their ticket's slot until they
// are next. Only the holder writes holder, depth and holderTicket.
//
// A process can die at any instant, so everything a waiter needs to tell that
// a turn's owner is gone is written in one store: the holder word carries the
// holder's process, and a ticket's owner word carries the ticket it belongs
// to, so that a ticket whose taker died before recording itself is told from
// one recorded in an earlier round of the slot.
struct NamedMutexTurns {
  std::atomic<uint32_t> next;     // the next ticket handed out
  std::atomic<uint32_t> serving;  // the ticket whose turn it is; only grows
  std::atomic<uint64_t> holder;   // process id << 32 | thread id of the holder, 0 when free
  uint32_t depth;                 // the holder's recursion
  uint32_t holderTicket;
  uint32_t holderQueued;          // 1 when the holder came through the queue
  uint32_t reserved;
  std::atomic<uint32_t> calls[64];      // futex word of each slot: bumped when its ticket moves up
  std::atomic<uint32_t> cancelled[64];  // a ticket given up, by slot
  std::atomic<uint64_t> owners[64];     // ticket << 32 | process id of its taker, by slot
};

namespace {

constexpr uint32_t kMutexMagic = 0x584d374b;      // "K7MX"
constexpr uint32_t kTurnMutexMagic = 0x524d374b;  // "K7MR"

constexpr size_t kSegmentSize = sizeof(detail::ObjectHeader) + sizeof(pthread_mutex_t);
constexpr size_t kTurnSegmentSize = kSegmentSize + sizeof(NamedMutexTurns);
static_assert(kSegmentSize % alignof(NamedMutexTurns) == 0);
constexpr uint32_t kSlots = 64;
// A sleeper looks again this often whether the queue stalled (a ticket whose
// thread died while queued): then the turn moves past it.
constexpr int kStallCheckMs = 20;
// A ticket's taker records itself right after taking it. A turn still
// unrecorded after this many checks lost its taker in between; a taker that
// was only slow finds its ticket passed over and queues again.
constexpr int kUnrecordedStalls = 5;
// A dead holder's mutex goes to the one waiting in it first; the queue looks
// after this many checks, for the case that one died too.
constexpr int kDeadHolderStalls = 5;
// How often a wait that may be stopped asks whether to stop.
constexpr int kStopCheckMs = 200;
// A taker whose turn came while it is stopped (a debugger, Ctrl-Z) takes it
// only once it runs again: after this long the turn moves past it, and it
// queues again when it runs.
constexpr auto kStoppedTurn = std::chrono::milliseconds(500);

uint32_t ThisProcess() { return static_cast<uint32_t>(::getpid()); }
uint64_t ThisHolder() { return static_cast<uint64_t>(ThisProcess()) << 32 | static_cast<uint32_t>(::gettid()); }
uint32_t HolderProcess(uint64_t holder) { return static_cast<uint32_t>(holder >> 32); }
uint32_t OwnerProcess(uint64_t owner) { return static_cast<uint32_t>(owner & 0xffffffffu); }
uint32_t OwnerTicket(uint64_t owner) { return static_cast<uint32_t>(owner >> 32); }

}  // namespace

namespace {

// A process that has ended (a queued waiter or a holder that died in it leaves
// a turn nobody takes).
bool ProcessGone(uint32_t pid) { return pid != 0 && ProcessEnded(static_cast<pid_t>(pid)); }

// How long the taker of one turn has been seen stopped, look after look.
class StoppedTurn {
 public:
  // True once the taker of `ticket` has been stopped at every look for kStoppedTurn.
  bool TooLong(uint32_t ticket, uint32_t pid) {
    if (pid == 0 || !ProcessStopped(static_cast<pid_t>(pid))) {
      seen_ = false;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!seen_ || ticket_ != ticket) {
      seen_ = true;
      ticket_ = ticket;
      since_ = now;
    }
    return now - since_ >= kStoppedTurn;
  }

 private:
  bool seen_ = false;
  uint32_t ticket_ = 0;
  std::chrono::steady_clock::time_point since_;
};

bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

void Call(NamedMutexTurns* t, uint32_t ticket) {
  std::atomic<uint32_t>& w = t->calls[ticket % kSlots];
  w.fetch_add(1);
  futex::Wake(&w, INT_MAX);
}

// Moves the turn on to `to` (never back), past tickets given up, and calls the
// new turn. Only that one: calling the one after it too (to wait in the mutex
// itself) cost a second host a wake-up at every hand-over and saved it none, as
// it still sleeps there until its turn comes; under eight busy hosts that was a
// context switch more per exchange on the same processors.
void AdvanceTo(NamedMutexTurns* t, uint32_t to) {
  uint32_t s = t->serving.load();
  for (;;) {
    if (!Before(s, to)) return;
    if (t->serving.compare_exchange_weak(s, to)) break;
  }
  KA7_MUTEX_POINT(TurnMoved);
  while (t->cancelled[to % kSlots].load() == to) {
    uint32_t expected = to;
    if (!t->serving.compare_exchange_strong(expected, to + 1)) return;  // moved on meanwhile
    ++to;
  }
  Call(t, to);
}

// A ticket given up: when its turn has come already, it is passed on.
void GiveUp(NamedMutexTurns* t, uint32_t ticket) {
  t->cancelled[ticket % kSlots].store(ticket);
  if (t->serving.load() == ticket) AdvanceTo(t, ticket + 1);
}

timespec Earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec) ? a : b;
}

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

namespace {

NamedMutex::Status StatusOf(int r) {
  switch (r) {
    case 0:
      return NamedMutex::Status::Acquired;
    case EOWNERDEAD:
      return NamedMutex::Status::Abandoned;
    case ETIMEDOUT:
    case EBUSY:
      SetLastError(ETIMEDOUT);
      return NamedMutex::Status::TimedOut;
    default:
      SetLastError(static_cast<uint32_t>(r));
      return NamedMutex::Status::Failed;
  }
}

}  // namespace

NamedMutex::Status NamedMutex::Lock(int timeoutMs) { return Lock(timeoutMs, {}); }

NamedMutex::Status NamedMutex::Lock(int timeoutMs, const std::function<bool()>& stop) {
  if (!valid()) return SetLastError(EBADF), Status::Failed;
  auto* m = static_cast<pthread_mutex_t*>(mutex());
  NamedMutexTurns* t = turns();
  const timespec until = futex::DeadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
  auto lockNow = [&] {
    if (!stop) return timeoutMs < 0 ? pthread_mutex_lock(m) : pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &until);
    // In slices that ask `stop` in between; the place in the queue is kept.
    for (;;) {
      timespec slice = futex::DeadlineAfter(kStopCheckMs);
      if (timeoutMs >= 0) slice = Earlier(slice, until);
      const int r = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &slice);
      if (r != ETIMEDOUT || (timeoutMs >= 0 && futex::Passed(until)) || stop()) return r;
    }
  };
  auto consistent = [&](int r) {
    // The owner ended while holding it: mark it usable again; we hold it now.
    if (r == EOWNERDEAD) pthread_mutex_consistent(m);
    return r;
  };
  if (!t) return StatusOf(consistent(timeoutMs == 0 ? pthread_mutex_trylock(m) : lockNow()));

  const uint64_t self = ThisHolder();
  auto own = [&](int r, uint32_t ticket, bool queued) {
    KA7_MUTEX_POINT(MutexTaken);
    t->depth = 1;
    t->holderTicket = ticket;
    t->holderQueued = queued ? 1 : 0;
    t->holder.store(self);
    KA7_MUTEX_POINT(HolderRecorded);
    if (queued) AdvanceTo(t, ticket);
    return StatusOf(r);
  };
  if (t->holder.load(std::memory_order_relaxed) == self) {
    // Again on the holding thread: the mutex counts the recursion.
    const int r = consistent(pthread_mutex_lock(m));
    if (r == EOWNERDEAD) return own(r, 0, false);  // the word was a dead thread's of the same ids
    if (r == 0) ++t->depth;
    return StatusOf(r);
  }
  if (timeoutMs == 0) {
    // A try takes a free mutex out of turn and leaves the queue as it is.
    const int r = consistent(pthread_mutex_trylock(m));
    if (r == 0 || r == EOWNERDEAD) return own(r, 0, false);
    return StatusOf(r);
  }

  auto takeTicket = [&] {
    const uint32_t ticket = t->next.fetch_add(1);
    KA7_MUTEX_POINT(TicketTaken);
    t->owners[ticket % kSlots].store(static_cast<uint64_t>(ticket) << 32 | ThisProcess());
    KA7_MUTEX_POINT(TicketRecorded);
    return ticket;
  };
  uint32_t ticket = takeTicket();
  int stalls = 0;
  StoppedTurn stoppedTurn;
  for (;;) {
    const uint32_t s = t->serving.load();
    if (s == ticket) break;
    if (Before(ticket, s)) {
      // Passed over while it slept (the queue moved past it): queue again.
      ticket = takeTicket();
      stalls = 0;
      continue;
    }
    if (ticket - s == 1) {
      // Next in line while the turn's thread holds the mutex: wait in the mutex
      // itself, which passes to this thread as that one lets go (or dies).
      if (t->holder.load() != 0) {
        KA7_MUTEX_POINT(WaitingInMutex);
        const int r = consistent(lockNow());
        if (r == 0 || r == EOWNERDEAD) return own(r, ticket, true);
        GiveUp(t, ticket);
        return StatusOf(r);
      }
    }
    std::atomic<uint32_t>& slot = t->calls[ticket % kSlots];
    const uint32_t call = slot.load();
    if (t->serving.load() != s) continue;
    timespec wakeAt = futex::DeadlineAfter(kStallCheckMs);
    if (timeoutMs >= 0) wakeAt = Earlier(wakeAt, until);
    KA7_MUTEX_POINT(QueuedAsleep);
    if (futex::Wait(&slot, call, &wakeAt) != ETIMEDOUT) continue;
    if ((timeoutMs >= 0 && futex::Passed(until)) || (stop && stop())) {
      GiveUp(t, ticket);
      return StatusOf(ETIMEDOUT);
    }
    if (t->serving.load() != s) {
      stalls = 0;
      continue;
    }
    // No turn for a while. A slow owner keeps its turn; a dead one loses it.
    ++stalls;
    const uint64_t holder = t->holder.load();
    if (holder == 0) {
      // Nobody holds the mutex: the turn's taker has not come to it. Gone (or
      // never recorded): the turn moves on to the next ticket. Should that
      // taker have died holding the mutex, the next gets it abandoned.
      const uint64_t owner = t->owners[s % kSlots].load();
      const bool recorded = OwnerTicket(owner) == s && OwnerProcess(owner) != 0;
      const bool gone = recorded ? ProcessGone(OwnerProcess(owner)) : stalls >= kUnrecordedStalls;
      // A stopped taker holds nobody back for longer than a moment either.
      if (gone || (recorded && stoppedTurn.TooLong(s, OwnerProcess(owner)))) {
        AdvanceTo(t, s + 1);
        stalls = 0;
      }
    } else if (stalls >= kDeadHolderStalls && ProcessGone(HolderProcess(holder))) {
      // The holder died and the one that should have taken its mutex over did not.
      const int r = consistent(pthread_mutex_trylock(m));
      if (r == 0 || r == EOWNERDEAD) return own(r, ticket, true);
    }
  }
  const int r = consistent(lockNow());
  if (r == 0 || r == EOWNERDEAD) return own(r, ticket, true);
  GiveUp(t, ticket);
  return StatusOf(r);
}

uint32_t NamedMutex::HolderProcessId() const {
  const NamedMutexTurns* t = valid() ? turns() : nullptr;
  return t ? HolderProcess(t->holder.load()) : 0;
}

NamedMutex::Status NamedMutex::LockUnlessHolderStopped(int timeoutMs, int stoppedMs, uint32_t* stoppedHolder) {
  uint32_t seen = 0;
  auto since = std::chrono::steady_clock::now();
  bool gaveUp = false;
  const Status s = Lock(timeoutMs, [&] {
    const uint32_t holder = HolderProcessId();
    if (holder == 0 || !ProcessStopped(static_cast<pid_t>(holder))) {
      seen = 0;
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (holder != seen) seen = holder, since = now;
    gaveUp = now - since >= std::chrono::milliseconds(stoppedMs);
    return gaveUp;
  });
  if (stoppedHolder) *stoppedHolder = s == Status::TimedOut && gaveUp ? seen : 0;
  return s;
}

bool NamedMutex::HeldByLiveProcess() const {
  const NamedMutexTurns* t = valid() ? turns() : nullptr;
  if (!t) return false;
  const uint64_t holder = t->holder.load();
  return holder != 0 && !ProcessGone(HolderProcess(holder));
}

void NamedMutex::Unlock() {
  if (!valid()) return;
  auto* m = static_cast<pthread_mutex_t*>(mutex());
  NamedMutexTurns* t = turns();
  if (!t || t->holder.load(std::memory_order_relaxed) != ThisHolder() || --t->depth > 0) {
    pthread_mutex_unlock(m);
    return;
  }
  KA7_MUTEX_POINT(ReleaseStarted);
  const uint32_t ticket = t->holderTicket;
  const bool queued = t->holderQueued != 0;
  t->holder.store(0);
  KA7_MUTEX_POINT(HolderCleared);
  pthread_mutex_unlock(m);
  KA7_MUTEX_POINT(Unlocked);
  if (queued) AdvanceTo(t, ticket + 1);
}

}  // namespace ka7::platform

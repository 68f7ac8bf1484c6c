#pragma once
// A named, process-shared, robust and recursive mutex (the stand-in of a global
// named mutex). When its owner dies the next locker gets Abandoned: the mutex is
// already made consistent and held, and the caller repairs what it guards.
//
// Order::Any lets a releasing thread take the mutex straight back while others
// wait (cheapest for short holds). Order::Arrival serves lockers in the order
// they came (a ticket queue beside the mutex): a busy holder that relocks at
// once queues behind the waiters instead of starving them, and the next in
// line spins for its turn a moment before sleeping, so a hand-over in a busy
// loop costs no wake-up. A waiter that died in the queue holds it up for a few
// tens of milliseconds at most, one stopped (a debugger, Ctrl-Z) as its turn
// came for half a second: the turn moves past it, and it queues again once it
// runs. A stopped holder keeps the mutex: a waiter that must not wait for it
// asks HolderProcessId in its `stop`. Every opener of one name must ask for the same
// order: the creator's kind is checked, a segment of the other kind is not used.
#include "SharedMemory.h"

#include <functional>
#include <string>

namespace ka7::platform {

struct NamedMutexTurns;

class NamedMutex {
 public:
  enum class Status { Acquired, Abandoned, TimedOut, Failed };
  enum class Order { Any, Arrival };

  NamedMutex() = default;
  ~NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the mutex, creating it when `create` is set. 0 or an errno value.
  int Open(const std::string& name, bool create, Order order = Order::Any);
  void Close();
  bool valid() const { return seg_.valid(); }

  // timeoutMs < 0 waits without limit. The calling thread may take it again.
  Status Lock(int timeoutMs = -1);
  // As Lock, giving up (TimedOut) once `stop` returns true; it is asked each time
  // the wait wakes, at least every 200 ms. The waiter keeps its place in the
  // arrival order all the while: waits cut into slices, each giving its ticket
  // up and queueing again, ran the tickets past the queue's ring, and then every
  // waiter crawled (a turn nobody recognised as given up stalls the queue).
  Status Lock(int timeoutMs, const std::function<bool()>& stop);
  void Unlock();
  // Of the arrival-order kind: whether a process that is still alive holds it
  // now (a look, not a lock; false for the other kind).
  bool HeldByLiveProcess() const;
  // Of the arrival-order kind: the process that holds it now, 0 when free or
  // of the other kind (a look, not a lock).
  uint32_t HolderProcessId() const;
  // Of the arrival-order kind: as Lock, giving up (TimedOut) once its holder has
  // been a stopped process (a debugger, Ctrl-Z: it runs again only when someone
  // continues it) for `stoppedMs`; that holder's id in *stoppedHolder, else 0.
  // A holder that runs is waited for up to timeoutMs, one that died hands it on.
  Status LockUnlessHolderStopped(int timeoutMs, int stoppedMs, uint32_t* stoppedHolder = nullptr);

 private:
  void* mutex() const;
  NamedMutexTurns* turns() const;
  SharedSegment seg_;
  bool turns_ = false;
};

// Holds a NamedMutex for a scope. `abandoned()` tells the holder to repair.
class MutexGuard {
 public:
  explicit MutexGuard(NamedMutex& m, int timeoutMs = -1) : m_(m), status_(m.Lock(timeoutMs)) {}
  // Gives up (TimedOut) once `stop` returns true, as NamedMutex::Lock does.
  MutexGuard(NamedMutex& m, int timeoutMs, const std::function<bool()>& stop) : m_(m), status_(m.Lock(timeoutMs, stop)) {}
  ~MutexGuard() { if (owns()) m_.Unlock(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  bool owns() const {
    return status_ == NamedMutex::Status::Acquired || status_ == NamedMutex::Status::Abandoned;
  }
  bool abandoned() const { return status_ == NamedMutex::Status::Abandoned; }
  NamedMutex::Status status() const { return status_; }

 private:
  NamedMutex& m_;
  NamedMutex::Status status_;
};

}  // namespace ka7::platform

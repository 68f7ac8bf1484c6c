#pragma once
// Events as futex words: named ones live in a small shared segment, local ones
// in this process. Auto-reset: the waiter that wakes consumes the signal. Manual
// reset: stays set until Reset. A Set before the wait is never lost.
#include "SharedMemory.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

namespace ka7::platform {

class Process;

struct EventWord {
  std::atomic<uint32_t> signaled;
  std::atomic<uint32_t> waiters;  // lets Set skip the wake call when nobody waits
  uint32_t manual;
  uint32_t processLocal;  // 1 for a word in this process's own memory (CreateLocal): waited for as private
};
static_assert(sizeof(EventWord) == 16);

class Event {
 public:
  enum class Kind { AutoReset, ManualReset };

  Event() = default;
  ~Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // A named event; created with `reset` and not set when missing and `create`
  // is given. An existing event keeps the kind it was created with. 0 or errno.
  int Open(const std::string& name, Kind kind, bool create);
  // An unnamed event of this process.
  void CreateLocal(Kind kind, bool initiallySet = false);
  // An event whose word lives in a segment mapped by its caller, which keeps the
  // mapping while the event is used. The word's kind is as it was set up there.
  void Attach(EventWord* word);
  void Close();
  bool valid() const { return word_ != nullptr; }

  void Set();
  void Reset();
  bool IsSet() const;
  // True when the event was signalled within timeoutMs (< 0: no limit).
  bool Wait(int timeoutMs);
  // The same, looking at the event for up to spinUs microseconds before sleeping
  // (see WaitForAnySpinning).
  bool WaitSpinning(int timeoutMs, int spinUs);

  EventWord* word() const { return word_; }

 private:
  SharedSegment seg_;
  std::unique_ptr<EventWord> local_;
  EventWord* word_ = nullptr;
};

// One thing WaitForAny can wait on: an event or the end of a process.
struct Waitable {
  Waitable(Event& e) : event(&e) {}      // NOLINT: implicit on purpose
  Waitable(const Process& p) : process(&p) {}  // NOLINT
  Event* event = nullptr;
  const Process* process = nullptr;
};

constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;
// The end of a process waited on cannot be told: the watch's polls keep
// failing (the last error says why). Not an end; a later wait may know again.
constexpr int kWaitLost = -3;

// Waits until one of the objects is signalled and returns its index; when several
// are, the first in the list wins (an auto-reset event is consumed only when it is
// the one returned). kWaitTimeout after timeoutMs (< 0: no limit); kWaitFailed for
// an invalid object; kWaitLost when a process's end cannot be told.
int WaitForAny(std::initializer_list<Waitable> objects, int timeoutMs);
int WaitForAny(const Waitable* objects, int count, int timeoutMs);

// As WaitForAny, but first looks at the events for up to spinUs microseconds
// before sleeping. The channel's waits do not spin (measured on a loaded
// machine it bought no shorter round trip and a far longer tail); the channel
// benchmark's floor uses it to show that. Spins only where this process may run
// on at least four processors; on a smaller machine the spinning would take the
// processor from the thread that is to answer.
int WaitForAnySpinning(std::initializer_list<Waitable> objects, int timeoutMs, int spinUs);
int WaitForAnySpinning(const Waitable* objects, int count, int timeoutMs, int spinUs);
// Whether WaitForAnySpinning spins on this machine.
bool SpinningWaitsAllowed();

}  // namespace ka7::platform

#include "Event.h"

#include "Futex.h"
#include "LastError.h"
#include "Process.h"
#include "SharedObject.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <poll.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace ka7::platform {
namespace {

constexpr uint32_t kEventMagic = 0x5645374b;  // "K7EV"

bool TryConsume(EventWord* w) {
  if (w->manual) return w->signaled.load(std::memory_order_acquire) != 0;
  uint32_t expected = 1;
  return w->signaled.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

// How often a wait looks at a process whose end no thread watches (none
// could be started): it still sees the end, a little later.
constexpr int kUnwatchedEndLookMs = 20;

}  // namespace

int Event::Open(const std::string& name, Kind kind, bool create) {
  Close();
  const uint32_t manual = kind == Kind::ManualReset ? 1 : 0;
  const int err = detail::OpenObjectSegment(seg_, name, sizeof(detail::ObjectHeader) + sizeof(EventWord), kEventMagic,
                                            create, [manual](void* p) { static_cast<EventWord*>(p)->manual = manual; });
  if (err != 0) return err;
  word_ = reinterpret_cast<EventWord*>(static_cast<char*>(seg_.data()) + sizeof(detail::ObjectHeader));
  return 0;
}

void Event::CreateLocal(Kind kind, bool initiallySet) {
  Close();
  local_ = std::make_unique<EventWord>();
  local_->signaled.store(initiallySet ? 1 : 0);
  local_->waiters.store(0);
  local_->manual = kind == Kind::ManualReset ? 1 : 0;
  local_->processLocal = 1;
  word_ = local_.get();
}

void Event::Attach(EventWord* word) {
  Close();
  word_ = word;
}

void Event::Close() {
  word_ = nullptr;
  seg_.Close();
  local_.reset();
}

void Event::Set() {
  if (!word_) return;
  word_->signaled.store(1, std::memory_order_seq_cst);
  if (word_->waiters.load(std::memory_order_seq_cst) != 0)
    futex::Wake(&word_->signaled, INT_MAX, word_->processLocal == 1);
}

void Event::Reset() {
  if (word_) word_->signaled.store(0, std::memory_order_seq_cst);
}

bool Event::IsSet() const { return word_ && word_->signaled.load(std::memory_order_acquire) != 0; }

bool Event::Wait(int timeoutMs) { return WaitForAny({*this}, timeoutMs) == 0; }

bool Event::WaitSpinning(int timeoutMs, int spinUs) { return WaitForAnySpinning({*this}, timeoutMs, spinUs) == 0; }

int WaitForAny(std::initializer_list<Waitable> objects, int timeoutMs) {
  return WaitForAny(objects.begin(), static_cast<int>(objects.size()), timeoutMs);
}

int WaitForAny(const Waitable* objects, int count, int timeoutMs) { return WaitForAnySpinning(objects, count, timeoutMs, 0); }

int WaitForAnySpinning(std::initializer_list<Waitable> objects, int timeoutMs, int spinUs) {
  return WaitForAnySpinning(objects.begin(), static_cast<int>(objects.size()), timeoutMs, spinUs);
}

bool SpinningWaitsAllowed() {
  static const bool allowed = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 4;
  }();
  return allowed;
}

namespace {

// Looks at the events (not the processes) until one is signalled or spinUs pass;
// its index, or -1.
int Spin(const Waitable* objects, int count, int spinUs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spinUs);
  for (unsigned round = 0;; ++round) {
    for (int i = 0; i < count; ++i)
      if (objects[i].event && objects[i].event->word()->signaled.load(std::memory_order_relaxed) != 0 &&
          TryConsume(objects[i].event->word()))
        return i;
    if ((round & 63) == 63 && std::chrono::steady_clock::now() >= until) return -1;
    futex::SpinStep(round);
  }
}

}  // namespace

int WaitForAnySpinning(const Waitable* objects, int count, int timeoutMs, int spinUs) {
  if (count <= 0 || count > 64) return SetLastError(EINVAL), kWaitFailed;
  std::vector<const Process*> procs;
  bool events = false;
  for (int i = 0; i < count; ++i) {
    events = events || objects[i].event;
    if (objects[i].event && !objects[i].event->valid()) return SetLastError(EBADF), kWaitFailed;
    if (objects[i].process) {
      if (!objects[i].process->valid()) return SetLastError(EBADF), kWaitFailed;
      procs.push_back(objects[i].process);
    }
  }
  const timespec deadline = futex::DeadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
  const timespec* deadlinePtr = timeoutMs < 0 ? nullptr : &deadline;

  // Looked for before counting as a waiter: a Set that comes meanwhile then costs
  // the setter no wake call. Looked at in list order each round, so the first
  // signalled one wins as in the sleeping wait.
  if (spinUs > 0 && timeoutMs != 0 && SpinningWaitsAllowed())
    if (const int i = Spin(objects, count, timeoutMs > 0 ? std::min(spinUs, timeoutMs * 1000) : spinUs); i >= 0)
      return i;

  // Counted as a waiter before looking, so that a Set either is seen below or wakes us.
  for (int i = 0; i < count; ++i)
    if (objects[i].event) objects[i].event->word()->waiters.fetch_add(1, std::memory_order_seq_cst);

  // Beside events, each process's end is a word of the process's one watching
  // thread; a wait that could not have it watched looks at the process in
  // slices. Processes alone are polled.
  // A process already watched is held too: in the child of a fork its
  // watching thread starts again here.
  bool unwatched = false;
  if (timeoutMs != 0)
    for (const Process* p : procs)
      if (events || p->EndWord()) unwatched = p->WatchEnd() != 0 || unwatched;

  int result = kWaitTimeout;
  for (;;) {
    int found = -1;
    bool lost = false;
    for (int i = 0; i < count && found < 0; ++i) {
      if (objects[i].event) {
        if (TryConsume(objects[i].event->word())) found = i;
      } else {
        // Set by the watcher as the end shows; a process not (or not yet) so
        // watched is asked itself. The ask also collects a child of ours.
        const std::atomic<uint32_t>* ended = objects[i].process->EndWord();
        const uint32_t word = ended ? ended->load(std::memory_order_acquire) : ProcessEndWatch::kEnded;
        if (word != ProcessEndWatch::kRunning && objects[i].process->HasEnded()) found = i;
        else if (word == ProcessEndWatch::kLost) lost = true;
      }
    }
    if (found >= 0) {
      result = found;
      break;
    }
    if (lost) {
      // The watch's polls fail: nobody knows whether it ended.
      const int err = ProcessEndWatch::LastPollError();
      SetLastError(static_cast<uint32_t>(err != 0 ? err : EIO));
      result = kWaitLost;
      break;
    }
    if (timeoutMs == 0 || (deadlinePtr && futex::Passed(deadline))) break;

    futex::VectorEntry words[128];  // count <= 64: an event's word, or a process's end word
    int n = 0;
    for (int i = 0; i < count; ++i) {
      if (objects[i].event) {
        EventWord* w = objects[i].event->word();
        words[n++] = {&w->signaled, 0, w->processLocal == 1};
      } else if (std::atomic<uint32_t>* ended = objects[i].process->EndWord()) {
        words[n++] = {ended, 0, true};
      }
    }
    if (n == 0) {
      // Only processes, none watched: poll their descriptors directly.
      std::vector<pollfd> fds;
      for (const Process* p : procs) fds.push_back({p->fd(), POLLIN, 0});
      const int ms = deadlinePtr ? static_cast<int>(futex::MsLeft(deadline)) : -1;
      if (::poll(fds.data(), fds.size(), ms) < 0 && errno != EINTR) {
        result = kWaitFailed;
        break;
      }
      continue;
    }
    timespec wakeAt = deadline;
    const timespec* wakeAtPtr = deadlinePtr;
    if (unwatched) {
      const timespec slice = futex::DeadlineAfter(kUnwatchedEndLookMs);
      if (!deadlinePtr || futex::MsLeft(deadline) > kUnwatchedEndLookMs) wakeAt = slice;
      wakeAtPtr = &wakeAt;
    }
    int r = futex::WaitAny(words, n, wakeAtPtr);
    if (r == ENOSYS) {
      // Old kernel: wait on the first word in short slices.
      const timespec slice = futex::DeadlineAfter(1);
      futex::Wait(words[0].word, 0, &slice, words[0].processPrivate);
    } else if (r != 0 && r != ETIMEDOUT && r != EINTR) {
      SetLastError(static_cast<uint32_t>(r));
      result = kWaitFailed;
      break;
    }
  }
  for (int i = 0; i < count; ++i)
    if (objects[i].event) objects[i].event->word()->waiters.fetch_sub(1, std::memory_order_seq_cst);
  return result;
}

}  // namespace ka7::platform

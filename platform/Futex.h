#pragma once
// Thin futex calls used by the events and the object set-up, and by threads of
// one process that hand work over without a mutex (the private forms).
#include <atomic>
#include <cstdint>
#include <ctime>

namespace ka7::platform::futex {

// Waits while *word == expected, until woken or the absolute CLOCK_MONOTONIC
// deadline (null: none). Returns 0 when woken or the value differed, ETIMEDOUT, or EINTR.
// A word only this process uses may be waited for and woken as private (the
// kernel then finds it without looking the page up); both sides must agree.
int Wait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline, bool processPrivate = false);
// Wakes up to `count` waiters of the word (shared between processes unless processPrivate).
void Wake(std::atomic<uint32_t>* word, int count, bool processPrivate = false);

struct VectorEntry {
  std::atomic<uint32_t>* word;
  uint32_t expected;
  bool processPrivate = false;
};
// Waits on several words at once (futex_waitv). Returns 0 when woken or a value
// differed, ETIMEDOUT, EINTR, or ENOSYS when the kernel lacks the call.
int WaitAny(const VectorEntry* entries, int count, const timespec* deadline);

// One step of a spinning wait: a pause for the other hyperthread of the core,
// and every few steps a yield, so that on a busy processor the thread that is
// to answer runs instead of the spinner.
void SpinStep(unsigned round);

// Absolute CLOCK_MONOTONIC deadline timeoutMs from now.
timespec DeadlineAfter(int64_t timeoutMs);
bool Passed(const timespec& deadline);
// Milliseconds left until the deadline (0 when passed).
int64_t MsLeft(const timespec& deadline);

}  // namespace ka7::platform::futex

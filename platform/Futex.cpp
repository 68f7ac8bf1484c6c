/*
 * Wraps the raw futex system calls and the monotonic clock arithmetic for their deadlines. A
 * caller turns a timeout into one absolute deadline and can pass it again after each early return
 * without lengthening the wait. A result of 0 does not prove that the word changed, so callers
 * must check it again.
 */
#include "Futex.h"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ka7::platform::futex {
namespace {

constexpr uint32_t kFutexSize32 = 2;     // FUTEX2_SIZE_U32
constexpr uint32_t kFutexPrivate2 = 128;  // FUTEX2_PRIVATE

// Mirrors the kernel's struct futex_waitv, so field order and widths must stay.
struct WaitvEntry {
  uint64_t val;
  uint64_t uaddr;
  uint32_t flags;
  uint32_t reserved;
};

}  // namespace

int Wait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline, bool processPrivate) {
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time.
  const int op = FUTEX_WAIT_BITSET | (processPrivate ? FUTEX_PRIVATE_FLAG : 0);
  long r = ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, expected, deadline, nullptr,
                     FUTEX_BITSET_MATCH_ANY);
  if (r == 0) return 0;
  // The word no longer held `expected` when the kernel compared it, so the thread never slept.
  if (errno == EAGAIN) return 0;
  return errno;
}

void Wake(std::atomic<uint32_t>* word, int count, bool processPrivate) {
  const int op = FUTEX_WAKE | (processPrivate ? FUTEX_PRIVATE_FLAG : 0);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, count, nullptr, nullptr, 0);
}

int WaitAny(const VectorEntry* entries, int count, const timespec* deadline) {
  // A single word takes the older call, which also works on kernels without futex_waitv.
  if (count == 1) return Wait(entries[0].word, entries[0].expected, deadline, entries[0].processPrivate);
  WaitvEntry v[128];
  if (count > 128) return EINVAL;
  for (int i = 0; i < count; ++i) {
    v[i].val = entries[i].expected;
    v[i].uaddr = reinterpret_cast<uint64_t>(entries[i].word);
    v[i].flags = kFutexSize32 | (entries[i].processPrivate ? kFutexPrivate2 : 0);
    // The kernel rejects an entry whose reserved field is not zero.
    v[i].reserved = 0;
  }
  long r = ::syscall(SYS_futex_waitv, v, count, 0, deadline, CLOCK_MONOTONIC);
  // The call returns the index of a woken entry; it is dropped, so callers look through their
  // words.
  if (r >= 0) return 0;
  if (errno == EAGAIN) return 0;
  return errno;
}

void SpinStep(unsigned round) {
  // Rounds 15, 31, 47 and so on yield; the caller must count `round` up.
  if ((round & 15) == 15) {
    ::sched_yield();
    return;
  }
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

timespec DeadlineAfter(int64_t timeoutMs) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += static_cast<time_t>(timeoutMs / 1000);
  ts.tv_nsec += static_cast<long>((timeoutMs % 1000) * 1000000);
  // Carries into the seconds: 1500 ms after 10.7 s gives 11 s and 1200000000 ns, stored as 12.2 s.
  if (ts.tv_nsec >= 1000000000) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000;
  }
  return ts;
}

int64_t MsLeft(const timespec& deadline) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative: from 10.7 s to 12.2 s is 2000 - 500 = 1500. Fractions are
  // cut, so 0.9 ms left within one second gives 0 while Passed is still false.
  int64_t ms = (static_cast<int64_t>(deadline.tv_sec) - now.tv_sec) * 1000 +
               (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return ms > 0 ? ms : 0;
}

bool Passed(const timespec& deadline) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace ka7::platform::futex

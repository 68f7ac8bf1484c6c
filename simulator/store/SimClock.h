#pragma once
// The simulated body's one clock: every pause and every time read of the moving
// units goes through it. Real (monotonic) by default; tests switch it to fake
// time, which moves only when somebody pauses, so no test waits for real.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace ka7::sim {

class SimClock {
 public:
  static constexpr int64_t kTicksPerMs = 10000;  // 100-ns ticks

  SimClock() = default;
  SimClock(const SimClock&) = delete;
  SimClock& operator=(const SimClock&) = delete;

  // Monotonic time in 100-ns ticks.
  int64_t NowTicks() const;
  // Monotonic time in whole milliseconds (wraps; only differences count).
  uint32_t NowMs() const { return static_cast<uint32_t>(NowTicks() / kTicksPerMs); }
  // Pauses the calling thread; with fake time, moves the clock on instead.
  void Sleep(int ms);

  // Fake time starting at startMs. onSleep, when given, runs on the pausing
  // thread after the clock has moved on; it may block that thread (tests hold a
  // move at a chosen step that way). Call before any thread uses the clock.
  void UseFakeTime(std::function<void(int ms)> onSleep = {}, int64_t startMs = 1000);
  void UseRealTime();
  bool IsFake() const { return fake_.load(); }
  // Moves fake time on without a pause.
  void Advance(int ms);

  // Paced threads wait on the clock between steps of their own (the status
  // timer). Enter before the thread starts, leave when it ends.
  void EnterPaced();
  void LeavePaced();
  // One wait of a paced thread; Interrupt() ends it early once stop is true.
  // True when the time has passed, false when stopped. With fake time the wait
  // ends when the clock has been moved past its end, by anybody's pause or by
  // AdvancePaced.
  bool PacedWait(int ms, const std::atomic<bool>& stop);
  // Wakes every paced wait to look at its stop flag.
  void Interrupt();
  // Fake time: moves the clock on by ms, one paced wait's end at a time, and
  // lets each woken thread finish its step and wait again before going on.
  // False when a paced thread did not come back within a minute.
  bool AdvancePaced(int ms);

 private:
  void WakePaced();
  void RaiseFakeTicks(int64_t to);

  std::atomic<bool> fake_{false};
  std::atomic<int64_t> fakeTicks_{0};
  std::function<void(int ms)> onSleep_;

  std::mutex pacedLock_;
  std::condition_variable pacedCv_;    // paced waits: time moved or interrupted
  std::condition_variable settledCv_;  // AdvancePaced: a paced thread waits again
  std::atomic<int> pacedThreads_{0};
  std::multiset<int64_t> pacedEnds_;   // fake-time ends of the waits in progress
};

// Whole milliseconds between two tick readings, truncated.
inline int64_t ElapsedMs(int64_t fromTicks, int64_t toTicks) { return (toTicks - fromTicks) / SimClock::kTicksPerMs; }

}  // namespace ka7::sim

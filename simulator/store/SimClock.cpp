#include "SimClock.h"

#include <chrono>
#include <thread>

namespace ka7::sim {

int64_t SimClock::NowTicks() const {
  if (fake_.load()) return fakeTicks_.load();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return ns.count() / 100;
}

void SimClock::Sleep(int ms) {
  if (ms < 0) ms = 0;
  if (!fake_.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  Advance(ms);
  if (onSleep_) onSleep_(ms);
  // Loops that poll in fake time would otherwise starve the threads they wait for.
  std::this_thread::yield();
}

void SimClock::UseFakeTime(std::function<void(int ms)> onSleep, int64_t startMs) {
  onSleep_ = std::move(onSleep);
  fakeTicks_ = startMs * kTicksPerMs;
  fake_ = true;
}

void SimClock::UseRealTime() {
  fake_ = false;
  onSleep_ = nullptr;
}

}  // namespace ka7::sim

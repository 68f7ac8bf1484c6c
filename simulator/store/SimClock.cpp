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

void SimClock::Advance(int ms) {
  fakeTicks_ += static_cast<int64_t>(ms) * kTicksPerMs;
  if (pacedThreads_.load() > 0) WakePaced();
}

void SimClock::WakePaced() {
  // Taken once, so that a wait that has just found its end still ahead is
  // already asleep on the condition when the notification comes.
  { std::lock_guard<std::mutex> l(pacedLock_); }
  pacedCv_.notify_all();
}

void SimClock::RaiseFakeTicks(int64_t to) {
  // Other threads' pauses move the clock on meanwhile; never back.
  int64_t now = fakeTicks_.load();
  while (now < to && !fakeTicks_.compare_exchange_weak(now, to)) {
  }
}

void SimClock::EnterPaced() {
  std::lock_guard<std::mutex> l(pacedLock_);
  ++pacedThreads_;
}

void SimClock::LeavePaced() {
  {
    std::lock_guard<std::mutex> l(pacedLock_);
    --pacedThreads_;
  }
  settledCv_.notify_all();
}

void SimClock::Interrupt() { WakePaced(); }

bool SimClock::PacedWait(int ms, const std::atomic<bool>& stop) {
  if (ms < 0) ms = 0;
  std::unique_lock<std::mutex> l(pacedLock_);
  if (!fake_.load()) {
    pacedCv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return stop.load(); });
    return !stop.load();
  }
  const int64_t end = fakeTicks_.load() + static_cast<int64_t>(ms) * kTicksPerMs;
  const auto it = pacedEnds_.insert(end);
  settledCv_.notify_all();
  // Bounded waits: the clock may be switched back to real time meanwhile.
  while (!stop.load() && fake_.load() && fakeTicks_.load() < end) pacedCv_.wait_for(l, std::chrono::milliseconds(100));
  pacedEnds_.erase(it);
  return !stop.load();
}

bool SimClock::AdvancePaced(int ms) {
  std::unique_lock<std::mutex> l(pacedLock_);
  const int64_t end = fakeTicks_.load() + static_cast<int64_t>(ms) * kTicksPerMs;
  // Every paced thread waits, and none of the waits has reached its end.
  auto settled = [&] {
    return static_cast<int>(pacedEnds_.size()) >= pacedThreads_.load() &&
           (pacedEnds_.empty() || *pacedEnds_.begin() > fakeTicks_.load());
  };
  for (;;) {
    // Generous: on a loaded machine one step of a paced thread can take seconds.
    if (!settledCv_.wait_for(l, std::chrono::seconds(60), settled)) return false;
    const int64_t next = pacedEnds_.empty() ? end + 1 : *pacedEnds_.begin();
    if (next > end) {
      RaiseFakeTicks(end);
      return true;
    }
    RaiseFakeTicks(next);
    pacedCv_.notify_all();
  }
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

#pragma once
// The short-lived threads that finish the stop of a continuous Z or XY move.
// Each runs on its own thread; the set joins every one of them before the
// request workers they watch go away.
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace ka7::sim {

class CKa7SimStopWatchers {
 public:
  // More would only mean a stuck moving flag and a flood of stop requests.
  static constexpr int kMaxRunning = 16;

  CKa7SimStopWatchers() = default;
  ~CKa7SimStopWatchers() { JoinAll(); }
  CKa7SimStopWatchers(const CKa7SimStopWatchers&) = delete;
  CKa7SimStopWatchers& operator=(const CKa7SimStopWatchers&) = delete;

  // Runs body on a thread of its own; false (nothing started) when too many run.
  bool Start(std::function<void()> body);
  // Waits for every watcher; their loops end once their workers quit.
  void JoinAll();
  int Running();

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void ReapLocked();

  std::mutex lock_;
  std::list<Entry> entries_;
};

}  // namespace ka7::sim

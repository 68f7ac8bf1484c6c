/*
 * Runs bodies on their own threads and keeps a finished flag beside each thread, so that Start and
 * Running can join and drop the ended ones while JoinAll waits for the rest.
 */
#include "SimStopWatchers.h"

#include <utility>

namespace ka7::sim {

void CKa7SimStopWatchers::ReapLocked() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->done->load()) {
      it->thread.join();  // its body has returned: the join is immediate
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool CKa7SimStopWatchers::Start(std::function<void()> body) {
  std::lock_guard<std::mutex> l(lock_);
  // Ended entries go first, so they don't count: with 16 entries and one done, 15 remain and the
  // body starts.
  ReapLocked();
  if (static_cast<int>(entries_.size()) >= kMaxRunning) return false;
  auto done = std::make_shared<std::atomic<bool>>(false);
  entries_.push_back(Entry{std::thread([body = std::move(body), done] {
                             body();
                             done->store(true);
                           }),
                           done});
  return true;
}

void CKa7SimStopWatchers::JoinAll() {
  std::list<Entry> all;
  {
    // The lock covers just the swap, so a long join doesn't block Start or Running.
    std::lock_guard<std::mutex> l(lock_);
    all.swap(entries_);
  }
  for (auto& e : all)
    if (e.thread.joinable()) e.thread.join();
}

int CKa7SimStopWatchers::Running() {
  std::lock_guard<std::mutex> l(lock_);
  ReapLocked();
  return static_cast<int>(entries_.size());
}

}  // namespace ka7::sim

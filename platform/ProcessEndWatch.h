#pragma once
// The ends of processes as futex words. One thread of this process polls the
// pidfds of every process watched and sets the word of each one that ends, so
// that a wait over events and process ends (WaitForAny) is one futex wait and
// starts no thread of its own. The thread starts with the first watch and is
// joined as the last one goes: it never outlives the module that watches.
#include <atomic>
#include <cstdint>
#include <memory>

namespace ka7::platform {

class ProcessEndWatch {
 public:
  ~ProcessEndWatch();
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

  // A watch of the process behind `pidfd` (a copy of the descriptor is kept;
  // the caller keeps its own). Null when none can be made, with the errno
  // value in *err: EAGAIN when no thread can be started (the thread limit).
  static std::unique_ptr<ProcessEndWatch> Start(int pidfd, int* err);

  // 1 once the process has ended; its waiters are woken (process-private) as it is set.
  std::atomic<uint32_t>& ended();

  // The watching thread's name, as /proc shows it.
  static constexpr const char* kThreadName = "ka7 ends";

  struct Entry;
  struct Watcher;

 private:
  ProcessEndWatch() = default;
  std::shared_ptr<Watcher> watcher_;
  std::shared_ptr<Entry> entry_;  // goes before the watcher: the last watch joins its thread
};

}  // namespace ka7::platform

#pragma once
// The ends of processes as futex words. One thread of this process polls the
// pidfds of every process watched and sets the word of each one that ends, so
// that a wait over events and process ends (WaitForAny) is one futex wait and
// starts no thread of its own. The thread starts with the first watch and is
// joined as the last one goes: it never outlives the module that watches.
//
// A poll that fails is tried again, after 10 ms doubling to 1 s; after five
// failures in a row the words of the processes watched say "lost" (kLost)
// until a poll works again: the watch no longer knows, which is not an end.
// The child of a fork gets the watches but not the thread: the thread is
// started again in the child by its first wait (Hold).
#include <atomic>
#include <cstdint>
#include <memory>
#include <poll.h>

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

  // The values of the word.
  static constexpr uint32_t kRunning = 0;
  static constexpr uint32_t kEnded = 1;
  static constexpr uint32_t kLost = 2;  // the polls fail: nobody knows

  // kEnded once the process has ended; its waiters are woken (process-private)
  // as it is set, and as it becomes or stops being kLost.
  std::atomic<uint32_t>& ended();

  // Makes sure the watching thread runs in this process: in the child of a
  // fork it was left behind in the parent, and is started again here. 0, or
  // the errno value when it cannot be started (the word then stays as it is).
  int Hold();

  // The errno value of the watch's last failed poll, 0 when none failed.
  static int LastPollError();

  // The poll the watching thread calls: for tests that make it fail. Null
  // puts ::poll back. Returns the one it replaces.
  using PollCall = int (*)(pollfd* fds, nfds_t count, int timeoutMs);
  static PollCall SetPollCall(PollCall call);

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

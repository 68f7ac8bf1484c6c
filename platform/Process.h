#pragma once
// Processes started from an absolute path and watched through a pidfd, so that a
// reused process id is never mistaken for the process we mean.
#include "ProcessEndWatch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ka7::platform {

class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts `path` (absolute, never searched on PATH) with argv = {path, args...},
  // the caller's environment and no inherited descriptors. 0 or an errno value.
  static int Spawn(const std::string& path, const std::vector<std::string>& args, Process* out);
  // As Spawn, with standard input, output and error on /dev/null: for system
  // programs whose output nobody reads.
  static int SpawnSilent(const std::string& path, const std::vector<std::string>& args, Process* out);
  // As SpawnSilent, with standard output on `outFd` (a pipe whose other end
  // the caller reads): for a program that reports on it, as an X server its
  // display number once it takes connections.
  static int SpawnWithOutput(const std::string& path, const std::vector<std::string>& args, int outFd, Process* out);
  // Opens a running process for watching. 0, or ESRCH when it does not exist.
  int Open(pid_t pid);
  void Close();

  bool valid() const { return fd_ >= 0; }
  pid_t pid() const { return pid_; }
  int fd() const { return fd_; }

  bool HasEnded() const;
  // Waits up to timeoutMs (< 0: no limit); true when it has ended.
  bool WaitEnded(int timeoutMs) const;
  bool Signal(int sig) const;
  // The wait status once a child of ours has ended and been collected, else -1.
  int WaitStatus() const;
  // Its exit status once a child of ours has exited (not killed by a signal)
  // and been collected, else -1.
  int ExitCode() const;

  // Has its end watched by the process's one watching thread (ProcessEndWatch),
  // once: from then on a wait over it (WaitForAny) is a futex wait. 0, or an
  // errno value (EAGAIN: no thread could be started), and such a wait then
  // looks at the process in short slices. Made by the first wait when not
  // before; each wait calls it, so that the child of a fork has the thread too.
  int WatchEnd() const;
  // The word set once the process has ended (see WatchEnd), null when unwatched.
  std::atomic<uint32_t>* EndWord() const { return endWord_.load(std::memory_order_acquire); }

 private:
  static int SpawnWith(const std::string& path, const std::vector<std::string>& args, bool silent, int outFd,
                       Process* out);
  void Reap() const;
  int fd_ = -1;
  pid_t pid_ = 0;
  mutable int status_ = -1;
  // Made once; set by a swap, so that no lock can be copied held into the child of a fork.
  mutable std::atomic<ProcessEndWatch*> endWatch_{nullptr};
  mutable std::atomic<std::atomic<uint32_t>*> endWord_{nullptr};
};

bool ProcessExists(pid_t pid);

// One look at a process as /proc/<pid>/stat gives it: every reader of that
// line goes through here.
struct ProcessStat {
  char state = 0;                      // 'R' running, 'S' asleep, 'D' disk, 'T'/'t' stopped, 'Z'/'X' ended
  pid_t parent = 0;                    // the parent's process id
  unsigned long long userTicks = 0;    // processor time in user mode, clock ticks
  unsigned long long systemTicks = 0;  // processor time in the kernel, clock ticks
  unsigned long long startTicks = 0;   // when it started, clock ticks since boot
};
// False when the process cannot be looked at (gone, or the line unreadable).
bool ReadProcessStat(pid_t pid, ProcessStat* out);
// Whether the process has ended: gone, or dead and not yet collected by its
// parent (which ProcessExists still counts). An unknown pid counts as running.
bool ProcessEnded(pid_t pid);
// When the process started, in clock ticks since the machine booted: with the
// id it names one process of this boot, whose id may later be another's.
// 0 when the process does not exist (or has ended) or cannot be looked at.
unsigned long long ProcessStartTime(pid_t pid);
// Whether the process is stopped: by a signal (Ctrl-Z, SIGSTOP) or at a
// debugger's breakpoint. It holds whatever it held, and runs again only when
// continued. False for a running, ended or unknown process.
bool ProcessStopped(pid_t pid);

}  // namespace ka7::platform

/*
 * Starts child programs with posix_spawn, or attaches to a running process by its id, and from
 * then on holds it by a pidfd. The spawn calls meet in SpawnWith, which hands over a Process only
 * once its pidfd is open. WaitEnded polls that descriptor; Reap then collects the exit status,
 * which can be had just once, and keeps it in status_ for WaitStatus and ExitCode. WatchEnd has
 * the shared watching thread look at the same process instead. The free functions take a bare id
 * and ask the kernel anew at each call, through kill or /proc.
 */
#include "Process.h"

#include <fcntl.h>

#include "LastError.h"
#include "ProcessEndWatch.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <cstring>
#include <cstdio>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ka7::platform {
namespace {

// Called by number through syscall: -1 with errno on failure. The kernel sets close-on-exec on the
// new descriptor itself.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace

// Signal 0 delivers nothing and only checks; EPERM still proves that the process exists. Ids of 0
// and below would address process groups.
bool ProcessExists(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

bool ReadProcessStat(pid_t pid, ProcessStat* out) {
  if (pid <= 0 || !out) return false;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  // One byte is left free for the terminator that strrchr and strtoull rely on.
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = 0;
  // "pid (name) S ppid ...": the name may hold anything, ')' and blanks too,
  // so the fields are counted from its last ')'. The state is field 3, the
  // parent field 4, the user and system times fields 14 and 15, the start
  // time field 22.
  const char* p = std::strrchr(text, ')');
  if (!p || p[1] != ' ' || !p[2]) return false;
  ProcessStat stat;
  stat.state = p[2];
  // Now on the state letter, which is field 3, so the count below starts there.
  p += 2;
  int field = 3;
  // Moves forward only, and `field` keeps its count between calls, so fields must be asked for in
  // rising order. From "S 812 ...", to(4) passes one blank and stands on "812".
  auto to = [&](int wanted) {
    for (; p && field < wanted; ++field) {
      p = std::strchr(p, ' ');
      if (p) ++p;
    }
    return p != nullptr;
  };
  // Leaves p at the start of the number; the next to() still finds the blank behind it.
  auto number = [&](unsigned long long* value) {
    char* end = nullptr;
    *value = std::strtoull(p, &end, 10);
    return end != p;
  };
  unsigned long long parent = 0;
  if (!to(4) || !number(&parent)) return false;
  stat.parent = static_cast<pid_t>(parent);
  // Nothing reaches *out until all fields are parsed, so on false the caller's struct is
  // unchanged.
  if (!to(14) || !number(&stat.userTicks) || !to(15) || !number(&stat.systemTicks) || !to(22) ||
      !number(&stat.startTicks))
    return false;
  *out = stat;
  return true;
}

namespace {

// The state letter of the process, 0 when it cannot be read.
char StateLetter(pid_t pid) {
  ProcessStat stat;
  return ReadProcessStat(pid, &stat) ? stat.state : 0;
}

}  // namespace

bool ProcessEnded(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  // A dead process its parent has not collected still answers signal 0, so the state letter
  // decides. An unreadable one gives 0, which counts as running.
  const char state = StateLetter(pid);
  return state == 'Z' || state == 'X';
}

bool ProcessStopped(pid_t pid) {
  if (pid <= 0) return false;
  const char state = StateLetter(pid);
  return state == 't' || state == 'T';
}

unsigned long long ProcessStartTime(pid_t pid) {
  ProcessStat stat;
  // A zombie's stat line still carries its start time, hence the check of the state.
  if (!ReadProcessStat(pid, &stat) || stat.state == 'Z' || stat.state == 'X') return 0;
  return stat.startTicks;
}

Process::~Process() { Close(); }

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    pid_ = other.pid_;
    status_ = other.status_;
    // The exchange leaves null behind, so just one of the two objects deletes the watch.
    endWatch_.store(other.endWatch_.exchange(nullptr));
    endWord_.store(other.endWord_.exchange(nullptr));
    other.fd_ = -1;
    other.pid_ = 0;
    other.status_ = -1;
  }
  return *this;
}

void Process::Close() {
  // The word lives in the watch's entry, so the pointer to it is withdrawn before the watch is
  // deleted.
  endWord_.store(nullptr);
  delete endWatch_.exchange(nullptr);
  if (fd_ >= 0) {
    // Needs fd_ still open. It does not block, and a process still running is neither waited for
    // nor killed.
    Reap();
    ::close(fd_);
  }
  fd_ = -1;
  pid_ = 0;
  status_ = -1;
}

int Process::WatchEnd() const {
  if (ProcessEndWatch* watch = endWatch_.load(std::memory_order_acquire)) {
    // Made by another thread that has not yet set the word: this wait looks in slices.
    const int e = watch->Hold();
    return e != 0 ? e : EndWord() ? 0 : EAGAIN;
  }
  if (fd_ < 0) return EBADF;
  int err = 0;
  std::unique_ptr<ProcessEndWatch> fresh = ProcessEndWatch::Start(fd_, &err);
  if (!fresh) return err;
  // Two threads may make it at once: the first one kept serves both.
  ProcessEndWatch* kept = nullptr;
  // On failure the exchange loads the winner into `kept`, and `fresh` is destroyed on return.
  if (!endWatch_.compare_exchange_strong(kept, fresh.get(), std::memory_order_acq_rel)) {
    const int e = kept->Hold();
    return e != 0 ? e : EndWord() ? 0 : EAGAIN;
  }
  // endWatch_ owns the watch from here on as a raw pointer, freed by Close.
  endWord_.store(&fresh.release()->ended(), std::memory_order_release);
  return 0;
}

int Process::Spawn(const std::string& path, const std::vector<std::string>& args, Process* out) {
  return SpawnWith(path, args, false, -1, out);
}

int Process::SpawnSilent(const std::string& path, const std::vector<std::string>& args, Process* out) {
  return SpawnWith(path, args, true, -1, out);
}

int Process::SpawnWithOutput(const std::string& path, const std::vector<std::string>& args, int outFd,
                             Process* out) {
  // SpawnWith takes a negative descriptor to mean /dev/null, so it is refused here.
  if (outFd < 0) return SetLastError(EBADF), EBADF;
  return SpawnWith(path, args, true, outFd, out);
}

int Process::SpawnWith(const std::string& path, const std::vector<std::string>& args, bool silent, int outFd,
                       Process* out) {
  if (path.empty() || path[0] != '/') return SetLastError(EINVAL), EINVAL;
  if (::access(path.c_str(), X_OK) != 0) {
    const int e = errno;
    SetLastError(static_cast<uint32_t>(e));
    return e;
  }
  // The pointers borrow from `path` and `args`, which outlive the call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // Blocked and ignored signals would otherwise pass through exec into the new program.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (silent) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy: the one descriptor it inherits.
    if (outFd >= 0)
      posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  // posix_spawn returns the error number itself, not through errno.
  const int r = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (r != 0) return SetLastError(static_cast<uint32_t>(r)), r;
  Process p;
  p.pid_ = pid;
  p.fd_ = PidfdOpen(pid);  // our own child cannot be reused before we collect it
  if (p.fd_ < 0) {
    // Saved before kill and waitpid can overwrite errno. A child without a pidfd could not be
    // watched, so it is ended and collected at once.
    const int e = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return SetLastError(static_cast<uint32_t>(e)), e;
  }
  *out = std::move(p);
  return 0;
}

int Process::Open(pid_t pid) {
  // The former process is let go first, so a failed Open leaves the object empty.
  Close();
  if (pid <= 0) return SetLastError(ESRCH), ESRCH;
  fd_ = PidfdOpen(pid);
  if (fd_ < 0) {
    const int e = errno;
    SetLastError(static_cast<uint32_t>(e));
    return e;
  }
  pid_ = pid;
  return 0;
}

bool Process::HasEnded() const { return WaitEnded(0); }

bool Process::WaitEnded(int timeoutMs) const {
  // An object without a process counts as ended, so no one waits on it forever.
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r > 0) {
    Reap();
    return true;
  }
  return false;
}

void Process::Reap() const {
  // -1 means not collected yet; a second waitid would find no child any more.
  if (fd_ < 0 || status_ != -1) return;
  // Zeroed because waitid with WNOHANG also returns 0 while the child still runs; si_pid staying 0
  // tells the two apart.
  siginfo_t info{};
  // Collects our own child so that it leaves no zombie; ECHILD for anyone else's.
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info, WEXITED | WNOHANG) == 0 &&
      info.si_pid != 0) {
    // Rebuilds the classic wait status for the W... macros: exit code 3 becomes 3 << 8 = 768, an
    // end by SIGKILL becomes 9.
    status_ = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8 : (info.si_status & 0x7f);
  }
}

int Process::WaitStatus() const {
  Reap();
  return status_;
}

int Process::ExitCode() const {
  const int status = WaitStatus();
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Process::Signal(int sig) const {
  if (fd_ < 0) return false;
  return ::syscall(SYS_pidfd_send_signal, fd_, sig, nullptr, 0) == 0;
}

}  // namespace ka7::platform

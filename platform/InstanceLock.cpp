#include "InstanceLock.h"

#include "Folders.h"
#include "InstanceLockSignal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ka7::platform {
namespace {

// The "runs on" mark: an open-file-description lock on one byte past the
// process id. Such locks go with the descriptor (not with the process, as
// plain record locks do) and never meet the flock() of the same file.
constexpr off_t kRunsOnByte = 4096;

bool SetRunsOnMark(int fd, short type) {
  struct flock mark{};
  mark.l_type = type;
  mark.l_whence = SEEK_SET;
  mark.l_start = kRunsOnByte;
  mark.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &mark) == 0;
}

// The descriptors whose mark the termination signals' handler drops; a slot
// is -1 when free. Atomics of int are lock-free, so the handler may read them.
std::atomic<int> g_markOnSignal[4] = {-1, -1, -1, -1};

// Whether a signal that ends a process (or asks it to end) waits to be taken
// by `pid`: sent, not yet handled. Read from the process's and its main
// thread's pending sets in /proc/<pid>/status.
// How long a holder must read as running on before a start believes it.
constexpr int kRunsOnLookMs = 150;

bool EndingSignalPending(pid_t pid) {
  if (pid <= 0) return false;
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return false;
  unsigned long long pending = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long mask = 0;
    if (std::sscanf(line, "ShdPnd: %llx", &mask) == 1 || std::sscanf(line, "SigPnd: %llx", &mask) == 1)
      pending |= mask;
  }
  std::fclose(f);
  unsigned long long ending = 0;
  for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) ending |= 1ULL << (sig - 1);
  return (pending & ending) != 0;
}

}  // namespace

void DropRunsOnMarksFromSignalHandler() {
  for (std::atomic<int>& slot : g_markOnSignal) {
    const int fd = slot.load();
    // fcntl is async-signal-safe; errno is the handler's to keep.
    if (fd >= 0) SetRunsOnMark(fd, F_UNLCK);
  }
}

InstanceLock::InstanceLock(const std::string& name)
    : path_(RuntimeDir() + "/" + IpcName(name) + ".lock") {}

InstanceLock::InstanceLock(const std::string& folder, const std::string& fileName)
    : path_(folder + "/" + fileName) {}

InstanceLock::~InstanceLock() { release(); }

InstanceLock::Result InstanceLock::acquire() {
  if (fd_ >= 0) return Result::Acquired;
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = errno;
    return Result::Error;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return Result::HeldByOther;
    error_ = err;
    return Result::Error;
  }
  fd_ = fd;
  // Without the mark (a file system without such locks) the holder reads as
  // ending to the next start, which then waits its bound and ends all the same.
  SetRunsOnMark(fd_, F_WRLCK);
  // Only a holder writes, so a reader sees one holder's id or an empty file.
  const std::string id = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd_, id.data(), id.size(), 0);
  }
  return Result::Acquired;
}

InstanceLock::Result InstanceLock::acquire(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const Result r = acquire();
    if (r != Result::HeldByOther || std::chrono::steady_clock::now() >= until) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

InstanceLock::Wait InstanceLock::acquireOnceHolderEnds(int timeoutMs, const std::function<void()>& waiting) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  bool told = false;
  std::optional<std::chrono::steady_clock::time_point> runsOnSince;
  for (;;) {
    switch (acquire()) {
      case Result::Acquired:
        return Wait::Acquired;
      case Result::Error:
        return Wait::Error;
      case Result::HeldByOther:
        break;
    }
    // Looked at anew at every try: the holder may have gone and another, that
    // runs on, have come meanwhile. A holder that has just taken its ending
    // signal but not yet run its handler reads as running on for that moment,
    // so it must read so for a while before it is believed.
    if (!holderEnding()) {
      const auto now = std::chrono::steady_clock::now();
      if (!runsOnSince) runsOnSince = now;
      if (now - *runsOnSince >= std::chrono::milliseconds(kRunsOnLookMs)) return Wait::HolderRunsOn;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    runsOnSince.reset();
    if (std::chrono::steady_clock::now() >= until) return Wait::HolderStillEnding;
    if (!told && waiting) waiting();
    told = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void InstanceLock::release() {
  if (fd_ < 0) return;
  for (std::atomic<int>& slot : g_markOnSignal) {
    int mine = fd_;
    slot.compare_exchange_strong(mine, -1);
  }
  // The mark first: a start that finds the lock still held meanwhile waits.
  SetRunsOnMark(fd_, F_UNLCK);
  // The file stays: unlinking it could let a racing start lock a different inode.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

pid_t InstanceLock::holder() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char text[24] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  const long id = std::strtol(text, &end, 10);
  return end != text && *end == '\n' && id > 0 ? static_cast<pid_t>(id) : 0;
}

bool InstanceLock::holderEnding() const {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock probe{};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kRunsOnByte;
  probe.l_len = 1;
  // A file system that cannot say counts as a holder that runs on: not waited for.
  const bool asked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0;
  ::close(fd);
  if (asked && probe.l_type == F_UNLCK) return true;
  // Asked to end a moment ago, it has not run since (a loaded machine): it
  // will say so as soon as it runs.
  return asked && EndingSignalPending(holder());
}

void InstanceLock::markEnding() {
  if (fd_ >= 0) SetRunsOnMark(fd_, F_UNLCK);
}

void InstanceLock::markEndingOnTerminationSignal() {
  if (fd_ < 0) return;
  for (std::atomic<int>& slot : g_markOnSignal) {
    if (slot.load() == fd_) return;
    int free = -1;
    if (slot.compare_exchange_strong(free, fd_)) return;
  }
}

}  // namespace ka7::platform

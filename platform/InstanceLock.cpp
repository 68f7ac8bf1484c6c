#include "InstanceLock.h"

#include "Folders.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ka7::platform {

InstanceLock::InstanceLock(const std::string& name)
    : path_(RuntimeDir() + "/" + IpcName(name) + ".lock") {}

InstanceLock::~InstanceLock() { release(); }

InstanceLock::Result InstanceLock::acquire() {
  if (fd_ >= 0) return Result::Acquired;
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Error;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Result::HeldByOther : Result::Error;
  }
  fd_ = fd;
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

void InstanceLock::release() {
  if (fd_ < 0) return;
  // The file stays: unlinking it could let a racing start lock a different inode.
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace ka7::platform

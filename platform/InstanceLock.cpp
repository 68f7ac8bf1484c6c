#include "InstanceLock.h"

#include "Folders.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ka7::platform {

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

void InstanceLock::release() {
  if (fd_ < 0) return;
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

}  // namespace ka7::platform

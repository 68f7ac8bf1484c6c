/*
 * Keeps one non-blocking eventfd in an atomic descriptor, -1 while not open. Signal adds one to
 * the kernel's counter, and Consume or Wait reads it back to zero, so three signals before a read
 * give one wake-up.
 */
#include "WakeEvent.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace ka7::platform {

WakeEvent::~WakeEvent() {
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
}

bool WakeEvent::Open() {
  if (fd_.load() >= 0) return true;
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return false;
  int none = -1;
  // Two threads can both pass the check above; the loser finds fd_ already set, closes its own
  // descriptor and still returns true.
  if (!fd_.compare_exchange_strong(none, fd)) ::close(fd);
  return true;
}

void WakeEvent::Signal() const {
  const int fd = fd_.load();
  if (fd < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void WakeEvent::Consume() const {
  const int fd = fd_.load();
  if (fd < 0) return;
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
}

}  // namespace ka7::platform

namespace ka7::platform {

bool WakeEvent::Wait(int timeoutMs) const {
  const int fd = fd_.load();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
  uint64_t count = 0;
  // If another thread took the count after poll, this read fails at once instead of blocking.
  return ::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count);
}

}  // namespace ka7::platform

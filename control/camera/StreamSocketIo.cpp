/*
 * Linux socket calls for taking datagrams in batches: one drains what is queued, one sleeps until
 * something arrives, one enlarges the kernel's queue, with no state kept between calls.
 */
#include "StreamSocketIo.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>

namespace streamio {

int ReceiveVectors(intptr_t descriptor, iovec* vectors, size_t perDatagram, size_t count, uint32_t* sizes) {
  if (descriptor < 0 || !vectors || !sizes || count == 0 || perDatagram == 0) return -1;
  // Bounds the header array on the stack: a request for 1000 reads at most 256, so the rest needs
  // further calls.
  constexpr size_t kMaxBatch = 256;
  count = count > kMaxBatch ? kMaxBatch : count;
  mmsghdr messages[kMaxBatch];
  for (size_t k = 0; k < count; ++k) {
    messages[k] = {};
    messages[k].msg_hdr.msg_iov = vectors + k * perDatagram;
    messages[k].msg_hdr.msg_iovlen = perDatagram;
  }
  int n;
  do {
    n = ::recvmmsg(static_cast<int>(descriptor), messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  // Entries of sizes from n on keep their old contents.
  for (int k = 0; k < n; ++k) sizes[k] = messages[k].msg_len;
  return n;
}

bool WaitReadable(intptr_t descriptor, int timeoutMs) {
  if (descriptor < 0) return false;
  pollfd p{static_cast<int>(descriptor), POLLIN, 0};
  const int n = ::poll(&p, 1, timeoutMs);
  // False can come before the timeout, when a signal interrupts the poll or only an error is
  // flagged.
  return n > 0 && (p.revents & POLLIN);
}

int GrowReceiveBuffer(intptr_t descriptor, int bytes) {
  if (descriptor < 0) return 0;
  const int fd = static_cast<int>(descriptor);
  int size = 0;
  socklen_t length = sizeof size;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
  // The kernel reports twice what was asked for; ask again only when short.
  if (size / 2 < bytes) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  // Read back because the kernel may cap the request; the result is its doubled figure.
  length = sizeof size;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
  return size;
}

}  // namespace streamio

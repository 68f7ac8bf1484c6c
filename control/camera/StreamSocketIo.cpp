#include "StreamSocketIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace streamio {

int ReceiveBatch(intptr_t descriptor, uint8_t* first, size_t stride, size_t count, uint16_t* sizes) {
  if (descriptor < 0 || !first || !sizes || count == 0 || stride == 0) return -1;
  constexpr size_t kMaxBatch = 64;
  count = count > kMaxBatch ? kMaxBatch : count;
  mmsghdr messages[kMaxBatch];
  iovec vectors[kMaxBatch];
  for (size_t k = 0; k < count; ++k) {
    vectors[k].iov_base = first + k * stride;
    vectors[k].iov_len = stride;
    messages[k] = {};
    messages[k].msg_hdr.msg_iov = &vectors[k];
    messages[k].msg_hdr.msg_iovlen = 1;
  }
  int n;
  do {
    n = ::recvmmsg(static_cast<int>(descriptor), messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  for (int k = 0; k < n; ++k)
    sizes[k] = static_cast<uint16_t>(messages[k].msg_len > stride ? stride : messages[k].msg_len);
  return n;
}

bool WaitReadable(intptr_t descriptor, int timeoutMs) {
  if (descriptor < 0) return false;
  pollfd p{static_cast<int>(descriptor), POLLIN, 0};
  const int n = ::poll(&p, 1, timeoutMs);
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
  length = sizeof size;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
  return size;
}

}  // namespace streamio

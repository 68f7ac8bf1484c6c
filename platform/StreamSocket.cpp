/*
 * Asks the kernel how a connected socket stands and sets how its close behaves, without taking
 * bytes from the receive queue.
 */
#include "StreamSocket.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>

namespace ka7::platform {

StreamPeerEnd PeekStreamPeerEnd(intptr_t descriptor) {
  if (descriptor < 0) return StreamPeerEnd::kReset;
  char byte = 0;
  ssize_t r = 0;
  do {
    r = ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (r < 0 && errno == EINTR);
  // Queued data hides an end behind it, so a peer that has closed still reads as open until those
  // bytes are taken.
  if (r > 0) return StreamPeerEnd::kOpen;
  if (r == 0) {
    // Closed while bytes of ours were not yet acknowledged: it did not take them.
    int unacknowledged = 0;
    if (::ioctl(int(descriptor), SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0) return StreamPeerEnd::kReset;
    return StreamPeerEnd::kClosed;
  }
  return errno == EAGAIN || errno == EWOULDBLOCK ? StreamPeerEnd::kOpen : StreamPeerEnd::kReset;
}

bool ResetOnClose(intptr_t descriptor) {
  if (descriptor < 0) return false;
  // Lingering switched on with a timeout of zero makes close drop unsent data and send a reset.
  const linger reset{1, 0};
  return ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset) == 0;
}

}  // namespace ka7::platform

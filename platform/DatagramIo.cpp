/*
 * Stateless helpers around Linux socket calls, each working on a descriptor the caller owns and
 * keeps open. A receive loop can sleep in WaitForDatagram and then collect what is pending with
 * ReceiveDatagramBatch, whose reads do not block. The address helpers take and return IPv4
 * addresses in host order and convert at the system calls.
 */
#include "DatagramIo.h"

#include "WakeEvent.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ka7::platform {

int ReceiveDatagramBatch(intptr_t descriptor, iovec* vectors, size_t perDatagram, size_t count, uint32_t* sizes) {
  if (descriptor < 0 || !vectors || !sizes || count == 0 || perDatagram == 0) return -1;
  constexpr size_t kMaxBatch = 256;
  // A larger count is cut to 256, the size of the stack array, so the rest needs another call.
  count = count > kMaxBatch ? kMaxBatch : count;
  mmsghdr messages[kMaxBatch];
  for (size_t k = 0; k < count; ++k) {
    messages[k] = {};
    // With perDatagram 2, datagram 3 fills vectors[6] and vectors[7].
    messages[k].msg_hdr.msg_iov = vectors + k * perDatagram;
    messages[k].msg_hdr.msg_iovlen = perDatagram;
  }
  int n;
  do {
    n = ::recvmmsg(static_cast<int>(descriptor), messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
  for (int k = 0; k < n; ++k) sizes[k] = messages[k].msg_len;
  return n;
}

bool WaitForDatagram(intptr_t descriptor, int timeoutMs, const WakeEvent* wake) {
  if (descriptor < 0) return false;
  const int wakeFd = wake ? wake->Descriptor() : -1;
  pollfd p[2] = {{static_cast<int>(descriptor), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  // Without a wake descriptor only the socket is polled. A timeout, an error and an interrupting
  // signal all give false.
  const int n = ::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
  if (n <= 0) return false;
  if (wakeFd >= 0 && (p[1].revents & POLLIN)) wake->Consume();
  // A wake alone gives false, as a timeout does; with both pending the wake is consumed and the
  // result is still true.
  return (p[0].revents & POLLIN) != 0;
}

int GrowReceiveBuffer(intptr_t descriptor, int bytes) {
  if (descriptor < 0) return 0;
  const int fd = static_cast<int>(descriptor);
  // Stays 0 when the query fails, so a positive request is then still made.
  int size = 0;
  socklen_t length = sizeof size;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
  // The kernel reports twice what was asked for; ask again only when short.
  if (size / 2 < bytes) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  length = sizeof size;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length);
  // This is the doubled figure, and it may stay short of the request, which the kernel caps at its
  // configured maximum.
  return size;
}

void DrainPendingDatagrams(intptr_t descriptor, const std::function<void(const uint8_t*, size_t)>& take) {
  if (descriptor < 0) return;
  // 64 KiB is more than the largest UDP payload, so no datagram is cut.
  std::vector<uint8_t> d(0x10000);
  for (;;) {
    const ssize_t n = ::recv(static_cast<int>(descriptor), d.data(), d.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // An empty datagram gives n = 0 and is handed on too; the loop ends on an error, normally
    // EAGAIN once nothing is pending.
    if (take) take(d.data(), static_cast<size_t>(n));
  }
}

bool SetSocketFilter(intptr_t descriptor, const std::vector<sock_filter>* program) {
  if (descriptor < 0) return false;
  const int fd = static_cast<int>(descriptor);
  if (!program) return ::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0) == 0;
  if (program->empty() || program->size() > BPF_MAXINSNS) return false;
  // sock_fprog needs a non-const pointer; the kernel takes its own copy, so this one may go at
  // return.
  std::vector<sock_filter> copy = *program;
  sock_fprog f{static_cast<unsigned short>(copy.size()), copy.data()};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &f, sizeof f) == 0;
}

bool LocalAddressTowards(uint32_t to, uint32_t* local) {
  if (!local) return false;
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(9);  // connecting a UDP socket sends nothing
  target.sin_addr.s_addr = htonl(to);
  sockaddr_in from{};
  socklen_t length = sizeof from;
  // connect makes the kernel pick a route and source address, which getsockname reads back; on
  // failure *local stays untouched.
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0 &&
                  ::getsockname(s, reinterpret_cast<sockaddr*>(&from), &length) == 0;
  ::close(s);
  if (ok) *local = ntohl(from.sin_addr.s_addr);
  return ok;
}

int InterfaceIndexOf(uint32_t local) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return 0;
  int exact = 0, subnet = 0;
  for (const ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
    const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    const uint32_t mask =
        a->ifa_netmask ? ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr) : 0xFFFFFFFFu;
    if (address == local && !exact) exact = static_cast<int>(::if_nametoindex(a->ifa_name));
    if (mask != 0 && (address & mask) == (local & mask) && !subnet)
      subnet = static_cast<int>(::if_nametoindex(a->ifa_name));
  }
  ::freeifaddrs(list);
  // The exact holder wins even when a subnet match was listed before it.
  return exact ? exact : subnet;
}

}  // namespace ka7::platform

#include "UdpEndpoint.h"

#include "AddressReader.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "LastError.h"

namespace ka7::platform {
namespace {

sockaddr_in Endpoint(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

// Must follow the failed call directly, before another call changes errno. The constant false lets
// callers write "succeeded || Fail()".
bool Fail() {
  SetLastError(static_cast<uint32_t>(errno));
  return false;
}

}  // namespace

UdpEndpoint::~UdpEndpoint() { Close(); }

bool UdpEndpoint::Open() {
  Close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  return fd_ >= 0 || Fail();
}

void UdpEndpoint::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool UdpEndpoint::Bind(uint16_t port) {
  if (fd_ < 0) return false;
  const sockaddr_in a = Endpoint(INADDR_ANY, port);
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 || Fail();
}

// After Bind(0) this tells which port the system picked; 0 stands for a closed endpoint, a failed
// query or a socket not yet bound.
uint16_t UdpEndpoint::LocalPort() const {
  if (fd_ < 0) return 0;
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
  return ntohs(a.sin_port);
}

bool UdpEndpoint::SetBroadcast(bool on) {
  if (fd_ < 0) return false;
  const int v = on ? 1 : 0;
  return ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) == 0 || Fail();
}

bool UdpEndpoint::Broadcast() const {
  int v = 0;
  socklen_t n = sizeof v;
  return fd_ >= 0 && ::getsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &v, &n) == 0 && v != 0;
}

bool UdpEndpoint::SendTo(uint32_t address, uint16_t port, const void* data, size_t size) {
  if (fd_ < 0) return false;
  const sockaddr_in a = Endpoint(address, port);
  const ssize_t n = ::sendto(fd_, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  return (n >= 0 && static_cast<size_t>(n) == size) || Fail();
}

int UdpEndpoint::WaitReadable(int ms) {
  if (fd_ < 0) return -1;
  pollfd p{fd_, POLLIN, 0};
  for (;;) {
    // A negative timeout would make poll wait without end, so it becomes an immediate check.
    const int r = ::poll(&p, 1, ms < 0 ? 0 : ms);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Fail(), -1;
    return r > 0 ? 1 : 0;
  }
}

// Doesn't wait: with nothing queued it returns -1 and leaves EAGAIN as the last error. A result of
// 0 is a valid empty datagram, and a datagram longer than `size` is cut to fit.
int UdpEndpoint::ReceiveFrom(void* buffer, size_t size, uint32_t* address, uint16_t* port) {
  if (fd_ < 0) return -1;
  sockaddr_in a{};
  socklen_t n = sizeof a;
  const ssize_t got = ::recvfrom(fd_, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a), &n);
  if (got < 0) return Fail(), -1;
  if (address) *address = ntohl(a.sin_addr.s_addr);
  if (port) *port = ntohs(a.sin_port);
  return static_cast<int>(got);
}

std::vector<uint32_t> ListIpv4InterfaceAddresses() {
  std::vector<uint32_t> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return Fail(), out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface can come without an address, so the null check must precede the look at the
    // family.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
  }
  ::freeifaddrs(list);
  return out;
}

// On failure *address keeps its old value; a null `address` only tests the text.
bool ParseIpv4(const std::string& text, uint32_t* address) {
  const AddressReading r = ReadAddress(text);
  if (!r.taken()) return false;
  if (address) *address = r.ipv4();
  return true;
}

std::string Ipv4Text(uint32_t a) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
  return text;
}

}  // namespace ka7::platform

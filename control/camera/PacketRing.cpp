#include "PacketRing.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string Error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The local address the kernel would send to `camera` from.
bool SourceAddressFor(uint32_t camera, uint32_t* local) {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9);  // connecting a UDP socket sends nothing
  to.sin_addr.s_addr = htonl(camera);
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
                  ::getsockname(s, reinterpret_cast<sockaddr*>(&from), &length) == 0;
  ::close(s);
  if (ok) *local = ntohl(from.sin_addr.s_addr);
  return ok;
}

// The interface holding `local`, or else one whose subnet holds it (a
// loopback address other than 127.0.0.1).
int InterfaceOf(uint32_t local) {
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
  return exact ? exact : subnet;
}

bool Attach(int fd, std::vector<sock_filter> program) {
  sock_fprog f{static_cast<unsigned short>(program.size()), program.data()};
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &f, sizeof f) == 0;
}

}  // namespace

PacketRing::~PacketRing() {
  if (map_) ::munmap(map_, mapBytes_);
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<PacketRing> PacketRing::Open(uint32_t camera, uint16_t port, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  uint32_t local = 0;
  if (camera == 0 || port == 0 || !SourceAddressFor(camera, &local)) {
    *why = "no route to the camera";
    return nullptr;
  }
  const int ifindex = InterfaceOf(local);
  if (ifindex <= 0) {
    *why = "no interface leads to the camera";
    return nullptr;
  }
  std::unique_ptr<PacketRing> ring(new PacketRing);
  ring->match_ = {camera, port};
  ring->ifindex_ = ifindex;
  // Protocol 0: nothing is queued until the bind below, after the filter is in place.
  ring->fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  if (ring->fd_ < 0) {
    *why = Error("packet socket");
    return nullptr;
  }
  const int fd = ring->fd_;
  if (!Attach(fd, ringframe::StreamFilter(ring->match_))) {
    *why = Error("filter");
    return nullptr;
  }
  // Older kernels lack it; the filter keeps outgoing copies away anyway.
  const int one = 1;
  ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
  const int version = TPACKET_V3;
  if (::setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0) {
    *why = Error("TPACKET_V3");
    return nullptr;
  }
  tpacket_req3 req{};
  req.tp_block_size = kBlockBytes;
  req.tp_block_nr = kBlocks;
  req.tp_frame_size = 2048;
  req.tp_frame_nr = static_cast<unsigned>(kBlockBytes / 2048 * kBlocks);
  req.tp_retire_blk_tov = kRetireMs;
  if (::setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0) {
    *why = Error("receive ring");
    return nullptr;
  }
  ring->mapBytes_ = size_t{kBlockBytes} * kBlocks;
  void* map = ::mmap(nullptr, ring->mapBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    *why = Error("ring mapping");
    return nullptr;
  }
  ring->map_ = static_cast<uint8_t*>(map);
  sockaddr_ll at{};
  at.sll_family = AF_PACKET;
  at.sll_protocol = htons(ETH_P_IP);
  at.sll_ifindex = ifindex;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    *why = Error("bind to the camera's interface");
    return nullptr;
  }
  return ring;
}

void PacketRing::ReleaseBlock() {
  auto* desc = reinterpret_cast<tpacket_block_desc*>(Block(block_));
  __atomic_store_n(&desc->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
  block_ = (block_ + 1) % kBlocks;
  inBlock_ = false;
}

size_t PacketRing::Drain(Taker& taker) {
  size_t taken = 0;
  for (;;) {
    uint8_t* block = Block(block_);
    auto* desc = reinterpret_cast<tpacket_block_desc*>(block);
    if (!inBlock_) {
      if (!(__atomic_load_n(&desc->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) return taken;
      inBlock_ = true;
      packet_ = 0;
      packets_ = desc->hdr.bh1.num_pkts;
      offset_ = desc->hdr.bh1.offset_to_first_pkt;
    }
    while (packet_ < packets_) {
      // The kernel wrote the block; still, nothing is read outside it.
      if (offset_ < sizeof(tpacket_block_desc) || offset_ + sizeof(tpacket3_hdr) > kBlockBytes) break;
      const auto* h = reinterpret_cast<const tpacket3_hdr*>(block + offset_);
      const size_t sllAt = offset_ + TPACKET_ALIGN(sizeof(tpacket3_hdr));
      const size_t mac = offset_ + h->tp_mac;
      if (sllAt + sizeof(sockaddr_ll) <= kBlockBytes && mac <= kBlockBytes && h->tp_snaplen <= kBlockBytes - mac &&
          reinterpret_cast<const sockaddr_ll*>(block + sllAt)->sll_pkttype == PACKET_HOST) {
        const uint8_t* payload = nullptr;
        size_t size = 0;
        if (ringframe::Parse(block + mac, h->tp_snaplen, h->tp_len, match_, &payload, &size) ==
            ringframe::Verdict::Accepted) {
          if (!taker.Take(payload, size)) return taken;
          ++taken;
        } else {
          ++refused_;
        }
      } else {
        ++refused_;
      }
      ++packet_;
      if (packet_ < packets_) {
        if (h->tp_next_offset == 0) break;
        offset_ += h->tp_next_offset;
      }
    }
    ReleaseBlock();
  }
}

bool PacketRing::Wait(int timeoutMs, int wake) {
  auto* desc = reinterpret_cast<tpacket_block_desc*>(Block(block_));
  if (inBlock_ || (__atomic_load_n(&desc->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) return true;
  pollfd p[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
  if (::poll(p, wake >= 0 ? 2 : 1, timeoutMs) <= 0) return false;
  // An interface going down leaves an error that would wake every poll:
  // taking it lets the next wait sleep again.
  if (p[0].revents & POLLERR) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
  }
  if (p[1].revents & POLLIN) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
  }
  return (p[0].revents & POLLIN) != 0;
}

bool SetSocketFilter(int descriptor, const std::vector<sock_filter>* program) {
  if (descriptor < 0) return false;
  if (!program) return ::setsockopt(descriptor, SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0) == 0;
  return Attach(descriptor, *program);
}

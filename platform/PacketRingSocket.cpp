/*
 * Receives IPv4 frames of one interface through a ring of blocks shared with the kernel, so frames
 * are read in place without a system call for each. Open sets up the filter, the ring and the
 * mapping, and binds last. The caller then alternates Wait, which sleeps until a block is ready,
 * with Drain, which hands its frames to a handler and returns finished blocks to the kernel. Both
 * work from one cursor (block, packet, offset) that is kept between calls without a lock.
 */
#include "PacketRingSocket.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "WakeEvent.h"

namespace ka7::platform {
namespace {

std::string Error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

uint64_t PacketRingSocket::TakeDrops() {
  // Reading the statistics resets them.
  tpacket_stats_v3 stats{};
  socklen_t length = sizeof stats;
  // A closed socket or a failed query also reads as 0 drops.
  if (fd_ < 0 || ::getsockopt(fd_, SOL_PACKET, PACKET_STATISTICS, &stats, &length) != 0) return 0;
  return stats.tp_drops;
}

PacketRingSocket::~PacketRingSocket() {
  if (map_) ::munmap(map_, mapBytes_);
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<PacketRingSocket> PacketRingSocket::Open(int ifindex, const std::vector<sock_filter>& filter,
                                                         const Layout& layout, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  if (ifindex <= 0 || filter.empty() || layout.blocks == 0 || layout.blockBytes < 4096) {
    *why = "no interface or no filter";
    return nullptr;
  }
  // Owned from here on, so each early return below closes the socket through the destructor; map_
  // is set only once mmap has succeeded.
  std::unique_ptr<PacketRingSocket> ring(new PacketRingSocket);
  ring->layout_ = layout;
  // Protocol 0: nothing is queued until the bind below, after the filter is in place.
  ring->fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
  if (ring->fd_ < 0) {
    *why = Error("packet socket");
    return nullptr;
  }
  const int fd = ring->fd_;
  std::vector<sock_filter> program = filter;
  sock_fprog f{static_cast<unsigned short>(program.size()), program.data()};
  if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &f, sizeof f) != 0) {
    *why = Error("filter");
    return nullptr;
  }
  // Older kernels lack it; a filter can keep outgoing copies away anyway.
  const int one = 1;
  ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);
  const int version = TPACKET_V3;
  // The version has to be chosen before the ring is requested, as it decides how the kernel reads
  // the request and lays out the blocks.
  if (::setsockopt(fd, SOL_PACKET, PACKET_VERSION, &version, sizeof version) != 0) {
    *why = Error("TPACKET_V3");
    return nullptr;
  }
  tpacket_req3 req{};
  req.tp_block_size = static_cast<unsigned>(layout.blockBytes);
  req.tp_block_nr = layout.blocks;
  req.tp_frame_size = 2048;
  // The kernel requires this to equal frames per block times blocks: 65536-byte blocks give 32
  // frames each, so 4 blocks make 128.
  req.tp_frame_nr = static_cast<unsigned>(layout.blockBytes / 2048 * layout.blocks);
  req.tp_retire_blk_tov = layout.retireMs;
  if (::setsockopt(fd, SOL_PACKET, PACKET_RX_RING, &req, sizeof req) != 0) {
    *why = Error("receive ring");
    return nullptr;
  }
  ring->mapBytes_ = layout.blockBytes * layout.blocks;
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
    *why = Error("bind to the interface");
    return nullptr;
  }
  return ring;
}

void PacketRingSocket::ReleaseBlock() {
  auto* desc = reinterpret_cast<tpacket_block_desc*>(Block(block_));
  // The release store keeps the reads of this block's frames ahead of the hand-back; after it the
  // kernel may overwrite them.
  __atomic_store_n(&desc->hdr.bh1.block_status, TP_STATUS_KERNEL, __ATOMIC_RELEASE);
  block_ = (block_ + 1) % layout_.blocks;
  inBlock_ = false;
}

size_t PacketRingSocket::Drain(const FrameHandler& handle, uint64_t* refused) {
  size_t taken = 0;
  const size_t blockBytes = layout_.blockBytes;
  for (;;) {
    uint8_t* block = Block(block_);
    auto* desc = reinterpret_cast<tpacket_block_desc*>(block);
    if (!inBlock_) {
      // The acquire load pairs with the kernel's hand-over, so the header and frames read
      // afterwards are complete. A block still owned by the kernel ends the drain.
      if (!(__atomic_load_n(&desc->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) return taken;
      inBlock_ = true;
      packet_ = 0;
      packets_ = desc->hdr.bh1.num_pkts;
      offset_ = desc->hdr.bh1.offset_to_first_pkt;
    }
    while (packet_ < packets_) {
      // The kernel wrote the block; still, nothing is read outside it.
      if (offset_ < sizeof(tpacket_block_desc) || offset_ + sizeof(tpacket3_hdr) > blockBytes) break;
      const auto* h = reinterpret_cast<const tpacket3_hdr*>(block + offset_);
      const size_t sllAt = offset_ + TPACKET_ALIGN(sizeof(tpacket3_hdr));
      const size_t mac = offset_ + h->tp_mac;
      // Testing mac first keeps the subtraction from wrapping. In a 4096-byte block with mac at
      // 4000, a length of 96 fits and 97 is refused.
      if (sllAt + sizeof(sockaddr_ll) <= blockBytes && mac <= blockBytes && h->tp_snaplen <= blockBytes - mac) {
        const bool toHost = reinterpret_cast<const sockaddr_ll*>(block + sllAt)->sll_pkttype == PACKET_HOST;
        switch (handle(block + mac, h->tp_snaplen, h->tp_len, toHost)) {
          case FrameUse::Stop:
            // The cursor stays on this frame and the block stays ours, so the next Drain offers
            // the same frame again.
            return taken;
          case FrameUse::Taken:
            ++taken;
            break;
          case FrameUse::Refused:
            if (refused) ++*refused;
            break;
        }
      } else if (refused) {
        ++*refused;
      }
      ++packet_;
      if (packet_ < packets_) {
        // A zero offset with packets still due would repeat this frame, so the rest of the block
        // is given up, uncounted in `refused`.
        if (h->tp_next_offset == 0) break;
        offset_ += h->tp_next_offset;
      }
    }
    ReleaseBlock();
  }
}

bool PacketRingSocket::Wait(int timeoutMs, const WakeEvent* wake) {
  auto* desc = reinterpret_cast<tpacket_block_desc*>(Block(block_));
  // A block left half read by Stop counts as ready, so Wait returns at once without polling.
  if (inBlock_ || (__atomic_load_n(&desc->hdr.bh1.block_status, __ATOMIC_ACQUIRE) & TP_STATUS_USER)) return true;
  const int wakeFd = wake ? wake->Descriptor() : -1;
  pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  if (::poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs) <= 0) return false;
  // An interface going down leaves an error that would wake every poll:
  // taking it lets the next wait sleep again.
  if (p[0].revents & POLLERR) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
  }
  if (wake && (p[1].revents & POLLIN)) wake->Consume();
  // A wake-up alone returns false, as a timeout does; true means the socket has frames.
  return (p[0].revents & POLLIN) != 0;
}

}  // namespace ka7::platform

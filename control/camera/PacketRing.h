#pragma once
// The stream's packet ring: the camera's datagrams picked off the interface
// that leads to it, through the platform's memory-mapped packet socket, each
// checked (Ethernet, IPv4, UDP) before its payload is handed over. Needs
// CAP_NET_RAW.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "PacketRingSocket.h"
#include "RingFrame.h"

namespace ka7::platform {
class WakeEvent;
}

class PacketRing {
 public:
  // A block is handed over once full or kRetireMs after its first datagram:
  // at a gigabit's rate that is half a block, so the ring holds
  // kBlocks x kRetireMs of stream at the least (64 ms: a reader kept off its
  // core that long loses nothing). Every block the kernel zeroes when the
  // ring is made costs time.
  static constexpr size_t kBlockBytes = 1024 * 1024;
  static constexpr unsigned kBlocks = 16;
  // A block partly filled is handed over after this long.
  static constexpr unsigned kRetireMs = 4;

  PacketRing(const PacketRing&) = delete;
  PacketRing& operator=(const PacketRing&) = delete;

  // A ring on the interface that leads to `camera`, for its IPv4 UDP
  // datagrams to `port` (host order). Null, with the reason, when none can be made.
  static std::unique_ptr<PacketRing> Open(uint32_t camera, uint16_t port, std::string* why);

  // Takes one datagram's UDP payload; false when it is not taken (it is
  // offered again on the next Drain).
  class Taker {
   public:
    virtual bool Take(const uint8_t* payload, size_t size) = 0;

   protected:
    ~Taker() = default;
  };
  // Offers every datagram of the ready blocks in order until `taker` refuses
  // one or no ready block is left. Returns the datagrams taken.
  size_t Drain(Taker& taker);
  // Waits until a block is ready, `wake` is signalled, or `timeoutMs` passed.
  // True when a block is ready.
  bool Wait(int timeoutMs, const ka7::platform::WakeEvent* wake = nullptr);

  int InterfaceIndex() const { return ifindex_; }
  uint64_t Refused() const { return refused_; }
  // Datagrams lost for want of a free block since the last call.
  uint64_t TakeDrops() { return socket_->TakeDrops(); }

 private:
  PacketRing() = default;

  std::unique_ptr<ka7::platform::PacketRingSocket> socket_;
  int ifindex_ = 0;
  ringframe::Match match_;
  uint64_t refused_ = 0;
};

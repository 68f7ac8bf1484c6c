#pragma once
// A packet socket with a memory-mapped receive ring (TPACKET_V3) for the
// stream: the kernel copies the camera's datagrams into the ring while it
// processes them, and the reader walks the ring's blocks, woken once per
// block instead of once per datagram. Needs CAP_NET_RAW.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RingFrame.h"

class PacketRing {
 public:
  // Six frames of 1280 x 960 bytes with their headers; every block the
  // kernel zeroes when the ring is made costs time.
  static constexpr size_t kBlockBytes = 1024 * 1024;
  static constexpr unsigned kBlocks = 8;
  // A block partly filled is handed over after this long.
  static constexpr unsigned kRetireMs = 4;

  ~PacketRing();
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
  // Waits until a block is ready, `wake` (an eventfd, or -1) is signalled,
  // or `timeoutMs` passed. True when a block is ready.
  bool Wait(int timeoutMs, int wake = -1);

  int InterfaceIndex() const { return ifindex_; }
  uint64_t Refused() const { return refused_; }

 private:
  PacketRing() = default;
  uint8_t* Block(unsigned i) const { return map_ + size_t{i} * kBlockBytes; }
  void ReleaseBlock();

  int fd_ = -1;
  int ifindex_ = 0;
  uint8_t* map_ = nullptr;
  size_t mapBytes_ = 0;
  ringframe::Match match_;
  // Where the walk stands: block, packets of it done, offset of the next.
  unsigned block_ = 0;
  uint32_t packet_ = 0;
  uint32_t packets_ = 0;
  size_t offset_ = 0;
  bool inBlock_ = false;
  uint64_t refused_ = 0;
};

// Puts a filter on a socket (replacing any earlier one); null takes it off.
bool SetSocketFilter(int descriptor, const std::vector<sock_filter>* program);

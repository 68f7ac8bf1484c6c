#pragma once
// A link-layer packet socket with a memory-mapped receive ring (TPACKET_V3):
// the kernel copies the frames its filter lets through into blocks of the
// ring, and the reader walks the blocks, woken once per block instead of once
// per frame. Needs CAP_NET_RAW.
#include <linux/filter.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ka7::platform {

class WakeEvent;

class PacketRingSocket {
 public:
  struct Layout {
    size_t blockBytes = 1024 * 1024;
    unsigned blocks = 8;
    unsigned retireMs = 4;  // a block partly filled is handed over after this long
  };

  ~PacketRingSocket();
  PacketRingSocket(const PacketRingSocket&) = delete;
  PacketRingSocket& operator=(const PacketRingSocket&) = delete;

  // A ring on interface `ifindex` for IPv4 frames that `filter` lets through.
  // Null, with the reason, when none can be made.
  static std::unique_ptr<PacketRingSocket> Open(int ifindex, const std::vector<sock_filter>& filter,
                                                const Layout& layout, std::string* why);

  enum class FrameUse { Taken, Refused, Stop };
  // One frame: `captured` bytes of it in the ring (`wireLength` on the wire);
  // `toHost` false for frames not addressed to this host. Stop leaves the frame
  // to be offered again on the next Drain.
  using FrameHandler = std::function<FrameUse(const uint8_t* frame, size_t captured, size_t wireLength, bool toHost)>;
  // Offers every frame of the ready blocks in order until the handler stops
  // or no ready block is left. Frames refused, or whose ring header is out of
  // place, are counted in `refused`. Returns the frames taken.
  size_t Drain(const FrameHandler& handle, uint64_t* refused);
  // Waits until a block is ready, `wake` is signalled, or `timeoutMs` passed.
  // True when a block is ready.
  bool Wait(int timeoutMs, const WakeEvent* wake);
  // Frames the kernel dropped for want of a free block since the last call.
  uint64_t TakeDrops();

 private:
  PacketRingSocket() = default;
  uint8_t* Block(unsigned i) const { return map_ + size_t{i} * layout_.blockBytes; }
  void ReleaseBlock();

  int fd_ = -1;
  uint8_t* map_ = nullptr;
  size_t mapBytes_ = 0;
  Layout layout_;
  // Where the walk stands: block, packets of it done, offset of the next.
  unsigned block_ = 0;
  uint32_t packet_ = 0;
  uint32_t packets_ = 0;
  size_t offset_ = 0;
  bool inBlock_ = false;
};

}  // namespace ka7::platform

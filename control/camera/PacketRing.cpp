/*
 * Receives the camera's datagrams through a packet socket bound to the interface that routes to
 * it. Open finds that interface and stores the camera and port in match_, which serves both the
 * socket's filter and the check Drain makes on each frame. A caller alternates Wait and Drain.
 */
#include "PacketRing.h"

#include "DatagramIo.h"

namespace platform = ka7::platform;

std::unique_ptr<PacketRing> PacketRing::Open(uint32_t camera, uint16_t port, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  uint32_t local = 0;
  if (camera == 0 || port == 0 || !platform::LocalAddressTowards(camera, &local)) {
    *why = "no route to the camera";
    return nullptr;
  }
  const int ifindex = platform::InterfaceIndexOf(local);
  if (ifindex <= 0) {
    *why = "no interface leads to the camera";
    return nullptr;
  }
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<PacketRing> ring(new PacketRing);
  ring->match_ = {camera, port};
  ring->ifindex_ = ifindex;
  platform::PacketRingSocket::Layout layout;
  layout.blockBytes = kBlockBytes;
  layout.blocks = kBlocks;
  layout.retireMs = kRetireMs;
  ring->socket_ = platform::PacketRingSocket::Open(ifindex, ringframe::StreamFilter(ring->match_), layout, why);
  if (!ring->socket_) return nullptr;
  return ring;
}

size_t PacketRing::Drain(Taker& taker) {
  using Use = platform::PacketRingSocket::FrameUse;
  return socket_->Drain(
      [&](const uint8_t* frame, size_t captured, size_t wireLength, bool toHost) {
        // Frames not addressed to this host are refused before any parsing.
        if (!toHost) return Use::Refused;
        const uint8_t* payload = nullptr;
        size_t size = 0;
        if (ringframe::Parse(frame, captured, wireLength, match_, &payload, &size) != ringframe::Verdict::Accepted)
          return Use::Refused;
        // Stop, unlike Refused, keeps the datagram for the next Drain.
        return taker.Take(payload, size) ? Use::Taken : Use::Stop;
      },
      &refused_);
}

bool PacketRing::Wait(int timeoutMs, const platform::WakeEvent* wake) { return socket_->Wait(timeoutMs, wake); }

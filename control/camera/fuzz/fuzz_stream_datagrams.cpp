// GVSP datagrams as the stream receiver takes them: batch reads scattered
// over header slots and predicted places in the image, the moves of payloads
// that came out of turn, and the assembly of each frame. With the top bit of
// the first byte set, the inputs are link-layer frames as the packet ring
// hands them over (Ethernet, IPv4, UDP, then GVSP): each goes through the
// header checks, and what they accept is taken one datagram at a time. Every
// datagram or frame is copied into a buffer of exactly its length, so that
// ASan sees any read past it; writes outside the buffers trap too.
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GvspProtocol.h"
#include "RingFrame.h"
#include "StreamBuffers.h"

namespace {

uint32_t Scatter(const std::vector<uint8_t>& d, const iovec* v) {
  size_t at = 0;
  for (int i = 0; i < 3 && at < d.size(); ++i) {
    const size_t n = std::min(v[i].iov_len, d.size() - at);
    std::memcpy(v[i].iov_base, d.data() + at, n);
    at += n;
  }
  return static_cast<uint32_t>(at);
}

// What the writer saw of assembly's walk is what the walk finds: assembly
// takes the writer's word for it.
void CheckWalk(const RawPacketBuffer& raw, uint32_t frameSize) {
  const std::atomic<bool> streaming{true};
  const StoredWalk walk = WalkStored(raw, frameSize, streaming);
  if (raw.walked != walk.completes || (walk.completes && raw.walkLacked != walk.lacked)) __builtin_trap();
}

// Frames through the ring's header checks into one frame's writer after another.
void RingFrames(const std::vector<std::vector<uint8_t>>& frames, StreamBuffers& buffers) {
  const ringframe::Match match{0x0A4D0002, 50000};
  std::atomic<bool> streaming{true};
  int raw = 0;
  size_t next = 0;
  while (next < frames.size()) {
    RawFrameWriter writer(*buffers.Raw(raw));
    const size_t first = next;
    while (next < frames.size() && !writer.Done()) {
      const std::vector<uint8_t>& f = frames[next++];
      const uint8_t* payload = nullptr;
      size_t size = 0;
      if (ringframe::Parse(f.data(), f.size(), f.size(), match, &payload, &size) == ringframe::Verdict::Accepted) {
        if (payload < f.data() || payload + size > f.data() + f.size()) __builtin_trap();
        writer.Commit(payload, size);
      }
    }
    if (next == first) break;
    CheckWalk(*buffers.Raw(raw), buffers.Raw(raw)->frameSize);
    buffers.latestRaw = raw;
    raw = StreamBuffers::Next(raw);
    (void)AssembleLatest(buffers, streaming);
  }
}

}  // namespace

// Input: batch size (its top bit: ring frames), width, height, packet size
// above 36, then datagrams, each a length byte (taken modulo packet size + 24,
// plus 50 for the link, IP and UDP headers of ring frames) and its bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const bool ring = data[0] & 0x80;
  const size_t batch = 1 + data[0] % RawPacketBuffer::kMaxBatch;
  StreamGeometry g;
  g.width = 1 + data[1] % 64;
  g.height = 1 + data[2] % 16;
  g.bitsPerPixel = 8;
  g.pixelFormat = 0x01080009;
  g.packetSize = static_cast<uint16_t>(37 + data[3] % 120);
  data += 4;
  size -= 4;

  std::vector<std::vector<uint8_t>> datagrams;
  while (size > 0) {
    const size_t n = std::min<size_t>(size - 1, data[0] % (g.packetSize + 24 + (ring ? 50 : 0)));
    datagrams.emplace_back(data + 1, data + 1 + n);
    data += 1 + n;
    size -= 1 + n;
  }

  StreamBuffers buffers;
  if (!buffers.Allocate(g)) return 0;
  if (ring) {
    RingFrames(datagrams, buffers);
    return 0;
  }
  std::atomic<bool> streaming{true};
  int raw = 0;
  size_t next = 0;
  std::vector<std::vector<uint8_t>> carried;
  while (next < datagrams.size() || !carried.empty()) {
    RawFrameWriter writer(*buffers.Raw(raw));
    for (const auto& d : carried)
      if (!writer.Commit(d.data(), d.size())) break;
    carried.clear();
    while (next < datagrams.size() && !writer.Done()) {
      iovec v[3 * RawPacketBuffer::kMaxBatch];
      uint32_t sizes[RawPacketBuffer::kMaxBatch];
      const size_t laid = writer.Prepare(std::min(batch, datagrams.size() - next), v);
      if (laid == 0) break;
      for (size_t k = 0; k < laid; ++k) sizes[k] = Scatter(datagrams[next + k], v + 3 * k);
      const size_t taken = writer.CommitBatch(laid, sizes);
      for (size_t k = taken; k < laid; ++k) carried.push_back(writer.CopyOut(k, sizes[k]));
      next += laid;
    }
    CheckWalk(*buffers.Raw(raw), buffers.Raw(raw)->frameSize);
    buffers.latestRaw = raw;
    raw = StreamBuffers::Next(raw);
    (void)AssembleLatest(buffers, streaming);
  }
  return 0;
}

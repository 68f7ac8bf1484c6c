/*
 * Assembles stream datagrams, leader, payload and trailer, and describes a received one for the
 * log. The three builders share one helper that writes the header into a zeroed buffer, and then
 * add their own fields big-endian at absolute datagram offsets.
 */
#include "GvspProtocol.h"

#include <cstdio>

namespace gvsp {

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x >> 8);
  v[at + 1] = static_cast<uint8_t>(x);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  Put16(v, at, x >> 16);
  Put16(v, at + 2, x);
}

std::vector<uint8_t> Header(uint16_t blockId, uint8_t format, uint32_t packetId, size_t extra) {
  std::vector<uint8_t> d(kHeaderSize + extra, 0);
  Put16(d, kBlockIdOffset, blockId);
  d[kFormatOffset] = format;
  // Bits 16 to 23 of the packet id go here and the low 16 bits follow. PacketId() reads back only
  // the low part, so packet 65537 reads as 1.
  d[5] = static_cast<uint8_t>(packetId >> 16);
  Put16(d, kPacketIdLowOffset, packetId);
  return d;
}

}  // namespace

std::vector<uint8_t> BuildLeader(uint16_t blockId, uint32_t pixelFormat, uint32_t width, uint32_t height) {
  // Image leader: reserved, payload type 1, timestamp (8), format, size, offsets, padding.
  std::vector<uint8_t> d = Header(blockId, FORMAT_LEADER, 0, 36);
  Put16(d, 10, 0x0001);
  Put32(d, 20, pixelFormat);
  Put32(d, 24, width);
  Put32(d, 28, height);
  return d;
}

std::vector<uint8_t> BuildPayload(uint16_t blockId, uint32_t packetId, const uint8_t* data, size_t size) {
  // With size 0 the result is a bare 8-byte header, which IsUsable() rejects.
  std::vector<uint8_t> d = Header(blockId, FORMAT_PAYLOAD, packetId, size);
  for (size_t i = 0; i < size; ++i) d[kHeaderSize + i] = data[i];
  return d;
}

std::vector<uint8_t> BuildTrailer(uint16_t blockId, uint32_t packetId, uint32_t height) {
  std::vector<uint8_t> d = Header(blockId, FORMAT_TRAILER, packetId, 8);
  Put16(d, 10, 0x0001);
  Put32(d, 12, height);
  return d;
}

std::string Describe(const uint8_t* d, size_t size) {
  if (!d || size < kHeaderSize) return "short datagram size=" + std::to_string(size);
  char line[96];
  std::snprintf(line, sizeof line, "block=%u format=%u id=%u size=%zu", BlockId(d), Format(d), PacketId(d), size);
  return line;
}

}  // namespace gvsp

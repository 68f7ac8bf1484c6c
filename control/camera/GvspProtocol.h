#pragma once
// GigE Vision Stream Protocol (GVSP) as this receiver reads it: the datagram
// header, the packet formats, accessors that convert byte order in one place,
// and builders for the peers that the tests play. No Qt and no sockets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gvsp {

// Header: status (2), block id (2), packet format (1), packet id (3).
constexpr size_t kHeaderSize = 8;
constexpr size_t kBlockIdOffset = 2;
constexpr size_t kFormatOffset = 4;
constexpr size_t kPacketIdLowOffset = 6;

// The whole format byte is compared.
constexpr uint8_t FORMAT_LEADER = 1;
constexpr uint8_t FORMAT_TRAILER = 2;
constexpr uint8_t FORMAT_PAYLOAD = 3;

// IP (20), UDP (8) and GVSP (8) headers: the negotiated packet size counts
// them, so a full payload datagram carries packet size - 36 image bytes.
constexpr uint32_t kPacketOverhead = 36;
// The UDP payload of a full datagram is the packet size less IP and UDP headers.
constexpr uint32_t kIpUdpOverhead = 28;

// The one-byte datagram that opens the way for the stream through firewalls.
constexpr uint8_t kTippingByte = 0x41;

// A datagram of this size or less carries nothing and is dropped.
inline bool IsUsable(size_t size) { return size > kHeaderSize; }

// Accessors; the caller guarantees at least kHeaderSize bytes.
inline uint16_t BlockId(const uint8_t* d) { return static_cast<uint16_t>((d[2] << 8) | d[3]); }
inline uint8_t Format(const uint8_t* d) { return d[kFormatOffset]; }
inline uint16_t PacketId(const uint8_t* d) { return static_cast<uint16_t>((d[6] << 8) | d[7]); }

// Datagrams as a camera sends them (for test peers and the benchmark).
std::vector<uint8_t> BuildLeader(uint16_t blockId, uint32_t pixelFormat, uint32_t width, uint32_t height);
std::vector<uint8_t> BuildPayload(uint16_t blockId, uint32_t packetId, const uint8_t* data, size_t size);
std::vector<uint8_t> BuildTrailer(uint16_t blockId, uint32_t packetId, uint32_t height);

// One line for logs: "block=12 format=3 id=5 size=1372".
std::string Describe(const uint8_t* d, size_t size);

}  // namespace gvsp

#pragma once
// The GigE Vision control protocol on the wire, as both the control program's
// camera client and the driver library's camera probe speak it: port, codes,
// the command and acknowledge headers (big-endian fields), and the offsets of
// the discovery record. One definition for both; no sockets, no Qt.
#include <cstddef>
#include <cstdint>

namespace gvcp {

constexpr uint16_t kPort = 3956;
constexpr uint8_t kKey = 0x42;
constexpr uint8_t kFlagAckRequested = 0x01;

constexpr uint16_t DISCOVERY_CMD = 0x0002;
constexpr uint16_t DISCOVERY_ACK = 0x0003;
constexpr uint16_t READREG_CMD = 0x0080;
constexpr uint16_t READREG_ACK = 0x0081;
constexpr uint16_t WRITEREG_CMD = 0x0082;
constexpr uint16_t WRITEREG_ACK = 0x0083;
constexpr uint16_t READMEM_CMD = 0x0084;
constexpr uint16_t READMEM_ACK = 0x0085;

constexpr size_t kHeaderSize = 8;
constexpr size_t kDiscoveryPayloadSize = 248;

#pragma pack(push, 1)
struct CommandHeader {
  uint8_t key;
  uint8_t flags;
  uint16_t command;  // big-endian on the wire
  uint16_t length;   // payload bytes after the header
  uint16_t reqId;
};
struct AckHeader {
  uint16_t status;
  uint16_t acknowledge;
  uint16_t length;
  uint16_t ackId;
};
#pragma pack(pop)
static_assert(sizeof(CommandHeader) == kHeaderSize);
static_assert(sizeof(AckHeader) == kHeaderSize);

// Discovery acknowledge payload offsets.
constexpr size_t kDiscVersionMajor = 0;
constexpr size_t kDiscVersionMinor = 2;
constexpr size_t kDiscMac = 10;
constexpr size_t kDiscCurrentIp = 36;
constexpr size_t kDiscSubnetMask = 52;
constexpr size_t kDiscGateway = 68;
constexpr size_t kDiscManufacturer = 72;
constexpr size_t kDiscModel = 104;
constexpr size_t kDiscDeviceVersion = 136;
constexpr size_t kDiscManufacturerInfo = 168;
constexpr size_t kDiscSerial = 216;
constexpr size_t kDiscUserName = 232;

// Big-endian helpers over raw bytes; the caller guarantees the length.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Load32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Writes a command header (key, acknowledge requested) into out[0..7].
inline void WriteCommandHeader(uint8_t* out, uint16_t command, uint16_t payloadLength, uint16_t reqId) {
  out[0] = kKey;
  out[1] = kFlagAckRequested;
  Store16(out + 2, command);
  Store16(out + 4, payloadLength);
  Store16(out + 6, reqId);
}

// The acknowledge header of a datagram; false when it is shorter than one.
struct AckFields {
  uint16_t status = 0;
  uint16_t acknowledge = 0;
  uint16_t length = 0;
  uint16_t ackId = 0;
};
inline bool ReadAckHeader(const uint8_t* data, size_t size, AckFields* out) {
  if (!data || size < kHeaderSize) return false;
  if (out) *out = {Load16(data), Load16(data + 2), Load16(data + 4), Load16(data + 6)};
  return true;
}

}  // namespace gvcp

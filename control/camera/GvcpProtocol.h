#pragma once
// GigE Vision Control Protocol (GVCP) as this client speaks it: one builder
// per request kind, the acknowledge check and the discovery record, over the
// wire layout shared with the driver library (GvcpWire.h). No Qt and no
// sockets, so that the parsers can be fuzzed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CameraTypes.h"
#include "GvcpWire.h"

namespace gvcp {

constexpr size_t kReadRegDatagramSize = 12;
constexpr size_t kWriteRegDatagramSize = 16;
constexpr size_t kReadMemDatagramSize = 16;

// Status words of an acknowledge, and the results the receiver makes itself.
constexpr CAM_API_STATUS STATUS_SUCCESS = 0x0000;
constexpr CAM_API_STATUS STATUS_NOT_IMPLEMENTED = 0x8001;
constexpr CAM_API_STATUS STATUS_INVALID_PARAMETER = 0x8002;
constexpr CAM_API_STATUS STATUS_INVALID_ADDRESS = 0x8003;
constexpr CAM_API_STATUS STATUS_WRITE_PROTECT = 0x8004;
constexpr CAM_API_STATUS STATUS_BAD_ALIGNMENT = 0x8005;
constexpr CAM_API_STATUS STATUS_ACCESS_DENIED = 0x8006;
constexpr CAM_API_STATUS STATUS_BUSY = 0x8007;
constexpr CAM_API_STATUS STATUS_LOCAL_PROBLEM = 0x8008;
constexpr CAM_API_STATUS STATUS_MSG_MISMATCH = 0x8009;
constexpr CAM_API_STATUS STATUS_INVALID_PROTOCOL = 0x800A;
constexpr CAM_API_STATUS STATUS_NO_MSG = 0x800B;
constexpr CAM_API_STATUS STATUS_PACKET_UNAVAILABLE = 0x800C;
constexpr CAM_API_STATUS STATUS_INVALID_HEADER = 0x800E;
constexpr CAM_API_STATUS STATUS_NO_ANSWER = 0x8FFE;   // nothing came, read failed, or under 8 bytes
constexpr CAM_API_STATUS STATUS_UNKNOWN = 0x8FFF;     // unknown status word, or no buffer given

// The id after `current`: 1..65535, wrapping from 65535 (or anything above) to 1.
uint32_t NextRequestId(uint32_t current);

std::vector<uint8_t> BuildDiscovery();
std::vector<uint8_t> BuildReadReg(uint16_t reqId, uint32_t address);
std::vector<uint8_t> BuildWriteReg(uint16_t reqId, uint32_t address, const uint8_t value[4]);
std::vector<uint8_t> BuildReadMem(uint16_t reqId, uint32_t address, uint16_t count);

// Where the data handed to the caller starts: 12 for READMEM_ACK, else 8.
size_t DataOffsetFor(uint16_t expectedAck);

// What CheckAck found in a datagram.
struct AckInfo {
  uint16_t status = 0;
  uint16_t acknowledge = 0;
  uint16_t length = 0;
  uint16_t ackId = 0;
  size_t dataOffset = 0;  // valid when the result is not NO_ANSWER, PACKET_UNAVAILABLE or INVALID_HEADER
};

// Checks one received datagram against the expected acknowledge (low byte
// compared) and id. Results: NO_ANSWER under 8 bytes, PACKET_UNAVAILABLE for
// another acknowledge or id, INVALID_HEADER when shorter than its data offset,
// otherwise EvaluateStatus(status). Never reads outside [data, data + size).
CAM_API_STATUS CheckAck(const uint8_t* data, size_t size, uint16_t expectedAck, uint16_t expectedId,
                        AckInfo* info);

// A known status word gives itself; 0x800D and every unknown word give UNKNOWN.
CAM_API_STATUS EvaluateStatus(uint16_t status);
// The detail log line for a status word, e.g. "[H] UdpSocket::[E:8006] Access Denied.".
std::string StatusLogLine(uint16_t status);

// Fills `info` from a discovery payload; false (record untouched) unless the
// payload is exactly 248 bytes.
bool FillCameraInfo(const uint8_t* payload, size_t size, CameraInfo& info);

// Text of a fixed-size field that may lack its terminator.
std::string FieldText(const char* field, size_t fieldSize);
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// Major and minor printed as "%d.%d" and read back as a number (1, 10 gives 1.1).
float VersionNumber(int major, int minor);

}  // namespace gvcp

/*
 * Builds the request datagrams sent to a camera and judges the acknowledges that come back. Each
 * builder gets a zeroed buffer from one helper and fills its payload at fixed offsets, so bytes it
 * does not write go out as zero. On the way in, CheckAck matches a datagram to its request, then
 * hands the status word to a table lookup that the log line also uses. Nothing here keeps state:
 * the caller holds the request id and passes the same one to the builder and to CheckAck.
 */
#include "GvcpProtocol.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace gvcp {

namespace {

std::vector<uint8_t> Header(uint16_t command, uint16_t payloadLength, uint16_t reqId) {
  std::vector<uint8_t> out(kHeaderSize + payloadLength, 0);
  WriteCommandHeader(out.data(), command, payloadLength, reqId);
  return out;
}

struct StatusEntry {
  uint16_t status;
  const char* text;
};

constexpr StatusEntry kStatusTexts[] = {
    {0x0000, "Success."},          {0x8001, "Not Implemented."}, {0x8002, "Invalid Parameter."},
    {0x8003, "Invalid Address."},  {0x8004, "Write Protect."},   {0x8005, "Bad Aligment."},
    {0x8006, "Access Denied."},    {0x8007, "Busy."},            {0x8008, "Local Problem."},
    {0x8009, "Message Mismatch."}, {0x800A, "Invalid Protocol."}, {0x800B, "No Message."},
    {0x800C, "Packet Unavailable."}, {0x800E, "Invalid Header."},
};

const StatusEntry* FindStatus(uint16_t status) {
  for (const StatusEntry& e : kStatusTexts)
    if (e.status == status) return &e;
  return nullptr;
}

void CopyField(char* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); }

}  // namespace

uint32_t NextRequestId(uint32_t current) {
  const uint32_t next = current + 1;
  // The test for 0 catches 0xFFFFFFFF, whose increment overflows to 0 and would otherwise pass the
  // range test.
  return (next > 0xFFFF || next == 0) ? 1 : next;
}

std::vector<uint8_t> BuildDiscovery() { return Header(DISCOVERY_CMD, 0, 0); }

std::vector<uint8_t> BuildReadReg(uint16_t reqId, uint32_t address) {
  std::vector<uint8_t> out = Header(READREG_CMD, 4, reqId);
  Store32(&out[8], address);
  return out;
}

std::vector<uint8_t> BuildWriteReg(uint16_t reqId, uint32_t address, const uint8_t value[4]) {
  std::vector<uint8_t> out = Header(WRITEREG_CMD, 8, reqId);
  Store32(&out[8], address);
  std::memcpy(&out[12], value, 4);
  return out;
}

std::vector<uint8_t> BuildReadMem(uint16_t reqId, uint32_t address, uint16_t count) {
  std::vector<uint8_t> out = Header(READMEM_CMD, 8, reqId);
  Store32(&out[8], address);
  Store16(&out[14], count);  // bytes 12-13 stay reserved zero
  return out;
}

// A READMEM acknowledge repeats the 4-byte address after its 8-byte header, so its data starts at
// 12.
size_t DataOffsetFor(uint16_t expectedAck) { return (expectedAck & 0xFF) == (READMEM_ACK & 0xFF) ? 12 : 8; }

CAM_API_STATUS CheckAck(const uint8_t* data, size_t size, uint16_t expectedAck, uint16_t expectedId,
                        AckInfo* info) {
  AckInfo local;
  AckInfo& out = info ? *info : local;
  // Cleared first, so that a datagram too short for a header leaves no fields from an earlier
  // call.
  out = AckInfo{};
  AckFields header;
  if (!ReadAckHeader(data, size, &header)) return STATUS_NO_ANSWER;
  out.status = header.status;
  out.acknowledge = header.acknowledge;
  out.length = header.length;
  out.ackId = header.ackId;
  // Compared before the status, so that a late answer to an earlier request is not taken as the
  // result of this one.
  if ((out.acknowledge & 0xFF) != (expectedAck & 0xFF) || out.ackId != expectedId) return STATUS_PACKET_UNAVAILABLE;
  const size_t offset = DataOffsetFor(expectedAck);
  // An 8-byte READMEM acknowledge ends here whatever its status says; the status word itself can
  // still be read from info.
  if (size < offset) return STATUS_INVALID_HEADER;
  out.dataOffset = offset;
  return EvaluateStatus(out.status);
}

// The receiver's own codes, such as 0x8FFE, are not in the table either and come out as
// STATUS_UNKNOWN.
CAM_API_STATUS EvaluateStatus(uint16_t status) { return FindStatus(status) ? status : STATUS_UNKNOWN; }

std::string StatusLogLine(uint16_t status) {
  const StatusEntry* e = FindStatus(status);
  char line[96];
  std::snprintf(line, sizeof line, "[H] UdpSocket::[%c:%04X] %s", status == 0 ? 'D' : 'E', status,
                e ? e->text : "Unknown Error.");
  return line;
}

bool FillCameraInfo(const uint8_t* p, size_t size, CameraInfo& info) {
  if (!p || size != kDiscoveryPayloadSize) return false;
  // The destination's size sets how much is copied, so each array must be as wide as its field in
  // the payload. A completely filled field has no terminator and has to be read through FieldText.
  CopyField(info.manufacturerName, p + kDiscManufacturer, sizeof info.manufacturerName);
  CopyField(info.modelName, p + kDiscModel, sizeof info.modelName);
  CopyField(info.deviceVersion, p + kDiscDeviceVersion, sizeof info.deviceVersion);
  CopyField(info.manufacturerSpecificInfo, p + kDiscManufacturerInfo, sizeof info.manufacturerSpecificInfo);
  CopyField(info.serialNumber, p + kDiscSerial, sizeof info.serialNumber);
  CopyField(info.userDefinedName, p + kDiscUserName, sizeof info.userDefinedName);
  info.protocolVersion = VersionNumber(Load16(p + kDiscVersionMajor), Load16(p + kDiscVersionMinor));
  std::memcpy(info.macAddress, p + kDiscMac, 6);
  std::memcpy(info.currentIp, p + kDiscCurrentIp, 4);
  std::memcpy(info.subnetMask, p + kDiscSubnetMask, 4);
  std::memcpy(info.defaultGateway, p + kDiscGateway, 4);
  return true;
}

std::string FieldText(const char* field, size_t fieldSize) {
  if (!field) return {};
  const void* end = std::memchr(field, 0, fieldSize);
  return std::string(field, end ? static_cast<const char*>(end) - field : fieldSize);
}

float VersionNumber(int major, int minor) {
  // Printed and read back, as the version is shown: 1.10 reads as 1.1.
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%d.%d", major, minor);
  float value = 0.0f;
  // from_chars ignores the locale and leaves 0 when parsing fails. Two ints and a point take at
  // most 23 characters, so n stays inside the buffer.
  if (n > 0) std::from_chars(text, text + n, value);
  return value;
}

}  // namespace gvcp

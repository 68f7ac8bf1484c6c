// Wire formats of the control channel: request bytes, acknowledge checks,
// discovery records and the big-endian register words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ByteOrderBE.h"
#include "GvcpProtocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Ack(uint16_t status, uint16_t ack, uint16_t id, Bytes payload = {}) {
  // An acknowledge is an 8-byte header of four big-endian 16-bit fields (status, acknowledge code,
  // payload length, request id) and then the payload. The length is taken from the payload, so
  // each datagram built here agrees with itself.
  Bytes out(8 + payload.size(), 0);
  gvcp::Store16(&out[0], status);
  gvcp::Store16(&out[2], ack);
  gvcp::Store16(&out[4], static_cast<uint16_t>(payload.size()));
  gvcp::Store16(&out[6], id);
  std::copy(payload.begin(), payload.end(), out.begin() + 8);
  return out;
}

// Bytes 4 and 5 hold the length of what follows the 8-byte header and bytes 6 and 7 the request
// id. A register read carries one address (length 4); a register write carries address and value
// (length 8).
TEST(GvcpWire, RequestDatagramsAreBigEndianWithTheirLengths) {
  EXPECT_EQ(gvcp::BuildDiscovery(), (Bytes{0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(gvcp::BuildReadReg(0x1234, 0x0A00), (Bytes{0x42, 0x01, 0x00, 0x80, 0x00, 0x04, 0x12, 0x34, 0x00, 0x00,
                                                       0x0A, 0x00}));
  // The value is given as bytes already in wire order and must appear unchanged at the end of the
  // datagram.
  const uint8_t value[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(gvcp::BuildWriteReg(7, 0x00010203, value),
            (Bytes{0x42, 0x01, 0x00, 0x82, 0x00, 0x08, 0x00, 0x07, 0x00, 0x01, 0x02, 0x03, 0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(gvcp::BuildReadMem(0xFFFF, 0x200, 512),
            (Bytes{0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0xFF, 0xFF, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00}));
}

// Id 0 is never the next one, which keeps it apart from the 0 in the discovery request. Values of
// 65535 and above go to 1, also those that do not fit the 16-bit field.
TEST(GvcpWire, RequestIdsRunFromOneAndWrapAfter65535ToOne) {
  const struct {
    uint32_t current, next;
  } cases[] = {{0, 1}, {1, 2}, {65534, 65535}, {65535, 1}, {70000, 1}, {0xFFFFFFFFu, 1}};
  for (const auto& c : cases) EXPECT_EQ(gvcp::NextRequestId(c.current), c.next) << c.current;
}

// A datagram under 8 bytes is no answer; a wrong code or id makes it another request's answer.
// Only after these checks does the device's status count, and codes without a known meaning become
// STATUS_UNKNOWN.
TEST(GvcpWire, AcknowledgeCheckGivesStatusOrReceiverResult) {
  const struct {
    Bytes datagram;
    uint16_t expectedAck, expectedId;
    CAM_API_STATUS result;
    // Where the data starts: 8 after the header, or 12 for a memory read, whose answer repeats the
    // 4 address bytes. It is 0 when the datagram is not accepted, but stays 8 when the right
    // datagram carries an error status.
    size_t dataOffset;
  } cases[] = {
      {Ack(0x0000, 0x0081, 5, {0, 0, 0, 1}), 0x0081, 5, 0x0000, 8},
      {Ack(0x8006, 0x0081, 5, {0, 0, 0, 0}), 0x0081, 5, 0x8006, 8},
      {Ack(0x800E, 0x0083, 9), 0x0083, 9, 0x800E, 8},
      {Ack(0x800D, 0x0081, 5, {0, 0, 0, 0}), 0x0081, 5, gvcp::STATUS_UNKNOWN, 8},
      {Ack(0x1234, 0x0081, 5, {0, 0, 0, 0}), 0x0081, 5, gvcp::STATUS_UNKNOWN, 8},
      // Only the low byte of the acknowledge code counts.
      {Ack(0x0000, 0x7F81, 5, {0, 0, 0, 1}), 0x0081, 5, 0x0000, 8},
      {Ack(0x0000, 0x0083, 5), 0x0081, 5, gvcp::STATUS_PACKET_UNAVAILABLE, 0},
      {Ack(0x0000, 0x0081, 4, {0, 0, 0, 1}), 0x0081, 5, gvcp::STATUS_PACKET_UNAVAILABLE, 0},
      // READMEM data follows the echoed address.
      {Ack(0x0000, 0x0085, 3, {0, 0, 2, 0, 'a', 'b'}), 0x0085, 3, 0x0000, 12},
      {Ack(0x0000, 0x0085, 3, {0, 0}), 0x0085, 3, gvcp::STATUS_INVALID_HEADER, 0},
      {Bytes{0, 0, 0, 0x81, 0, 0, 0}, 0x0081, 0, gvcp::STATUS_NO_ANSWER, 0},
      {Bytes{}, 0x0081, 0, gvcp::STATUS_NO_ANSWER, 0},
  };
  int row = 0;
  for (const auto& c : cases) {
    // A new record for each row, so an offset left by the row before cannot satisfy this one.
    gvcp::AckInfo info;
    EXPECT_EQ(gvcp::CheckAck(c.datagram.data(), c.datagram.size(), c.expectedAck, c.expectedId, &info), c.result)
        << "row " << row;
    EXPECT_EQ(info.dataOffset, c.dataOffset) << "row " << row;
    ++row;
  }
}

// The lines are compared in full, so a changed letter in the text fails here. Status 0 is tagged D
// and the errors E, with the code as four hexadecimal digits.
TEST(GvcpWire, StatusDetailLines) {
  EXPECT_EQ(gvcp::StatusLogLine(0x0000), "[H] UdpSocket::[D:0000] Success.");
  EXPECT_EQ(gvcp::StatusLogLine(0x8005), "[H] UdpSocket::[E:8005] Bad Aligment.");
  EXPECT_EQ(gvcp::StatusLogLine(0x800C), "[H] UdpSocket::[E:800C] Packet Unavailable.");
  EXPECT_EQ(gvcp::StatusLogLine(0x800D), "[H] UdpSocket::[E:800D] Unknown Error.");
  // Walks the whole error range: each code stands for itself except 0x800D, the gap in the list.
  for (uint16_t s = 0x8001; s <= 0x800E; ++s)
    EXPECT_EQ(gvcp::EvaluateStatus(s), s == 0x800D ? gvcp::STATUS_UNKNOWN : s) << std::hex << s;
}

TEST(GvcpWire, DiscoveryRecordOnlyFromExactly248Bytes) {
  // Zero filled, so the shorter texts written below end at the first zero after them.
  Bytes payload(248, 0);
  gvcp::Store16(&payload[0], 1);
  gvcp::Store16(&payload[2], 2);
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(&payload[10], mac, 6);
  const uint8_t ip[4] = {10, 77, 0, 1}, mask[4] = {255, 255, 255, 0}, gw[4] = {10, 77, 0, 254};
  std::memcpy(&payload[36], ip, 4);
  std::memcpy(&payload[52], mask, 4);
  std::memcpy(&payload[68], gw, 4);
  // Fills bytes 72 to 103 completely and touches the model name at 104. Text that was not bounded
  // by its field would read on into "Model-X".
  std::memset(&payload[72], 'M', 32);  // manufacturer without terminator
  std::memcpy(&payload[104], "Model-X", 7);
  std::memcpy(&payload[216], "SERIAL", 6);

  // One byte short, one too long and empty. The record must stay untouched in each case, which the
  // model name shows.
  for (size_t size : {247u, 249u, 0u}) {
    CameraInfo info{};
    Bytes sized = payload;
    sized.resize(size);
    EXPECT_FALSE(gvcp::FillCameraInfo(sized.data(), sized.size(), info)) << size;
    EXPECT_EQ(info.modelName[0], 0) << size;
  }

  CameraInfo info{};
  // A marker that the fill must leave in place: it writes single fields and does not clear the
  // record.
  info.vendorBlock[0] = 0x5A;
  ASSERT_TRUE(gvcp::FillCameraInfo(payload.data(), payload.size(), info));
  EXPECT_EQ(info.vendorBlock[0], 0x5A);  // discovery leaves the vendor block alone
  EXPECT_FLOAT_EQ(info.protocolVersion, 1.2f);
  EXPECT_EQ(0, std::memcmp(info.macAddress, mac, 6));
  EXPECT_EQ(0, std::memcmp(info.currentIp, ip, 4));
  EXPECT_EQ(0, std::memcmp(info.subnetMask, mask, 4));
  EXPECT_EQ(0, std::memcmp(info.defaultGateway, gw, 4));
  EXPECT_EQ(gvcp::FieldText(info.modelName), "Model-X");
  EXPECT_EQ(gvcp::FieldText(info.serialNumber), "SERIAL");
  EXPECT_EQ(gvcp::FieldText(info.manufacturerName), std::string(32, 'M'));
}

// The minor number is set behind the point as digits, so 10 gives 1.10, the same number as 1.1.
// Versions 1.1 and 1.10 cannot be told apart afterwards.
TEST(GvcpWire, VersionIsPrintedAndReadBack) {
  EXPECT_FLOAT_EQ(gvcp::VersionNumber(1, 2), 1.2f);
  EXPECT_FLOAT_EQ(gvcp::VersionNumber(1, 10), 1.1f);
  EXPECT_FLOAT_EQ(gvcp::VersionNumber(2, 0), 2.0f);
  EXPECT_FLOAT_EQ(gvcp::VersionNumber(0, 0), 0.0f);
}

// A read needs all its bytes inside the array. At offset 1 a 32-bit read would need bytes 1 to 4
// of an array that ends at 3, and the result is 0, not a value made of the three bytes present.
TEST(GvcpByteOrder, ReadsAreBigEndianAndBounded) {
  const QByteArray word = QByteArray::fromHex("3fc00000");  // 1.5f
  EXPECT_EQ(ReadU32BE(word, 0), 0x3FC00000u);
  EXPECT_FLOAT_EQ(ReadFloatBE(word, 0), 1.5f);
  EXPECT_EQ(ReadU16BE(word, 0), 0x3FC0);
  EXPECT_EQ(ReadU16BE(word, 2), 0x0000);
  EXPECT_EQ(ReadByteAt(word, 0), 0x3F);
  // Past the end: 0, never a read outside the array.
  EXPECT_EQ(ReadU32BE(word, 1), 0u);
  EXPECT_FLOAT_EQ(ReadFloatBE(word, 2), 0.0f);
  EXPECT_EQ(ReadU16BE(word, 3), 0);
  EXPECT_EQ(ReadByteAt(word, 4), 0);
  EXPECT_EQ(ReadByteAt(word, -1), 0);
  EXPECT_EQ(ReadU16BE(nullptr), 0);
  EXPECT_EQ(SwapU16(0x1234), 0x3412);
  EXPECT_EQ(SwapU32(0x12345678u), 0x78563412u);
}

TEST(GvcpByteOrder, PackedRegisterWords) {
  // Old contents show that packing replaces the array and does not append to it.
  QByteArray out = "junk";
  // Narrow values sit at the low end of a 4-byte register word: 0x7F goes to the last byte, a
  // 16-bit value to the last two.
  PackByte(0x7F, out);
  EXPECT_EQ(out.toHex(), "0000007f");
  PackU16BE(0xABCD, out);
  EXPECT_EQ(out.toHex(), "0000abcd");
  PackU32BE(0x01020304, out);
  EXPECT_EQ(out.toHex(), "01020304");
  PackFloatBE(5.0f, out);
  EXPECT_EQ(out.toHex(), "40a00000");
  // With an explicit offset and size the value goes to that place in a zeroed array of that size,
  // here bytes 0 and 1 of 6.
  PackU16BE(0x0102, out, 0, 6);
  EXPECT_EQ(out.toHex(), "010200000000");
}

}  // namespace

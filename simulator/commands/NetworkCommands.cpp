// Network settings: stored in the settings image and answered back; the
// simulated body has no network port. Values travel as 16-bit numbers.
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

constexpr int kAssistCameraMac = 1472, kDhcpEnable = 1496, kIpVersion = 1500, kBoardNoSize = 64, kBoardNoWire = 13;

// One row per setting: the request code, the offset of its first value in the settings image, how
// many values it has, and the highest value an external request may send. Each value fills its own
// 4-byte cell in the image.
struct NetField {
  int set;
  int off;
  int count;
  uint32_t max;
};

const NetField kFields[] = {
    {0x5000, img::IP_address, 4, 255},      {0x5004, img::Subnet_mask, 4, 255}, {0x5008, img::Gateway_address, 4, 255},
    {0x5010, img::IPV6_address, 8, 255},    {0x5014, img::IPV6_Prefix, 2, 255}, {0x5018, kDhcpEnable, 1, 1},
    {0x5020, img::MAC_address, 6, 255},     {0x5028, kAssistCameraMac, 6, 255}, {0x50FF, kIpVersion, 1, 1},
};

}  // namespace

int SimCmd_Network(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  const bool query = (code & 0x0800) != 0;
  // The second query codes 5840-5854 answer as 5800-5814.
  int set = query ? code - 0x0800 : code;
  // Folds the second block onto the first: 0x5850 becomes 0x5050 by dropping the query bit, then
  // 0x5010, so it answers from the IPV6_address row.
  const bool second = query && set >= 0x5040 && set <= 0x5054;
  if (second) set -= 0x40;
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);

  if (set == 0x5024) {
    if (!query) {
      const uint8_t zeros[kBoardNoSize] = {};
      // Clears all 64 bytes before the 13 from the packet go in, so that no tail of an earlier,
      // longer content stays behind them.
      s.SetImgBytes(img::Board_No, zeros, sizeof zeros);
      s.SetImgBytes(img::Board_No, packet + 6, kBoardNoWire);
      return AcceptReply(w, packet, captured);
    }
    s.ImgBytes(img::Board_No, reply + 6, kBoardNoWire);
    return SendFilledReply(w, reply, captured);
  }
  const NetField* f = nullptr;
  for (const auto& e : kFields)
    if (e.set == set && !(second && set > 0x5014)) f = &e;
  if (!f) return Refuse(w, packet, captured, kSimErrNotInTable);

  if (!query) {
    // Eight places match the largest count in kFields; a row with more values needs a larger array
    // here.
    uint16_t values[8];
    for (int i = 0; i < f->count; ++i) {
      values[i] = static_cast<uint16_t>(packet[6 + 2 * i] << 8 | packet[7 + 2 * i]);
      if (w.External && values[i] > f->max) return Refuse(w, packet, captured, kSimErrRange);
    }
    // Stored only after all values have passed, so a refused request leaves the setting as it was.
    for (int i = 0; i < f->count; ++i) s.SetImg(f->off + 4 * i, values[i]);
    return AcceptReply(w, packet, captured);
  }
  for (int i = 0; i < f->count; ++i) {
    // Only the low 16 bits of the cell travel, high byte first: 300 goes out as 1, 44.
    const auto v = static_cast<uint16_t>(s.Img(f->off + 4 * i));
    reply[6 + 2 * i] = static_cast<uint8_t>(v >> 8);
    reply[7 + 2 * i] = static_cast<uint8_t>(v);
  }
  return SendFilledReply(w, reply, captured);
}

}  // namespace ka7::sim

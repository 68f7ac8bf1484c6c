// Nosepiece limit setting, upper X and Y soft limits, ZLK options, Dia LED
// levels per nosepiece position and the LED illuminator modes (12xx/1Axx part).
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// Number of 32-bit level slots, 4 bytes apart, in the settings image, and also the number of
// values in the reply to a read.
constexpr int kDiaLedPositions = 6;
constexpr uint32_t kMaxDiaLedLevel = 2100;


// Reads or sets the upper limit of one stage axis. Both directions pass the same 3 and bit, 6 for
// X and 7 for Y, to Cleared and Marked, so a change to one call has to be made in the other as
// well.
int UpperLimit(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, bool x) {
  CKa7SimData& s = w.Store();
  const int field = x ? img::XStage_UpperLimit : img::YStage_UpperLimit;
  const int bit = x ? 6 : 7;
  if (query) {
    const int32_t v = s.Img(field);
    return Cleared(w, packet, captured, 3, bit, &v, 1);
  }
  const int32_t limit = Param(packet, 1);
  if (w.External && (limit < 10000 || limit > (x ? 570000 : 375000)))
    return Refuse(w, packet, captured, kSimErrRange);
  const int32_t pos = s.Live(x ? lv::st::XStage_Pos : lv::st::YStage_Pos);
  const bool atLimit = s.Live(x ? lv::st::XStage_Limit : lv::st::YStage_Limit) != 0;
  // These tests hold for internal requests too. The position must lie within both the new limit
  // and the stored one: at position 200000 with 150000 stored, even a new limit of 300000 is
  // refused. The limit flag counts only while MarkBothSets is 0.
  if (pos > limit || pos > s.Img(field) || (w.MarkBothSets == 0 && atLimit))
    return Refuse(w, packet, captured, kSimErrRefused);
  s.SetImg(field, limit);
  return Marked(w, packet, captured, 3, bit);
}

// The option lives in the live state, not in the settings image, so a write is announced with
// SignalChange instead of going through Marked.
int ZlkOption(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int field) {
  CKa7SimData& s = w.Store();
  if (query) {
    const int32_t v = s.Live(field);
    return AcceptReply(w, packet, captured, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  // The unsigned cast makes one comparison cover both ends: -1 turns into 4294967295 and is
  // refused like 2.
  if (w.External && static_cast<uint32_t>(v) > 1) return Refuse(w, packet, captured, kSimErrRange);
  s.SetLive(field, v);
  s.SignalChange(false);
  return AcceptReply(w, packet, captured);
}

// A read returns all six levels at once, while a write sets the level of a single position.
int DiaLedLevels(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  if (query) {
    int32_t levels[kDiaLedPositions];
    for (int i = 0; i < kDiaLedPositions; ++i) levels[i] = s.Img(kDiaLedLevels + 4 * i);
    return AcceptReply(w, packet, captured, levels, kDiaLedPositions);
  }
  const int32_t position = Param(packet, 1), level = Param(packet, 2);
  const bool known = position >= 1 && position <= kDiaLedPositions;
  if (w.External && (!known || static_cast<uint32_t>(level) > kMaxDiaLedLevel))
    return Refuse(w, packet, captured, kSimErrRange);
  // An internal request with a position outside 1 to 6 is accepted but writes nothing, which keeps
  // the offset inside the table. Position 1 maps to offset 0 and position 6 to offset 20.
  if (known) s.SetImg(kDiaLedLevels + 4 * (position - 1), level);
  return AcceptReply(w, packet, captured);
}

// Serves two settings of the LED units: the trigger enable, 0 or 1, when trigger is set, and
// otherwise the sync mode, 0 to 2. Firmware, mounting and the shared block are tested before the
// parameter, for reads as well as writes.
int LedMode(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, bool trigger) {
  CKa7SimData& s = w.Store();
  if (s.MainFirmwareNumber() < 140) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (s.Live(lv::acc::Brisa) == 0) return Refuse(w, packet, captured, kSimErrNotMounted);
  // Without the LED units' shared block there is nothing to read or write.
  if (!s.Brisa.IsOpen()) return Refuse(w, packet, captured, kSimErrNotMounted);
  if (query) {
    const int32_t v = trigger ? (s.Brisa.GetTriggerEnable(0) != 0 ? 1 : 0) : s.Brisa.GetSyncMode(0);
    return AcceptReply(w, packet, captured, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  if (w.External && (v < 0 || v > (trigger ? 1 : 2))) return Refuse(w, packet, captured, kSimErrRange);
  if (trigger)
    s.Brisa.SetTriggerEnable(0, v != 0 ? 1 : 0);
  else
    s.Brisa.SetSyncMode(0, v);
  return AcceptReply(w, packet, captured);
}

}  // namespace

int SimCmd_LimitOptions(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  // Bit 0800 tells a read from a write. Code 1A1C is the read of 121C, so clearing the bit lets
  // both share one case below.
  const bool query = (code & 0x0800) != 0;
  const int set = code & ~0x0800;
  // Handled ahead of the body check, so the lamp levels can be read and set on every controller
  // type. The other codes need the E body.
  if (set == 0x121C) return DiaLedLevels(w, packet, captured, query);
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  switch (set) {
    case 0x1200: {
      if (query) {
        const int32_t first = s.Img(img::NosepieceDir);
        // A stored direction outside 0 to 2 is reported as 0; the image itself keeps its value.
        const int32_t values[2] = {first >= 0 && first <= 2 ? first : 0, s.Img(img::NosepieceLimitSwitch)};
        return Cleared(w, packet, captured, 3, 0, values, 2);
      }
      const int32_t first = Param(packet, 1), second = Param(packet, 2);
      if (w.External && (static_cast<uint32_t>(first) > 2 || static_cast<uint32_t>(second) > 1))
        return Refuse(w, packet, captured, kSimErrRange);
      s.SetImg(img::NosepieceDir, first);
      s.SetImg(img::NosepieceLimitSwitch, second);
      return Marked(w, packet, captured, 3, 0);
    }
    case 0x1208:
    case 0x120C:
      return UpperLimit(w, packet, captured, query, set == 0x1208);
    case 0x1210:
      return ZlkOption(w, packet, captured, query, lv::rz::ZLK_Type);
    case 0x1214:
      return ZlkOption(w, packet, captured, query, lv::rz::ZLK_Dish);
    case 0x1238:
    case 0x123C:
      return LedMode(w, packet, captured, query, set == 0x123C);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim

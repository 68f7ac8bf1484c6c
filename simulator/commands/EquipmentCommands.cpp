// Mounted equipment: the equipment code of each slot and the mounted-unit codes
// of the turrets, the main branches, the transmitted-light lamp and the shutters.
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

constexpr int kEquipmentSlots = 100, kGroupSize = 11, kGroups = 5, kCodeBytes = 8;

// Slots count from 1, and slot 0 is not used because a zero slot number ends a list. The slot is
// not checked here; both callers keep it within 1 to 100 first.
int SlotOffset(int slot) { return img::ManualUnits + img::ManualUnitSize * slot; }

// Exchanges codes 1 and 2 and leaves 0 as it is, so swapping twice restores these three values.
// Any other code becomes 1.
int32_t Swapped(int32_t v) { return v == 0 ? 0 : (v == 1 ? 2 : 1); }

// Reads up to five groups of 11 bytes from byte 6, each a two-byte slot number, high byte first,
// followed by eight code bytes. Groups stored before a refused one stay stored.
int SetCodes(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  for (int k = 0; k < kGroups; ++k) {
    const uint8_t* g = packet + 6 + kGroupSize * k;
    const int slot = g[0] << 8 | g[1];
    if (slot == 0) break;
    if (slot < 1 || slot > kEquipmentSlots) {
      if (w.External) return Refuse(w, packet, captured, kSimErrRange);
      continue;  // never written outside the slot table
    }
    // One byte longer than the code and zeroed, so the stored code always ends in a zero byte,
    // even when all eight bytes are used.
    uint8_t code[kCodeBytes + 1] = {};
    for (int i = 0; i < kCodeBytes; ++i) code[i] = g[2 + i];
    s.SetImgBytes(SlotOffset(slot), code, sizeof code);
  }
  s.MarkChangedGr1(1, 6, w.MarkBothSets != 0);
  s.SignalChange(true);
  return AcceptReply(w, packet, captured);
}

// The request packs its slot numbers two bytes apart, while the answer spaces its groups 11 bytes
// apart: the third slot is read from byte 10 and answered at byte 28. An internal slot outside the
// table is skipped and leaves its place in the answer unfilled.
int QueryCodes(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  for (int k = 0; k < kGroups; ++k) {
    const int slot = packet[6 + 2 * k] << 8 | packet[7 + 2 * k];
    if (slot == 0) break;
    if (slot < 1 || slot > kEquipmentSlots) {
      if (w.External) return Refuse(w, packet, captured, kSimErrRange);
      continue;
    }
    uint8_t group[kGroupSize] = {};
    group[0] = static_cast<uint8_t>(slot >> 8);
    group[1] = static_cast<uint8_t>(slot);
    s.ImgBytes(SlotOffset(slot), group + 2, kCodeBytes);
    // A fifth group would run into the id words and the sequence number: only
    // what fits before them is answered.
    const int at = 6 + kGroupSize * k;
    for (int i = 0; i < kGroupSize && at + i < kAnswerDataEnd; ++i) reply[at + i] = group[i];
  }
  s.ClearChangedGr1(1, 6);
  s.SignalChange(true);
  return SendFilledReply(w, reply, captured);
}

// Setting takes no parameter: it exchanges codes 1 and 2 in each of the two fields separately, so
// 1 and 2 become 2 and 1, but 1 and 0 become 2 and 0.
int SwapPair(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int first, int second, int bit,
             bool query) {
  CKa7SimData& s = w.Store();
  if (query) {
    const int32_t values[2] = {s.Live(first), s.Live(second)};
    s.ClearChangedGr1(5, bit);
    s.SignalChange(true);
    return AcceptReply(w, packet, captured, values, 2);
  }
  s.SetLive(first, Swapped(s.Live(first)));
  s.SetLive(second, Swapped(s.Live(second)));
  s.MarkChangedGr1(5, bit, w.MarkBothSets != 0);
  s.SignalChange(true);
  return AcceptReply(w, packet, captured);
}

int Lamp(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  if (query) {
    // Two live fields are folded into one answer. A halogen lamp wins: the answer is then 1,
    // whatever the LED field holds.
    const int32_t v = s.Live(lv::acc::Dia_Halogen) != 0 ? 1 : s.Live(lv::acc::Dia_LED);
    s.ClearChangedGr1(5, 7);
    s.SignalChange(true);
    return AcceptReply(w, packet, captured, &v, 1);
  }
  // The unsigned cast lets one comparison refuse negative values too: -1 becomes 4294967295, which
  // is above 2.
  const auto v = static_cast<uint32_t>(Param(packet, 1));
  if (w.External && v > 2) return Refuse(w, packet, captured, kSimErrRange);
  if (v == 0) {
    s.SetLive(lv::acc::Dia_Halogen, 0);
    if (s.Live(lv::acc::Dia_LED) > 0) s.SetLive(lv::acc::Dia_LED, 1);
  } else if (v == 1) {
    // The LED field can stay as it is, because the query looks at the halogen field first.
    s.SetLive(lv::acc::Dia_Halogen, 1);
  } else if (v == 2) {
    s.SetLive(lv::acc::Dia_LED, 2);
    s.SetLive(lv::acc::Dia_Halogen, 0);
  }
  s.MarkChangedGr1(5, 7, w.MarkBothSets != 0);
  s.SignalChange(true);
  return AcceptReply(w, packet, captured);
}

// Serves both shutters, with field choosing which one. Unlike the other settings here it marks no
// change group, and it signals the change with false instead of true.
int Shutter(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int field, bool query) {
  CKa7SimData& s = w.Store();
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (query) {
    const int32_t v = s.Live(field);
    return AcceptReply(w, packet, captured, &v, 1);
  }
  const auto v = static_cast<uint32_t>(Param(packet, 1));
  if (w.External && v > 3) return Refuse(w, packet, captured, kSimErrRange);
  s.SetLive(field, static_cast<int32_t>(v));
  s.SignalChange(false);
  return AcceptReply(w, packet, captured);
}

}  // namespace

// Bit 0x0800 turns a setting into its query, so 1800 reads what 1000 stores. Clearing the bit lets
// each pair share one case, with query passed on to choose the direction.
int SimCmd_Equipment(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  const int code = packet[2] << 8 | packet[3];
  const bool query = (code & 0x0800) != 0;
  switch (code & ~0x0800) {
    case 0x1000:
      return query ? QueryCodes(w, packet, captured) : SetCodes(w, packet, captured);
    case 0x1004:
      return SwapPair(w, packet, captured, lv::acc::Turret1, lv::acc::Turret2, 5, query);
    case 0x1008:
      return SwapPair(w, packet, captured, lv::acc::MOSA_MainBranch1, lv::acc::MOSA_MainBranch2, 6, query);
    case 0x100C:
      return Lamp(w, packet, captured, query);
    case 0x1010:
      return Shutter(w, packet, captured, lv::acc::Shutter1, query);
    case 0x1014:
      return Shutter(w, packet, captured, lv::acc::Shutter2, query);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim

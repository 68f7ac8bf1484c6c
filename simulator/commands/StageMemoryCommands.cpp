// Nosepiece toggle pairs, soft-limit switches, stored Z and XY positions and the
// TIRF directions of the E body (14xx/1Cxx).
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// Keeps the nosepiece toggle pairs, the soft-limit switches, the position memories and the TIRF
// directions. SimCmd_StageMemory tests the body type and the firmware, then picks a helper by set
// code. The helpers for settings-image values end in Finish, which marks the change bit on a set,
// clears it on a query, signals and answers. TirfDirection works on the live state instead and
// keeps no change bit. The value kUnset is let through the range checks for Z and X, so a memory
// slot can be stored as unset.
constexpr int32_t kUnset = -999999;
constexpr int kMemorySlots = 4;

// Parameter 1 picks the pair for queries too, so a query must carry it; the answer repeats it
// ahead of the two positions.
int Toggle(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  const int32_t t = Param(packet, 1), a = Param(packet, 2), b = Param(packet, 3);
  if (w.External && !(s.Live(lv::acc::Nosepiece) & 1)) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (w.External && Out(t, 1, 2)) return Refuse(w, packet, captured, kSimErrRange);
  const int first = t == 1 ? img::NosepieceToggle1_1 : img::NosepieceToggle2_1;
  const int second = t == 1 ? img::NosepieceToggle1_2 : img::NosepieceToggle2_2;
  if (query) {
    const int32_t values[3] = {t, s.Img(first), s.Img(second)};
    return Finish(w, packet, captured, true, 3, 2, values, 3);
  }
  // Two equal positions are refused even for internal requests, which otherwise skip the range
  // check.
  if ((w.External && (Out(a, 1, 6) || Out(b, 1, 6))) || a == b) return Refuse(w, packet, captured, kSimErrRange);
  s.SetImg(first, a);
  s.SetImg(second, b);
  return Finish(w, packet, captured, false, 3, 2);
}

// External requests need the axis word to be exactly 1. The bit is the one that the matching limit
// setting 1304, 1308 or 130C uses in group 3.
int LimitSwitch(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int axis, int off, int bit) {
  CKa7SimData& s = w.Store();
  if (w.External && s.Live(axis) != 1) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (query) {
    const int32_t v = s.Img(off);
    return Finish(w, packet, captured, true, 3, bit, &v, 1);
  }
  const int32_t v = Param(packet, 1);
  if (w.External && Out(v, 0, 1)) return Refuse(w, packet, captured, kSimErrRange);
  s.SetImg(off, v);
  return Finish(w, packet, captured, false, 3, bit);
}

// A set writes one slot, while a query ignores the parameters and answers all four.
int ZMemory(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  if (query) {
    int32_t values[kMemorySlots];
    for (int i = 0; i < kMemorySlots; ++i) values[i] = s.Img(img::ZMemory + 4 * i);
    return Finish(w, packet, captured, true, 6, 0, values, kMemorySlots);
  }
  const int32_t n = Param(packet, 1), z = Param(packet, 2);
  // Internal requests out of the four slots are refused too: nothing outside them is written.
  if (Out(n, 1, kMemorySlots) || (z != kUnset && Out(z, 0, 1000000))) return Refuse(w, packet, captured, kSimErrRange);
  // Slots count from 1 in the request: slot 3 lies at ZMemory + 8.
  s.SetImg(img::ZMemory + 4 * (n - 1), z);
  return Finish(w, packet, captured, false, 6, 0);
}

// The answer holds the four X values first and then the four Y values, so slot 2 is found in
// values[1] and values[5].
int XYMemory(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  if (query) {
    int32_t values[2 * kMemorySlots];
    for (int i = 0; i < kMemorySlots; ++i) {
      values[i] = s.Img(img::XMemory + 4 * i);
      values[kMemorySlots + i] = s.Img(img::YMemory + 4 * i);
    }
    return Finish(w, packet, captured, true, 6, 1, values, 2 * kMemorySlots);
  }
  const int32_t n = Param(packet, 1), x = Param(packet, 2), y = Param(packet, 3);
  // Only X may carry kUnset. Y is checked in every case, so clearing a slot takes x = -999999 with
  // a y in range, such as 0.
  if (Out(n, 1, kMemorySlots) || (x != kUnset && Out(x, -570000, 570000)) || Out(y, -375000, 375000))
    return Refuse(w, packet, captured, kSimErrRange);
  s.SetImg(img::XMemory + 4 * (n - 1), x);
  // An unset X makes Y unset too, so that a slot is not left half filled.
  s.SetImg(img::YMemory + 4 * (n - 1), x == kUnset ? kUnset : y);
  return Finish(w, packet, captured, false, 6, 1);
}

// Each unit takes 8 bytes, X then Y, in both the flags and the positions; unit 2 starts 16 bytes
// after the first.
int TirfDirection(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int unit) {
  CKa7SimData& s = w.Store();
  const int flagX = lv::au::TIRF1InvertX + 8 * unit, flagY = flagX + 4;
  const int posX = lv::au::TIRF1X + 8 * unit, posY = posX + 4;
  if (query) {
    const int32_t values[2] = {s.Live(flagX), s.Live(flagY)};
    return AcceptReply(w, packet, captured, values, 2);
  }
  const int32_t fx = Param(packet, 1), fy = Param(packet, 2);
  if (w.External && (Out(fx, 0, 1) || Out(fy, 0, 1))) return Refuse(w, packet, captured, kSimErrRange);
  // The stored position keeps naming the same place, now in the new direction.
  if (fx != s.Live(flagX)) s.SetLive(posX, -s.Live(posX));
  if (fy != s.Live(flagY)) s.SetLive(posY, -s.Live(posY));
  // The flags are written after both comparisons, which need the old values. A position of 300
  // becomes -300 when its flag goes from 0 to 1, and sending 1 again leaves it at -300.
  s.SetLive(flagX, fx);
  s.SetLive(flagY, fy);
  s.SignalChange(false);
  return AcceptReply(w, packet, captured);
}

}  // namespace

int SimCmd_StageMemory(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  const bool query = (code & 0x0800) != 0;
  const int set = code & ~0x0800;
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  const int v = s.MainFirmwareNumber();
  // The query bit is already removed from set, so these firmware limits hold for queries and sets
  // alike: above 110 for the memories, 130 or later for the TIRF directions.
  if (set >= 0x1410 && set <= 0x1414 && !(v > 110)) return Refuse(w, packet, captured, kSimErrNotInTable);
  if (set >= 0x1418 && set <= 0x1420 && !(v >= 130)) return Refuse(w, packet, captured, kSimErrNotInTable);
  switch (set) {
    case 0x1400:
      return Toggle(w, packet, captured, query);
    case 0x1404:
      return LimitSwitch(w, packet, captured, query, lv::acc::ZStage, img::ZStage_EnableLimit, 5);
    case 0x1408:
      return LimitSwitch(w, packet, captured, query, lv::acc::XStage, img::XStage_EnableLimit, 6);
    case 0x140C:
      return LimitSwitch(w, packet, captured, query, lv::acc::YStage, img::YStage_EnableLimit, 7);
    case 0x1410:
      return ZMemory(w, packet, captured, query);
    case 0x1414:
      return XYMemory(w, packet, captured, query);
    case 0x1418:
    case 0x141C:
    case 0x1420:
      // Codes 1418, 141C and 1420 give units 0, 1 and 2.
      return TirfDirection(w, packet, captured, query, (set - 0x1418) / 4);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim

// Objective focus correction and coaxial X/Y correction per nosepiece position
// (1204, 1220-122A and their queries), applied by the nosepiece move.
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

constexpr int kRevolverPositions = 6;

// Positions count from 1: position 1 is the base itself and position 6 lies 20 bytes further. None
// of these four helpers checks its argument, so a position from a packet or from live data has to
// be checked before it is passed in.
int ZOff(int p) { return img::ZStage_Collar1 + 4 * (p - 1); }
int FlagOff(int p) { return img::XYCoaxial_Revolver1_Enabled + 4 * (p - 1); }
int XOff(int p) { return kCoaxialX + 4 * (p - 1); }
int YOff(int p) { return kCoaxialY + 4 * (p - 1); }

// Calls f with positions 1 to 6 and stores the results from index 0, the order in which the
// queries answer them.
template <typename F>
void SixValues(int32_t out[kRevolverPositions], F f) {
  for (int p = 1; p <= kRevolverPositions; ++p) out[p - 1] = f(p);
}

// Works on the position the nosepiece is set to, not on one named in the packet: 0 forgets its
// focus correction, 1 records the current Z position as the correction, and 9 forgets all six.
int FocusAction(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t action = Param(packet, 1);
  const int32_t p = s.Live(lv::st::NosepieceTarget);
  if (p == 0) return Refuse(w, packet, captured, kSimErrBlocked);
  // Internal requests with a corrupt position are refused too: nothing outside the six values is written.
  if (p < 1 || p > kRevolverPositions) return Refuse(w, packet, captured, kSimErrRange);
  if (action == 0) {
    s.SetImg(ZOff(p), kCorrectionUnset);
  } else if (action == 1) {
    // Recording is refused while focus correction is switched on; forgetting is allowed in either
    // state.
    if (s.Img(img::ZStage_EnableCollar) != 0) return Refuse(w, packet, captured, kSimErrBlocked);
    s.SetImg(ZOff(p), s.Live(lv::st::ZStage_Pos));
  } else if (action == 9) {
    for (int i = 1; i <= kRevolverPositions; ++i) s.SetImg(ZOff(i), kCorrectionUnset);
  }
  return Marked(w, packet, captured, 3, 3);
}

// Counterpart of FocusAction for the stage, with three words per position: a flag, X and Y. The
// flag tells whether a correction was recorded, so an X or Y of 0 can be a real value.
int CoaxialAction(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int32_t action = Param(packet, 1);
  if (action != 0 && action != 1 && action != 9) return Refuse(w, packet, captured, kSimErrRange);
  const int32_t p = s.Live(lv::st::NosepieceTarget);
  if (p == 0) return Refuse(w, packet, captured, kSimErrBlocked);
  // Clearing all positions does not use the current one, so this comes before the range check;
  // only a position of 0 has been refused by now.
  if (action == 9) {
    for (int i = 1; i <= kRevolverPositions; ++i) {
      s.SetImg(FlagOff(i), 0);
      s.SetImg(XOff(i), 0);
      s.SetImg(YOff(i), 0);
    }
    return Marked(w, packet, captured, 3, 4);
  }
  if (p < 1 || p > kRevolverPositions) return Refuse(w, packet, captured, kSimErrRange);
  if (action == 1 && s.Img(img::XYCoaxial_Enabled) != 0) return Refuse(w, packet, captured, kSimErrBlocked);
  // The action is 0 or 1 here and serves as the flag itself. Clearing also zeroes X and Y, so the
  // queries for them return 0 for a cleared position.
  s.SetImg(FlagOff(p), action);
  s.SetImg(XOff(p), action == 1 ? s.Live(lv::st::XStage_Pos) : 0);
  s.SetImg(YOff(p), action == 1 ? s.Live(lv::st::YStage_Pos) : 0);
  return Marked(w, packet, captured, 3, 4);
}

// Stores values given by the client for a position it names, without involving the current stage
// or nosepiece position. An unknown position is refused for external requests; an internal one is
// accepted, but nothing is stored.
int DirectSet(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool coaxial) {
  CKa7SimData& s = w.Store();
  const int32_t p = Param(packet, 1);
  const bool known = p >= 1 && p <= kRevolverPositions;
  if (w.External && !known) return Refuse(w, packet, captured, kSimErrRange);
  if (known) {
    if (coaxial) {
      s.SetImg(XOff(p), Param(packet, 2));
      s.SetImg(YOff(p), Param(packet, 3));
    } else {
      s.SetImg(ZOff(p), Param(packet, 2));
    }
  }
  return AcceptReply(w, packet, captured);
}

}  // namespace

int SimCmd_Corrections(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  // The two direct settings need main firmware 220 or later: 219 is refused, 220 passes.
  if ((code == 0x1222 || code == 0x122A) && s.MainFirmwareNumber() < 220)
    return Refuse(w, packet, captured, kSimErrNotInTable);
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  int32_t six[kRevolverPositions];
  switch (code) {
    case 0x1204:
      s.SetImg(img::ZStage_EnableCollar, Param(packet, 1) != 0 ? 1 : 0);
      return Marked(w, packet, captured, 3, 3);
    case 0x1A04: {
      const int32_t v = s.Img(img::ZStage_EnableCollar);
      return Cleared(w, packet, captured, 3, 3, &v, 1);
    }
    case 0x1220:
      return FocusAction(w, packet, captured);
    case 0x1A20:
      // Answers only whether each position has a correction, 1 or 0; the values themselves come
      // from 1A2C.
      SixValues(six, [&](int p) { return s.Img(ZOff(p)) != kCorrectionUnset ? 1 : 0; });
      return Cleared(w, packet, captured, 3, 3, six, kRevolverPositions);
    case 0x1222:
      return DirectSet(w, packet, captured, false);
    case 0x1A2C:
      // The unset marker is internal and is answered as 0. A client that has to tell a stored 0
      // from no correction needs 1A20 as well.
      SixValues(six, [&](int p) { return s.Img(ZOff(p)) != kCorrectionUnset ? s.Img(ZOff(p)) : 0; });
      return Cleared(w, packet, captured, 3, 3, six, kRevolverPositions);
    case 0x1224: {
      const int32_t v = Param(packet, 1);
      if (w.External && (v < 0 || v > 1)) return Refuse(w, packet, captured, kSimErrRange);
      s.SetImg(img::XYCoaxial_Enabled, v);
      return Marked(w, packet, captured, 3, 4);
    }
    case 0x1A24: {
      const int32_t v = s.Img(img::XYCoaxial_Enabled);
      return Cleared(w, packet, captured, 3, 4, &v, 1);
    }
    case 0x1228:
      return CoaxialAction(w, packet, captured);
    case 0x1A28:
      SixValues(six, [&](int p) { return s.Img(FlagOff(p)); });
      return Cleared(w, packet, captured, 3, 4, six, kRevolverPositions);
    case 0x122A:
      return DirectSet(w, packet, captured, true);
    case 0x1A30:
      // The X and Y queries answer without naming a change group and bit, unlike the flag query
      // 1A28.
      SixValues(six, [&](int p) { return s.Img(XOff(p)); });
      return AcceptReply(w, packet, captured, six, kRevolverPositions);
    case 0x1A34:
      SixValues(six, [&](int p) { return s.Img(YOff(p)); });
      return AcceptReply(w, packet, captured, six, kRevolverPositions);
    default:
      return Refuse(w, packet, captured, kSimErrNotInTable);
  }
}

}  // namespace ka7::sim

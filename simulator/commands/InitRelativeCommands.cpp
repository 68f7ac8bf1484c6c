// Initialise (D0xx) and relative (D2xx) moves. A relative move turns its step
// or distance into an absolute target and runs the absolute move of the unit,
// so every test and timing of that move applies.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "FamilyCommands.h"
#include "SimCommands.h"
#include "SimUtil.h"

namespace ka7::sim {
namespace {

using namespace lv;
using simsetup::WriteU32BE;

// Runs each request synchronously: the answer is built only after the state has changed and the
// simulated travel time has passed. The entry point packs the request into this context, which
// holds references and so must not outlive the call. Initialising picks the unit by the packet's
// fourth byte, tests that it is mounted and passes its home values to one of three timing
// sequences. Relative moves read the live position first; most hand a computed target to the
// absolute move, while the halogen lamp and the TIRF axes change the live state here.
struct Ctx {
  CKa7SimCmdExec& w;
  CKa7SimData& s;
  const uint8_t* packet;
  int captured;
  int Refuse(int number) const { return ka7::sim::Refuse(w, packet, captured, number); }
  int Done() const { return AcceptReply(w, packet, captured); }
  void Signal() const { s.SignalChange(false); }
};

using FieldValues = std::initializer_list<std::pair<int, int32_t>>;

// Stores the pairs in list order and leaves signalling to the caller, so several fields can change
// before one signal.
void Write(CKa7SimData& s, FieldValues values) {
  for (const auto& [field, value] : values) s.SetLive(field, value);
}

// Moving flag, pause, home values with the flag cleared, pause.
int SequenceA(const Ctx& c, int moving, FieldValues home) {
  c.s.SetLive(moving, 1);
  c.Signal();
  c.s.Sleep(100);
  // Home values go in before the flag is cleared, so a client that sees the unit at rest after the
  // signal also finds it at its home position.
  Write(c.s, home);
  c.s.SetLive(moving, 0);
  c.Signal();
  c.s.Sleep(100);
  c.Signal();
  return c.Done();
}

// For units without a moving flag: the values change at once, and the pause only delays the
// answer.
int SequenceB(const Ctx& c, FieldValues home) {
  Write(c.s, home);
  c.Signal();
  c.s.Sleep(100);
  return c.Done();
}

// Same as the sequence above, but signals a second time after the pause; the two turret shutters
// use it.
int SequenceC(const Ctx& c, FieldValues home) {
  Write(c.s, home);
  c.Signal();
  c.s.Sleep(100);
  c.Signal();
  return c.Done();
}

// Each branch makes its refusals before it writes anything, so a refused request leaves the state
// as it was.
int Initialise(const Ctx& c, int unit) {
  CKa7SimData& s = c.s;
  const bool external = c.w.External != 0;
  auto has = [&](int accessory) { return s.Live(accessory) != 0; };
  if (unit == 0xB4 || unit == 0xB5 || unit == 0xB6 || unit == 0xB7) {  // every body type
    // The halogen units have no home value to set: a mounted lamp is simply acknowledged and keeps
    // its switch and level.
    if (unit >= 0xB6) return has(acc::Dia_Halogen) ? c.Done() : c.Refuse(kSimErrNotMounted);
    // Internal requests skip the mounted test here, as they do wherever the lambda below is called
    // with false.
    if (external && !has(acc::Dia_LED)) return c.Refuse(kSimErrNotMounted);
    return unit == 0xB4 ? SequenceB(c, {{st::Dia_LED_Switch, 0}}) : SequenceB(c, {{st::Dia_LED_Pos, 0}});
  }
  if (s.ControllerType != kBodyE) return c.Refuse(kSimErrNotInTable);
  // The mounted test: always, or only for external requests.
  auto need = [&](bool always, bool mounted) { return (always || external) && !mounted; };
  // With false, an unmounted unit is refused only to an external request; with true, it is refused
  // to internal ones as well.
  switch (unit) {
    case 0x80: {
      const int32_t kind = s.Live(acc::Nosepiece);
      // Kind 0x1002 is refused just like an absent nosepiece, and for internal requests too,
      // because this test does not look at the request's origin.
      if (kind == 0 || kind == 0x1002) return c.Refuse(kSimErrNotMounted);
      return SequenceA(c, st::Moving_Nosepiece,
                       {{st::NosepieceTarget, 1}, {st::Nosepiece_Pos, 1}, {st::Nosepiece_Rotation, 0},
                        {st::Nosepiece_ToggleMode, 0}, {st::Nosepiece_ToggleEnable, 0}});
    }
    case 0x88:
      // Condenser kind 2 counts as not mounted here, whoever sends the request.
      if (s.Live(acc::Condenser) == 0 || s.Live(acc::Condenser) == 2) return c.Refuse(kSimErrNotMounted);
      return SequenceA(c, st::Moving_Condenser, {{st::Condenser_Pos, 1}});
    case 0x8C:
      if (need(false, has(acc::Turret1) && has(acc::Turret1_Motorized))) return c.Refuse(kSimErrNotMounted);
      return SequenceA(c, st::Moving_Turret1, {{st::Turret1_Pos, 1}});
    case 0x8D:
      if (need(false, has(acc::Turret1_Shutter) && has(acc::Turret1_Motorized))) return c.Refuse(kSimErrNotMounted);
      return SequenceC(c, {{st::Turret1_Shutter, 1}});
    case 0x90:
      if (need(false, has(acc::Turret2) && has(acc::Turret2_Motorized))) return c.Refuse(kSimErrNotMounted);
      // The home position of this turret is 2, not 1 as for the first one; the second barrier
      // filter wheel below differs from its twin in the same way.
      return SequenceA(c, st::Moving_Turret2, {{st::Turret2_Pos, 2}});
    case 0x91:
      if (need(false, has(acc::Turret2_Shutter) && has(acc::Turret2_Motorized))) return c.Refuse(kSimErrNotMounted);
      return SequenceC(c, {{st::Turret2_Shutter, 1}});
    case 0x94:
      if (need(false, has(acc::FilterwheelBarrier1))) return c.Refuse(kSimErrNotMounted);
      return SequenceA(c, st::Moving_FilterwheelBarrier1, {{st::FilterwheelBarrier1_Pos, 1}});
    case 0x95:
      if (need(false, has(acc::FilterwheelBarrier2))) return c.Refuse(kSimErrNotMounted);
      return SequenceA(c, st::Moving_FilterwheelBarrier2, {{st::FilterwheelBarrier2_Pos, 2}});
    case 0x98:
      if (need(false, has(acc::LightPath))) return c.Refuse(kSimErrNotMounted);
      return SequenceA(c, st::Moving_LightPath, {{st::LightPath_Pos, 1}, {st::BottomUnit, 2}});
    case 0xA0:
      if (need(false, has(acc::ZStage))) return c.Refuse(kSimErrNotMounted);
      // Escape state and limits are reset before the motion starts, so the new position of 50000
      // lies inside the restored range of 0 to 1000000. Target and position are then set together,
      // which leaves no difference between them once the flag falls.
      Write(s, {{st::ZStage_Escape, 0}, {st::ZStage_Escape_BeforePos, 0}});
      s.SetImg(img::ZStage_UpperLimit, 1000000);
      s.SetImg(img::ZStage_LowerLimit, 0);
      s.SetImg(img::ZStage_EnableLimit, 1);
      return SequenceA(c, st::Moving_ZStage,
                       {{rz::ZLK_Status_Switch, 0}, {st::ZStage_Target, 50000}, {st::ZStage_Pos, 50000}});
    case 0xA8:
    case 0xAC: {
      const bool x = unit == 0xA8;
      if (need(false, has(x ? acc::XStage : acc::YStage))) return c.Refuse(kSimErrNotMounted);
      // The limits are symmetric about the home position 0: 570000 either way for X, 375000 for Y.
      // Initialising therefore overwrites limits stored earlier and switches them on.
      const int32_t range = x ? 570000 : 375000;
      s.SetImg(x ? img::XStage_LowerLimit : img::YStage_LowerLimit, -range);
      s.SetImg(x ? img::XStage_UpperLimit : img::YStage_UpperLimit, range);
      s.SetImg(x ? img::XStage_EnableLimit : img::YStage_EnableLimit, 1);
      return x ? SequenceA(c, st::Moving_XStage, {{st::XStage_Pos, 0}, {st::XStage_Disp, 0}})
               : SequenceA(c, st::Moving_YStage, {{st::YStage_Pos, 0}, {st::YStage_Disp, 0}});
    }
    case 0xB0:
    case 0xB1: {
      const bool first = unit == 0xB0;
      if (need(false, has(first ? acc::Shutter1 : acc::Shutter2))) return c.Refuse(kSimErrNotMounted);
      return SequenceB(c, {{first ? st::Shutter1 : st::Shutter2, 2}});
    }
    case 0xB9:
      if (need(false, has(acc::Eyepiece_TubeBase))) return c.Refuse(kSimErrNotMounted);
      return SequenceB(c, {{st::Eyepiece_TubeBase, 1}});
    case 0xBC:
      if (need(false, has(acc::Correction_Collar))) return c.Refuse(kSimErrNotMounted);
      return SequenceA(c, st::Moving_Correction_Collar, {{st::Correction_Collar_Pos, 0}});
    case 0xC0:
    case 0xC1: {
      const bool first = unit == 0xC0;
      // Both the branch and its motor must be mounted for an external request; internal requests
      // pass without either.
      if (need(false, has(first ? acc::MOSA_MainBranch1 : acc::MOSA_MainBranch2) &&
                          has(first ? acc::MOSA_MainBranch1_Motorized : acc::MOSA_MainBranch2_Motorized)))
        return c.Refuse(kSimErrNotMounted);
      return SequenceA(c, first ? st::Moving_MOSA_MainBranch1 : st::Moving_MOSA_MainBranch2,
                       {{first ? st::MOSA_MainBranch1 : st::MOSA_MainBranch2, 1}});
    }
    case 0xC2:
      if (need(true, has(acc::MOSA_SubBranch1))) return c.Refuse(kSimErrNotMounted);
      return SequenceA(c, st::Moving_MOSA_SubBranch, {{st::MOSA_SubBranch, 1}});
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
      if (need(true, has(acc::ZLK))) return c.Refuse(kSimErrNotMounted);
      if (unit == 0xC8)
        return SequenceA(c, rz::Moving_ZLK,
                         {{rz::ZLK_Run, 0}, {rz::ZLK_JP, 0}, {rz::ZLK_FB_OL, 0}, {rz::ZLK_FB_Z, 0},
                          {rz::ZLK_Disable, 0}, {rz::ZLK_OBJ_ERR, 0}, {rz::ZLK_Status_Focus, 0},
                          {rz::ZLK_Status_Switch, 0}, {rz::ZLK_LED_Over, 0}, {rz::ZLK_LED_Under, 0},
                          {rz::ZLK_ERR, 0}});
      if (unit == 0xC9) {
        // Written out instead of using the first sequence because the home value is not a
        // constant: it is worked out after the first pause, while the flag is still set.
        s.SetLive(rz::Moving_ZLK_Offset, 1);
        c.Signal();
        s.Sleep(100);
        int offset = s.Live(rz::ZLK_Offset);  // kept when no objective is selected
        // Called for the offset it may write through the pointer; its return value is not used
        // here.
        c.w.Owner().CalcFocusTarget(&offset);
        s.SetLive(rz::ZLK_Offset, offset);
        s.SetLive(rz::Moving_ZLK_Offset, 0);
        c.Signal();
        s.Sleep(100);
        c.Signal();
        return c.Done();
      }
      if (unit == 0xCA) return SequenceA(c, rz::Moving_ZLK_DM, {{rz::ZLK_Status_DM, 0}});
      return SequenceB(c, {{rz::ZLK_Status_LED, 1}, {rz::ZLK_LED_Pos, 0}});
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: {
      // Units D8 to DD become axes 0 to 5, two for each TIRF unit: DA gives axis 2, the first axis
      // of the second unit.
      const int axis = unit - 0xD8;
      if (need(true, has(axis < 2 ? acc::TIRF1 : axis < 4 ? acc::TIRF2 : acc::TIRF3)))
        return c.Refuse(kSimErrNotMounted);
      // Fields of neighbouring axes lie 4 apart, so axis 2 uses the field 8 past the first one.
      // The position and flag fields must both keep this spacing.
      s.SetLive(au::Moving_TIRF1X + 4 * axis, 1);
      c.Signal();
      s.Sleep(10);
      s.SetLive(au::TIRF1X + 4 * axis, 0);
      s.SetLive(au::Moving_TIRF1X + 4 * axis, 0);
      c.Signal();
      return c.Done();
    }
    default:
      return c.Refuse(kSimErrNotSupported);
  }
}

// A position plus a step or distance from the packet. A sum past either end of
// 32 bits stays at that end (outside every range) instead of wrapping into one.
int32_t Plus(int32_t position, int32_t delta) {
  // One operand is widened before the addition, so 2147483647 plus 1 gives 2147483648 in 64 bits,
  // and the clamp brings it back to 2147483647.
  const int64_t v = int64_t{position} + delta;
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Runs the absolute move of the unit with the new target in the request.
int Absolute(const Ctx& c, int32_t target, const int32_t* speedTolerance = nullptr) {
  uint8_t packet[64];
  // The request is read-only, so the target goes into a copy. It replaces the first parameter at
  // byte 6; the other bytes, including later parameters, pass on unchanged unless speed and
  // tolerance are supplied.
  std::memcpy(packet, c.packet, sizeof packet);
  WriteU32BE(packet + 6, static_cast<uint32_t>(target));
  if (speedTolerance) {
    WriteU32BE(packet + 10, static_cast<uint32_t>(speedTolerance[0]));
    WriteU32BE(packet + 14, static_cast<uint32_t>(speedTolerance[1]));
  }
  // The absolute handler goes by the unit byte, so the answer keeps the relative code.
  return SimCmd_AbsoluteMove(c.w, packet, c.captured);
}

// Moves one place round a ring of positions 1 to highest. On a six-place nosepiece, 6 plus 1 gives
// 7 and wraps to 1, and 1 minus 1 gives 0 and wraps to 6. Steps other than 1 and -1 are refused
// for internal requests too, since the wrap handles just a single place.
int Step(const Ctx& c, int field, int highest) {
  const int32_t step = Param(c.packet, 1);
  if (step != 1 && step != -1) return c.Refuse(kSimErrRange);
  int32_t target = Plus(c.s.Live(field), step);
  if (target < 1) target = highest;
  if (target > highest) target = 1;
  return Absolute(c, target);
}

// Makes no range test of its own; an overlong distance reaches the absolute move as an
// out-of-range target.
int Distance(const Ctx& c, int field) { return Absolute(c, Plus(c.s.Live(field), Param(c.packet, 1))); }

int StageDistance(const Ctx& c, int field, int speed, int tolerance) {
  // The stored speed and tolerance replace the request's second and third parameters, so a
  // relative stage move follows the unit's current settings.
  const int32_t st[2] = {c.s.Img(speed), c.s.Img(tolerance)};
  return Absolute(c, Plus(c.s.Live(field), Param(c.packet, 1)), st);
}

// The parameter is added to the switch state, so 1 turns a lamp on from 0 and -1 turns it off from
// 1. For an external request the sum is tested, not the step: 1 on a lamp already on gives 2 and
// is refused.
int HalogenSwitch(const Ctx& c) {
  CKa7SimData& s = c.s;
  const int32_t v = Plus(s.Live(st::Dia_Halogen_Switch), Param(c.packet, 1));
  if (c.w.External && (v < 0 || v > 1)) return c.Refuse(kSimErrRange);
  // An unchanged state is acknowledged without signal or pause.
  if (v != s.Live(st::Dia_Halogen_Switch)) {
    s.SetLive(st::Dia_Halogen_Switch, v);
    c.Signal();
    s.Sleep(10);
  }
  return c.Done();
}

int HalogenLevel(const Ctx& c) {
  CKa7SimData& s = c.s;
  const int32_t v = Plus(s.Live(st::Dia_Halogen_Pos), Param(c.packet, 1));
  if (c.w.External && (v < 0 || v > 2100)) return c.Refuse(kSimErrRange);
  if (v != s.Live(st::Dia_Halogen_Pos)) {
    const int32_t objective = s.Live(st::NosepieceTarget);
    // Tested before the level is written, because the level is also stored per objective and only
    // objectives 1 to 6 have a slot. A request that changes nothing never gets this far and is
    // accepted with any objective.
    if (objective < 1 || objective > 6) return c.Refuse(kSimErrBlocked);
    s.SetLive(st::Dia_Halogen_Pos, v);
    c.Signal();
    // Slots are 4 bytes wide, so objective 3 stores its level 8 bytes into the table.
    s.SetImg(kDiaLedLevels + 4 * (objective - 1), v);
  }
  return c.Done();
}

int TirfDistance(const Ctx& c, int axis) {
  CKa7SimData& s = c.s;
  if (s.ControllerType != kBodyE) return c.Refuse(kSimErrNotInTable);
  const int32_t distance = Param(c.packet, 1), speed = Param(c.packet, 2);
  // 48640 is the whole travel from -24320 to 24320, the longest distance that can still end in
  // range.
  const int32_t reach = axis == 2 ? 24320 : 48640;
  if (c.w.External && (distance < -reach || distance > reach || speed < 1 || speed > 9))
    return c.Refuse(kSimErrRange);
  if (s.Live(axis < 2 ? acc::TIRF1 : axis < 4 ? acc::TIRF2 : acc::TIRF3) == 0) return c.Refuse(kSimErrNotMounted);
  const int32_t v = Plus(s.Live(au::TIRF1X + 4 * axis), distance);
  // The end point needs its own test: from 20000, a distance of 5000 is within reach but ends at
  // 25000, so an external request is refused before the axis is flagged as moving.
  if (c.w.External && (v < -24320 || v > 24320)) return c.Refuse(kSimErrRange);
  s.SetLive(au::Moving_TIRF1X + 4 * axis, 1);
  c.Signal();
  s.Sleep(10);
  s.SetLive(au::TIRF1X + 4 * axis, v);
  s.SetLive(au::Moving_TIRF1X + 4 * axis, 0);
  c.Signal();
  return c.Done();
}

int Relative(const Ctx& c, int unit) {
  CKa7SimData& s = c.s;
  switch (unit) {
    case 0x80: return Step(c, st::Nosepiece_Pos, 6);
    case 0x88: return Step(c, st::Condenser_Pos, 7);
    case 0x8C: return Step(c, st::Turret1_Pos, 6);
    case 0x90: return Step(c, st::Turret2_Pos, 6);
    case 0x94: return Step(c, st::FilterwheelBarrier1_Pos, 7);
    case 0x95: return Step(c, st::FilterwheelBarrier2_Pos, 7);
    case 0x98: return Step(c, st::LightPath_Pos, 4);
    // The parameter is passed on as the target itself; no live position is added.
    case 0x9C: return Absolute(c, Param(c.packet, 1));
    case 0xA0: return StageDistance(c, st::ZStage_Pos, img::ZStage_Speed, img::ZStage_Tolerance);
    case 0xA8: return StageDistance(c, st::XStage_Pos, img::XStage_Speed, img::XStage_Tolerance);
    case 0xAC: return StageDistance(c, st::YStage_Pos, img::YStage_Speed, img::YStage_Tolerance);
    case 0xB5: return Distance(c, st::Dia_LED_Pos);
    case 0xB6: return HalogenSwitch(c);
    case 0xB7: return HalogenLevel(c);
    case 0xB9: return Step(c, st::Eyepiece_TubeBase, 4);
    // A single step like those above, but without the wrap: the sum goes to the absolute move as
    // it is.
    case 0xBC: {
      const int32_t step = Param(c.packet, 1);
      if (step != 1 && step != -1) return c.Refuse(kSimErrRange);
      return Absolute(c, Plus(s.Live(st::Correction_Collar_Pos), step));
    }
    case 0xC4:
    // Acknowledged with no change of state.
    case 0xC5:
      return c.Done();
    case 0xC9: return Distance(c, rz::ZLK_Offset);
    // Works as a toggle and ignores the parameter: status 0 requests target 2, any other status
    // requests 1.
    case 0xCA: return Absolute(c, s.Live(rz::ZLK_Status_DM) == 0 ? 2 : 1);
    case 0xCB: return Distance(c, rz::ZLK_LED_Pos);
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD:
      return TirfDistance(c, unit - 0xD8);
    default:
      return c.Refuse(kSimErrNotSupported);
  }
}

}  // namespace

int SimCmd_InitialiseOrRelative(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  const Ctx c{w, w.Store(), packet, captured};
  // Only D0 is told apart; any other third byte is treated as a relative move, so the caller must
  // send just these two families here.
  return packet[2] == 0xD0 ? Initialise(c, packet[3]) : Relative(c, packet[3]);
}

}  // namespace ka7::sim

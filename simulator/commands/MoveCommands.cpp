// Absolute unit moves (D1xx): each handler checks the body, the parameters and
// the mounted unit, then moves the unit in simulated real time, announcing every
// step, and answers when the unit has arrived.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "FamilyCommands.h"
#include "SimCommands.h"
#include "SimUtil.h"

namespace ka7::sim {
namespace {

using namespace lv;

// Value of acc::Nosepiece that, like 0 for none, makes Nosepiece refuse an external turn.
constexpr int kNosepieceIntelligent = 0x1002;

// What a handler needs for one request. It borrows the references and the packet pointer, so it
// must not outlive the call. SimCmd_AbsoluteMove fills it by position, which ties that initializer
// to the order of the fields.
struct Move {
  CKa7SimCmdExec& w;
  CKa7SimData& s;
  const uint8_t* packet;
  int captured;
  int32_t target;

  // The qualified name is needed because this member hides the free function of the same name.
  int Refuse(int number) const { return ka7::sim::Refuse(w, packet, captured, number); }
  int Done() const { return AcceptReply(w, packet, captured); }
  bool EBody() const { return s.ControllerType == kBodyE; }
  // The E body, or a request from inside the library.
  bool EBodyOrInternal() const { return EBody() || w.MarkBothSets != 0; }
  // Internal requests pass whatever the target is, so a handler that uses the target as an index
  // needs its own check, as Nosepiece has.
  bool Range(int32_t lo, int32_t hi) const { return !w.External || !Out(target, lo, hi); }
  void Signal() const { s.SignalChange(false); }
  void Sleep(int ms) const { s.Sleep(ms); }
  // Waits until any other thread holding the lock has let go, then releases it again at once. The
  // lock is not held during the move, so state read before this call may have changed after it.
  void PassMoveLock() const { std::lock_guard<std::recursive_mutex> l(w.Owner().GetLock()); }
};

// Position 0 with the moving flag while the unit turns.
int TurretStep(const Move& m, int pos, int moving) {
  // A unit already in place answers at once, without an announcement or a pause.
  if (m.target == m.s.Live(pos)) return m.Done();
  m.s.SetLive(moving, 1);
  m.s.SetLive(pos, 0);
  m.Signal();
  m.Sleep(50);
  // The position is announced while the moving flag is still up, and the flag drops 50 ms later. A
  // status reader thus sees three states: turning at 0, arrived but moving, and at rest.
  m.s.SetLive(pos, m.target);
  m.Signal();
  m.Sleep(50);
  m.s.SetLive(moving, 0);
  m.Signal();
  return m.Done();
}

// Sets a field when it changes, with a short pause for the mechanics.
int SetWhenChanged(const Move& m, int field, int pauseMs) {
  // The pause belongs to a real change, so repeating the current value answers without delay. A
  // pauseMs of 0 skips the sleep entirely.
  if (m.s.Live(field) != m.target) {
    m.s.SetLive(field, m.target);
    m.Signal();
    if (pauseMs) m.Sleep(pauseMs);
  }
  return m.Done();
}

// Shared by ZMove and by the Z correction of Nosepiece. It checks no range or limit, so that is up
// to the caller, and it reports nothing back when an escaped stage makes it return early.
void MoveZ(const Move& m, int32_t z) {
  CKa7SimData& s = m.s;
  if (s.Live(st::ZStage_Escape) != 0) return;
  s.SetLive(st::Moving_ZStage, 1);
  s.SetLive(rz::ZLK_Status_Switch, 0);  // a Z move ends focus holding
  m.Signal();
  // Widened to 64 bits because the difference of two 32-bit positions can overflow. Only travel
  // above 50000 pauses: going from 100000 to 160000 does, going to 150000 does not.
  if (std::abs(static_cast<int64_t>(z) - s.Live(st::ZStage_Pos)) > 50000) m.Sleep(50);
  // Only the target is set; ZStage_Pos is not written here.
  s.SetLive(st::ZStage_Target, z);
  s.SetLive(st::Moving_ZStage, 0);
  m.Signal();
}

// Everything that can refuse the turn is tested before the first state change. After that come the
// Z escape, the new target and offset, the optical elements, the turn itself, and last the Z, XY
// and lamp corrections for the new objective.
int Nosepiece(Move& m) {
  CKa7SimData& s = m.s;
  if (!m.EBodyOrInternal()) return m.Refuse(kSimErrNotInTable);
  // Beyond the six positions the turn would never end: its moving flag would stay up.
  if (!m.Range(1, 6) || m.target < 0 || m.target > 6) return m.Refuse(kSimErrRange);
  m.PassMoveLock();
  const int32_t kind = s.Live(acc::Nosepiece);
  if (m.w.External && (kind == 0 || kind == kNosepieceIntelligent)) return m.Refuse(kSimErrNotMounted);
  if (s.Img(img::NosepieceDirEnable) != 1) return m.Refuse(kSimErrRefused);
  if (s.Live(acc::Correction_Collar) != 0 && m.target == 5) return m.Refuse(kSimErrBlocked);
  if (s.Live(st::PWSS_Switch) != 0) return m.Refuse(kSimErrRefused);
  if (m.target == s.Live(st::Nosepiece_Pos)) return m.Done();
  // Position 0 (internal requests) has no per-objective settings.
  const bool known = m.target >= 1;
  // Read before the turn, because the Z and XY corrections below need the objective being left.
  const int32_t from = s.Live(st::Nosepiece_Pos);
  // The setting is that of the objective being approached, and the escape has to happen before the
  // turn starts.
  if (known && s.Img(img::ZStage_EscapeSetting + 4 * (m.target - 1)) != 0) s.EscapeZ(true);
  s.SetLive(st::Moving_Nosepiece, 1);
  s.SetLive(st::NosepieceTarget, m.target);
  s.SetLive(rz::ZLK_Status_Switch, 0);
  // Without an objective record for the target the offset stays as it is.
  int offset = s.Live(rz::ZLK_Offset);
  m.w.Owner().CalcFocusTarget(&offset);
  s.SetLive(rz::ZLK_Offset, offset);
  m.Signal();
  if (known && m.w.External && s.Live(rz::ObservationRevolver_Enable) != 0) {
    // In the order of the element tables: condenser, turret 1, turret 2, their
    // shutters, the two barrier wheels.
    static const int kElementFields[] = {st::Condenser_Pos,   st::Turret1_Pos,
                                         st::Turret2_Pos,     st::Turret1_Shutter,
                                         st::Turret2_Shutter, st::FilterwheelBarrier1_Pos,
                                         st::FilterwheelBarrier2_Pos};
    for (int e = 0; e < 7; ++e) {
      // These tables are indexed by 4 * target, not by 4 * (target - 1) as the other per-objective
      // tables here: target 3 reads offset 12, not 8.
      const int32_t enabled = s.Img(kObservationElementEnable + kElementStride * e + 4 * m.target);
      const int32_t pos = s.Img(kObservationElementPos + kElementStride * e + 4 * m.target);
      // A stored position of 0 counts as not set and leaves the element alone. The others jump
      // straight to their place without a moving flag, and a later Signal in this function
      // announces them.
      if (enabled != 0 && pos != 0) s.SetLive(kElementFields[e], pos);
    }
  }
  s.RotateNosepiece(m.target);
  // Both corrections are differences between two objectives, and from may be 0, which would index
  // in front of the tables.
  const bool bothKnown = known && from >= 1 && from <= 6;
  if (bothKnown && s.Img(img::ZStage_EnableCollar) != 0) {
    const int32_t zFrom = s.Img(img::ZStage_Collar1 + 4 * (from - 1));
    const int32_t zTo = s.Img(img::ZStage_Collar1 + 4 * (m.target - 1));
    // Moves by the difference of the two collar values: with 100 for the old objective, 250 for
    // the new one and Z at 5000, the target is 5150. If either value is unset there is no
    // difference to apply.
    if (zFrom != kCorrectionUnset && zTo != kCorrectionUnset) MoveZ(m, s.Live(st::ZStage_Pos) + zTo - zFrom);
  }
  if (bothKnown && s.Img(img::XYCoaxial_Enabled) != 0 &&
      s.Img(img::XYCoaxial_Revolver1_Enabled + 4 * (from - 1)) != 0 &&
      s.Img(img::XYCoaxial_Revolver1_Enabled + 4 * (m.target - 1)) != 0) {
    // Shifts X by the difference of the two offsets: from 1000, with 10 for the old objective and
    // 30 for the new one, X becomes 1020. Y follows the same rule. Both positions are already
    // final when the moving flags go up, so the 150 ms only show the stage as busy.
    s.SetLive(st::XStage_Pos, s.Live(st::XStage_Pos) + s.Img(kCoaxialX + 4 * (m.target - 1)) -
                                  s.Img(kCoaxialX + 4 * (from - 1)));
    s.SetLive(st::YStage_Pos, s.Live(st::YStage_Pos) + s.Img(kCoaxialY + 4 * (m.target - 1)) -
                                  s.Img(kCoaxialY + 4 * (from - 1)));
    s.SetLive(st::Moving_XStage, 1);
    s.SetLive(st::Moving_YStage, 1);
    m.Signal();
    m.Sleep(150);
    s.SetLive(st::Moving_XStage, 0);
    s.SetLive(st::Moving_YStage, 0);
    m.Signal();
  }
  // Brings back the level stored for the new objective, from the slot that LampLevel and the 121C
  // command write.
  if (known) s.SetLive(st::Dia_LED_Pos, s.Img(kDiaLedLevels + 4 * (m.target - 1)));
  m.Signal();
  return m.Done();
}

// The speed and tolerance of a Z, X or Y move: from the settings for a captured request.
void SpeedAndTolerance(const Move& m, int speedField, int toleranceField, int32_t* speed, int32_t* tolerance) {
  if (m.captured) {
    *speed = m.s.Img(speedField);
    *tolerance = m.s.Img(toleranceField);
  } else {
    *speed = Param(m.packet, 2);
    *tolerance = Param(m.packet, 3);
  }
}

// The moving flag is tested before and after PassMoveLock, since another move may have started
// during the wait.
int ZMove(Move& m) {
  CKa7SimData& s = m.s;
  if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
  if (s.Live(acc::ZStage) == 0) return m.Refuse(kSimErrNotMounted);
  if (s.Live(st::PWSS_Switch) != 0 || s.Live(st::Moving_ZStage) != 0) return m.Refuse(kSimErrRefused);
  m.PassMoveLock();
  int32_t speed, tolerance;
  SpeedAndTolerance(m, img::ZStage_Speed, img::ZStage_Tolerance, &speed, &tolerance);
  if (m.w.External && (Out(m.target, 0, 1000000) || Out(speed, 1, 19) || Out(tolerance, 0, 9)))
    return m.Refuse(kSimErrRange);
  // Stored before the escape and limit tests, so a move refused by those still leaves its speed
  // and tolerance in the settings. For a captured request this writes back what was just read.
  s.SetImg(img::ZStage_Speed, speed);
  s.SetImg(img::ZStage_Tolerance, tolerance);
  if (s.Live(st::ZStage_Escape) != 0 || s.Live(st::Moving_ZStage) == 1) return m.Refuse(kSimErrRefused);
  // With limits switched off the full travel of 0 to 1000000 applies. Internal requests skip both
  // this check and the range check above.
  const bool limits = s.Img(img::ZStage_EnableLimit) == 1;
  const int32_t lo = limits ? s.Img(img::ZStage_LowerLimit) : 0;
  const int32_t hi = limits ? s.Img(img::ZStage_UpperLimit) : 1000000;
  if (m.w.External && Out(m.target, lo, hi)) return m.Refuse(kSimErrRange);
  // Done here as well as in MoveZ, so that focus holding ends even when the stage is already at
  // the target and MoveZ is not called.
  s.SetLive(rz::ZLK_Status_Switch, 0);
  m.Signal();
  if (m.target != s.Live(st::ZStage_Pos)) MoveZ(m, m.target);
  return m.Done();
}

// A slow stage (CKa7SimData::StageTravelRate): the position walks toward
// the target at `rate` units a second, one step a tenth of a second, each
// step announced, so that the status shows the body at work. A body that
// disconnects ends the walk; the move ends where its target is.
void SlowStageTravel(const Move& m, int pos, int32_t rate) {
  constexpr int kStepMs = 100;
  const int64_t from = m.s.Live(pos);
  // Internal targets are not range checked, so the distance, and the distance times 1000 below,
  // are kept in 64 bits.
  const int64_t distance = int64_t(m.target) - from;
  // Travel time in ms, rounded up to whole steps: 2550 units at a rate of 1000 take 2550 ms, which
  // makes 26 steps. The minimum of 1 keeps the division in the loop from dividing by zero for a
  // tiny distance. The rate must be above 0, which StageMove tests.
  const int64_t steps = std::max<int64_t>(1, (std::llabs(distance) * 1000 / rate + kStepMs - 1) / kStepMs);
  // Stops one step short of the end. StageMove writes the exact target afterwards, also when
  // quitting cut the walk short, so rounding never affects the final position.
  for (int64_t i = 1; i < steps && !m.w.Quitting(); ++i) {
    m.Sleep(kStepMs);
    m.s.SetLive(pos, int32_t(from + distance * i / steps));
    m.Signal();
  }
  m.Sleep(kStepMs);
}

// One routine for both axes, with x choosing every field. The travel is symmetric, up to 570000
// either way for X and 375000 for Y.
int StageMove(Move& m, bool x) {
  CKa7SimData& s = m.s;
  const int moving = x ? st::Moving_XStage : st::Moving_YStage;
  const int pos = x ? st::XStage_Pos : st::YStage_Pos;
  const int32_t range = x ? 570000 : 375000;
  if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
  if (s.Live(x ? acc::XStage : acc::YStage) == 0) return m.Refuse(kSimErrNotMounted);
  if (s.Live(moving) != 0) return m.Refuse(kSimErrRefused);
  int32_t speed, tolerance;
  SpeedAndTolerance(m, x ? img::XStage_Speed : img::YStage_Speed, x ? img::XStage_Tolerance : img::YStage_Tolerance,
                    &speed, &tolerance);
  if (m.w.External && (Out(m.target, -range, range) || Out(speed, 1, 19) || Out(tolerance, 0, 9)))
    return m.Refuse(kSimErrRange);
  // As in ZMove, speed and tolerance are kept even if the soft limits refuse the move afterwards.
  s.SetImg(x ? img::XStage_Speed : img::YStage_Speed, speed);
  s.SetImg(x ? img::XStage_Tolerance : img::YStage_Tolerance, tolerance);
  // Without enabled limits the bounds are the full travel, so the test below adds nothing to the
  // range check.
  const bool limits = s.Img(x ? img::XStage_EnableLimit : img::YStage_EnableLimit) == 1;
  const int32_t lo = limits ? s.Img(x ? img::XStage_LowerLimit : img::YStage_LowerLimit) : -range;
  const int32_t hi = limits ? s.Img(x ? img::XStage_UpperLimit : img::YStage_UpperLimit) : range;
  if (m.w.External && Out(m.target, lo, hi)) return m.Refuse(kSimErrRange);
  if (s.Live(moving) == 1) return m.Refuse(kSimErrRefused);
  if (m.target != s.Live(pos)) {
    s.SetLive(moving, 1);
    m.Signal();
    // A rate of 0 or less means no simulated walk: the stage stays at its old position for 150 ms
    // and then jumps to the target.
    const int32_t rate = s.StageTravelRate;
    if (rate > 0) SlowStageTravel(m, pos, rate);
    else m.Sleep(150);
    s.SetLive(pos, m.target);
    s.SetLive(moving, 0);
    // Only X has this flag, and it is set before the Signal so that whoever reacts to the
    // announcement finds it in place.
    if (x) s.XSettlePending = 1;
    m.Signal();
  }
  return m.Done();
}

// Follows the pattern of TurretStep, with position 0 shown during the change, but holds the moving
// flag for 250 ms after arrival and adjusts two dependent units.
int LightPath(Move& m) {
  CKa7SimData& s = m.s;
  if (m.target == s.Live(st::LightPath_Pos)) return m.Done();
  s.SetLive(st::Moving_LightPath, 1);
  s.SetLive(st::LightPath_Pos, 0);
  m.Signal();
  m.Sleep(50);
  s.SetLive(st::LightPath_Pos, m.target);
  m.Signal();
  m.Sleep(250);
  // The Bertrand lens stays in only with light path position 1; any other target takes it out.
  if (m.target != 1) s.SetLive(st::BertrandLens, 0);
  s.SetLive(st::Moving_LightPath, 0);
  m.Signal();
  // Light path 3 goes with bottom unit 1, and every other position with 2. Command D19C sets the
  // same field directly.
  s.SetLive(st::BottomUnit, m.target == 3 ? 1 : 2);
  return m.Done();
}

// The dia lamp levels follow the objective in place.
int LampLevel(Move& m, int field) {
  CKa7SimData& s = m.s;
  // Comes before the objective test, so asking for the current level succeeds even when no
  // objective is selected.
  if (m.target == s.Live(field)) return m.Done();
  const int32_t objective = s.Live(st::NosepieceTarget);
  if (objective < 1 || objective > 6) return m.Refuse(kSimErrBlocked);
  s.SetLive(field, m.target);
  m.Signal();
  // Also stored for the objective in place, so that Nosepiece can restore it on the next turn to
  // that objective. With objective 2 this is the slot at offset 4.
  s.SetImg(kDiaLedLevels + 4 * (objective - 1), m.target);
  return m.Done();
}

// Target 1 switches on, and anything else, such as the 2 of an external request, switches off.
int ZlkSwitch(Move& m) {
  CKa7SimData& s = m.s;
  const int32_t wanted = m.target == 1 ? 1 : 0;
  if (s.Live(rz::ZLK_Status_Switch) == wanted) return m.Done();
  if (!wanted) {
    s.SetLive(rz::ZLK_Status_Switch, 0);
    m.Signal();
    m.Sleep(50);
    return m.Done();
  }
  // Only switching on can be blocked, by ZLK_Status_DM being set or by an error. Switching off has
  // already returned above, so it works in either state.
  if (s.Live(rz::ZLK_Status_DM) != 0 || s.Live(rz::ZLK_ERR) != 0) return m.Refuse(kSimErrBlocked);
  s.SetLive(rz::ZLK_Status_Focus, 1);
  s.SetLive(rz::ZLK_Status_Switch, 1);
  s.SetLive(rz::Moving_ZLK, 1);
  s.SetLive(rz::ZLK_Run, 1);
  // Results of an earlier run are cleared before the Signal, so that the first status after
  // switching on does not show them.
  for (int f : {rz::ZLK_JP, rz::ZLK_FB_Z, rz::ZLK_Disable, rz::ZLK_ERR, rz::ZLK_ERR_INFO, rz::ZLK_FB_OL}) s.SetLive(f, 0);
  m.Signal();
  m.Sleep(10);
  return m.Done();
}

int ZlkOffset(Move& m) {
  CKa7SimData& s = m.s;
  if (s.Live(rz::ZLK_ERR) != 0) return m.Refuse(kSimErrBlocked);
  if (m.target == s.Live(rz::ZLK_Offset)) return m.Done();
  s.SetLive(rz::Moving_ZLK_Offset, 1);
  m.Signal();
  m.Sleep(50);
  // Target -1 asks for the offset to be worked out by CalcFocusTarget instead of being given,
  // which is why the range for D1C9 starts at -1.
  if (m.target == -1) {
    int offset = s.Live(rz::ZLK_Offset);  // kept when no objective is selected
    m.w.Owner().CalcFocusTarget(&offset);
    s.SetLive(rz::ZLK_Offset, offset);
  } else {
    s.SetLive(rz::ZLK_Offset, m.target);
  }
  s.SetLive(rz::Moving_ZLK_Offset, 0);
  m.Signal();
  return m.Done();
}

int ZlkMirror(Move& m) {
  CKa7SimData& s = m.s;
  // The request counts from 1 and the state from 0: target 1 is stored as 0 and target 2 as 1.
  const int32_t in = m.target == 2 ? 1 : 0;
  if (s.Live(rz::ZLK_Status_DM) == in) return m.Done();
  s.SetLive(rz::Moving_ZLK_DM, 1);
  m.Signal();
  m.Sleep(50);
  s.SetLive(rz::ZLK_Status_DM, in);
  s.SetLive(rz::Moving_ZLK_DM, 0);
  m.Signal();
  m.Sleep(50);
  return m.Done();
}

int TirfAxis(Move& m, int axis) {
  CKa7SimData& s = m.s;
  if (!m.EBody() || s.MainFirmwareNumber() < 130) return m.Refuse(kSimErrNotInTable);
  const int32_t speed = m.captured ? s.Img(kTirfSpeed + 4 * axis) : Param(m.packet, 2);
  if (m.w.External && (Out(m.target, -24320, 24320) || Out(speed, 1, 9))) return m.Refuse(kSimErrRange);
  // Two axes share one accessory: axes 0 and 1 need TIRF1, 2 and 3 need TIRF2, 4 and 5 need TIRF3.
  if (s.Live(axis < 2 ? acc::TIRF1 : axis < 4 ? acc::TIRF2 : acc::TIRF3) == 0) return m.Refuse(kSimErrNotMounted);
  // Flags and positions are found by offset, so the six fields of each kind must stay 4 bytes
  // apart and in the same axis order.
  const int flag = au::Moving_TIRF1X + 4 * axis;
  s.SetLive(flag, 1);
  m.Signal();
  m.Sleep(10);
  s.SetLive(au::TIRF1X + 4 * axis, m.target);
  s.SetLive(flag, 0);
  m.Signal();
  return m.Done();
}

int BrisaChannels(Move& m, int unit) {
  CKa7SimData& s = m.s;
  if (!m.EBody() || s.MainFirmwareNumber() < 140) return m.Refuse(kSimErrNotInTable);
  if (s.Live(acc::Brisa) == 0) return m.Refuse(kSimErrNotMounted);
  // Unit E0 carries a bit mask instead of a level, so the range of 0 to 100 applies only to E1 to
  // E4.
  if (unit != 0xE0 && !m.Range(0, 100)) return m.Refuse(kSimErrRange);
  // Without the LED units' shared block there is no unit to set.
  if (!s.Brisa.IsOpen()) return m.Refuse(kSimErrNotMounted);
  if (unit == 0xE0) {
    // One bit for each channel, lowest first: a byte of 05 switches channels 1 and 3 on and 2 and
    // 4 off. All four are set by each request.
    for (int n = 1; n <= 4; ++n) s.Brisa.SetSwitch(0, n, (m.packet[9] >> (n - 1)) & 1);
  } else {
    s.Brisa.SetIntensity(0, unit - 0xE0, m.target);  // clamped to the unit's bounds
  }
  m.Signal();
  return m.Done();
}

}  // namespace

// Dispatches on the low byte of the code alone; the high byte is not tested here. The cases check
// body, range and mounting before anything moves, and their order decides which error a request
// with several faults gets.
int SimCmd_AbsoluteMove(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int unit = packet[3];
  Move m{w, s, packet, captured, Param(packet, 1)};
  auto mounted = [&](int accessory) { return s.Live(accessory) != 0; };
  switch (unit) {
    case 0x80:
      return Nosepiece(m);
    case 0x88:
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(1, 7)) return m.Refuse(kSimErrRange);
      // An accessory value of 2 is refused like a missing condenser, for internal requests as
      // well.
      if (s.Live(acc::Condenser) == 0 || s.Live(acc::Condenser) == 2) return m.Refuse(kSimErrNotMounted);
      return TurretStep(m, st::Condenser_Pos, st::Moving_Condenser);
    case 0x8C:
    case 0x90: {
      const bool first = unit == 0x8C;
      if (!m.EBodyOrInternal()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(1, 6)) return m.Refuse(kSimErrRange);
      const int pos = first ? st::Turret1_Pos : st::Turret2_Pos;
      // Only an internal request gets here on another body. The turret is set directly, with no
      // mounting check and no moving flag.
      if (!m.EBody()) {
        s.SetLive(pos, m.target);
        m.Signal();
        m.Sleep(50);
        return m.Done();
      }
      // A turret that is mounted but not motorized cannot be driven, so both entries must be set.
      // Internal requests skip this test.
      if (w.External && (!mounted(first ? acc::Turret1 : acc::Turret2) ||
                         !mounted(first ? acc::Turret1_Motorized : acc::Turret2_Motorized)))
        return m.Refuse(kSimErrNotMounted);
      return TurretStep(m, pos, first ? st::Moving_Turret1 : st::Moving_Turret2);
    }
    case 0x8D:
    case 0x91: {
      const bool first = unit == 0x8D;
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(0, 1)) return m.Refuse(kSimErrRange);
      if (w.External && (!mounted(first ? acc::Turret1_Shutter : acc::Turret2_Shutter) ||
                         !mounted(first ? acc::Turret1_Motorized : acc::Turret2_Motorized)))
        return m.Refuse(kSimErrNotMounted);
      return SetWhenChanged(m, first ? st::Turret1_Shutter : st::Turret2_Shutter, 10);
    }
    case 0x94:
    case 0x95: {
      const bool first = unit == 0x94;
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(1, 7)) return m.Refuse(kSimErrRange);
      if (!mounted(first ? acc::FilterwheelBarrier1 : acc::FilterwheelBarrier2)) return m.Refuse(kSimErrNotMounted);
      return TurretStep(m, first ? st::FilterwheelBarrier1_Pos : st::FilterwheelBarrier2_Pos,
                        first ? st::Moving_FilterwheelBarrier1 : st::Moving_FilterwheelBarrier2);
    }
    case 0x98:
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(1, 4)) return m.Refuse(kSimErrRange);
      if (!mounted(acc::LightPath)) return m.Refuse(kSimErrNotMounted);
      return LightPath(m);
    case 0x9C:
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(1, 2)) return m.Refuse(kSimErrRange);
      return SetWhenChanged(m, st::BottomUnit, 0);
    case 0xA0:
      return ZMove(m);
    case 0xA8:
    case 0xAC:
      return StageMove(m, unit == 0xA8);
    case 0xB0:
    case 0xB1: {
      const bool first = unit == 0xB0;
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(1, 2)) return m.Refuse(kSimErrRange);
      if (!mounted(first ? acc::Shutter1 : acc::Shutter2)) return m.Refuse(kSimErrNotMounted);
      if (first) {  // set and announced even when unchanged
        s.SetLive(st::Shutter1, m.target);
        m.Signal();
        m.Sleep(10);
        return m.Done();
      }
      return SetWhenChanged(m, st::Shutter2, 10);
    }
    case 0xB4:
    case 0xB6: {
      const bool led = unit == 0xB4;
      // The dia lamp units B4 to B7 have no body check, so they also work on controllers other
      // than the E body.
      if (!m.Range(0, 1)) return m.Refuse(kSimErrRange);
      if (!mounted(led ? acc::Dia_LED : acc::Dia_Halogen)) return m.Refuse(kSimErrNotMounted);
      return SetWhenChanged(m, led ? st::Dia_LED_Switch : st::Dia_Halogen_Switch, 10);
    }
    case 0xB5:
    case 0xB7: {
      const bool led = unit == 0xB5;
      if (!m.Range(0, 2100)) return m.Refuse(kSimErrRange);
      if (!mounted(led ? acc::Dia_LED : acc::Dia_Halogen)) return m.Refuse(kSimErrNotMounted);
      return LampLevel(m, led ? st::Dia_LED_Pos : st::Dia_Halogen_Pos);
    }
    case 0xB9:
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(1, 4)) return m.Refuse(kSimErrRange);
      if (!mounted(acc::Eyepiece_TubeBase)) return m.Refuse(kSimErrNotMounted);
      return TurretStep(m, st::Eyepiece_TubeBase, st::Moving_Eyepiece_TubeBase);
    case 0xBC: {
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!mounted(acc::Correction_Collar)) return m.Refuse(kSimErrNotMounted);
      // The allowed range depends on the collar type, so it can be tested only after the type is
      // read: 6280 either way for type 0 and 4960 for the others.
      const int32_t range = s.Live(acc::Correction_CollarType) == 0 ? 6280 : 4960;
      if (!m.Range(-range, range)) return m.Refuse(kSimErrRange);
      if (m.target == s.Live(st::Correction_Collar_Pos)) return m.Done();
      s.SetLive(st::Moving_Correction_Collar, 1);
      m.Signal();
      m.Sleep(150);
      s.SetLive(st::Correction_Collar_Pos, m.target);
      s.SetLive(st::Moving_Correction_Collar, 0);
      m.Signal();
      return m.Done();
    }
    case 0xC0:
    case 0xC1: {
      const bool first = unit == 0xC0;
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(1, 2)) return m.Refuse(kSimErrRange);
      if (w.External && (!mounted(first ? acc::MOSA_MainBranch1 : acc::MOSA_MainBranch2) ||
                         !mounted(first ? acc::MOSA_MainBranch1_Motorized : acc::MOSA_MainBranch2_Motorized)))
        return m.Refuse(kSimErrNotMounted);
      return SetWhenChanged(m, first ? st::MOSA_MainBranch1 : st::MOSA_MainBranch2, 50);
    }
    case 0xC2:
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      if (!m.Range(1, 2)) return m.Refuse(kSimErrRange);
      if (!mounted(acc::MOSA_SubBranch1)) return m.Refuse(kSimErrNotMounted);
      return SetWhenChanged(m, st::MOSA_SubBranch, 50);
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
      if (!m.EBody()) return m.Refuse(kSimErrNotInTable);
      // The bounds by unit are 1 to 2 for C8 and CA, -1 to 40000 for C9, and 0 to 4095 for CB.
      if (!m.Range(unit == 0xC9 ? -1 : unit == 0xCB ? 0 : 1, unit == 0xC9 ? 40000 : unit == 0xCB ? 4095 : 2))
        return m.Refuse(kSimErrRange);
      if (!mounted(acc::ZLK)) return m.Refuse(kSimErrNotMounted);
      if (unit == 0xC8) return ZlkSwitch(m);
      if (unit == 0xC9) return ZlkOffset(m);
      if (unit == 0xCA) return ZlkMirror(m);
      return SetWhenChanged(m, rz::ZLK_LED_Pos, 0);
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD:
      return TirfAxis(m, unit - 0xD8);
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE4:
      return BrisaChannels(m, unit);
    default:
      return m.Refuse(kSimErrNotSupported);
  }
}

}  // namespace ka7::sim

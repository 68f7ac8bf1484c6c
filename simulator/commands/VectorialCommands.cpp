// Vectorial moves (23A0 Z, 23AF XY): the unit runs at a chosen speed until a
// stop, a limit or the end of the connection, stepping every 10 ms along the
// speed profile; 23A0 also works the Z escape.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

using namespace lv;

// Run flags of the two moves: 1 running, -1 stopping, 0 still.
constexpr int kZVectorialRun = st::StopSwitch, kXYVectorialRun = st::StartSwitch;

struct Profile {
  double v = 0;  // units per second
  double t = 0;  // acceleration time, ms
  double a = 1;  // creep term
};

constexpr int kFixedSpeeds = 9;
constexpr int kCustomSpeeds = 10;
constexpr int32_t kZV[kFixedSpeeds] = {250000, 225000, 200000, 175000, 150000, 120000, 100000, 75000, 50000};
constexpr int32_t kZT[kFixedSpeeds] = {99, 89, 79, 69, 59, 49, 39, 29, 19};
constexpr int32_t kXYV[kFixedSpeeds] = {250000, 220000, 170000, 120000, 50000, 25000, 10000, 5000, 2500};
constexpr int32_t kXYT[kFixedSpeeds] = {100, 88, 68, 48, 20, 10, 4, 2, 1};

// 0 stands still, 1-9 are fixed, 10-19 take an entry of the axis's custom table.
bool SpeedKnown(int32_t speed) { return speed >= 0 && speed <= kFixedSpeeds + kCustomSpeeds; }

Profile ProfileOf(CKa7SimData& s, int32_t speed, bool z, int customTable) {
  Profile p;
  if (speed >= 1 && speed <= kFixedSpeeds) {
    p.v = z ? kZV[speed - 1] : kXYV[speed - 1];
    p.t = z ? kZT[speed - 1] : kXYT[speed - 1];
  } else if (speed > kFixedSpeeds && speed <= kFixedSpeeds + kCustomSpeeds) {
    const int e = speed - kFixedSpeeds - 1;
    auto param = [&](int k) { return static_cast<double>(s.Img(customTable + 40 * (k - 1) + 4 * e)); };
    const double d = param(1) + 1;
    if (d != 0) {
      p.v = param(3) * 305.1804379 / d;
      p.a = param(2) * 305.1804379 / d / 1000;
    }
    p.t = param(4);
  }
  return p;
}

// The step between two readings of the clock (ticks), e and ep in whole ms since the start.
int64_t StepOf(const Profile& p, int32_t d, int64_t t0, int64_t tp, int64_t tn) {
  const int64_t e = ElapsedMs(t0, tn), ep = ElapsedMs(t0, tp);
  double step;
  if (p.t <= 0 || static_cast<double>(e) > p.t) {
    step = std::trunc(d * p.v / 1000 * static_cast<double>(ElapsedMs(tp, tn)));
  } else {
    auto travelled = [&](double x) { return std::trunc(std::trunc(x / p.t * p.v / 1000 * x) / 2); };
    step = std::trunc((travelled(static_cast<double>(e)) - travelled(static_cast<double>(ep)) + p.a) * d);
  }
  // Far beyond any travel: a custom table may hold anything.
  step = std::clamp(step, -4e9, 4e9);
  if (step == 0) return d;  // at least one unit per step
  return static_cast<int64_t>(step);
}

struct Limits {
  int32_t lo, hi;
};

Limits LimitsOf(CKa7SimData& s, int enable, int lower, int upper, int32_t range, bool z) {
  if (s.Img(enable) == 1) return {s.Img(lower), s.Img(upper)};
  return {z ? 0 : -range, range};
}

// Moves a position by a step; true when it reached or passed a limit (and stays there).
bool StepWithin(int32_t& pos, int64_t step, const Limits& lim) {
  const int64_t next = static_cast<int64_t>(pos) + step;
  if (next <= lim.lo) {
    pos = lim.lo;
    return true;
  }
  if (next >= lim.hi) {
    pos = lim.hi;
    return true;
  }
  pos = static_cast<int32_t>(next);
  return false;
}

// The watcher of a stop: lets the move see the stop request, waits until the
// move has ended (or its worker quits), then clears the run flag.
void WatchStop(CKa7SimData& s, const std::shared_ptr<CKa7SimCmdExec>& w, int runFlag, int32_t run, bool xy) {
  s.Sleep(100);
  s.SetLive(runFlag, -1);
  while (run != 0 && !w->Quitting()) {
    s.Sleep(100);
    // Either stage axis may still be running.
    const bool moving = xy ? (s.Live(st::Moving_XStage) != 0 || s.Live(st::Moving_YStage) != 0)
                           : s.Live(st::Moving_ZStage) != 0;
    run = moving ? 1 : 0;
  }
  s.SetLive(runFlag, 0);
}

// The stop: answered at once, then a watcher of its own ends the move.
int Stop(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int runFlag, bool xy) {
  CKa7SimData& s = w.Store();
  const int32_t run = s.Live(runFlag);
  std::shared_ptr<CKa7SimCmdExec> self = w.weak_from_this().lock();
  if (!self ||
      !w.Owner().StartStopWatcher([&s, self, runFlag, run, xy] { WatchStop(s, self, runFlag, run, xy); })) {
    // No watcher to spare: the running move sees the request at its next step
    // and clears the flag itself.
    SimLog("stop of the %s move without a watcher: too many run", xy ? "XY" : "Z");
    s.SetLive(runFlag, -1);
  }
  return AcceptReply(w, packet, captured);
}

int ZMove(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int32_t d) {
  CKa7SimData& s = w.Store();
  int32_t speed = Param(packet, 2);
  // The speed number indexes the tables.
  if (!SpeedKnown(speed)) return Refuse(w, packet, captured, kSimErrRange);
  const Profile p = ProfileOf(s, speed, true, img::ZSpeedTable);
  s.SetLive(kZVectorialRun, 1);
  s.SetLive(st::Moving_ZStage, 1);
  s.SignalChange(false);
  AcceptReply(w, packet, captured);
  const Limits lim = LimitsOf(s, img::ZStage_EnableLimit, img::ZStage_LowerLimit, img::ZStage_UpperLimit, 1000000, true);
  int32_t z = s.Live(st::ZStage_Pos);
  s.Sleep(1);
  const int64_t t0 = s.Clock.NowTicks();
  int64_t tp = t0;
  int32_t run = s.Live(kZVectorialRun);
  while (run > 0 && !w.Quitting() && speed != 0) {
    const int64_t tn = s.Clock.NowTicks();
    if (StepWithin(z, StepOf(p, d, t0, tp, tn), lim)) speed = 0;  // the last step
    s.SetLive(st::ZStage_Target, z);
    s.SignalChange(false);
    s.Sleep(10);
    run = s.Live(kZVectorialRun);
    tp = tn;
  }
  s.SetLive(kZVectorialRun, 0);
  s.SetLive(st::Moving_ZStage, 0);
  s.SignalChange(false);
  s.Sleep(1);
  return 0;
}

int ZVectorial(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  switch (Param(packet, 1)) {
    case 0:
      return Stop(w, packet, captured, kZVectorialRun, false);
    case 1:
      return ZMove(w, packet, captured, 1);
    case 2:
      return ZMove(w, packet, captured, -1);
    case 8:
      if (s.Live(st::ZStage_Escape) != 0) s.EscapeZ(false);
      return AcceptReply(w, packet, captured);
    case 9:
      if (s.Live(st::ZStage_Escape) == 0) s.EscapeZ(true);
      return AcceptReply(w, packet, captured);
    case 10:
      if (s.Live(st::ZStage_Escape) == 0) return Refuse(w, packet, captured, kSimErrRefused);
      s.SetLive(st::ZStage_Escape, 0);  // Z stays where the escape left it
      s.SignalChange(false);
      return AcceptReply(w, packet, captured);
    default:
      return 0;  // the body gives no answer to other modes
  }
}

struct Axis {
  int32_t factor;
  int32_t speed;
  Profile profile;
  Limits limits;
  int pos, moving;
  int32_t value;
};

int XYVectorial(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
  const int32_t mode = Param(packet, 1), xDir = Param(packet, 2), xSpeed = Param(packet, 3), yDir = Param(packet, 4),
                ySpeed = Param(packet, 5);
  if (w.External && (mode < 1 || mode > 2 || xDir < 1 || xDir > 2 || yDir < 1 || yDir > 2 || !SpeedKnown(xSpeed) ||
                     !SpeedKnown(ySpeed)))
    return Refuse(w, packet, captured, kSimErrRange);
  // The speed numbers index the tables, whoever asks.
  if (mode != 2 && (!SpeedKnown(xSpeed) || !SpeedKnown(ySpeed))) return Refuse(w, packet, captured, kSimErrRange);
  if (s.Live(st::ZStage_Escape) == 1) return Refuse(w, packet, captured, kSimErrRefused);
  if (mode == 2) return Stop(w, packet, captured, kXYVectorialRun, true);
  if (s.Live(st::Moving_XStage) != 0 || s.Live(st::Moving_YStage) != 0)
    return Refuse(w, packet, captured, kSimErrRefused);
  auto factor = [](int32_t dir) { return dir == 1 ? 1 : dir == 2 ? -1 : dir; };
  Axis axes[2] = {
      {factor(xDir), xSpeed, ProfileOf(s, xSpeed, false, img::XSpeedTable),
       LimitsOf(s, img::XStage_EnableLimit, img::XStage_LowerLimit, img::XStage_UpperLimit, 570000, false),
       st::XStage_Pos, st::Moving_XStage, 0},
      {factor(yDir), ySpeed, ProfileOf(s, ySpeed, false, img::YSpeedTable),
       LimitsOf(s, img::YStage_EnableLimit, img::YStage_LowerLimit, img::YStage_UpperLimit, 375000, false),
       st::YStage_Pos, st::Moving_YStage, 0},
  };
  s.SetLive(kXYVectorialRun, 1);
  s.SetLive(st::Moving_XStage, 1);
  s.SetLive(st::Moving_YStage, 1);
  s.SignalChange(false);
  AcceptReply(w, packet, captured);
  for (auto& a : axes) a.value = s.Live(a.pos);
  s.Sleep(1);
  const int64_t t0 = s.Clock.NowTicks();
  int64_t tp = t0;
  int32_t run = s.Live(kXYVectorialRun);
  while (run > 0 && !w.Quitting() && (axes[0].speed != 0 || axes[1].speed != 0)) {
    const int64_t tn = s.Clock.NowTicks();
    for (auto& a : axes) {
      int64_t step = 0;
      if (a.speed == 0) {
        s.SetLive(a.moving, 0);
      } else if (a.factor != 0) {
        step = StepOf(a.profile, a.factor, t0, tp, tn);
      }
      if (StepWithin(a.value, step, a.limits)) a.speed = 0;
      s.SetLive(a.pos, a.value);
      if (a.factor == 0) s.SetLive(a.moving, 0);
    }
    s.SignalChange(false);
    s.Sleep(10);
    run = s.Live(kXYVectorialRun);
    tp = tn;
  }
  s.SetLive(kXYVectorialRun, 0);
  s.SetLive(st::Moving_XStage, 0);
  s.SetLive(st::Moving_YStage, 0);
  s.SignalChange(false);
  s.Sleep(1);
  return 0;
}

}  // namespace

int SimCmd_Vectorial(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  return packet[3] == 0xA0 ? ZVectorial(w, packet, captured) : XYVectorial(w, packet, captured);
}

}  // namespace ka7::sim

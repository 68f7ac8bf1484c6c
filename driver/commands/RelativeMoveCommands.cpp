/*
 * Checks and runs the step and vector moves, turning each command id into a command text, a data
 * set or a call on the speed calibration object. RunRelativeMoveCommand is the entry: it refuses
 * null buffers first, then handles the eight single-step units through a table and the rest in a
 * switch. Vector runs read the moving flags before they send, so that a running axis is halted
 * before a new run and a standing one is not stopped again. The escape state belongs to the caller
 * and links two commands: kCancelEscape sets it and kRefocus needs it.
 */
#include "RelativeMoveCommands.h"

#include "Logger.h"
#include "MicDeviceBase.h"

#include <climits>
#include <cstdio>

namespace ka7::driver {
namespace {

constexpr const char* kRelative = "CMicDedicatedCmd::MIC_DedicatedCommand_Run_Relative";
constexpr const char* kAsync = "CMicDedicatedCmd::MIC_DedicatedCommand_XYAsyncMove";

// The order of the names matters: the dispatcher tests ids by range and indexes kStepCodes with
// them. The first block ends at 102 and the second starts at 104, so 103 belongs to no command.
enum : int {
  kRelNosepiece = 82, kRelEyepieceTubeBase = 89, kRelDiaLamp, kRelCollar, kRelZ, kRelX, kRelY, kRelZlkOffset,
  kRelZlkLed, kRelZlkDm, kXyVector, kZVector, kXyAsync, kStopXyAsync, kCalibrateXyAsync,
  kWaitForDevice = 104, kGetZKeep, kSetZKeep, kCancelEscape, kRefocus,
};

// Indexed by id minus 82, so the entries must stay in the order of ids 82 to 89.
constexpr const char* kStepCodes[8] = {"D280", "D288", "D28C", "D290", "D294", "D295", "D298", "D2B9"};

int RangeError(const char* handler, int value, int low, int high) {
  log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", handler, value, low, high);
  return LX_ERR_INVALIDARG;
}

// The limits bound the size of the step itself; the present position is not looked at.
int SendStep(IMotionBody& body, const char* code, int32_t step, int32_t low, int32_t high) {
  if (step < low || step > high) return RangeError(kRelative, step, low, high);
  return body.SetValues(code, 1, &step);
}

MIC_DATA PositionRecord(uint64_t mask) {
  MIC_DATA d{};
  d.uiDataUsageMask = mask;
  d.iZSpeed = d.iZTolerance = -1;
  d.iXSpeed = d.iXTolerance = -1;
  d.iYSpeed = d.iYTolerance = -1;
  return d;
}

// Up to 10 reads, 10 ms apart, until `done` holds for the fresh flags.
template <typename Done>
void PollFlags(IMotionBody& body, StageClock& clock, Done done) {
  // Waits about 100 ms at most and returns nothing, so a caller can't tell a reached state from an
  // expired wait.
  for (int i = 0; i < 10; ++i) {
    int x = 0, y = 0, z = 0;
    body.MovingFlags(true, &x, &y, &z);
    if (done(x, y, z)) return;
    clock.SleepMs(10);
  }
}

// Input is X direction, X speed, Y direction, Y speed. A direction of 0 forces that axis's speed
// to 0, also in the host's buffer when it is writable. Both directions 0 mean stop, whatever the
// speeds were.
int XyVector(IMotionBody& body, StageClock& clock, int32_t* in, bool writable) {
  const int32_t x = in[0], y = in[2];
  int32_t xs = in[1], ys = in[3];
  if (x == 0) {
    xs = 0;
    if (writable) in[1] = 0;
  }
  if (y == 0) {
    ys = 0;
    if (writable) in[3] = 0;
  }
  const bool stop = x == 0 && y == 0;
  const int32_t halt[5] = {2, 1, 1, 1, 1};
  // Direction -1 is sent as 2 and others as 1; an axis that stays is held by its zero speed. Input
  // {-1, 5, 0, 7} thus becomes 1,2,5,1,0.
  const int32_t run[5] = {1, x == -1 ? 2 : 1, xs, y == -1 ? 2 : 1, ys};
  int mx = 0, my = 0;
  body.MovingFlags(true, &mx, &my, nullptr);
  auto stands = [](int a, int b, int) { return !a && !b; };
  if (!stop) {
    // A moving stage is halted first and given time to stand. The new run is sent even if the halt
    // failed or the wait expired.
    if ((mx || my) && body.SendText("23AF,2,1,1,1,1") == 0) PollFlags(body, clock, stands);
    return body.SetValues("23AF", 5, run);
  }
  if (!mx && !my) {
    log::Logger().Printf(1, " Cancel --> it has already stopped.");
    return 0;
  }
  const int r = body.SetValues("23AF", 5, halt);
  if (r == 0) PollFlags(body, clock, stands);
  return r;
}

int ZVector(IMotionBody& body, StageClock& clock, const int32_t* in) {
  // Direction 1 maps to 1 and -1 to 2; other values count as a stop.
  const int32_t code = in[0] == 1 ? 1 : in[0] == -1 ? 2 : 0;
  const int32_t speed = in[1];
  int mz = 0;
  body.MovingFlags(true, nullptr, nullptr, &mz);
  auto zStands = [](int, int, int z) { return !z; };
  if (code != 0) {
    if (mz && body.SendText("23A0,0,1") == 0) PollFlags(body, clock, zStands);
    const int32_t v[2] = {code, speed};
    const int r = body.SetValues("23A0", 2, v);
    // After a start the wait is for motion to begin, so that the next flag reading is less likely
    // to show the drive still standing.
    if (r == 0) PollFlags(body, clock, [](int, int, int z) { return z != 0; });
    return r;
  }
  if (!mz) {
    log::Logger().Printf(1, " Cancel --> it has already stopped.");
    return 0;
  }
  const int32_t v[2] = {0, speed};
  const int r = body.SetValues("23A0", 2, v);
  if (r == 0) PollFlags(body, clock, zStands);
  return r;
}

}  // namespace

bool IsRelativeMoveCommand(int id) { return (id >= kRelNosepiece && id <= kCalibrateXyAsync) || (id >= kWaitForDevice && id <= kRefocus); }

// A count above 0 makes the dispatcher refuse a null input; commands with 0 may be called without
// one.
int RelativeMoveInputCount(int id) {
  switch (id) {
    case kRelZlkOffset: return 2;
    case kXyVector: case kXyAsync: return 4;
    case kZVector: return 2;
    case kSetZKeep: return 3;
    case kRelZlkDm: case kStopXyAsync: case kWaitForDevice: case kGetZKeep: case kCancelEscape: case kRefocus:
      return 0;
    default:
      return id >= kRelNosepiece && id <= kCalibrateXyAsync ? 1 : 0;
  }
}

int RelativeMoveOutputCount(int id) { return id == kGetZKeep ? 3 : 0; }

int RunXYSpeedCalibration(IMotionBody& body, StageSpeedCalibration& cal, int step) {
  log::TraceScope scope("CMicDedicatedCmd::RunXYSpeedCalibration", ": Speed=%d", step);
  MIC_DATA saved{};
  // Mask 0x7 covers Z, X and Y, the three positions put back at the end.
  const int result = body.ReadFromStatus(0x7, &saved);
  // The objective lowered and not escaped, so that the stage runs clear of it.
  MIC_DATA down = PositionRecord(0x400001);
  down.iZPOSITION = 0;
  down.iZEscape = 0;
  body.RunDataSet(down);
  // ClearAbort has to follow Abort: a request left standing would end the run at the first
  // aborted() check.
  cal.Abort(body);
  cal.ClearAbort();
  if (step >= 1) {
    cal.CalibrateXStage(body, step);
    if (!cal.aborted()) cal.CalibrateYStage(body, step);
  } else {
    for (int s = 1; s <= 9; ++s) {
      cal.CalibrateXStage(body, s);
      if (cal.aborted()) break;
      cal.CalibrateYStage(body, s);
      if (cal.aborted()) break;
    }
  }
  // Reached after an abort as well, because the loop is left with break and not with return.
  MIC_DATA back = PositionRecord(0x7);
  back.iZPOSITION = saved.iZPOSITION;
  back.iXPOSITION = saved.iXPOSITION;
  back.iYPOSITION = saved.iYPOSITION;
  body.RunDataSet(back);
  return result;
}

int RunRelativeMoveCommand(IMotionBody& body, StageSpeedCalibration& cal, std::atomic<int>& escapeState, int id,
                           int32_t* in, bool writable, int32_t* out) {
  auto& L = log::Logger();
  if (RelativeMoveInputCount(id) > 0 && !in) {
    const char* handler = id <= kRelZlkDm ? kRelative : (id == kXyAsync || id == kCalibrateXyAsync) ? kAsync : kDedicatedDispatcher;
    L.Printf(-1, "%s: InParam is null, Ret = %d", handler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  if (RelativeMoveOutputCount(id) > 0 && !out) {
    L.Printf(-1, "%s: OutParam is null, Ret = %d", kDedicatedDispatcher, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  const int32_t step = in ? in[0] : 0;
  if (id >= kRelNosepiece && id <= kRelEyepieceTubeBase) {
    // One unsigned comparison accepts just -1, 0 and 1: they become 0, 1 and 2, while -2 wraps to
    // a huge value and is refused. A zero step then succeeds without sending anything.
    if (static_cast<uint32_t>(step + 1) > 2u) return LX_ERR_INVALIDARG;
    if (step == 0) return 0;
    return body.SetValues(kStepCodes[id - kRelNosepiece], 1, &step);
  }
  switch (id) {
    case kRelDiaLamp: {
      const int32_t most = body.Ranges().lampMax;
      return SendStep(body, body.DiaLampKind() == 1 ? "D2B7" : "D2B5", step, -most, most);
    }
    case kRelCollar: {
      const int32_t most = body.Ranges().collarMax;
      return SendStep(body, "D2BC", step, -most, most);
    }
    case kRelZ: {
      const int32_t most = body.Ranges().zMax;
      return SendStep(body, "D2A0", step, -most, most);
    }
    case kRelX: {
      const MotionRanges r = body.Ranges();
      return SendStep(body, "D2A8", step, r.xMin, r.xMax);
    }
    case kRelY: {
      const MotionRanges r = body.Ranges();
      return SendStep(body, "D2AC", step, r.yMin, r.yMax);
    }
    case kRelZlkOffset: return body.SetValues("D2C9", 2, in);
    case kRelZlkLed: {
      int32_t level = 0;
      int32_t value = step;
      // The step is added to the level just read, so level 40 and step -5 send 35. The sum is
      // formed in 64 bits to keep the addition from overflowing.
      if (body.GetValues("D9CB", 1, &level) == 0) value = static_cast<int32_t>(static_cast<int64_t>(level) + step);
      return body.SetValues("D2CB", 1, &value);
    }
    case kRelZlkDm: return body.SendText("D2CA");
    case kXyVector: return XyVector(body, cal.clock(), in, writable);
    case kZVector: return ZVector(body, cal.clock(), in);
    case kXyAsync:
      // Both speeds are checked before the move starts, so a bad Y speed doesn't leave X running
      // alone.
      if (in[1] < 0 || in[1] > 19) return RangeError(kAsync, in[1], 0, 19);
      if (in[3] < 0 || in[3] > 19) return RangeError(kAsync, in[3], 0, 19);
      return cal.RunAsyncMove(body, in[0], in[1], in[2], in[3]);
    case kStopXyAsync:
      cal.Abort(body);
      return 0;
    case kCalibrateXyAsync:
      if (step < -1 || step > 19) return RangeError(kAsync, step, -1, 19);
      return RunXYSpeedCalibration(body, cal, step);
    case kWaitForDevice: return body.WaitForDevice();
    case kGetZKeep:
      body.ZKeepValues(out);
      return 0;
    case kSetZKeep: return body.ZDriveKeep(in[0], in[1], in[2]);
    case kCancelEscape: {
      // The state is set before the text goes out and put back if sending fails, so a failed
      // command leaves the earlier state.
      const int before = escapeState.exchange(1);
      const int r = body.SendText("23A0,10");
      if (r != 0) escapeState = before;
      return r;
    }
    case kRefocus: {
      const int from = body.EscapedFromZ();
      // Needs both a preceding kCancelEscape and a known Z position to return to; INT_MAX stands
      // for none.
      if (escapeState != 1 || from == INT_MAX) return MIC_RESULT_NO_ESCAPE;
      MIC_DATA d = PositionRecord(0x1);
      d.iZPOSITION = from;
      d.iZSpeed = 1;
      d.iZTolerance = 0;
      const int r = body.RunDataSet(d);
      // Cleared whatever the data set returned, so a second refocus needs a new kCancelEscape.
      escapeState = 0;
      return r;
    }
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

}  // namespace ka7::driver

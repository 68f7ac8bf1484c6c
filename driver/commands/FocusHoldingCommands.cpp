/*
 * Carries out the focus holding (ZLK) and autofocus commands by turning each id into device texts
 * or value queries on the motion body. RunFocusHoldingCommand checks the pointers against the
 * input and output counts and then dispatches on the id. FocusHoldingState carries what must
 * outlast one call: the remembered LED level, the time reference and the Z print record. That
 * record is shared under recordLock, and the lock is not held during device traffic.
 */
#include "FocusHoldingCommands.h"

#include "Logger.h"
#include "MicDeviceBase.h"

#include <chrono>
#include <cstring>

namespace ka7::driver {
namespace {

constexpr const char* kZlk = "CMicDedicatedCmd::MIC_DedicatedCommand_ZLK";
constexpr const char* kAf = "CMicDedicatedCmd::MIC_DedicatedCommand_AF";

// The ids count up from the given numbers, so the order matters: kRunSignalSeq is 72, 73 is unused
// and kResetTimestamp is 81. An entry put in between shifts those after it and the ranges in
// IsFocusHoldingCommand.
enum : int {
  kGetOffsetDial = 56, kSetOffsetDial, kGetLed, kSetLed, kGetLedSwitch, kSetLedSwitch, kGetSensorSsub, kGetControl,
  kSetControl, kGetDish, kSetDish, kGetPiezoWait, kSetPiezoWait, kStartData, kGetDataCount, kGetData, kRunSignalSeq,
  kRunAf = 74, kStopAf, kMoveZPrintPos, kRunZPrint, kStopZPrint, kGetZPrint, kGetZPosition, kResetTimestamp,
  kWaitForZlk = 103,
};

const char* FocusHandlerOf(int id) { return id == kWaitForZlk ? kDedicatedDispatcher : id >= kRunAf ? kAf : kZlk; }

int AfRangeError(int value, int low, int high) {
  log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", kAf, value, low, high);
  return LX_ERR_INVALIDARG;
}

// Unused entries carry time -1 and kZPrintUnusedZ. The caller sees to the locking; the constructor
// needs none.
void ClearRecord(AfZPrintRecord& r) {
  r.count = 0;
  for (int i = 0; i < kZPrintEntries; ++i) {
    r.time[i] = -1;
    r.reserved1[i] = 0;
    r.z[i] = kZPrintUnusedZ;
    r.reserved2[i] = 0;
  }
}

int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The data set of one end of the signal run: Z alone.
MIC_DATA ZRecord(int32_t z, int32_t p1, int32_t p2) {
  MIC_DATA d{};
  d.uiDataUsageMask = 0x1;
  d.iZPOSITION = z;
  d.iZSpeed = p1;
  d.iZTolerance = p2;
  d.iXSpeed = d.iXTolerance = d.iYSpeed = d.iYTolerance = -1;
  return d;
}

// Starts a Z print by a relative distance and speed. The start position becomes the first record
// entry before the move is sent.
int RunZPrint(IMotionBody& body, FocusHoldingState& s, const int32_t* in) {
  int32_t dz = in[0];
  const int32_t speed = in[1];
  if (dz < -1000000 || dz > 1000000) return AfRangeError(dz, -1000000, 1000000);
  if (speed < 1 || speed > 19) return AfRangeError(speed, 1, 19);
  int32_t now[4] = {};
  {
    std::lock_guard<std::mutex> lock(s.recordLock);
    // Emptied before the query, so a failed query leaves no entry of an earlier run counted.
    s.record.count = 0;
  }
  if (const int r = body.GetValues("D9A0", 4, now); r != 0) return r;
  const int64_t t = s.micros() - s.reference;
  {
    std::lock_guard<std::mutex> lock(s.recordLock);
    s.record.count = 1;
    s.record.time[0] = static_cast<int32_t>(t);
    s.record.z[0] = now[0];
  }
  const MotionRanges ranges = body.Ranges();
  if (ranges.haveZLog) {
    // The run ends 10 short of the logical upper end; worked in 64 bits so that no sum wraps.
    const int64_t end = ranges.zLog[1];
    // With an upper end of 500000 and Z at 499000, a distance of 2000 is cut to 990. From 499995
    // it becomes -5, so the run goes back to the margin.
    if (static_cast<int64_t>(now[0]) + dz > end - 10) dz = static_cast<int32_t>(end - now[0] - 10);
  }
  char text[48];
  std::snprintf(text, sizeof text, "3604,%d,%d", dz, speed);
  const int r = body.SendOverlap(text);
  // Speed and running flag change only when the device took the command.
  if (r == 0) {
    s.zprintSpeed = speed;
    s.zprintRunning = 1;
  }
  return r;
}

}  // namespace

// The clock is set first because the reference is read through it.
FocusHoldingState::FocusHoldingState() : micros(SteadyMicros) {
  reference = micros();
  ClearRecord(record);
}

bool IsFocusHoldingCommand(int id) {
  return (id >= kGetOffsetDial && id <= kRunSignalSeq) || (id >= kRunAf && id <= kResetTimestamp) || id == kWaitForZlk;
}

int FocusHoldingInputCount(int id) {
  switch (id) {
    case kSetOffsetDial: return 3;
    case kRunSignalSeq: return 4;
    case kMoveZPrintPos: return 3;
    case kRunZPrint: return 2;
    case kSetLed: case kSetLedSwitch: case kSetControl: case kSetDish: case kSetPiezoWait: case kStartData: case kGetData:
    case kRunAf: case kGetZPrint: case kWaitForZlk:
      return 1;
    default:
      return 0;
  }
}

int FocusHoldingOutputCount(int id) {
  switch (id) {
    case kGetData: case kGetZPrint: case kWaitForZlk: return 2;
    case kGetZPosition: return static_cast<int>(sizeof(AfZPrintRecord) / sizeof(int32_t));
    case kGetOffsetDial: case kGetLed: case kGetLedSwitch: case kGetSensorSsub: case kGetControl: case kGetDish:
    case kGetPiezoWait: case kGetDataCount: case kRunSignalSeq:
      return 1;
    default:
      return 0;
  }
}

int RunFocusHoldingCommand(IMotionBody& body, FocusHoldingState& s, int id, const int32_t* in, void* output) {
  auto& L = log::Logger();
  // Both pointer checks come before any device traffic, so the cases below can use `in` and `out`
  // directly.
  if (FocusHoldingInputCount(id) > 0 && !in) {
    L.Printf(-1, "%s: InParam is null, Ret = %d", FocusHandlerOf(id), LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  // WaitForZLK takes a missing output.
  if (FocusHoldingOutputCount(id) > 0 && id != kWaitForZlk && !output) {
    L.Printf(-1, "%s: OutParam is null, Ret = %d", FocusHandlerOf(id), LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  auto* out = static_cast<int32_t*>(output);
  const int32_t v = in ? in[0] : 0;
  auto setOne = [&](const char* code) { return body.SetValues(code, 1, &v); };
  switch (id) {
    case kGetOffsetDial: return body.GetValues("0A20", 1, out);
    case kSetOffsetDial: return body.SetValues("0220", 3, in);
    case kGetLed: {
      int32_t level = 0;
      const int r = body.GetValues("D9CB", 1, &level);
      // A failed read stores 0, and the next switch-on then uses the default level.
      s.zlkLedLevel = r == 0 ? level : 0;
      *out = s.zlkLedLevel;
      return r;
    }
    case kSetLed: {
      const int r = setOne("D1CB");
      if (r == 0) s.zlkLedLevel = v;
      return r;
    }
    case kGetLedSwitch: {
      int32_t level = 0;
      const int r = body.GetValues("D9CB", 1, &level);
      *out = level > 0 ? 1 : 0;
      return r;
    }
    case kSetLedSwitch: {
      if (v <= 0) {
        int32_t level = 0;
        // Saves the present level before switching off, so that switching on restores it: 25 comes
        // back as 25. If the read fails, the level remembered before stays.
        if (body.GetValues("D9CB", 1, &level) == 0) s.zlkLedLevel = level;
        const int32_t off = 0;
        return body.SetValues("D1CB", 1, &off);
      }
      // With no level to restore, the LED comes on at 40.
      if (s.zlkLedLevel <= 0) s.zlkLedLevel = 40;
      const int32_t level = s.zlkLedLevel;
      return body.SetValues("D1CB", 1, &level);
    }
    case kGetSensorSsub: {
      int32_t values[7] = {};
      const int r = body.GetValues("DA03", 7, values);
      *out = values[2];
      return r;
    }
    case kGetControl: return body.GetValues("1A10", 1, out);
    case kSetControl: return setOne("1210");
    case kGetDish: return body.GetValues("1A14", 1, out);
    case kSetDish: return setOne("1214");
    case kGetPiezoWait: return body.GetValues("1A18", 1, out);
    case kSetPiezoWait: return setOne("1218");
    case kStartData: return setOne("D340");
    case kGetDataCount: return body.GetValues("D350", 1, out);
    case kGetData: {
      char code[24];
      std::snprintf(code, sizeof code, "D342,%d", v);
      int32_t values[9] = {};
      const int r = body.GetValues(code, 9, values);
      // The outputs are written only on success; on a failure the caller's values stay as they
      // were.
      if (r == 0) {
        out[0] = values[1];
        out[1] = values[7];
      }
      return r;
    }
    case kRunSignalSeq: {
      // The order makes the run: Z goes to the start, D340,1 is sent, Z goes to the end, D340,0 is
      // sent, and only then is the count read. A failed first move returns before D340,1 goes out.
      if (const int r = body.RunDataSet(ZRecord(in[0], in[2], in[3])); r != 0) return r;
      if (const int r = body.SendText("D340,1"); r != 0) return r;
      (void)body.RunDataSet(ZRecord(in[1], in[2], in[3]));  // its result does not count
      if (const int r = body.SendText("D340,0"); r != 0) return r;
      return body.GetValues("D350", 1, out);
    }
    case kRunAf: {
      int32_t bit = 0;
      // Sends the number of the lowest set bit, counted from 1: 8 gives 4, 12 gives 3, and 0 stays
      // 0.
      for (int i = 0; i < 32; ++i)
        if (static_cast<uint32_t>(v) & (1u << i)) {
          bit = i + 1;
          break;
        }
      return body.SetValues("3600", 1, &bit);
    }
    case kStopAf: return body.SendText("3608");
    case kMoveZPrintPos:
      if (in[1] < 1 || in[1] > 19) return AfRangeError(in[1], 1, 19);
      if (in[2] < 1 || in[2] > 9) return AfRangeError(in[2], 1, 9);
      return body.SetValues("3610", 3, in);
    case kRunZPrint: return RunZPrint(body, s, in);
    case kStopZPrint: {
      const int r = body.SendText("360C");
      // Cleared whatever the device answered.
      s.zprintRunning = 0;
      return r;
    }
    case kGetZPrint: {
      // The index is echoed even if the query then fails.
      out[0] = v;
      char code[24];
      std::snprintf(code, sizeof code, "3E14,%d", v);
      return body.GetValues(code, 1, out + 1);
    }
    case kGetZPosition: {
      // The whole record is copied under the lock, so no half-written entry is returned. The
      // caller's buffer must hold a full AfZPrintRecord.
      std::lock_guard<std::mutex> lock(s.recordLock);
      std::memcpy(output, &s.record, sizeof s.record);
      return 0;
    }
    case kResetTimestamp:
      // Moves the zero point for later runs; times already recorded are not adjusted.
      s.reference = s.micros();
      return 0;
    case kWaitForZlk: {
      int32_t status = 0, offset = 0;
      const int r = body.WaitForZLK(v, &status, &offset, nullptr, nullptr);
      // The outputs are optional here and are filled on a failure too, starting from 0.
      if (out) {
        out[0] = offset;
        out[1] = status;
      }
      return r;
    }
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

}  // namespace ka7::driver

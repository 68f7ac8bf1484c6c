/*
 * Turns each stage setting or correction id into a text command for the motion body.
 * RunStageSettingCommand checks the pointers against the two count functions, then passes the
 * values straight through or hands them to SetCustom, GetCustom or SendSix. DeriveCustomSpeed
 * turns a speed into register values for sending, and CustomSpeedOf turns register values read for
 * X, Y and Z back into speeds. No state is kept between calls.
 */
#include "StageSettingCommands.h"

#include "Logger.h"
#include "MicDeviceBase.h"

#include <cmath>
#include <cstdio>

namespace ka7::driver {
namespace {

constexpr const char* kStage = "CMicDedicatedCmd::MIC_DedicatedCommand_XYZStage";
constexpr const char* kCorrection = "CMicDedicatedCmd::MIC_DedicatedCommand_XYZCorrection";

// IsStageSettingCommand compares against the first and last id of each run, and ids from 170 on
// are logged as corrections, so a name added at either end needs those tests changed too.
enum : int {
  kGetZEscapeSetting = 146, kSetZEscapeSetting, kGetZEscapePos, kSetZEscapePos, kGetCondenserShutter,
  kSetCondenserShutter,
  kGetXCustom = 162, kSetXCustom, kGetYCustom, kSetYCustom, kGetZCustom, kSetZCustom, kGetCollarCustom, kSetCollarCustom,
  kGetCoaxialEnable = 170, kSetCoaxialEnable, kGetCoaxialPos, kSetCoaxialPos, kGetCoaxialX, kGetCoaxialY,
  kSetCoaxialXY, kGetFocusEnable, kSetFocusEnable, kGetFocusZ, kSetFocusZ, kGetFocus, kSetFocus,
};

double Trunc(double v) { return std::trunc(v); }

// Adding 0.5 before truncating rounds to the nearest count, capped at 16 bits. With x = 5000 and s
// = 3 the inner quotient is 1000, so 65.535 + 0.5 gives 66.
uint32_t Count(uint32_t x, uint32_t s) {
  return static_cast<uint32_t>(Trunc(std::min(65535.0, 65535.0 / (40000000.0 / (2.0 * x * (s + 1.0))) + 0.5)));
}

// A record with register values is sent as it is; with a speed alone they are derived.
int SetCustom(IMotionBody& body, const char* code, const int32_t* in, bool collar) {
  // Record fields: the collar has no index, so its fields start one earlier.
  int32_t f[7] = {};
  // The collar's in[0] is its speed and lands in f[1], so the code below reads one layout for
  // both; in[6] to in[8] are sent directly.
  for (int i = 0; i < 7; ++i) f[i] = collar ? (i == 0 ? 0 : in[i - 1]) : in[i];
  if (!collar && static_cast<uint32_t>(in[0]) > 9) {
    log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", kStage, in[0], 0, 9);
    return LX_ERR_INVALIDARG;
  }
  const int32_t speed = f[1];
  int32_t o = speed, p = f[2], q = f[3], r = f[4], s = f[5], u = f[6];
  // u takes no part in this test: with a speed alone it is replaced by the derived one. Once any
  // of the four is non-zero, the speed field itself is sent as o.
  if (s == 0 && p == 0 && q == 0 && r == 0) {
    const CustomSpeedRegisters d = DeriveCustomSpeed(speed);
    o = static_cast<int32_t>(d.o);
    p = static_cast<int32_t>(d.p);
    q = static_cast<int32_t>(d.q);
    r = static_cast<int32_t>(d.r);
    s = static_cast<int32_t>(d.s);
    u = static_cast<int32_t>(d.u);
  }
  if (o == 0) return LX_ERR_INVALIDARG;
  if (collar) {
    const int32_t v[9] = {s, p, o, q, r, u, in[6], in[7], in[8]};
    return body.SetValues(code, 9, v);
  }
  const int32_t v[7] = {in[0], s, p, o, q, r, u};
  return body.SetValues(code, 7, v);
}

int GetCustom(IMotionBody& body, const char* code, int32_t index, int32_t* out) {
  char text[24];
  std::snprintf(text, sizeof text, "%s,%d", code, index);
  int32_t v[7] = {};  // index, S, P, O, Q, R, U
  const int r = body.GetValues(text, 7, v);
  if (r != 0) return r;
  const int32_t s = v[1];
  // The reply is reordered into the field order SetCustom reads, with the third and fourth values
  // converted to speeds. After a failed read, out is untouched.
  out[0] = v[0];
  out[1] = CustomSpeedOf(v[3], s);
  out[2] = CustomSpeedOf(v[2], s);
  out[3] = v[4];
  out[4] = v[5];
  out[5] = s;
  out[6] = v[6];
  return 0;
}

// Six numbered sends from firmware 2.2 on, stopping at the first refusal.
int SendSix(IMotionBody& body, const char* code, const int32_t* in, int perItem) {
  if (body.FirmwareVersion() < 2.2) return MIC_RESULT_NOT_FOUND;
  for (int i = 1; i <= 6; ++i) {
    // With pairs, item 3 sends 3, in[4], in[5]; with single values the third element is left out
    // of the count. Items sent before a refusal are not taken back.
    int32_t v[3] = {i, in[(i - 1) * perItem], perItem == 2 ? in[(i - 1) * 2 + 1] : 0};
    if (const int r = body.SetValues(code, 1 + perItem, v); r != 0) return r;
  }
  return 0;
}

}  // namespace

// From 1000 up, s is fixed at 3 and p is derived from 1000; below that s grows as the speed falls
// and p equals o. A speed of 5000 gives s = 3, o = 66, p = 13; 600 gives s = 5 and o = p = 12.
CustomSpeedRegisters DeriveCustomSpeed(int32_t speed) {
  const uint32_t e = static_cast<uint32_t>(static_cast<uint32_t>(speed) * 100u) / 100u;
  uint32_t s, c, e2;
  if (e >= 1000) {
    s = 3;
    c = std::min<uint32_t>(e, 0xFFFFFF);
    e2 = 1000;
  } else {
    c = e2 = e;
    if (e == 0) {
      s = 0xFFFFFF;
    } else {
      const double t = -1.0 - Trunc(1000.0 / e * -4.0);
      s = static_cast<uint32_t>(static_cast<int64_t>(t));
      if (s > 0xFFFFFF) s = 0xFFFFFF;
    }
  }
  CustomSpeedRegisters r{};
  r.s = s;
  r.o = c == 0 ? 0 : Count(c, s);
  r.p = e2 == 0 ? 0 : Count(e2, s);
  r.q = r.r = 214;
  r.u = 0x7FFF;
  return r;
}

// Inverts Count in steps of 100; the added 25 lifts results that fall slightly short. Value 13
// with s = 3 comes to about 992, becomes 1017 and returns 1000. Zero is answered first because it
// would be a divisor.
int32_t CustomSpeedOf(int32_t value, int32_t s) {
  if (value == 0) return 0;
  const double inner = Trunc(65535.0 / value * 100) / 100.0;
  return static_cast<int32_t>(100 * Trunc((40000000.0 / inner / (s + 1.0) * 0.5 + 25) / 100));
}

bool IsStageSettingCommand(int id) {
  return (id >= kGetZEscapeSetting && id <= kSetCondenserShutter) || (id >= kGetXCustom && id <= kSetFocus);
}

// A count above 0 makes RunStageSettingCommand demand the pointer, so it must match what the
// handler reads: 12 for kSetCoaxialXY is six pairs for SendSix.
int StageSettingInputCount(int id) {
  switch (id) {
    case kSetZEscapeSetting: return 6;
    case kSetXCustom: case kSetYCustom: case kSetZCustom: return 7;
    case kSetCollarCustom: return 9;
    case kSetCoaxialXY: return 12;
    case kSetFocusZ: return 6;
    case kSetZEscapePos: case kSetCondenserShutter: case kGetXCustom: case kGetYCustom: case kGetZCustom:
    case kSetCoaxialEnable: case kSetCoaxialPos: case kSetFocusEnable: case kSetFocus:
      return 1;
    default:
      return 0;
  }
}

int StageSettingOutputCount(int id) {
  switch (id) {
    case kGetZEscapeSetting: return 6;
    case kGetXCustom: case kGetYCustom: case kGetZCustom: return 7;
    case kGetCollarCustom: return 10;
    case kGetCoaxialPos: case kGetCoaxialX: case kGetCoaxialY: case kGetFocusZ: case kGetFocus: return 6;
    case kGetZEscapePos: case kGetCondenserShutter: case kGetCoaxialEnable: case kGetFocusEnable: return 1;
    default:
      return 0;
  }
}

int RunStageSettingCommand(IMotionBody& body, int id, const int32_t* in, int32_t* out) {
  const char* handler = id >= kGetCoaxialEnable ? kCorrection : kStage;
  if (StageSettingInputCount(id) > 0 && !in) {
    log::Logger().Printf(-1, "%s: InParam is null, Ret = %d", handler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  if (StageSettingOutputCount(id) > 0 && !out) {
    log::Logger().Printf(-1, "%s: OutParam is null, Ret = %d", handler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  auto indexOk = [&](int32_t index) {
    if (static_cast<uint32_t>(index) <= 9) return true;
    log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", kStage, index, 0, 9);
    return false;
  };
  switch (id) {
    case kGetZEscapeSetting: return body.GetValues("1B00", 6, out);
    case kSetZEscapeSetting: return body.SetValues("1300", 6, in);
    case kGetZEscapePos: return body.GetValues("1B10", 1, out);
    case kSetZEscapePos: return body.SetValues("1310", 1, in);
    case kGetCondenserShutter: return body.GetValues("1B18", 1, out);
    case kSetCondenserShutter: return body.SetValues("1318", 1, in);
    case kGetXCustom: return indexOk(in[0]) ? GetCustom(body, "1F10", in[0], out) : LX_ERR_INVALIDARG;
    case kGetYCustom: return indexOk(in[0]) ? GetCustom(body, "1F14", in[0], out) : LX_ERR_INVALIDARG;
    case kGetZCustom: return indexOk(in[0]) ? GetCustom(body, "1F0C", in[0], out) : LX_ERR_INVALIDARG;
    case kSetXCustom: return SetCustom(body, "1710", in, false);
    case kSetYCustom: return SetCustom(body, "1714", in, false);
    case kSetZCustom: return SetCustom(body, "170C", in, false);
    case kGetCollarCustom: {
      int32_t r[9] = {};
      const int result = body.GetValues("1F18", 9, r);
      if (result == 0) {
        // r[0] fills two places, which makes ten outputs of nine values; unlike the X, Y and Z
        // readers, nothing is converted to a speed.
        const int32_t v[10] = {r[0], r[2], r[1], r[3], r[4], r[0], r[5], r[6], r[7], r[8]};
        for (int i = 0; i < 10; ++i) out[i] = v[i];
      }
      return result;
    }
    case kSetCollarCustom: return SetCustom(body, "1718", in, true);
    case kGetCoaxialEnable: return body.GetValues("1A24", 1, out);
    case kSetCoaxialEnable: return body.SetValues("1224", 1, in);
    case kGetCoaxialPos: return body.GetValues("1A28", 6, out);
    case kSetCoaxialPos: return body.SetValues("1228", 1, in);
    case kGetCoaxialX: return body.GetValues("1A30", 6, out);
    case kGetCoaxialY: return body.GetValues("1A34", 6, out);
    case kSetCoaxialXY: return SendSix(body, "122A", in, 2);
    case kGetFocusEnable: return body.GetValues("1A04", 1, out);
    case kSetFocusEnable: return body.SetValues("1204", 1, in);
    case kGetFocusZ: return body.GetValues("1A2C", 6, out);
    case kSetFocusZ: return SendSix(body, "1222", in, 1);
    case kGetFocus: return body.GetValues("1A20", 6, out);
    case kSetFocus: return body.SetValues("1220", 1, in);
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

}  // namespace ka7::driver

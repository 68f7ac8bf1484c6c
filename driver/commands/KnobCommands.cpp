/*
 * Serves the focus and stage knob commands on top of records that the body reads and writes as a
 * whole. A command that changes one enable or speed therefore reads the record, replaces one
 * element and writes everything back, while the setting commands pass the host's values straight
 * through. The fastest X and Y speed is not in the records: it is a separate flag, which the speed
 * helpers set, clear and consult first. Input and output are checked against the count functions
 * before the switch, so the cases may use the pointers freely.
 */
#include "KnobCommands.h"

#include "Logger.h"
#include "MicDeviceBase.h"

#include <cstdint>

namespace ka7::driver {
namespace {

constexpr const char* kKnobHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_NOB";

// The first run goes from 187 to 212 without a gap, and IsKnobCommand relies on that; the
// interlock pair stands apart at 217 and 218.
enum : int {
  kSetZEnable = 187, kGetZEnable, kSetXEnable, kGetXEnable, kSetYEnable, kGetYEnable,
  kSetZSetting, kGetZSetting, kSetZRunMode, kGetZRunMode, kSetXSetting, kGetXSetting, kSetYSetting, kGetYSetting,
  kSetXDirection, kSetYDirection, kGetXDirection, kGetYDirection, kSetXyRunMode, kGetXyRunMode,
  kSetZSpeed, kGetZSpeed, kSetXSpeed, kGetXSpeed, kSetYSpeed, kGetYSpeed,
  kSetInterlock = 217, kGetInterlock = 218,
};

// One knob record: the query, the set command, how many values it has and where
// its enable and speed sit.
struct Record {
  const char* query;
  const char* set;
  int count;
  // Index of the speed within the record; the enable is at index 0 in all three.
  int speedAt;
};
constexpr Record kZ{"0A10", "0210", 4, 2};
constexpr Record kX{"0A18", "0218", 3, 1};
constexpr Record kY{"0A1C", "021C", 3, 1};

int KnobRangeError(int value, int low, int high) {
  log::Logger().Printf(-1, "%s: Range error.[%d: %d~%d]", kKnobHandler, value, low, high);
  return LX_ERR_INVALIDARG;
}

// Upper bounds compare unsigned: a negative value is out of range too.
bool OutOfRange(int32_t v, int low, int high) { return static_cast<uint32_t>(v) > static_cast<uint32_t>(high) || v < low; }

// Reads the record, changes one value, writes all of them back; a failed read sends nothing.
int Update(ICommandTextLayer& body, const Record& r, int at, int32_t value) {
  // Four elements fit the largest record, that of Z.
  int32_t v[4] = {};
  if (const int read = body.GetValues(r.query, r.count, v); read != 0) return read;
  v[at] = value;
  return body.SetValues(r.set, r.count, v);
}

int SetOne(ICommandTextLayer& body, const char* code, int32_t value) { return body.SetValues(code, 1, &value); }

// Speed 3 is held by the flag behind 022C and not by the record. Speed 2 clears the flag and then
// rewrites the record with 2; without the clearing, GetSpeed would go on answering 3. The flag is
// one for both drives, so setting X to 3 makes a query for Y answer 3 as well.
int SetSpeed(ICommandTextLayer& body, const Record& r, int32_t speed) {
  // Only the flag is cleared; the speed stored in the record stays as it was.
  if (speed == 0) return SetOne(body, "022C", 0);
  if (speed == 3) return SetOne(body, "022C", 1);
  (void)SetOne(body, "022C", 0);  // its result does not count
  return Update(body, r, r.speedAt, speed);
}

// Mirrors SetSpeed: a set flag means 3, otherwise the record's own speed is the answer. When the
// flag cannot be read, the record decides and the flag's error is not reported.
int GetSpeed(ICommandTextLayer& body, const Record& r, int32_t* out) {
  int32_t fast = 0;
  if (body.GetValues("0A2C", 1, &fast) == 0 && fast != 0) {
    *out = 3;
    return 0;
  }
  int32_t v[4] = {};
  const int read = body.GetValues(r.query, r.count, v);
  *out = v[r.speedAt];
  return read;
}

}  // namespace

bool IsKnobCommand(int id) { return (id >= kSetZEnable && id <= kGetYSpeed) || id == kSetInterlock || id == kGetInterlock; }

// These counts must match what the cases below read: the setting commands hand the host's pointer
// on without copying, so a count too small here would let them read past the checked input.
int KnobInputCount(int id) {
  switch (id) {
    case kSetZSetting: return 4;
    case kSetXSetting: return 3;
    case kSetYSetting: return 2;
    case kSetZEnable: case kSetXEnable: case kSetYEnable: case kSetZRunMode: case kSetXDirection: case kSetYDirection:
    case kSetXyRunMode: case kSetZSpeed: case kSetXSpeed: case kSetYSpeed: case kSetInterlock:
      return 1;
    default:
      return 0;
  }
}

int KnobOutputCount(int id) {
  switch (id) {
    case kGetZSetting: return 4;
    case kGetXSetting: return 3;
    case kGetYSetting: return 2;
    case kGetZEnable: case kGetXEnable: case kGetYEnable: case kGetZRunMode: case kGetXDirection: case kGetYDirection:
    case kGetXyRunMode: case kGetZSpeed: case kGetXSpeed: case kGetYSpeed: case kGetInterlock:
      return 1;
    default:
      return 0;
  }
}

int RunKnobCommand(ICommandTextLayer& body, int id, const int32_t* input, int inputCount, int32_t* output) {
  auto& L = log::Logger();
  // A record that is too short is treated like a missing one, before anything is sent.
  if (KnobInputCount(id) > 0 && (!input || inputCount < KnobInputCount(id))) {
    L.Printf(-1, "%s: InParam is null, Ret = %d", kKnobHandler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  if (KnobOutputCount(id) > 0 && !output) {
    L.Printf(-1, "%s: OutParam is null, Ret = %d", kKnobHandler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  // Queries have no input, so 0 stands in and is not used by their cases.
  const int32_t in = input ? input[0] : 0;
  auto getFirst = [&](const char* code) { return body.GetValues(code, 1, output); };
  auto getEnable = [&](const Record& r, int32_t on) {
    int32_t v[4] = {};
    // The output is written even after a failed read, and the zeroed array then reads as disabled
    // unless the read filled it.
    const int read = body.GetValues(r.query, r.count, v);
    *output = v[0] == on ? 1 : 0;
    return read;
  };
  switch (id) {
    case kSetZEnable:
      if (OutOfRange(in, 0, 1)) return KnobRangeError(in, 0, 1);
      // Z stores "on" as 3, and getEnable compares with exactly that value: a Z record holding 1
      // would be reported as off.
      return Update(body, kZ, 0, in == 1 ? 3 : 0);
    case kGetZEnable: return getEnable(kZ, 3);
    case kSetXEnable:
      if (OutOfRange(in, 0, 1)) return KnobRangeError(in, 0, 1);
      return Update(body, kX, 0, in);
    case kGetXEnable: return getEnable(kX, 1);
    case kSetYEnable:
      if (OutOfRange(in, 0, 1)) return KnobRangeError(in, 0, 1);
      return Update(body, kY, 0, in);
    case kGetYEnable: return getEnable(kY, 1);
    // Replaces the whole record, so unlike Update it needs no read first.
    case kSetZSetting: return body.SetValues("0210", 4, input);
    case kGetZSetting: return body.GetValues("0A10", 4, output);
    case kSetZRunMode: return SetOne(body, "023C", in);
    case kGetZRunMode: return getFirst("0A3C");
    case kSetXSetting: return body.SetValues("0218", 3, input);
    case kGetXSetting: return body.GetValues("0A18", 3, output);
    case kSetYSetting: return body.SetValues("021C", 2, input);
    case kGetYSetting: return body.GetValues("0A1C", 2, output);
    case kSetXDirection: return SetOne(body, "0234", in);
    case kSetYDirection: return SetOne(body, "0238", in);
    case kGetXDirection: return getFirst("0A34");
    case kGetYDirection: return getFirst("0A38");
    case kSetXyRunMode: return SetOne(body, "0240", in);
    case kGetXyRunMode: return getFirst("0A40");
    case kSetZSpeed:
      // Z has four speeds, all kept in its record, so here 3 is an ordinary value and the 022C
      // flag plays no part.
      if (OutOfRange(in, 1, 4)) return KnobRangeError(in, 1, 4);
      return Update(body, kZ, kZ.speedAt, in);
    case kGetZSpeed: {
      int32_t v[4] = {};
      const int read = body.GetValues(kZ.query, kZ.count, v);
      *output = v[kZ.speedAt];
      return read;
    }
    case kSetXSpeed:
      // X accepts 0, which only clears the fast flag; Y below starts at 1.
      if (OutOfRange(in, 0, 3)) return KnobRangeError(in, 0, 3);
      return SetSpeed(body, kX, in);
    case kGetXSpeed: return GetSpeed(body, kX, output);
    case kSetYSpeed:
      if (OutOfRange(in, 1, 3)) return KnobRangeError(in, 1, 3);
      return SetSpeed(body, kY, in);
    case kGetYSpeed: return GetSpeed(body, kY, output);
    case kSetInterlock:
      if (OutOfRange(in, 0, 1)) return KnobRangeError(in, 0, 1);
      return SetOne(body, "0228", in);
    case kGetInterlock: return getFirst("0A28");
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

}  // namespace ka7::driver

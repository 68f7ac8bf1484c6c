/*
 * Serves the busy flag and buzzer commands of one body. Pointers are checked before the command is
 * carried out, by whether the id takes input or gives output. Busy commands depend on the
 * controller type: without the flag, setting is unavailable and reading gives 0. The buzzer
 * commands do not look at that type.
 */
#include "BodyBusyCommands.h"

#include "Logger.h"
#include "MicDeviceBase.h"

namespace ka7::driver {
namespace {

constexpr const char* kBodyHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_Ka7Body";
constexpr int kBodyWithBusyFlag = 11;

// The ids run on from 287 without gaps, and IsBodyBusyCommand relies on the first and last.
enum : int { kSetBusy = 287, kGetDataSetLocked, kGetBusy, kSetBuzzer, kGetBuzzer };

}  // namespace

bool IsBodyBusyCommand(int id) { return id >= kSetBusy && id <= kGetBuzzer; }

int RunBodyBusyCommand(ICommandTextLayer& body, int id, const int32_t* input, int32_t* output) {
  auto& L = log::Logger();
  const bool takesInput = id == kSetBusy || id == kSetBuzzer;
  if (takesInput && !input) {
    L.Printf(-1, "%s: InParam is null, Ret = %d", kBodyHandler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  if (!takesInput && !output) {
    L.Printf(-1, "%s: OutParam is null, Ret = %d", kBodyHandler, LX_ERR_POINTER);
    return LX_ERR_POINTER;
  }
  const bool hasFlag = body.ControllerType() == kBodyWithBusyFlag;
  switch (id) {
    case kSetBusy: {
      const int32_t v = *input;
      // The cast turns a negative value into a large one, so a single comparison rejects both -1
      // and 4.
      if (static_cast<uint32_t>(v) > 3) {
        L.Printf(-1, "%s: Range error.[%d: %d~%d]", kBodyHandler, v, 0, 3);
        return LX_ERR_INVALIDARG;
      }
      return hasFlag ? body.SetBusy(v) : MIC_RESULT_UNAVAILABLE;
    }
    case kGetDataSetLocked:
      // Only the E body shares its data sets; every other body reports them locked.
      *output = hasFlag ? (body.BusyOwnedByOther() ? 1 : 0) : 1;
      return 0;
    case kGetBusy: {
      int32_t v = 0;
      if (hasFlag) body.ReadBusy(&v);
      *output = v;
      return 0;
    }
    case kSetBuzzer: {
      // The host's 2 is sent as 3; other values go out unchanged.
      const int32_t v = *input == 2 ? 3 : *input;
      const int r = body.SetValues("0204", 1, &v);
      if (r != 0) return r;
      if (!body.HasDevice()) {
        L.Printf(-1, "%s: Device is null. [Err.%d]", kBodyHandler, MIC_RESULT_UNAVAILABLE);
        return MIC_RESULT_UNAVAILABLE;
      }
      (void)body.SaveBodyData();
      return 0;
    }
    case kGetBuzzer: {
      // A set higher bit drops bit 0, so 3 is reported as 2, matching the change made on setting;
      // 0 and 1 pass as they are.
      int32_t v = 0;
      const int r = body.GetValues("0A04", 1, &v);
      *output = (v & 0xFE) != 0 ? (v & 0xFE) : v;
      return r;
    }
    default:
      return MIC_RESULT_NOT_FOUND;
  }
}

}  // namespace ka7::driver

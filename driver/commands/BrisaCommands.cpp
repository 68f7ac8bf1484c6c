/*
 * Reads and writes the illuminator's settings for the host. Most ids become one command text, with
 * the code taken from CodeOf and a single integer sent or read back. The two event ids send no
 * text: they set or return the reporting switch through the body interface. A missing pointer is
 * logged and refused first.
 */
#include "BrisaCommands.h"

#include "DedicatedCommandTable.h"
#include "Logger.h"

namespace ka7::driver {
namespace {

constexpr const char* kBrisaHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_Brisa";
constexpr int kMissing = MIC_RESULT_MISSING_PARAM;

// Numbered without gaps from 333 to 340; IsBrisaCommand tests just the two ends.
enum : int {
  kSetAsync = 333, kGetAsync, kSetTrigger, kGetTrigger, kSetRemocon, kGetRemocon, kSetEvents, kGetEvents
};

const char* CodeOf(int id) {
  switch (id) {
    case kSetAsync: return "1238";
    case kGetAsync: return "1A38";
    case kSetTrigger: return "123C";
    case kGetTrigger: return "1A3C";
    case kSetRemocon: return "032C";
    case kGetRemocon: return "0B2C";
    // The event ids have no code and end here, so they must not be passed on to SetValues or
    // GetValues.
    default: return nullptr;
  }
}

}  // namespace

bool IsBrisaCommand(int id) { return id >= kSetAsync && id <= kGetEvents; }

int RunBrisaCommand(ICommandTextLayer& body, int id, const int32_t* input, int32_t* inputOut, int32_t* output) {
  const char16_t* name = DedicatedCommandName(id);
  log::TraceScope scope(kBrisaHandler, ": Cmd='%s'", name ? log::Narrow(name).c_str() : "");
  auto& L = log::Logger();
  switch (id) {
    case kSetAsync: case kSetTrigger: case kSetRemocon:
      if (!input) {
        L.Printf(-1, "%s: InParam is null, Ret = %d", kBrisaHandler, kMissing);
        return kMissing;
      }
      // The body judges the value's range.
      return body.SetValues(CodeOf(id), 1, input);
    case kGetAsync: case kGetTrigger: case kGetRemocon: {
      if (!output) {
        L.Printf(-1, "%s: OutParam is null, Ret = %d", kBrisaHandler, kMissing);
        return kMissing;
      }
      int32_t v = 0;
      const int r = body.GetValues(CodeOf(id), 1, &v);
      // On an error the host's value stays untouched.
      if (r == 0) *output = v;
      return r;
    }
    case kSetEvents:
      if (!input) {
        L.Printf(-1, "%s: InParam is null, Ret = %d", kBrisaHandler, kMissing);
        return kMissing;
      }
      body.SetBrisaEventsEnable(*input);
      return 0;
    case kGetEvents:
      // This query answers through the input pointer, so that is the one checked, and output is
      // not used.
      if (!inputOut) {
        L.Printf(-1, "%s: InParam is null, Ret = %d", kBrisaHandler, kMissing);
        return kMissing;
      }
      *inputOut = body.BrisaEventsEnable();
      return 0;
    default:
      return 0;
  }
}

}  // namespace ka7::driver

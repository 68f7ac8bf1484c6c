/*
 * Switches assay mode on or off and settles the Z ceiling that goes with it. Mode 0 takes the full
 * travel and moves nothing; another mode takes the objectives' ceiling and lowers Z first if
 * needed. The device's own state changes after the server has accepted.
 */
#include "AssayModeCommands.h"

#include "AssayModeZLimits.h"
#include "DedicatedCommandTable.h"
#include "Logger.h"

#include <algorithm>

namespace ka7::driver {
namespace {

constexpr const char* kAssayHandler = "CMicDedicatedCmd::MIC_DedicatedCommand_AssayMode";
constexpr int kDispenserBit = 36;

}  // namespace

int RunAssayModeCommand(ICommandTextLayer& body, int id, const int32_t* modeIn) {
  if (id != kCmdSetAssayModeId) return 0;
  const char16_t* name = DedicatedCommandName(id);
  log::TraceScope scope(kAssayHandler, ": Cmd='%s'", name ? log::Narrow(name).c_str() : "");
  auto& L = log::Logger();
  if (!modeIn) {
    L.Printf(-1, "%s: InParam is null, Ret = %d", kAssayHandler, MIC_RESULT_MISSING_PARAM);
    return MIC_RESULT_MISSING_PARAM;
  }
  const int32_t mode = *modeIn;
  int32_t limit = kAssayFullZTravel;
  if (mode != 0) {
    limit = body.AssayZLimitOfObjectives();
    if (body.AccessoryMaskOfBody() & (uint64_t{1} << kDispenserBit)) {
      L.Printf(5, "WID is mounted. Zlimit += 2500um.");
      // Added in 64 bits so the sum cannot overflow before it is capped at the full travel.
      limit = static_cast<int32_t>(std::min<int64_t>(int64_t{limit} + kAssayDispenserAllowance, kAssayFullZTravel));
    }
    int32_t z = 0;
    if (body.ReadZPosition(&z) == 0 && limit - kAssaySafetyMargin < z) {
      // A failed move ends the command before the server hears of the new mode.
      if (const int r = body.MoveZ(limit - kAssaySafetyMargin); r != 0) return r;
    }
  }
  L.Printf(5, "SET_ASSAY_MODE(%d) : Zlimit:%d", mode, limit);
  const int r = body.ServerSetAssayMode(mode, limit);
  if (r == 0) body.SetAssayModeState(mode, limit);
  return r;
}

}  // namespace ka7::driver

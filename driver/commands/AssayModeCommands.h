#pragma once
// Assay mode: a Z ceiling from the mounted objectives (raised when the immersion
// dispenser is mounted), Z lowered below it first, then mode and ceiling handed
// to the server, which enforces them.
#include "CommandTextLayer.h"

namespace ka7::driver {

inline constexpr int kCmdSetAssayModeId = 346;

// `mode` is the host's int32 (null when missing or unreadable). The result is
// the family's, before mapping.
int RunAssayModeCommand(ICommandTextLayer& body, int id, const int32_t* mode);

}  // namespace ka7::driver

#pragma once
// The Ka7-E body's busy flag, shared by the clients of one body, and the body's buzzer.
#include "CommandTextLayer.h"

namespace ka7::driver {

// Ids 287-291; `input`/`output` are the host's int32 (null when missing).
bool IsBodyBusyCommand(int id);
int RunBodyBusyCommand(ICommandTextLayer& body, int id, const int32_t* input, int32_t* output);

}  // namespace ka7::driver

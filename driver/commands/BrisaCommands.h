#pragma once
// The LED illuminator's operating settings (asynchronous mode, trigger input,
// remote-control display) and the library's reporting of its status changes.
#include "CommandTextLayer.h"

namespace ka7::driver {

// Ids 333-340. `input` is the host's int32 (null when missing or unreadable),
// `inputOut` the same pointer when it can be written (340 answers through it),
// `output` the host's OutParam. The result is the family's, before mapping.
bool IsBrisaCommand(int id);
int RunBrisaCommand(ICommandTextLayer& body, int id, const int32_t* input, int32_t* inputOut, int32_t* output);

}  // namespace ka7::driver

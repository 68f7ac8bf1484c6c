#pragma once
// The focus and stage knobs: enables, speeds, directions and run modes, each its
// own named command over the body's combined knob records.
#include "CommandTextLayer.h"

namespace ka7::driver {

// Ids 187-212, 217 and 218. `input` and `output` are the host's pointers (null
// when missing or unusable); the result is the family's, before mapping.
bool IsKnobCommand(int id);
int RunKnobCommand(ICommandTextLayer& body, int id, const int32_t* input, int inputCount, int32_t* output);
// How many int32 values the command reads from the host and writes for it.
int KnobInputCount(int id);
int KnobOutputCount(int id);

}  // namespace ka7::driver

#pragma once
// Moves by steps rather than to positions: relative runs of every unit, vector
// runs of the stage and the Z drive, the asynchronous XY moves and their speed
// calibration, the Z drive's keep position and escape.
#include "MotionBody.h"
#include "StageSpeedCalibration.h"

#include <atomic>
#include <cstdint>

namespace ka7::driver {

// Ids 82-102 and 104-108.
bool IsRelativeMoveCommand(int id);
int RelativeMoveInputCount(int id);
int RelativeMoveOutputCount(int id);
// `input` may be written: a vector run zeroes the speed of an axis that stays.
// `hostWritable` tells whether the host's input may be written.
int RunRelativeMoveCommand(IMotionBody& body, StageSpeedCalibration& calibration, std::atomic<int>& escapeState, int id,
                           int32_t* input, bool hostWritable, int32_t* output);
// The calibration of one speed step (1-19) or, for 0 and -1, of steps 1 to 9; X, Y and Z are restored.
int RunXYSpeedCalibration(IMotionBody& body, StageSpeedCalibration& calibration, int step);

}  // namespace ka7::driver

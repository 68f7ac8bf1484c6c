#pragma once
// Z escape settings, the condenser shutter position, the custom speeds of the X,
// Y and Z drives and of the correction collar, and the XY and Z correction tables.
#include "MotionBody.h"

#include <cstdint>

namespace ka7::driver {

// The register values of one custom speed derived from a speed alone.
struct CustomSpeedRegisters {
  uint32_t s, p, o, q, r, u;
};
CustomSpeedRegisters DeriveCustomSpeed(int32_t speed);
// The speed a register value stands for with prescaler s.
int32_t CustomSpeedOf(int32_t value, int32_t s);

// Ids 146-151 and 162-169 (stage settings) and 170-182 (corrections).
bool IsStageSettingCommand(int id);
int StageSettingInputCount(int id);
int StageSettingOutputCount(int id);
int RunStageSettingCommand(IMotionBody& body, int id, const int32_t* input, int32_t* output);

}  // namespace ka7::driver

#pragma once
// How units are mounted and behave: mounting positions and top/bottom exchange,
// halogen lamp and shutter ports, front-panel and DIC LEDs, soft limits, Z and XY
// memories, nosepiece limits and toggle, feedback, sensor and skip settings, the
// programmable functions, the dia-lamp voltage and the filter turret torque.
#include "UnitFamilyIo.h"

namespace ka7::driver {

// Ids 9-16, 18-26, 28-55, 73, 144-145, 183-186 and 213-216.
bool IsUnitSettingsCommand(int id);
size_t UnitSettingsInputBytes(int id);
size_t UnitSettingsOutputBytes(int id);
int RunUnitSettingsCommand(ICommandTextLayer& body, int id, const HostIo& io);

// Function codes the body is never asked to run.
bool IsRefusedProgrammableFunction(int32_t function);

// Which of the mounting values ICommandTextLayer::MountingValue gives.
enum MountingUnit : int { kMountTurret1, kMountTurret2, kMountMain1, kMountMain2, kMountSub };

}  // namespace ka7::driver

#pragma once
// Control modes read from the body's device-configuration status page (page 1,
// and page 3 for the nosepiece model) alone, for the equipment editor: which
// units are fitted and whether each is intelligent or motorized. Every
// decision is logged under "[[GCBS]]". A page 1 whose body type is not 0x40 or
// 0x41 (none yet, or the manual body) is a status error.
#include <QString>

// ControlMode of an equipment item: 0, 1 or 2.
int GetControlByStatus(int item);
// Number of filter turrets, main branches or (0 or 1) sub-branch hosts
// reported; the outputs (written only when both are given) get 0 or 1 per
// layer, -1 where no unit sits.
int GetFLControlByStatus(int* upper = nullptr, int* lower = nullptr);
int GetMosaControlByStatus(int* upper = nullptr, int* lower = nullptr);
int GetMosaSubBranchControlByStatus(int* upper = nullptr, int* lower = nullptr);
int GetBAMountCountByStatus();
// 1 with a motorized TIRF unit, else 2.
int GetTirfControlByStatus();
bool IsFLInteliMotorControlByStatus();
bool IsFLIntelliOnlyByStatus();
bool IsFLMotorOnlyByStatus();
bool IsMosaIntelliMotorByStatus();
bool IsMosaIntelliOnlyByStatus();
bool IsMosaMotorOnlyByStatus();
// The code is the nosepiece (tube base) that the status implies.
bool IsNosepieceControlByStatus(const QString& partCode);
bool IsTubeBaseControlByStatus(const QString& partCode);

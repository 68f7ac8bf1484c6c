#pragma once
// The I/O control box (8 channels) and extension box (16 channels), their
// signals and the software trigger; the TTL-triggered steps of the X, Y and Z drives.
#include "UnitFamilyIo.h"

namespace ka7::driver {

bool IsIoCommand(int id);   // 219-248
bool IsTtlCommand(int id);  // 109-128
size_t IoTtlInputBytes(int id);
size_t IoTtlOutputBytes(int id);
int RunIoCommand(ICommandTextLayer& body, int id, const HostIo& io);
int RunTtlCommand(ICommandTextLayer& body, UnitFamilyState& state, int id, const HostIo& io);

}  // namespace ka7::driver

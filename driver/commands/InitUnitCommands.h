#pragma once
// Initialisation of chosen units and the body's factory reset; the enable status
// and trigger delays of the recipe engine that runs prepared data sets.
#include "UnitFamilyIo.h"

namespace ka7::driver {

bool IsInitUnitCommand(int id);        // 304-306
bool IsDataSetPrepareCommand(int id);  // 307-310
size_t InitUnitInputBytes(int id);
size_t InitUnitOutputBytes(int id);
int RunInitUnitCommand(ICommandTextLayer& body, int id, const HostIo& io);
int RunDataSetPrepareCommand(ICommandTextLayer& body, int id, const HostIo& io);

// The unit codes that an initialisation of `mask` (already limited to the
// accessory mask) sends, in order; the shutter ports add their own.
std::vector<std::string> InitUnitCodes(uint64_t mask, int shutter1Port, int shutter2Port);

}  // namespace ka7::driver

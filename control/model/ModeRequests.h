#pragma once
// Observation-mode entries as requests to the body.
#include "QmcModeData.h"

// The entry asks for at least one unit setting.
bool HasAnyDeviceRequest(const QmcModeEntry& entry);

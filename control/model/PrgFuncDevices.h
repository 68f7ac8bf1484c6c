#pragma once
// The unit a programmable function acts on, as an accessory bit.
#include <cstdint>

#include "PrgFuncTable.h"

// 0 when the function names no unit.
uint64_t GetDeviceNames(const PrgFuncTable& table, int function);

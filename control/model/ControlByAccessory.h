#pragma once
// How a unit named by its accessory bit is controlled (ControlMode: 0
// intelligent, 1 motorized, 2 manual, -1 not mounted).
#include <cstdint>

int GetControlByAccessory(uint64_t accessory);

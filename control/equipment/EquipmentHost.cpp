/*
 * Holds the one host pointer, not owned, that the editor asks.
 */
#include "EquipmentHost.h"

namespace {
EquipmentHost* g_host = nullptr;
}

void SetEquipmentHost(EquipmentHost* host) { g_host = host; }
EquipmentHost* GetEquipmentHost() { return g_host; }

/*
 * Keeps the installed pointer in one plain global, without any locking.
 */
#include "MainWindowServices.h"

namespace {
MainWindowServices* g_services = nullptr;
}

void SetMainWindowServices(MainWindowServices* services) { g_services = services; }
MainWindowServices* GetMainWindowServices() { return g_services; }

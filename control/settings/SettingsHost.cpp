#include "SettingsHost.h"

namespace {
SettingsHost* g_host = nullptr;
}  // namespace

void SetSettingsHost(SettingsHost* host) { g_host = host; }
SettingsHost* GetSettingsHost() { return g_host; }

// The shell as the codec and the parsers see it, without the shell: a fixed
// client id and a log that only counts lines.
#include "LinkEnv.h"

int g_fuzzLogLines = 0;

uint32_t LinkClientId() { return 0xC0A80001u; }
int32_t LinkExecType() { return 1; }
bool LinkOffline() { return false; }
LinkSettings CurrentLinkSettings() { return {}; }
bool g_fuzzUsb = false;
bool LinkIsUsbConnection() { return g_fuzzUsb; }
void LinkLog(const QString&, int) { ++g_fuzzLogLines; }
void LinkLogHex(const char*, const uint8_t*, int, int) { ++g_fuzzLogLines; }
void SetLinkLogWatcher(LinkLogWatcher) {}

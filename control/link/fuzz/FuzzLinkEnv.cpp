// The shell as the codec sees it, without the shell: a fixed client id and a
// log that only counts lines.
#include "LinkEnv.h"

int g_fuzzLogLines = 0;

uint32_t LinkClientId() { return 0xC0A80001u; }
int32_t LinkExecType() { return 1; }
bool LinkOffline() { return false; }
void LinkLog(const QString&, int) { ++g_fuzzLogLines; }
void SetLinkLogWatcher(LinkLogWatcher) {}

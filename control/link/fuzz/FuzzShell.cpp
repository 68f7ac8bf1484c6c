// The settings record that the shared utilities read and the offline flag
// that the state model reads; defaults only.
#include "AppConfig.h"

AppConfig g_appConfig;
bool g_bOffline = false;

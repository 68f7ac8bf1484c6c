// The settings record that the shared utilities read; defaults only. The
// offline flag comes with the process flags.
#include "AppConfig.h"

AppConfig g_appConfig;

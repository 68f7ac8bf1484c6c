// The settings record that the shared utilities read; defaults only.
#include "AppConfig.h"

AppConfig g_appConfig;

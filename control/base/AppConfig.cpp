/*
 * Defines the single settings record shared through the header's extern declaration.
 */
#include "AppConfig.h"

AppConfig g_appConfig;

/*
 * Defines the flags with zero defaults, the scale included.
 */
#include "ProcessFlags.h"

int32_t ExecType = 0;
bool g_bHide = false;
bool g_bOffline = false;
int32_t g_iScreenType = 0;
float UiScale = 0.0f;
DesignMetrics g_design{};

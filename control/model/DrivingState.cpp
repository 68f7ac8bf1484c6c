/*
 * The offline flag is enough by itself, whatever the body model.
 */
#include "DrivingState.h"

#include "ActiveLink.h"
#include "ProcessFlags.h"

bool IsOfflineOrManualBody() { return g_bOffline || g_iBodyModel == 2; }

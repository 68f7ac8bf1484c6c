#include "DrivingState.h"

#include "ActiveLink.h"
#include "BaseServices.h"

bool IsOfflineOrManualBody() { return g_bOffline || g_iBodyModel == 2; }

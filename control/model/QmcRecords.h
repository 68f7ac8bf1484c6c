#pragma once
// The state model's records and their operations, in one include.
#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "ModelLog.h"
#include "NamePredicates.h"
#include "PrgFuncTable.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"
#include "RecordMerge.h"
#include "RecordValueLists.h"
#include "StoredPositions.h"

#pragma once
// Stored observation modes and the user's custom checks turned into data
// changes and compared with the current state, the accessory mask as the data
// usage mask of a simulated body, and the consistency rules of paired fields
// of the dedicated record.
//
// Position fields count as set from 1, shutter, switch and intensity fields
// from 0; a device takes part only when its bit is in the setting's own mask.
#include <cstdint>

#include "CustomCheck.h"
#include "ModeRequests.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"

// Writes the entry's settings into g_sData (its usage mask unchanged).
void ApplyModeToData(const QmcModeEntry& entry);
// Data usage bits of the devices whose setting in the entry differs from `data`.
uint64_t GetModeDifferenceMask(const QmcModeEntry& entry, const QmcData& data);
// The same for a custom check, the device also in `data`'s mask; named
// positions compared by name where the check gives no position.
uint64_t CompareModeEntry(const CustomCheck& check, const QmcData& data, const QmcMetaData& meta);
// Builds in `request` the changes that take the body from `data` to the
// check: reset first, then every device the accessory mask carries, that is
// motorized where that matters and in the check's mask. Positions named by
// text are looked up in the mirrors' lists. Returns `request`.
QmcData& MakeDataFromMode(const CustomCheck& check, QmcData& request, uint64_t accessoryMask, const QmcData& data,
                          const QmcMetaData& meta);
// Builds in `request` (already reset) the switch-on of the check's epi LED
// channels that are off; true when there is one to send.
bool ApplyModeEpiLedRule(const CustomCheck& check, uint64_t accessoryMask, const QmcData& data,
                         QmcData& request);
// The data usage bits of the accessories present; 0 in the assist-camera start mode.
void AccessoryToDataUsageMask(uint64_t& result, uint64_t accessoryMask);

// 0 nothing changed; 1 or 2 the barrier wheel whose type was cleared.
int ResolveBarrierTypes(QmcDedicated& dedicated, int editedWheel);
// 0 nothing changed; 1 or 2 the turret whose shutter assignment was changed.
int ResolveShutterAssignments(QmcDedicated& dedicated, int editedTurret);
// Keeps the two positions of a nosepiece toggle (1 or 2) apart; direction 1
// moves the second up, any other the first down, both wrapping within 1..6.
bool ResolveBranchPositionPair(QmcDedicated& dedicated, int toggle, int direction);

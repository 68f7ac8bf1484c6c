/*
 * Owns the global settings record and defines its defaults, which the constructor and later resets
 * both take from InitQmcDedicated. The defaults are written out there a second time beside the
 * initialisers in the struct, so a new or changed field has to be updated in both places. The rest
 * maps a shutter assignment to a data usage bit and lists the equipment items.
 */
#include "QmcDedicated.h"

#include "Ka7UsageBits.h"

QmcDedicated g_sDedicated;

void InitQmcSlot(QmcSlot& slot) { slot = QmcSlot{}; }

// The member initialisers run before this body, so the position kinds and iSet0330 that
// InitQmcDedicated reads and keeps are already 0 here.
QmcDedicated::QmcDedicated() { InitQmcDedicated(*this); }

void InitQmcDedicated(QmcDedicated& record) {
  // Field by field rather than from a fresh value: the constructor calls this,
  // and the kinds of the stored positions and iSet0330 must survive.
  int32_t kinds[4];
  // Saved before the positions are replaced further down and put back one by one there.
  for (int i = 0; i < 4; ++i) kinds[i] = record.sStoredPos[i].iPosKind;
  const int32_t set0330 = record.iSet0330;

  record.uiDedicatedUsageMask = 0;
  record.uiDedicatedUsageMask2 = 0;

  record.iSet0204 = 1;
  record.iSet0208 = 1;
  record.iSet020C = 1;
  const int32_t set0210[4] = {3, 3, 1, 0};
  for (int i = 0; i < 4; ++i) record.iSet0210[i] = set0210[i];
  record.iSet0214 = 1;
  const int32_t set0218[3] = {1, 1, 0};
  for (int i = 0; i < 3; ++i) record.iSet0218[i] = set0218[i];
  record.iSet021C[0] = record.iSet021C[1] = 1;
  const int32_t set0220[3] = {1, 0, 0};
  for (int i = 0; i < 3; ++i) record.iSet0220[i] = set0220[i];
  record.iSet0224 = 0;
  record.iSet0228 = 1;
  record.iSet022C = 0;
  record.iSet0230 = 2;
  record.iSet0234 = 0;
  record.iSet0238 = 1;
  record.iSet023C = 0;
  record.iSet0240 = 0;
  record.iSet0300 = 1;
  for (auto& v : record.iSet0304) v = 0;
  record.iSet0308 = 0;
  for (auto& v : record.iSet0310) v = 0;
  record.iSet0314[0] = record.iSet0314[1] = 0;
  const int32_t set0318[4][3] = {{1, 2, 7}, {3, 16, 17}, {14, 15, 0}, {13, 18, 19}};
  // Only the first four rows have defaults; rows 4 to 9 are zeroed, which also removes earlier
  // entries.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 3; ++j) record.iSet0318[i][j] = i < 4 ? set0318[i][j] : 0;
  record.iSet031C = 4;
  record.iSet0324[0] = 1;
  record.iSet0324[1] = 2;
  record.iSet032C = 0;
  record.iSet0330 = set0330;
  record.iDIALampType = 0;
  record.iShutterTurret1 = 1;
  record.iShutterTurret2 = 2;
  record.iBarrier1Type = 2;
  record.iBarrier2Type = 1;
  record.sSystemName.clear();
  record.sPassword.clear();
  record.iSet1200[0] = record.iSet1200[1] = 0;
  record.iSet1210 = 0;
  record.iSet1214 = 0;
  record.iSet1204 = 0;
  record.iSet1220 = 0;
  for (auto& row : record.iSet1220Table)
    for (auto& v : row) v = 0;
  record.iSet1224 = 0;
  record.iSet1228 = 0;
  for (auto& row : record.iSet1228Table)
    for (auto& v : row) v = 0;
  record.iSet1238 = 0;
  record.iSet123C = 0;
  for (auto& v : record.iSet1300) v = 0;
  record.iSet1310 = 0;
  record.iSet1314 = 0;
  record.iSet1318 = 1;
  record.iSet131C = 1;
  record.iSet1320 = 0;
  record.iSet1324 = 1;
  record.iSet1328 = 1;
  record.iSet132C = 1;
  record.iSet1330 = 1;
  record.iSet1400[0][0] = 1;
  record.iSet1400[0][1] = 2;
  record.iSet1400[1][0] = 1;
  record.iSet1400[1][1] = 3;
  for (int i = 0; i < 4; ++i) {
    // The coordinates return to kUnsetCoordinate while the kind stays: a position of kind 2 is
    // still a Z position afterwards, but with no Z stored.
    record.sStoredPos[i] = MemoryXYZ{};
    record.sStoredPos[i].iPosKind = kinds[i];
  }
  record.iSet1500 = 0;
  record.iSet1504 = 0;
  record.iSet1508 = 0;
  record.iSet150C = 0;
  record.iSet1510 = 0;
  record.iSet1514 = 0;
  record.iSet1704 = 0;
  record.iSet1708 = 0;
  for (auto& v : record.iSet121C) v = 23;
  record.iSet6000 = 0;
  record.iSet6004 = 1;
  record.iSet600C = 0;
  for (auto& slot : record.sSlot) InitQmcSlot(slot);
  for (auto& code : record.sPartCodeTable) code = QmcPartCode{};
  static const int32_t kUnitItems[6] = {42, 43, 44, 52, 53, 54};
  // Both groups get the same six item numbers in the same order, with no name and not mounted. The
  // numbers must be written here, since a default entry has item -1.
  for (auto& group : record.sUnit)
    for (int i = 0; i < 6; ++i) group[i] = QmcUnitEntry{kUnitItems[i], QString(), 0};
  record.sBodyInfo = QmcBodyInfo{};
  record.sAssistCameraMAC.clear();
  record.rCrop = QRect();
  record.rCropBertrand = QRect();
  record.iSetLast = 0;
}

// The record is not consulted, so the list is the same for every body. Each number is below 100,
// the size of sPartCodeTable, and new ones must stay below it to serve as an index there.
QList<int> GetEquipmentItems(const QmcDedicated&) {
  return {0,  1,  2,  3,  4,  10, 11, 12, 13, 14, 19, 20, 21, 30, 31, 40, 41,
          42, 43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60};
}

namespace {
// Uses the same assignment codes as ShutterAccessory but returns data usage bits, which are not to
// be mixed with accessory bits.
uint64_t ShutterBit(int32_t assignment) {
  switch (assignment) {
    case 1: return KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_EPI);
    case 2: return KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA);
    case 3: return KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_AUX);
    default: return 0;
  }
}
}  // namespace

// With the defaults, turret 1 gives 0x400 and turret 2 gives 0x800. Nothing here keeps the two
// assignments apart, so both calls can return the same bit.
uint64_t GetShutter1UsageBit(const QmcDedicated& record) { return ShutterBit(record.iShutterTurret1); }
uint64_t GetShutter2UsageBit(const QmcDedicated& record) { return ShutterBit(record.iShutterTurret2); }

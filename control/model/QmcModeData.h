#pragma once
// The eight observation modes that the body stores. An entry's own usage mask
// uses the data record's bit numbering, plus bit 60 for its name. A position
// of 0 and an on/off value of -1 stand for "not set".
#include <QString>
#include <cstdint>

struct QmcModeEntry {
  uint64_t uiDataUsageMask = 0;
  QString sName;                  // bit 60
  int32_t iZPos = 0;              // bit 0
  int32_t iXPos = 0;              // bit 1
  int32_t iYPos = 0;              // bit 2
  int32_t iNosepiece = 0;         // bit 3
  int32_t iTurret1Pos = 0;        // bit 4
  int32_t iTurret1Shutter = -1;   // bit 5
  int32_t iTurret2Pos = 0;        // bit 6
  int32_t iTurret2Shutter = -1;   // bit 7
  int32_t iCondenser = 0;         // bit 8
  int32_t iBarrier1 = 0;          // bit 24
  int32_t iBarrier2 = 0;          // bit 25
  int32_t iLightPath = 0;         // bit 9
  int32_t iShutterA = -1;         // the shutter filter turret 1 drives (bit 10, 11 or 12)
  int32_t iShutterB = -1;         // the shutter filter turret 2 drives
  int32_t iDIALampSwitch = -1;    // bit 26
  int32_t iDIALampPos = -1;       // bit 27
  int32_t iBrisaPos[4] = {0, 0, 0, 0};        // bit 42
  int32_t iBrisaSwitch[4] = {-1, -1, -1, -1}; // bit 43
  int32_t iTubeBaseTurret = 0;    // bit 29
  int32_t iMosaMainBranch1 = 0;   // bit 31
  int32_t iMosaMainBranch2 = 0;   // bit 32
  int32_t iMosaSubBranch = 0;     // bit 33
  int32_t iCorrectionCollar = 0;  // bit 30
  int32_t iDICPrism = -1;         // bit 34
  int32_t iDICPolarizer = -1;     // bit 35
  int32_t iZoom = 0;              // bit 21
  int32_t iAnalyzer = -1;         // bit 36
  int32_t iBertrandLens = -1;     // bit 41
};

struct QmcModeData {
  uint64_t uiDataUsageMask = 0;
  QmcModeEntry sEntry[8];
};

void InitQmcModeEntry(QmcModeEntry& entry);
// Mask 0, entries reset and named "MD1." to "MD8.".
void InitQmcModeData(QmcModeData& record);
// Entry masks to 0; names, values and the record's own mask stay.
void ClearModeEntryMasks(QmcModeData& record);

extern QmcModeData g_sMode;

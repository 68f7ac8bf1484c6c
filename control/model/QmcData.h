#pragma once
// The body's momentary device values. A record is a plain value: the mirror
// g_sData holds the connected body's state, and every change request is a
// separate record whose usage mask names the fields to change.
#include <cstdint>

#include "Ka7UsageBits.h"

struct QmcData {
  uint64_t uiDataUsageMask = 0;
  int32_t iZPos = 0;              // 0.01 um, bit 0
  int32_t iZSpeed = 1;            // travels with bit 0, never merged
  int32_t iZTolerance = 0;
  int32_t iXPos = 0;              // 0.1 um, bit 1
  int32_t iXSpeed = 1;
  int32_t iXTolerance = 0;
  int32_t iYPos = 0;              // 0.1 um, bit 2
  int32_t iYSpeed = 1;
  int32_t iYTolerance = 0;
  int32_t iNosepiece = 1;         // bit 3
  int32_t iTurret1Pos = 1;        // bit 4
  int32_t iTurret1Shutter = 0;    // bit 5
  int32_t iTurret2Pos = 1;        // bit 6
  int32_t iTurret2Shutter = 0;    // bit 7
  int32_t iCondenser = 1;         // bit 8
  int32_t iBarrier1 = 1;          // bit 24
  int32_t iBarrier2 = 1;          // bit 25
  int32_t iLightPath = 1;         // bit 9
  int32_t iShutterEpi = 0;        // bit 10
  int32_t iShutterDIA = 0;        // bit 11
  int32_t iShutterAux = 0;        // bit 12
  int32_t iDIALampSwitch = 0;     // bit 26
  int32_t iDIALampPos = 0;        // bit 27
  int32_t iFervoluxPos = 1;       // bit 13
  int32_t iFervoluxShutter = 0;   // bit 14
  int32_t iFervoluxSwitch = 0;    // bit 15
  int32_t iEpiLedPos[4] = {1, 1, 1, 1};     // bit 39, by iEpiLedUnit
  int32_t iEpiLedUnit = 1;                  // bit 38
  int32_t iEpiLedSwitch[4] = {0, 0, 0, 0};  // bit 40, by iEpiLedUnit
  int32_t iBrisaPos[4] = {1, 1, 1, 1};      // bit 42, all four
  int32_t iBrisaSwitch[4] = {0, 0, 0, 0};   // bit 43, all four
  int32_t iZLKSwitch = 2;         // bit 16: 1 on, 2 off
  int32_t iZLKOffset = 0;         // bit 17
  int32_t iZLKDM = 1;             // bit 19
  int32_t iTubeBaseCamPort = 0;   // bit 28
  int32_t iTubeBaseTurret = 1;    // bit 29
  int32_t iMosaMainBranch1 = 1;   // bit 31
  int32_t iMosaMainBranch2 = 1;   // bit 32
  int32_t iMosaSubBranch = 1;     // bit 33
  int32_t iCorrectionCollar = 0;  // bit 30
  int32_t iCollarLimitState = 0;  // bit 55, status only, survives InitQmcData
  int32_t iDICPrism = 0;          // bit 34
  int32_t iDICPolarizer = 0;      // bit 35
  int32_t iZoom = 1;              // bit 21
  int32_t iZEscape = 0;           // bit 22
  int32_t iAnalyzer = 0;          // bit 36
  int32_t iBertrandLens = 0;      // bit 41; 1 selects the second crop rectangle
  int32_t iCamera = 0;            // bit 48, status only
  int32_t iZLimitState = 0;       // bit 52, status only
  int32_t iXLimitState = 0;       // bit 53
  int32_t iYLimitState = 0;       // bit 54
  int32_t iZReference = 0;        // bit 49, origin of the relative Z display
  int32_t iXReference = 0;        // bit 50
  int32_t iYReference = 0;        // bit 51
};

// Mask 0 and every field to its default; the collar limit state is kept.
void InitQmcData(QmcData& record);

// Mask and every field 0, the collar limit state kept.
void ZeroQmcData(QmcData& record);

// Start-up clear of g_sData before the settings are read: mask and every field
// 0, the collar limit state kept.
void ResetMicDataAtExit();

// The value of the one field that a single usage bit (given as 1 << n)
// selects; group bits, fieldless bits, 0 and combinations give 0.
int32_t GetDataFieldByMask(const QmcData& record, uint64_t bit);

extern QmcData g_sData;

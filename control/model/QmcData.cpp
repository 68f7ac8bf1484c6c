/*
 * Holds the global mirror of device values and the means to reset a record or read one field by
 * its usage bit. Both resets carry the collar limit state across, but InitQmcData restores the
 * defaults while ZeroQmcData leaves zeros even in fields that default to 1.
 */
#include "QmcData.h"

#include <cstring>

// 8 + 66 * 4 is 272 bytes, a multiple of 8, so there is no padding. A new field breaks this check
// and calls for a new count.
static_assert(sizeof(QmcData) == 8 + 66 * 4, "QmcData is a mask and 66 words");

QmcData g_sData;

void InitQmcData(QmcData& record) {
  // Must be saved first, because the assignment below overwrites the whole record.
  const int32_t collar = record.iCollarLimitState;
  record = QmcData{};
  record.iCollarLimitState = collar;
}

void ZeroQmcData(QmcData& record) {
  const int32_t collar = record.iCollarLimitState;
  // The record is plain words; zero it whole.
  std::memset(static_cast<void*>(&record), 0, sizeof(record));
  record.iCollarLimitState = collar;
}

void ResetMicDataAtExit() { ZeroQmcData(g_sData); }

int32_t GetDataFieldByMask(const QmcData& r, uint64_t bit) {
  // Only a single bit names a field.
  if (bit == 0 || (bit & (bit - 1)) != 0) return 0;
  // A bit of 0x8 ends with n = 3 and selects iNosepiece.
  int n = 0;
  while ((bit >> n) != 1) ++n;
  switch (n) {
    case 0: return r.iZPos;
    case 1: return r.iXPos;
    case 2: return r.iYPos;
    case 3: return r.iNosepiece;
    case 4: return r.iTurret1Pos;
    case 5: return r.iTurret1Shutter;
    case 6: return r.iTurret2Pos;
    case 7: return r.iTurret2Shutter;
    case 8: return r.iCondenser;
    case 9: return r.iLightPath;
    case 10: return r.iShutterEpi;
    case 11: return r.iShutterDIA;
    case 12: return r.iShutterAux;
    case 13: return r.iFervoluxPos;
    case 14: return r.iFervoluxShutter;
    case 15: return r.iFervoluxSwitch;
    case 16: return r.iZLKSwitch;
    case 17: return r.iZLKOffset;
    case 19: return r.iZLKDM;
    case 21: return r.iZoom;
    case 22: return r.iZEscape;
    case 24: return r.iBarrier1;
    case 25: return r.iBarrier2;
    case 26: return r.iDIALampSwitch;
    case 27: return r.iDIALampPos;
    case 28: return r.iTubeBaseCamPort;
    case 29: return r.iTubeBaseTurret;
    case 30: return r.iCorrectionCollar;
    case 31: return r.iMosaMainBranch1;
    case 32: return r.iMosaMainBranch2;
    case 33: return r.iMosaSubBranch;
    case 34: return r.iDICPrism;
    case 35: return r.iDICPolarizer;
    case 36: return r.iAnalyzer;
    case 41: return r.iBertrandLens;
    case 48: return r.iCamera;
    case 49: return r.iZReference;
    case 50: return r.iXReference;
    case 51: return r.iYReference;
    case 52: return r.iZLimitState;
    case 53: return r.iXLimitState;
    case 54: return r.iYLimitState;
    case 55: return r.iCollarLimitState;
    default: return 0;  // groups 38-40, 42, 43 and the fieldless bits
  }
}

#pragma once
// Mirrors of the body's records. This is the small core that start-up and the
// shell utilities use; the records grow with the state model.
#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>

struct QmcObjective {
  double dMagnification = 0.0;
  double dNumericalAperture = 0.0;
};

struct QmcData {
  uint64_t uiDataUsageMask = 0;
  int32_t iNosepiece = 0;    // 1-based position, bit 3
  int32_t iCameraPort = 0;   // camera crop selector: 1 the second crop rectangle
};

struct QmcMetaData {
  uint64_t uiMetaDataUsageMask = 0;
  int32_t iNosepieceCount = 6;
  QmcObjective sObjective[6];
};

struct QmcDedicated {
  uint64_t uiDedicatedUsageMask = 0;
  uint64_t uiDedicatedUsageMask2 = 0;
  int32_t iLock = 0;                 // non-zero while the body refuses operation
  QString sSystemName;
  QString sAccessPassword;
  QString sAssistCameraMacAddress;   // six two-digit hexadecimal bytes joined by "."
  QRect rcCrop[2];                   // normal view, Bertrand-lens view
};

struct QmcModeData {
  uint64_t uiModeUsageMask = 0;
};

struct MemoryXYZ {
  int32_t iKind = 0;
  int32_t iX = -999999;
  int32_t iY = -999999;
  int32_t iZ = -999999;
};

extern QmcData g_sData;
extern QmcMetaData g_sMetaData;
extern QmcDedicated g_sDedicated;
extern QmcModeData g_sMode;
extern QList<MemoryXYZ> g_listMemoryXYZ;

void ClearGlobalMicData();
void ClearMemoryXYZ();
// Magnification of the objective at a nosepiece position (0: the current one);
// 1.0 outside the nosepiece's range or when not above 0.
double GetObjectiveMagnification(int position);
// 2.75 / NA^2 of the objective at that position (NA 1.0 when it has none).
double GetDepthOfField(int position);

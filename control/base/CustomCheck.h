#pragma once
// The user's custom checks (named observation settings) and their value lists
// in the settings file.
#include <QString>
#include <QVariantList>
#include <cstdint>

inline constexpr int kCustomCheckValueCount = 49;

// A position of 0 and a state of -1 leave the device out of the check; a
// position of 0 lets the matching name text name the position instead.
struct CustomCheck {
  uint64_t uiDataUsageMask = 0;  // devices covered, data record bit numbering
  QString sObjective;            // nosepiece objective part code
  QString sTurret1;              // filter names
  QString sTurret2;
  QString sCondenser;
  QString sBarrier1;
  QString sBarrier2;
  QString sTubeBaseTurret;
  int32_t iTurret1Shutter = -1;
  int32_t iTurret2Shutter = -1;
  int32_t iLightPath = 0;
  int32_t iShutterEpi = -1;
  int32_t iShutterDIA = -1;
  int32_t iDIALampPos = -1;
  int32_t iDIALampSwitch = -1;
  int32_t iFervoluxPos = 0;
  int32_t iFervoluxShutter = -1;
  int32_t iEpiLedPos[4] = {0, 0, 0, 0};
  int32_t iEpiLedSwitch[4] = {-1, -1, -1, -1};
  int32_t iBrisaPos[4] = {0, 0, 0, 0};
  int32_t iBrisaSwitch[4] = {-1, -1, -1, -1};
  int32_t iTubeBaseCamPort = -1;
  int32_t iMosaMainBranch1 = 0;
  int32_t iMosaMainBranch2 = 0;
  int32_t iMosaSubBranch = 0;
  int32_t iDICPrism = -1;
  int32_t iDICPolarizer = -1;
  int32_t iZoom = 0;
  int32_t iAnalyzer = -1;
  int32_t iBertrandLens = -1;
  int32_t iNosepiece = 0;
  int32_t iTurret1Pos = 0;
  int32_t iTurret2Pos = 0;
  int32_t iCondenser = 0;
  int32_t iBarrier1 = 0;
  int32_t iBarrier2 = 0;
  int32_t iTubeBaseTurret = 0;

  void Clear() { *this = CustomCheck{}; }
};

// Stops before the first missing value (a group of four only whole) and
// returns the number of values taken, 0 to 49.
int ReadCustomCheck(CustomCheck& check, const QVariantList& list, int start = 0);
QVariantList WriteCustomCheck(const CustomCheck& check, QVariantList list = {});

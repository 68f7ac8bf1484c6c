#pragma once
// What is mounted on the body and how it is described: objectives, position
// names, LED wavelengths, ranges, soft limits, control modes and the two
// catalogues of known parts.
#include <QList>
#include <QString>
#include <cstdint>

#include "Ka7UsageBits.h"

struct QmcObjective {
  QString sPartCode;
  QString sSeries;
  QString sImmersion;
  QString sType;
  QString sWorkingType;
  QString sDisplay;          // "$" separates lines, "|" two variants
  double dMagnification = 1.0;
  double dNA = 0.1;
  double dWD = 0.1;          // mm
  // The objective's ZLK status: 1 not usable with the focus-holding unit, 2
  // usable, 3 usable on plastic dishes. The tenth value of a catalogue line,
  // the fourth field of the body's objective record; the OPT tab's ZLK row
  // edits it.
  int32_t iZlkStatus = 1;
  int32_t iCollar = 0;
  uint32_t uiFlags = 0;      // observation methods, stored as hexadecimal text
  QString sPhaseRing;
  QString sExPhase;
  QString sDICType;
  QString sDICPrism;
  QString sDICType2;
  QString sDICPrism2;
  int32_t iClass = 0;
  QString sVrex;
  int32_t iKind = 1;

  void Clear() { *this = QmcObjective{}; }
};

struct QmcPositionName {
  QString sName;
  QString sDescription;

  void Clear() {
    sName.clear();
    sDescription.clear();
  }
};

// Seven lists of known parts. The metadata master file gives each its size;
// readers of the settings value list only fill existing entries.
struct QmcCatalogue {
  enum NameList {
    kCondensers = 0,
    kFilterCubes,
    kExFilters,
    kBarrierFilters,
    kDichroicMirrors,
    kExPhaseRings,
    kNameListCount
  };
  QList<QmcObjective> sObjectives;
  QList<QmcPositionName> sNames[kNameListCount];

  void Clear();
  // Cleared entries, for the master-file reader.
  void SetObjectiveCount(int count);
  void SetNameCount(int list, int count);
};

// The twelve position-name lists, position n at index n - 1.
enum QmcNameList {
  kNameCondenser = 0,
  kNameTurret1,
  kNameTurret2,
  kNameBarrier1,
  kNameBarrier2,
  kNameLightPath,
  kNameExPhase,     // positions of the eyepiece tube base turret
  kNameMosa1,
  kNameMosa2,
  kNameDICPrism,
  kNameZoom,
  kNameDSC,
  kNameListCount
};

// Metadata usage bit of a name list (KA7_META_BIT_*_NAMES).
int MetaDataBitOfNameList(int list);

// iPosRange pairs that the control program names.
enum QmcPosRange {
  kRangeNosepiece = 0,
  kRangeCondenser = 1,
  kRangeTurret1 = 2,
  kRangeTurret2 = 3,
  kRangeBarrier1 = 4,
  kRangeBarrier2 = 5,
  kRangeLightPath = 6,
  kRangeZLKOffset = 8,
  kRangeDIALamp = 11,
  kRangeFervolux = 12,
  kRangeEpiLedIntensity = 14,  // steps 1..6
  kRangeBrisaIntensity = 15,   // percent
  kRangeTubeBaseTurret = 16,
  kPosRangeCount = 18
};

// The position range of a turret item of the pads (item codes 5, 6, 7, 9, 11-14); -1 for others.
int PosRangeOfTurretItem(int itemCode);

struct QmcMetaData {
  uint64_t uiMetaDataUsageMask = 0;
  QmcObjective sObjective[8];                       // KA7_META_BIT_OBJECTIVES
  QmcPositionName sPositionName[kNameListCount][8];  // bits per MetaDataBitOfNameList
  int32_t iLedWavelength[8] = {};                   // KA7_META_BIT_LED_WAVELENGTHS, nm
  int32_t iLedWavelength2[8] = {385, 475, 550, 621, 0, 0, 0, 0};  // bit 15
  int32_t iXRange[2] = {-570000, 570000};
  int32_t iYRange[2] = {-375000, 375000};
  int32_t iZRange[2] = {0, 1000000};
  int32_t iPosRange[kPosRangeCount][2] = {
      {1, 6}, {1, 7}, {1, 6}, {1, 6}, {1, 7}, {1, 7}, {1, 4}, {1, 2}, {0, 32500},
      {1, 2}, {0, 4095}, {0, 100}, {1, 6}, {1, 4}, {1, 6}, {0, 100}, {1, 4}, {-6280, 6280}};
  int32_t iXSoftLimit[2] = {-570000, 570000};       // KA7_META_BIT_X_SOFT_LIMIT
  int32_t iYSoftLimit[2] = {-375000, 375000};       // KA7_META_BIT_Y_SOFT_LIMIT
  int32_t iZSoftLimit[2] = {0, 1000000};            // KA7_META_BIT_Z_SOFT_LIMIT
  // 0..11 ControlMode of one device each; 12 UpperTurretNumber,
  // 13 MainBranch1Layer, 14 SubBranchHost.
  int32_t iControlMode[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  QmcCatalogue sCatalogue;        // "S_" known parts
  QmcCatalogue sCustomCatalogue;  // "C_" user parts, KA7_QMC_META_BIT_CUSTOM_CATALOGUE
  uint8_t bXSoftLimitEnable = 1;  // KA7_QMC_META_BIT_X_SOFT_LIMIT_ENABLE
  uint8_t bYSoftLimitEnable = 1;  // KA7_QMC_META_BIT_Y_SOFT_LIMIT_ENABLE
  uint8_t bZSoftLimitEnable = 1;  // KA7_QMC_META_BIT_Z_SOFT_LIMIT_ENABLE
  // Of a change record: the positions it writes of the objectives and of each
  // name list, bit p - 1 for position p. A list whose usage bit is set and
  // none of whose positions is marked is written whole. Set where a change is
  // sent; never stored, and a merge copies none of them.
  uint8_t uiObjectiveMarks = 0;
  uint8_t uiNameMarks[kNameListCount] = {};
};

// Whether a change record writes position p (from 1) of the objectives (list
// -1) or of a name list: its usage bit is set, and p is marked or no position
// of that list is.
bool WritesPosition(const QmcMetaData& change, int list, int position);
void ClearPositionMarks(QmcMetaData& record);

void InitQmcMetaData(QmcMetaData& record);

extern QmcMetaData g_sMetaData;

// The objective at a nosepiece position (0: the current one of g_sData);
// nullptr outside the nosepiece's range.
const QmcObjective* NosepieceObjectiveAt(int position);
// Magnification of the objective at a nosepiece position (0: the current one
// of g_sData); 1.0 outside the nosepiece's range or when not above 0.
double GetObjectiveMagnification(int position);
// 2.75 / NA^2 of the objective at that position (0: the current one); NA 1.0
// outside the range or when not above 0.
double GetDepthOfField(int position = 0);

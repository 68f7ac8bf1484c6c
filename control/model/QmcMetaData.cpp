/*
 * Holds the global description of what is mounted on the body and the rules for reading it. Change
 * records are interpreted through usage bits and position marks, while the objective functions
 * read g_sMetaData and take position 0 from g_sData. Magnification and depth of field both go
 * through NosepieceObjectiveAt and fall back to 1.0 for a missing objective or value.
 */
#include "QmcMetaData.h"

#include "QmcData.h"

QmcMetaData g_sMetaData;

void QmcCatalogue::Clear() {
  sObjectives.clear();
  for (auto& list : sNames) list.clear();
}

void QmcCatalogue::SetObjectiveCount(int count) {
  // Replaces the list with fresh default entries, so earlier contents are lost; a negative count
  // gives an empty list.
  sObjectives = QList<QmcObjective>(qMax(0, count));
}

void QmcCatalogue::SetNameCount(int list, int count) {
  if (list < 0 || list >= kNameListCount) return;
  sNames[list] = QList<QmcPositionName>(qMax(0, count));
}

int MetaDataBitOfNameList(int list) {
  // Indexed by QmcNameList, so the order must match it: kNameExPhase is 6 and gets the tube base
  // bit.
  static const int kBits[kNameListCount] = {
      KA7_META_BIT_CONDENSER_NAMES, KA7_META_BIT_TURRET1_NAMES,   KA7_META_BIT_TURRET2_NAMES,
      KA7_META_BIT_BARRIER1_NAMES,  KA7_META_BIT_BARRIER2_NAMES,  KA7_META_BIT_LIGHTPATH_NAMES,
      KA7_META_BIT_TUBEBASE_NAMES,  KA7_META_BIT_MOSA1_NAMES,     KA7_META_BIT_MOSA2_NAMES,
      KA7_META_BIT_DIC_PRISM_NAMES, KA7_META_BIT_ZOOM_NAMES,      KA7_META_BIT_CAMERA_PORT_NAMES};
  return (list >= 0 && list < kNameListCount) ? kBits[list] : -1;
}

void InitQmcMetaData(QmcMetaData& record) { record = QmcMetaData{}; }

bool WritesPosition(const QmcMetaData& change, int list, int position) {
  if (position < 1 || position > 8 || list < -1 || list >= kNameListCount) return false;
  const int bit = list < 0 ? KA7_META_BIT_OBJECTIVES : MetaDataBitOfNameList(list);
  if (!(change.uiMetaDataUsageMask & KA7_USAGE_MASK(bit))) return false;
  const uint8_t marks = list < 0 ? change.uiObjectiveMarks : change.uiNameMarks[list];
  // Marks of 0x05 write positions 1 and 3 only; marks of 0 write all eight.
  return marks == 0 || (marks & (1u << (position - 1))) != 0;
}

void ClearPositionMarks(QmcMetaData& record) {
  record.uiObjectiveMarks = 0;
  for (uint8_t& marks : record.uiNameMarks) marks = 0;
}

int PosRangeOfTurretItem(int itemCode) {
  switch (itemCode) {
    case 5: return kRangeNosepiece;
    case 6: return kRangeCondenser;
    case 7: return kRangeTurret1;
    case 9: return kRangeTurret2;
    case 11: return kRangeBarrier1;
    case 12: return kRangeBarrier2;
    case 13: return kRangeLightPath;
    case 14: return kRangeTubeBaseTurret;
    default: return -1;
  }
}

const QmcObjective* NosepieceObjectiveAt(int position) {
  if (position == 0) position = g_sData.iNosepiece;
  const int32_t* range = g_sMetaData.iPosRange[kRangeNosepiece];
  // The range comes from the record and may be wider than the array, so the fixed limits 1 to 8
  // are checked as well.
  if (position < range[0] || position > range[1] || position < 1 || position > 8) return nullptr;
  return &g_sMetaData.sObjective[position - 1];
}

double GetObjectiveMagnification(int position) {
  const QmcObjective* o = NosepieceObjectiveAt(position);
  return (o && o->dMagnification > 0.0) ? o->dMagnification : 1.0;
}

double GetDepthOfField(int position) {
  const QmcObjective* o = NosepieceObjectiveAt(position);
  const double na = (o && o->dNA > 0.0) ? o->dNA : 1.0;
  // An NA of 0.5 gives 11.
  return 2.75 / na / na;
}

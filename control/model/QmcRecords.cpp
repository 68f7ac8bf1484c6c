/*
 * Holds the global records of the state model and answers objective questions from them, falling
 * back to 1.0 when no usable value is stored.
 */
#include "QmcRecords.h"

QmcData g_sData;
QmcMetaData g_sMetaData;
QmcDedicated g_sDedicated;
QmcModeData g_sMode;
QList<MemoryXYZ> g_listMemoryXYZ;

void ClearGlobalMicData() { g_sData = QmcData{}; }

void ClearMemoryXYZ() { g_listMemoryXYZ.clear(); }

namespace {
const QmcObjective* ObjectiveAt(int position) {
  // Position 0 means the current nosepiece position; if that is 0 too, the range test below gives
  // null.
  if (position == 0) position = g_sData.iNosepiece;
  if (position < 1 || position > g_sMetaData.iNosepieceCount || position > 6) return nullptr;
  return &g_sMetaData.sObjective[position - 1];
}
}  // namespace

double GetObjectiveMagnification(int position) {
  const QmcObjective* o = ObjectiveAt(position);
  return (o && o->dMagnification > 0.0) ? o->dMagnification : 1.0;
}

double GetDepthOfField(int position) {
  const QmcObjective* o = ObjectiveAt(position);
  const double na = (o && o->dNumericalAperture > 0.0) ? o->dNumericalAperture : 1.0;
  return 2.75 / na / na;
}

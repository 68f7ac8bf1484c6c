#include "StoredPositions.h"

#include <algorithm>

#include "QmcData.h"

QList<MemoryXYZ> g_listMemoryXYZ;

void ClearMemoryXYZ() { g_listMemoryXYZ.clear(); }

void AddMemoryXYZ(int kind) {
  if (g_listMemoryXYZ.size() >= kMaxMemoryXYZ) return;
  MemoryXYZ p;
  p.iPosKind = kind;
  if (kind != 2) {
    p.iX = g_sData.iXPos;
    p.iY = g_sData.iYPos;
  }
  if (kind != 1) p.iZ = g_sData.iZPos;
  g_listMemoryXYZ.append(p);
}

void ClearInvalidMemoryXYZ(MemoryXYZ& p) {
  const bool xy = p.iX != kUnsetCoordinate && p.iY != kUnsetCoordinate;
  const bool z = p.iZ != kUnsetCoordinate;
  switch (p.iPosKind) {
    case 0: p.iPosKind = xy ? (z ? 0 : 1) : (z ? 2 : 3); break;
    case 1: if (!xy) p.iPosKind = 3; break;
    case 2: if (!z) p.iPosKind = 3; break;
    default: break;
  }
}

int ReadMemoryXYZ(MemoryXYZ& p, const QVariantList& list, int start) {
  if (start < 0 || list.size() - start < 4) return 0;
  p.iPosKind = list.at(start).toInt();
  p.iZ = list.at(start + 1).toInt();
  p.iX = list.at(start + 2).toInt();
  p.iY = list.at(start + 3).toInt();
  return 4;
}

QVariantList WriteMemoryXYZ(const MemoryXYZ& p, QVariantList list) {
  list << p.iPosKind << p.iZ << p.iX << p.iY;
  return list;
}

namespace {
// The stored order of the integer fields: the condenser is written before the
// turret positions although it follows them in the record.
template <class Check, class Op>
void ForEachCheckInt(Check& c, Op&& op) {
  for (auto* v : {&c.iTurret1Shutter, &c.iTurret2Shutter, &c.iLightPath, &c.iShutterEpi,
                  &c.iShutterDIA, &c.iDIALampPos, &c.iDIALampSwitch, &c.iFervoluxPos,
                  &c.iFervoluxShutter})
    op(v, 1);
  op(c.iEpiLedPos, 4);
  op(c.iEpiLedSwitch, 4);
  for (auto* v : {&c.iTubeBaseCamPort, &c.iMosaMainBranch1, &c.iMosaMainBranch2,
                  &c.iMosaSubBranch, &c.iDICPrism, &c.iDICPolarizer, &c.iZoom, &c.iAnalyzer,
                  &c.iBertrandLens, &c.iNosepiece, &c.iCondenser, &c.iTurret1Pos, &c.iTurret2Pos,
                  &c.iBarrier1, &c.iBarrier2, &c.iTubeBaseTurret})
    op(v, 1);
  op(c.iBrisaPos, 4);
  op(c.iBrisaSwitch, 4);
}
}  // namespace

int ReadCustomCheck(CustomCheck& c, const QVariantList& list, int start) {
  start = std::max(0, start);
  int pos = start;
  const int size = int(list.size());
  if (pos >= size) return 0;
  c.uiDataUsageMask = list.at(pos++).toULongLong();
  for (QString* s : {&c.sObjective, &c.sTurret1, &c.sTurret2, &c.sCondenser, &c.sBarrier1,
                     &c.sBarrier2, &c.sTubeBaseTurret}) {
    if (pos >= size) return pos - start;
    *s = list.at(pos++).toString();
  }
  bool stopped = false;
  ForEachCheckInt(c, [&](int32_t* values, int count) {
    if (stopped || size - pos < count) {
      stopped = true;
      return;
    }
    for (int i = 0; i < count; ++i) values[i] = list.at(pos++).toInt();
  });
  return pos - start;
}

QVariantList WriteCustomCheck(const CustomCheck& c, QVariantList list) {
  list << QVariant::fromValue<qulonglong>(c.uiDataUsageMask);
  for (const QString* s : {&c.sObjective, &c.sTurret1, &c.sTurret2, &c.sCondenser, &c.sBarrier1,
                           &c.sBarrier2, &c.sTubeBaseTurret})
    list << *s;
  ForEachCheckInt(c, [&](const int32_t* values, int count) {
    for (int i = 0; i < count; ++i) list << values[i];
  });
  return list;
}

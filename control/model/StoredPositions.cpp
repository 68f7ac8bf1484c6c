/*
 * Collects stage positions from g_sData and converts one to and from four list values. The kind
 * tells which coordinates count: 0 all, 1 X and Y, 2 Z.
 */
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
  // Kinds only narrow: 0 without Z becomes 1, but 1 stays 1 when Z is set. Kind 3 means nothing
  // usable.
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
  // Z comes before X and Y, matching WriteMemoryXYZ.
  p.iZ = list.at(start + 1).toInt();
  p.iX = list.at(start + 2).toInt();
  p.iY = list.at(start + 3).toInt();
  return 4;
}

QVariantList WriteMemoryXYZ(const MemoryXYZ& p, QVariantList list) {
  list << p.iPosKind << p.iZ << p.iX << p.iY;
  return list;
}

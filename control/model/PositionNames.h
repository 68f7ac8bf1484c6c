#pragma once
// Where a position unit stands and what its positions are called: the current
// position in g_sData, the valid range of g_sMetaData and the name list, one
// entry per position (position p is entry p - 1). Lists hold eight entries; a
// range reaching beyond them reads no name there.
#include <QList>
#include <QString>

#include "QmcMetaData.h"

enum class PosUnit { Condenser, Turret1, Turret2, Barrier1, Barrier2, ExPhase };

// "OPEN" or "Empty", exactly.
bool IsOpenPositionName(const QString& name);
// The name contains "ANALY".
bool ContainsAnalyzer(const QString& name);
// Not blank, not open and not an analyzer: the position holds a usable filter.
bool HoldsFilter(const QString& name);

int RangeMin(PosUnit unit);
int RangeMax(PosUnit unit);
int CurrentPosition(PosUnit unit);
bool InRange(PosUnit unit, int position);
// The metadata usage bit of the unit's names is set.
bool NamesValid(PosUnit unit);
// Name at a position from 1 to 8, whatever the range; empty beyond the list.
QString NameAt(PosUnit unit, int position);
// The name at the current position when that lies in the range.
bool CurrentName(PosUnit unit, QString& name);
// Positions 1 to the range maximum (at most 8) for which the test holds.
template <typename Test>
QList<int> PositionsWhere(PosUnit unit, Test test) {
  QList<int> out;
  const int max = qMin(RangeMax(unit), 8);
  for (int p = 1; p <= max; ++p)
    if (test(NameAt(unit, p))) out << p;
  return out;
}

// 0 no names or empty range, 1 every position of the range holds a filter, 2
// none does, 3 some do; turret 1 or 2.
int TurretFilterState(int turret);

// The two bytes of page 3's Nosepiece field name the correction collar's
// nosepiece unit: 0x11 in both.
constexpr bool IsCollarNosepieceUnit(int first, int second) { return first == 0x11 && second == 0x11; }
// The active body's page 3 reports the collar's nosepiece unit.
bool CollarNosepieceReported();

// The nosepiece position whose objective the status reports hidden: position 5
// while page 3 reports the collar's nosepiece unit.
bool IsNosepiecePositionHidden(int position);

// The body drives a correction collar on its nosepiece: it reports the collar
// accessory, or page 3 reports the collar's nosepiece unit. Position 6 then
// takes only objectives with an automatic collar.
bool IsCollarNosepieceBody();

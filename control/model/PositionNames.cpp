/*
 * Reads position names, ranges and current positions of the filter and condenser units from the
 * global mirrors, and derives from them whether a turret holds filters. Info() maps a unit to its
 * name list and range, and the other unit queries build on it. The nosepiece checks at the end use
 * the active link instead.
 */
#include "PositionNames.h"

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "Utilities.h"
#include "NamePredicates.h"
#include "QmcData.h"

namespace page3 = ka7::status::page3;

namespace {
struct UnitInfo {
  int list;
  int range;
};

UnitInfo Info(PosUnit unit) {
  switch (unit) {
    case PosUnit::Condenser: return {kNameCondenser, kRangeCondenser};
    case PosUnit::Turret1: return {kNameTurret1, kRangeTurret1};
    case PosUnit::Turret2: return {kNameTurret2, kRangeTurret2};
    case PosUnit::Barrier1: return {kNameBarrier1, kRangeBarrier1};
    case PosUnit::Barrier2: return {kNameBarrier2, kRangeBarrier2};
    // The name list and the range carry different names here, but both belong to this unit.
    case PosUnit::ExPhase: return {kNameExPhase, kRangeTubeBaseTurret};
  }
  return {kNameCondenser, kRangeCondenser};
}
}  // namespace

bool IsOpenPositionName(const QString& name) { return IsOpenName(name); }

bool ContainsAnalyzer(const QString& name) { return IsAnalyzerName(name); }

bool HoldsFilter(const QString& name) {
  return !IsBlankText(name) && !IsOpenPositionName(name) && !ContainsAnalyzer(name);
}

int RangeMin(PosUnit unit) { return g_sMetaData.iPosRange[Info(unit).range][0]; }
int RangeMax(PosUnit unit) { return g_sMetaData.iPosRange[Info(unit).range][1]; }

int CurrentPosition(PosUnit unit) {
  switch (unit) {
    case PosUnit::Condenser: return g_sData.iCondenser;
    case PosUnit::Turret1: return g_sData.iTurret1Pos;
    case PosUnit::Turret2: return g_sData.iTurret2Pos;
    case PosUnit::Barrier1: return g_sData.iBarrier1;
    case PosUnit::Barrier2: return g_sData.iBarrier2;
    case PosUnit::ExPhase: return g_sData.iTubeBaseTurret;
  }
  return 0;
}

// Both ends count as inside; if the minimum exceeds the maximum, no position is in range.
bool InRange(PosUnit unit, int position) { return position >= RangeMin(unit) && position <= RangeMax(unit); }

bool NamesValid(PosUnit unit) {
  return (g_sMetaData.uiMetaDataUsageMask >> MetaDataBitOfNameList(Info(unit).list)) & 1;
}

QString NameAt(PosUnit unit, int position) {
  // Positions count from 1 and the name array from 0, with eight entries per unit; anything else
  // gives a null string.
  if (position < 1 || position > 8) return QString();
  return g_sMetaData.sPositionName[Info(unit).list][position - 1].sName;
}

// On false, name keeps its old value. NamesValid() is not consulted, so callers that need reported
// names must check it themselves.
bool CurrentName(PosUnit unit, QString& name) {
  const int p = CurrentPosition(unit);
  if (!InRange(unit, p) || p < 1 || p > 8) return false;
  name = NameAt(unit, p);
  return true;
}

// Returns 0 when the names or range are unusable, 1 when every position holds a filter, 2 when
// none does, and 3 for a mix. Any turret number but 1 means turret 2.
int TurretFilterState(int turret) {
  const PosUnit unit = turret == 1 ? PosUnit::Turret1 : PosUnit::Turret2;
  if (!NamesValid(unit)) return 0;
  const int lo = RangeMin(unit);
  const int hi = RangeMax(unit);
  if (lo > hi) return 0;
  // Positions beyond the eight names hold no filter.
  const int64_t count = int64_t(hi) - lo + 1;
  // With range 1 to 10 and eight filters, count is 10 and the result is 3, not 1.
  int64_t filters = 0;
  for (int p = qMax(lo, 1); p <= qMin(hi, 8); ++p)
    if (HoldsFilter(NameAt(unit, p))) ++filters;
  if (count < 1) return 0;
  if (filters == count) return 1;
  if (filters == 0) return 2;
  return 3;
}

bool CollarNosepieceReported() {
  return IsCollarNosepieceUnit(ActiveStatusByte(3, page3::Nosepiece), ActiveStatusByte(3, page3::Nosepiece + 1));
}

bool IsCollarNosepieceBody() {
  return (ActiveAccessoryMask() & ACC_CORRECTION_COLLAR) != 0 || CollarNosepieceReported();
}

// Relies on the reported status alone; the accessory bit that IsCollarNosepieceBody() also accepts
// does not hide position 5.
bool IsNosepiecePositionHidden(int position) { return position == 5 && CollarNosepieceReported(); }

/*
 * Answers small questions about unit positions from the global mirrors g_sData and g_sMetaData
 * without changing either. Questions about the current position go through CurrentNameIs, those
 * about a whole wheel through RangeHas, and those that compare the objective in use with another
 * unit's name through ObjectiveAndName. A current position outside its range makes the answer
 * negative, so a unit's open test and its filter test can both be false. The switch, mode entry
 * and control mode tests at the end look only at the records passed in.
 */
#include "PositionPredicates.h"

#include "FilterQueries.h"
#include "NamePredicates.h"
#include "ObjectiveQueries.h"
#include "PositionNames.h"
#include "SystemRequests.h"

namespace {
template <typename Test>
bool CurrentNameIs(PosUnit unit, Test test) {
  QString name;
  // The test runs only once CurrentName has succeeded, so a position out of range gives false
  // instead of being judged as a blank name.
  return CurrentName(unit, name) && test(name);
}

bool OpenOrBlank(const QString& n) { return IsOpenOrBlankName(n); }
// Makes no analyzer test of its own, unlike HoldsFilter.
bool Filter(const QString& n) { return !IsOpenOrBlankName(n); }

bool PositionOpen(PosUnit unit, int p) { return InRange(unit, p) && IsOpenOrBlankName(NameAt(unit, p)); }

// Some position of the range carries an open name (or one the test accepts).
template <typename Test>
bool RangeHas(PosUnit unit, Test test) {
  // Both ends are clamped to the eight list entries: a range of 0 to 10 is walked as 1 to 8, and a
  // maximum below 1 gives false.
  const int hi = qMin(RangeMax(unit), 8);
  for (int p = qMax(RangeMin(unit), 1); p <= hi; ++p)
    if (test(NameAt(unit, p))) return true;
  return false;
}

bool HasOpenOnWheel(PosUnit unit) {
  // Without valid names an open position cannot be ruled out, so the answer is yes. With them, a
  // blank name does not count as open here, although the current-position tests accept it.
  if (!NamesValid(unit)) return true;
  return RangeHas(unit, [](const QString& n) { return IsOpenPositionName(n); });
}

// The objective on the nosepiece and the unit's current name, when both lie
// in their ranges.
const QmcObjective* ObjectiveAndName(PosUnit unit, QString& name) {
  const QmcObjective* o = NosepieceObjectiveAt(g_sData.iNosepiece);
  // Null stands for either failure, so callers need one check before they use both the objective
  // and the name.
  if (!o || !CurrentName(unit, name)) return nullptr;
  return o;
}

bool IsN2OrNR(const QString& t) {
  return t.compare(QLatin1String("N2"), Qt::CaseInsensitive) == 0 ||
         t.compare(QLatin1String("NR"), Qt::CaseInsensitive) == 0;
}
}  // namespace

bool IsTurret1PositionAnalyzer() { return CurrentNameIs(PosUnit::Turret1, ContainsAnalyzer); }
bool IsTurret2PositionAnalyzer() { return CurrentNameIs(PosUnit::Turret2, ContainsAnalyzer); }
bool IsTurret1OpenNow() { return CurrentNameIs(PosUnit::Turret1, OpenOrBlank); }
bool IsTurret2OpenNow() { return CurrentNameIs(PosUnit::Turret2, OpenOrBlank); }
bool IsBarrier1PositionOpen() { return CurrentNameIs(PosUnit::Barrier1, OpenOrBlank); }
bool IsBarrier2PositionOpen() { return CurrentNameIs(PosUnit::Barrier2, OpenOrBlank); }
bool IsExphPositionOpen() { return CurrentNameIs(PosUnit::ExPhase, OpenOrBlank); }
bool IsTurret1PositionFilter() { return CurrentNameIs(PosUnit::Turret1, Filter); }
bool IsTurret2PositionFilter() { return CurrentNameIs(PosUnit::Turret2, Filter); }
bool IsBarrier1PositionFilter() { return CurrentNameIs(PosUnit::Barrier1, Filter); }
bool IsBarrier2PositionFilter() { return CurrentNameIs(PosUnit::Barrier2, Filter); }
bool IsCondenserPositionFilter() { return CurrentNameIs(PosUnit::Condenser, Filter); }
bool IsExphPositionFilter() { return CurrentNameIs(PosUnit::ExPhase, Filter); }
bool IsCondenserND() {
  return CurrentNameIs(PosUnit::Condenser,
                       [](const QString& n) { return IsOpenOrBlankName(n) || n == QLatin1String("ND"); });
}
bool IsTurret1PositionOpen(int p) { return PositionOpen(PosUnit::Turret1, p); }
bool IsTurret2PositionOpen(int p) { return PositionOpen(PosUnit::Turret2, p); }

bool HasOpenBarrier1Position() { return HasOpenOnWheel(PosUnit::Barrier1); }
bool HasOpenBarrier2Position() { return HasOpenOnWheel(PosUnit::Barrier2); }

bool HasOpenCondenserPosition() {
  if (!NamesValid(PosUnit::Condenser)) return true;
  return RangeHas(PosUnit::Condenser,
                  [](const QString& n) { return IsOpenPositionName(n) || n == QLatin1String("ND"); });
}

bool HasObjectiveMounted() {
  // Unless the usage bit marks the objectives as present in the metadata, the entries are not
  // looked at.
  if (!(g_sMetaData.uiMetaDataUsageMask & KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES))) return false;
  const int32_t* range = g_sMetaData.iPosRange[kRangeNosepiece];
  for (int p = qMax(range[0], 1); p <= qMin(range[1], 8); ++p) {
    // A hidden position is passed over even if its entry is filled in, so an objective stored only
    // there does not count.
    if (IsNosepiecePositionHidden(p)) continue;
    const QmcObjective& o = g_sMetaData.sObjective[p - 1];
    if (o.dMagnification > 0.0 && o.dNA > 0.0) return true;
  }
  return false;
}

bool HasCondenserPositionFor(const QString& condition) { return FindCondenserPosition(condition) > 0; }

bool HasCondenserPositionForEither(const QString& a, const QString& b) {
  return HasCondenserPositionFor(a) || HasCondenserPositionFor(b);
}

// A DIC type counts only if it is N2 or NR in either letter case; with any other text the
// condenser is not searched for that type.
bool HasCondenserPositionForObjective(const QString& t1, const QString& t2) {
  if (IsN2OrNR(t1) && FindCondenserPosition(t1) > 0) return true;
  return IsN2OrNR(t2) && FindCondenserPosition(t2) >= 1;
}

int IsCondenserMatchingObjectiveDIC(bool second, QString& out) {
  QString name;
  const QmcObjective* o = ObjectiveAndName(PosUnit::Condenser, name);
  if (!o) return 0;
  const QString& kind = second ? o->sDICType2 : o->sDICType;
  if (IsBlankText(kind)) return 0;
  // The caller gets the wanted type even when the result is 0 for a mismatch. On the earlier
  // returns out keeps its old content, so it must not be read as a result then.
  out = kind;
  return name.contains(kind) ? 1 : 0;
}

bool IsExphMatchingObjective(QString& out) {
  QString name;
  const QmcObjective* o = ObjectiveAndName(PosUnit::ExPhase, name);
  if (!o || IsBlankText(o->sExPhase)) return false;
  out = o->sExPhase;
  return IsExPhRingName(name, o->sExPhase);
}

bool IsCondenserMatchingVrexObjective(QString& out) {
  QString name;
  const QmcObjective* o = ObjectiveAndName(PosUnit::Condenser, name);
  if (!o || IsBlankText(o->sVrex)) return false;
  // Filled before the comparison, so after a mismatch the caller still knows which key was looked
  // for.
  out = GetVrexMagnification(*o);
  // An empty key would be contained in every name.
  return !out.isEmpty() && name.contains(out);
}

int GetObjectivePhaseMatch(QStringList& out) {
  QString name;
  const QmcObjective* o = ObjectiveAndName(PosUnit::Condenser, name);
  if (!o || IsBlankText(o->sPhaseRing)) return 0;
  // A ring text of "PH1/PH2" gives two parts, and a condenser name containing either one is a
  // match. The list is complete even when the first part already matches.
  out = o->sPhaseRing.split(QLatin1Char('/'));
  for (const QString& part : out)
    if (!part.isEmpty() && name.contains(part)) return 1;
  return 0;
}

// The index is used as it stands, with no shift by one, and anything outside 1 to 5 gives 0. Sides
// 1 to 4 are tried in order, so the first side text equal to the stored name, ignoring case,
// decides.
int GetEpiUnitSide(const QmcMetaData& record, int index) {
  if (index < 1 || index > 5) return 0;
  const QString& name = record.sPositionName[kNameDSC][index].sName;
  for (int side = 1; side <= 4; ++side)
    if (GetPortSideText(side).compare(name, Qt::CaseInsensitive) == 0) return side;
  return 0;
}
int GetEpiUnitSide1(const QmcMetaData& record) { return GetEpiUnitSide(record, 1); }
int GetEpiUnitSide2(const QmcMetaData& record) { return GetEpiUnitSide(record, 2); }

namespace {
// Looks at entries 1 and 2 only, so a side stored under indexes 3 to 5 is not noticed.
bool HasEpiUnitType(int side) {
  return GetEpiUnitSide(g_sMetaData, 1) == side || GetEpiUnitSide(g_sMetaData, 2) == side;
}
}  // namespace
bool HasEpiUnitType1() { return HasEpiUnitType(1); }
bool HasEpiUnitType2() { return HasEpiUnitType(2); }
bool HasEpiUnitType3() { return HasEpiUnitType(3); }

bool AnyEpiLedSwitchOn(const QmcData& r) {
  for (int v : r.iEpiLedSwitch)
    if (v == 1) return true;
  return false;
}
bool AnyBrisaSwitchOn(const QmcData& r) {
  for (int v : r.iBrisaSwitch)
    if (v == 1) return true;
  return false;
}
bool AnyModeEntryUsed(const QmcModeData& record) {
  for (const QmcModeEntry& e : record.sEntry)
    if (e.uiDataUsageMask != 0) return true;
  return false;
}
bool IsSameControlModes(const QmcMetaData& a, const QmcMetaData& b) {
  for (int i = 0; i < 15; ++i)
    if (a.iControlMode[i] != b.iControlMode[i]) return false;
  return true;
}

/*
 * Decides whether the equipment described in g_sMetaData and g_sDedicated allows an observation
 * method. Each mode check runs its tests in a fixed order and stops at the first failure,
 * returning 0 with that test's number in `error`; it returns 1 when all pass. The numbers belong
 * to one method, so 6 means different things in different checks, and `error` has a meaning only
 * when the result is 0. Turret, barrier wheel and objective tests are shared helpers that take the
 * numbers to report. A nonzero `guide` adds stricter tests where a check accepts it.
 */
#include "ObservationChecks.h"

#include <QStringList>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "BranchUnits.h"
#include "EpiPairing.h"
#include "EquipmentRules.h"
#include "FilterQueries.h"
#include "NamePredicates.h"
#include "ObjectiveQueries.h"
#include "PartCodes.h"
#include "PositionNames.h"
#include "PositionPredicates.h"
#include "QmcRecords.h"
#include "TurretQueries.h"

namespace {

// Bits of an objective's uiFlags, each marking a method that the objective can serve.
constexpr uint32_t kFlagPhase = 0x4;
constexpr uint32_t kFlagDIC = 0x8;
constexpr uint32_t kFlagVrex = 0x10;
constexpr uint32_t kFlagIMSI = 0x20;
constexpr uint32_t kFlagExPhase = 0x80;

bool Mounted(uint64_t bit) { return GetControlByAccessory(bit) != -1; }
// The number, 1 or 2, of the turret that sits in the upper layer; error numbers go by layer, not
// by turret number.
int UpperTurretNumber() { return g_sMetaData.iControlMode[kCtlTurretPlacement]; }
// Tells whether the objective entries hold usable data; the scans ask this before they read any
// entry.
bool ObjectivesValid() { return (g_sMetaData.uiMetaDataUsageMask & KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES)) != 0; }
bool CondenserNamesValid() {
  return (g_sMetaData.uiMetaDataUsageMask & KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES)) != 0;
}

// The nosepiece positions an objective scan visits: the metadata's range,
// within the eight entries, without the position the auto-collar nosepiece hides.
QList<int> ScanPositions() {
  QList<int> out;
  const int32_t* range = g_sMetaData.iPosRange[kRangeNosepiece];
  // The limits 1 and 8 matter because ObjectiveAt subtracts one and does no check of its own.
  for (int p = qMax(range[0], 1); p <= qMin(range[1], 8); ++p)
    if (!IsNosepiecePositionHidden(p)) out.append(p);
  return out;
}

// Uses the same limits as the scan but ignores hidden positions. A range of 0 to 0 is empty, since
// 1 is greater than 0.
bool RangeEmpty() {
  const int32_t* range = g_sMetaData.iPosRange[kRangeNosepiece];
  return qMax(range[0], 1) > qMin(range[1], 8);
}

const QmcObjective& ObjectiveAt(int position) { return g_sMetaData.sObjective[position - 1]; }

// Names the failed test; the check's result is then 0.
int Fail(int32_t& error, int number) {
  error = number;
  return 0;
}

// For the shared tests, which report whether they failed.
bool Failed(int32_t& error, int number) {
  error = number;
  return true;
}

// Both turrets must offer an open position; a and b name the upper and the
// lower turret's failure.
bool TurretOpenFails(int32_t& error, int a, int b) {
  // Turret 1 is tested first, so its failure is the one reported when both fail. If turret 2 is
  // the upper one, a failing turret 1 reports b.
  const bool firstUpper = UpperTurretNumber() == 1;
  if (!HasOpenTurret1Position()) return Failed(error, firstUpper ? a : b);
  if (!HasOpenTurret2Position()) return Failed(error, firstUpper ? b : a);
  return false;
}

// The types are tested in the order 3, 1, 2, matching a, b, c. Only 0 is a failure; -1, no wheel
// of that type, passes.
bool BarrierTypesFail(int32_t& error, int a, int b, int c) {
  if (CheckBarrierType3() == 0) return Failed(error, a);
  if (CheckBarrierType1() == 0) return Failed(error, b);
  if (CheckBarrierType2() == 0) return Failed(error, c);
  return false;
}

// A top wheel (type 3) and a side wheel cannot both be in the light path.
bool BarrierPairFails() {
  const uint64_t acc = ActiveAccessoryMask();
  if (!(acc & ACC_BARRIER1) || !(acc & ACC_BARRIER2)) return false;
  const int a = g_sDedicated.iBarrier1Type;
  const int b = g_sDedicated.iBarrier2Type;
  // Types 3 and 1 clash, as do 3 and 3; types 1 and 2 do not, and a type of 0 never clashes.
  return (a == 3 && b >= 1) || (b == 3 && a >= 1);
}

// Without an analyzer unit, a filter turret must offer an analyzer position.
bool AnalyzerPositionsFail(int32_t& error) {
  // An analyzer unit makes the positions in the turrets irrelevant.
  if (IsAnalyzerMounted(g_sDedicated)) return false;
  const bool t1 = Mounted(ACC_TURRET1);
  const bool t2 = Mounted(ACC_TURRET2);
  const int number = UpperTurretNumber();
  if (t1) {
    if (FirstAnalyzerPositionTurret1() > 0) return false;
    // Set in advance for turret 1; it stands if there is no second turret to fall back on.
    error = number == 1 ? 10 : 12;
    if (!t2) return true;
    if (FirstAnalyzerPositionTurret2() > 0) {
      // One analyzer position in either turret is enough, so the number stored for turret 1 is
      // withdrawn although the test passes.
      error = -1;
      return false;
    }
    // With both turrets lacking an analyzer, the number of turret 2's layer is reported.
    return Failed(error, number == 2 ? 10 : 12);
  }
  if (t2 && FirstAnalyzerPositionTurret2() == 0) return Failed(error, number == 2 ? 10 : 12);
  return false;
}

bool Blank(const QString& text) { return IsBlankText(text); }

// The objective scan that opens the DIC, IMSI and Vrex checks: no valid
// entries, an empty range or no objective that passes `wanted` fails.
template <class Wanted>
bool NoObjective(Wanted wanted) {
  if (!ObjectivesValid() || RangeEmpty()) return true;
  for (int p : ScanPositions())
    if (wanted(ObjectiveAt(p))) return false;
  return true;
}

bool HasFlag(const QmcObjective& o, uint32_t flag) { return (o.uiFlags & flag) != 0; }

// Filter states of the layered turrets, 0 read as 2 (no filter).
bool TurretRuleFails(bool upperLit, bool lowerLit) {
  int u = GetUpperTurretFilterState();
  int l = GetLowerTurretFilterState();
  if (u == 0) u = 2;
  if (l == 0) l = 2;
  // With both layers lit, only two equal states of 1 or of 2 fail; state 3 goes with anything.
  if (upperLit && lowerLit) return (u == 1 && l == 1) || (u == 2 && l == 2);
  // The lit layer needs state 1 or 3 and the other one 2 or 3. Upper 1 with lower 0, read as 2,
  // passes; upper 1 with lower 1 fails.
  if (upperLit) return !((u == 1 || u == 3) && (l == 2 || l == 3));
  if (lowerLit) return !((u == 2 || u == 3) && (l == 1 || l == 3));
  return true;
}

// The called checks return 0 for success. Either an illumination or a Brisa module makes the layer
// a source.
bool EpiFlSource(int layer) {
  if (CheckEpiFlIllumination(g_sDedicated, layer, true) == 0) return true;
  return CheckEpiFlModuleBrisa(g_sDedicated, layer) == 0;
}

bool FlModuleLit(int layer) { return CheckEpiFlIllumination(g_sDedicated, layer, false) == 0; }

// The phase rings a long-working-distance condenser lens can hold.
QStringList RingsOfCondenserLens() {
  // The lens is compared before the others in this order, and an unknown one gives an empty list,
  // so that no phase ring is accepted for it.
  const QString& lens = g_sDedicated.sPartCodeTable[emeiPillar_Condenser_Lens].sPartCode;
  const QString& condenser = g_sDedicated.sPartCodeTable[emeiPillar_Condenser].sPartCode;
  if (lens == PartCodeOf(PartRole::ElwdLens) || condenser == PartCodeOf(PartRole::ElwdSCondenser))
    return {QStringLiteral("PhL"), QStringLiteral("Ph1"), QStringLiteral("Ph2")};
  if (lens == PartCodeOf(PartRole::LwdLens))
    return {QStringLiteral("PhL"), QStringLiteral("Ph1"), QStringLiteral("Ph2"), QStringLiteral("Ph3")};
  if (lens == PartCodeOf(PartRole::ClwdLens))
    return {QStringLiteral("Ph1"), QStringLiteral("Ph2"), QStringLiteral("Ph3")};
  return {};
}

// The blank test comes first so that an objective without a text cannot pair with an unnamed
// condenser position.
bool CondenserHas(const QString& condition) { return !Blank(condition) && FindCondenserPosition(condition) > 0; }

// The DIC and IMSI checks share all tests but three.
enum class DicKind { DIC, IMSI };

// `kind` selects the condenser lens, the polarizer and the objective test; `variant` matters for
// DIC only. The cheap mounting tests come before the pairing of objective and condenser, so a
// missing part is reported as such and not as a failed pairing.
int CheckDicLike(int32_t& error, DicKind kind, int variant, int guide) {
  const QmcDedicated& d = g_sDedicated;
  if (!Mounted(ACC_NOSEPIECE) || !IsDICNosepiece(d)) return Fail(error, 1);
  if (!Mounted(ACC_CONDENSER)) return Fail(error, 2);
  if (kind == DicKind::DIC ? !IsDICCondenserLens(d) : !IsLWDLens(d)) return Fail(error, 3);
  if (!Mounted(ACC_DIA_LAMP)) return Fail(error, 4);
  if (!Mounted(ACC_DIC_POLARIZER) || (kind == DicKind::DIC ? !IsDICPolarizer(d) : !IsVrexPolarizer(d)))
    return Fail(error, 5);
  const bool none = kind == DicKind::DIC
                        ? NoObjective([](const QmcObjective& o) { return GetObjectiveDICType(o) > 0; })
                        : NoObjective([](const QmcObjective& o) { return HasFlag(o, kFlagIMSI); });
  if (none) return Fail(error, 6);
  if (guide && !HasOpenCondenserPosition()) return Fail(error, 7);

  if (kind == DicKind::DIC) {
    // Translates the pairing result into this check's numbers: no match is 8, no suitable
    // objective 6, invalid objective entries 1 and invalid condenser names 2. A result of 2 goes
    // on.
    switch (HasDICObjectiveWithCondenser(variant)) {
      case -2: return Fail(error, 8);
      case -1: return Fail(error, 6);
      case 0: return Fail(error, 1);
      case 1: return Fail(error, 2);
      default: break;
    }
  } else {
    bool seen = false;
    bool found = false;
    for (int p : ScanPositions()) {
      const QmcObjective& o = ObjectiveAt(p);
      if (!HasFlag(o, kFlagIMSI) || Blank(o.sDICType)) continue;
      // Reached only once an objective qualifies, so a nosepiece without one is reported as 6 and
      // not as a condenser failure.
      if (!CondenserNamesValid()) return Fail(error, 2);
      seen = true;
      const int t1 = GetObjectiveDICType(o);
      const int t2 = GetObjectiveDICType2(o);
      // Only types 2 and 3 count here. An objective of type 1 sets `seen` but cannot pair through
      // that type, which leads to 8 if no other one fits.
      if (((t1 == 2 || t1 == 3) && CondenserHas(o.sDICType)) || ((t2 == 2 || t2 == 3) && CondenserHas(o.sDICType2))) {
        found = true;
        break;
      }
    }
    if (!found) return Fail(error, seen ? 8 : 6);
  }

  const int number = UpperTurretNumber();
  // A turret is tested only when it is mounted; 9 stands for the upper layer and 11 for the lower.
  if (Mounted(ACC_TURRET1) && !HasOpenTurret1Position()) return Fail(error, number == 1 ? 9 : 11);
  if (Mounted(ACC_TURRET2) && !HasOpenTurret2Position()) return Fail(error, number == 2 ? 9 : 11);
  if (AnalyzerPositionsFail(error)) return 0;
  if (BarrierTypesFail(error, 13, 14, 15)) return 0;
  if (guide && BarrierPairFails()) return Fail(error, 16);
  return 1;
}

// Gives 1 when the wheel of this type has an open position, 0 when it has none and -1 when no such
// wheel is mounted. If both wheels have the same type, the first one alone decides.
int CheckBarrierType(int type) {
  const uint64_t acc = ActiveAccessoryMask();
  if ((acc & ACC_BARRIER1) && g_sDedicated.iBarrier1Type == type) return HasOpenBarrier1Position() ? 1 : 0;
  if ((acc & ACC_BARRIER2) && g_sDedicated.iBarrier2Type == type) return HasOpenBarrier2Position() ? 1 : 0;
  return -1;
}

}  // namespace

int CheckBarrierType1() { return CheckBarrierType(1); }
int CheckBarrierType2() { return CheckBarrierType(2); }
int CheckBarrierType3() { return CheckBarrierType(3); }

int CheckModeBF(int32_t& error, int guide) {
  if (!Mounted(ACC_NOSEPIECE)) return Fail(error, 1);
  if (!Mounted(ACC_CONDENSER)) return Fail(error, 2);
  if (!IsBrightFieldCondenser(g_sDedicated)) return Fail(error, 3);
  if (!Mounted(ACC_DIA_LAMP)) return Fail(error, 4);
  if (!HasObjectiveMounted()) return Fail(error, 5);
  if (!HasOpenCondenserPosition()) return Fail(error, 6);
  if (TurretOpenFails(error, 7, 8)) return 0;
  if (BarrierTypesFail(error, 9, 10, 11)) return 0;
  // The clash of the two wheels is a failure only when `guide` is set.
  if (guide && BarrierPairFails()) return Fail(error, 12);
  return 1;
}

int CheckModeDIC(int32_t& error, int variant, int guide) { return CheckDicLike(error, DicKind::DIC, variant, guide); }

int CheckModeIMSI(int32_t& error, int guide) { return CheckDicLike(error, DicKind::IMSI, 0, guide); }

// Works from the condenser lens alone: neither a condenser control nor an open condenser position
// is asked for.
int CheckModeDF(int32_t& error) {
  if (!Mounted(ACC_NOSEPIECE)) return Fail(error, 1);
  if (!(IsCondenserLensMounted(g_sDedicated) && IsDarkFieldLens(g_sDedicated))) return Fail(error, 2);
  if (!Mounted(ACC_DIA_LAMP)) return Fail(error, 3);
  if (!HasObjectiveMounted()) return Fail(error, 4);
  if (TurretOpenFails(error, 5, 6)) return 0;
  if (BarrierTypesFail(error, 7, 8, 9)) return 0;
  return 1;
}

int CheckModeExPh(int32_t& error) {
  const QmcDedicated& d = g_sDedicated;
  // Fails only when both are missing, so a plain nosepiece can stand in for a controlled one; the
  // condenser test below works the same way.
  if (!Mounted(ACC_NOSEPIECE) && !IsPlainNosepiece(d)) return Fail(error, 1);
  if (!Mounted(ACC_CONDENSER) && !HasPhaseCondenser(d)) return Fail(error, 2);
  if (!IsPhaseCondenserLens(d)) return Fail(error, 3);
  if (!Mounted(ACC_EYEPIECE_TUBEBASE)) return Fail(error, 4);
  if (!Mounted(ACC_DIA_LAMP)) return Fail(error, 5);
  if (!HasObjectiveMounted()) return Fail(error, 6);
  if (!HasOpenCondenserPosition()) return Fail(error, 7);
  if (TurretOpenFails(error, 9, 10)) return 0;
  if (BarrierTypesFail(error, 11, 12, 13)) return 0;
  return 1;
}

int CheckModeVrex(int32_t& error, int guide) {
  const QmcDedicated& d = g_sDedicated;
  if (!Mounted(ACC_NOSEPIECE)) return Fail(error, 1);
  if (!Mounted(ACC_CONDENSER) || !HasPhaseCondenser(d)) return Fail(error, 2);
  if (!IsVrexCondenserLens(d)) return Fail(error, 3);
  if (!Mounted(ACC_DIA_LAMP)) return Fail(error, 4);
  if (!Mounted(ACC_DIC_POLARIZER) || !IsVrexPolarizer(d)) return Fail(error, 5);
  // An objective with the flag is enough here; the loop below then asks for a text that the
  // condenser also has.
  if (NoObjective([](const QmcObjective& o) { return HasFlag(o, kFlagVrex); })) return Fail(error, 6);
  if (guide && !HasOpenCondenserPosition()) return Fail(error, 7);
  bool seen = false;
  bool found = false;
  for (int p : ScanPositions()) {
    const QmcObjective& o = ObjectiveAt(p);
    if (!HasFlag(o, kFlagVrex) || Blank(o.sVrex)) continue;
    if (!CondenserNamesValid()) return Fail(error, 2);
    seen = true;
    if (CondenserHas(o.sVrex)) {
      found = true;
      break;
    }
  }
  // 8 means that suitable objectives exist but none has its condenser module; 6 means that the
  // flagged ones carry no text.
  if (!found) return Fail(error, seen ? 8 : 6);
  if (TurretOpenFails(error, 9, 10)) return 0;
  if (BarrierTypesFail(error, 11, 12, 13)) return 0;
  if (guide && BarrierPairFails()) return Fail(error, 14);
  return 1;
}

int CheckModePh(int32_t& error, int guide) {
  const QmcDedicated& d = g_sDedicated;
  if (!Mounted(ACC_NOSEPIECE)) return Fail(error, 1);
  // Here, and for the Vrex polarizer below, it is the presence of the part that fails the check.
  if (IsHNACondenserSlider(d)) return Fail(error, 2);
  if (!Mounted(ACC_CONDENSER) || !HasPhaseCondenser(d)) return Fail(error, 3);
  if (!IsPhaseCondenserSetup(d)) return Fail(error, 4);
  if (!Mounted(ACC_DIA_LAMP)) return Fail(error, 5);
  if (IsVrexPolarizer(d)) return Fail(error, 6);
  if (guide && !HasOpenCondenserPosition()) return Fail(error, 8);
  // Invalid objective entries and no phase objective share number 7. Invalid condenser names give
  // 3, the number of a missing phase condenser.
  switch (HasPhaseObjectiveWithCondenser()) {
    case -2: return Fail(error, 9);
    case 0:
    case -1: return Fail(error, 7);
    case 1: return Fail(error, 3);
    default: break;
  }
  if (TurretOpenFails(error, 10, 11)) return 0;
  if (BarrierTypesFail(error, 12, 13, 14)) return 0;
  if (guide && BarrierPairFails()) return Fail(error, 15);
  return 1;
}

int CheckModeEpiFL(int32_t& error, int guide) {
  if (!Mounted(ACC_NOSEPIECE)) return Fail(error, 1);
  if (!Mounted(ACC_TURRET1) && !Mounted(ACC_TURRET2)) return Fail(error, 2);
  // Which layers are lit is kept, because the filter rule below depends on it.
  const bool upper = EpiFlSource(kLayerUpper);
  const bool lower = EpiFlSource(kLayerLower);
  if (!upper && !lower) return Fail(error, 3);
  if (!HasObjectiveMounted()) return Fail(error, 5);
  if (TurretRuleFails(upper, lower)) return Fail(error, 6);
  if (guide && BarrierPairFails()) return Fail(error, 8);
  return 1;
}

int CheckModeTIRF(int32_t& error) {
  if (!Mounted(ACC_NOSEPIECE)) return Fail(error, 1);
  if (!Mounted(ACC_TURRET1) && !Mounted(ACC_TURRET2)) return Fail(error, 2);
  // Only illumination counts here; the Brisa test that EpiFL accepts is left out.
  const bool upper = FlModuleLit(kLayerUpper);
  const bool lower = FlModuleLit(kLayerLower);
  if (!upper && !lower) return Fail(error, 3);
  // Zero means found, so this fails only when neither layer has the illuminator.
  if (CheckTirfModuleIlluminator(g_sDedicated, kLayerUpper) != 0 &&
      CheckTirfModuleIlluminator(g_sDedicated, kLayerLower) != 0)
    return Fail(error, 4);
  if (!HasObjectiveMounted()) return Fail(error, 6);
  if (TurretRuleFails(upper, lower)) return Fail(error, 7);
  return 1;
}

// Returns 2 for a match, -2 for objectives without a matching condenser position, -1 for no
// suitable objective, 0 for invalid objective entries and 1 for invalid condenser names. Variant 0
// tries both DIC texts, 1 the first and 2 the second.
int HasDICObjectiveWithCondenser(int variant) {
  if (!ObjectivesValid()) return 0;
  if (RangeEmpty()) return -1;
  int result = -1;
  for (int p : ScanPositions()) {
    const QmcObjective& o = ObjectiveAt(p);
    // The first DIC type must be known even when only the second text is compared.
    if (!HasFlag(o, kFlagDIC) || GetObjectiveDICType(o) <= 0) continue;
    QStringList texts;
    if (variant == 0 || variant == 1) texts.append(o.sDICType);
    if (variant == 0 || variant == 2) texts.append(o.sDICType2);
    // An unknown variant can match nothing, so a suitable objective then gives -2.
    if (variant < 0 || variant > 2) {
      result = -2;
      continue;
    }
    bool allBlank = true;
    for (const QString& t : texts) allBlank = allBlank && Blank(t);
    if (allBlank) continue;
    if (!CondenserNamesValid()) return 1;
    for (const QString& t : texts)
      if (CondenserHas(t)) return 2;
    // Remembered while the scan goes on: a miss at position 1 still becomes 2 if position 3
    // matches.
    result = -2;
  }
  return result;
}

// Uses the same result codes as the DIC search, but a match needs two things: a condenser position
// with the ring and a condenser lens that can hold it. An objective with Ph3 gives 2 with the LWD
// lens and -2 with the ELWD lens, even if the position exists.
int HasPhaseObjectiveWithCondenser() {
  if (!ObjectivesValid()) return 0;
  if (RangeEmpty()) return -1;
  int result = -1;
  for (int p : ScanPositions()) {
    const QmcObjective& o = ObjectiveAt(p);
    if (GetObjectivePhaseRing(o) <= 0 || !HasFlag(o, kFlagPhase) || Blank(o.sPhaseRing)) continue;
    if (!CondenserNamesValid()) return 1;
    if (!CondenserHas(o.sPhaseRing)) {
      result = -2;
      continue;
    }
    if (RingsOfCondenserLens().contains(o.sPhaseRing)) return 2;
    result = -2;
  }
  return result;
}

// Same codes again; the objective's Vrex text is compared as it stands.
int HasVrexObjectiveWithCondenser() {
  if (!ObjectivesValid()) return 0;
  if (RangeEmpty()) return -1;
  int result = -1;
  for (int p : ScanPositions()) {
    const QmcObjective& o = ObjectiveAt(p);
    if (!HasFlag(o, kFlagVrex) || Blank(o.sVrex)) continue;
    if (!CondenserNamesValid()) return 1;
    if (CondenserHas(o.sVrex)) return 2;
    result = -2;
  }
  return result;
}

// Answers for a single position counted from 1; one outside the range or the eight entries gives
// false. `second` matters for DIC and IMSI only.
bool HasCondenserForObjective(int position, uint32_t flag, bool second) {
  const int32_t* range = g_sMetaData.iPosRange[kRangeNosepiece];
  if (position < range[0] || position > range[1] || position < 1 || position > 8) return false;
  const QmcObjective& o = ObjectiveAt(position);
  if (!HasFlag(o, flag)) return false;
  // The whole value is compared, so `flag` must be a single bit. A flag without a condenser text
  // of its own needs no pairing, and the objective's bit is enough.
  switch (flag) {
    case kFlagPhase:
    case kFlagExPhase: return CondenserHas(o.sPhaseRing);
    case kFlagDIC:
    case kFlagIMSI: return CondenserHas(second ? o.sDICType2 : o.sDICType);
    case kFlagVrex: return CondenserHas(GetVrexMagnification(o));
    default: return true;
  }
}

/*
 * Answers questions about the equipment by comparing recorded part codes with the codes of known
 * roles. Present accepts any text that is not blank or unmounted, unknown codes included, while
 * Holds needs an exact match with one of the listed roles. Both read the text through
 * PartCodeOfItem, which checks the item number. The device, barrier, aperture and filter state
 * rules near the end take no record; they read global state, so their answers can change without
 * any argument changing.
 */
#include "EquipmentRules.h"

#include <initializer_list>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "NamePredicates.h"
#include "PartCodes.h"
#include "PositionNames.h"
#include "QmcMetaData.h"

namespace {
// Taken from the array itself, so the bounds check below follows any change of its size.
constexpr int kPartCodeSlots = int(sizeof(QmcDedicated::sPartCodeTable) / sizeof(QmcPartCode));

bool Present(const QmcDedicated& r, int item) { return !IsBlankOrUnmount(PartCodeOfItem(r, item)); }

bool Holds(const QmcDedicated& r, int item, std::initializer_list<PartRole> roles) {
  const QString code = PartCodeOfItem(r, item);
  for (PartRole role : roles)
    if (code == PartCodeOf(role)) return true;
  return false;
}

// Maps the illuminator number to its item: 3 gives 48, 4 gives 56 and 6 gives 58. Any other number
// gives -1, which the illuminator rules turn into false.
int IlluminatorItem(int n) {
  if (n >= 1 && n <= 3) return 45 + n;
  if (n >= 4 && n <= 6) return 52 + n;
  return -1;
}

bool IlluminatorHolds(const QmcDedicated& r, int n, std::initializer_list<PartRole> roles) {
  const int item = IlluminatorItem(n);
  return item >= 0 && Holds(r, item, roles);
}
}  // namespace

QList<int> GetEquipmentItems() { return GetEquipmentItems(g_sDedicated); }

QString PartCodeOfItem(const QmcDedicated& record, int item) {
  // A number outside the table yields an empty text instead of a read past its end.
  if (item < 0 || item >= kPartCodeSlots) return QString();
  return record.sPartCodeTable[item].sPartCode;
}

void SetStageUpText(QmcDedicated& record, bool stageUp) {
  // IsStageUp compares with exactly this spelling, and the automatic equipment setting writes it
  // too, so the literals must change together.
  record.sPartCodeTable[emeiStageUp].sPartCode = stageUp ? QStringLiteral("Stage Up") : QStringLiteral("Standard");
}

bool IsAnalyzerMounted(const QmcDedicated& r) { return Present(r, emeiCore_Analyzer); }
bool IsCondenserLensMounted(const QmcDedicated& r) { return Present(r, emeiPillar_Condenser_Lens); }
bool IsUpperTurretMounted(const QmcDedicated& r) { return Present(r, emeiCore_FL_Turret_Upper); }
bool IsLightShieldMounted(const QmcDedicated& r) { return Present(r, emeiPillar_Light_Shield); }
bool IsStageUp(const QmcDedicated& r) { return PartCodeOfItem(r, emeiStageUp) == QLatin1String("Stage Up"); }
// Only the exact text counts; an empty or differently written direction gives false.
bool IsInvertedStand(const QmcDedicated& r) {
  return PartCodeOfItem(r, emeiStandDirection) == QLatin1String("Inverted");
}
bool IsLedDiaLamp(const QmcDedicated& r) { return Holds(r, emeiPillar_DIA_Lamp, {PartRole::LedDiaLamphouse}); }
// Reads a separate field of the record, so it can disagree with IsLedDiaLamp, which goes by the
// part code.
bool IsDIALampType1(const QmcDedicated& r) { return r.iDIALampType == 1; }
bool IsDICPolarizer(const QmcDedicated& r) {
  return Holds(r, emeiPillar_Polarizer, {PartRole::DICPolarizer, PartRole::IntelligentPolarizer});
}
bool IsVrexPolarizer(const QmcDedicated& r) { return Holds(r, emeiPillar_Polarizer, {PartRole::VrexPolarizer}); }
bool IsHNACondenserSlider(const QmcDedicated& r) {
  return Holds(r, emeiPillar_Condenser, {PartRole::HnaCondenserSlider});
}
bool HasPhaseCondenser(const QmcDedicated& r) {
  return Holds(r, emeiPillar_Condenser,
               {PartRole::ElwdSCondenser, PartRole::CondenserTurret, PartRole::IntelligentCondenserTurret,
                PartRole::MotorizedCondenserTurret});
}
bool IsDarkFieldLens(const QmcDedicated& r) {
  return Holds(r, emeiPillar_Condenser_Lens, {PartRole::DarkFieldOilLens, PartRole::DarkFieldDryLens});
}
bool IsLWDLens(const QmcDedicated& r) { return Holds(r, emeiPillar_Condenser_Lens, {PartRole::LwdLens}); }
bool IsPhaseCondenserLens(const QmcDedicated& r) {
  return Holds(r, emeiPillar_Condenser_Lens, {PartRole::ElwdLens, PartRole::LwdLens, PartRole::ClwdLens});
}
bool IsDICCondenserLens(const QmcDedicated& r) {
  return Holds(r, emeiPillar_Condenser_Lens,
               {PartRole::HnaDryLens, PartRole::HnaOilLens, PartRole::ElwdLens, PartRole::LwdLens,
                PartRole::ClwdLens});
}
bool IsVrexCondenserLens(const QmcDedicated& r) {
  return Holds(r, emeiPillar_Condenser_Lens, {PartRole::LwdLens, PartRole::VrexLens});
}
// The condenser of this kind qualifies alone, whatever lens is recorded; with any other condenser
// the lens decides.
bool IsPhaseCondenserSetup(const QmcDedicated& r) {
  return Holds(r, emeiPillar_Condenser, {PartRole::ElwdSCondenser}) || IsPhaseCondenserLens(r);
}
// Apart from that one condenser, any mounted lens will do unless it is a dark field lens, so a
// lens with an unknown code counts as bright field.
bool IsBrightFieldCondenser(const QmcDedicated& r) {
  if (Holds(r, emeiPillar_Condenser, {PartRole::ElwdSCondenser})) return true;
  return Present(r, emeiPillar_Condenser_Lens) && !IsDarkFieldLens(r);
}
bool IsSextupleNosepiece(const QmcDedicated& r) {
  return Holds(r, emeiCore_Nosepiece, {PartRole::SextupleNosepiece});
}
// Not the opposite of IsDICNosepiece: a DICSextupleNosepiece satisfies both, since that rule
// excludes only the SextupleNosepiece.
bool IsPlainNosepiece(const QmcDedicated& r) {
  return Holds(r, emeiCore_Nosepiece, {PartRole::SextupleNosepiece, PartRole::DICSextupleNosepiece});
}
bool IsDICNosepiece(const QmcDedicated& r) { return Present(r, emeiCore_Nosepiece) && !IsSextupleNosepiece(r); }
bool IsStageUpBarrierWheel(const QmcDedicated& r) {
  return Holds(r, emeiCore_FL_Turret_Lower, {PartRole::StageUpBarrierWheel});
}
// True for any unit in the lower turret slot other than the barrier wheel itself; an empty slot
// gives false.
bool HasStageUpBarrierWheelFilters(const QmcDedicated& r) {
  return Present(r, emeiCore_FL_Turret_Lower) && !IsStageUpBarrierWheel(r);
}

bool IsSimpleEpiModule(const QmcDedicated& r, bool upper) {
  return Holds(r, upper ? emeiUpper_Branch1 : emeiLower_Branch1, {PartRole::SimpleEpiAttachment});
}
bool IsIlluminatorFervolux(const QmcDedicated& r, int n) {
  return IlluminatorHolds(r, n, {PartRole::FervoluxFibreIlluminator, PartRole::FervoluxIlluminator});
}
bool IsIlluminatorEpiLed(const QmcDedicated& r, int n) {
  return IlluminatorHolds(r, n, {PartRole::EpiLedIlluminator});
}
bool IsIlluminatorBrisa(const QmcDedicated& r, int n) { return IlluminatorHolds(r, n, {PartRole::BrisaLedSystem}); }
// "Others" is a fixed text in the record rather than a part code, so it is compared directly and
// not through a role.
bool IsIlluminatorOther(const QmcDedicated& r, int n) {
  const int item = IlluminatorItem(n);
  return item >= 0 && PartCodeOfItem(r, item) == QLatin1String("Others");
}

bool IsPartCodeFervolux1(const QString& c, QString* out) {
  return IsPartCode(c, PartCodeOf(PartRole::FervoluxFibreIlluminator), out);
}
bool IsPartCodeFervolux2(const QString& c, QString* out) {
  return IsPartCode(c, PartCodeOf(PartRole::FervoluxIlluminator), out);
}
bool IsPartCodeEpiLed(const QString& c, QString* out) {
  return IsPartCode(c, PartCodeOf(PartRole::EpiLedIlluminator), out);
}
bool IsPartCodeSimpleEpi(const QString& c, QString* out) {
  return IsPartCode(c, PartCodeOf(PartRole::SimpleEpiAttachment), out);
}
bool IsPartCodeStageUpWheel(const QString& c, QString* out) {
  return IsPartCode(c, PartCodeOf(PartRole::StageUpBarrierWheel), out);
}
bool IsPartCodeCLWDLens(const QString& c, QString* out) { return IsPartCode(c, PartCodeOf(PartRole::ClwdLens), out); }
bool IsPartCodeLWDLens(const QString& c, QString* out) { return IsPartCode(c, PartCodeOf(PartRole::LwdLens), out); }

// The nosepiece bit is required, together with at least one of the three Z or collar bits.
bool HasNosepieceAndZDevice() {
  const uint64_t acc = ActiveAccessoryMask();
  return (acc & ACC_NOSEPIECE) && (acc & (ACC_ZSTAGE | ACC_ZLK | ACC_CORRECTION_COLLAR));
}

// The turrets are counted from the accessory mask but the barrier wheel from the record. One
// turret plus the wheel gives 2 and passes; the wheel alone gives 1 and does not.
bool HasTwoFilterDevices() {
  const uint64_t acc = ActiveAccessoryMask();
  const int count = ((acc & ACC_TURRET1) ? 1 : 0) + ((acc & ACC_TURRET2) ? 1 : 0) +
                    (IsStageUpBarrierWheel(g_sDedicated) ? 1 : 0);
  return count >= 2;
}

namespace {
// A recorded type counts only while that wheel's accessory bit is set, so a type left in the
// record for an absent wheel is ignored. One matching wheel is enough.
bool IsBarrierType(int type) {
  const uint64_t acc = ActiveAccessoryMask();
  return ((acc & ACC_BARRIER1) && g_sDedicated.iBarrier1Type == type) ||
         ((acc & ACC_BARRIER2) && g_sDedicated.iBarrier2Type == type);
}
}  // namespace

bool IsBarrierType1() { return IsBarrierType(1); }
bool IsBarrierType2() { return IsBarrierType(2); }
bool IsBarrierType3() { return IsBarrierType(3); }

bool IsCondenserNASufficient(int objectiveIndex) {
  // Guards the index into the objective array below.
  if (objectiveIndex < 0 || objectiveIndex > 7) return false;
  const QmcDedicated& r = g_sDedicated;
  // Stays 0 when no known lens or condenser is recorded, and 0 cannot exceed the limit of an
  // objective with an aperture of 0 or more. The first match wins, so an ElwdSCondenser with an
  // LwdLens counts as 0.29, not 0.52.
  double condenserNA = 0.0;
  // The lens is tested before the condenser.
  if (Holds(r, emeiPillar_Condenser_Lens, {PartRole::HnaDryLens})) condenserNA = 0.85;
  else if (Holds(r, emeiPillar_Condenser_Lens, {PartRole::HnaOilLens})) condenserNA = 1.4;
  else if (Holds(r, emeiPillar_Condenser_Lens, {PartRole::ElwdLens})) condenserNA = 0.29;
  else if (Holds(r, emeiPillar_Condenser, {PartRole::ElwdSCondenser})) condenserNA = 0.29;
  else if (Holds(r, emeiPillar_Condenser_Lens, {PartRole::LwdLens})) condenserNA = 0.52;
  else if (Holds(r, emeiPillar_Condenser_Lens, {PartRole::VrexLens})) condenserNA = 0.4;
  else if (Holds(r, emeiPillar_Condenser_Lens, {PartRole::ClwdLens})) condenserNA = 0.72;
  // The comparison is strict. With 0.72 an objective of 0.75 needs more than 0.6 and passes, while
  // one of 0.95 needs more than 0.76 and fails.
  return condenserNA > 0.8 * g_sMetaData.sObjective[objectiveIndex].dNA;
}

int GetUpperTurretFilterState() {
  // An unmounted turret answers 0 here, before any turret number is chosen.
  if (!IsUpperTurretMounted(g_sDedicated)) return 0;
  // Any control mode other than 1, including -1 for not mounted, selects turret 2.
  const int turret = g_sMetaData.iControlMode[12] == 1 ? 1 : 2;
  return TurretFilterState(turret);
}

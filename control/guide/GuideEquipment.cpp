/*
 * Answers the guide engine's questions about the body from the state model's globals, the
 * dedicated record and metadata, and from the status pages of the link in use. The one
 * implementation keeps no data of its own: a call reads the current state and passes it to a
 * predicate, so an answer can change between two calls. What the state model does not know,
 * whether the assist camera is open, comes through a query the shell installs. Callers reach all
 * this through one shared read-only instance.
 */
#include "GuideEquipment.h"

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "EquipmentRules.h"
#include "FilterQueries.h"
#include "NamePredicates.h"
#include "PartCodes.h"
#include "PositionPredicates.h"
#include "QmcDedicated.h"
#include "ObjectiveQueries.h"
#include "ObservationChecks.h"
#include "StatusPartCodes.h"

namespace {

// Holder of the shell's camera query. It is built on first use and handed out by reference, so the
// setter and Ask work on the same object; until the setter runs it is an empty function.
std::function<bool()>& CameraOpenQuery() {
  static std::function<bool()> query;
  return query;
}

// Catalogue codes of the field-stop sliders (item 45 and 55 of the record).
const char* const kFieldStopCodes[] = {"FSS10451", "FSS10452", "FSS10453"};

// Both sides are turned into part codes and compared by IsPartCode, not by plain string equality.
bool ItemIs(int item, PartRole role) { return IsPartCode(PartCodeOfItem(g_sDedicated, item), PartCodeOf(role)); }

// Where a method takes a wheel or turret number, 1 picks the first unit and every other number the
// second; the number itself is not checked.
class Live final : public GuideEquipment {
 public:
  int ControlMode(uint64_t bit) const override { return GetControlByAccessory(bit); }
  int BarrierType(int wheel) const override { return wheel == 1 ? GetBarrier1Type() : GetBarrier2Type(); }
  bool TurretOpenNow(int turret) const override { return turret == 1 ? IsTurret1OpenNow() : IsTurret2OpenNow(); }
  bool BarrierOpenNow(int wheel) const override {
    return wheel == 1 ? IsBarrier1PositionOpen() : IsBarrier2PositionOpen();
  }
  bool TurretAnalyzerNow(int turret) const override {
    return turret == 1 ? IsTurret1PositionAnalyzer() : IsTurret2PositionAnalyzer();
  }
  bool TurretPositionOpen(int turret, int position) const override {
    return turret == 1 ? IsTurret1PositionOpen(position) : IsTurret2PositionOpen(position);
  }
  int BodyModel() const override { return g_iBodyModel; }
  // Undoes StatusIndex: pages count from 1, offsets from 0. With pages of 64 bytes, index 133
  // gives page 133 / 64 + 1 = 3 and offset 133 % 64 = 5. An index outside the pages reads as 0,
  // which a caller cannot tell from a byte that is really 0.
  uint8_t StatusByte(int index) const override {
    using ka7::status::kPageSize;
    if (index < 0 || index >= ka7::status::kPageCount * kPageSize) return 0;
    return ActiveStatusByte(index / kPageSize + 1, index % kPageSize);
  }
  int IlluminatorList(int group, IlluminatorEntry entries[6], bool check, bool resolve) const override {
    return GetIlluminatorList(group, entries, check, resolve);
  }
  int CondenserDICPosition(int type) const override { return FindCondenserDICPosition(type); }
  bool CondenserNASufficient(int objectiveIndex) const override { return IsCondenserNASufficient(objectiveIndex); }
  // The bounds are tested before the array is read; an index outside 0..5 counts as not marked.
  bool NosepiecePositionMarked(int index) const override {
    return index >= 0 && index < 6 && g_sDedicated.iSet1300[index] == 1;
  }
  // Tier 0 is the upper slot, any other number the lower one. The codes are compared exactly here,
  // unlike in ItemIs, so the record's code has to equal the status part code letter for letter.
  bool MainBranchDriven(int tier) const override {
    const QString code = PartCodeOfItem(g_sDedicated, tier == 0 ? emeiUpper_Branch1 : emeiLower_Branch1);
    return code == StatusPartCode(StatusRole::MotorizedMainBranch) || code == StatusPartCode(StatusRole::MainBranch);
  }
  // Positions count from 1 and the name table from 0, so position 8 reads entry 7. Position 0 or 9
  // gives an empty name.
  QString LiveTurretPositionName(int turret, int position) const override {
    if (position < 1 || position > 8) return QString();
    return g_sMetaData.sPositionName[turret == 1 ? kNameTurret1 : kNameTurret2][position - 1].sName;
  }
  bool HasCondenserFor(const QString& condition) const override { return HasCondenserPositionFor(condition); }
  bool HasCondenserForEither(const QString& a, const QString& b) const override {
    return HasCondenserPositionForEither(a, b);
  }
  bool HasCondenserForObjective(const QString& a, const QString& b) const override {
    return HasCondenserPositionForObjective(a, b);
  }
  // One integer carries every answer: a yes or no becomes 1 or 0, a kind its number. `arg` is read
  // only by the questions that need it, and its meaning (tier, illuminator, objective) changes
  // with the question.
  int Ask(GuideQuery q, int arg) const override {
    const QmcDedicated& r = g_sDedicated;
    switch (q) {
      case GuideQuery::DiaLampType1: return IsDIALampType1(r);
      case GuideQuery::SextupleNosepiece: return IsSextupleNosepiece(r);
      case GuideQuery::PlainNosepiece: return IsPlainNosepiece(r);
      case GuideQuery::SimpleEpiModule: return IsSimpleEpiModule(r, arg == 0);
      case GuideQuery::IlluminatorEpiLed: return IsIlluminatorEpiLed(r, arg);
      case GuideQuery::IlluminatorFervolux: return IsIlluminatorFervolux(r, arg);
      case GuideQuery::IlluminatorBrisa: return IsIlluminatorBrisa(r, arg);
      case GuideQuery::IlluminatorOther: return IsIlluminatorOther(r, arg);
      case GuideQuery::LightShield: return IsLightShieldMounted(r);
      case GuideQuery::VrexPolarizer: return IsVrexPolarizer(r);
      case GuideQuery::TwoFilterDevices: return HasTwoFilterDevices();
      // The query is tested before it is called, since calling an empty std::function throws.
      // Without a query the camera counts as closed.
      case GuideQuery::AssistCameraOpen: return CameraOpenQuery() && CameraOpenQuery()() ? 1 : 0;
      case GuideQuery::CondenserKind:
        if (ItemIs(emeiPillar_Condenser, PartRole::CondenserTurret) ||
            ItemIs(emeiPillar_Condenser, PartRole::IntelligentCondenserTurret) ||
            ItemIs(emeiPillar_Condenser, PartRole::MotorizedCondenserTurret))
          return 1;
        if (ItemIs(emeiPillar_Condenser, PartRole::ElwdSCondenser)) return 2;
        if (ItemIs(emeiPillar_Condenser, PartRole::HnaCondenserSlider)) return 3;
        return 0;
      case GuideQuery::CondenserLensKind:
        if (ItemIs(emeiPillar_Condenser_Lens, PartRole::HnaOilLens)) return 1;
        if (ItemIs(emeiPillar_Condenser_Lens, PartRole::ElwdLens)) return 2;
        if (ItemIs(emeiPillar_Condenser_Lens, PartRole::LwdLens)) return 3;
        if (ItemIs(emeiPillar_Condenser_Lens, PartRole::VrexLens)) return 4;
        return 0;
      case GuideQuery::FieldStopKind: {
        const QString code = PartCodeOfItem(r, arg == 0 ? emeiUpper_Field_Stop : emeiLower_Field_Stop);
        // The place in kFieldStopCodes is the answer: the second code gives i = 1 and so kind 2,
        // square. Reordering the table would change what the engine is told.
        for (int i = 0; i < 3; ++i)
          if (IsPartCode(code, QString::fromLatin1(kFieldStopCodes[i]))) return i + 1;
        return 0;
      }
      case GuideQuery::ObjectiveCollar: return GetObjectiveCollarFlag(arg);
      // An index outside 0..7 answers 0 without touching the metadata.
      case GuideQuery::ElwdVrexObjective:
        return arg >= 0 && arg < 8 && IsElwdVrexObjective(g_sMetaData.sObjective[arg].sPartCode);
      case GuideQuery::VrexObjectiveWithCondenser: return HasVrexObjectiveWithCondenser();
      case GuideQuery::BrisaFieldSet: return r.iSet1238;
      // The mode checks end here too and would read as 0, so they have to be asked through
      // CheckMode, which also brings their error number.
      default: return 0;
    }
  }
  // A question that is not a mode check leaves the starting values: result 1, which means it can
  // be guided, and error -1. The checks write into a local int32_t that is copied out at the end,
  // so `error` is set on every call.
  int CheckMode(GuideQuery q, int& error) const override {
    int32_t e = -1;
    int result = 1;
    switch (q) {
      case GuideQuery::CheckBF: result = CheckModeBF(e, 1); break;
      case GuideQuery::CheckPh: result = CheckModePh(e, 1); break;
      case GuideQuery::CheckDIC: result = CheckModeDIC(e, 0, 1); break;
      case GuideQuery::CheckEpiFL: result = CheckModeEpiFL(e, 1); break;
      case GuideQuery::CheckVrex: result = CheckModeVrex(e, 1); break;
      case GuideQuery::CheckIMSI: result = CheckModeIMSI(e, 1); break;
      default: break;
    }
    error = e;
    return result;
  }
  ObservationVerdict MethodVerdict(const ObservationMethod& m) const override { return EvaluateObservation(m); }
  QmcData MethodPreparation(const ObservationMethod& m) const override { return ObservationPreparation(m); }
  // The first match decides, so the order matters: the extra-long lens is asked before the
  // condenser, and the general phase lens test comes last. An LWD lens thus gets four rings, PHL
  // and PH1 to PH3, even if the general test, which leaves out PHL, would hold for it as well.
  QStringList AcceptedPhaseRings() const override {
    const QString lens = PartCodeOfItem(g_sDedicated, emeiPillar_Condenser_Lens);
    const QString condenser = PartCodeOfItem(g_sDedicated, emeiPillar_Condenser);
    const QStringList longRings{QStringLiteral("PHL"), QStringLiteral("PH1"), QStringLiteral("PH2")};
    if (IsPartCode(lens, PartCodeOf(PartRole::ElwdLens))) return longRings;
    if (IsPartCode(condenser, PartCodeOf(PartRole::ElwdSCondenser))) return longRings;
    if (IsPartCode(lens, PartCodeOf(PartRole::LwdLens))) return longRings + QStringList{QStringLiteral("PH3")};
    if (IsPhaseCondenserLens(g_sDedicated))
      return {QStringLiteral("PH1"), QStringLiteral("PH2"), QStringLiteral("PH3")};
    return {};
  }
};

}  // namespace

// Built at the first call and kept until the program ends, so engines may hold on to the
// reference.
const GuideEquipment& LiveGuideEquipment() {
  static const Live live;
  return live;
}

// Replaces the query set before; passing an empty function makes the camera count as closed again.
void SetGuideCameraOpenQuery(std::function<bool()> query) { CameraOpenQuery() = std::move(query); }

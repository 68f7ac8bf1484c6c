#include "GuideEquipment.h"

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "EquipmentRules.h"
#include "FilterQueries.h"
#include "NamePredicates.h"
#include "PartCodes.h"
#include "PositionPredicates.h"
#include "QmcDedicated.h"
#include "StatusPartCodes.h"

namespace {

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
  uint8_t StatusByte(int index) const override {
    if (index < 0 || index >= 4 * 64) return 0;
    return ActiveStatusByte(index / 64 + 1, index % 64);
  }
  int IlluminatorList(int group, IlluminatorEntry entries[6], bool check, bool resolve) const override {
    return GetIlluminatorList(group, entries, check, resolve);
  }
  int CondenserDICPosition(int type) const override { return FindCondenserDICPosition(type); }
  bool CondenserNASufficient(int objectiveIndex) const override { return IsCondenserNASufficient(objectiveIndex); }
  bool NosepiecePositionMarked(int index) const override {
    return index >= 0 && index < 6 && g_sDedicated.iSet1300[index] == 1;
  }
  bool MainBranchDriven(int tier) const override {
    const QString code = PartCodeOfItem(g_sDedicated, tier == 0 ? emeiUpper_Branch1 : emeiLower_Branch1);
    return code == StatusPartCode(StatusRole::MotorizedMainBranch) || code == StatusPartCode(StatusRole::MainBranch);
  }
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

const GuideEquipment& LiveGuideEquipment() {
  static const Live live;
  return live;
}

// Equipment slots and the rules on recorded part codes; the Mosa branch
// units, their modules and illuminators; the shipped table of part codes.
#include <QFile>
#include <QSet>

#include "BranchUnits.h"
#include "EquipmentRules.h"
#include "FilterQueries.h"
#include "ModelFixture.h"
#include "PartCodes.h"

namespace {
const QString& Code(PartRole role) { return PartCodeOf(role); }

class EquipmentTest : public ModelTest {};
}  // namespace

// Compares the shipped CSV with the compiled table row by row, so the order of the rows counts as
// well as their contents. A role added or changed in one place must be changed in the other too.
TEST(PartCodeTable, ShippedTableMatchesTheRulesCodes) {
  QFile file(QStringLiteral(":/Microscope/PartCodes.csv"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QList<QStringList> shipped;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    shipped << QString::fromLatin1(line).split(QLatin1Char(','));
  }
  const QList<PartCodeRow>& table = PartCodeTable();
  // This has to stop the test on a mismatch, because the loop below indexes both lists by the
  // table's size.
  ASSERT_EQ(shipped.size(), table.size());
  QSet<QString> codes;
  for (int i = 0; i < table.size(); ++i) {
    const PartCodeRow& row = table.at(i);
    // The whole split line is compared, so an extra comma or a stray carriage return in the file
    // fails here as well.
    EXPECT_EQ(shipped[i], (QStringList{QLatin1String(row.roleName), QLatin1String(row.section),
                                        QLatin1String(row.code)}));
    EXPECT_EQ(PartCodeOf(row.role), QLatin1String(row.code));
    // The set folds equal codes into one, so a code used by two roles leaves it smaller than the
    // table.
    codes.insert(QLatin1String(row.code));
  }
  EXPECT_EQ(codes.size(), table.size()) << "every role has a code of its own";
}

TEST_F(EquipmentTest, ItemListAndStageUpText) {
  // Every slot of the equipment files, then stage-up and stand direction.
  const QList<int> expected = {0,  1,  2,  3,  4,  10, 11, 12, 13, 14, 19, 20, 21, 30, 31, 40, 41,
                               42, 43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60};
  EXPECT_EQ(GetEquipmentItems(), expected);
  SetStageUpText(g_sDedicated, true);
  EXPECT_TRUE(IsStageUp(g_sDedicated));
  SetStageUpText(g_sDedicated, false);
  EXPECT_EQ(g_sDedicated.sPartCodeTable[19].sPartCode, QStringLiteral("Standard"));
  // The text is compared with its case: "Stage Up" counts as raised, this spelling doesn't.
  SetCode(19, QStringLiteral("stage up"));
  EXPECT_FALSE(IsStageUp(g_sDedicated));
  SetCode(60, QStringLiteral("Inverted"));
  EXPECT_TRUE(IsInvertedStand(g_sDedicated));
}

// Each row records one code in one slot and asks one rule. The rows set codes that a rule accepts
// beside similar ones it must reject, such as the LWD lens and the dark-field lens for bright
// field. Some rules accept a part from either of two slots: the phase setup is met by a lens in
// item 3 or a condenser in item 2.
TEST_F(EquipmentTest, RulesByRole) {
  struct Case {
    int item;
    QString code;
    bool (*rule)(const QmcDedicated&);
    bool expected;
    const char* what;
  };
  const Case cases[] = {
      {11, QStringLiteral("Unmount"), IsDICNosepiece, false, "DIC nosepiece, unmounted"},
      {11, Code(PartRole::DICSextupleNosepiece), IsDICNosepiece, true, "DIC nosepiece"},
      {11, Code(PartRole::DICSextupleNosepiece), IsPlainNosepiece, true, "plain nosepiece, DIC sextuple"},
      {11, Code(PartRole::SextupleNosepiece), IsDICNosepiece, false, "sextuple is no DIC nosepiece"},
      {11, Code(PartRole::SextupleNosepiece), IsSextupleNosepiece, true, "sextuple"},
      {13, QString(), HasStageUpBarrierWheelFilters, false, "lower slot empty"},
      {13, Code(PartRole::StageUpBarrierWheel), HasStageUpBarrierWheelFilters, false, "barrier wheel"},
      {13, QStringLiteral("TURRET"), HasStageUpBarrierWheelFilters, true, "filter turret"},
      {13, Code(PartRole::StageUpBarrierWheel), IsStageUpBarrierWheel, true, "barrier wheel found"},
      {3, Code(PartRole::LwdLens), IsBrightFieldCondenser, true, "bright field with the LWD lens"},
      {3, Code(PartRole::DarkFieldDryLens), IsBrightFieldCondenser, false, "dark-field lens"},
      {3, Code(PartRole::DarkFieldOilLens), IsDarkFieldLens, true, "dark-field oil lens"},
      {3, Code(PartRole::ClwdLens), IsPhaseCondenserLens, true, "CLWD phase lens"},
      {3, Code(PartRole::HnaOilLens), IsPhaseCondenserLens, false, "HNA oil is no phase lens"},
      {3, Code(PartRole::HnaOilLens), IsDICCondenserLens, true, "HNA oil DIC lens"},
      {3, Code(PartRole::VrexLens), IsVrexCondenserLens, true, "Vrex lens"},
      {3, Code(PartRole::ElwdLens), IsPhaseCondenserSetup, true, "ELWD lens"},
      {2, Code(PartRole::ElwdSCondenser), IsPhaseCondenserSetup, true, "ELWD-S condenser"},
      {2, Code(PartRole::ElwdSCondenser), IsBrightFieldCondenser, true, "ELWD-S condenser, bright field"},
      {2, Code(PartRole::MotorizedCondenserTurret), HasPhaseCondenser, true, "motorized turret"},
      {2, Code(PartRole::HnaCondenserSlider), HasPhaseCondenser, false, "HNA slider"},
      {2, Code(PartRole::HnaCondenserSlider), IsHNACondenserSlider, true, "HNA slider found"},
      {1, Code(PartRole::IntelligentPolarizer), IsDICPolarizer, true, "intelligent polarizer"},
      {1, Code(PartRole::VrexPolarizer), IsDICPolarizer, false, "Vrex polarizer"},
      {0, Code(PartRole::LedDiaLamphouse), IsLedDiaLamp, true, "LED lamphouse"},
      {0, Code(PartRole::LedDiaLamphouse).toLower(), IsLedDiaLamp, false, "case counts"},
      {14, QStringLiteral("-----"), IsAnalyzerMounted, false, "blank analyzer"},
      {4, QStringLiteral("SHIELD"), IsLightShieldMounted, true, "light shield"},
  };
  for (const Case& c : cases) {
    // Without this reset the codes of earlier rows would stay in their slots, and a rule that
    // reads several slots could answer from them.
    InitQmcDedicated(g_sDedicated);
    SetCode(c.item, c.code);
    EXPECT_EQ(c.rule(g_sDedicated), c.expected) << c.what;
  }
  // With nothing recorded at all, bright field must not be assumed.
  InitQmcDedicated(g_sDedicated);
  EXPECT_FALSE(IsBrightFieldCondenser(g_sDedicated));
}

// Illuminators are numbered 1 to 6 across both layers: 1 to 3 are items 46 to 48 and 4 to 6 are
// items 56 to 58. Number 4 therefore reads item 56 and number 6 item 58. The numbers 0 and 7 are
// outside the range and give false.
TEST_F(EquipmentTest, IlluminatorNumbersAndCodeTests) {
  SetCode(56, Code(PartRole::EpiLedIlluminator));
  EXPECT_TRUE(IsIlluminatorEpiLed(g_sDedicated, 4));
  EXPECT_FALSE(IsIlluminatorEpiLed(g_sDedicated, 7));
  EXPECT_FALSE(IsIlluminatorEpiLed(g_sDedicated, 1));
  SetCode(48, Code(PartRole::FervoluxIlluminator));
  EXPECT_TRUE(IsIlluminatorFervolux(g_sDedicated, 3));
  SetCode(47, QStringLiteral("Others"));
  EXPECT_TRUE(IsIlluminatorOther(g_sDedicated, 2));
  SetCode(58, Code(PartRole::BrisaLedSystem));
  EXPECT_TRUE(IsIlluminatorBrisa(g_sDedicated, 6));
  EXPECT_FALSE(IsIlluminatorBrisa(g_sDedicated, 0));
  // Item 50 is the lower layer's slot, and the flag chooses the layer: false finds the code, true
  // looks in the upper layer and doesn't.
  SetCode(50, Code(PartRole::SimpleEpiAttachment));
  EXPECT_TRUE(IsSimpleEpiModule(g_sDedicated, false));
  EXPECT_FALSE(IsSimpleEpiModule(g_sDedicated, true));
  QString out;
  EXPECT_TRUE(IsPartCodeCLWDLens(Code(PartRole::ClwdLens), &out));
  EXPECT_EQ(out, Code(PartRole::ClwdLens));
  // The output is written just on a match, so a caller can try several tests in turn on the same
  // string.
  out = QStringLiteral("kept");
  EXPECT_FALSE(IsPartCodeLWDLens(Code(PartRole::ClwdLens), &out));
  EXPECT_EQ(out, QStringLiteral("kept"));
}

// The condenser's aperture must be greater than 0.8 times the objective's. For the LWD lens with
// 0.52, an objective of 0.65 needs more than 0.52 and fails, while 0.6 needs more than 0.48 and
// passes.
TEST_F(EquipmentTest, CondenserApertureAgainstTheObjective) {
  SetCode(3, Code(PartRole::LwdLens));
  g_sMetaData.sObjective[2].dNA = 0.65;
  EXPECT_FALSE(IsCondenserNASufficient(2));  // 0.52 is not above 0.52
  g_sMetaData.sObjective[2].dNA = 0.6;
  EXPECT_TRUE(IsCondenserNASufficient(2));
  // Objective indexes run from 0 to 7; -1 and 8 are answered with false instead of being used to
  // read the record.
  EXPECT_FALSE(IsCondenserNASufficient(-1));
  EXPECT_FALSE(IsCondenserNASufficient(8));
  // The lens is tested before the condenser.
  SetCode(2, Code(PartRole::ElwdSCondenser));
  SetCode(3, Code(PartRole::HnaDryLens));
  // Aperture 1.0 asks for more than 0.8. The HNA dry lens reaches that and the ELWD-S condenser
  // doesn't, so the result shows which of the two was used.
  g_sMetaData.sObjective[0].dNA = 1.0;
  EXPECT_TRUE(IsCondenserNASufficient(0));
  SetCode(3, QString());
  EXPECT_FALSE(IsCondenserNASufficient(0));  // 0.29 for the ELWD-S condenser
  // With neither a lens nor a condenser known the answer is false, even for an objective aperture
  // of 0.
  SetCode(2, QString());
  g_sMetaData.sObjective[0].dNA = 0.0;
  EXPECT_FALSE(IsCondenserNASufficient(0));
}

// These rules join the mask with the recorded data. One turret becomes two filter devices once the
// barrier wheel's code is in item 13, and the nosepiece needs a Z device beside it, for which
// ACC_ZLK is enough.
TEST_F(EquipmentTest, AccessoryRules) {
  link.accessory = ACC_TURRET1;
  EXPECT_FALSE(HasTwoFilterDevices());
  SetCode(13, Code(PartRole::StageUpBarrierWheel));
  EXPECT_TRUE(HasTwoFilterDevices());
  link.accessory = ACC_NOSEPIECE;
  EXPECT_FALSE(HasNosepieceAndZDevice());
  link.accessory = ACC_NOSEPIECE | ACC_ZLK;
  EXPECT_TRUE(HasNosepieceAndZDevice());
  // A wheel's type counts just when its mask bit is set. Wheel 2 supplies type 1, while the type 3
  // recorded for wheel 1 is ignored.
  link.accessory = ACC_BARRIER2;
  g_sDedicated.iBarrier1Type = 3;
  g_sDedicated.iBarrier2Type = 1;
  EXPECT_TRUE(IsBarrierType1());
  EXPECT_FALSE(IsBarrierType3());  // wheel 1 is not fitted
}

// The state sums up the names in the upper turret: 1 when each position holds a filter, 2 when
// each is open or empty, 3 for a mixture, and 0 when there is no turret or its names aren't valid.
TEST_F(EquipmentTest, UpperTurretFilterState) {
  SetCode(12, QStringLiteral("TURRET"));
  // Puts turret 1 in the lower layer, so the upper one is turret 2 and its name list is read.
  g_sMetaData.iControlMode[12] = 2;
  SetNames(kNameTurret2, kRangeTurret2, {"OPEN", "DAPI", "GFP", "TRITC", "ANALYZER", ""});
  EXPECT_EQ(GetUpperTurretFilterState(), 3);
  SetNames(kNameTurret2, kRangeTurret2, {"A", "B", "C", "D", "E", "F"});
  EXPECT_EQ(GetUpperTurretFilterState(), 1);
  SetNames(kNameTurret2, kRangeTurret2, {"OPEN", "Empty"});
  EXPECT_EQ(GetUpperTurretFilterState(), 2);
  SetNames(kNameTurret2, kRangeTurret2, {"A"}, false);
  EXPECT_EQ(GetUpperTurretFilterState(), 0);
  // A range reaching beyond the eight names counts those positions as empty.
  SetNames(kNameTurret2, kRangeTurret2, {"A", "B"});
  // The look-up must not follow the range past the name array. Two filters followed by positions
  // counted as empty make a mixture, hence 3.
  g_sMetaData.iPosRange[kRangeTurret2][1] = 1000000;
  EXPECT_EQ(GetUpperTurretFilterState(), 3);
  // The slot's code comes first: once it is unmounted, the names still recorded no longer matter.
  SetCode(12, QStringLiteral("Unmount"));
  EXPECT_EQ(GetUpperTurretFilterState(), 0);
}

namespace {
// The starting point for the branch tests: both main branches present, branch 1 in the upper layer
// and branch 2 in the lower, no sub-branch, and an empty stand code, which counts as upright.
class BranchTest : public ModelTest {
 protected:
  void SetUp() override {
    // The base set-up resets the records, so it has to run before the values below are written.
    ModelTest::SetUp();
    link.accessory = ACC_MOSA_MAIN_BRANCH1 | ACC_MOSA_MAIN_BRANCH2;
    g_sMetaData.iControlMode[9] = -1;  // no sub-branch
    g_sMetaData.iControlMode[13] = 1;  // main branch 1 upper
    g_sMetaData.iControlMode[14] = 1;
  }
};
}  // namespace

// The state follows the main branch's position, then the stand or the sub-branch. At position 2
// branch 1 gives 1 on an upright stand and 2 on an inverted one. At position 1 it gives 3 while
// the sub-branch sits on the other branch; otherwise the sub-branch's own position decides.
TEST_F(BranchTest, BranchStates) {
  g_sData.iMosaMainBranch1 = 2;
  EXPECT_EQ(GetMosaBranch1State(), 1);
  // The test hasn't set branch 2's position, so the expected value is worked out from whatever the
  // reset left: 3 for position 1, otherwise 0.
  EXPECT_EQ(GetMosaBranch2State(), 0 + (g_sData.iMosaMainBranch2 == 1 ? 3 : 0));
  SetCode(60, QStringLiteral("Inverted"));
  EXPECT_EQ(GetMosaBranch1State(), 2);
  SetCode(60, QStringLiteral("Standard"));
  g_sData.iMosaMainBranch1 = 1;
  g_sMetaData.iControlMode[14] = 2;  // the sub-branch sits on main branch 2
  // The sub-branch belongs to branch 2 here, so none of its positions, not even the unusual 7, may
  // change branch 1's state.
  for (int s : {1, 2, 7}) {
    g_sData.iMosaSubBranch = s;
    EXPECT_EQ(GetMosaBranch1State(), 3) << s;
  }
  // Now the sub-branch is on branch 1 and its position counts: 2 gives state 2, and the unknown
  // position 5 gives 0.
  g_sMetaData.iControlMode[14] = 1;
  g_sData.iMosaSubBranch = 2;
  EXPECT_EQ(GetMosaBranch1State(), 2);
  g_sData.iMosaSubBranch = 5;
  EXPECT_EQ(GetMosaBranch1State(), 0);
  g_sData.iMosaMainBranch1 = 3;
  EXPECT_EQ(GetMosaBranch1State(), 0);
  // Without the mask bit the position that gave 1 at the start gives 0.
  link.accessory = 0;
  g_sData.iMosaMainBranch1 = 2;
  EXPECT_EQ(GetMosaBranch1State(), 0);
  EXPECT_FALSE(IsMosaBranch1Usable());
}

// An upright stand uses the lower layer and an inverted one the upper. With branch 1 in the upper
// layer, changing the stand swaps which branch is usable.
TEST_F(BranchTest, UsableBranchSuitsTheStand) {
  EXPECT_FALSE(IsMosaBranch1Usable());  // upright stand, upper layer
  EXPECT_TRUE(IsMosaBranch2Usable());
  SetCode(60, QStringLiteral("Inverted"));
  EXPECT_TRUE(IsMosaBranch1Usable());
  EXPECT_FALSE(IsMosaBranch2Usable());
}

// A module's slot depends on the branch's layer, the stand and the sub-branch. Module 3 of branch
// 1 is item 44 at first, but item 43 once a sub-branch sits on branch 2, whose own module 3 is
// then item 54. There is no module 4, which gives -1.
TEST_F(BranchTest, ModuleSlotsAndNames) {
  EXPECT_EQ(MosaModuleItem(1, 3, g_sMetaData, g_sDedicated), 44);
  g_sMetaData.iControlMode[9] = 1;   // sub-branch mounted
  g_sMetaData.iControlMode[14] = 2;  // on main branch 2
  EXPECT_EQ(MosaModuleItem(1, 3, g_sMetaData, g_sDedicated), 43);
  EXPECT_EQ(MosaModuleItem(2, 3, g_sMetaData, g_sDedicated), 54);
  EXPECT_EQ(MosaModuleItem(1, 4, g_sMetaData, g_sDedicated), -1);
  SetCode(60, QStringLiteral("Inverted"));
  EXPECT_EQ(MosaModuleItem(1, 1, g_sMetaData, g_sDedicated), 43);
  EXPECT_EQ(MosaModuleItem(2, 2, g_sMetaData, g_sDedicated), 53);
  EXPECT_EQ(MosaModuleItem(2, 1, g_sMetaData, g_sDedicated), 52);
  SetCode(60, QString());
  // Takes the sub-branch away again, so module 3 of branch 1 is back at item 44 for the names
  // below.
  g_sMetaData.iControlMode[9] = -1;

  QString name;
  // Two modules with the same code get numbered names so that they can be told apart. The number
  // counts the modules and not the slots: item 44 is "Pelvar2" here, yet a single one in item 43
  // is "Pelvar1" further down. With the last argument false the plain part code is returned.
  SetCode(42, Code(PartRole::MotorizedTirfModule));
  SetCode(44, Code(PartRole::MotorizedTirfModule));
  GetMosaModuleName(name, 1, 1, true);
  EXPECT_EQ(name, QStringLiteral("Pelvar1"));
  GetMosaModuleName(name, 1, 3, true);
  EXPECT_EQ(name, QStringLiteral("Pelvar2"));
  GetMosaModuleName(name, 1, 3, false);
  EXPECT_EQ(name, Code(PartRole::MotorizedTirfModule));
  SetCode(42, QString());
  SetCode(44, QString());
  SetCode(43, Code(PartRole::MotorizedTirfModule));
  GetMosaModuleName(name, 1, 2, true);
  EXPECT_EQ(name, QStringLiteral("Pelvar1"));
  // An unmounted slot shows dashes and an empty one an empty text. Module number 0 also shows
  // dashes.
  SetCode(43, QStringLiteral("Unmount"));
  GetMosaModuleName(name, 1, 2, true);
  EXPECT_EQ(name, QStringLiteral("-----"));
  SetCode(43, QString());
  GetMosaModuleName(name, 1, 2, true);
  EXPECT_EQ(name, QString());
  GetMosaModuleName(name, 1, 0, false);
  EXPECT_EQ(name, QStringLiteral("-----"));
  struct Case {
    PartRole role;
    const char* shown;
  };
  for (const Case c : {Case{PartRole::EpiFLModule, "EPI-FL"}, Case{PartRole::EpiFLLargeField2Module, "EPI-FLL2"},
                       Case{PartRole::TovrelTirfModule, "Tovrel"}, Case{PartRole::FrapModule, "FRAP"}}) {
    SetCode(53, Code(c.role));
    GetEpiModuleName(name, 2, 1, g_sMetaData, g_sDedicated);  // branch 2 lower, module 1 upright: item 53
    EXPECT_EQ(name, QLatin1String(c.shown));
  }
}

// Entries 0 to 2 belong to the upper layer and 3 to 5 to the lower. An entry is mounted when its
// item has a code, its unit is marked as mounted and its layer's turret has a filter. The result
// is 3 when both layers qualify and 1 when just the upper one does.
TEST_F(BranchTest, IlluminatorListAndValidIndex) {
  g_sMetaData.iControlMode[12] = 1;  // turret 1 upper, turret 2 lower
  SetNames(kNameTurret1, kRangeTurret1, {"GFP", "DAPI", "TRITC"});
  SetNames(kNameTurret2, kRangeTurret2, {"OPEN", "GFP", "TRITC"});
  SetCode(12, QStringLiteral("TURRET"));
  SetCode(13, QStringLiteral("TURRET"));
  for (int item : {46, 47, 48, 56, 57, 58}) SetCode(item, QStringLiteral("ILL"));
  for (int k = 0; k < 6; ++k) {
    g_sDedicated.sUnit[0][k].sName = QStringLiteral("U%1").arg(k);
    g_sDedicated.sUnit[0][k].bMounted = 1;
  }
  IlluminatorEntry e[6];
  EXPECT_EQ(GetIlluminatorList(0, e, true, false), 3);
  for (int k = 0; k < 6; ++k) {
    EXPECT_TRUE(e[k].mounted) << k;
    EXPECT_EQ(e[k].name, QStringLiteral("U%1").arg(k));
  }
  // The last argument demands a filter in each turret position, so the OPEN in turret 2 drops the
  // lower layer.
  EXPECT_EQ(GetIlluminatorList(0, e, true, true), 1);  // upper all filters, lower mixed
  EXPECT_TRUE(e[0].mounted && e[1].mounted && e[2].mounted);
  EXPECT_FALSE(e[3].mounted || e[4].mounted || e[5].mounted);

  // Without that demand one filter is enough, but a turret with nothing but open positions still
  // drops its layer.
  SetNames(kNameTurret2, kRangeTurret2, {"OPEN", "OPEN"});
  EXPECT_EQ(GetIlluminatorList(0, e, true, false), 1);
  EXPECT_FALSE(e[3].mounted);
  SetCode(46, QStringLiteral("Unmount"));
  GetIlluminatorList(0, e, true, false);
  EXPECT_FALSE(e[0].mounted);

  // Gives the lower layer a filter again, so that from here on the bMounted flags decide.
  SetNames(kNameTurret2, kRangeTurret2, {"GFP"});
  SetCode(46, QStringLiteral("ILL"));
  g_sDedicated.sUnit[0][4].bMounted = 0;
  g_sDedicated.sUnit[0][0].bMounted = 0;
  g_sDedicated.sUnit[0][3].bMounted = 0;
  g_sDedicated.sUnit[0][5].bMounted = 0;
  // entries 1 and 2 stay mounted
  EXPECT_EQ(GetValidIlluminatorIndex(0, 4), 2);
  // A mounted index is returned unchanged, whereas the unmounted 4 above moved to 2. With no unit
  // mounted the result is -1, which callers must check before indexing.
  EXPECT_EQ(GetValidIlluminatorIndex(0, 1), 1);
  for (int k = 0; k < 6; ++k) g_sDedicated.sUnit[0][k].bMounted = 0;
  EXPECT_EQ(GetValidIlluminatorIndex(0, 1), -1);
  EXPECT_TRUE(IsUnitGroupIndex(5));
  EXPECT_FALSE(IsUnitGroupIndex(6));
  EXPECT_FALSE(IsUnitGroupIndex(-1));
}

// The lower layer uses the same states as the upper. The names are set from the start, so the
// changes come from item 13 alone: empty and barrier wheel give 0, and a turret with one filter
// and one open position gives 3.
TEST_F(BranchTest, LowerTurretFilterState) {
  g_sMetaData.iControlMode[12] = 2;  // the lower layer's turret is turret 1
  SetNames(kNameTurret1, kRangeTurret1, {"GFP", "OPEN"});
  EXPECT_EQ(GetLowerTurretFilterState(), 0);  // nothing recorded in the lower slot
  SetCode(13, Code(PartRole::StageUpBarrierWheel));
  EXPECT_EQ(GetLowerTurretFilterState(), 0);
  SetCode(13, QStringLiteral("TURRET"));
  EXPECT_EQ(GetLowerTurretFilterState(), 3);
}

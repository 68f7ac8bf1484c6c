// Equipment set-up from status: the part codes written and the exact [[EAS]]
// lines, and the epi module pairing tests with the catalogue lookup.
#include <QSet>

#include "BodyStateFixture.h"
#include "EpiPairing.h"
#include "EquipmentFromStatus.h"
#include "PartCodes.h"
#include "StatusPartCodes.h"

namespace {

// Status bytes are set through P1 and P3, AutoSetEquipmentByStatus turns them into part codes in a
// QmcDedicated record, and the tests compare its return value, the record and the [[EAS]] lines
// that TakeLines hands over. The return value is 1 when a run changed a part code and 0 when it
// did not, so the state left by one run matters to the next. The pairing tests need no status:
// they build records with Stack and ask whether a module and its illuminator sit in matching
// slots. The last tests cover the exact catalogue search and the uniqueness of the codes used as
// expectations here.
class EquipmentFromStatus : public BodyState {};

// Expected codes are looked up by role, so a new code text leaves these tests alone while a wrong
// choice of role fails them.
QString S(StatusRole role) { return StatusPartCode(role); }

// Neither 0 nor 0x42 in byte 0 is accepted as a body type, whereas the tests below use 64 and 65.
// The run stops with a single error line.
TEST_F(EquipmentFromStatus, WithoutAUsableStatusNothingIsWritten) {
  for (uint8_t type : {uint8_t(0), uint8_t(0x42)}) {
    P1(0) = type;
    // Gives the run something it could write: with an accepted type, nosepiece byte 2 puts a code
    // into item 11. Item 11 staying as it was therefore shows that the type is checked first.
    P1(4) = 2;
    QmcDedicated d;
    const QmcDedicated before = d;
    EXPECT_EQ(AutoSetEquipmentByStatus(d), 0);
    // Both passes expect exactly one line, which also relies on TakeLines emptying the log between
    // them.
    EXPECT_EQ(TakeLines(), QStringList{"[[EAS]] GetStatusData (Status error)"});
    EXPECT_EQ(d.sPartCodeTable[11].sPartCode, before.sPartCodeTable[11].sPartCode);
  }
}

TEST_F(EquipmentFromStatus, AFullBodyAndASecondRunThatChangesNothing) {
  P1(0) = 64;
  P1(22) = 1;  // precentered lamphouse
  P1(6) = 1;
  P1(5) = 1;   // motorized condenser
  P1(17) = 1;
  P1(4) = 2;   // intelligent nosepiece
  P1(7) = 1;   // turret 1 upper, intelligent
  P1(10) = 2;  // turret 2 lower, motorized
  P1(11) = 1;
  P1(32) = 1;
  P1(23) = 2;
  P1(26) = 1;  // main branch 1 upper, motorized
  // Byte 27 makes main branch 1 motorized. Its counterpart for main branch 2 is byte 29, which is
  // not set here, so that branch gets the plain MainBranch code.
  P1(27) = 1;
  P1(28) = 2;  // main branch 2 lower
  P1(30) = 2;  // sub branch on main branch 2: lower
  P1(13) = 1;
  P1(14) = 1;
  QmcDedicated d;
  // A marker value in the same entry the nosepiece code is written to; it shows whether the whole
  // entry is replaced or just its text.
  d.sPartCodeTable[11].iPartKind = 7;
  EXPECT_EQ(AutoSetEquipmentByStatus(d), 1);
  const QStringList expected = {
      "[[EAS]] emeiPillar_DIA_Lamp  " + S(StatusRole::PrecenteredLamphouse),
      "[[EAS]] emeiPillar_Polarizer  " + PartCodeOf(PartRole::IntelligentPolarizer),
      "[[EAS]] emeiPillar_Condenser  " + PartCodeOf(PartRole::MotorizedCondenserTurret),
      "[[EAS]] emeiCore_Stage  " + S(StatusRole::MotorizedStageEncoders),
      "[[EAS]] emeiCore_Nosepiece  " + S(StatusRole::IntelligentDICNosepiece),
      "[[EAS]] emeiCore_FL_Turret_Upper  " + S(StatusRole::IntelligentFilterTurret),
      "[[EAS]] emeiCore_FL_Turret_Lower  " + S(StatusRole::MotorizedFilterTurret),
      "[[EAS]] emeiCore_Analyzer  " + S(StatusRole::Analyzer),
      "[[EAS]] emeiEyepiece_Tube_Base  " + S(StatusRole::PortTubeBase),
      "[[EAS]] MainBranch1  emeiUpper_Branch1----------------",
      "[[EAS]] MainBranch1  " + S(StatusRole::MotorizedMainBranch),
      "[[EAS]] MainBranch2  emeiLower_Branch1----------------",
      "[[EAS]] MainBranch2  " + S(StatusRole::MainBranch),
      "[[EAS]] SubBranch  emeiLower_Branch2----------------",
      "[[EAS]] SubBranch  " + S(StatusRole::MotorizedSubBranch),
      "[[EAS]] emeiStageUp  Stage Up",
      "[[EAS]] emeiBA_Left   " + S(StatusRole::MotorizedBarrierWheel),
      "[[EAS]] emeiBA_Right  " + S(StatusRole::MotorizedBarrierWheel),
  };
  // The whole list is compared, so the order of the lines and their double or triple spaces count
  // as well as the codes.
  EXPECT_EQ(TakeLines(), expected);
  // The item number follows from the layer. Main branch 1 is upper and lands in 40, main branch 2
  // is lower and lands in 50, and the sub branch takes the place after its host: host 2, lower,
  // gives 51.
  const struct {
    int item;
    QString code;
  } items[] = {
      {0, S(StatusRole::PrecenteredLamphouse)},  {1, PartCodeOf(PartRole::IntelligentPolarizer)},
      {2, PartCodeOf(PartRole::MotorizedCondenserTurret)}, {10, S(StatusRole::MotorizedStageEncoders)},
      {11, S(StatusRole::IntelligentDICNosepiece)}, {12, S(StatusRole::IntelligentFilterTurret)},
      {13, S(StatusRole::MotorizedFilterTurret)}, {14, S(StatusRole::Analyzer)},
      {19, QStringLiteral("Stage Up")},          {21, S(StatusRole::PortTubeBase)},
      {30, S(StatusRole::MotorizedBarrierWheel)}, {31, S(StatusRole::MotorizedBarrierWheel)},
      {40, S(StatusRole::MotorizedMainBranch)},  {50, S(StatusRole::MainBranch)},
      {51, S(StatusRole::MotorizedSubBranch)},
  };
  for (const auto& row : items) EXPECT_EQ(d.sPartCodeTable[row.item].sPartCode, row.code) << row.item;
  EXPECT_EQ(d.sPartCodeTable[11].iPartKind, 7);  // only the text is written
  // Item 41 is where a sub branch on the upper layer would go. The host here is on the lower one,
  // so 41 must stay empty.
  EXPECT_TRUE(d.sPartCodeTable[41].sPartCode.isEmpty());

  // The record already holds what the status reports, so nothing differs and the result is 0. A
  // caller can run this repeatedly without seeing a change each time.
  EXPECT_EQ(AutoSetEquipmentByStatus(d), 0);
}

// Nosepiece byte 1 does not settle the part by itself: the kind and variant in bytes 5 and 6 of
// page three choose the code, and they count once byte 0 of that page holds the type.
TEST_F(EquipmentFromStatus, NosepieceByPageThree) {
  P1(0) = 64;
  P1(4) = 1;
  QmcDedicated d;
  EXPECT_EQ(AutoSetEquipmentByStatus(d), 0);
  EXPECT_TRUE(TakeLines().contains("[[EAS]] emeiCore_Nosepiece  skip [No Ka7-E]"));
  EXPECT_TRUE(d.sPartCodeTable[11].sPartCode.isEmpty());
  P3(0) = 0x40;
  // The same pairs the control-mode query by status reads.
  const struct {
    uint8_t kind, variant;
    StatusRole role;
  } nosepieces[] = {
      {16, 1, StatusRole::MotorizedDICNosepiece},
      {16, 17, StatusRole::ZlkNosepiece},
      {16, 49, StatusRole::ZlkNosepieceMP},
      {17, 17, StatusRole::ZlkNosepieceAutoCollar},
  };
  // The rows build on one record. A result of 1 in each of them needs a code different from that
  // of the row before, so two neighbouring rows with the same role would fail.
  for (const auto& row : nosepieces) {
    P3(5) = row.kind;
    P3(6) = row.variant;
    EXPECT_EQ(AutoSetEquipmentByStatus(d), 1) << int(row.kind) << "/" << int(row.variant);
    EXPECT_EQ(d.sPartCodeTable[11].sPartCode, S(row.role));
  }
  // Byte 5 still holds 17 from the last row, so the pair is now 17/18, which matches no row of the
  // table and is skipped with its own message.
  P3(6) = 18;
  // Drops the lines of the loop above, so the next check sees the lines of one run.
  TakeLines();
  AutoSetEquipmentByStatus(d);
  EXPECT_TRUE(TakeLines().contains("[[EAS]] emeiCore_Nosepiece  skip [Why not!!]"));
  // With byte 4 at 0 the nosepiece counts as unmounted. The lamp, branch and stage-up bytes were
  // not set in this test, so their skip lines appear in the same run.
  P1(4) = 0;
  AutoSetEquipmentByStatus(d);
  const QStringList lines = TakeLines();
  for (const char* line : {"[[EAS]] emeiCore_Nosepiece  skip [Unmount]", "[[EAS]] emeiPillar_DIA_Lamp  skip [Unmount]",
                           "[[EAS]] MainBranch1  skip [Unmount]", "[[EAS]] SubBranch  skip [Unmount]",
                           "[[EAS]] emeiStageUp  skip [Unmount filter both]"})
    EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;
}

// Some recorded codes outrank the status. Byte 7 at 1 and byte 17 at 1 wrote other turret and
// stage codes in the full-body test, but here the codes already in items 12 and 10 are kept and
// the result is 0.
TEST_F(EquipmentFromStatus, KeptTurretsStagesAndBarrierWheels) {
  P1(0) = 65;
  P1(7) = 1;
  P1(8) = 1;
  P1(17) = 1;
  QmcDedicated d;
  d.sPartCodeTable[12].sPartCode = S(StatusRole::MotorizedHQFilterTurret);
  d.sPartCodeTable[10].sPartCode = S(StatusRole::MotorizedStage);
  EXPECT_EQ(AutoSetEquipmentByStatus(d), 0);
  const QStringList lines = TakeLines();
  // A kept part is passed over silently: not even a skip line may mention it.
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains("emeiCore_FL_Turret_Upper")) << line.toStdString();
    EXPECT_FALSE(line.contains("emeiCore_Stage")) << line.toStdString();
  }
  EXPECT_EQ(d.sPartCodeTable[12].sPartCode, S(StatusRole::MotorizedHQFilterTurret));

  // Both wheels fitted, one turret only, the stage-up wheel recorded below.
  P1(13) = 1;
  P1(14) = 1;
  // The stage-up wheel is recorded in item 13, the place of the lower turret. While it stands
  // there, the two wheel bytes must not fill the barrier items.
  d.sPartCodeTable[13].sPartCode = PartCodeOf(PartRole::StageUpBarrierWheel);
  EXPECT_EQ(AutoSetEquipmentByStatus(d), 0);
  EXPECT_TRUE(d.sPartCodeTable[30].sPartCode.isEmpty());
  // Without it, and with both barrier items empty, the wheels are written.
  d.sPartCodeTable[13].sPartCode = QStringLiteral("Unmount");
  // A row of dashes counts as an empty entry, so the wheel code may replace it, unlike the real
  // code tried further down.
  d.sPartCodeTable[30].sPartCode = QStringLiteral("-----");
  EXPECT_EQ(AutoSetEquipmentByStatus(d), 1);
  EXPECT_EQ(d.sPartCodeTable[30].sPartCode, S(StatusRole::MotorizedBarrierWheel));
  // A recorded wheel is left alone while the turrets do not both report.
  d.sPartCodeTable[30].sPartCode = QStringLiteral("BAW-own");
  EXPECT_EQ(AutoSetEquipmentByStatus(d), 0);
  EXPECT_EQ(d.sPartCodeTable[30].sPartCode, QStringLiteral("BAW-own"));
}

// Both main branches report layer 1, the upper one, so both are written to item 40 and the second
// overwrites the first. Just the second has its motorized byte set, which makes the winner
// visible. The sub branch hangs on main branch 1 and follows it to item 41.
TEST_F(EquipmentFromStatus, BranchesThatShareALayerAndAHostlessSubBranch) {
  P1(0) = 64;
  P1(26) = 1;
  P1(28) = 1;
  P1(29) = 1;
  P1(30) = 1;
  QmcDedicated d;
  AutoSetEquipmentByStatus(d);
  EXPECT_EQ(d.sPartCodeTable[40].sPartCode, S(StatusRole::MotorizedMainBranch));  // the second one's
  EXPECT_TRUE(d.sPartCodeTable[50].sPartCode.isEmpty());
  EXPECT_EQ(d.sPartCodeTable[41].sPartCode, S(StatusRole::MotorizedSubBranch));
  P1(26) = 0;  // the host reports no layer
  // Starts from an empty record again, because item 41 still holds the sub branch code of the
  // first run.
  d = QmcDedicated{};
  TakeLines();
  AutoSetEquipmentByStatus(d);
  // Main branch 2 still reports the upper layer, but the sub branch names branch 1 as its host and
  // must not move to the other. It is left out without any line.
  for (const QString& line : TakeLines()) EXPECT_FALSE(line.startsWith("[[EAS]] SubBranch")) << line.toStdString();
  EXPECT_TRUE(d.sPartCodeTable[41].sPartCode.isEmpty());
  EXPECT_TRUE(d.sPartCodeTable[51].sPartCode.isEmpty());
}

// ---- epi module pairing ----

QmcDedicated Stack(std::initializer_list<std::pair<int, QString>> items) {
  QmcDedicated d;
  for (const auto& [item, code] : items) d.sPartCodeTable[item].sPartCode = code;
  return d;
}

// Result 0 means a module with its illuminator was found, 1 that none was, and 2 that the simple
// attachment in item 40 lacks the lamp in item 48. The 2 is given just when the attachment is
// asked about; the same record gives 0 otherwise.
TEST(EpiPairing, ClassicModuleNeedsTheIlluminatorOfItsSlot) {
  const QString fl = PartCodeOf(PartRole::EpiFLModule);
  const QString lamp = PartCodeOf(PartRole::FervoluxIlluminator);
  const struct {
    // The illuminator of a slot is four items after its module. Module 43 needs its lamp in 47, so
    // a lamp in 46 gives 1; on the lower layer 54 pairs with 58. Dashes and Unmount do not count
    // as a lamp.
    QmcDedicated record;
    // Layers not asked for are ignored: the pair 43 and 47 is valid on the upper layer but gives 1
    // when the lower one is asked.
    int layers;
    bool attachment;
    int result;
  } table[] = {
      {Stack({{43, fl}, {46, lamp}}), kLayerUpper, true, 1},       // module in slot 2, lamp in slot 1
      {Stack({{43, fl}, {47, lamp}}), kLayerUpper, true, 0},
      {Stack({{43, fl}, {47, lamp}}), kLayerLower, true, 1},
      {Stack({{54, fl}, {58, lamp}}), kLayerLower | kLayerUpper, false, 0},
      {Stack({{53, fl}, {57, QStringLiteral("--------")}}), kLayerLower, true, 1},
      {Stack({{53, fl}, {57, QStringLiteral("Unmount")}}), kLayerLower, true, 1},
      {Stack({{40, PartCodeOf(PartRole::SimpleEpiAttachment)}, {48, QStringLiteral("Unmount")}, {42, fl}, {46, lamp}}),
       kLayerUpper, true, 2},
      {Stack({{40, PartCodeOf(PartRole::SimpleEpiAttachment)}, {48, QStringLiteral("Unmount")}, {42, fl}, {46, lamp}}),
       kLayerUpper, false, 0},
      {Stack({{40, PartCodeOf(PartRole::SimpleEpiAttachment)}, {48, lamp}}), kLayerUpper, true, 0},
      {Stack({{42, PartCodeOf(PartRole::EpiFLLargeFieldModule)}, {46, lamp}}), kLayerUpper, false, 0},
      {Stack({{42, PartCodeOf(PartRole::EpiFL2Module)}, {46, lamp}}), kLayerUpper, false, 1},
  };
  int row = 0;
  for (const auto& c : table)
    EXPECT_EQ(CheckEpiFlIllumination(c.record, c.layers, c.attachment), c.result) << "row " << row++;
}

TEST(EpiPairing, NewerModulesWithBrisaAndTirfModules) {
  // Module 52 and illuminator 56 again lie four items apart, on the lower layer. Asking for the
  // upper layer finds nothing there and gives 1.
  const QmcDedicated brisa =
      Stack({{52, PartCodeOf(PartRole::EpiFL3Module)}, {56, PartCodeOf(PartRole::BrisaLedSystem)}});
  EXPECT_EQ(CheckEpiFlModuleBrisa(brisa, kLayerLower), 0);
  EXPECT_EQ(CheckEpiFlModuleBrisa(brisa, kLayerUpper), 1);
  EXPECT_EQ(CheckEpiFlModuleBrisa(
                Stack({{52, PartCodeOf(PartRole::EpiFL3Module)}, {56, PartCodeOf(PartRole::EpiLedIlluminator)}}),
                kLayerLower),
            1);

  for (PartRole role : {PartRole::TirfModule, PartRole::TovrelTirfModule, PartRole::HalvekModule,
                        PartRole::MotorizedTirfModule}) {
    // Any of the four modules in 44 is satisfied by an illuminator in 48, whose code need not be a
    // known one. One in 47 belongs to the neighbouring slot.
    EXPECT_EQ(CheckTirfModuleIlluminator(Stack({{44, PartCodeOf(role)}, {48, QStringLiteral("ILX1")}}), kLayerUpper), 0);
    EXPECT_EQ(CheckTirfModuleIlluminator(Stack({{44, PartCodeOf(role)}, {47, QStringLiteral("ILX1")}}), kLayerUpper), 1);
  }
  // Items 42 and 46 do match by position, but a classic module is not among those this check looks
  // for, so the result is still 1.
  EXPECT_EQ(CheckTirfModuleIlluminator(
                Stack({{42, PartCodeOf(PartRole::EpiFLModule)}, {46, QStringLiteral("ILX1")}}), 3),
            1);
}

TEST(EpiPairing, CatalogueLookupIsExactAndAnEmptyCodeFindsNothing) {
  QmcMetaData m;
  EXPECT_EQ(FindCatalogueObjective(m, QStringLiteral("SLS14000")), -1);  // empty catalogue
  m.sCatalogue.SetObjectiveCount(3);
  // Two entries with the same code: the search must give the first, index 1.
  m.sCatalogue.sObjectives[1].sPartCode = QStringLiteral("SLS14000");
  m.sCatalogue.sObjectives[2].sPartCode = QStringLiteral("SLS14000");
  EXPECT_EQ(FindCatalogueObjective(m, QStringLiteral("SLS14000")), 1);
  EXPECT_EQ(FindCatalogueObjective(m, QStringLiteral("sls14000")), -1);
  EXPECT_EQ(FindCatalogueObjective(m, QStringLiteral("SLS1400")), -1);
  // Entry 0 was never filled; an empty code must not match it.
  EXPECT_EQ(FindCatalogueObjective(m, QString()), -1);
}

}  // namespace

namespace {

// The units the status identifies have codes of their own, none shared with
// another role or with the catalogue roles.
TEST(StatusPartCodes, EveryRoleHasACodeOfItsOwn) {
  QSet<QString> codes;
  for (const PartCodeRow& row : PartCodeTable()) codes.insert(QString::fromLatin1(row.code));
  // The size is taken from the set and not from the table, so a code used twice among the
  // catalogue rows does not upset the total at the end.
  const int catalogue = int(codes.size());
  for (int i = 0; i < int(StatusRole::Count); ++i) {
    const QString& code = StatusPartCode(StatusRole(i));
    EXPECT_EQ(code.size(), 8) << i;
    // Tested before the insert, so the set holds the catalogue codes and those of the earlier
    // roles, and a clash with either is reported with the code itself.
    EXPECT_FALSE(codes.contains(code)) << code.toStdString();
    codes.insert(code);
  }
  EXPECT_EQ(int(codes.size()), catalogue + int(StatusRole::Count));
}

}  // namespace

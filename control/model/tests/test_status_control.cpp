// Control modes from the device-configuration status page, with the exact
// [[GCBS]] lines the equipment editor's log shows.
#include "AccessoryTable.h"
#include "BodyStateFixture.h"
#include "StatusControl.h"
#include "StatusPartCodes.h"

namespace {

// Each test writes bytes of the status page through P1, and of page 3 through P3, then compares
// both the answer of a query and the log lines it leaves. TakeLines hands over the lines gathered
// so far and drops them, so it is called before a query whose own lines are to be checked.
class StatusControl : public BodyState {};

TEST_F(StatusControl, NoPageOrTheManualBodyIsAStatusError) {
  // Byte 0 is the page type. The other bytes are filled in as if parts were mounted, which shows
  // that the type alone stops the queries.
  for (uint8_t type : {uint8_t(0), uint8_t(0x42)}) {
    SCOPED_TRACE(type);
    P1(0) = type;
    P1(4) = 3;
    P1(7) = 1;
    P1(13) = 1;
    P1(40) = 1;
    TakeLines();
    EXPECT_EQ(GetControlByStatus(11), emmsManual);
    EXPECT_EQ(TakeLines(), QStringList{"[[GCBS]] GetControlByStatus  emmsManual (Status error)"});
    // The value 5 is none of the results a query stores, so it reveals whether a failed query
    // wrote to its outputs.
    int upper = 5, lower = 5;
    EXPECT_EQ(GetFLControlByStatus(&upper, &lower), 0);
    EXPECT_EQ(upper, 5);  // untouched
    EXPECT_EQ(GetMosaControlByStatus(), 0);
    EXPECT_EQ(GetMosaSubBranchControlByStatus(), 0);
    EXPECT_EQ(GetBAMountCountByStatus(), 0);
    // The failure value is 2 here, not 0 as with the counts. A good page without the part gives 2
    // as well, so the log line is what tells the two apart.
    EXPECT_EQ(GetTirfControlByStatus(), 2);
    EXPECT_EQ(TakeLines(), (QStringList{"[[GCBS]] GetFLControlByStatus  error (Status error)",
                                        "[[GCBS]] GetMosaControlByStatus  error (Status error)",
                                        "[[GCBS]] GetMosaSubBranchControlByStatus  error (Status error)",
                                        "[[GCBS]] GetBAMountCountByStatus  error (Status error)",
                                        "[[GCBS]] GetTirfControlByStatus  error (Status error)"}));
    EXPECT_FALSE(IsFLInteliMotorControlByStatus());
    EXPECT_FALSE(IsFLIntelliOnlyByStatus());
    EXPECT_FALSE(IsFLMotorOnlyByStatus());
    EXPECT_FALSE(IsMosaIntelliMotorByStatus());
    EXPECT_FALSE(IsMosaIntelliOnlyByStatus());
    EXPECT_FALSE(IsMosaMotorOnlyByStatus());
    EXPECT_FALSE(IsNosepieceControlByStatus(StatusPartCode(StatusRole::IntelligentDICNosepiece)));
    EXPECT_FALSE(IsTubeBaseControlByStatus(StatusPartCode(StatusRole::AssistTubeBase)));
    // The mixed predicates log a failure under their own name, while the "only" predicates ask
    // GetFLControlByStatus or GetMosaControlByStatus and leave that function's line. Eight calls
    // therefore give eight lines, four of them from the two getters.
    EXPECT_EQ(TakeLines(), (QStringList{"[[GCBS]] IsFLInteliMotorControlByStatus  error (Status error)",
                                        "[[GCBS]] GetFLControlByStatus  error (Status error)",
                                        "[[GCBS]] GetFLControlByStatus  error (Status error)",
                                        "[[GCBS]] IsMosaIntelliMotorByStatus  error (Status error)",
                                        "[[GCBS]] GetMosaControlByStatus  error (Status error)",
                                        "[[GCBS]] GetMosaControlByStatus  error (Status error)",
                                        "[[GCBS]] IsNosepieceControlByStatus  error (Status error)",
                                        "[[GCBS]] IsTubeBaseControlByStatus  error (Status error)"}));
  }
}

TEST_F(StatusControl, ItemsAndTheirLines) {
  P1(0) = 0x40;
  // Modes are 0 for intelligent, 1 for motorized and 2 for manual, but the byte values behind them
  // differ by item: intelligent is 3 in byte 5, 2 in byte 4 and 1 in byte 32. Items with no case
  // of their own, such as 3, 20, 60 and -1, come out as manual.
  const struct {
    int byte;
    uint8_t value;
    int item;
    int mode;
    const char* line;  // nullptr: nothing logged
  } table[] = {
      {22, 1, 0, 1, "[[GCBS]] emeiPillar_DIA_Lamp  emmsMotorized"},
      {6, 1, 1, 0, "[[GCBS]] emeiPillar_Polarizer  emmsIntelligent"},
      {5, 3, 2, 0, "[[GCBS]] emeiPillar_Condenser  emmsIntelligent"},
      {5, 1, 2, 1, "[[GCBS]] emeiPillar_Condenser  emmsMotorized"},
      {18, 1, 10, 1, "[[GCBS]] emeiCore_Stage  emmsMotorized"},
      {4, 2, 11, 0, "[[GCBS]] emeiCore_Nosepiece  emmsIntelligent"},
      {4, 1, 11, 1, "[[GCBS]] emeiCore_Nosepiece  emmsMotorized"},
      {32, 1, 14, 0, "[[GCBS]] emeiCore_Analyzer  emmsIntelligent"},
      {23, 1, 21, 1, "[[GCBS]] emeiEyepiece_Tube_Base  emmsMotorized"},
      {23, 3, 21, 0, "[[GCBS]] emeiEyepiece_Tube_Base  emmsIntelligent"},
      {23, 7, 21, 2, nullptr},
      {14, 1, 30, 1, "[[GCBS]] emeiBA_Left/Right  emmsMotorized"},
      {13, 1, 31, 1, "[[GCBS]] emeiBA_Left/Right  emmsMotorized"},
      {4, 0, 3, 2, nullptr},
      {4, 0, 20, 2, nullptr},
      {4, 0, 60, 2, nullptr},
      {4, 0, -1, 2, nullptr},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.item);
    link_.Clear();
    // The type has to be written again after the Clear above. 0x41 is accepted as a body type just
    // as 0x40 is in the other tests.
    P1(0) = 0x41;
    P1(row.byte) = row.value;
    TakeLines();
    EXPECT_EQ(GetControlByStatus(row.item), row.mode);
    // A manual result on a good page is silent, unlike the manual result of a status error, which
    // is logged.
    EXPECT_EQ(TakeLines(), row.line ? QStringList{QString::fromLatin1(row.line)} : QStringList{});
  }
}

TEST_F(StatusControl, TurretInTheLowerLayerOnly) {
  P1(0) = 0x40;
  P1(7) = 2;  // turret 1 lower
  P1(8) = 1;  // motorized
  // Item 13 stands for the lower layer and item 12 for the upper one, so the turret's mode shows
  // up under 13 and the empty upper layer reads as manual.
  EXPECT_EQ(GetControlByStatus(13), emmsMotorized);
  EXPECT_EQ(GetControlByStatus(12), emmsManual);
  TakeLines();
  int upper = 0, lower = 0;
  // The return value counts the mounted turrets, and the outputs hold the mode per layer, with -1
  // for a layer that has none.
  EXPECT_EQ(GetFLControlByStatus(&upper, &lower), 1);
  EXPECT_EQ(upper, -1);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(TakeLines(), QStringList{"[[GCBS]] GetFLControlByStatus num=1 Upper=-1 Lower=1"});
  EXPECT_TRUE(IsFLMotorOnlyByStatus());
  EXPECT_FALSE(IsFLIntelliOnlyByStatus());
  // Called from the predicates, the getter logs the count without the layers.
  EXPECT_EQ(TakeLines(), (QStringList{"[[GCBS]] GetFLControlByStatus num=1",
                                      "[[GCBS]] GetFLControlByStatus num=1"}));
}

TEST_F(StatusControl, MixedTurretsAndBranches) {
  // Bytes 7 and 8 are layer and mode of turret 1, bytes 10 and 11 those of turret 2. Turret 1 is
  // upper and motorized, turret 2 lower and intelligent, hence Upper=1 and Lower=0.
  P1(0) = 0x40;
  P1(7) = 1;
  P1(8) = 1;
  P1(10) = 2;
  P1(11) = 0;
  int upper = 0, lower = 0;
  EXPECT_EQ(GetFLControlByStatus(&upper, &lower), 2);
  EXPECT_EQ(TakeLines(), QStringList{"[[GCBS]] GetFLControlByStatus num=2 Upper=1 Lower=0"});
  EXPECT_TRUE(IsFLInteliMotorControlByStatus());
  EXPECT_FALSE(IsFLIntelliOnlyByStatus());
  EXPECT_FALSE(IsFLMotorOnlyByStatus());

  // Both turrets in the upper layer: turret 2's mode is left there.
  P1(10) = 1;
  // Both turrets are still counted although they share one layer, and the lower output goes from
  // its earlier 0 to -1.
  EXPECT_EQ(GetFLControlByStatus(&upper, &lower), 2);
  EXPECT_EQ(upper, 0);
  EXPECT_EQ(lower, -1);

  // The main branches follow the same scheme: bytes 26 and 27 are layer and mode of branch 1,
  // bytes 28 and 29 those of branch 2.
  P1(26) = 2;
  P1(27) = 0;
  EXPECT_EQ(GetMosaControlByStatus(&upper, &lower), 1);
  EXPECT_EQ(lower, 0);
  EXPECT_TRUE(IsMosaIntelliOnlyByStatus());
  P1(28) = 1;
  P1(29) = 1;
  TakeLines();
  EXPECT_EQ(GetMosaControlByStatus(&upper, &lower), 2);
  EXPECT_EQ(TakeLines(), QStringList{"[[GCBS]] GetMosaControlByStatus num=2 Upper=1 Lower=0"});
  EXPECT_TRUE(IsMosaIntelliMotorByStatus());
  // Byte 30 names the main branch that carries the sub branch. With 2 the answer comes from bytes
  // 28 and 29, upper and motorized, so upper is 1 and lower is -1; with 0 there is no sub branch.
  P1(30) = 2;
  EXPECT_EQ(GetMosaSubBranchControlByStatus(&upper, &lower), 1);
  EXPECT_EQ(upper, 1);
  EXPECT_EQ(lower, -1);
  P1(30) = 0;
  EXPECT_EQ(GetMosaSubBranchControlByStatus(), 0);
}

TEST_F(StatusControl, BarrierCountTirfAndSubBranchItems) {
  P1(0) = 0x40;
  P1(13) = 1;
  TakeLines();
  EXPECT_EQ(GetBAMountCountByStatus(), 1);
  EXPECT_EQ(TakeLines(), QStringList{"[[GCBS]] GetBAMountCountByStatus num = 1"});
  // The single mount in byte 13 answers for both barrier items, though byte 14 is not set.
  EXPECT_EQ(GetControlByStatus(30), emmsMotorized);
  EXPECT_EQ(GetControlByStatus(31), emmsMotorized);

  EXPECT_EQ(GetTirfControlByStatus(), 2);
  P1(41) = 1;
  EXPECT_EQ(GetTirfControlByStatus(), 1);
  // The byte is compared as a whole: 3 contains the low bit but does not count as 1, and the
  // result falls back to 2.
  P1(41) = 3;
  EXPECT_EQ(GetTirfControlByStatus(), 2);

  // Sub branch on main branch 1, which reports both layer bits: the whole-byte
  // tests of the branch-2 items fail while the branch-1 items follow byte 27.
  P1(30) = 1;
  P1(26) = 3;
  P1(27) = 1;
  TakeLines();
  EXPECT_EQ(GetControlByStatus(41), emmsManual);
  EXPECT_EQ(GetControlByStatus(51), emmsManual);
  EXPECT_TRUE(TakeLines().isEmpty());
  EXPECT_EQ(GetControlByStatus(40), emmsMotorized);
  EXPECT_EQ(GetControlByStatus(50), emmsMotorized);
  // With the lower bit alone in byte 26 the whole-byte comparison holds, and item 51 takes its
  // mode from byte 27: 1 is motorized, 2 intelligent.
  P1(26) = 2;
  TakeLines();
  EXPECT_EQ(GetControlByStatus(51), emmsMotorized);
  EXPECT_EQ(TakeLines(), QStringList{"[[GCBS]] emeiLower_Branch2  emmsMotorized"});
  P1(27) = 2;
  EXPECT_EQ(GetControlByStatus(51), emmsIntelligent);
}

TEST_F(StatusControl, NosepieceAndTubeBaseCodes) {
  P1(0) = 0x40;
  P1(4) = 1;
  const QString zlkCollar = StatusPartCode(StatusRole::ZlkNosepieceAutoCollar);
  EXPECT_FALSE(IsNosepieceControlByStatus(zlkCollar));  // no page 3 yet
  P3(0) = 0x40;
  // Bytes 5 and 6 of page 3 are needed together: 0x11 in byte 6 occurs in two rows, and byte 5
  // decides between ZlkNosepiece and ZlkNosepieceAutoCollar.
  const struct {
    uint8_t a, b;
    StatusRole role;
  } table[] = {
      {0x10, 0x01, StatusRole::MotorizedDICNosepiece},
      {0x10, 0x11, StatusRole::ZlkNosepiece},
      {0x10, 0x31, StatusRole::ZlkNosepieceMP},
      {0x11, 0x11, StatusRole::ZlkNosepieceAutoCollar},
  };
  for (const auto& row : table) {
    P3(5) = row.a;
    P3(6) = row.b;
    EXPECT_TRUE(IsNosepieceControlByStatus(StatusPartCode(row.role)));
    EXPECT_FALSE(IsNosepieceControlByStatus(StatusPartCode(StatusRole::IntelligentDICNosepiece)));
    EXPECT_FALSE(IsNosepieceControlByStatus(QString()));
  }
  // The pair 0x11, 0x12 belongs to none of the roles above. An empty code must not count as a
  // match for such an unknown nosepiece.
  P3(6) = 0x12;
  EXPECT_FALSE(IsNosepieceControlByStatus(QString()));
  // An intelligent nosepiece is recognized from page 1; the unknown pair still standing in page 3
  // does not matter.
  P1(4) = 2;
  EXPECT_TRUE(IsNosepieceControlByStatus(StatusPartCode(StatusRole::IntelligentDICNosepiece)));

  P1(23) = 3;
  EXPECT_EQ(GetControlByStatus(21), emmsIntelligent);
  EXPECT_TRUE(IsTubeBaseControlByStatus(StatusPartCode(StatusRole::AssistTubeBase)));
  EXPECT_FALSE(IsTubeBaseControlByStatus(StatusPartCode(StatusRole::PortTubeBase)));
  // 7 & 3 is 3, so the tube base is still taken for the assist one.
  P1(23) = 7;  // the item query fails, the low two bits still select
  EXPECT_EQ(GetControlByStatus(21), emmsManual);
  EXPECT_TRUE(IsTubeBaseControlByStatus(StatusPartCode(StatusRole::AssistTubeBase)));
  P1(23) = 0;
  // With no tube base present, an empty code must not match either.
  EXPECT_FALSE(IsTubeBaseControlByStatus(QString()));
}

}  // namespace

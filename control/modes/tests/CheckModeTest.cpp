// The check-mode object on a described body: availability, the verdict of
// each method as masks and unsuitable positions, the preparation it sends or
// writes, and leaving the check mode.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "BodyTestSupport.h"
#include "CheckMode.h"
#include "MaskBit.h"
#include "MicSendService.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"

namespace {

using ka7::Bit;

class Sender : public MicSendService {
 public:
  QList<QmcData> data;
  int MicSendData(const QmcData& d, bool) override {
    data << d;
    return 1;
  }
  int MicSendMetaData(const QmcMetaData&) override { return 1; }
  int MicSendDedicated(const QmcDedicated&) override { return 1; }
  int MicSendMode(const QmcModeData&) override { return 1; }
  int MicSendCommand(const QString&) override { return 1; }
  int MicSendCommandList(const QStringList&) override { return 1; }
  void MicSendFollowUpCommands() override {}
  void MicReload() override {}
  void MicReloadEpiLed() override {}
};

class User : public CheckModeUser {
 public:
  int answer = 0;
  QStringList asked, told;
  int Ask(const QString& text, int) override {
    asked << text;
    return answer;
  }
  void Tell(const QString& text, int) override { told << text; }
};

constexpr uint64_t kBody = ACC_ZSTAGE | ACC_NOSEPIECE | ACC_CONDENSER | ACC_TURRET1 | ACC_TURRET_SHUTTER1 |
                           ACC_TURRET2 | ACC_TURRET_SHUTTER2 | ACC_LIGHTPATH | ACC_SHUTTER_EPI | ACC_SHUTTER_DIA |
                           ACC_BARRIER1 | ACC_DIA_LAMP | ACC_DIC_PRISM | ACC_DIC_POLARIZER | ACC_ANALYZER_SLOT;

class CheckModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = g_sData;
    meta_ = g_sMetaData;
    config_ = g_appConfig;
    g_sData = QmcData{};
    InitQmcMetaData(g_sMetaData);
    g_iBodyModel = 0;
    g_bOffline = false;
    link.mask = kBody;
    SetActiveLinkView(&link);
    SetMicSendService(&sender);
    check.user = &user;
    // Objectives: 1 a 10x for BF, Epi-FL and DIC (N2); 2 a 20x phase (Ph1);
    // 3 a 40x for DIC only.
    g_sMetaData.uiMetaDataUsageMask |= 0x1;
    Objective(1, 1 | 2 | 8, QString(), QStringLiteral("N2"));
    Objective(2, 1 | 4, QStringLiteral("Ph1"), QString());
    Objective(3, 8, QString(), QStringLiteral("N2"));
    g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
    g_sMetaData.iPosRange[kRangeNosepiece][1] = 3;
    Names(kNameCondenser, kRangeCondenser, {"OPEN", "Ph1", "N2", "ND"});
    Names(kNameTurret1, kRangeTurret1, {"OPEN", "DAPI", "FITC", "ANALY"});
    Names(kNameTurret2, kRangeTurret2, {"OPEN", "TRITC", "ANALY"});
    Names(kNameBarrier1, kRangeBarrier1, {"OPEN", "BA520"});
    // A bright-field state with nothing to change.
    g_sData.iNosepiece = 1;
    g_sData.iCondenser = 1;
    g_sData.iTurret1Pos = 1;
    g_sData.iTurret2Pos = 1;
    g_sData.iBarrier1 = 1;
    g_sData.iDIALampSwitch = 1;
    g_sData.iShutterDIA = 1;
    g_sData.iLightPath = 1;
  }
  void TearDown() override {
    SetActiveLinkView(nullptr);
    SetMicSendService(nullptr);
    g_sData = data_;
    g_sMetaData = meta_;
    g_appConfig = config_;
    g_bOffline = false;
    g_iBodyModel = 0;
  }
  static void Objective(int position, uint32_t flags, const QString& phase, const QString& dic) {
    QmcObjective& o = g_sMetaData.sObjective[position - 1];
    o.uiFlags = flags;
    o.sPhaseRing = phase;
    o.sDICType = dic;
    o.dMagnification = 10.0 * position;
  }
  static void Names(int list, int range, std::initializer_list<const char*> names) {
    int i = 0;
    for (auto& n : g_sMetaData.sPositionName[list]) n.Clear();
    for (const char* n : names) g_sMetaData.sPositionName[list][i++].sName = QString::fromLatin1(n);
    g_sMetaData.iPosRange[range][0] = 1;
    g_sMetaData.iPosRange[range][1] = i;
    g_sMetaData.uiMetaDataUsageMask |= uint64_t(1) << MetaDataBitOfNameList(list);
  }
  // Sets a method without the preparation touching the state.
  void Start(int method, uint8_t variant = 0) {
    check.mode = method;
    check.dicVariant = variant;
    check.Evaluate(true);
  }

  ka7test::ScriptedBodyLink link;
  Sender sender;
  User user;
  CheckMode check;

 private:
  QmcData data_;
  QmcMetaData meta_;
  AppConfig config_;
};

TEST_F(CheckModeTest, WithoutNosepieceOrLightPathNoMethodIsAvailable) {
  for (uint64_t missing : {ACC_NOSEPIECE, ACC_LIGHTPATH}) {
    link.mask = kBody & ~missing;
    for (uint32_t m : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 128u, 256u}) EXPECT_FALSE(check.IsModeAvailable(m, 0)) << m;
  }
  link.mask = kBody;
  EXPECT_FALSE(check.IsModeAvailable(3, 0));  // not a single method bit
  EXPECT_FALSE(check.IsModeAvailable(0, 0));
}

TEST_F(CheckModeTest, EvaluateEmitsOnlyOnChangeOrWhenForced) {
  QSignalSpy spy(&check, &CheckMode::onChangeErrorAcc);
  EXPECT_FALSE(check.Evaluate(true));
  EXPECT_EQ(spy.count(), 0);
  Start(1);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toUInt(), 0u);  // forced, nothing changed
  EXPECT_FALSE(check.Evaluate(false));
  g_sData.iDIALampSwitch = 0;
  EXPECT_TRUE(check.Evaluate(false));
  EXPECT_EQ(spy.last().at(0).toUInt(), 1u);  // the error mask changed
  g_sData.iTurret1Pos = 2;
  EXPECT_TRUE(check.Evaluate(false));
  EXPECT_EQ(spy.last().at(0).toUInt(), 2u);  // the accessory mask changed
}

TEST_F(CheckModeTest, NosepieceOutOfRangeSetsOnlyItsErrorBit) {
  g_sData.iNosepiece = 5;
  Start(1);
  EXPECT_EQ(check.errorMask, Bit(3));
  EXPECT_EQ(check.accessoryMask, 0u);
  for (const QList<int>& l : check.lists) EXPECT_TRUE(l.isEmpty());
}

TEST_F(CheckModeTest, ObjectiveUnfitForTheMethodListsEveryPositionAndStops) {
  g_sData.iNosepiece = 3;  // DIC only
  g_sData.iDIALampSwitch = 0;  // the BF checker would flag it; it does not run
  Start(1);
  EXPECT_EQ(check.errorMask, Bit(3));
  EXPECT_EQ(check.accessoryMask, 0u);
  EXPECT_EQ(check.lists[CheckMode::kCondenser], (QList<int>{1, 2, 3, 4}));
  EXPECT_EQ(check.lists[CheckMode::kTurret1], (QList<int>{1, 2, 3, 4}));
  EXPECT_EQ(check.lists[CheckMode::kTurret2], (QList<int>{1, 2, 3}));
  EXPECT_EQ(check.lists[CheckMode::kNosepiece], QList<int>{3});
  EXPECT_TRUE(check.IsNosepieceUnsuitable());
}

TEST_F(CheckModeTest, BrightFieldRules) {
  struct Case {
    const char* name;
    void (*change)();
    uint64_t error, accessory;
  } cases[] = {
      {"in order", [] {}, 0, 0},
      {"DIC slider in", [] { g_sData.iDICPrism = 1; }, 0, Bit(34)},
      {"cube in turret 1", [] { g_sData.iTurret1Pos = 2; }, 0, Bit(4)},
      {"turret 2 at its analyzer", [] { g_sData.iTurret2Pos = 3; }, 0, Bit(6)},
      {"turret shutter open", [] { g_sData.iTurret1Shutter = 1; }, 0, Bit(5)},
      {"barrier filter in", [] { g_sData.iBarrier1 = 2; }, 0, Bit(24)},
      {"condenser at a phase ring", [] { g_sData.iCondenser = 2; }, 0, Bit(8)},
      {"condenser at ND", [] { g_sData.iCondenser = 4; }, 0, 0},
      {"lamp off", [] { g_sData.iDIALampSwitch = 0; }, Bit(26), 0},
      {"dia shutter closed", [] { g_sData.iShutterDIA = 0; }, Bit(11), 0},
      {"analyzer in", [] { g_sData.iAnalyzer = 1; }, 0, Bit(36)},
      {"polarizer in", [] { g_sData.iDICPolarizer = 1; }, 0, Bit(35)},
  };
  const QmcData base = g_sData;
  for (const Case& c : cases) {
    g_sData = base;
    c.change();
    Start(1);
    EXPECT_EQ(check.errorMask, c.error) << c.name;
    EXPECT_EQ(check.accessoryMask, c.accessory) << c.name;
  }
  g_sData = base;
  g_sData.iTurret1Pos = 3;
  Start(1);
  EXPECT_EQ(check.lists[CheckMode::kTurret1], (QList<int>{2, 3, 4}));
  EXPECT_TRUE(check.IsTurret1Unsuitable());
  EXPECT_FALSE(check.IsTurret2Unsuitable());
  EXPECT_FALSE(check.IsLightPathUnsuitable());
}

TEST_F(CheckModeTest, DicWantsExactlyOneAnalyzer) {
  g_sData.iDICPrism = 1;
  g_sData.iDICPolarizer = 1;
  g_sData.iCondenser = 3;  // N2, the objective's module
  // One analyzer, in turret 1: in order.
  g_sData.iTurret1Pos = 4;
  Start(8);
  EXPECT_EQ(check.errorMask, 0u);
  EXPECT_EQ(check.lists[CheckMode::kTurret1], (QList<int>{1, 2, 3}));  // lacks "ANALY"
  // Both turrets at analyzers: both in error.
  g_sData.iTurret2Pos = 3;
  Start(8);
  EXPECT_EQ(check.errorMask, Bit(4) | Bit(6));
  // None anywhere, the slot out: both turrets with an analyzer position and the slot.
  g_sData.iTurret1Pos = 1;
  g_sData.iTurret2Pos = 1;
  Start(8);
  EXPECT_EQ(check.errorMask, Bit(4) | Bit(6) | Bit(36));
  // The slot's analyzer alone is enough.
  g_sData.iAnalyzer = 1;
  Start(8);
  EXPECT_EQ(check.errorMask, 0u);
  // The condenser at another module than the objective's.
  g_sData.iCondenser = 2;
  Start(8);
  EXPECT_EQ(check.errorMask, Bit(8));
  EXPECT_EQ(check.lists[CheckMode::kCondenser], (QList<int>{1, 2, 4}));
}

TEST_F(CheckModeTest, EpiFluorescenceTurretsAndTirfLightPath) {
  g_appConfig.checkModeEpiLightpath = {-1, -1};
  g_sMetaData.iControlMode[12] = 1;  // the upper layer's turret is turret 1
  g_sData.iDIALampSwitch = 0;
  g_sData.iShutterEpi = 1;
  g_sData.iTurret1Shutter = 1;
  g_sData.iTurret1Pos = 3;  // FITC
  Start(2);
  EXPECT_EQ(check.errorMask, 0u);
  EXPECT_EQ(check.accessoryMask, 0u);
  EXPECT_EQ(check.lists[CheckMode::kTurret1], (QList<int>{1, 4}));  // open and analyzer
  EXPECT_EQ(check.lists[CheckMode::kTurret2], (QList<int>{2, 3}));
  g_sData.iTurret1Pos = 4;  // analyzer in the epi turret
  g_sData.iTurret2Pos = 2;  // a cube in the other one
  Start(2);
  EXPECT_EQ(check.errorMask, Bit(4) | Bit(6));
  // TIRF: the eyepiece light path is an error once the objective passed.
  g_sData.iTurret1Pos = 3;
  g_sData.iTurret2Pos = 1;
  Objective(1, 1 | 2 | 8 | 64, QString(), QStringLiteral("N2"));
  g_appConfig.checkModeEpiLightpath = {-1, -1};
  Start(64);
  EXPECT_EQ(check.errorMask, Bit(9));
}

TEST_F(CheckModeTest, EpiModuleSettings) {
  struct Case {
    int value;
    bool upper;
    int r;
  } cases[] = {{-1, true, -1}, {0, true, 0}, {1, true, 1}, {2, true, 2}, {3, false, 0}, {5, false, 2}};
  for (const Case& c : cases) {
    const EpiPath p = EpiPathOfSetting(c.value);
    EXPECT_EQ(p.upper, c.upper) << c.value;
    EXPECT_EQ(p.r, c.r) << c.value;
  }
}

TEST_F(CheckModeTest, SetModeRefusesWithoutNosepieceAndSaysWhy) {
  link.mask = kBody & ~ACC_NOSEPIECE;
  EXPECT_FALSE(check.SetMode(1, 0));
  EXPECT_EQ(check.mode, -1);
  ASSERT_EQ(user.told.size(), 1);
  EXPECT_TRUE(user.told[0].startsWith(QStringLiteral("Unable to start the Check Mode.\n"))) << user.told[0].toStdString();
  EXPECT_TRUE(user.told[0].contains(QStringLiteral("is not mounted."))) << user.told[0].toStdString();
  EXPECT_TRUE(sender.data.isEmpty());
}

TEST_F(CheckModeTest, ZEscapeQuestionDecidesTheStart) {
  g_sData.iZEscape = 1;
  user.answer = 0x8000;  // No
  EXPECT_FALSE(check.SetMode(1, 0));
  EXPECT_EQ(check.mode, -1);
  EXPECT_EQ(user.asked.size(), 1);
  EXPECT_TRUE(user.told.isEmpty());  // a No fails silently
  EXPECT_TRUE(sender.data.isEmpty());
  user.answer = 0x4000;  // Yes: the escape is released first
  EXPECT_TRUE(check.SetMode(1, 0));
  EXPECT_EQ(check.mode, 1);
  ASSERT_FALSE(sender.data.isEmpty());
  EXPECT_EQ(sender.data[0].uiDataUsageMask, Bit(22));
  EXPECT_EQ(sender.data[0].iZEscape, 0);
}

TEST_F(CheckModeTest, BrightFieldPreparationSentOnlineWrittenOffline) {
  g_sData.iTurret1Pos = 2;
  g_sData.iDIALampSwitch = 0;
  g_sData.iCondenser = 2;
  EXPECT_TRUE(check.SetMode(1, 0));
  ASSERT_EQ(sender.data.size(), 1);
  const QmcData& r = sender.data[0];
  EXPECT_EQ(r.uiDataUsageMask, Bit(4) | Bit(8) | Bit(26));
  EXPECT_EQ(r.iTurret1Pos, 1);
  EXPECT_EQ(r.iCondenser, 1);
  EXPECT_EQ(r.iDIALampSwitch, 1);
  // Offline the same preparation lands in the mirror at once.
  sender.data.clear();
  g_bOffline = true;
  EXPECT_TRUE(check.SetMode(1, 0));
  EXPECT_TRUE(sender.data.isEmpty());
  EXPECT_EQ(g_sData.iTurret1Pos, 1);
  EXPECT_EQ(g_sData.iDIALampSwitch, 1);
  EXPECT_EQ(check.errorMask | check.accessoryMask, 0u);
}

// Offline the preparation that switches the epi LEDs off leaves the mirror's
// channel where it was, as a body is left on the channel it had.
TEST_F(CheckModeTest, OfflinePreparationKeepsTheEpiLedChannel) {
  link.mask |= ACC_EPI_LED;
  g_bOffline = true;
  g_sData.iEpiLedSwitch[1] = 1;
  g_sData.iEpiLedUnit = 3;
  EXPECT_TRUE(check.SetMode(1, 0));
  EXPECT_TRUE(sender.data.isEmpty());
  for (int c = 0; c < 4; ++c) EXPECT_EQ(g_sData.iEpiLedSwitch[c], 0) << "LED" << c + 1;
  EXPECT_EQ(g_sData.iEpiLedUnit, 3);
}

TEST_F(CheckModeTest, NosepieceBroughtToTheOnlySuitableObjective) {
  g_bOffline = true;
  g_sData.iNosepiece = 1;
  EXPECT_TRUE(check.SetMode(4, 0));  // only position 2 carries phase with its ring in the condenser
  EXPECT_EQ(g_sData.iNosepiece, 2);
  EXPECT_EQ(g_sData.iCondenser, 2);  // and the condenser to the objective's ring
  EXPECT_EQ(check.errorMask, 0u);
}

TEST_F(CheckModeTest, ResetGivesTheLayoutBackAndEndsOnce) {
  QList<int> layout(68, 0);
  layout[0] = 11;
  layout[7] = 23;
  const QList<int> own = layout;
  check.buttonSlots = &layout;
  check.selectedLayout = [] { return -1; };
  ASSERT_TRUE(check.SetMode(1, 0));
  QSignalSpy spy(&check, &CheckMode::onChangeErrorAcc);
  EXPECT_TRUE(check.Reset());
  EXPECT_EQ(check.mode, -1);
  EXPECT_EQ(check.errorMask | check.accessoryMask, 0u);
  EXPECT_EQ(layout, own);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toUInt(), 0u);
  EXPECT_FALSE(check.Reset());
  EXPECT_EQ(spy.count(), 1);
}

}  // namespace

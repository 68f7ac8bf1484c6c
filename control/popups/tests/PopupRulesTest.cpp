// The popups' rules without a window: numbering and turns of the circular
// popup, what a position choice sends or writes, and the lamp's levels.
#include <gtest/gtest.h>

#include "AccessoryTable.h"
#include "AppConfig.h"
#include "PadsFixture.h"
#include "PopupRules.h"
#include "QmcRecords.h"

namespace {

using padstest::PadsTest;
using namespace popups;

// Fixture for the rule tests that read or change the shared globals: it starts a test with the
// objective link off and no busy check installed, so a choice yields just its position record
// unless the test turns the link on.
class PopupRules : public PadsTest {
 protected:
  void SetUp() override {
    // The base setup comes first and the base teardown last, so the link setting is saved and
    // restored inside the base fixture's own lifetime.
    PadsTest::SetUp();
    objLink_ = g_appConfig.objLink;
    g_appConfig.objLink = false;
    SetLinkBusyCheck(nullptr);
  }
  void TearDown() override {
    g_appConfig.objLink = objLink_;
    SetLinkBusyCheck(nullptr);
    PadsTest::TearDown();
  }
  bool objLink_ = false;
};

// Button numbers run clockwise from the top, positions against them: position = current - button +
// 1, wrapped into 1..n. For n = 6 and current 2, button 4 gives 2 - 4 + 1 = -1, which wraps to 5.
// Swapping button and position in the formula gives the inverse, so one table checks both
// directions. A current position of 0 numbers the buttons as if it were 1.
TEST(TurretNumbering, CurrentPositionIsAtTheTopAndTheOthersRunClockwise) {
  // n = 6, current 2: button 1 shows 2, button 6 (upper left) the next, button 2 (upper right) the one before.
  const struct {
    int n, current, button, position;
  } rows[] = {{6, 2, 1, 2}, {6, 2, 6, 3}, {6, 2, 2, 1}, {6, 2, 4, 5}, {6, 6, 6, 1}, {7, 1, 7, 2},
              {6, 0, 1, 1}, {6, 0, 2, 6}, {4, 3, 3, 1}};
  for (const auto& r : rows) {
    EXPECT_EQ(ButtonToPosition(true, r.n, r.current, r.button), r.position) << r.n << " " << r.current << " " << r.button;
    EXPECT_EQ(PositionToButton(true, r.n, r.current, r.position), r.button) << r.n << " " << r.current << " " << r.position;
  }
  // The light path does not turn: buttons number positions directly.
  EXPECT_EQ(ButtonToPosition(false, 4, 3, 2), 2);
  EXPECT_EQ(PositionToButton(false, 4, 3, 4), 4);
}

// The angle is the number of steps times 360 / n, positive for clockwise, and the duration is the
// steps times stepMs. From 1 to 4 of 7 is three steps one way and four the other, so it turns 3 *
// 51.43 = 154.29 degrees in 3 * 350 = 1050 ms. With 6 positions both ways take three steps, and
// the tie gives -180.
TEST(TurretNumbering, TurnsTheShorterWayAndTiesGoCounterClockwise) {
  const struct {
    int n, current, target, stepMs;
    double angle;
    int duration;
  } rows[] = {{6, 1, 2, 500, 60.0, 500},  {6, 1, 4, 500, -180.0, 1500}, {6, 1, 6, 500, -60.0, 500},
              {6, 3, 3, 400, 0.0, 0},     {7, 1, 4, 350, 154.2857, 1050}, {4, 4, 1, 600, 90.0, 600}};
  for (const auto& r : rows) {
    const Turn t = PlanTurn(r.n, r.current, r.target, r.stepMs);
    // The tolerance is needed because 1080 / 7 has no exact decimal form; the table holds it
    // rounded to four places.
    EXPECT_NEAR(t.angle, r.angle, 1e-3) << r.current << "->" << r.target;
    EXPECT_EQ(t.durationMs, r.duration) << r.current << "->" << r.target;
  }
}

TEST_F(PopupRules, AChosenPositionIsSentWithItsUnitsBitOnly) {
  const struct {
    int code;
    uint64_t bit;
  } rows[] = {{5, 1ull << 3}, {6, 1ull << 8}, {7, 1ull << 4}, {9, 1ull << 6}, {11, 1ull << 24},
              {12, 1ull << 25}, {13, 1ull << 9}, {14, 1ull << 29}};
  for (const auto& r : rows) {
    // Cleared per row, so the size check below counts the record of this code alone.
    sender.data.clear();
    EXPECT_EQ(ChooseTurretPosition(r.code, 3, true, true), Choice::Sent) << r.code;
    ASSERT_EQ(sender.data.size(), 1) << r.code;
    EXPECT_EQ(sender.data[0].uiDataUsageMask, r.bit) << r.code;
    QmcData copy = sender.data[0];
    EXPECT_EQ(*TurretField(copy, r.code), 3) << r.code;
    EXPECT_TRUE(sender.drop[0]) << "sent with the busy check";
    EXPECT_EQ(CurrentTurretPosition(r.code), 1) << "the mirror waits for the body";
  }
  EXPECT_TRUE(sender.commands.isEmpty()) << "no objective link command while the setting is off";
}

// The recorded lists are not cleared in this test, so the counts add up: the choice for code 7
// leaves the command count at the 1 that the nosepiece choice produced.
TEST_F(PopupRules, CurrentPositionListChoiceSendsNothingAndLinkFollowsTheNosepiece) {
  g_sData.iNosepiece = 2;
  EXPECT_EQ(ChooseTurretPosition(5, 2, true, true), Choice::Nothing);
  EXPECT_TRUE(sender.data.isEmpty());
  g_appConfig.objLink = true;
  EXPECT_EQ(ChooseTurretPosition(5, 4, true, true), Choice::Sent);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.commands, QStringList{QStringLiteral("6008")});
  // Only the nosepiece carries the link.
  EXPECT_EQ(ChooseTurretPosition(7, 4, true, true), Choice::Sent);
  EXPECT_EQ(sender.commands.size(), 1);
}

TEST_F(PopupRules, OfflineAndOnTheManualBodyThePositionIsWrittenNotSent) {
  for (int mode = 0; mode < 2; ++mode) {
    // The first pass is offline with body model 0, the second online with body model 2, so each
    // condition is shown to be enough by itself.
    g_bOffline = mode == 0;
    g_iBodyModel = mode == 0 ? 0 : 2;
    // Put back to 1 in both passes; otherwise the second would choose the position that the first
    // had already written, and the write would not show.
    g_sData.iCondenser = 1;
    EXPECT_EQ(ChooseTurretPosition(6, 5, true, true), Choice::Written);
    EXPECT_EQ(g_sData.iCondenser, 5);
  }
  EXPECT_TRUE(sender.data.isEmpty());
  EXPECT_EQ(ChooseTurretPosition(18, 2, true, true), Choice::Nothing) << "no turret popup serves the lamp";
}

// The control mode is looked up per unit: making the nosepiece intelligent disables code 5 and
// leaves code 6 enabled until the condenser's own mode changes.
TEST_F(PopupRules, IntelligentUnitsTakeNoChoice) {
  g_sMetaData.iControlMode[kCtlNosepiece] = emmsIntelligent;
  EXPECT_FALSE(ChoiceEnabledFor(5));
  EXPECT_TRUE(ChoiceEnabledFor(6));
  g_sMetaData.iControlMode[kCtlCondenser] = emmsIntelligent;
  EXPECT_FALSE(ChoiceEnabledFor(6));
  EXPECT_TRUE(ChoiceEnabledFor(11)) << "barrier wheels are always chosen";
}

// Names are stored from index 0, so position 3 reads entry 2. The number in front is the position
// itself, except for code 14, where it is one less. A position past the stored names keeps its
// number and colon with nothing after them.
TEST_F(PopupRules, PositionTextsCarryTheNumberOffsetAndTheName) {
  g_sMetaData.sPositionName[kNameCondenser][2].sName = QStringLiteral("PH2");
  g_sMetaData.sPositionName[kNameExPhase][0].sName = QStringLiteral("OPEN");
  EXPECT_EQ(PositionTexts(6, 3, false), QStringList{QStringLiteral("3:PH2")});
  EXPECT_EQ(PositionTexts(14, 1, false), QStringList{QStringLiteral("0:OPEN")}) << "the tube-base turret counts from 0";
  EXPECT_EQ(PositionTexts(6, 9, false), QStringList{QStringLiteral("9:")}) << "beyond the name list";
}

// The dial spans 270 degrees, from -135 to 135, so a level of the 0..100 range takes 2.7 degrees.
// An offset of 2.69 degrees from the start is still level 0 and 2.71 is level 1.
TEST(LampLevels, DialAnglesBecomeLevels) {
  const LightRange r;  // 0..100
  const QPointF c(200, 200);
  // Zero degrees points up and angles grow clockwise; the cosine is subtracted because widget y
  // coordinates grow downwards.
  auto at = [&](double degrees) {
    const double rad = degrees * M_PI / 180.0;
    return QPointF(c.x() + 100 * std::sin(rad), c.y() - 100 * std::cos(rad));
  };
  EXPECT_EQ(DialValue(c, at(-135), r), 0);
  EXPECT_EQ(DialValue(c, at(-135 + 2.69), r), 0) << "truncated toward zero";
  EXPECT_EQ(DialValue(c, at(-135 + 2.71), r), 1);
  EXPECT_EQ(DialValue(c, at(0), r), 50);
  EXPECT_EQ(DialValue(c, at(135), r), 100);
  EXPECT_EQ(DialValue(c, at(-160), r), 0) << "dead sector, left half";
  EXPECT_EQ(DialValue(c, at(160), r), 100) << "dead sector, right half";
  EXPECT_EQ(DialValue(c, QPointF(200, 300), r), 0) << "straight below the centre";
  // Ticks stand a quarter of the range apart, so tick 1 of 0..100 is 25.
  EXPECT_EQ(TickValue(1, r), 25);
}

// The level is the distance from the left edge over the 500 pixels between the edges, truncated: x
// = 519 gives 499 / 500 * 100 = 99.8, so 99. Positions outside the bar are held to its ends.
TEST(LampLevels, BarPositionsBecomeLevels) {
  const LightRange r;
  const QRect bar(20, 60, 501, 200);  // left 20, right 520
  EXPECT_EQ(BarValue(bar, 0, r), 0);
  EXPECT_EQ(BarValue(bar, 20, r), 0);
  EXPECT_EQ(BarValue(bar, 270, r), 50);
  EXPECT_EQ(BarValue(bar, 519, r), 99);
  EXPECT_EQ(BarValue(bar, 520, r), 100);
  EXPECT_EQ(BarValue(bar, 900, r), 100);
}

TEST_F(PopupRules, LampRequestsCarryOnlyWhatChanges) {
  const LightRange r;
  const struct {
    int switchOn, level, value;
    uint64_t mask;
  } rows[] = {{1, 40, 40, 0},                              // unchanged, lamp on: nothing
              {0, 0, 0, 0},                                // minimum with the lamp off: nothing
              {0, 0, 30, (1ull << 26) | (1ull << 27)},     // above the minimum: on and level together
              {1, 40, 0, 1ull << 27},                      // down to the minimum: level only
              {0, 20, 20, 1ull << 26}};                    // same level, lamp off: switched on
  for (const auto& row : rows) {
    g_sData.iDIALampSwitch = row.switchOn;
    g_sData.iDIALampPos = row.level;
    sender.data.clear();
    SendLampValue(row.value, r);
    // Rows that expect no request stop here, since the checks below index the first record.
    if (row.mask == 0) {
      EXPECT_TRUE(sender.data.isEmpty()) << row.value;
      continue;
    }
    ASSERT_EQ(sender.data.size(), 1) << row.value;
    EXPECT_EQ(sender.data[0].uiDataUsageMask, row.mask) << row.value;
    if (row.mask & (1ull << 27)) {
      EXPECT_EQ(sender.data[0].iDIALampPos, row.value);
    }
    if (row.mask & (1ull << 26)) {
      EXPECT_EQ(sender.data[0].iDIALampSwitch, 1);
    }
  }
  // Offline the mirror takes it; an unchanged level stays as it was.
  g_bOffline = true;
  g_sData.iDIALampSwitch = 0;
  g_sData.iDIALampPos = 10;
  // The result tells whether anything changed: true for the move from 10 to 70, false for the
  // repeat with the lamp already on at 70.
  EXPECT_TRUE(SendLampValue(70, r));
  EXPECT_EQ(g_sData.iDIALampSwitch, 1);
  EXPECT_EQ(g_sData.iDIALampPos, 70);
  EXPECT_FALSE(SendLampValue(70, r));
  EXPECT_EQ(g_sData.iDIALampPos, 70);
}

// Equal ends leave no span to spread the dial or the bar over, so 50..50 is replaced by 0..100.
TEST_F(PopupRules, AnEmptyLampRangeFallsBackToTheDefault) {
  g_sMetaData.iPosRange[kRangeDIALamp][0] = 50;
  g_sMetaData.iPosRange[kRangeDIALamp][1] = 50;
  const LightRange r = DiaLampRange();
  EXPECT_EQ(r.minimum, 0);
  EXPECT_EQ(r.maximum, 100);
}

}  // namespace

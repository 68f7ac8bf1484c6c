// The rules of the branch-unit, LED illuminator, epi LED and fibre light
// popups without widgets: requests, pictures, labels, placement, linked
// levels, the ignore window on an injected clock and the indicators.
#include <gtest/gtest.h>

#include "MaskBit.h"
#include "QmcRecords.h"
#include "UnitPopupRules.h"

using namespace popups;

namespace {

using ka7::Bit;

// A -99 marks a field the case leaves unchecked. Item 25 is driven through bit 31 and main branch
// 1, item 26 through bit 32 and main branch 2. Bit 33 joins the mask when a sub-branch is present
// and the button is 1 or 2, because button 3 stands for main position 2, behind which no sub
// position matters.
TEST(BranchRules, EachButtonSendsTheMainAndSubPositionsOfItsOutput) {
  struct Case {
    int item, button;
    bool sub;
    uint64_t mask;
    int main1, main2, subPos;
  } cases[] = {
      {25, 1, true, Bit(31) | Bit(33), 1, -99, 1},
      {25, 2, true, Bit(31) | Bit(33), 1, -99, 2},
      {25, 3, true, Bit(31), 2, -99, -99},
      {25, 2, false, Bit(31), 1, -99, -99},
      {26, 1, true, Bit(32) | Bit(33), -99, 1, 1},
      {26, 3, false, Bit(32), -99, 2, -99},
  };
  for (const Case& c : cases) {
    const QmcData r = BranchButtonRequest(c.item, c.button, c.sub);
    EXPECT_EQ(r.uiDataUsageMask, c.mask) << c.item << "/" << c.button;
    if (c.main1 != -99) {
      EXPECT_EQ(r.iMosaMainBranch1, c.main1);
    }
    if (c.main2 != -99) {
      EXPECT_EQ(r.iMosaMainBranch2, c.main2);
    }
    if (c.subPos != -99) {
      EXPECT_EQ(r.iMosaSubBranch, c.subPos);
    }
  }
  // A refused request is recognised by its empty mask: an unknown item and a button number beyond
  // 3 both give 0.
  EXPECT_EQ(BranchButtonRequest(27, 1, true).uiDataUsageMask, 0u) << "no branch behind item 27";
  EXPECT_EQ(BranchButtonRequest(25, 4, true).uiDataUsageMask, 0u);
}

TEST(BranchRules, ThePictureFollowsMainAndSubPositions) {
  // Buttons and pictures correspond: button 1 gives picture 1, 2 picture 2, 3 picture 3.
  EXPECT_EQ(BranchImageIndex(1, true, 1), 1);
  EXPECT_EQ(BranchImageIndex(1, true, 2), 2);
  // The sub position passed here is 1, yet the picture is 2: without a sub-branch that argument
  // must not count.
  EXPECT_EQ(BranchImageIndex(1, false, 1), 2) << "without a sub-branch main 1 leads right";
  EXPECT_EQ(BranchImageIndex(2, true, 1), 3) << "main 2 is always the left picture";
  EXPECT_EQ(BranchImageIndex(2, true, 2), 3);
  EXPECT_EQ(BranchImageIndex(2, false, 0), 3);
}

TEST(BranchRules, ButtonsNameTheirModulesAndAMirroredUnitSwapsTheSides) {
  struct Case {
    int button;
    bool sub, mirrored;
    int module;
  } cases[] = {{1, true, false, 3}, {2, true, false, 2}, {3, true, false, 1}, {2, false, false, 3},
               {1, true, true, 3},  {2, true, true, 1},  {3, true, true, 2},  {2, false, true, 3}};
  // With a sub-branch and no mirroring, button n names module 4 - n. Mirroring exchanges the
  // modules of buttons 2 and 3 (2 and 1 become 1 and 2), while button 1 keeps module 3. Without a
  // sub-branch button 2 takes over module 3, mirrored or not.
  for (const Case& c : cases)
    EXPECT_EQ(BranchButtonModule(c.button, c.sub, c.mirrored), c.module)
        << c.button << " sub " << c.sub << " mirrored " << c.mirrored;
  // The number in front is 4 minus the first argument, so 1 gives "3 :" and 3 gives "1 :". An
  // empty name becomes dashes instead of leaving the label open.
  EXPECT_EQ(BranchButtonText(1, QStringLiteral("TIRF")), QStringLiteral("3 : TIRF"));
  EXPECT_EQ(BranchButtonText(3, QStringLiteral("EPI-FL")), QStringLiteral("1 : EPI-FL"));
  EXPECT_EQ(BranchButtonText(2, QString()), QStringLiteral("2 : -----")) << "no module registered there";
}

TEST(BranchRules, PlacementUsesThePartsNumbers) {
  // Screen type 0 at scale 1: margins 30 x 30, buttons 156 x 46.
  const QRect area(0, 0, 800, 500);
  const QSize margin = BranchMargin(0);
  EXPECT_EQ(margin, QSize(30, 30));
  EXPECT_EQ(BranchMargin(1), QSize(10, 10));
  EXPECT_EQ(BranchMargin(2), QSize(10, 5));
  // Worked out, the picture may be 707 x 394: 800 less two columns of 216 leaves 368, which over
  // 0.52 is 707.69, cut to 707.
  EXPECT_EQ(BranchPictureTarget(area, margin, 1.0), QSize(int((800 - 2 * (156 + 60)) / 0.52), 500 - 60 - 46));
  const QSize picture(600, 400);
  const BranchPlacement p = PlaceBranchButtons(area, margin, picture, false, 1.0);
  // The picture reaches 96 under the left column and 192 under the right one. The 312 left between
  // them is 0.52 of its width of 600, the same share as in the target above.
  EXPECT_EQ(p.imageOrigin, QPoint(60 + 156 - 96, 60 + 46));
  EXPECT_EQ(p.buttons[0], QRect(120 + 300 - 78, 30, 156, 46)) << "centred over the picture, a margin from the top";
  EXPECT_EQ(p.buttons[1].left(), 120 + 408 + 30);
  // The 1 comes from QRect: the centre line is 106 + 82 = 188, so a button 46 high spans 165 to
  // 210, and center() halves that sum down to 187.
  EXPECT_EQ(p.buttons[1].center().y(), 106 + 82 - 1) << "centred on 0.205 of the picture's height";
  EXPECT_EQ(p.buttons[2].left(), 30);
  const BranchPlacement m = PlaceBranchButtons(area, margin, picture, true, 1.0);
  // Mirroring exchanges the two overlaps, so the origin moves from x 120 to 24. Button 3 then
  // stands at 24 + 504 + 30 = 558, where button 2 stood before.
  EXPECT_EQ(m.imageOrigin.x(), 60 + 156 - 192);
  EXPECT_EQ(m.buttons[1].left(), 30) << "mirrored: the sub-branch button moves to the left";
  EXPECT_EQ(m.buttons[2].left(), m.imageOrigin.x() + 504 + 30);
  // A larger area is shrunk around what is needed, centred.
  const QRect fitted = FitBranchArea(QRect(0, 0, 1000, 600), margin, picture, 1.0);
  // That is 744 x 506. Centred in 1000, the area runs from 128 to 871, and center() gives 499
  // because QRect's right edge is inclusive.
  EXPECT_EQ(fitted.width(), 2 * (156 + 60) + 312);
  EXPECT_EQ(fitted.height(), 60 + 400 + 46);
  EXPECT_EQ(fitted.center().x(), 499);
}

TEST(BrisaRules, LinkedChannelsKeepTheirRatios) {
  QmcData live;
  live.iBrisaPos[0] = 40;
  live.iBrisaPos[1] = 70;
  live.iBrisaPos[2] = 20;
  live.iBrisaPos[3] = 55;
  BrisaLinks links;
  // Linking remembers the channel's level at that moment as its base, here 40 for channel 0 and 20
  // for channel 2. Later levels are worked out from these bases: 20 x 80 / 40 = 40.
  links.Toggle(0, live.iBrisaPos);
  links.Toggle(2, live.iBrisaPos);
  QList<QPair<int, int>> shown;
  // The list collects the partners that moved along with their new levels, so a caller can redraw
  // them. The dragged channel itself is not in it.
  const QmcData r = BrisaLevelRequest(live, links, 0, 80, true, &shown);
  EXPECT_EQ(r.uiDataUsageMask, Bit(42));
  EXPECT_EQ(r.iBrisaPos[0], 80);
  EXPECT_EQ(r.iBrisaPos[2], 40) << "20 doubles with 40";
  EXPECT_EQ(r.iBrisaPos[1], 70) << "unlinked channels keep their levels";
  EXPECT_EQ(r.iBrisaPos[3], 55);
  EXPECT_EQ(shown, (QList<QPair<int, int>>{{2, 40}}));
  // A second toggle unlinks the channel.
  links.Toggle(2, live.iBrisaPos);
  EXPECT_FALSE(links.linked[2]);
}

TEST(BrisaRules, ABaseOfZeroCountsAsOneAndLevelsStayWithinRange) {
  BrisaLinks links;
  const int32_t levels[4] = {0, 50, 0, 0};
  links.Toggle(0, levels);
  links.Toggle(1, levels);
  // The arguments are the channel wanted, the channel being moved and its new level. A base of 0
  // has to count as 1, or the ratio would divide by zero.
  EXPECT_EQ(links.LinkedLevel(1, 0, 3), 100) << "50 x 3 / 1 is clamped to 100";
  EXPECT_EQ(links.LinkedLevel(0, 1, 25), 0) << "1 x 25 / 50 truncates to 0";
  EXPECT_EQ(links.LinkedLevel(1, 0, 0), 0);
}

TEST(BrisaRules, SyncModeMovesAllPresentChannelsAndLeavesAbsentOnesAlone) {
  QmcData live;
  const int32_t sw[4] = {0, 1, -1, 0};
  // In the switch array 0 is off, 1 is on and -1 is an absent channel.
  std::copy(std::begin(sw), std::end(sw), live.iBrisaSwitch);
  const QmcData on = BrisaSwitchRequest(live, 0, 1, false);
  EXPECT_EQ(on.uiDataUsageMask, Bit(43));
  EXPECT_EQ(on.iBrisaSwitch[0], 1);
  EXPECT_EQ(on.iBrisaSwitch[1], 1);
  EXPECT_EQ(on.iBrisaSwitch[2], -1) << "an absent channel is not switched on";
  EXPECT_EQ(on.iBrisaSwitch[3], 1);
  const QmcData one = BrisaSwitchRequest(live, 3, 1, true);
  EXPECT_EQ(one.iBrisaSwitch[0], 0);
  EXPECT_EQ(one.iBrisaSwitch[1], 1);
  EXPECT_EQ(one.iBrisaSwitch[3], 1) << "the fourth channel is index 3";
  // Levels differ from switches in Sync mode: the absent channel 2 gets 33 like the others.
  const QmcData levels = BrisaLevelRequest(live, BrisaLinks{}, 1, 33, false);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(levels.iBrisaPos[i], 33);
  EXPECT_EQ(BrisaSwitchRequest(live, 4, 1, true).uiDataUsageMask, 0u) << "no fifth channel";
}

TEST(BrisaRules, IgnoreWindowOnAnInjectedClock) {
  qint64 now = 5000;
  // The clock reads now by reference, so adding to it moves the window's time without waiting. The
  // limit is inclusive: 999 ms after arming a press is dropped, at 1000 ms it passes.
  IgnoreWindow window([&] { return now; });
  EXPECT_TRUE(window.Accept(1, 1000));
  window.Arm(1);
  now += 999;
  EXPECT_FALSE(window.Accept(1, 1000)) << "a second tap within a second is dropped";
  now += 1;
  EXPECT_TRUE(window.Accept(1, 1000));
  EXPECT_FALSE(window.Armed()) << "the first press after the window clears it";
  window.Arm(1);
  window.DataArrived(1);
  EXPECT_FALSE(window.Accept(1, 1000)) << "type 1 waits for the time";
  // Arming again replaces the type 1 window that is still running. The clock does not move here,
  // so the fresh data alone must open the window.
  window.Arm(2);
  window.DataArrived(2);
  EXPECT_TRUE(window.Accept(2, 1000)) << "type 2 ends with fresh data";
  window.Arm(0);
  EXPECT_FALSE(window.Armed()) << "type 0 never ignores";
}

TEST(BrisaRules, LevelUnderTheFinger) {
  struct Case {
    int x, level;
  } cases[] = {{90, 0}, {100, 0}, {101, 1}, {150, 50}, {199, 99}, {200, 100}, {260, 100}};
  // The bar starts at x 100 and is 100 wide, so each pixel is one level, and positions beyond its
  // ends are held at 0 and 100. The zero width below must give 0 rather than a division by zero.
  for (const Case& c : cases) EXPECT_EQ(BrisaLevelFromX(c.x, 100, 100), c.level) << c.x;
  EXPECT_EQ(BrisaLevelFromX(150, 100, 0), 0);
  EXPECT_EQ(BrisaBarColor(false, 488), QColor(255, 213, 0)) << "Sync mode shows amber";
  EXPECT_EQ(BrisaBarColor(true, 1200), QColor(255, 255, 255)) << "no colour for infrared";
  EXPECT_NE(BrisaBarColor(true, 470), BrisaBarColor(true, 630));
}

TEST(LightIndicators, EpiLedStepsAndFibreLightPositions) {
  // The arguments are the indicator's step, the channel's step and its switch. Just the matching
  // step stands out, so step 2 stays dark at position 3: the row is a pointer, not a filling bar.
  EXPECT_EQ(EpiLedIndicator(3, 3, true), QStringLiteral("fervolux_on.png"));
  EXPECT_EQ(EpiLedIndicator(3, 3, false), QStringLiteral("fervolux_off_light.png"));
  EXPECT_EQ(EpiLedIndicator(2, 3, true), QStringLiteral("fervolux_off.png"));
  const QStringList scale{"10", "20", "40", "60", "80", "100%"};
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(EpiLedScaleText(k), scale[k - 1]);
  // Columns count from the left but positions from the right, so the texts are read through the
  // position of each column.
  QStringList fromLeft;
  for (int j = 0; j < 6; ++j) fromLeft << FervoluxScaleText(FervoluxPositionAtColumn(j));
  EXPECT_EQ(fromLeft, (QStringList{"32", "16", "8", "4", "2", "1"})) << "darkest on the left";
  EXPECT_EQ(FervoluxPositionAtColumn(5), 1) << "position 1 lights the rightmost indicator";
  EXPECT_EQ(FervoluxIndicator(1, 1), QStringLiteral("fervolux_on.png"));
  EXPECT_EQ(FervoluxIndicator(2, 1), QStringLiteral("fervolux_off.png"));
}

}  // namespace

// The guide wizard's rules without a window: guide marks, page comparison,
// codes, stand pictures, AutoShot names, the break's notice and the
// geometry of pictures, grids and the enlarged live image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "WizardFixture.h"
#include "WizardRules.h"

using namespace wizard;
using wizardtest::Button;

TEST(WizardLiveEffect, TheMarkEachPageAsksFor) {
  struct Case {
    int kind;
    bool crop, apply, setting, offFocus;
    int guide;
    int expected;
  };
  const Case cases[] = {
      {1, false, true, false, false, 0, 0},     // PH_RING with the marks switched off
      {21, false, true, false, false, 0, 21},   // MEMORY whatever the setting
      {1, false, false, false, false, 0, 1},    // the setting not applied
      {1, false, true, true, false, 0, 1},
      {3, false, true, true, false, 0, 0},      // SAMPLE draws no mark here
      {0, false, true, true, true, 0, 15},      // no mark: the focus bar
      {0, false, true, true, true, 3, 24},      // on the FL guide by brightness
      {0, false, true, true, false, 3, 0},
      {12, true, true, true, false, 0, -1},     // the crop dialog shows the plain frame
      {16, false, true, true, false, 0, 16},
  };
  for (const Case& c : cases) {
    LiveEffectInputs in;
    in.kind = c.kind;
    in.cropShown = c.crop;
    in.applySetting = c.apply;
    in.liveEffectSetting = c.setting;
    in.effectOffFocus = c.offFocus;
    in.guideIndex = c.guide;
    EXPECT_EQ(CurrentLiveEffectFor(in), c.expected) << "kind " << c.kind << " apply " << c.apply;
  }
  EXPECT_EQ(LiveEffectKindName(12), "KOHLER");
  EXPECT_EQ(LiveEffectKindName(24), "FOCUS_BAR_BRIGHTNESS");
  EXPECT_EQ(LiveEffectKindName(25), "Unknown");
  EXPECT_EQ(LiveEffectKindName(-1), "Unknown");
}

TEST(WizardPages, ADifferenceAnywhereAndANaNLimitCount) {
  FrameView a, b;
  EXPECT_FALSE(FrameViewDiffers(a, b));
  b.frameButtons[5].done = 1;
  EXPECT_TRUE(FrameViewDiffers(a, b));
  b = a;
  b.dye.emHigh = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(FrameViewDiffers(a, b));
  a.dye.emHigh = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(FrameViewDiffers(a, b)) << "not a number on both sides is still a difference";
  b = FrameView{};
  b.position[9] = 3;
  EXPECT_TRUE(FrameViewDiffers(FrameView{}, b));
}

TEST(WizardCodes, EachCodeNamesItsSlot) {
  FrameView v;
  v.blockCount = 8;
  for (int i = 0; i < 8; ++i) v.blockButtons[i].code = 100 + i;
  v.frameCount = 3;
  for (int i = 0; i < 3; ++i) v.frameButtons[i].code = 400 + i;
  v.choiceCount = 1;
  v.choiceButtons[0].code = 200;
  v.tipsCount = 2;
  v.tipsButtons[0].code = 300;
  v.tipsButtons[1].code = 301;
  v.navigationButtons[0].code = 501;
  v.navigationButtons[1].code = 502;
  struct Case {
    int code;
    bool listOpen;
    int step;
    bool leave;
  };
  const Case cases[] = {
      {2200, false, 100, false}, {2207, false, 107, false},
      {2200, true, -1, true},    {2201, true, 100, false}, {2208, true, 107, false},  // phone GroupButton9
      {2212, false, 402, false}, {2213, false, -1, false},                            // past the count
      {2221, false, 401, false}, {2300, false, 400, false}, {2310, false, 200, false},
      {2311, false, -1, false},  {2331, false, 301, false}, {2401, false, 502, false},
      {2411, false, 502, false}, {2410, false, 501, false}, {2412, false, -1, false},
      {2199, false, -1, false},
  };
  for (const Case& c : cases) {
    const ResolvedCode r = ResolveGuideCode(v, c.code, c.listOpen);
    EXPECT_EQ(r.stepCode, c.step) << c.code;
    EXPECT_EQ(r.leave, c.leave) << c.code;
  }
  // The extend button acts by the page's extend code.
  const int extend[][2] = {{1, -1}, {2, -1}, {3, 506}, {4, 1}, {5, -1}};
  for (const auto& e : extend) {
    v.extendCode = e[0];
    const ResolvedCode r = ResolveGuideCode(v, 2320, false);
    EXPECT_EQ(r.stepCode, e[1]) << e[0];
    EXPECT_EQ(r.toXyz, e[0] == 1 || e[0] == 2) << e[0];
  }
}

TEST(WizardStand, PictureAndHighlightByAreaBodyAndFilters) {
  struct Case {
    int area, body;
    bool two;
    const char* picture;
    QRect highlight;
  };
  const Case cases[] = {
      {500, 0, false, "Ka7-E-1-left.png", QRect(QPoint(10, 56), QPoint(37, 98))},
      {999, 0, false, "Ka7-E-1-front.png", QRect(QPoint(0, 0), QPoint(7, 9))},
      {999, 1, true, "Ka7-A-2-front.png", QRect(QPoint(0, 0), QPoint(7, 9))},
      // 520..1049 x 20..499 on the E body; the A body moves right by 70 and down by 30 at the bottom.
      {100, 0, false, "Ka7-E-1-right.png", QRect(QPoint(37, 1), QPoint(74, 47))},
      {100, 1, false, "Ka7-A-1-right.png", QRect(QPoint(42, 1), QPoint(79, 50))},
      {700, 0, true, "Ka7-E-2-front.png", QRect(QPoint(42, 79), QPoint(62, 98))},
  };
  for (const Case& c : cases) {
    const StandArea s = StandAreaFor(c.area, c.body, c.two);
    EXPECT_EQ(s.picture, QString::fromLatin1(c.picture)) << c.area;
    EXPECT_EQ(s.highlight, c.highlight) << c.area << " body " << c.body;
  }
}

TEST(WizardAutoShot, NamesAndTextLines) {
  EXPECT_EQ(AutoShotPictureName(1, 0, {}, 0, 0), "BF_1_001.png");
  EXPECT_EQ(AutoShotPictureName(1, 0, {}, 0, 1), "BF_1_002.png");
  EXPECT_EQ(AutoShotPictureName(1, 6, {}, 2, 11), "P_BF_KOHLER_3_012.png");
  EXPECT_EQ(AutoShotPictureName(1, 12, {}, 0, 0), "Unknown12_1_001.png");
  EXPECT_EQ(AutoShotPictureName(2, 0, "Focus", 0, 4), "Focus_05.png");
  EXPECT_EQ(AutoShotTextBase(1, 3, {}), "FL");
  EXPECT_EQ(AutoShotTextBase(1, 9, {}), "P_VREX_VREX");
  EXPECT_EQ(AutoShotTextBase(3, 0, "Help1"), "Help1");
  EXPECT_EQ(AutoShotTextLine(1, 0, 1, "Turn the nosepiece.\nFocus.\r"), "1_002\tTurn the nosepiece.|Focus.@\n");
  EXPECT_EQ(AutoShotTextLine(2, 5, 0, "A"), "01\tA\n");
  EXPECT_EQ(AutoShotFolderName(1, false), "/AutoShot_Guide/");
  EXPECT_EQ(AutoShotFolderName(2, false), "/AutoShot_GuideSub/");
  EXPECT_EQ(AutoShotFolderName(3, false), "/AutoShot_GuideHint/");
  EXPECT_EQ(AutoShotFolderName(1, true), "/AutoShot_Graph/");
}

TEST(WizardAutoShot, TheWalkPressesNextThenChoicesThenAnswers) {
  FrameView v;
  v.navigationButtons[1].code = 502;
  v.navigationButtons[1].shown = 1;
  EXPECT_EQ(AutoShotNextCode(v), 502);
  v.navigationButtons[1].shown = 0;
  v.frameCount = 3;
  v.frameButtons[0] = Button(400, "a");
  v.frameButtons[1] = Button(401, "b");
  v.frameButtons[2] = Button(402, "c", false);
  EXPECT_EQ(AutoShotNextCode(v), 401);
  v.frameCount = 0;
  v.choiceCount = 2;
  v.choiceButtons[0] = Button(200, "No");
  v.choiceButtons[1] = Button(201, "Yes");
  EXPECT_EQ(AutoShotNextCode(v), 201);
  v.choiceCount = 0;
  v.extendCode = 4;
  EXPECT_EQ(AutoShotNextCode(v), -1) << "a Finished page ends the walk";
  v.extendCode = 0;
  EXPECT_EQ(AutoShotNextCode(v), 502);
}

TEST(WizardTexts, DyeLabelsAndTheBreak) {
  EXPECT_EQ(ShortDyeLabel("DAPI-DNA.txt"), "DAPI-DNA...");
  EXPECT_EQ(ShortDyeLabel("EGFP.txt"), "EGFP.txt");
  const BreakTexts t{"Break time.", "Motorized shutters are closed.", "When opened, close the shutters of the FL turret."};
  EXPECT_EQ(BreakMessage(t, true, true),
            "Break time.\n\nMotorized shutters are closed.\nWhen opened, close the shutters of the FL turret.");
  EXPECT_EQ(BreakMessage(t, false, true), "Break time.\n\nWhen opened, close the shutters of the FL turret.");
  EXPECT_EQ(BreakMessage(t, false, false), "Break time.");
}

TEST(WizardGeometry, PictureFitsAndFloatingPicture) {
  const PictureFit fit = FitPicture(QSize(1400, 1050), QSize(700, 700));
  EXPECT_DOUBLE_EQ(fit.k, 0.5);
  EXPECT_EQ(fit.fitted, QRect(0, 87, 700, 525));
  EXPECT_EQ(fit.Map(QPoint(100, 100)), QPoint(50, 137));
  // A picture that did not load fits as nothing (no division by its size).
  EXPECT_EQ(FitPicture(QSize(0, 0), QSize(700, 700)).fitted, QRect());
  // A 744 x 252 picture over a 336-pixel tile: box 224 x 74, the picture 218 x 74.
  const QRect tile(100, 50, 336, 252);
  const QRect box = FloatingBox(tile, QRect(0, 0, 1000, 600), 1.0f);
  EXPECT_EQ(box, QRect(380, 92, 224, 74));
  EXPECT_EQ(FloatingPictureSize(QSize(744, 252), box.size()), QSize(218, 74));
  // Less than twice as wide as high: a quarter higher.
  EXPECT_EQ(FloatingPictureSize(QSize(300, 200), box.size()), QSize(138, 92));
  EXPECT_EQ(FloatingPictureSize(QSize(), box.size()), QSize());
  // Near the area's right end the box moves left to end 8 before it.
  EXPECT_EQ(FloatingBox(QRect(600, 50, 336, 252), QRect(0, 0, 1000, 600), 1.0f).left(), 999 - 8 - 224);
}

TEST(WizardGeometry, EnlargedLiveImageSteps) {
  // 1000 x 600: 992 x 592, then 960 x 540 centred, then 704 x 528 centred.
  EXPECT_EQ(EnlargedLiveRect(QSize(1000, 600), 1.0f), QRect(148, 36, 704, 528));
  // 968 x 728 leaves 960 x 720 after the margins: already in steps and 4:3.
  EXPECT_EQ(EnlargedLiveRect(QSize(968, 728), 1.0f), QRect(4, 4, 960, 720));
}

TEST(WizardGeometry, ChoiceGrids) {
  // Five condition buttons in three columns: two rows of 132 squares.
  const ChoiceGrid squares = LayOutChoiceGrid(QRect(0, 0, 600, 400), 5, 3, true, false, 1.0f);
  ASSERT_EQ(squares.cells.size(), 5);
  EXPECT_EQ(squares.button, QSize(132, 132));
  EXPECT_EQ(squares.cells[0].topLeft(), QPoint(51, 45));
  EXPECT_EQ(squares.cells[2].topLeft(), QPoint(51 + 2 * 183, 45));
  EXPECT_EQ(squares.cells[3].topLeft(), QPoint(51, 45 + 177));
  // Four body buttons in two columns: 284 wide on a tablet, 248 on a phone.
  EXPECT_EQ(LayOutChoiceGrid(QRect(0, 0, 700, 300), 4, 2, false, false, 1.0f).button, QSize(284, 48));
  EXPECT_EQ(LayOutChoiceGrid(QRect(0, 0, 600, 300), 4, 2, false, true, 1.0f).button, QSize(248, 48));
  EXPECT_TRUE(LayOutChoiceGrid(QRect(0, 0, 600, 300), 4, 0, false, true, 1.0f).cells.isEmpty());
  // Too narrow an area: the buttons narrow, 8 apart and from the edges.
  const ChoiceGrid narrow = LayOutChoiceGrid(QRect(0, 0, 464, 300), 4, 2, false, true, 1.0f);
  EXPECT_EQ(narrow.button, QSize(220, 48));
  EXPECT_EQ(narrow.cells[1].left(), 8 + 220 + 8);
  // Caption, second caption and value: a line's height each.
  for (const auto& [lines, height] : {std::pair{1, 48}, {2, 48}, {3, 66}, {4, 88}})
    EXPECT_EQ(LayOutChoiceGrid(QRect(0, 0, 700, 400), 3, 1, false, false, 1.0f, lines).button.height(), height) << lines;
}

// The rules of the camera form and dialogs: tool states, the live view's
// place, the crop rectangles and their drag, the exposure slider's scale, and
// the region-of-interest steps.
#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include "CameraFormRules.h"

using namespace camforms;

// Feeds plain values to the rule functions of camforms and compares what comes back, with no
// widget or camera in between. The larger tests walk a local table of cases, and SCOPED_TRACE
// names the row that failed. Lengths are in camera pixels on a sensor of 1280 x 960, except where
// a screen rectangle, a drag offset or a slider row goes in. The dialog and form tests rely on the
// same numbers, so a rule changed here shows up there as well.
TEST(CameraRules, ToolStatesFollowTheCamera) {
  struct Case {
    bool open, streaming, frame, live;
    // The flags stand in the order of the tool codes 6007 to 6013, so the first is 6007 and the
    // third, 6009, is the capture tool.
    std::array<bool, 7> on;
  } cases[] = {
      {false, false, true, false, {false, false, false, false, false, false, false}},
      {true, false, false, false, {true, false, false, false, true, true, true}},
      {true, false, true, false, {true, false, true, false, true, true, true}},
      {true, true, false, true, {false, true, false, true, true, true, true}},
      {true, true, true, true, {false, true, true, true, true, true, true}},
      // Started, no picture of this stream yet: not live, nothing to stop or balance.
      {true, true, false, false, {false, false, false, false, true, true, true}},
      {true, true, true, false, {false, false, true, false, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.open << c.streaming << c.frame << c.live);
    EXPECT_EQ(ToolStates(c.open, c.streaming, c.frame, c.live), c.on);
  }
  EXPECT_EQ(ToolPicture(6007), "Live_Play_64x64.png");
  EXPECT_EQ(ToolPicture(6013), "Live_ROI_64x64.png");
  // 6014 is one past the last tool, and a code without a picture gives an empty name.
  EXPECT_TRUE(ToolPicture(6014).isEmpty());
}

// The free area is the form below the title. Low case: 695 - 48 leaves 647 rows, 647 * 4 / 3 gives
// 862 columns, and (1024 - 862) / 2 puts the left edge at 81. Narrow case: 800 columns need 600
// rows, centred in the 740 that are free. The view never grows past 1280 x 960, and with a title
// taller than the form it shrinks to 1 x 1 instead of a negative size.
TEST(CameraRules, LiveViewKeepsFourToThreeInTheFreeArea) {
  struct Case {
    int w, h, title;
    QRect view;
  } cases[] = {
      {1400, 1100, 60, QRect(60, 60 + 40, 1280, 960)},  // room to spare: the sensor's own size, centred
      {1024, 695, 48, QRect(81, 48, 862, 647)},          // low: the height left decides
      {800, 800, 60, QRect(0, 60 + (740 - 600) / 2, 800, 600)},  // narrow: the width decides
      {800, 20, 60, QRect(399, 60, 1, 1)},               // no room at all: still a rectangle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(LiveViewRect(c.w, c.h, c.title), c.view);
  }
  // The label takes three quarters of the view each way and sits in its middle: 600 of 800 columns
  // starting at 100, 450 of 600 rows starting at 60 + 75 = 135.
  EXPECT_EQ(CaptureLabelRect(QRect(0, 60, 800, 600)), QRect(100, 135, 600, 450));
}

// The flag appends rows and leaves the first three in place, so a row index below 3 means the same
// rate in both lists.
TEST(CameraRules, FrameRateRows) {
  EXPECT_EQ(FrameRateRows(false), (QStringList{"1.0", "3.0", "5.0"}));
  EXPECT_EQ(FrameRateRows(true), (QStringList{"1.0", "3.0", "5.0", "10.0", "15.0", "30.0"}));
}

// The margins are split evenly: (1280 - 960) / 2 = 160 and (960 - 720) / 2 = 120.
// QRect::bottomRight is the last pixel inside, hence 160 + 960 - 1 = 1119 and not 1120.
TEST(CameraRules, CropSizesAreCentredOnTheSensor) {
  EXPECT_TRUE(CenteredCrop(0).isEmpty());
  const QRect big = CenteredCrop(1);
  EXPECT_EQ(big.topLeft(), QPoint(160, 120));
  EXPECT_EQ(big.bottomRight(), QPoint(1119, 839));
  const QRect small = CenteredCrop(2);
  EXPECT_EQ(small.topLeft(), QPoint(240, 180));
  EXPECT_EQ(small.bottomRight(), QPoint(1039, 779));
  EXPECT_EQ(CropButtonText(0), "OFF");
  EXPECT_EQ(CropButtonText(1), "960 x 720");
  EXPECT_EQ(CropButtonText(2), "800 x 600");
}

// The position plays no part, so a rectangle dragged off centre still finds its button. The size
// must match exactly: 961 columns already count as index 0, the same as an empty rectangle.
TEST(CameraRules, CropIndexFromTheSizeAlone) {
  EXPECT_EQ(MatchCropIndex(QRect(0, 0, 800, 600)), 2);
  EXPECT_EQ(MatchCropIndex(QRect(300, 200, 960, 720)), 1);
  EXPECT_EQ(MatchCropIndex(QRect(0, 0, 961, 720)), 0);
  EXPECT_EQ(MatchCropIndex(QRect()), 0);
}

TEST(CameraRules, DraggedCropStaysOnTheSensor) {
  const QRect start = CenteredCrop(1);  // (160,120)-(1119,839)
  struct Case {
    QPoint offset;
    // Screen pixels per camera pixel, so the offset is divided by it: 10 / 0.5 moves the rectangle
    // 20 columns, from 160 to 180. In the second row 3 / 0.296875 is 10.1, which becomes 10, and
    // -3 becomes -10.
    double scale;
    QPoint topLeft, bottomRight;
  } cases[] = {
      {{10, 5}, 0.5, {180, 130}, {1139, 849}},        // screen pixels to camera pixels
      {{3, -3}, 0.296875, {170, 110}, {1129, 829}},   // truncated toward zero both ways
      {{-5000, -5000}, 1.0, {0, 0}, {959, 719}},      // far up and left: stops at 0
      {{5000, 5000}, 1.0, {320, 240}, {1279, 959}},   // far down and right: the last column and row of the sensor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset.x() << "," << c.offset.y());
    const QRect r = DraggedCrop(start, c.offset, c.scale);
    EXPECT_EQ(r.topLeft(), c.topLeft);
    EXPECT_EQ(r.bottomRight(), c.bottomRight);
    // Reaching an edge must stop the move, not cut the rectangle: 960 columns leave the left edge
    // 0 to 320, and 720 rows leave the top 0 to 240.
    EXPECT_EQ(r.size(), start.size());
  }
  EXPECT_EQ(DraggedCrop(QRect(), {50, 50}, 1.0), QRect());
  // A scale of 0 cannot be divided by, so the rectangle comes back unmoved.
  EXPECT_EQ(DraggedCrop(start, {50, 50}, 0.0), start);
}

TEST(CameraRules, ExposureSliderScaleAndItsInverse) {
  // Stops at 124 and 424: three segments of 100 rows.
  const QRect area(0, 100, 48, 348);
  // The inset is taken off both ends: 100 + 24 = 124 at the top and 100 + 348 - 24 = 424 at the
  // bottom.
  const int inset = 24;
  struct Case {
    int y;
    float value;
  } cases[] = {
      {424, 30.0f},    {374, 515.0f},    {324, 1000.0f},  {274, 5500.0f}, {224, 10000.0f},
      {124, 100000.0f}, {50, 100000.0f}, {500, 30.0f},
  };
  // Each segment is linear by itself: 30 to 1000, 1000 to 10000 and 10000 to 100000, going up. Row
  // 374 is halfway up the first, so 30 + 970 / 2 = 515; row 274 is halfway up the second, so 5500.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_NEAR(ExposureAtY(area, inset, c.y), c.value, 0.5f);
    // Rows beyond the stops share the value of the stop, so they have no way back: 50 and 124 both
    // give 100000, and the inverse answers 124.
    if (c.y >= 124 && c.y <= 424) {
      EXPECT_EQ(YOfExposure(area, inset, c.value), c.y);
    }
  }
  // The camera's own limits are narrowed to the slider's 30 to 100000; a limit already inside,
  // such as 45, is kept.
  EXPECT_EQ(UsableExposureMin(10.0f), 30.0f);
  EXPECT_EQ(UsableExposureMin(45.0f), 45.0f);
  EXPECT_EQ(UsableExposureMax(2000000.0f), 100000.0f);
}

TEST(CameraRules, RegionSizesStepDownAndBack) {
  QSize s(1280, 960);
  QList<QSize> seen;
  for (int i = 0; i < 5; ++i) {
    s = NextRoiSize(s);
    seen << s;
  }
  // Five steps show the wrap: the fourth returns from the smallest size to the full sensor, and
  // the fifth begins the round again.
  EXPECT_EQ(seen, (QList<QSize>{{960, 720}, {640, 480}, {320, 240}, {1280, 960}, {960, 720}}));
  EXPECT_EQ(CenteredRoiOffset({640, 480}), QPoint(320, 240));
  // The largest offset is what the region leaves free, here 1280 - 960 = 320 columns and 960 - 720
  // = 240 rows.
  EXPECT_EQ(ClampRoiOffset({640, 0}, {960, 720}), QPoint(320, 0));
  EXPECT_EQ(ClampRoiOffset({-320, -240}, {960, 720}), QPoint(0, 0));
  EXPECT_EQ(ClampRoiOffset({0, 480}, {960, 720}), QPoint(0, 240));
}

// A direction needs both free room and a pitch the sensor can step by: 240 is ten blocks of 24
// rows, 320 is not a whole number of them. A pitch of 100 switches left and right off although
// both sides have room. Centre depends on the offset alone and goes off once the region is in the
// middle, which the full sensor at (0, 0) is too.
TEST(CameraRules, PositionButtonsByRegionAndPitch) {
  struct Case {
    const char* name;
    QSize size;
    QPoint offset;
    int px, py;
    bool left, right, up, down, center;
  } cases[] = {
      {"full sensor", {1280, 960}, {0, 0}, 320, 240, false, false, false, false, false},
      {"pitch 320 down is no 24-row step", {960, 720}, {0, 0}, 320, 320, false, true, false, false, true},
      {"pitch 240 down", {960, 720}, {0, 0}, 320, 240, false, true, false, true, true},
      {"at the right edge", {960, 720}, {320, 0}, 320, 240, true, false, false, true, true},
      {"centred", {640, 480}, {320, 240}, 320, 240, true, true, true, true, false},
      {"pitch 100 across", {640, 480}, {320, 240}, 100, 240, false, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PositionButtons b = PositionButtonStates(c.size, c.offset, c.px, c.py);
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.right, c.right);
    EXPECT_EQ(b.up, c.up);
    EXPECT_EQ(b.down, c.down);
    EXPECT_EQ(b.center, c.center);
  }
}

TEST(CameraRules, GainTexts) {
  EXPECT_TRUE(AutoGainEnabled(1, 1, 18));
  EXPECT_TRUE(AutoGainEnabled(18, 1, 18));
  // Both ends of the range belong to it, so 18 passes and 19 does not.
  EXPECT_FALSE(AutoGainEnabled(19, 1, 18));
  EXPECT_FALSE(AutoGainEnabled(-1, 1, 18));
  // The first line names the mode in force, the second the mode a press leads to.
  EXPECT_EQ(AutoGainText(true), "AutoGain\n->Manual");
  EXPECT_EQ(AutoGainText(false), "Manual\n->AutoGain");
  EXPECT_EQ(DecimalOrZero("12"), 12);
  EXPECT_EQ(DecimalOrZero(""), 0);
  // The whole text has to be a number; the leading 1 is not picked out.
  EXPECT_EQ(DecimalOrZero("1x"), 0);
}

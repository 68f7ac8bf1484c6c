// The Z gauge's ruler and the track pad's scale bar, path, marks and field of view.
#include "FrameStage.h"
#include "NamePredicates.h"
#include "QmcData.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "SkinEnv.h"
#include "StageView.h"
#include "StoredPositions.h"
#include "ToolkitTestEnv.h"

#include <gtest/gtest.h>

using namespace stage;

TEST(StageView, ZRulerStepsBySpan) {
  struct Row {
    int64_t span, major, minor;
  };
  const Row rows[] = {{17500, 10000, 1000},  {17499, 1000, 100},      {175000000, 10000000, 1000000},
                      {1000000000, 10000000, 1000000}, {17, 1, 1}, {175, 100, 10}, {0, 1, 1}};
  for (const Row& r : rows) {
    const RulerSteps s = ZRulerSteps(r.span);
    EXPECT_EQ(s.major, r.major) << r.span;
    EXPECT_EQ(s.minor, r.minor) << r.span;
  }
}

TEST(StageView, TicksLabelsAndTheCurrentPosition) {
  int64_t first = 0, last = 0;
  TickRange(100000, 117500, 0, 1000, &first, &last);
  EXPECT_EQ(first, 99000);
  EXPECT_EQ(last, 118000);
  TickRange(-2400, 2400, 0, 1000, &first, &last);
  EXPECT_EQ(first, -3000);
  EXPECT_EQ(last, 3000);
  EXPECT_TRUE(IsMajorTick(-20000, 10000));
  EXPECT_FALSE(IsMajorTick(21000, 10000));
  EXPECT_EQ(TickLabel(100000), "100.00um");
  EXPECT_EQ(TickLabel(-1500), "-1.50um");
  // 0.4 minor steps above a major tick: its label is the one next to the current line.
  EXPECT_TRUE(TickNearCurrent(110400, 110000, 0, 1000));
  EXPECT_FALSE(TickNearCurrent(111001, 110000, 0, 1000));
  EXPECT_TRUE(TickNearCurrent(1610400, 110000, 1500000, 1000));  // relative to an origin
  // Z of a tick keeps fractions of a micrometre: 12345 nm is 1234 hundredths.
  EXPECT_EQ(TickToZ(12345, 0), 1234);
  EXPECT_EQ(ZToNm(1234), 12340);
}

TEST(StageView, RelativeRangeTexts) {
  g_appConfig.zRelative = true;
  InitQmcMetaData(g_sMetaData);
  g_sMetaData.iZRange[0] = 0;
  g_sMetaData.iZRange[1] = 1000000;
  const StageSnapshot s = ReadStageSnapshot(150000, -1, -1);
  EXPECT_EQ(FormatHundredths(s.zMax - s.zOrigin, true), "8500.00um");
  EXPECT_EQ(FormatHundredths(s.zMin - s.zOrigin, true), "-1500.00um");
  g_appConfig.zRelative = false;
  EXPECT_EQ(ReadStageSnapshot(150000, -1, -1).zOrigin, 0);
}

TEST(StageView, ScaleBar) {
  struct Row {
    double visible;
    double step;
    const char* label;
  };
  const Row rows[] = {{2000, 1000, "1.0mm"}, {100, 10, "10.0um"}, {110, 100, "100.0um"},
                      {50000, 10000, "10.0mm"}, {0.5, 0.1, "0.1um"}, {1.1, 1, "1.0um"}};
  for (const Row& r : rows) {
    const ScaleBar b = ScaleBarFor(r.visible);
    EXPECT_DOUBLE_EQ(b.stepUm, r.step) << r.visible;
    EXPECT_EQ(b.label, QString::fromLatin1(r.label)) << r.visible;
  }
}

TEST(StageView, LocusKeepsPointsAHundredMicronsApart) {
  QList<QPoint> path;
  EXPECT_TRUE(LocusAccepts(path, QPoint(0, 0)));
  path << QPoint(0, 0);
  EXPECT_FALSE(LocusAccepts(path, QPoint(0, 0)));
  EXPECT_FALSE(LocusAccepts(path, QPoint(990, 0)));   // 99 um
  EXPECT_TRUE(LocusAccepts(path, QPoint(1000, 0)));   // 100 um
  EXPECT_TRUE(LocusAccepts(path, QPoint(600, 800)));
  // Far jumps: the squared distance does not overflow (50000 units = 5 mm and more).
  EXPECT_TRUE(LocusAccepts(path, QPoint(50000, 50000)));
  EXPECT_TRUE(LocusAccepts(path, QPoint(-570000, 375000)));
}

TEST(StageView, TrackPadPathIsBounded) {
  FrameTrackPad pad;
  for (int i = 0; i <= FrameTrackPad::kMaxLocusPoints; ++i) pad.AddLocusPoint(QPoint(i * 1000, 0));
  EXPECT_EQ(pad.lstLocus.size(), FrameTrackPad::kMaxLocusPoints);
  EXPECT_EQ(pad.lstLocus.first(), QPoint(1000, 0));
  pad.AddLocusPoint(pad.lstLocus.last() + QPoint(10, 0));
  EXPECT_EQ(pad.lstLocus.size(), FrameTrackPad::kMaxLocusPoints);
}

TEST(StageView, FieldOfViewIsAtLeastTwentyFivePixels) {
  double hw = 0, hh = 0;
  // 1 um x 0.75 um at zoom 1 is 10 px wide: widened to 25 keeping the aspect ratio.
  FieldOfViewHalf(1.0, 0.8, 1.0, 1.0, 25, &hw, &hh);
  EXPECT_DOUBLE_EQ(2 * hw, 25.0);
  EXPECT_DOUBLE_EQ(hh / hw, 0.8);
  FieldOfViewHalf(100.0, 75.0, 1.0, 1.0, 25, &hw, &hh);
  EXPECT_DOUBLE_EQ(hw, 500.0);
  EXPECT_DOUBLE_EQ(hh, 375.0);
}

TEST(StageView, MarksBySourceAndKind) {
  QList<MemoryXYZ> user;
  user << MemoryXYZ{1, kUnsetCoordinate, 100, 200}   // X and Y only: the pad
       << MemoryXYZ{2, 5000, kUnsetCoordinate, kUnsetCoordinate}  // Z only: the gauge
       << MemoryXYZ{0, 6000, 300, 400};              // both
  MemoryXYZ body[4];
  body[1] = MemoryXYZ{0, 7000, 500, 600};
  StageSnapshot s;
  BuildStageMarks(s, user, body, true, false, 1, 2);
  ASSERT_EQ(s.zMarks.size(), 3);
  EXPECT_EQ(s.zMarks[0].label, "T2");
  EXPECT_EQ(s.zMarks[1].label, "T3");
  EXPECT_TRUE(s.zMarks[1].highlighted);
  EXPECT_EQ(s.zMarks[2].label, "M2");
  EXPECT_FALSE(s.zMarks[2].highlighted);
  ASSERT_EQ(s.xyMarks.size(), 2);  // body XY not valid
  EXPECT_EQ(s.xyMarks[0].label, "T1");
  EXPECT_EQ(s.xyMarks[1].label, "T3");
  BuildStageMarks(s, user, body, false, true, 0, 1);
  ASSERT_EQ(s.xyMarks.size(), 3);
  EXPECT_TRUE(s.xyMarks[2].highlighted);
  EXPECT_EQ(s.zMarks.size(), 2);
}

TEST(StageView, GaugeMapsRowsToZ) {
  InitQmcMetaData(g_sMetaData);
  g_sMetaData.iZRange[0] = 0;
  g_sMetaData.iZRange[1] = 1000000;
  FrameZIndicator gauge;
  gauge.resize(200, 500);
  gauge.show();
  gauge.UpdateScene();
  gauge.dBaseZoom = gauge.viewport()->height() / 1000000.0;
  gauge.ApplyZoom();
  gauge.CenterOn(QPointF(0, 500000));
  const QRectF scene = gauge.sceneRect();
  EXPECT_EQ(scene.top(), 0.0);
  EXPECT_EQ(scene.height(), 1000000.0);
  EXPECT_DOUBLE_EQ(scene.center().x(), 0.0);
  EXPECT_NEAR(scene.width() / scene.height(),
              static_cast<double>(gauge.viewport()->width()) / gauge.viewport()->height(), 1e-9);
  EXPECT_NEAR(gauge.PosToZ(0), 1000000, 4000);
  EXPECT_NEAR(gauge.PosToZ(gauge.viewport()->height()), 0, 4000);
  EXPECT_LT(gauge.RowOfZ(900000), gauge.RowOfZ(100000));  // larger values higher
  gauge.LoadImages();
  EXPECT_EQ(gauge.imgGauge[0].size(), QSize(2, 64));
  EXPECT_EQ(gauge.imgGauge[1].height(), 500 - 128);
  EXPECT_EQ(gauge.imgBalloon.size(), QSize(42, 32));
  // The texts of the range's ends ("10000.00um") lie right of the scale
  // line and its ticks, inside the gauge, one at its top, one at its bottom.
  QFont font;
  SetSkinPixelSize(font, 14);
  const QFontMetrics metrics(font);
  const int scaleRight = 42 + gauge.imgGauge[0].width() + 10;
  for (bool top : {true, false}) {
    const QRect text = gauge.RangeTextRect(top, metrics);
    EXPECT_GT(text.left(), scaleRight) << top;
    EXPECT_GE(text.width(), metrics.horizontalAdvance(QStringLiteral("10000.00um"))) << top;
    EXPECT_TRUE(gauge.viewport()->rect().contains(text)) << top;
    EXPECT_EQ(top ? text.top() : text.bottom(), top ? 0 : gauge.viewport()->height() - 1);
  }
}

// Labels of marks at one place are stacked, none covers another; a lone
// label stays centred on its point.
TEST(StageView, MarkLabelsAtOnePlaceDoNotCoverEachOther) {
  const QSize label(24, 17);
  struct Case {
    const char* what;
    QList<QPoint> points;
  };
  for (const Case& c : {Case{"alone", {QPoint(100, 100)}}, Case{"M1 on T1", {QPoint(100, 100), QPoint(100, 100)}},
                        Case{"three close", {QPoint(100, 100), QPoint(104, 103), QPoint(98, 99)}},
                        Case{"apart", {QPoint(10, 10), QPoint(200, 200)}}}) {
    SCOPED_TRACE(c.what);
    const QList<QRect> placed = PlaceMarkLabels(c.points, QList<QSize>(c.points.size(), label));
    ASSERT_EQ(placed.size(), c.points.size());
    EXPECT_EQ(placed[0].center(), c.points[0]);
    for (int i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].size(), label);
      for (int j = 0; j < i; ++j) EXPECT_FALSE(placed[i].intersects(placed[j])) << i << " covers " << j;
    }
  }
}

// The image pipeline over synthetic frames: the analyzer's arithmetic
// (threshold, edges, contours, the Koehler circle, the dark-cross disc, focus),
// the compositor's rules (zoom, demosaic, shape choices, overlay measures) and
// a replay of frames through compositor and analyzer thread.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "AppConfig.h"
#include "Defaults.h"
#include "ImageAnalysis.h"
#include "ImageAnalyzer.h"
#include "ImageCreater.h"
#include "TestSupport.h"

namespace {

using namespace analysis;

// A one-pixel-wide, 8-connected circle of 255 on a 0 plane.
void DrawCircle(AnalysisPlane& plane, int cx, int cy, int r) {
  // Midpoint method: starts at (r, 0) and walks one octant until x meets y. The sign of err tells
  // whether the next point keeps its column or moves one inward. For r = 60 it starts at -59, and
  // after the first step it is -56, so x is still 60.
  int x = r, y = 0, err = 1 - r;
  while (x >= y) {
    // Mirrors one octant point into all eight. Points outside the plane are skipped, which lets a
    // test draw a circle larger than the plane.
    const int pts[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
    for (const auto& p : pts)
      if (plane.Inside(cx + p[0], cy + p[1])) plane.at(cx + p[0], cy + p[1]) = 255;
    ++y;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
}

// An RGB frame with bright rings (phase-contrast view) or a bright disc.
QImage RingFrame(int w, int h, QPointF centre, std::initializer_list<double> radii, double width = 6.0) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(QColor(20, 20, 20));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the radius: with width 6 a ring of radius 120 reaches from 117 to 123.
  p.setPen(QPen(QColor(230, 230, 230), width));
  for (double r : radii) p.drawEllipse(centre, r, r);
  return image;
}

QImage DiscFrame(int w, int h, QPointF centre, double r, QColor colour = QColor(240, 240, 240)) {
  QImage image(w, h, QImage::Format_RGB888);
  image.fill(QColor(10, 10, 10));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Without a pen the filled disc ends at r itself; an outline would add half its width.
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(centre, r, r);
  return image;
}

// With nothing to separate, the result is the upper bound less one: 254 for 255 and 199 for 200.
// Nine tenths of 254 is 228.6, cut to 228, the edge threshold the black frame test below expects.
TEST(Analysis, OtsuOnABlackFrameAndOnOneLevel) {
  Histogram black{};
  black[0] = 320 * 240;
  EXPECT_EQ(OtsuThreshold(1, 255, black), 254);
  EXPECT_EQ(static_cast<int>(OtsuThreshold(1, 255, black) * 0.9), 228);
  Histogram one{};
  one[100] = 5000;
  EXPECT_EQ(OtsuThreshold(0, 200, one), 199);
  EXPECT_EQ(OtsuThreshold(5, 6, one), 0) << "no level between the bounds";
  // Two populations: the threshold falls between them.
  Histogram two{};
  // Two equal peaks with nothing between them: any level in the gap separates them equally well,
  // so the test accepts a range and not one value.
  two[40] = 1000;
  two[200] = 1000;
  const int t = OtsuThreshold(1, 255, two);
  EXPECT_GT(t, 40);
  EXPECT_LE(t, 200);
}

// The scale is what turns analysis pixels back into frame pixels: 1280 / 320 = 4. Frames smaller
// than 320 by 240 are not enlarged but keep their size at scale 1.
TEST(Analysis, AnalysisSizeOfFrames) {
  struct Case {
    int w, h;
    double scale;
    int aw, ah;
  } cases[] = {{1280, 960, 4.0, 320, 240}, {320, 240, 1.0, 320, 240}, {640, 480, 2.0, 320, 240}, {100, 80, 1.0, 100, 80}};
  for (const Case& c : cases) {
    const AnalysisSize s = SizeFor(c.w, c.h);
    EXPECT_EQ(s.scale, c.scale) << c.w;
    EXPECT_EQ(s.width, c.aw) << c.w;
    EXPECT_EQ(s.height, c.ah) << c.w;
  }
}

// Each drawn circle yields two records: a circle of kind 0 without a link and a partner of kind 1
// whose link is the circle's id. The compositor's choices below rest on these pairs.
TEST(Analysis, ConcentricContoursGiveFourShapesOuterFirst) {
  AnalysisPlane edges, work;
  edges.Reset(320, 240);
  DrawCircle(edges, 160, 120, 60);
  DrawCircle(edges, 160, 120, 40);
  ShapeExtractor extractor;
  // Scale 4 applies to the results only: the plane holds the centre (160, 120) and radius 60, the
  // records hold (640, 480) and 240.
  extractor.Setup(320, 240, 4.0);
  extractor.TraceShapes(edges, work, 50, 0.7);
  const std::vector<ShapeRecord>& shapes = extractor.Shapes();
  ASSERT_EQ(shapes.size(), 4u);
  const int ids[4] = {1, 2, 3, 4}, kinds[4] = {0, 1, 0, 1}, links[4] = {-1, 1, -1, 3};
  const double radii[4] = {240, 240, 160, 160};  // frame pixels: scale 4
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(shapes[i].id, ids[i]) << i;
    EXPECT_EQ(shapes[i].kind, kinds[i]) << i;
    EXPECT_EQ(shapes[i].link, links[i]) << i;
    EXPECT_NEAR(shapes[i].centerX, 640.0, 4.0) << i;
    EXPECT_NEAR(shapes[i].centerY, 480.0, 4.0) << i;
    EXPECT_NEAR(shapes[i].radiusA, radii[i], 6.0) << i;
  }
  // The circle record is round by definition, so its ratio is exactly 1; the partner's ratio is
  // measured and tells how round the contour is.
  EXPECT_EQ(shapes[0].axisRatio, 1.0);
  EXPECT_GT(shapes[1].axisRatio, 0.95);
}

TEST(Analysis, KohlerCircleWholeAndCutByTheBorder) {
  ShapeExtractor extractor;
  // Scale 1, so the expected values are the drawn ones without conversion.
  extractor.Setup(320, 240, 1.0);
  AnalysisPlane whole;
  whole.Reset(320, 240);
  DrawCircle(whole, 150, 110, 70);
  extractor.FindKohlerCircle(whole);
  ASSERT_EQ(extractor.Shapes().size(), 1u);
  EXPECT_EQ(extractor.Shapes()[0].id, 1);
  EXPECT_EQ(extractor.Shapes()[0].kind, 0);
  EXPECT_NEAR(extractor.Shapes()[0].centerX, 150.0, 1.5);
  EXPECT_NEAR(extractor.Shapes()[0].radiusA, 70.0, 1.5);

  // A field stop larger than the view: only arcs on the left and right remain.
  AnalysisPlane cut;
  cut.Reset(320, 240);
  // Radius 150 around row 120 leaves the plane at top and bottom. At the border the circle is
  // sqrt(150² - 120²) = 90 columns from the centre, so arcs remain only in columns 10 to 70 and
  // 250 to 310. The tolerances are wider for that reason.
  DrawCircle(cut, 160, 120, 150);
  extractor.FindKohlerCircle(cut);
  // Still one record with the same extractor: a search replaces the earlier result and does not
  // add to it.
  ASSERT_EQ(extractor.Shapes().size(), 1u);
  EXPECT_NEAR(extractor.Shapes()[0].centerX, 160.0, 10.0);
  EXPECT_NEAR(extractor.Shapes()[0].centerY, 120.0, 10.0);
  EXPECT_NEAR(extractor.Shapes()[0].radiusA, 150.0, 12.0);

  // A plane without edges must also clear the circle found before, or an old one would stay on
  // display.
  AnalysisPlane empty;
  empty.Reset(320, 240);
  extractor.FindKohlerCircle(empty);
  EXPECT_TRUE(extractor.Shapes().empty());
}

// The analysis runs at a quarter of the frame size here, so a tolerance of 12 frame pixels is 3
// analysis pixels.
TEST(Analysis, DarkCrossDiscAndItsBrightness) {
  AnalyzerCore core;
  core.Process(DiscFrame(1280, 960, {640, 480}, 160), 3);
  const DarkCrossResult& r = core.DarkCross();
  ASSERT_TRUE(r.valid);
  EXPECT_NEAR(r.centerX, 640.0, 12.0);
  EXPECT_NEAR(r.centerY, 480.0, 12.0);
  EXPECT_GT(r.meanBrightness, 0.5);
  // A disc darker than level 12 everywhere: no points, the result stays cleared.
  AnalyzerCore dark;
  // The disc has level 8 on a background of 10, so no pixel of the frame reaches 12.
  dark.Process(DiscFrame(1280, 960, {640, 480}, 160, QColor(8, 8, 8)), 3);
  EXPECT_FALSE(dark.DarkCross().valid);
}

TEST(Analysis, FocusIsZeroWithoutEdgesAndGrowsWithSharpEdges) {
  AnalyzerCore flat;
  QImage grey(1280, 960, QImage::Format_RGB888);
  grey.fill(QColor(128, 128, 128));
  flat.Process(grey, 6);
  EXPECT_EQ(flat.FocusValue(), 0.0);
  AnalyzerCore sharp;
  QImage bars(1280, 960, QImage::Format_RGB888);
  bars.fill(Qt::black);
  QPainter p(&bars);
  // Twenty white bars of 32 pixels with black gaps of the same width give strong edges across the
  // whole frame.
  for (int x = 0; x < 1280; x += 64) p.fillRect(x, 0, 32, 960, Qt::white);
  // The painter has to let go of the image before the analyzer reads it.
  p.end();
  sharp.Process(bars, 6);
  EXPECT_GT(sharp.FocusValue(), 0.0);
  EXPECT_LE(sharp.FocusValue(), 1.0);
}

// The threshold is derived even though no pixel has a level above 0: the search finds nothing to
// split and gives 254, of which nine tenths are used. No edges pass it, so no shapes appear.
TEST(Analysis, BlackFrameInRingModePublishesNoShapes) {
  AnalyzerCore core;
  QImage black(1280, 960, QImage::Format_RGB888);
  black.fill(Qt::black);
  core.Process(black, 0);
  EXPECT_EQ(core.EdgeThreshold(), 228);
  EXPECT_TRUE(core.Shapes().empty());
}

// The factor depends on the magnification, the aperture and both flags. With the first flag off,
// or with either number at zero, the fixed factor 3 is used and the formula is not evaluated.
TEST(Compositor, PhaseZoomFactor) {
  EXPECT_NEAR(compositor::PhaseZoomFactor(true, 40, 0.245, true), 7.81745304, 1e-7);
  EXPECT_NEAR(compositor::PhaseZoomFactor(true, 40, 0.245, false), 6.26414804, 1e-7);
  EXPECT_EQ(compositor::PhaseZoomFactor(true, 0, 0.245, true), 3.0);
  EXPECT_EQ(compositor::PhaseZoomFactor(false, 40, 0.245, true), 3.0);
  EXPECT_EQ(compositor::PhaseZoomFactor(true, 40, 0.0, true), 3.0) << "no division by a zero aperture";
}

TEST(Compositor, ZoomFactorIsLoggedOnlyWhenTheLensIsInAndItChanges) {
  SetDefaultSettings();
  // Set after the defaults, which would otherwise decide the level; the settings are global and
  // shared with the other tests.
  g_appConfig.logLevel = 1;
  LogCapture log;
  ImageCreater creater;
  creater.CalcPHZoomMag(false);
  EXPECT_TRUE(log.Matching("CalcPHZoomMag").isEmpty());
  creater.CalcPHZoomMag(true);
  EXPECT_EQ(log.Matching("[[CCC]] ImageCreater::CalcPHZoomMag for BertrandLens  Stage=UPMag=40NA=0.245ZoomMag=7.81745")
                .size(),
            1);
  // The same factor again: the count stays at one because only a change is logged.
  creater.CalcPHZoomMag(true);
  EXPECT_EQ(log.Matching("CalcPHZoomMag").size(), 1);
}

TEST(Compositor, DemosaicTakesEachPixelFromItsOwnCell) {
  const int w = 4, h = 4;
  uint8_t raw[w * h];
  // Sixteen different values, so each output byte tells which raw pixel it came from.
  for (int i = 0; i < w * h; ++i) raw[i] = static_cast<uint8_t>(10 + i);
  uint8_t rgb[w * h * 3] = {};
  // Red and blue come from fixed places in each 2 by 2 cell, green from the pixel's own row. In
  // the first cell red is 10 and blue is 15; green is 11 in the upper row and 14 in the lower one.
  compositor::DemosaicBayerRG(raw, w, h, rgb);
  const auto px = [&](int x, int y) { return rgb + 3 * (y * w + x); };
  // Row 1, column 1 (a B site): R from (0,0), G from (0,1), B from itself.
  EXPECT_EQ(px(1, 1)[0], raw[0]);
  EXPECT_EQ(px(1, 1)[1], raw[w]);
  EXPECT_EQ(px(1, 1)[2], raw[w + 1]);
  // Row 0, column 0 (an R site).
  EXPECT_EQ(px(0, 0)[0], raw[0]);
  EXPECT_EQ(px(0, 0)[1], raw[1]);
  EXPECT_EQ(px(0, 0)[2], raw[w + 1]);
  // Every pixel of one cell takes the cell's one red and one blue.
  for (int c : {0, 2}) {
    // Green is left out of these channels, because the two rows of a cell may differ in it.
    EXPECT_EQ(px(2, 2)[c], px(3, 3)[c]);
    EXPECT_EQ(px(2, 2)[c], px(3, 2)[c]);
    EXPECT_EQ(px(2, 2)[c], px(2, 3)[c]);
  }
}

ShapeRecord Circle(int id, double x, double y, double r) {
  ShapeRecord c;
  c.id = id;
  c.centerX = x;
  c.centerY = y;
  c.radiusA = c.radiusB = r;
  c.axisRatio = 1.0;
  return c;
}

// Copies the circle and turns it into its partner: the next id, kind 1 and a link back. That is
// why the circles below have odd ids. A negative radius keeps the circle's own; another one
// changes only radiusA.
ShapeRecord Partner(const ShapeRecord& c, double ratio, double shift = 0.0, double radius = -1) {
  ShapeRecord e = c;
  e.id = c.id + 1;
  e.kind = 1;
  e.link = c.id;
  e.axisRatio = ratio;
  e.centerX += shift;
  if (radius >= 0) e.radiusA = radius;
  return e;
}

TEST(Compositor, ShapeChoicesOverPairs) {
  // Four pairs: two good rings at nearly the same centre, one whose partner is 5 pixels off, and
  // one whose partner is not round.
  const ShapeRecord outer = Circle(1, 100, 100, 60), inner = Circle(3, 101, 100, 40), off = Circle(5, 200, 50, 20),
                    squashed = Circle(7, 100, 100, 10);
  const std::vector<ShapeRecord> list = {outer,    Partner(outer, 0.95), inner,
                                         Partner(inner, 0.9), off, Partner(off, 0.95, 5.0),  // partner too far
                                         squashed, Partner(squashed, 0.5)};                  // not round
  // Circles of radius 20 and 10 are smaller, but their partners rule them out, so the smallest
  // ring left is the one of 40.
  EXPECT_EQ(compositor::SelectMemoryRing(list).id, 3);
  // The phase ring: the first other circle whose partner sits on the inner
  // ring's centre and is at most 30 larger.
  EXPECT_EQ(compositor::SelectPhaseRing(list).id, 1);
  // Here 80 is above the limit of 70, so no other circle is left and the choice falls back to the
  // inner ring itself.
  const std::vector<ShapeRecord> wide = {Circle(1, 100, 100, 80), Partner(Circle(1, 100, 100, 80), 0.95), inner,
                                         Partner(inner, 0.9)};
  EXPECT_EQ(compositor::SelectPhaseRing(wide).id, 3) << "80 is more than 30 above 40";
  EXPECT_EQ(compositor::SelectMemoryRing({}).id, 0);
  EXPECT_EQ(compositor::SelectMemoryRing({}).link, 0) << "an all-zero record";
  EXPECT_EQ(compositor::TakeKohlerCircle({}).link, -1);
  // The centre ring: the centre most circles share, the smallest of them.
  EXPECT_EQ(compositor::SelectCenterRing(list, 960).id, 7);
  // A third of 150 is 50, which shuts out the ring of 60; the radii 40 and 10 stay below it and
  // the answer is the same.
  EXPECT_EQ(compositor::SelectCenterRing(list, 150).id, 7) << "radius b below a third of the height";
}

// The measures grow with the scale and lose their fraction: 275 * 0.9 = 247.5 gives 247. The value
// h is half of L rounded down (25 gives 12, 50 gives 25), so it is not simply 12 times the scale.
TEST(Compositor, OverlayMeasuresAndFractions) {
  struct Case {
    double s;
    int bw, bh, L, h, e, thick, thin, marker;
  } cases[] = {{1.0, 275, 18, 25, 12, 3, 3, 1, 4}, {2.0, 550, 36, 50, 25, 6, 6, 2, 8}, {0.9, 247, 16, 22, 11, 2, 2, 0, 3}};
  for (const Case& c : cases) {
    const compositor::OverlayMeasures m = compositor::MeasuresFor(c.s);
    EXPECT_EQ(m.barWidth, c.bw) << c.s;
    EXPECT_EQ(m.barHeight, c.bh) << c.s;
    EXPECT_EQ(m.L, c.L) << c.s;
    EXPECT_EQ(m.h, c.h) << c.s;
    EXPECT_EQ(m.e, c.e) << c.s;
    EXPECT_EQ(m.thickPen, c.thick) << c.s;
    EXPECT_EQ(m.thinPen, c.thin) << c.s;
    EXPECT_EQ(m.marker, c.marker) << c.s;
  }
  EXPECT_EQ(compositor::FocusFraction(0.0), 0.0);
  EXPECT_EQ(compositor::FocusFraction(1.0), 1.0);
  // The curve is not a straight line: half the focus value already fills about 78 percent, while
  // both ends stay exact.
  EXPECT_NEAR(compositor::FocusFraction(0.5), 0.78333125, 1e-9);
  EXPECT_EQ(compositor::OrientationFraction(1.0 - 0.0), 1.0);
}

// The centre of 336 by 252 is (168, 126). The horizontal and vertical offsets are added: 6 + 6 =
// 12 is inside and 7 + 6 = 13 is outside, although that point is only about 9.2 pixels away. The
// target is a diamond, not a circle.
TEST(Compositor, KoehlerTargetAcceptsTwelvePixelsOffCentre) {
  const int h = compositor::MeasuresFor(1.0).h;
  EXPECT_TRUE(compositor::IsInTarget(336, 252, 168 - 12, 126, h));
  EXPECT_FALSE(compositor::IsInTarget(336, 252, 168 - 13, 126, h));
  EXPECT_TRUE(compositor::IsInTarget(336, 252, 168 + 6, 126 - 6, h));
  EXPECT_FALSE(compositor::IsInTarget(336, 252, 168 + 7, 126 - 6, h));
}

// Colour runs with the level's share of the threshold. Level 1 of 2 is a half and gives green 63;
// level 25 of 100 is a quarter and gives 31. Both fit the share times 127 with the fraction cut
// off, and red is 256 less that. Below a quarter the entry is black, and so is entry 255 for
// threshold 2.
TEST(Compositor, FocusColourTable) {
  const QVector<QRgb> table = compositor::FocusColorTable(2.0);
  EXPECT_EQ(table[0], qRgba(0, 0, 0, 255));
  EXPECT_EQ(table[1], qRgba(256 - 63, 63, 0, 255));
  EXPECT_EQ(table[255], qRgba(0, 0, 0, 255));
  const QVector<QRgb> high = compositor::FocusColorTable(100.0);
  EXPECT_EQ(high[24], qRgba(0, 0, 0, 255)) << "below a quarter of the threshold";
  EXPECT_EQ(high[25], qRgba(256 - 31, 31, 0, 255));
  EXPECT_EQ(compositor::FocusColorTable(0.0).size(), 256) << "no division by zero";
}

// Runs a real compositor with its analyzer thread. Settings are global, so each test starts from
// the defaults and then changes what it needs.
class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultSettings();
    g_appConfig.testAssistEffect = true;
  }
  // Feeds an RGB frame until the analyzer has published for it and the compositor chose again.
  void Feed(ImageCreater& creater, const QImage& frame, int rounds = 3) {
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    // Copies row by row because QImage may pad its lines to a multiple of 4 bytes, while the frame
    // is handed over as one block without gaps.
    for (int y = 0; y < rgb.height(); ++y) bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    // Size and depth must be known first: SetFrame gets a bare pointer and cannot tell how many
    // bytes belong to the frame.
    creater.SetInputSize(rgb.size());
    creater.SetBitDepth(24);
    for (int i = 0; i < rounds; ++i) {
      creater.SetFrame(reinterpret_cast<const uchar*>(bytes.constData()));
      // Waiting after each frame keeps the frames and the results in step. The fatal form leaves
      // only this helper on a timeout; the calling test goes on.
      ASSERT_TRUE(creater.WaitAnalyzerIdle(10000));
    }
  }
};

TEST_F(Pipeline, MemoryThenPhaseRingDrawsTheRememberedRing) {
  ImageCreater creater;
  creater.SetOutputSize({672, 504});
  // The kind is chosen before the frames are fed, since it decides what the analyzer looks for in
  // them.
  creater.SetEffectType(kEffectMemory);
  Feed(creater, RingFrame(1280, 960, {660, 470}, {120, 200}));
  const ShapeRecord memory = creater.MemoryShape();
  EXPECT_NEAR(memory.centerX, 660.0, 8.0);
  EXPECT_NEAR(memory.centerY, 470.0, 8.0);
  EXPECT_NEAR(memory.radiusA, 120.0, 12.0) << "the smaller ring";
  creater.SetEffectType(kEffectPhRing);
  // Compared exactly, not within a tolerance: no frame has come in since, so the remembered ring
  // must be the very same one.
  EXPECT_EQ(creater.MemoryShape().centerX, memory.centerX) << "a change of kind keeps the memory ring";
  Feed(creater, RingFrame(1280, 960, {662, 471}, {120, 200}));
  EXPECT_NEAR(creater.CurrentShape().centerX, 662.0, 8.0);
  const QPixmap& picture = creater.CreateImage();
  EXPECT_EQ(picture.size(), QSize(672, 504));
}

TEST_F(Pipeline, KoehlerCircleFollowsTheFieldStop) {
  ImageCreater creater;
  creater.SetKohlerGuide(true);
  creater.SetEffectType(kEffectKohler);
  // The disc spans 300 to 900 across and 200 to 800 down, fully inside the frame, so its whole
  // outline can be used. The radius tolerance of 16 is 4 analysis pixels.
  Feed(creater, DiscFrame(1280, 960, {600, 500}, 300));
  const QPixmap& picture = creater.CreateImage();
  EXPECT_FALSE(picture.isNull());
  const ShapeRecord circle = creater.CurrentShape();
  EXPECT_NEAR(circle.centerX, 600.0, 10.0);
  EXPECT_NEAR(circle.centerY, 500.0, 10.0);
  EXPECT_NEAR(circle.radiusA, 300.0, 16.0);
}

// The output size is taken from the input only while it is unset, but the zoom centre follows each
// change: 1280 gives 640 and 640 gives 320.
TEST_F(Pipeline, InputSizeChangeResetsTheZoomCentreAndKeepsTheOutputSize) {
  ImageCreater creater;
  creater.SetInputSize({1280, 960});
  EXPECT_EQ(creater.GetOutputSize(), QSize(1280, 960)) << "first input size sets an unset output size";
  EXPECT_EQ(creater.ZoomCentre().centerX, 640.0);
  creater.SetInputSize({640, 480});
  EXPECT_EQ(creater.GetOutputSize(), QSize(1280, 960));
  EXPECT_EQ(creater.ZoomCentre().centerX, 320.0);
  EXPECT_EQ(creater.ZoomCentre().centerY, 240.0);
  // An empty region shows the whole frame from the next frame on.
  creater.SetRoiRect(QRect());
  // With 8 bits one byte is one pixel, so the buffer below needs exactly 640 * 480 bytes.
  creater.SetBitDepth(8);
  const QByteArray raw(640 * 480, char(90));
  creater.SetFrame(reinterpret_cast<const uchar*>(raw.constData()));
  // The empty region is replaced when the frame arrives, so this can only be checked after
  // SetFrame.
  EXPECT_EQ(creater.RoiRect(), QRect(0, 0, 640, 480));
  // Changes of size, region and depth are not frames: only the single SetFrame call counts.
  EXPECT_EQ(creater.FrameCount(), 1u);
}

}  // namespace

// Circle and ellipse fits over contour points: the fits themselves, the
// singular case, the robust mode's fits and the point limit.
#include <gtest/gtest.h>

#include <cmath>

#include "ShapeFit.h"

namespace {

// Draws circles and ellipses as whole-pixel points into a PointList, lets FitShapes fill the
// circle and ellipse records, and compares these with the known shape. Either record pointer may
// be null when that shape is not wanted, and robust mode can also hand out its four single fits.
// The remaining tests cover the list's limit of 3000 points and the matrix inversion on its own.
// Rounding moves each coordinate by up to half a pixel, which is why the fits are compared with
// tolerances.
PointList CirclePoints(double cx, double cy, double r, int steps = 360) {
  PointList list;
  for (int i = 0; i < steps; ++i) {
    const double a = 2.0 * M_PI * i / steps;
    list.Add(static_cast<int32_t>(std::lround(cx + r * std::cos(a))), static_cast<int32_t>(std::lround(cy + r * std::sin(a))));
  }
  return list;
}

TEST(ShapeFit, CircleOnWholePixelsFitsWithinAPixel) {
  PointList list = CirclePoints(100, 80, 40);
  ShapeRecord circle, ellipse;
  FitShapes(list, &circle, &ellipse, false);
  EXPECT_EQ(circle.kind, 0);
  EXPECT_EQ(circle.link, -1);
  EXPECT_NEAR(circle.centerX, 100.0, 1.0);
  EXPECT_NEAR(circle.centerY, 80.0, 1.0);
  EXPECT_NEAR(circle.radiusA, 40.0, 1.0);
  EXPECT_EQ(circle.radiusA, circle.radiusB);
  EXPECT_EQ(circle.axisRatio, 1.0);
  // Repeated pixels count too: 360 steps on a radius of 40 cannot all land on different pixels,
  // yet all 360 are reported.
  EXPECT_EQ(circle.pointCount, 360);
  EXPECT_EQ(ellipse.kind, 1);
  EXPECT_NEAR(ellipse.axisRatio, 1.0, 0.05);
}

TEST(ShapeFit, AxisAlignedEllipseGivesItsSemiAxesAndRatio) {
  PointList list;
  for (int i = 0; i < 720; ++i) {
    const double a = 2.0 * M_PI * i / 720;
    list.Add(static_cast<int32_t>(std::lround(160 + 60 * std::cos(a))), static_cast<int32_t>(std::lround(120 + 30 * std::sin(a))));
  }
  ShapeRecord ellipse;
  FitShapes(list, nullptr, &ellipse, false);
  EXPECT_NEAR(ellipse.centerX, 160.0, 0.5);
  EXPECT_NEAR(ellipse.centerY, 120.0, 0.5);
  // The longer half-axis (60) lies along x, so the angle is near 0 and the ratio is 30 / 60 = 0.5.
  EXPECT_NEAR(ellipse.angle, 0.0, 0.02);
  EXPECT_NEAR(ellipse.radiusA, 60.0, 1.0);
  EXPECT_NEAR(ellipse.radiusB, 30.0, 1.0);
  EXPECT_NEAR(ellipse.axisRatio, 0.5, 0.02);
  // The factor is 180 / pi, so both angle fields must describe the same direction.
  EXPECT_NEAR(ellipse.angleDegrees, ellipse.angle * 57.29577951308232, 1e-12);
}

TEST(ShapeFit, PointsOnALineGiveTheEmptyRecord) {
  PointList list;
  list.Add(0, 0);
  list.Add(1, 0);
  list.Add(2, 0);
  ShapeRecord circle;
  // A leftover value from before the call: the failed fit must overwrite it with 0, not leave the
  // record as it was.
  circle.centerX = 5;
  FitShapes(list, &circle, nullptr, false);
  EXPECT_EQ(circle.kind, 0);
  EXPECT_EQ(circle.link, -1);
  EXPECT_EQ(circle.centerX, 0.0);
  EXPECT_EQ(circle.radiusA, 0.0);
  EXPECT_EQ(circle.pointCount, 0);
}

TEST(ShapeFit, RobustModeFitsAllPointsAndThreeThirdsAboveHundredPoints) {
  struct Case {
    int points;
    // Slot 0 counts the fit over all points, slots 1 to 3 the thirds. 101 points give 101 / 3 = 33
    // each, with two points in no third; exactly 100 is not above the limit, so the thirds stay at
    // 0.
    std::array<int, 4> counts;
  } cases[] = {{101, {101, 33, 33, 33}}, {100, {100, 0, 0, 0}}, {300, {300, 100, 100, 100}}};
  for (const Case& c : cases) {
    PointList list = CirclePoints(150, 100, 50, c.points);
    std::array<ShapeRecord, 4> fits;
    ShapeRecord circle;
    FitShapes(list, &circle, nullptr, true, &fits);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(fits[k].pointCount, c.counts[k]) << c.points << " slot " << k;
    EXPECT_NEAR(circle.centerX, 150.0, 1.0) << c.points;
  }
}

TEST(ShapeFit, RobustModeKeepsTheFitNearestTheMeanCentre) {
  // Every third point (from position 1) is pushed 24 px to the right: the
  // third made of them fits far off (+24), the all-points fit a third of the
  // way (+8), the two clean thirds on the circle. The mean of the four
  // centres is +8, so the all-points fit is kept.
  PointList clean = CirclePoints(150, 100, 50, 150);
  PointList noisy;
  // Slot 1 takes the pushed points. The mean centre is (158 + 174 + 150 + 150) / 4 = 158, so the
  // all-points fit is about 0 away, the clean thirds 8 and the pushed third 16.
  for (int i = 0; i < clean.Count(); ++i) noisy.Add(clean.X(i) + (i % 3 == 1 ? 24 : 0), clean.Y(i));
  std::array<ShapeRecord, 4> fits;
  ShapeRecord circle;
  FitShapes(noisy, &circle, nullptr, true, &fits);
  EXPECT_NEAR(fits[1].centerX, 174.0, 1.0);
  EXPECT_NEAR(fits[2].centerX, 150.0, 1.0);
  EXPECT_NEAR(fits[3].centerX, 150.0, 1.0);
  EXPECT_NEAR(fits[0].centerX, 158.0, 1.0);
  // Compared exactly, since the result must be the chosen fit itself; the count of 150 rather than
  // 50 also rules out a third.
  EXPECT_EQ(circle.centerX, fits[0].centerX);
  EXPECT_EQ(circle.pointCount, 150);
}

TEST(ShapeFit, ListKeepsItsFirst3000Points) {
  PointList list;
  // One point more than the list holds: the last Add is dropped and the count stays at 3000.
  for (int i = 0; i < 3001; ++i) list.Add(i, -i);
  EXPECT_EQ(list.Count(), 3000);
  EXPECT_EQ(list.X(2999), 2999);
  PointList more;
  // Restart leaves (7, 8) as the first point, so Append has room for only 2999 of the 3000 and the
  // list's own first point lands at position 1.
  more.Restart(7, 8);
  more.Append(list);
  EXPECT_EQ(more.Count(), 3000);
  EXPECT_EQ(more.X(0), 7);
  EXPECT_EQ(more.X(1), 0);
}

TEST(ShapeFit, InvertMatrixFailsOnAZeroPivotAndInvertsOtherwise) {
  std::vector<std::vector<double>> inverse;
  // This matrix does have an inverse, but its first pivot is 0 and rows are not swapped, so false
  // does not prove a matrix singular.
  EXPECT_FALSE(InvertMatrix({{0, 1}, {1, 0}}, inverse)) << "no row exchanges";
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {{6, -7}, {-2, 4}} / 10.
  ASSERT_TRUE(InvertMatrix({{4, 7}, {2, 6}}, inverse));
  EXPECT_NEAR(inverse[0][0], 0.6, 1e-12);
  EXPECT_NEAR(inverse[0][1], -0.7, 1e-12);
  EXPECT_NEAR(inverse[1][0], -0.2, 1e-12);
  EXPECT_NEAR(inverse[1][1], 0.4, 1e-12);
}

}  // namespace

/*
 * Measures camera frames: it finds circles and ellipses in edge planes, locates a bright disc, and
 * rates focus and brightness. A frame becomes a one-channel plane, which can be smoothed,
 * thresholded through a histogram and turned into an edge plane. ShapeExtractor follows the
 * 255-valued pixels of such a plane and overwrites them as it goes, so pixel values double as its
 * visited marks. Setup must run before tracing, as it supplies the scale that turns plane
 * coordinates back into frame coordinates. Histograms are only added to here, so the caller clears
 * them between frames.
 */
#include "ImageAnalysis.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

namespace analysis {

AnalysisSize SizeFor(int frameWidth, int frameHeight) {
  AnalysisSize s;
  if (frameWidth <= 0 || frameHeight <= 0) return s;
  // Frames wider than 320 shrink to that width and keep their proportions: 1280x1024 gives scale 4
  // and 320x256. Smaller frames are not enlarged. A very flat frame can end with height 0, as
  // 6400x10 does at scale 20.
  s.scale = frameWidth > 320 ? frameWidth / 320.0 : 1.0;
  s.width = static_cast<int>(frameWidth / s.scale);
  s.height = static_cast<int>(frameHeight / s.scale);
  return s;
}

namespace {

void ExtractChannel(const QImage& rgb, AnalysisPlane& plane, bool luminance) {
  plane.Reset(rgb.width(), rgb.height());
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* row = rgb.constScanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      const uchar* p = row + 3 * x;
      // The weighted sum is truncated, not rounded: pure red at 255 gives 76.245 and is stored as
      // 76.
      plane.at(x, y) = luminance ? static_cast<uint8_t>(0.587 * p[1] + 0.299 * p[0] + 0.114 * p[2]) : p[0];
    }
  }
}

QImage AsRgb888(const QImage& image) {
  return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

void ExtractRedPlane(const QImage& rgb, AnalysisPlane& plane) { ExtractChannel(AsRgb888(rgb), plane, false); }
void ExtractLuminance(const QImage& rgb, AnalysisPlane& plane) { ExtractChannel(AsRgb888(rgb), plane, true); }

void GaussSmooth(const AnalysisPlane& source, AnalysisPlane& destination) {
  // Only a size change copies the source, which fills the 10-pixel border the loop skips. With
  // equal sizes the border keeps what the destination held before. The two must be different
  // planes, or smoothed pixels would feed into later sums.
  if (destination.width != source.width || destination.height != source.height) destination = source;
  static constexpr int kWeights[5] = {1, 2, 4, 2, 1};
  for (int y = 10; y <= source.height - 11; ++y)
    for (int x = 10; x <= source.width - 11; ++x) {
      int sum = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) sum += kWeights[dy + 2] * kWeights[dx + 2] * source.at(x + dx, y + dy);
      // The weights add up to 10 in each direction, so 100 in all. The result is truncated: a sum
      // of 1999 becomes 19.
      destination.at(x, y) = static_cast<uint8_t>(static_cast<int>(sum * (1.0 / 100.0)));
    }
}

void BoxSmooth(const AnalysisPlane& source, AnalysisPlane& destination, Histogram& histogram) {
  if (destination.width != source.width || destination.height != source.height)
    destination.Reset(source.width, source.height);
  for (int y = 30; y <= source.height - 31; ++y)
    for (int x = 30; x <= source.width - 31; ++x) {
      int sum = 0;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) sum += source.at(x + dx, y + dy);
      // The division truncates before the multiplication, so each output is a multiple of 3 and
      // slightly darker than the mean of the 25 samples. A flat area of 100 sums to 2500, gives
      // 30, and is stored as 90. Thresholds taken from this histogram apply to that darker scale.
      const int value = std::min(255, 3 * (sum / 81));
      destination.at(x, y) = static_cast<uint8_t>(value);
      ++histogram[value];
    }
}

void CountInto(const AnalysisPlane& plane, Histogram& histogram) {
  for (uint8_t v : plane.pixels) ++histogram[v];
}

// Tries each level t between the limits and keeps the one with the largest between-class variance,
// as in Otsu's method. The end bins of the range are left out, and bins t-1 and t belong to
// neither class. Returns 0 when the range has no level to try.
int OtsuThreshold(int low, int high, const Histogram& h) {
  const int a = std::clamp(low, 0, 255), b = std::clamp(high, 0, 255);
  const int s = a + 1;
  if (s >= b) return 0;
  int result = 0;
  double best = 0.0;
  for (int t = s; t <= b - 1; ++t) {
    double w0 = 0, sum0 = 0, w1 = 0, sum1 = 0;
    for (int i = s; i <= t - 2; ++i) {
      w0 += double(h[i]);
      sum0 += double(h[i]) * i;
    }
    for (int i = t + 1; i <= b - 2; ++i) {
      w1 += double(h[i]);
      sum1 += double(h[i]) * i;
    }
    const double m0 = w0 > 0 ? sum0 / w0 : 0.0, m1 = w1 > 0 ? sum1 / w1 : 0.0;
    const double sigma = (m0 - m1) * (m0 - m1) * w0 * w1;
    // Using >= makes the last of several equal levels win. With limits 0 and 255 and counts only
    // at 50 and 200, levels 52 to 199 tie and 199 is returned. An empty histogram ties at zero
    // throughout and gives high - 1.
    if (sigma >= best) {
      best = sigma;
      result = t;
    }
  }
  return result;
}

// Sobel gradients followed by thinning: a pixel survives if it reaches the threshold and neither
// neighbour along its gradient is stronger. margin must be at least 1, because the 3x3 window
// reads one pixel further out. The destination is written only after all gradients are taken, so
// it may be the source plane. On planes too small for the margin no edges are written.
void DetectEdges(const AnalysisPlane& source, AnalysisPlane& destination, int threshold, int margin, EdgeForm form) {
  const int w = source.width, h = source.height;
  if (destination.width != w || destination.height != h) destination.Reset(w, h);
  if (w <= 2 * margin + 2 || h <= 2 * margin + 2) return;
  std::vector<int32_t> magnitude(size_t(w) * size_t(h), 0);
  std::vector<uint8_t> sector(size_t(w) * size_t(h), 0);
  const auto p = [&](int x, int y) { return int(source.at(x, y)); };
  for (int y = margin; y <= h - margin - 1; ++y)
    for (int x = margin; x <= w - margin - 1; ++x) {
      const int gx = 2 * (p(x + 1, y) - p(x - 1, y)) + p(x + 1, y - 1) - p(x - 1, y - 1) + p(x + 1, y + 1) -
                     p(x - 1, y + 1);
      const int gy = 2 * (p(x, y - 1) - p(x, y + 1)) + p(x - 1, y - 1) + p(x + 1, y - 1) - p(x - 1, y + 1) -
                     p(x + 1, y + 1);
      const size_t i = size_t(y) * size_t(w) + size_t(x);
      // The magnitude stays squared to save the root. Each gradient is at most 1020, so the sum is
      // at most 2080800 and fits in 32 bits.
      magnitude[i] = gx * gx + gy * gy;
      double theta = std::atan2(double(gy), double(gx)) * 180.0 / M_PI;
      if (theta < 0) theta += 360.0;
      if (theta >= 337.5) theta = 0.0;
      // Rounds the angle to the nearest of eight 45-degree sectors: 90 degrees gives 112 / 45 = 2.
      // gy is positive when the upper side is brighter, so angles run counter-clockwise on screen,
      // and the neighbour pairs below depend on that.
      sector[i] = static_cast<uint8_t>(static_cast<int>(theta + 22.5) / 45);
    }
  const auto m = [&](int x, int y) { return magnitude[size_t(y) * size_t(w) + size_t(x)]; };
  const int64_t limit = int64_t(threshold) * threshold;
  for (int y = margin; y <= h - margin - 1; ++y)
    for (int x = margin; x <= w - margin - 1; ++x) {
      const int32_t here = m(x, y);
      int32_t n1 = 0, n2 = 0;
      // Opposite directions share the same pair of neighbours, hence the modulo 4.
      switch (sector[size_t(y) * size_t(w) + size_t(x)] % 4) {
        case 0: n1 = m(x - 1, y); n2 = m(x + 1, y); break;
        case 1: n1 = m(x - 1, y + 1); n2 = m(x + 1, y - 1); break;
        case 2: n1 = m(x, y + 1); n2 = m(x, y - 1); break;
        default: n1 = m(x + 1, y + 1); n2 = m(x - 1, y - 1); break;
      }
      uint8_t out = 0;
      // Equal neighbours do not suppress each other, so a plateau two pixels wide keeps both. In
      // the graded form the value is the drop to the weaker neighbour divided by 256: 40000
      // against 8000 gives 125.
      if (here >= limit && n1 <= here && n2 <= here)
        out = form == EdgeForm::TwoLevel ? 255 : static_cast<uint8_t>(std::min((here - std::min(n1, n2)) >> 8, 255));
      destination.at(x, y) = out;
    }
  // The outermost pixels were compared with magnitudes that were never computed and are still 0,
  // so they can pass as maxima. Two rows and two columns on each side are blanked for that reason.
  for (int row : {margin, margin + 1, h - margin - 2, h - margin - 1})
    for (int x = 0; x < w; ++x) destination.at(x, row) = 0;
  for (int column : {margin, margin + 1, w - margin - 2, w - margin - 1})
    for (int y = 0; y < h; ++y) destination.at(column, y) = 0;
}

// ---- contours ----

void ShapeExtractor::Setup(int width, int height, double scale) {
  width_ = width;
  height_ = height;
  scale_ = scale;
  shapes_.clear();
  shapes_.reserve(kMaxShapes);
  stack_.clear();
  points_.Clear();
}

// Marks the current pixel as traced (255 becomes 64) and moves to the first untraced neighbour,
// searching clockwise from the one above. Returns 0 at a dead end, 1 for a single way on, and 2
// for two or more, as the search stops at the second. At a dead end the coordinates stay as they
// were.
int ShapeExtractor::NextContourStep(AnalysisPlane& plane, int* x, int* y) {
  static constexpr int kDirections[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
  if (plane.Inside(*x, *y) && plane.at(*x, *y) == 255) plane.at(*x, *y) = 64;
  int found = 0, stepX = *x, stepY = *y;
  for (const auto& d : kDirections) {
    const int nx = *x + d[0], ny = *y + d[1];
    if (!plane.Inside(nx, ny) || plane.at(nx, ny) != 255) continue;
    if (++found == 1) {
      stepX = nx;
      stepY = ny;
    } else {
      break;
    }
  }
  *x = stepX;
  *y = stepY;
  return found;
}

void ShapeExtractor::Push(int x, int y) {
  // When the stack is full, the branch point is dropped and its remaining arms are not followed
  // from there.
  if (stack_.size() < size_t(kStackSize)) stack_.push_back({x, y});
}

// Walks a connected line to its end and remembers each pixel that had a second way on. Those are
// popped later and stepped from again until no untraced neighbour is left. Every successful step
// uses up a 255 pixel, so the loop ends.
void ShapeExtractor::TraceContour(AnalysisPlane& plane, PointList& list, int x, int y) {
  stack_.clear();
  Push(x, y);
  while (!stack_.empty()) {
    const auto [px, py] = stack_.back();
    stack_.pop_back();
    int cx = px, cy = py;
    int found = NextContourStep(plane, &cx, &cy);
    if (found == 0) {
      list.Add(px, py);
      continue;
    }
    if (found == 2) Push(px, py);
    int lastX = cx, lastY = cy;
    while (found >= 1) {
      list.Add(cx, cy);
      lastX = cx;
      lastY = cy;
      found = NextContourStep(plane, &cx, &cy);
      if (found == 2) Push(lastX, lastY);
    }
    // The end of a walk is added a second time. For pixels 10, 11 and 12 in a row, starting at 10,
    // the calls add 11, 12 and 12.
    list.Add(lastX, lastY);
  }
}

ShapeRecord ShapeExtractor::Scaled(ShapeRecord r) const {
  r.centerX *= scale_;
  r.centerY *= scale_;
  r.radiusA *= scale_;
  r.radiusB *= scale_;
  return r;
}

void ShapeExtractor::Append(const ShapeRecord& r) {
  if (shapes_.size() < size_t(kMaxShapes)) shapes_.push_back(r);
}

// Works on a copy, so the edge plane is left intact. Each contour that is long and round enough
// yields a circle and an ellipse, stored one after the other and linked through the circle's id:
// the first contour gives ids 1 and 2, the second 3 and 4. Only pixels of exactly 255 are
// followed, so the plane should come from the TwoLevel form.
void ShapeExtractor::TraceShapes(const AnalysisPlane& edges, AnalysisPlane& work, int minimumPoints, double minimumRatio) {
  work = edges;
  shapes_.clear();
  points_.Clear();
  stack_.clear();
  for (int y = 2; y <= work.height - 3; ++y)
    for (int x = 2; x <= work.width - 3; ++x) {
      if (work.at(x, y) != 255) continue;
      // The start gets 254 instead of 64, so it is neither entered again nor counted as a traced
      // pixel.
      work.at(x, y) = 254;
      points_.Restart(x, y);
      TraceContour(work, points_, x, y);
      // Rejected contours stay marked, so their pixels do not start another trace.
      if (points_.Count() < minimumPoints) continue;
      ShapeRecord circle, ellipse;
      FitShapes(points_, &circle, &ellipse, true);
      const double big = std::max(ellipse.radiusA, ellipse.radiusB);
      // A zero radius counts as ratio 0, which avoids dividing by zero and fails any positive
      // minimum.
      const double ratio =
          (ellipse.radiusA == 0.0 || ellipse.radiusB == 0.0) ? 0.0 : std::min(ellipse.radiusA, ellipse.radiusB) / big;
      if (ratio < minimumRatio) continue;
      circle = Scaled(circle);
      circle.axisRatio = 1.0;
      circle.id = static_cast<int32_t>(shapes_.size()) + 1;
      Append(circle);
      ellipse = Scaled(ellipse);
      ellipse.axisRatio = ratio;
      ellipse.link = circle.id;
      ellipse.id = static_cast<int32_t>(shapes_.size()) + 1;
      Append(ellipse);
    }
}

// Looks for one dominant circle and leaves at most one record in shapes_. The longest contour is
// used directly if its ellipse is nearly round; otherwise circles are fitted to the outermost
// traced pixels seen from each side. The plane passed in is altered, and the fallback needs the
// marks of 64 left by the first pass.
void ShapeExtractor::FindKohlerCircle(AnalysisPlane& e) {
  shapes_.clear();
  points_.Clear();
  stack_.clear();
  const int w = e.width, h = e.height;
  const auto neighbours = [&](int x, int y, uint8_t value) {
    int n = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if ((dx || dy) && e.Inside(x + dx, y + dy) && e.at(x + dx, y + dy) == value) ++n;
    return n;
  };
  PointList longest, scratch;
  for (int y = 5; y <= h - 6; ++y)
    for (int x = 5; x <= w - 6; ++x) {
      // A start needs at least two untraced neighbours, which skips isolated pixels and line ends.
      if (e.at(x, y) != 255 || neighbours(x, y, 255) <= 1) continue;
      e.at(x, y) = 254;
      scratch.Restart(x, y);
      TraceContour(e, scratch, x, y);
      if (scratch.Count() > longest.Count()) longest = scratch;
      break;  // the first such pixel of the row only
    }
  ShapeRecord result;
  bool found = false;
  ShapeRecord ellipse;
  FitShapes(longest, nullptr, &ellipse, true);
  if (ellipse.axisRatio >= 0.9) {
    result = Scaled(ellipse);
    result.kind = 0;
    found = true;
  } else {
    // Accepts pixels from every contour traced above, not just the longest. Start pixels hold 254
    // and are left out.
    const auto traced = [&](int x, int y) { return e.at(x, y) == 64 && neighbours(x, y, 64) > 1; };
    PointList left, right, top, bottom, leftRight, topBottom;
    for (int y = 5; y <= h - 6; ++y)
      for (int x = 5; x <= w - 6; ++x)
        if (traced(x, y)) {
          left.Add(x, y);
          leftRight.Add(x, y);
          break;
        }
    for (int y = 5; y <= h - 6; ++y)
      for (int x = w - 5; x >= 6; --x)
        if (traced(x, y)) {
          right.Add(x, y);
          leftRight.Add(x, y);
          break;
        }
    for (int x = 5; x <= w - 6; ++x)
      for (int y = 5; y <= h - 6; ++y)
        if (traced(x, y)) {
          top.Add(x, y);
          topBottom.Add(x, y);
          break;
        }
    for (int x = 5; x <= w - 6; ++x)
      for (int y = h - 5; y >= 6; --y)
        if (traced(x, y)) {
          bottom.Add(x, y);
          topBottom.Add(x, y);
          break;
        }
    // Four one-sided outlines and two combined ones, so a circle broken on one side can still be
    // fitted from the others.
    PointList* lists[6] = {&left, &right, &top, &bottom, &leftRight, &topBottom};
    ShapeRecord fits[6];
    double meanX = 0, meanY = 0, meanA = 0, meanB = 0;
    int counting = 0;
    for (int i = 0; i < 6; ++i) {
      FitShapes(*lists[i], &fits[i], nullptr, true);
      // Only fits with 10 or more points shape the mean, but the selection below considers each
      // fit with a nonzero radius.
      if (fits[i].radiusA != 0.0 && fits[i].pointCount >= 10) {
        meanX += fits[i].centerX;
        meanY += fits[i].centerY;
        meanA += fits[i].radiusA;
        meanB += fits[i].radiusB;
        ++counting;
      }
    }
    if (counting > 0) {
      meanX /= counting;
      meanY /= counting;
      meanA /= counting;
      meanB /= counting;
      int byCentre = -1, byRadius = -1;
      double bestCentre = 99999999999.0, bestRadius = 99999999999.0;
      for (int i = 0; i < 6; ++i) {
        if (fits[i].radiusA == 0.0) continue;
        const double dc = (fits[i].centerX - meanX) * (fits[i].centerX - meanX) +
                          (fits[i].centerY - meanY) * (fits[i].centerY - meanY);
        const double dr = (fits[i].radiusA - meanA) * (fits[i].radiusA - meanA) +
                          (fits[i].radiusB - meanB) * (fits[i].radiusB - meanB);
        if (dc < bestCentre) {
          bestCentre = dc;
          byCentre = i;
        }
        if (dr < bestRadius) {
          bestRadius = dr;
          byRadius = i;
        }
      }
      if (byCentre >= 0 && byRadius >= 0) {
        result = ShapeRecord::Empty(0);
        // Centre and radius are chosen separately, each from the fit closest to the mean, so they
        // may come from different fits.
        result.centerX = fits[byCentre].centerX;
        result.centerY = fits[byCentre].centerY;
        result.pointCount = fits[byCentre].pointCount;
        result.radiusA = fits[byRadius].radiusA;
        result.radiusB = fits[byRadius].radiusB;
        result.axisRatio = 1.0;
        result = Scaled(result);
        found = true;
      }
    }
  }
  if (found) {
    result.id = 1;
    shapes_.push_back(result);
  }
}

// ---- dark cross ----

DarkCrossResult AnalyzeDarkCross(const AnalysisPlane& s, int threshold, int margin, double scale) {
  DarkCrossResult result;
  const int w = s.width, h = s.height;
  if (w <= 2 * margin + 24 || h <= 2 * margin + 2) return result;
  const size_t total = s.pixels.size();
  // Samples past a row's end read on into the neighbouring row, never out of the plane.
  const auto at = [&](int x, int y, int offset) {
    const int64_t i = int64_t(y) * w + x + offset;
    return i >= 0 && size_t(i) < total ? int(s.pixels[size_t(i)]) : 0;
  };
  const auto brightRight = [&](int x, int y) {
    // Five samples are summed but divided by 4, so the comparison is with 1.25 times their mean: a
    // flat level of 80 counts as 100. Spreading the samples over 12 pixels lets the scan cross
    // narrow dark gaps.
    return ((at(x, y, 0) + at(x, y, 3) + at(x, y, 6) + at(x, y, 8) + at(x, y, 12)) >> 2) > threshold;
  };
  const auto brightLeft = [&](int x, int y) {
    return ((at(x, y, 0) + at(x, y, -3) + at(x, y, -6) + at(x, y, -8) + at(x, y, -12)) >> 2) > threshold;
  };
  const int x0 = (w - 4) / 2;
  PointList points;
  for (int y = margin; y <= h - 5; ++y) {
    bool met = false;
    int right = x0, left = x0;
    int x = x0;
    for (; x < w - 4; ++x) {
      if (!brightRight(x, y)) break;
      met = true;
    }
    right = x;
    for (x = x0; x > 4; --x) {
      if (!brightLeft(x, y)) break;
      met = true;
    }
    left = x;
    // A row that is dark in both directions at the centre adds no points, so it does not pull the
    // fit towards the centre column.
    if (met) {
      points.Add(left, y);
      points.Add(right, y);
    }
  }
  if (points.Count() == 0) return result;
  ShapeRecord circle;
  FitShapes(points, &circle, nullptr, false);
  const double cx = circle.centerX + 0.5, cy = circle.centerY + 0.5, r = circle.radiusA;
  if (4 >= cx - r || cx + r >= w - 4 || 4 >= cy - r || cy + r >= h - 4) return result;
  qDebug() << "debug code";
  const double rr = std::max(3.0, r * 0.5);
  const int reach = static_cast<int>(rr);
  // For a fitted radius of 40, rr is 20, and offsets whose squares sum to less than 400 are
  // averaged. The radius reported below is this halved one.
  const int limit = static_cast<int>(rr * rr);
  int64_t sum = 0, count = 0;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dx = -reach; dx <= reach; ++dx) {
      if (dx * dx + dy * dy >= limit) continue;
      const int px = static_cast<int>(cx + dx), py = static_cast<int>(cy + dy);
      if (!s.Inside(px, py)) continue;
      sum += s.at(px, py);
      ++count;
    }
  if (count == 0) return result;
  result.valid = true;
  result.centerX = cx * scale;
  result.centerY = cy * scale;
  result.radius = rr * scale;
  result.meanBrightness = double(sum / count) / 255.0;
  return result;
}

// ---- focus and brightness ----

double MeasureFocus(const AnalysisPlane& e, double threshold) {
  const int w = e.width, h = e.height;
  const int64_t area = int64_t(w - 80) * int64_t(h - 80);
  if (w <= 80 || h <= 80 || area < 16) return 0.0;
  int64_t n = 0, sum = 0;
  for (int y = 40; y <= h - 41; ++y)
    for (int x = 40; x <= w - 41; ++x)
      if (const uint8_t v = e.at(x, y)) {
        ++n;
        sum += v;
      }
  if (n == 0) return 0.0;
  int64_t block = area / 16;
  // Doubles the reference area from one sixteenth until it holds all edge pixels, capped at the
  // whole area. At 320x256 the area is 42240 and the block starts at 2640; 6000 edge pixels raise
  // it to 10560. Sharp detail in a small part of the frame is thus not diluted by empty
  // surroundings.
  while (double(n) / double(block) > 1.0) {
    block *= 2;
    if (block > area) {
      block = area;
      break;
    }
  }
  const double b = double(block) * 255.0;
  // A threshold of 0 (a flat frame) would divide by zero.
  const double t = std::max(threshold, 1.0);
  // The factors of 255 cancel, leaving log10(10 * sum / (t * block) + 1), which reaches 1 when the
  // sum is 0.9 times t * block.
  const double f = std::log10(double(sum) / (t / 255.0) / b * 10.0 + 1.0);
  return std::min(1.0, f);
}

ChannelRange MeasureChannelRange(const QImage& frame) {
  const QImage rgb = AsRgb888(frame);
  std::array<std::array<int64_t, 256>, 3> hist{};
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* row = rgb.constScanLine(y);
    for (int x = 0; x < rgb.width(); ++x)
      for (int c = 0; c < 3; ++c) ++hist[c][row[3 * x + c]];
  }
  // A level counts only if more than 0.05 percent of the pixels have it, and never with 2 or
  // fewer. This keeps stray pixels from stretching the range; 800000 pixels need more than 400.
  const int64_t minimum = std::max<int64_t>(static_cast<int64_t>(rgb.width() * rgb.height() * 0.0005), 2);
  ChannelRange best;
  for (int c = 0; c < 3; ++c) {
    int low = 0;
    for (int level = 10; level <= 255; ++level)
      if (hist[c][level] > minimum) {
        low = level;
        break;
      }
    int high = low;
    for (int level = 255; level >= 11; --level)
      if (hist[c][level] > minimum) {
        high = level;
        break;
      }
    // low stays 0 when no level from 10 upwards is common enough, and the channel then gets range
    // 0.
    const double range = low == 0 ? 0.0 : (high - low) / 255.0;
    // On equal ranges the earlier channel is kept.
    if (c == 0 || range > best.range) {
      best.range = range;
      best.channel = c;
    }
  }
  return best;
}

// Finds the brightest 3x3 block in the channel with the widest range and returns its mean as a
// fraction of 255. The range comes from the full frame, while the search runs on the reduced copy.
double MeasureBrightnessPeak(const QImage& frame) {
  const AnalysisSize size = SizeFor(frame.width(), frame.height());
  if (frame.isNull() || size.width * size.height == 0) return 0.0;
  const QImage small =
      AsRgb888(frame).scaled(size.width, size.height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  const ChannelRange range = MeasureChannelRange(frame);
  const int limit = static_cast<int>(range.range * 255);
  int best = -1;
  for (int y = 0; y <= small.height() - 4; ++y)
    for (int x = 0; x <= small.width() - 4; ++x) {
      // The limit is the width of the range, not a level within it, and only the block's top-left
      // pixel is tested. A range of 0 lets every block through.
      if (small.constScanLine(y)[3 * x + range.channel] < limit) continue;
      int sum = 0;
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx) sum += small.constScanLine(y + dy)[3 * (x + dx) + range.channel];
      best = std::max(best, sum);
    }
  return best < 0 ? 0.0 : best / 9.0 / 255.0;
}

}  // namespace analysis

/*
 * Fits circles and ellipses to lists of integer points by linear least squares. The points are
 * first reduced to sums of coordinate powers, and the fits solve their normal equations from those
 * sums alone, without looking at the points. Adding a point to a list does not update its sums, so
 * AddMoments must have run over the points before a fit; FitShapes does this itself. In robust
 * mode it also fits three subsets of a longer list and picks the fit whose circle centre agrees
 * best with the others.
 */
#include "ShapeFit.h"

#include <cmath>

void PointList::Clear() {
  count_ = 0;
  sums = Sums{};
}

void PointList::Restart(int32_t x, int32_t y) {
  Clear();
  Add(x, y);
}

// A full list ignores further points without telling the caller.
void PointList::Add(int32_t x, int32_t y) {
  if (count_ >= kCapacity) return;
  x_[count_] = x;
  y_[count_] = y;
  ++count_;
}

// Copies points only: the other list's sums are not merged, and points beyond the capacity are
// dropped.
void PointList::Append(const PointList& other) {
  for (int i = 0; i < other.count_; ++i) Add(other.x_[i], other.y_[i]);
}

void AddMoments(PointList& list, int32_t x, int32_t y) {
  // Powers in 32-bit integers (analysis coordinates stay below 320), sums in doubles.
  const int32_t x2 = x * x, y2 = y * y, x3 = x2 * x, y3 = y2 * y;
  PointList::Sums& s = list.sums;
  // Fourth-order terms are multiplied as doubles because they outgrow 32 bits: 319 cubed is
  // 32461759 and fits, 319 to the fourth is 10355301121 and does not.
  s.y4 += double(y2) * y2;
  s.x3 += x3;
  s.y3 += y3;
  s.x3y += double(x3) * y;
  s.xy3 += double(x) * y3;
  s.x2 += x2;
  s.y2 += y2;
  s.x2y2 += double(x2) * y2;
  s.x2y += double(x2) * y;
  s.xy2 += double(x) * y2;
  s.x += x;
  s.y += y;
  s.xy += double(x) * y;
  s.n += 1.0;
}

// Gauss-Jordan elimination: the steps that turn the copy into the identity turn the identity into
// the inverse. Rows are not exchanged, so a pivot of exactly 0 returns false and leaves the
// inverse half worked.
bool InvertMatrix(const std::vector<std::vector<double>>& matrix, std::vector<std::vector<double>>& inverse) {
  const size_t n = matrix.size();
  std::vector<std::vector<double>> a = matrix;
  inverse.assign(n, std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) {
    if (a[i].size() != n) return false;
    inverse[i][i] = 1.0;
  }
  for (size_t k = 0; k < n; ++k) {
    // Taken as a copy because the loop overwrites this element with 1 while later columns still
    // need the old value; the factor f below is copied for the same reason.
    const double pivot = a[k][k];
    if (pivot == 0.0) return false;
    for (size_t j = 0; j < n; ++j) {
      a[k][j] /= pivot;
      inverse[k][j] /= pivot;
    }
    for (size_t i = 0; i < n; ++i) {
      if (i == k) continue;
      const double f = a[i][k];
      for (size_t j = 0; j < n; ++j) {
        a[i][j] -= f * a[k][j];
        inverse[i][j] -= f * inverse[k][j];
      }
    }
  }
  return true;
}

namespace {

std::vector<double> Multiply(const std::vector<std::vector<double>>& m, const std::vector<double>& v) {
  std::vector<double> out(m.size(), 0.0);
  for (size_t i = 0; i < m.size(); ++i)
    for (size_t j = 0; j < v.size(); ++j) out[i] += m[i][j] * v[j];
  return out;
}

}  // namespace

// Solves x² + y² + Dx + Ey + F = 0 for D, E and F. With -4, -6 and 9 the centre is (2, 3) and the
// squared radius 4 + 9 - 9 = 4. An empty list stops at the first pivot and returns the empty
// record.
ShapeRecord FitCircle(const PointList& list) {
  ShapeRecord r = ShapeRecord::Empty(0);
  const PointList::Sums& s = list.sums;
  const std::vector<std::vector<double>> a = {{s.x2, s.xy, s.x}, {s.xy, s.y2, s.y}, {s.x, s.y, s.n}};
  const std::vector<double> b = {-(s.x3 + s.xy2), -(s.y3 + s.x2y), -(s.x2 + s.y2)};
  std::vector<std::vector<double>> inverse;
  if (!InvertMatrix(a, inverse)) return r;
  const std::vector<double> def = Multiply(inverse, b);
  r.centerX = -def[0] * 0.5;
  r.centerY = -def[1] * 0.5;
  const double r2 = r.centerX * r.centerX + r.centerY * r.centerY - def[2];
  const double radius = r2 >= 0.0 ? std::sqrt(r2) : 0.0;
  r.radiusA = r.radiusB = radius;
  r.axisRatio = 1.0;
  // Taken from the sums, since the subsets in FitShapes hold no stored points.
  r.pointCount = static_cast<int32_t>(s.n);
  return r;
}

// Solves x² + Bxy + Cy² + Dx + Ey + F = 0. Fixing the factor of x² at 1 leaves five unknowns and
// needs no sum of x to the fourth.
ShapeRecord FitEllipse(const PointList& list) {
  ShapeRecord r = ShapeRecord::Empty(1);
  const PointList::Sums& s = list.sums;
  const std::vector<std::vector<double>> a = {{s.x2y2, s.xy3, s.x2y, s.xy2, s.xy},
                                              {s.xy3, s.y4, s.xy2, s.y3, s.y2},
                                              {s.x2y, s.xy2, s.x2, s.xy, s.x},
                                              {s.xy2, s.y3, s.xy, s.y2, s.y},
                                              {s.xy, s.y2, s.x, s.y, s.n}};
  const std::vector<double> rhs = {-s.x3y, -s.x2y2, -s.x3, -s.x2y, -s.x2};
  std::vector<std::vector<double>> inverse;
  if (!InvertMatrix(a, inverse)) return r;
  const std::vector<double> c5 = Multiply(inverse, rhs);
  const double B = c5[0], C = c5[1], D = c5[2], E = c5[3], F = c5[4];
  const double k = 4.0 * C - B * B;
  // The centre is where both partial derivatives vanish. For B = 0, C = 4, D = -4, E = -24, F = 4,
  // k is 16 and the centre (2, 3); the steps below then give a2 = 36 and b2 = 9, so radii 6 and 3.
  const double x0 = (E * B - 2.0 * C * D) / k;
  const double y0 = (D * B - 2.0 * E) / k;
  const double theta = 0.5 * std::atan(B / (1.0 - C));
  const double c = std::cos(theta), sn = std::sin(theta);
  const double p = sn * y0 + c * x0, q = sn * x0 - c * y0;
  const double u = p * p - F * c * c, w = q * q - F * sn * sn;
  const double g = sn * sn - C * c * c, h = c * c - C * sn * sn;
  const double a2 = u - (g / h) * w;
  const double b2 = w - (h / g) * u;
  // "Greater than" is false for a NaN, which gives the tiny radius too.
  const double ra = a2 > 0.0 ? std::sqrt(a2) : 1e-10;
  const double rb = b2 > 0.0 ? std::sqrt(b2) : 1e-10;
  r.centerX = x0;
  r.centerY = y0;
  r.radiusA = ra;
  r.radiusB = rb;
  // Either radius can be the larger, so the smaller goes on top: 6 and 3 give 0.5.
  r.axisRatio = ra > rb ? rb / ra : ra / rb;
  r.angle = theta;
  r.angleDegrees = theta * 57.29577951308232;
  r.pointCount = static_cast<int32_t>(s.n);
  return r;
}

void FitShapes(PointList& list, ShapeRecord* circle, ShapeRecord* ellipse, bool robust,
               std::array<ShapeRecord, 4>* fits) {
  list.sums = PointList::Sums{};
  const int n = list.Count();
  for (int i = 0; i < n; ++i) AddMoments(list, list.X(i), list.Y(i));
  if (fits) fits->fill(ShapeRecord::Empty(0));
  // Short lists get the plain fit, and only slot 0 of the fits is filled.
  if (!robust || n <= 100) {
    const ShapeRecord c = FitCircle(list);
    if (fits) (*fits)[0] = c;
    if (circle) *circle = c;
    if (ellipse) *ellipse = FitEllipse(list);
    return;
  }
  ShapeRecord circles[4], ellipses[4];
  circles[0] = FitCircle(list);
  ellipses[0] = FitEllipse(list);
  const int third = n / 3;
  for (int k = 1; k <= 3; ++k) {
    PointList part;
    int position = k;
    for (int i = 0; i < third; ++i) {
      // Every third point is taken, starting at k. With 102 points the third subset runs 3, 6, ...
      // 99 and then wraps from 102 to 0; one subtraction is enough, as position never passes n
      // before the last point is read.
      if (position >= n) position -= n;
      AddMoments(part, list.X(position), list.Y(position));
      position += 3;
    }
    circles[k] = FitCircle(part);
    ellipses[k] = FitEllipse(part);
  }
  double mx = 0.0, my = 0.0;
  int used = 0;
  for (const ShapeRecord& c : circles) {
    // A centre x of exactly 0 counts as no fit and stays out of the mean.
    if (c.centerX == 0.0) continue;
    mx += c.centerX;
    my += c.centerY;
    ++used;
  }
  if (used > 0) {
    mx /= used;
    my /= used;
  }
  int chosen = 0;
  // The strict comparison below keeps the earlier fit on a tie, and the fit over all points stays
  // chosen if no centre lies within about 316 of the mean.
  double best = 99999.0;
  for (int k = 0; k < 4; ++k) {
    const double dx = circles[k].centerX - mx, dy = circles[k].centerY - my;
    const double d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      chosen = k;
    }
  }
  if (fits)
    for (int k = 0; k < 4; ++k) (*fits)[k] = circles[k];
  if (circle) *circle = circles[chosen];
  // The ellipse follows the circle's choice; its own centre is not compared.
  if (ellipse) *ellipse = ellipses[chosen];
}

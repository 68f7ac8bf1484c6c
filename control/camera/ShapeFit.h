#pragma once
// Circles and ellipses fitted to edge contours: the point list with its
// moment sums, the algebraic least-squares fits of a circle and of a general
// conic, the matrix inversion they use, and the robust variant for long
// contours. Plain arithmetic over analysis-image coordinates.
#include <array>
#include <cstdint>
#include <vector>

// One fitted circle or ellipse.
struct ShapeRecord {
  int32_t id = 0;          // 1-based place in the analyzer's shape table, 0 in a fresh fit
  int32_t kind = 0;        // 0 circle, 1 ellipse
  int32_t link = -1;       // an ellipse traced from a contour: the id of that contour's circle
  double centerX = 0.0;
  double centerY = 0.0;
  double radiusA = 0.0;    // semi-axis along the shape's own x
  double radiusB = 0.0;
  double axisRatio = 0.0;  // min(a, b) / max(a, b)
  double angle = 0.0;      // radians
  double angleDegrees = 0.0;
  int32_t pointCount = 0;

  static ShapeRecord Empty(int32_t kind) {
    ShapeRecord r;
    r.kind = kind;
    return r;
  }
};

class PointList {
 public:
  static constexpr int kCapacity = 3000;

  void Clear();
  void Restart(int32_t x, int32_t y);
  // Dropped once kCapacity points are held.
  void Add(int32_t x, int32_t y);
  void Append(const PointList& other);
  int32_t Count() const { return count_; }
  int32_t X(int i) const { return x_[i]; }
  int32_t Y(int i) const { return y_[i]; }

  // Moment sums over the points added with AddMoments.
  struct Sums {
    double y4 = 0, x3 = 0, y3 = 0, x3y = 0, xy3 = 0, x2 = 0, y2 = 0, x2y2 = 0, x2y = 0, xy2 = 0, x = 0, y = 0,
           xy = 0, n = 0;
  };
  Sums sums;

 private:
  int32_t count_ = 0;
  std::array<int32_t, kCapacity> x_{};
  std::array<int32_t, kCapacity> y_{};
};

void AddMoments(PointList& list, int32_t x, int32_t y);
ShapeRecord FitCircle(const PointList& list);
ShapeRecord FitEllipse(const PointList& list);
// Gauss-Jordan elimination without row exchanges; false on a zero pivot.
bool InvertMatrix(const std::vector<std::vector<double>>& matrix, std::vector<std::vector<double>>& inverse);
// Fills the wanted records (null: not wanted). Robust, with more than 100
// points, fits all points and three interleaved thirds and keeps the fit
// whose circle centre lies nearest the mean centre.
// `fits`, when given, receives the circles of the fits made (the rest empty).
void FitShapes(PointList& list, ShapeRecord* circle, ShapeRecord* ellipse, bool robust,
               std::array<ShapeRecord, 4>* fits = nullptr);

#pragma once
// The image analyzer's arithmetic over 8-bit planes, without threads: colour
// planes, smoothing, the Otsu threshold, edges, contour tracing, the circle
// searches, the dark-cross disc, the focus measure and the brightness peak.
// Coordinates are those of the analysis image (at most 320 wide); shapes come
// back scaled to frame pixels.
#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

#include "ShapeFit.h"

struct AnalysisPlane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  void Reset(int w, int h) {
    width = w;
    height = h;
    pixels.assign(size_t(w) * size_t(h), 0);
  }
  uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

struct DarkCrossResult {
  bool valid = false;
  double centerX = 0.0;
  double centerY = 0.0;
  double radius = 0.0;
  double meanBrightness = 0.0;  // 0 .. 1
};

// 64-bit counts: in the dark-cross mode they add up over many frames.
using Histogram = std::array<uint64_t, 256>;

namespace analysis {

// The analysis size of a frame: at most 320 wide, the scale the frame's width over it.
struct AnalysisSize {
  double scale = 1.0;
  int width = 1;
  int height = 1;
};
AnalysisSize SizeFor(int frameWidth, int frameHeight);

// Red (first byte) or luminance of an RGB888 image into `plane`.
void ExtractRedPlane(const QImage& rgb, AnalysisPlane& plane);
void ExtractLuminance(const QImage& rgb, AnalysisPlane& plane);
void GaussSmooth(const AnalysisPlane& source, AnalysisPlane& destination);
// Counts the smoothed values into `histogram` (not cleared first).
void BoxSmooth(const AnalysisPlane& source, AnalysisPlane& destination, Histogram& histogram);
void CountInto(const AnalysisPlane& plane, Histogram& histogram);
int OtsuThreshold(int low, int high, const Histogram& histogram);

enum class EdgeForm { TwoLevel, Graded };
void DetectEdges(const AnalysisPlane& source, AnalysisPlane& destination, int threshold, int margin, EdgeForm form);

// Contour tracing and the shape table of one analysis.
class ShapeExtractor {
 public:
  static constexpr int kMaxShapes = 200;
  static constexpr int kStackSize = 200;

  void Setup(int width, int height, double scale);
  // Circle/ellipse pairs of the closed contours of `edges` (copied into `work`).
  void TraceShapes(const AnalysisPlane& edges, AnalysisPlane& work, int minimumPoints, double minimumRatio);
  // The field stop's circle from the edges (worked on in place).
  void FindKohlerCircle(AnalysisPlane& edges);
  // Result: 0, 1 or 2 (more than one) candidates; the step taken to the first.
  static int NextContourStep(AnalysisPlane& plane, int* x, int* y);
  void TraceContour(AnalysisPlane& plane, PointList& list, int x, int y);

  const std::vector<ShapeRecord>& Shapes() const { return shapes_; }
  void ClearShapes() { shapes_.clear(); }

 private:
  void Push(int x, int y);
  ShapeRecord Scaled(ShapeRecord r) const;
  void Append(const ShapeRecord& r);

  double scale_ = 1.0;
  int width_ = 0;
  int height_ = 0;
  PointList points_;
  std::vector<std::array<int, 2>> stack_;
  std::vector<ShapeRecord> shapes_;
};

// The bright disc of the dark-cross step; `scale` brings it to frame pixels.
DarkCrossResult AnalyzeDarkCross(const AnalysisPlane& smoothed, int threshold, int margin, double scale);

// Focus value from the graded edges and their threshold T; 0 without edges.
double MeasureFocus(const AnalysisPlane& edges, double threshold);

struct ChannelRange {
  double range = 0.0;
  int channel = 0;
};
ChannelRange MeasureChannelRange(const QImage& rgb);
// The brightness peak of a full-size RGB888 frame, 0 .. 1.
double MeasureBrightnessPeak(const QImage& rgb);

}  // namespace analysis

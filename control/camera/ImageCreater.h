#pragma once
// The image compositor: turns each assist-camera frame into the picture the
// camera views show (RGB conversion, region of interest, digital zoom), hands
// frames to the analyzer, and draws the live effect of the current guide step.
// GUI thread only; the analyzer works on its own thread.
#include <QColor>
#include <QImage>
#include <QVector>
#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <memory>
#include <vector>

#include "ImageAnalyzer.h"
#include "ShapeFit.h"

class QPainter;

// Live-effect kinds of the guide steps.
enum LiveEffectKind : int {
  kEffectNone = 0,
  kEffectPhRing = 1,
  kEffectDarkCross = 2,
  kEffectKohler = 12,
  kEffectFocusBar = 15,
  kEffectDarkKohler = 16,
  kEffectPhCenter = 20,
  kEffectMemory = 21,
  kEffectFocusBarColor = 23,
  kEffectFocusBarBrightness = 24,
};
// The name of a kind as the guide wizard shows it; "Unknown" above 24.
const char* LiveEffectName(int kind);

// The rules and arithmetic of the compositor and its overlays, without a picture.
namespace compositor {

// Zoom factor of the phase-ring views.
double PhaseZoomFactor(bool bertrandLensIn, double magnification, double aperture, bool stageUp);
// Nearest-neighbour demosaic of a BayerRG8 frame into RGB888 (`rgb` holds W*H*3 bytes).
void DemosaicBayerRG(const uint8_t* raw, int width, int height, uint8_t* rgb);

// Shape choices over the analyzer's list of circle/ellipse pairs.
ShapeRecord SelectMemoryRing(const std::vector<ShapeRecord>& shapes);
ShapeRecord SelectPhaseRing(const std::vector<ShapeRecord>& shapes);
ShapeRecord SelectCenterRing(const std::vector<ShapeRecord>& shapes, int frameHeight);
ShapeRecord TakeKohlerCircle(const std::vector<ShapeRecord>& shapes);

// Sizes of the overlay elements at overlay scale s (output width / 336).
struct OverlayMeasures {
  int L = 0, h = 0, e = 0;
  int thickPen = 0, thinPen = 0;
  int barWidth = 0, barHeight = 0, marker = 0;
};
OverlayMeasures MeasuresFor(double scale);
// Filled share of the "Focus" bar for a focus value, 0 .. 1.
double FocusFraction(double value);
double OrientationFraction(double value);
// Whether a point lies in the Koehler target's diamond of half-size h about the picture centre.
bool IsInTarget(int width, int height, double x, double y, int h);
// The colour table of the edge-strength map for the edge threshold T.
QVector<QRgb> FocusColorTable(double threshold);

}  // namespace compositor

class ImageCreater : public QObject {
  Q_OBJECT
 public:
  explicit ImageCreater(QObject* parent = nullptr);
  ~ImageCreater() override;

  void SetRoiRect(const QRect& roi);
  QRect RoiRect() const { return roi_; }
  void SetInputSize(const QSize& size);
  void SetOutputSize(const QSize& size);
  QSize GetInputSize() const { return inputSize_; }
  QSize GetOutputSize() const { return outputSize_; }
  void SetBitDepth(int depth) { bitDepth_ = depth; }
  void SetObjective(double magnification, double aperture);
  void SetStageUp(bool up) { stageUp_ = up; }
  void CalcPHZoomMag(bool bertrandLensIn);
  double ZoomFactor() const { return zoomFactor_; }
  void SetFrameRate(double rate) { frameRate_ = rate; }
  void SetEffectType(int kind);
  int GetEffectType() const { return effectType_; }
  void SetBertrandView(bool on) { bertrandView_ = on; }
  bool GetBertrandView() const { return bertrandView_; }
  void SetKohlerGuide(bool on) { kohlerGuide_ = on; }
  void ResetFrameCount() { frameCount_ = 0; }
  quint32 FrameCount() const { return frameCount_; }
  // Copies the frame (input width x height bytes, three times as many at bit depth 24).
  void SetFrame(const uchar* frame);
  const QPixmap& CreateImage();

  // The process-wide overlay scale: output width / 336.
  static float OverlayScale();
  ShapeRecord CurrentShape() const;
  ShapeRecord ZoomCentre() const;
  ShapeRecord MemoryShape() const;
  ImageAnalyzer& Analyzer() { return *analyzer_; }
  // Waits (bounded) until the analyzer is idle; for tests and the screenshot tool.
  bool WaitAnalyzerIdle(int timeoutMs);

 signals:
  void request_CamGain(float gain);
  void request_CamGamma(float gamma);

 private:
  bool EffectsOn() const;
  void DispatchAnalysis();
  std::vector<ShapeRecord> PublishedShapes() const;
  void DrawOverlay(const QImage& analysisImage);
  void CropAndZoom(QPixmap& picture, bool zoom, bool ringCentre);
  double RoiToOutputScale() const;
  void DrawBar(QPainter& painter, int width, int height, double fraction, const QString& label, int fontDrop,
               int baselineDrop);
  void DrawPhaseRing();
  void DrawDiagonalCross(QPainter& painter, int width, int height, double x, double y);
  void DrawKohlerGuide();
  void DrawTargetMarks(QPainter& painter, int width, int height);
  void DrawCenterMark(QPainter& painter, double x, double y);
  void DrawCenterCross();
  void DrawFocusColorMap();

  QRect roi_;
  std::unique_ptr<ImageAnalyzer> analyzer_;
  ShapeRecord currentShape_ = ShapeRecord::Empty(0);
  ShapeRecord zoomCentre_ = ShapeRecord::Empty(0);
  ShapeRecord memoryShape_ = ShapeRecord::Empty(0);
  QPixmap composed_;
  QPixmap scaled_;
  QImage working_;
  QImage analysisImage_;
  QMutex imageLock_;
  mutable QMutex analysisLock_;
  std::vector<uint8_t> buffer_;
  QSize inputSize_{0, 0};
  QSize outputSize_{0, 0};
  int bitDepth_ = 8;
  quint32 frameCount_ = 0;
  bool reallocate_ = true;
  double frameRate_ = 0.0;
  bool stageUp_ = true;
  double magnification_ = 40.0;
  double aperture_ = 0.245;
  double zoomFactor_ = 3.0;
  int effectType_ = -1;
  bool bertrandView_ = false;
  bool kohlerGuide_ = false;
};

#pragma once
// The image analyzer: measures the assist camera's frames for the live
// effects of the guide steps on a thread of its own, one frame at a time, and
// publishes its results for the compositor on the GUI thread.
#include <QImage>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <vector>

#include "ImageAnalysis.h"
#include "ShapeFit.h"

// The work of one frame, without the thread: the compositor's tests and the
// thread use it alike.
class AnalyzerCore {
 public:
  static constexpr int kMaxPublished = 200;

  // Rebuilds the buffers for a frame of this size; nothing when unchanged.
  void PrepareBuffers(int frameWidth, int frameHeight);
  void Reset();
  // Analyses `frame` (RGB888) in `mode`; the results stay in the core.
  void Process(const QImage& frame, int mode);

  const analysis::AnalysisSize& Size() const { return size_; }
  int EdgeThreshold() const { return edgeThreshold_; }
  double FocusValue() const { return focusValue_; }
  double FocusThreshold() const { return focusThreshold_; }
  void ClearFocus() { focusValue_ = focusThreshold_ = 0.0; }
  const DarkCrossResult& DarkCross() const { return darkCross_; }
  const std::vector<ShapeRecord>& Shapes() const { return extractor_.Shapes(); }
  const AnalysisPlane& Edges() const { return e_; }

 private:
  analysis::AnalysisSize size_;
  bool prepared_ = false;
  int edgeThreshold_ = 100;
  double focusValue_ = 0.0;
  double focusThreshold_ = 0.0;
  DarkCrossResult darkCross_;
  AnalysisPlane g_, s_, e_, v_;
  Histogram histogram_{};
  analysis::ShapeExtractor extractor_;
};

class ImageAnalyzer : public QThread {
 public:
  explicit ImageAnalyzer(QObject* parent = nullptr);
  ~ImageAnalyzer() override;

  void Start();
  void SetMode(int mode);
  int Mode() const;
  // The frame must stay unchanged until the analyzer is idle again.
  void SubmitFrame(const QImage& frame);
  bool IsBusy() const;
  void ResetBuffers();
  bool GetSegment(int index, ShapeRecord* out) const;
  int SegmentCount() const;
  void GetDarkCrossResult(DarkCrossResult* out) const;
  double GetFocusValue() const;
  double GetFocusThreshold() const;
  // The graded edge plane of the last finished focus analysis, as an 8-bit indexed image.
  QImage GradedEdgePlane() const;
  static double MeasureBrightnessPeak(const QImage& frame) { return analysis::MeasureBrightnessPeak(frame); }

 protected:
  void run() override;

 private:
  void Publish();

  mutable QMutex resultLock_;
  mutable QMutex stateLock_;
  QMutex frameLock_;
  QWaitCondition frameReady_;
  bool running_ = false;
  int pending_ = 0;
  int mode_ = -1;
  QImage submitted_;
  AnalyzerCore core_;
  // Published results, under the result lock.
  std::vector<ShapeRecord> published_;
  double focusValue_ = 0.0;
  double focusThreshold_ = 0.0;
  AnalysisPlane edges_;
  // Under the state lock.
  DarkCrossResult darkCross_;
};

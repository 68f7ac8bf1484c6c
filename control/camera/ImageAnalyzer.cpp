/*
 * Measures camera frames on a thread of its own and keeps the latest results for readers on other
 * threads. SubmitFrame stores the frame and raises pending_, run takes it through the core,
 * Publish copies the outcome, and pending_ falls only after that, so an idle analyzer has
 * published. frameLock_ is held through a whole analysis and let go while the thread waits for
 * work; resultLock_ guards the mode and the published copies, stateLock_ the pending count and the
 * dark-cross result.
 */
#include "ImageAnalyzer.h"

#include <QMutexLocker>

void AnalyzerCore::PrepareBuffers(int frameWidth, int frameHeight) {
  const analysis::AnalysisSize size = analysis::SizeFor(frameWidth, frameHeight);
  // The scale is compared too: two frame sizes can share one analysis size and still need
  // different factors back to frame pixels.
  if (prepared_ && size.width == size_.width && size.height == size_.height && size.scale == size_.scale) return;
  size_ = size;
  prepared_ = true;
  extractor_.Setup(size.width, size.height, size.scale);
  g_.Reset(size.width, size.height);
  s_.Reset(size.width, size.height);
  e_.Reset(size.width, size.height);
  v_.Reset(size.width, size.height);
}

void AnalyzerCore::Reset() {
  extractor_.ClearShapes();
  for (AnalysisPlane* p : {&g_, &s_, &e_, &v_}) std::fill(p->pixels.begin(), p->pixels.end(), 0);
  histogram_.fill(0);
}

void AnalyzerCore::Process(const QImage& frame, int mode) {
  PrepareBuffers(frame.width(), frame.height());
  const QImage image = frame.convertToFormat(QImage::Format_RGB888)
                           .scaled(size_.width, size_.height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  switch (mode) {
    case 3:
      darkCross_ = DarkCrossResult{};
      analysis::ExtractLuminance(image, g_);
      // The histogram is not cleared first, so the counts of successive dark-cross frames add up
      // until Reset or another mode clears it.
      analysis::BoxSmooth(g_, s_, histogram_);
      if (analysis::OtsuThreshold(1, 255, histogram_) >= 10)
        darkCross_ = analysis::AnalyzeDarkCross(s_, 12, 4, size_.scale);
      break;
    case 6: {
      analysis::ExtractRedPlane(image, g_);
      histogram_.fill(0);
      analysis::CountInto(g_, histogram_);
      const int t = static_cast<int>(analysis::OtsuThreshold(0, 255, histogram_) * 0.4);
      analysis::DetectEdges(g_, e_, t, 20, analysis::EdgeForm::Graded);
      focusThreshold_ = t;
      focusValue_ = analysis::MeasureFocus(e_, t);
      break;
    }
    case 0:
    case 1:
    case 5:
      analysis::ExtractRedPlane(image, g_);
      analysis::GaussSmooth(g_, s_);
      histogram_.fill(0);
      analysis::CountInto(s_, histogram_);
      edgeThreshold_ = static_cast<int>(analysis::OtsuThreshold(1, 255, histogram_) * 0.9);
      // An Otsu value of 12 gives 10.8, cut to 10, and nothing is traced: the shapes and edges of
      // the previous frame stay. 13 gives 11 and passes.
      if (edgeThreshold_ > 10) {
        analysis::DetectEdges(s_, e_, edgeThreshold_, 10, analysis::EdgeForm::TwoLevel);
        if (mode == 1)
          extractor_.FindKohlerCircle(e_);
        else
          extractor_.TraceShapes(e_, v_, mode == 5 ? 25 : 50, 0.7);
      }
      break;
    default:
      break;
  }
}

ImageAnalyzer::ImageAnalyzer(QObject* parent) : QThread(parent) {}

ImageAnalyzer::~ImageAnalyzer() {
  {
    QMutexLocker lock(&frameLock_);
    running_ = false;
    frameReady_.wakeAll();
  }
  // The thread still uses the members, so it must have ended before they are destroyed.
  wait();
}

void ImageAnalyzer::Start() {
  QMutexLocker lock(&frameLock_);
  if (running_) return;
  running_ = true;
  start(QThread::HighestPriority);
}

void ImageAnalyzer::SetMode(int mode) {
  QMutexLocker lock(&resultLock_);
  if (mode == mode_) return;
  mode_ = mode;
  focusValue_ = focusThreshold_ = 0.0;
  // Publish copies the core's focus after a frame of any mode, so clearing only the published
  // values would let the old ones return.
  core_.ClearFocus();
}

int ImageAnalyzer::Mode() const {
  QMutexLocker lock(&resultLock_);
  return mode_;
}

void ImageAnalyzer::SubmitFrame(const QImage& frame) {
  if (frame.isNull()) return;
  {
    QMutexLocker lock(&frameLock_);
    submitted_ = frame;
  }
  if (Mode() == -1) return;
  {
    QMutexLocker lock(&stateLock_);
    ++pending_;
  }
  // The thread holds this lock from its check of pending_ until it waits, so the wake cannot fall
  // between the two. During an analysis the caller blocks here.
  QMutexLocker lock(&frameLock_);
  frameReady_.wakeOne();
}

bool ImageAnalyzer::IsBusy() const {
  QMutexLocker lock(&stateLock_);
  return pending_ > 0;
}

// The two locks are taken one after the other, not nested: run holds frameLock_ while Publish
// takes resultLock_, and the opposite nesting could deadlock.
void ImageAnalyzer::ResetBuffers() {
  {
    QMutexLocker lock(&resultLock_);
    published_.clear();
    std::fill(edges_.pixels.begin(), edges_.pixels.end(), 0);
  }
  // The thread's own planes are touched only while it waits.
  QMutexLocker lock(&frameLock_);
  core_.Reset();
}

bool ImageAnalyzer::GetSegment(int index, ShapeRecord* out) const {
  QMutexLocker lock(&resultLock_);
  if (index >= 0 && index < static_cast<int>(published_.size())) {
    if (out) *out = published_[size_t(index)];
    return true;
  }
  if (out) *out = ShapeRecord::Empty(0);
  return false;
}

int ImageAnalyzer::SegmentCount() const {
  QMutexLocker lock(&resultLock_);
  return static_cast<int>(published_.size());
}

void ImageAnalyzer::GetDarkCrossResult(DarkCrossResult* out) const {
  QMutexLocker lock(&stateLock_);
  if (out) *out = darkCross_;
}

double ImageAnalyzer::GetFocusValue() const {
  QMutexLocker lock(&resultLock_);
  return focusValue_;
}

double ImageAnalyzer::GetFocusThreshold() const {
  QMutexLocker lock(&resultLock_);
  return focusThreshold_;
}

QImage ImageAnalyzer::GradedEdgePlane() const {
  QMutexLocker lock(&resultLock_);
  if (edges_.width <= 0 || edges_.height <= 0) return {};
  QImage plane(edges_.width, edges_.height, QImage::Format_Indexed8);
  // Copied row by row, because QImage pads its scan lines to four bytes: a width of 318 has lines
  // of 320.
  for (int y = 0; y < edges_.height; ++y)
    std::copy_n(edges_.pixels.data() + size_t(y) * size_t(edges_.width), edges_.width, plane.scanLine(y));
  return plane;
}

void ImageAnalyzer::Publish() {
  QMutexLocker lock(&resultLock_);
  const std::vector<ShapeRecord>& shapes = core_.Shapes();
  published_.assign(shapes.begin(), shapes.begin() + std::min<size_t>(shapes.size(), AnalyzerCore::kMaxPublished));
  focusValue_ = core_.FocusValue();
  focusThreshold_ = core_.FocusThreshold();
  edges_ = core_.Edges();
}

void ImageAnalyzer::run() {
  QMutexLocker lock(&frameLock_);
  for (;;) {
    // A frame submitted before this wait is not lost: the pending count says so.
    bool work = false;
    {
      QMutexLocker state(&stateLock_);
      work = pending_ > 0;
    }
    if (!running_) break;
    if (!work) {
      frameReady_.wait(&frameLock_);
      continue;
    }
    // Read once, so a change of mode during the analysis counts from the next frame.
    const int mode = Mode();
    if (mode == 3) {
      QMutexLocker state(&stateLock_);
      darkCross_ = DarkCrossResult{};
    }
    core_.Process(submitted_, mode);
    if (mode == 3) {
      QMutexLocker state(&stateLock_);
      darkCross_ = core_.DarkCross();
    }
    Publish();
    QMutexLocker state(&stateLock_);
    --pending_;
  }
  QMutexLocker state(&stateLock_);
  // Frames left over at the stop are dropped, so IsBusy does not stay true.
  pending_ = 0;
}

/*
 * Turns camera frames into the pictures of the live view, with the overlay of the current effect
 * drawn on them. SetFrame converts the raw frame to RGB, takes a copy and, if the analyzer is
 * idle, submits it in the mode that suits the effect. CreateImage draws the analyzer's latest
 * results over that copy, crops, zooms and scales it; those results may belong to an earlier
 * frame, as the analysis runs alongside. The rules for choosing a ring and the overlay's
 * arithmetic are free functions without state. analysisLock_ guards the chosen shapes, which both
 * paths write.
 */
#include "ImageCreater.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMutexLocker>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "AppConfig.h"
#include "LogWriter.h"

namespace {

// Output width over 336, written by SetOutputSize. There is one value for the whole process, so
// the last size set counts for every instance.
std::atomic<float> g_overlayScale{1.0f};

const QColor kShadow(0, 0, 0, 50);
const QColor kSignalGreen(0, 204, 102);

// The partner must be nearly round and its centre within the square root of 8, about 2.8 pixels.
// An offset of (2, 2) gives 8 and passes, (3, 0) gives 9 and fails.
bool Matched(const ShapeRecord& circle, const ShapeRecord& partner) {
  const double dx = partner.centerX - circle.centerX, dy = partner.centerY - circle.centerY;
  return partner.axisRatio > 0.8 && dx * dx + dy * dy <= 8.0;
}

// Walks the list of circle/ellipse pairs: `visit`(index of the circle, its partner).
template <typename Visit>
void WalkPairs(const std::vector<ShapeRecord>& shapes, Visit visit) {
  for (size_t i = 0; i < shapes.size();) {
    // A circle's partner is the record right after it, so a pair takes two steps. A circle at the
    // very end has no partner and is not visited; a stray record of another kind is passed singly,
    // which brings the walk back into step.
    if (shapes[i].kind == 0) {
      if (i + 1 < shapes.size()) visit(i, shapes[i + 1]);
      i += 2;
    } else {
      ++i;
    }
  }
}

QPen Pen(const QColor& colour, qreal width, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen(colour, width, style, Qt::RoundCap, Qt::BevelJoin);
  return pen;
}

}  // namespace

const char* LiveEffectName(int kind) {
  static const char* const kNames[] = {"NONE",           "PH_RING",      "DARK_CROSS",      "SAMPLE",
                                       "SLIT_PARALLEL",  "SLIT_VERGE",   "SLIT_VERGE_CONT", "DIA_AS",
                                       "DIA_FS",         "BUBBLE",       "CRITICAL_ANGLE",  "TIRF_FOCUS",
                                       "KOHLER",         "EPI_KOHLER",   "EPI_FS",          "FOCUS_BAR",
                                       "DARK_KOHLER",    "EPI_FS_CIRCLE", "EPI_FS_SQUARE",  "EPI_FS_RECT",
                                       "PH_CENTER",      "MEMORY",       "PH_ZOOM",         "FOCUS_BAR_COLOR",
                                       "FOCUS_BAR_BRIGHTNESS"};
  // The bound 24 is the index of the last name, so the table and this test must grow together.
  return kind >= 0 && kind <= 24 ? kNames[kind] : "Unknown";
}

namespace compositor {

// The zoom rises with the magnification and falls with the aperture. Magnification 10 and aperture
// 0.25 with the stage down give a denominator of about 312.8 and a zoom of 1.53; with the stage up
// the smaller k gives about 1.92. Without the lens or a magnification the zoom is fixed at 3.
double PhaseZoomFactor(bool lensIn, double magnification, double aperture, bool stageUp) {
  if (!lensIn || magnification == 0.0) return 3.0;
  const double k = stageUp ? 0.492 : 0.614;
  const double denominator = aperture * 76.0 * k / magnification / 0.00373;
  // An aperture of 0 would divide by zero: no zoom beyond the lens-out one.
  return denominator > 0.0 ? 480.0 / denominator : 3.0;
}

// Each pixel takes its missing colours from its own 2x2 cell, without averaging: red and blue are
// shared by the cell, green by each of its rows. A cell of 10, 20 over 30, 40 becomes (10, 20, 40)
// twice and below it (10, 30, 40) twice. Rows go in pairs, so the last row of an odd height is not
// written. `rgb` needs room for 3 * w * h bytes.
void DemosaicBayerRG(const uint8_t* raw, int w, int h, uint8_t* rgb) {
  if (!raw || !rgb || w < 2 || h < 2) return;
  int64_t counter = 0;
  for (int pair = 0; pair < h / 2; ++pair)
    for (int row = 2 * pair; row <= 2 * pair + 1; ++row)
      for (int x = 0; x < w; ++x, ++counter) {
        const int64_t i = int64_t(row) * w + x;
        // The counter runs on across the rows; for an even width its parity is that of x.
        const bool even = (counter & 1) == 0;
        uint8_t r, g, b;
        // Samples outside the frame (odd widths at the right edge) are taken as 0.
        const auto at = [&](int64_t k) -> uint8_t { return k >= 0 && k < int64_t(w) * h ? raw[k] : 0; };
        if (row % 2 == 0) {
          if (even) {
            r = at(i), g = at(i + 1), b = at(i + w + 1);
          } else {
            r = at(i - 1), g = at(i), b = at(i + w);
          }
        } else if (even) {
          r = at(i - w), g = at(i), b = at(i + 1);
        } else {
          r = at(i - w - 1), g = at(i - 1), b = at(i);
        }
        uint8_t* out = rgb + 3 * i;
        out[0] = r;
        out[1] = g;
        out[2] = b;
      }
}

// Takes the smallest matched circle. A later circle replaces the taken one when either of its
// radii is smaller, not necessarily both. Without a match the blank record with link 0 comes back,
// which SelectPhaseRing recognises by its zeros.
ShapeRecord SelectMemoryRing(const std::vector<ShapeRecord>& shapes) {
  bool found = false;
  ShapeRecord taken{};
  taken.link = 0;
  WalkPairs(shapes, [&](size_t i, const ShapeRecord& partner) {
    if (!Matched(shapes[i], partner)) return;
    if (!found || shapes[i].radiusA < taken.radiusA || shapes[i].radiusB < taken.radiusB) {
      taken = shapes[i];
      found = true;
    }
  });
  return taken;
}

// Starts from the smallest ring and looks for another circle around the same centre whose
// partner's radiusA is at most 30 larger. With an inner radius of 40, a partner of 65 is accepted
// and one of 75 is not. The first hit in list order wins; without one the inner ring itself is
// returned.
ShapeRecord SelectPhaseRing(const std::vector<ShapeRecord>& shapes) {
  const ShapeRecord inner = SelectMemoryRing(shapes);
  if (inner.id == 0 && inner.radiusA == 0.0 && inner.centerX == 0.0) return inner;
  ShapeRecord chosen = inner;
  bool done = false;
  WalkPairs(shapes, [&](size_t i, const ShapeRecord& partner) {
    // The walk cannot be broken off, so after the first hit the remaining visits return here.
    if (done || shapes[i].id == inner.id) return;
    const double dx = partner.centerX - inner.centerX, dy = partner.centerY - inner.centerY;
    if (partner.axisRatio > 0.8 && dx * dx + dy * dy <= 8.0 && partner.radiusA - inner.radiusA <= 30.0) {
      chosen = shapes[i];
      done = true;
    }
  });
  return chosen;
}

// Looks for the centre that the most circles share. For each circle it counts those within about
// 2.8 pixels of its centre, itself included, and considers a circle for the result while the count
// is level with the largest so far or above it. Once one is taken, only a smaller radiusA replaces
// it. The partner records play no part here.
ShapeRecord SelectCenterRing(const std::vector<ShapeRecord>& shapes, int frameHeight) {
  ShapeRecord taken{};
  taken.link = 0;
  bool found = false;
  int largest = 0;
  // An integer division: a height of 1000 gives 333. Circles whose radiusB reaches this limit are
  // not counted.
  const double limit = frameHeight / 3;
  for (const ShapeRecord& ci : shapes) {
    if (ci.kind != 0) continue;
    int count = 0;
    for (const ShapeRecord& cj : shapes) {
      if (cj.kind != 0) continue;
      const double dx = cj.centerX - ci.centerX, dy = cj.centerY - ci.centerY;
      if (dx * dx + dy * dy > 8.0 || cj.radiusB >= limit) continue;
      ++count;
      // Equality counts, so circles from groups of the same size compete by radius.
      if (count >= largest) {
        largest = count;
        if (!found || cj.radiusA < taken.radiusA) {
          taken = cj;
          found = true;
        }
      }
    }
  }
  return taken;
}

ShapeRecord TakeKohlerCircle(const std::vector<ShapeRecord>& shapes) {
  return shapes.empty() ? ShapeRecord::Empty(0) : shapes.front();
}

// The sizes are cut to whole pixels. A scale of 2 gives L 50, h 25, e 6, pens of 6 and 2, a bar of
// 550 by 36 and a marker of 8. Below a scale of 1 thinPen becomes 0, which Qt draws as a line one
// pixel wide.
OverlayMeasures MeasuresFor(double s) {
  OverlayMeasures m;
  m.L = static_cast<int>(float(25.0 * s));
  m.h = m.L / 2;
  m.e = m.L / 8;
  m.thickPen = static_cast<int>(3 * s);
  m.thinPen = static_cast<int>(s);
  m.barWidth = static_cast<int>(s * 275);
  m.barHeight = static_cast<int>(s * 18);
  m.marker = static_cast<int>(s * 4);
  return m;
}

// Stretches the low focus values over more of the bar: 0.5 already fills 0.78 of it. The curve
// itself runs from -0.02 at 0 to about 1.0025 at 1, hence the clamp.
double FocusFraction(double v) {
  const double u = std::min(1.0, v);
  const double f = 6.2937 * u * u * u * u - 13.228 * u * u * u + 7.6597 * u * u + 0.2971 * u - 0.02;
  return std::clamp(f, 0.0, 1.0);
}

double OrientationFraction(double v) { return std::min(1.0, v); }

// The target is a diamond, not a circle: the horizontal and vertical offsets from the middle are
// added. With h = 12 an offset of (8, 4) is inside and (8, 5) outside. DrawTargetMarks draws the
// corners of the same diamond when given the same h.
bool IsInTarget(int width, int height, double x, double y, int h) {
  const int dx = static_cast<int>(x - width / 2), dy = static_cast<int>(y - height / 2);
  return std::abs(dx) + std::abs(dy) <= h;
}

// Colours the edge strengths from red to green. Entries below a quarter of the threshold stay
// black, as do 0 and 255. For a threshold of 40 the colours begin at 10, which becomes red 225 and
// green 31; 60 becomes red 66 and green 190.
QVector<QRgb> FocusColorTable(double threshold) {
  // A threshold of 0 (a flat frame) would divide by zero.
  const double T = std::max(threshold, 1.0);
  const int t = static_cast<int>(T * 0.25);
  const double k = 127.0 / T;
  QVector<QRgb> table(256, qRgba(0, 0, 0, 255));
  for (int i = 1; i <= 254; ++i) {
    if (i < t) continue;
    const int c = static_cast<int>(i * k);
    table[i] = qRgba(std::clamp(256 - c, 0, 255), std::clamp(c, 0, 255), 0, 255);
  }
  return table;
}

}  // namespace compositor

ImageCreater::ImageCreater(QObject* parent) : QObject(parent), analyzer_(std::make_unique<ImageAnalyzer>()) {
  analyzer_->Start();
}

// Destroying analyzer_ stops its thread and waits for it to end.
ImageCreater::~ImageCreater() = default;

float ImageCreater::OverlayScale() { return g_overlayScale.load(); }

void ImageCreater::SetRoiRect(const QRect& roi) {
  qDebug().noquote() << QStringLiteral("SetRoiRect[%1,%2]-[%3,%4]").arg(roi.left()).arg(roi.top()).arg(roi.width()).arg(roi.height());
  roi_ = roi;
}

void ImageCreater::SetOutputSize(const QSize& size) {
  if (size == outputSize_) return;
  outputSize_ = size;
  // Only the width counts: an output 672 wide gives a scale of 2.
  g_overlayScale = static_cast<float>(size.width() / 336.0);
  qDebug().noquote() << QStringLiteral("ImageCreater::SetOutputSize(%1,%2)").arg(size.width()).arg(size.height());
}

void ImageCreater::SetInputSize(const QSize& size) {
  if (size == inputSize_) return;
  // Until an output size is set, the first input size serves as one, so the overlay scale has a
  // basis.
  if (outputSize_.width() == 0 && outputSize_ != size) SetOutputSize(size);
  qDebug().noquote() << QStringLiteral("ImageCreater::SetInputSize(%1,%2)").arg(size.width()).arg(size.height());
  // Only a flag: the buffer is replaced by the next SetFrame under imageLock_, because working_
  // points into it.
  reallocate_ = true;
  inputSize_ = size;
  QMutexLocker lock(&analysisLock_);
  // The zoom starts from the middle of the frame until the centre-ring effect finds a ring.
  zoomCentre_ = ShapeRecord{};
  zoomCentre_.link = 0;
  zoomCentre_.centerX = size.width() / 2;
  zoomCentre_.centerY = size.height() / 2;
}

// The values are only stored; the zoom factor follows at the next CalcPHZoomMag.
void ImageCreater::SetObjective(double magnification, double aperture) {
  if (magnification == magnification_ && aperture == aperture_) return;
  qDebug().noquote() << QStringLiteral("ImageCreater::SetObjective(%1,%2)").arg(magnification).arg(aperture);
  magnification_ = magnification;
  aperture_ = aperture;
}

void ImageCreater::CalcPHZoomMag(bool lensIn) {
  const double previous = zoomFactor_;
  zoomFactor_ = compositor::PhaseZoomFactor(lensIn, magnification_, aperture_, stageUp_);
  // Logged only when the factor really changes with the lens in, so repeated calls do not fill the
  // log.
  if (!lensIn || std::abs(zoomFactor_ - previous) <= 1e-6) return;
  const QString line = QStringLiteral("[[CCC]] ImageCreater::CalcPHZoomMag for BertrandLens  Stage=%1Mag=%2NA=%3ZoomMag=%4")
                           .arg(stageUp_ ? QStringLiteral("UP") : QStringLiteral("Standard"))
                           .arg(magnification_, 0, 'g', 6)
                           .arg(aperture_, 0, 'g', 6)
                           .arg(zoomFactor_, 0, 'g', 6);
  g_LogWriter.writeLine(line, 1);
}

void ImageCreater::SetEffectType(int kind) {
  if (kind == effectType_) return;
  qDebug().noquote() << QStringLiteral("ImageCreater::SetEffectType(%1)").arg(kind);
  {
    QMutexLocker lock(&analysisLock_);
    // Clears the old effect's shapes and the brightness counts that the dark-cross mode adds up.
    // The call waits for an analysis in progress. memoryShape_ is kept on purpose, since
    // DrawPhaseRing compares the current ring with it.
    analyzer_->ResetBuffers();
    currentShape_ = ShapeRecord::Empty(0);
  }
  effectType_ = kind;
}

ShapeRecord ImageCreater::CurrentShape() const {
  QMutexLocker lock(&analysisLock_);
  return currentShape_;
}

ShapeRecord ImageCreater::ZoomCentre() const {
  QMutexLocker lock(&analysisLock_);
  return zoomCentre_;
}

ShapeRecord ImageCreater::MemoryShape() const {
  QMutexLocker lock(&analysisLock_);
  return memoryShape_;
}

bool ImageCreater::EffectsOn() const { return g_appConfig.testAssistEffect; }

// `frame` must hold width * height * 3 bytes at a depth of 24 and width * height at 8. At another
// depth the buffer keeps its pixels and is still passed on.
void ImageCreater::SetFrame(const uchar* frame) {
  if (!frame) return;
  ++frameCount_;
  {
    QMutexLocker lock(&imageLock_);
    const int w = inputSize_.width(), h = inputSize_.height();
    if (reallocate_) {
      reallocate_ = false;
      const size_t bytes = size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 3;
      std::vector<uint8_t> fresh(bytes, 0);
      buffer_.swap(fresh);
      // The QImage owns no pixels, it only wraps buffer_, so it has to be made anew after each
      // swap. Its lines are packed at w * 3 bytes, which lets SetFrame copy a 24-bit frame in one
      // piece.
      working_ = bytes ? QImage(buffer_.data(), w, h, w * 3, QImage::Format_RGB888) : QImage();
    }
    if (!working_.isNull()) {
      if (bitDepth_ == 24)
        std::memcpy(buffer_.data(), frame, buffer_.size());
      else if (bitDepth_ == 8)
        compositor::DemosaicBayerRG(frame, w, h, buffer_.data());
    }
    // A region without a width or height grows to the size of the whole frame; its top left corner
    // stays.
    if (roi_.width() == 0 || roi_.height() == 0) roi_.setSize(inputSize_);
  }
  // A copy with pixels of its own: the analyzer may still read the previous one.
  analysisImage_ = working_.copy();
  DispatchAnalysis();
}

std::vector<ShapeRecord> ImageCreater::PublishedShapes() const {
  std::vector<ShapeRecord> shapes;
  ShapeRecord r;
  for (int i = 0; analyzer_->GetSegment(i, &r); ++i) shapes.push_back(r);
  return shapes;
}

void ImageCreater::DispatchAnalysis() {
  // A frame that arrives while the analyzer is busy is shown but not analysed, so frames do not
  // queue up. Kind 24 lies outside the range: DrawOverlay measures the brightness peak itself.
  if (effectType_ < 1 || effectType_ > 23 || analyzer_->IsBusy() || !EffectsOn() || analysisImage_.isNull()) return;
  int mode = -1;
  switch (effectType_) {
    case kEffectPhRing: {
      // The analyzer is idle here, so the list is the finished one of the previous analysis. It is
      // read before the new frame is submitted, which would replace it.
      QMutexLocker lock(&analysisLock_);
      currentShape_ = compositor::SelectPhaseRing(PublishedShapes());
      mode = 0;
      break;
    }
    case kEffectDarkCross:
      mode = 3;
      break;
    case kEffectKohler:
    case kEffectDarkKohler: {
      QMutexLocker lock(&analysisLock_);
      currentShape_ = compositor::TakeKohlerCircle(PublishedShapes());
      mode = 1;
      break;
    }
    case kEffectFocusBar:
    case kEffectFocusBarColor:
      mode = 6;
      break;
    case kEffectPhCenter: {
      QMutexLocker lock(&analysisLock_);
      // The ring found also becomes the zoom centre, which CropAndZoom uses later when the phase
      // ring is drawn.
      currentShape_ = zoomCentre_ = compositor::SelectCenterRing(PublishedShapes(), inputSize_.height());
      mode = 0;
      break;
    }
    case kEffectMemory: {
      QMutexLocker lock(&analysisLock_);
      currentShape_ = compositor::SelectMemoryRing(PublishedShapes());
      memoryShape_ = currentShape_;
      // Mode 5 traces contours from 25 points on instead of 50, so smaller rings are found as
      // well.
      mode = 5;
      break;
    }
    default:
      return;  // kinds the guide never passes here are shown without analysis
  }
  // The mode goes first: SubmitFrame does not count a frame while the mode is -1, and the thread
  // reads the mode when it takes the frame.
  analyzer_->SetMode(mode);
  analyzer_->SubmitFrame(analysisImage_);
}

// Polls every 2 ms and blocks the calling thread. The time is checked only while the analyzer is
// busy, so an idle one gives true even with a timeout of 0.
bool ImageCreater::WaitAnalyzerIdle(int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (analyzer_->IsBusy()) {
    if (clock.elapsed() > timeoutMs) return false;
    QThread::msleep(2);
  }
  return true;
}

// The reference points to a member that the next call overwrites, and the lock is already released
// when the caller gets it. Copy the pixmap if it has to last longer.
const QPixmap& ImageCreater::CreateImage() {
  QMutexLocker lock(&imageLock_);
  if (analysisImage_.isNull()) {
    composed_ = QPixmap();
    return composed_;
  }
  DrawOverlay(analysisImage_);
  if (analysisImage_.size() != outputSize_ && outputSize_.isValid() && !outputSize_.isEmpty()) {
    scaled_ = composed_.scaled(outputSize_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return scaled_;
  }
  return composed_;
}

// Output pixels per pixel of the region: 800 wide shown at 672 gives 0.84. In the Kohler guide it
// is 1, because CropAndZoom leaves that picture whole.
double ImageCreater::RoiToOutputScale() const {
  if (kohlerGuide_ || roi_.width() <= 0) return 1.0;
  return double(outputSize_.width()) / roi_.width();
}

void ImageCreater::CropAndZoom(QPixmap& picture, bool zoom, bool ringCentre) {
  if (kohlerGuide_ || picture.isNull()) return;
  // After the crop the picture has the output size, so what is drawn later must use output pixels.
  if (roi_.size() != picture.size() && roi_.isValid() && outputSize_.isValid() && !outputSize_.isEmpty())
    picture = picture.copy(roi_).scaled(outputSize_, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  if (!zoom || zoomFactor_ <= 0.0) return;
  const int w = picture.width(), h = picture.height();
  // The part to enlarge: a picture of 640 by 480 at a factor of 3 shows 213 by 160 of its pixels.
  const int zw = static_cast<int>(w / zoomFactor_), zh = static_cast<int>(h / zoomFactor_);
  if (zw <= 0 || zh <= 0) return;
  double cx, cy;
  if (ringCentre) {
    const ShapeRecord centre = ZoomCentre();
    cx = centre.centerX;
    cy = centre.centerY;
    // A centre with a zero coordinate counts as no ring found, and the zoom falls back to the
    // middle.
    if (cx == 0.0 || cy == 0.0) {
      cx = w * 0.5;
      cy = h * 0.5;
    }
  } else {
    cx = (w - 1) / 2;
    cy = (h - 1) / 2;
  }
  const QRect part(static_cast<int>(cx - zw / 2), static_cast<int>(cy - zh / 2), zw, zh);
  QPixmap zoomed(picture.size());
  // Around a ring near the edge the part can reach past the picture; what has no source pixels
  // stays black.
  zoomed.fill(Qt::black);
  {
    // The block ends the painter before the pixmap is assigned to `picture`.
    QPainter painter(&zoomed);
    painter.drawPixmap(zoomed.rect(), picture, part);
  }
  picture = zoomed;
}

// Starts from a fresh pixmap of the frame, so overlays do not pile up. The order inside a case
// matters: what is given in frame pixels is drawn before CropAndZoom and moves with the picture,
// while the bars come after it and keep their size and place. With the effects off the kind is 0
// and the picture gets no overlay.
void ImageCreater::DrawOverlay(const QImage& analysisImage) {
  const int kind = EffectsOn() ? effectType_ : 0;
  composed_ = QPixmap::fromImage(analysisImage);
  switch (kind) {
    case kEffectPhRing:
      DrawPhaseRing();
      break;
    case kEffectDarkCross: {
      CropAndZoom(composed_, bertrandView_, false);
      DarkCrossResult result;
      analyzer_->GetDarkCrossResult(&result);
      QPainter painter(&composed_);
      DrawBar(painter, composed_.width(), composed_.height(),
              compositor::OrientationFraction(1.0 - result.meanBrightness), QStringLiteral("Orientation"), 20, 10);
      break;
    }
    case kEffectKohler:
    case kEffectDarkKohler:
      DrawKohlerGuide();
      break;
    case kEffectFocusBar: {
      CropAndZoom(composed_, bertrandView_, false);
      QPainter painter(&composed_);
      DrawBar(painter, composed_.width(), composed_.height(), compositor::FocusFraction(analyzer_->GetFocusValue()),
              QStringLiteral("Focus"), 4, 15);
      break;
    }
    case kEffectPhCenter:
      // The cross comes before the crop, since the shape is in frame pixels.
      DrawCenterCross();
      CropAndZoom(composed_, bertrandView_, false);
      break;
    case kEffectMemory: {
      {
        QMutexLocker lock(&analysisLock_);
        currentShape_ = compositor::SelectMemoryRing(PublishedShapes());
        memoryShape_ = currentShape_;
      }
      // This effect zooms into the middle whatever bertrandView_ says.
      CropAndZoom(composed_, true, false);
      break;
    }
    case kEffectFocusBarColor: {
      DrawFocusColorMap();
      CropAndZoom(composed_, bertrandView_, false);
      QPainter painter(&composed_);
      DrawBar(painter, composed_.width(), composed_.height(), compositor::FocusFraction(analyzer_->GetFocusValue()),
              QStringLiteral("Focus"), 4, 15);
      break;
    }
    case kEffectFocusBarBrightness: {
      // Measured before the marking, which sets pixels to pure red and would alter the peak.
      const double value = ImageAnalyzer::MeasureBrightnessPeak(analysisImage_);
      QImage marked = analysisImage_.convertToFormat(QImage::Format_RGB888);
      for (int y = 0; y < marked.height(); ++y) {
        uchar* row = marked.scanLine(y);
        for (int x = 0; x < marked.width(); ++x) {
          uchar* p = row + 3 * x;
          // One channel at 255 is enough to show the pixel as saturated.
          if (p[0] == 255 || p[1] == 255 || p[2] == 255) {
            p[0] = 255;
            p[1] = 0;
            p[2] = 0;
          }
        }
      }
      analysisImage_ = marked;
      composed_ = QPixmap::fromImage(analysisImage_);
      CropAndZoom(composed_, bertrandView_, false);
      QPainter painter(&composed_);
      DrawBar(painter, composed_.width(), composed_.height(), compositor::FocusFraction(value), QStringLiteral("Focus"),
              4, 15);
      break;
    }
    default:
      CropAndZoom(composed_, bertrandView_, false);
      break;
  }
}

// Draws a black strip along the bottom edge with the label at the left and the bar at the right,
// filled to the fraction `f`. W and H are those of the picture as shown; `fontDrop` and
// `baselineDrop` fit the label into the strip's height.
void ImageCreater::DrawBar(QPainter& painter, int W, int H, double f, const QString& label, int fontDrop,
                           int baselineDrop) {
  const double s = OverlayScale();
  const compositor::OverlayMeasures m = compositor::MeasuresFor(s);
  const int bw = m.barWidth, bh = m.barHeight;
  const int y0 = (H - 1) - bh, x0 = (W - 1) - bw;
  QFont font = painter.font();
  // Below the smallest scale the label would get no size at all.
  font.setPixelSize(std::max(1, bh - fontDrop));
  painter.setFont(font);
  const int th = QFontMetrics(font).height();
  painter.setPen(QPen(QColor(10, 10, 10), 1));
  painter.setBrush(Qt::black);
  painter.drawRect(QRect(0, y0, W - 1, bh));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.drawText(QPoint(2, y0 + th - baselineDrop), label);
  const QRect inside(QPoint(x0, y0 + 1), QPoint(x0 + bw - 1, y0 + bh - 1));
  QRect filled = inside;
  filled.setWidth(static_cast<int>(inside.width() * f));
  painter.save();
  // The gradient always spans the whole bar and the clip uncovers a part of it, so a place on the
  // bar keeps its colour whatever the value.
  painter.setClipRect(filled);
  QLinearGradient gradient(inside.topLeft(), inside.bottomRight());
  gradient.setColorAt(0.0, Qt::black);
  gradient.setColorAt(1.0, kSignalGreen);
  painter.fillRect(inside, gradient);
  // The marker ends where the filling ends. With a bar of 275 and f = 0.5 the filling is 137 wide
  // and the marker covers its last 4 pixels at a scale of 1. At f = 0 the clip hides both.
  const int left = static_cast<int>(inside.left() + inside.width() * f - m.marker);
  painter.fillRect(QRect(left, inside.top(), m.marker, inside.height()), Qt::white);
  painter.restore();
}

// The two lines cross at (x, y): the midpoint of each is W / 2 - dx and H / 2 - dy. The 900 added
// at both ends keeps the arms reaching across the picture when the cross is moved off the middle.
// For 640 by 480, A is 230.
void ImageCreater::DrawDiagonalCross(QPainter& painter, int W, int H, double x, double y) {
  const int A = (W - H + 300) / 2;
  const int dx = static_cast<int>(W / 2 - x), dy = static_cast<int>(H / 2 - y);
  painter.drawLine(A - dx - 900, -900 - dy, W - A - dx + 900, H - dy + 900);
  painter.drawLine(W - A - dx + 900, -900 - dy, A - dx - 900, H - dy + 900);
}

void ImageCreater::DrawPhaseRing() {
  double x0, y0;
  ShapeRecord memory;
  {
    QMutexLocker lock(&analysisLock_);
    x0 = currentShape_.centerX;
    y0 = currentShape_.centerY;
    memory = memoryShape_;
  }
  CropAndZoom(composed_, true, true);
  // The circle is drawn 10 frame pixels outside the remembered ring; the margin is added before
  // scaling and so grows with the zoom.
  double r1 = memory.radiusA + 10.0, r2 = memory.radiusB + 10.0;
  double mx = memory.centerX, my = memory.centerY;
  // Compared while both centres are still in frame pixels, so the tolerance of about 2.8 pixels
  // does not depend on the output size or the zoom.
  const bool centred = (mx - x0) * (mx - x0) + (my - y0) * (my - y0) <= 8.0;
  const double z = zoomFactor_;
  if (!kohlerGuide_) {
    // From the frame to the output: subtract the region's corner, then scale. At 0.84, x = 300
    // with the region starting at 100 becomes 168.
    const double f = RoiToOutputScale();
    r1 *= f;
    r2 *= f;
    mx = (mx - roi_.left()) * f;
    my = (my - roi_.top()) * f;
  }
  r1 *= z;
  r2 *= z;
  const int zw = static_cast<int>(inputSize_.width() / z), zh = static_cast<int>(inputSize_.height() / z);
  mx = (mx - (inputSize_.width() - zw) / 2) * z;
  my = (my - (inputSize_.height() - zh) / 2) * z;
  const compositor::OverlayMeasures m = compositor::MeasuresFor(OverlayScale());
  QPainter painter(&composed_);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto draw = [&] {
    DrawDiagonalCross(painter, composed_.width(), composed_.height(), mx, my);
    if (r1 > 1 && r2 > 1)
      painter.drawEllipse(QRect(static_cast<int>(mx - r1), static_cast<int>(my - r2), static_cast<int>(2 * r1),
                                static_cast<int>(2 * r2)));
  };
  // Drawn twice: first a broad, faint shadow, then the thin line on top, so it stands out on
  // bright and dark pictures alike.
  painter.setPen(Pen(kShadow, m.thickPen));
  draw();
  painter.setPen(Pen(centred ? kSignalGreen : QColor(Qt::white), m.thinPen));
  draw();
}

// Each corner of the diamond gets two short strokes at 45 degrees. The corners lie h from the
// middle, which is the limit that IsInTarget tests along the axes.
void ImageCreater::DrawTargetMarks(QPainter& painter, int W, int H) {
  const compositor::OverlayMeasures m = compositor::MeasuresFor(OverlayScale());
  const int cx = W / 2, cy = H / 2, h = m.h, e = m.e;
  const QPoint left(cx - h, cy), top(cx, cy - h), right(cx + h, cy), bottom(cx, cy + h);
  painter.drawLine(left, QPoint(cx - h + e, cy - e));
  painter.drawLine(left, QPoint(cx - h + e, cy + e));
  painter.drawLine(top, QPoint(cx - e, cy - h + e));
  painter.drawLine(top, QPoint(cx + e, cy - h + e));
  painter.drawLine(right, QPoint(cx + h - e, cy - e));
  painter.drawLine(right, QPoint(cx + h - e, cy + e));
  painter.drawLine(bottom, QPoint(cx - e, cy + h - e));
  painter.drawLine(bottom, QPoint(cx + e, cy + h - e));
}

// A small cross with arms steeper than 45 degrees. With h = 25, q is 12 and k is 16, so the arms
// reach 9 pixels sideways and 13 up and down.
void ImageCreater::DrawCenterMark(QPainter& painter, double x, double y) {
  const compositor::OverlayMeasures m = compositor::MeasuresFor(OverlayScale());
  const int h = m.h, q = h / 2, k = static_cast<int>(q * 1.35);
  painter.drawLine(QPoint(static_cast<int>(x - h + k), static_cast<int>(y - h + q)),
                   QPoint(static_cast<int>(x + h - k), static_cast<int>(y + h - q)));
  painter.drawLine(QPoint(static_cast<int>(x + h - k), static_cast<int>(y - h + q)),
                   QPoint(static_cast<int>(x - h + k), static_cast<int>(y + h - q)));
}

// Takes the newest circle at drawing time instead of the one chosen at the last dispatch. The
// picture is not cropped here, so the circle's frame pixels are used directly.
void ImageCreater::DrawKohlerGuide() {
  ShapeRecord circle;
  {
    QMutexLocker lock(&analysisLock_);
    currentShape_ = compositor::TakeKohlerCircle(PublishedShapes());
    circle = currentShape_;
  }
  const int W = composed_.width(), H = composed_.height();
  const compositor::OverlayMeasures m = compositor::MeasuresFor(OverlayScale());
  const bool onTarget = compositor::IsInTarget(W, H, circle.centerX, circle.centerY, m.h);
  const int A = (W - H + 300) / 2;
  QPainter painter(&composed_);
  painter.setRenderHint(QPainter::Antialiasing);
  const auto draw = [&](const QColor& colour, int width) {
    painter.setPen(Pen(colour, width));
    painter.drawLine(A, 0, W - A, H);
    painter.drawLine(W - A, 0, A, H);
    DrawTargetMarks(painter, W, H);
    // Without a circle only the diagonals and the target marks are drawn.
    if (circle.pointCount == 0) return;
    DrawCenterMark(painter, circle.centerX, circle.centerY);
    if (circle.radiusA > 1 && circle.radiusB > 1) {
      // The outline is dashed until the circle's centre is inside the target, where it becomes
      // solid and green.
      painter.setPen(Pen(colour, width, onTarget ? Qt::SolidLine : Qt::DashLine));
      painter.drawEllipse(QPointF(circle.centerX, circle.centerY), circle.radiusA, circle.radiusB);
    }
  };
  draw(kShadow, m.thickPen);
  draw(onTarget ? kSignalGreen : QColor(Qt::white), m.thinPen);
}

// The arms reach radiusA sideways and radiusB up and down, so they end on the ring. The
// coordinates are frame pixels, hence the call before CropAndZoom.
void ImageCreater::DrawCenterCross() {
  ShapeRecord shape;
  {
    QMutexLocker lock(&analysisLock_);
    shape = currentShape_;
  }
  QPainter painter(&composed_);
  painter.setOpacity(0.4);
  painter.setPen(QPen(QColor(0, 255, 0), 4.0));
  painter.drawLine(QPointF(shape.centerX - shape.radiusA, shape.centerY),
                   QPointF(shape.centerX + shape.radiusA, shape.centerY));
  painter.drawLine(QPointF(shape.centerX, shape.centerY - shape.radiusB),
                   QPointF(shape.centerX, shape.centerY + shape.radiusB));
}

void ImageCreater::DrawFocusColorMap() {
  QImage plane = analyzer_->GradedEdgePlane();
  if (plane.isNull()) return;
  // The plane arrives without colours of its own, so the table must be set before it is drawn.
  plane.setColorTable(compositor::FocusColorTable(analyzer_->GetFocusThreshold()));
  QPainter painter(&composed_);
  // The black entries are opaque, so at 0.2 they darken the picture by a fifth where there is no
  // edge: 200 becomes 160.
  painter.setOpacity(0.2);
  painter.drawImage(composed_.rect(), plane);
}

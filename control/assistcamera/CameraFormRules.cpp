/*
 * Pure geometry and state rules for a camera window: where the live picture lies, which tools are
 * enabled, how crop and region rectangles move, and how a slider row maps to an exposure. The
 * functions keep no state; callers pass in the current values and apply the result. Crop and
 * region rectangles are in sensor pixels, while the live view and slider work in form pixels. The
 * crop functions share the size table in CropSize, and both exposure conversions share
 * SliderStops, so each pair stays consistent.
 */
#include "CameraFormRules.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace camforms {

std::array<bool, 7> ToolStates(bool open, bool streaming, bool frameReceived, bool live) {
  std::array<bool, 7> on{};
  if (!open) return on;
  // Streaming has been requested but the picture is not live yet; start and stop are both off in
  // this interval.
  const bool starting = streaming && !live;
  on[0] = !streaming;                   // 6007 start
  on[1] = streaming && !starting;       // 6008 stop
  on[2] = frameReceived;                // 6009 capture
  on[3] = streaming && !starting;       // 6010 white balance
  on[4] = on[5] = on[6] = true;  // 6011 folder, 6012 frame rate, 6013 crop
  return on;
}

QString ToolPicture(int code) {
  static const char* const kPictures[] = {"Live_Play_64x64.png", "Live_Stop_64x64.png", "Live_AutoCapture_64x64.png",
                                          "Live_AWB_64x64.png",  "Live_Save_64x64.png", "Live_FPS_64x64.png",
                                          "Live_ROI_64x64.png"};
  if (code < kFirstTool || code > kLastTool) return {};
  return QString::fromLatin1(kPictures[code - kFirstTool]);
}

// Fits the sensor's aspect ratio below the title bar, never enlarging it. Width is limited first,
// then height: a 1000 x 700 form with a 40 title gives 1000 x 750, too tall for 660, so 880 x 660
// at (60, 40).
QRect LiveViewRect(int formWidth, int formHeight, int titleHeight) {
  const int W = formWidth;
  const int B = std::max(formHeight - titleHeight, 1);
  int width = kSensorWidth, height = kSensorHeight;
  if (W < kSensorWidth) {
    width = W;
    height = W * kSensorHeight / kSensorWidth;
  }
  if (B < height) {
    width = B * kSensorWidth / kSensorHeight;
    height = B;
  }
  return QRect((W - width) / 2, titleHeight + (B - height) / 2, width, height);
}

QRect CaptureLabelRect(const QRect& liveView) {
  const int w = liveView.width() * 3 / 4, h = liveView.height() * 3 / 4;
  return QRect(liveView.left() + (liveView.width() - w) / 2, liveView.top() + (liveView.height() - h) / 2, w, h);
}

QStringList FrameRateRows(bool extended) {
  QStringList rows{QStringLiteral("1.0"), QStringLiteral("3.0"), QStringLiteral("5.0")};
  if (extended) rows << QStringLiteral("10.0") << QStringLiteral("15.0") << QStringLiteral("30.0");
  return rows;
}

QSize CropSize(int index) {
  switch (index) {
    case 1: return QSize(960, 720);
    case 2: return QSize(800, 600);
    default: return QSize(0, 0);
  }
}

QString CropButtonText(int index) {
  const QSize s = CropSize(index);
  if (s.isEmpty()) return QStringLiteral("OFF");
  return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

QRect CenteredCrop(int index) {
  const QSize s = CropSize(index);
  if (s.isEmpty()) return QRect();
  return QRect(QPoint((kSensorWidth - s.width()) / 2, (kSensorHeight - s.height()) / 2), s);
}

// Compares the size alone, so a crop that was dragged off centre still matches its entry; any
// other size counts as 0, off.
int MatchCropIndex(const QRect& rect) {
  if (rect.size() == CropSize(2)) return 2;
  if (rect.size() == CropSize(1)) return 1;
  return 0;
}

QRect DraggedCrop(const QRect& rect, const QPoint& screenOffset, double displayScale) {
  // The negated test also rejects a NaN scale, which would otherwise reach the divisions.
  if (rect.isEmpty() || !(displayScale > 0.0)) return rect;
  // Screen distance becomes sensor distance, cut toward zero: 10 screen pixels at scale 0.5 move
  // the crop by 20.
  const int dx = static_cast<int>(std::trunc(screenOffset.x() / displayScale));
  const int dy = static_cast<int>(std::trunc(screenOffset.y() / displayScale));
  QRect moved = rect.translated(dx, dy);
  // Inclusive edges: the last column is 1279, the last row 959.
  if (moved.left() < 0) moved.moveLeft(0);
  if (moved.top() < 0) moved.moveTop(0);
  if (moved.right() > kSensorWidth - 1) moved.moveRight(kSensorWidth - 1);
  if (moved.bottom() > kSensorHeight - 1) moved.moveBottom(kSensorHeight - 1);
  return moved;
}

namespace {
// The scale has three segments of equal height, each linear between two neighbouring bounds, so
// low exposures get finer control.
constexpr float kBounds[4] = {30.0f, 1000.0f, 10000.0f, 100000.0f};

struct Stops {
  int top = 0, bottom = 0, segment = 1;
};
Stops SliderStops(const QRect& area, int inset) {
  Stops s;
  s.top = area.top() + inset;
  s.bottom = area.top() + area.height() - inset;
  // At least 1, since both conversions depend on it and ExposureAtY divides by it.
  s.segment = std::max(1, (s.bottom - s.top) / 3);
  return s;
}
}  // namespace

// Inset 10 in an area of top 0 and height 320 gives stops 10 and 310 with segments of 100; y = 160
// is halfway up the middle segment, so 5500. Rows outside the stops extrapolate and are then
// clamped to the end values.
float ExposureAtY(const QRect& area, int inset, int y) {
  const Stops s = SliderStops(area, inset);
  int k;
  if (y < s.top) k = 2;
  else if (y > s.bottom) k = 0;
  else k = std::clamp((s.bottom - y) / s.segment, 0, 2);
  const double lower = s.bottom - double(s.segment) * k;
  const double fraction = (lower - y) / s.segment;
  const double value = kBounds[k] + fraction * (kBounds[k + 1] - kBounds[k]);
  return static_cast<float>(std::clamp(value, 30.0, 100000.0));
}

// Inverse of ExposureAtY up to rounding: with the same stops, 5500 gives k = 1, fraction 0.5 and
// row 160. A value exactly on a bound yields the same row from either segment.
int YOfExposure(const QRect& area, int inset, float value) {
  const Stops s = SliderStops(area, inset);
  const float v = std::clamp(value, kBounds[0], kBounds[3]);
  int k = 0;
  while (k < 2 && v > kBounds[k + 1]) ++k;
  const double fraction = (v - kBounds[k]) / double(kBounds[k + 1] - kBounds[k]);
  return static_cast<int>(std::lround(s.bottom - s.segment * (k + fraction)));
}

float UsableExposureMin(float cameraMin) { return std::max(cameraMin, 30.0f); }
float UsableExposureMax(float cameraMax) { return std::min(cameraMax, 100000.0f); }

// Steps down by 320 x 240 and wraps to the full sensor: 1280, 960, 640, 320, then 1280 wide again.
QSize NextRoiSize(const QSize& current) {
  if (current.width() <= 320) return QSize(kSensorWidth, kSensorHeight);
  return QSize(current.width() - 320, current.height() - 240);
}

// Expects a size no larger than the sensor; otherwise the far-edge branch gives a negative offset.
QPoint ClampRoiOffset(const QPoint& target, const QSize& size) {
  int x = target.x(), y = target.y();
  if (x + size.width() > kSensorWidth) x = kSensorWidth - size.width();
  else x = std::max(x, 0);
  if (y + size.height() > kSensorHeight) y = kSensorHeight - size.height();
  else y = std::max(y, 0);
  return QPoint(x, y);
}

QPoint CenteredRoiOffset(const QSize& size) {
  return QPoint((kSensorWidth - size.width()) / 2, (kSensorHeight - size.height()) / 2);
}

PositionButtons PositionButtonStates(const QSize& size, const QPoint& offset, int pitchX, int pitchY) {
  PositionButtons b;
  if (size.width() >= kSensorWidth || size.height() >= kSensorHeight) return b;
  // A horizontal pitch that is not a multiple of 32 leaves left and right at their defaults; the
  // vertical pair follows 24 likewise. Centring does not depend on the pitch.
  if (pitchX % 32 == 0) {
    b.left = offset.x() > 0;
    b.right = offset.x() + size.width() < kSensorWidth;
  }
  if (pitchY % 24 == 0) {
    b.up = offset.y() > 0;
    b.down = offset.y() + size.height() < kSensorHeight;
  }
  b.center = CenteredRoiOffset(size) != offset;
  return b;
}

bool AutoGainEnabled(int gain, int gainMin, int gainMax) { return gainMin <= gain && gain <= gainMax; }

QString AutoGainText(bool autoGain) {
  return autoGain ? QStringLiteral("AutoGain\n->Manual") : QStringLiteral("Manual\n->AutoGain");
}

// Empty, non-numeric and overflowing text all give 0, so a caller cannot tell them from a typed 0.
int DecimalOrZero(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok ? value : 0;
}

}  // namespace camforms

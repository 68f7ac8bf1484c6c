/*
 * Holds the size arithmetic and presets for numbered kinds of custom widgets, as pure functions
 * without shared state. Callers pass a scale where pixels depend on it, and scaled gaps are
 * truncated to whole pixels.
 */
#include "CustomKinds.h"
#include "DesignCode.h"

#include <algorithm>

namespace custom {

KindPreset PresetOf(int kind) {
  // Kinds without a case, and fields a case leaves alone, keep the defaults of KindPreset.
  KindPreset p;
  switch (kind) {
    case 1: case 2: case 3:
      p.passive = true;
      break;
    case 5:
      p = {QSize(100, 100), 14, true, kTextCentred, QRect(14, 28, 72, 36), QRect(3, 70, 94, 18), false};
      break;
    case 6:
      p = {QSize(100, 100), 14, true, kTextCentred, std::nullopt, QRect(3, 3, 94, 94), false};
      break;
    case 7:
      p = {QSize(100, 100), 14, true, kTextCentred, QRect(14, 19, 72, 36), QRect(3, 58, 94, 37), false};
      break;
    case 11:
      p = {QSize(95, 56), 14, true, kTextLeftMiddle, QRect(10, 10, 72, 36), std::nullopt, false};
      break;
    case 12:
      p.passive = true;
      break;
    case 14:
      p.fontPixelSize = 14;
      p.whiteText = true;
      break;
    case 15:
      p = {QSize(269, 64), 14, true, kTextLeftMiddle, QRect(24, 16, 32, 32), QRect(72, 0, 196, 64), false};
      break;
    case 16: case 17:
      p = {QSize(454, 48), 20, true, kTextLeftMiddle, QRect(8, 8, 32, 32), QRect(122, 0, 340, 48), false};
      break;
    case 18: case 19: case 20:
      p.fontPixelSize = 17;
      p.whiteText = true;
      p.textFlags = kTextCentred;
      break;
    default:
      if (kind >= 21 && kind <= 33) {
        p.fontPixelSize = 13;
        p.whiteText = true;
      }
      break;
  }
  return p;
}

QList<QRect> SegmentCells(int n, int rows, int width, int height, double scale) {
  QList<QRect> cells;
  if (n <= 0 || rows < 1) return cells;
  const int g = static_cast<int>(3 * scale);
  // Columns round up when there are several rows. Five cells in two rows at 100x43, scale 1, give
  // g = 3, c = 3, h = 20 and w = min(31, 40) = 31.
  int c = n / rows;
  if (rows > 1 && n % rows != 0) ++c;
  if (c < 1) c = 1;
  const int h = (height - (rows - 1) * g) / rows;
  const int w = std::min((width - (c - 1) * g) / c, 2 * h);
  QRect cell(0, 0, w, h);
  for (int i = 0; i < n; ++i) {
    cells << cell;
    // The step is size - 1 + g, so those cells start at x = 0, 33 and 66, and the second row at y
    // = 22.
    if ((i + 1) % c == 0)
      cell.moveTo(0, cell.top() + h - 1 + g);
    else
      cell.moveLeft(cell.left() + w - 1 + g);
  }
  return cells;
}

RippleFrame EffectCircleFrame(int frame, int endFrame) {
  RippleFrame f;
  if (frame == endFrame || endFrame <= 0) {
    f.hidden = true;
    return f;
  }
  // Splits the run into four quarters: p is the quarter, t the position in it. Frame 5 of 8 gives
  // p = 2, t = 0.5, radius 52.25 and opacity 0.2. Frames past the end give p of 4 or more and come
  // back invalid.
  const int p = frame * 4 / endFrame;
  const double t = frame * 4.0 / endFrame - p;
  const double u = 1.0 - t;
  switch (p) {
    case 0:
      f.radiusUnits = (0.75 * u + 0.8 * t) * 55;
      f.opacity = u + 0.6 * t;
      break;
    case 1:
      f.radiusUnits = (0.8 * u + 0.9 * t) * 55;
      f.opacity = 0.6 * u + 0.3 * t;
      break;
    case 2:
      f.radiusUnits = (0.9 * u + t) * 55;
      f.opacity = 0.3 * u + 0.1 * t;
      break;
    case 3:
      f.radiusUnits = 55;
      f.opacity = 0.1 * u;
      break;
    default:
      f.valid = false;
      break;
  }
  return f;
}

int ListHeight(int rows, int rowHeight, double scale) {
  // Gaps lie only between rows: three rows of 42 at scale 1 make 126 + 6 = 132.
  return rows * rowHeight + static_cast<int>(3 * scale) * (rows - 1);
}

QRect ErrorBadgeRect(int width, int height, int placement, double scale) {
  const int s28 = static_cast<int>(28 * scale);
  const int s30 = static_cast<int>(30 * scale);
  const int s2 = static_cast<int>(2 * scale);
  // Bit 1 places the badge left and bit 2 right, with left winning; neither centres it. Bits 32
  // and 64 do the same for top and bottom. Placement 34 in 100x100 at scale 1 gives (70, 2).
  const int x = (placement & 1) ? s2 : (placement & 2) ? width - s30 : (width - s28) / 2;
  const int y = (placement & 32) ? s2 : (placement & 64) ? height - s30 : (height - s28) / 2;
  return QRect(x, y, s28, s28);
}

}  // namespace custom

#pragma once
// Rules of the custom skin widget kinds that need no window: the presets of
// each kind, the segment layout of kind 14, the ripple frames and list heights.
#include <QList>
#include <QRect>
#include <optional>

namespace custom {

// Presets a kind applies (design units; unset fields are left alone).
struct KindPreset {
  std::optional<QSize> size;
  std::optional<int> fontPixelSize;
  bool whiteText = false;
  std::optional<int> textFlags;
  std::optional<QRect> imageRect;
  std::optional<QRect> textRect;
  bool passive = false;
};
KindPreset PresetOf(int kind);

// Cells of a kind 14 selector, in segment order; empty when there is no
// segment or no row (nothing is drawn then).
QList<QRect> SegmentCells(int segmentCount, int rows, int width, int height, double scale);

// One frame of the ripple: radius in design units and opacity. `hidden` at the
// end frame (radius and opacity 0); `valid` false for a phase outside 0..3.
struct RippleFrame {
  double radiusUnits = 0.0;
  double opacity = 0.0;
  bool hidden = false;
  bool valid = true;
};
RippleFrame EffectCircleFrame(int frame, int endFrame);

// rows x rowHeight + trunc(3 x scale) x (rows - 1).
int ListHeight(int rows, int rowHeight, double scale);

// Where the error badge of kinds 18-20 sits in a widget of that size (28 x 28 units).
QRect ErrorBadgeRect(int width, int height, int placement, double scale);

}  // namespace custom

#pragma once
// Geometry of the popup frame and of the dialogs built on it: plain arithmetic
// on the screen layout and the UI scale, so that tests check the numbers
// without a window. "trunc" is truncation toward zero of the scaled length.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// A design length times the UI scale, truncated toward zero.
inline int Scaled(double length, double scale) { return static_cast<int>(length * scale); }
// Line width of every separator.
inline int LineWidth(double scale) { return static_cast<int>(scale); }

struct PopupFrameInput {
  int width = 0;
  int height = 0;
  double scale = 1.0;
  bool titleHidden = false;
  bool hasTitleIcon = false;
  bool errorIconShown = false;
  int buttonCount = 0;
  bool keepButtonRow = false;
  bool buttonSeparators = true;
  int contentLeftInset = 0;
  int buttonRowShrink = 0;
};

struct PopupFrameGeometry {
  int titleHeight = 0;   // T: title bar and its four lines, 0 when hidden
  int bottomHeight = 0;  // B: the bottom row
  QRect titleIcon, titleIconImage;
  QRect titleErrorIcon, titleErrorImage;
  QRect titleLabel, titleTextRect;
  QList<QRect> titleLines;   // four, under the title bar
  QList<QRect> buttons;      // one per bottom button
  QList<QRect> buttonLines;  // two vertical lines before every button after the first
  QList<QRect> buttonSepas;  // three lines under the content area, when drawn
  QRect content;
};

PopupFrameGeometry ComputePopupFrame(const PopupFrameInput& in);

// The popup's size for the screen layout (0 4:3 tablet, 1 16:10 tablet,
// other 16:9 phone), its height limited to the available screen height.
QSize PopupSizeForScreen(int screenType, double scale, int availableHeight);

// Alignment flags of MovePopupTo.
enum PopupPlacement {
  kPlaceLeft = 1,
  kPlaceRight = 2,
  kPlaceHCenter = 4,
  kPlaceTop = 32,
  kPlaceBottom = 64,
  kPlaceVCenter = 128,
  kPlaceQuarterDown = 256,
  kPlaceCentred = kPlaceHCenter | kPlaceVCenter,
  kPlaceRightCentre = kPlaceRight | kPlaceVCenter,
  kPlaceRightQuarter = kPlaceRight | kPlaceQuarterDown,
};
// Centred both ways.
inline constexpr int kCentred = kPlaceHCenter | kPlaceVCenter;
// Top-left of a popup of `size` placed against `reference` (screen
// coordinates) by the flags.
QPoint PopupPosition(const QRect& reference, const QSize& size, int flags);

#pragma once
// Geometry of the skin painters: where slices, digits, bars, borders and lines
// go. Plain arithmetic; the painters draw what these functions place.
#include <QColor>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>

namespace skin {

// The nine slices R1, R2, R3, R4, top, right, bottom, left, center for a corner c.
std::array<QRect, 9> NineSliceRects(const QRect& target, int corner);
// Corner size of a family whose corner image is `cornerImageWidth` pixels wide.
int CornerSize(int cornerImageWidth, double scale);

// Horizontal three-slice: left, center, right rectangles from the image sizes.
std::array<QRect, 3> ThreeSliceH(const QRect& target, QSize left, QSize center, QSize right);
// Vertical three-slice: top, center, bottom rectangles from the image heights.
std::array<QRect, 3> ThreeSliceV(const QRect& target, int topHeight, int centerHeight, int bottomHeight,
                                 double scale);

// State names of the button families.
QString BtnStateName(int behaviour, bool pressed, bool down, bool checked, bool sensored);
QString FrmStateName(int behaviour, bool pressed, bool down, bool checked);

// The family or image a button draws by its look; empty when the look names none.
// `isFamily` tells a slice family from a single image file name.
QString ButtonLookName(uint32_t look, uint32_t layout, bool pressed, bool down, bool checked, bool enabled,
                       bool* isFamily);
// The family or image a label draws by its look (empty: none).
QString LabelLookName(uint32_t look, bool* isFamily);
// Step image of painter 0x0040.
QString StepImageName(uint32_t look, bool pressed, bool down, bool checked);

// Digit images of the digit row, one per character of `text`.
QStringList DigitImageNames(const QString& text);
// Top-left corner of the first digit for `count` digits of w x h in `textRect`.
QPoint DigitOrigin(const QRect& textRect, int w, int h, int count);

// Progress bar of a label: the track, the filled part and the text rectangle.
struct ProgressGeometry {
  QRect track;
  QRect fill;
  QRect text;
};
ProgressGeometry ProgressBar(const QRect& widget, const QRect& textRect, bool textRight, int stepCount,
                             int stepIndex, double scale);

// The points of a connector line: two for a straight line, three for a bend.
QList<QPoint> ConnectorPoints(QPoint start, QPoint end, int route);

// The rectangle whose edges the border lines follow, and the pen width; width 0: no border.
struct BorderGeometry {
  int width = 0;
  QRect rect;
};
BorderGeometry Border(const QRect& widget, int borderWidth, int insetBorderWidth);

// An image rectangle keeping the source's aspect ratio, centred on `target`.
QRect AspectFit(const QRect& target, QSize source);

// The marked region (per cent of the drawn image target T).
QRect MarkRegion(const QRect& t, const QRect& percent);

// The four-line text rectangles and which are drawn small (layout 0x0020).
struct LineBand {
  QRect rect;
  bool small = false;
};
QList<LineBand> FourLineBands(const QRect& textRect, int count);

// The colour a text is drawn in: 30 % of its alpha when disabled, and dark
// instead of light while a light fill (press fill, checked row) lies under it.
QColor TextColourOn(const QColor& text, bool lightFillUnder, bool enabled);

}  // namespace skin

/*
 * Turns plain values into the rectangles, points, image names and colours that the skin painters
 * use, without touching a painter or loading an image. The rectangle code follows Qt's inclusive
 * edges, where right() is left() + width() - 1, hence the + 1 and - 1 in many places. Scaled
 * lengths are cut to whole pixels, and usually one piece takes what is left so that the pieces
 * still meet. A name ending in an underscore is a family prefix that still needs a slice name; one
 * ending in .png is complete. No state is kept between calls, so their order does not matter.
 */
#include "SkinGeometry.h"

#include "DesignCode.h"

#include <QStringList>
#include <cmath>

using namespace design;

namespace skin {

// The corner is drawn at half its image width times the scale, cut to whole pixels: 25 pixels at
// scale 1.5 give 18.75, so 18.
int CornerSize(int cornerImageWidth, double scale) { return static_cast<int>(cornerImageWidth * scale * 0.5); }

// The order of the result is a contract with the slice names in PaintSlices. For a target 100 wide
// at x 0 and c = 12, right() is 99, the right corners start at 88 and the top edge spans 12 to 87.
// A target narrower than 2 * c gives edges of negative width, which the caller has to skip.
std::array<QRect, 9> NineSliceRects(const QRect& t, int c) {
  const int l = t.left(), top = t.top(), r = t.right(), b = t.bottom();
  const int w = t.width(), h = t.height();
  return {QRect(l, top, c, c),
          QRect(r + 1 - c, top, c, c),
          QRect(r + 1 - c, b + 1 - c, c, c),
          QRect(l, b + 1 - c, c, c),
          QRect(l + c, top, w - 2 * c, c),
          QRect(r + 1 - c, top + c, c, h - 2 * c),
          QRect(l + c, b + 1 - c, w - 2 * c, c),
          QRect(l, top + c, c, h - 2 * c),
          QRect(l + c, top + c, w - 2 * c, h - 2 * c)};
}

std::array<QRect, 3> ThreeSliceH(const QRect& target, QSize left, QSize center, QSize right) {
  // The target's height sets the ratio, so the end caps keep their proportions at whatever height
  // the bar has. A center image without height gives ratio 0, which avoids a division by zero.
  const double ratio = center.height() > 0 ? static_cast<double>(target.height()) / center.height() : 0.0;
  int lw = static_cast<int>(left.width() * ratio);
  int cw = static_cast<int>(center.width() * ratio);
  int rw = static_cast<int>(right.width() * ratio);
  int sum = lw + cw + rw;
  // The rounded sum serves the comparison alone: caps and center adding up to 99 count as 100 and
  // no longer fit a target of 100.
  if (sum % 2) ++sum;
  if (sum >= target.width()) {
    // When the images do not fit, the caps share the target around a center of 2 pixels: a width
    // of 100 becomes 49, 2 and 49.
    lw = rw = target.width() / 2 - 1;
    cw = 2;
  } else {
    // The scaled center width is dropped here; the center stretches over what the caps leave, so
    // no gap comes from the truncation.
    cw = target.width() - lw - rw;
  }
  const int x0 = target.left();
  return {QRect(x0, target.top(), lw, target.height()), QRect(x0 + lw, target.top(), cw, target.height()),
          QRect(x0 + lw + cw, target.top(), rw, target.height())};
}

// Unlike ThreeSliceH, the heights follow the UI scale and not the target's size, halved as in
// CornerSize. In the normal case the center takes the remaining height.
std::array<QRect, 3> ThreeSliceV(const QRect& target, int topHeight, int centerHeight, int bottomHeight,
                                 double scale) {
  int th = static_cast<int>(topHeight * scale * 0.5);
  int ch = static_cast<int>(centerHeight * scale * 0.5);
  int bh = static_cast<int>(bottomHeight * scale * 0.5);
  const int H = target.height();
  if (th + ch + bh >= H) {
    const int s = static_cast<int>(scale);
    // The center shrinks to one scaled pixel, taken from the top part, while the bottom part gets
    // the odd row. With H = 41 and scale 2 the parts are 18, 2 and 21, which add up to 41 again.
    th = H / 2 - s;
    ch = s;
    bh = H - H / 2;
  } else {
    ch = H - th - bh;
  }
  const int y0 = target.top();
  return {QRect(target.left(), y0, target.width(), th), QRect(target.left(), y0 + th, target.width(), ch),
          QRect(target.left(), y0 + th + ch, target.width(), bh)};
}

// The press look needs `down`, together with either click-focus behaviour or `pressed`. In the
// other cases `checked` decides, and `sensored` changes nothing but the normal name.
QString BtnStateName(int behaviour, bool pressed, bool down, bool checked, bool sensored) {
  const QString normal = sensored ? QStringLiteral("btn_Normal_Sensored_") : QStringLiteral("btn_Normal_");
  if (behaviour == kClickFocus || pressed) {
    if (down) return QStringLiteral("btn_Press_");
    return checked ? QStringLiteral("btn_Current_") : normal;
  }
  return checked ? QStringLiteral("btn_Current_") : normal;
}

// Click-focus frames ignore `checked` altogether, so they show press or normal. Other frames need
// both `pressed` and `down` for the press look, which then wins over `checked`.
QString FrmStateName(int behaviour, bool pressed, bool down, bool checked) {
  if (behaviour == kClickFocus) return down ? QStringLiteral("frm_Press_") : QStringLiteral("frm_Normal_");
  if (pressed && down) return QStringLiteral("frm_Press_");
  return checked ? QStringLiteral("frm_Current_") : QStringLiteral("frm_Normal_");
}

QString ButtonLookName(uint32_t look, uint32_t layout, bool pressed, bool down, bool checked, bool enabled,
                       bool* isFamily) {
  *isFamily = true;
  switch (look) {
    case kLookBg:
      return QStringLiteral("bg_");
    case kLookNormalAlways:
      return QStringLiteral("btn_Normal_");
    case kLookSetup:
      return pressed ? QStringLiteral("setup_btn_Press_") : QStringLiteral("setup_btn_");
    case kLookTitleBar:
      // A title bar has a background just while it is checked and not held down, and then for two
      // layouts only. An empty name tells the caller that this look draws no image.
      if (pressed && down) return QString();
      if (!checked) return QString();
      if (layout == kLayoutTitleFocus) return QStringLiteral("titlebar_focus_");
      if (layout == kLayoutTitleFocusShort) return QStringLiteral("titlebar_focus_short_");
      return QString();
    case kLookSingleStep:
      *isFamily = false;
      if (pressed && down) return QStringLiteral("step_Normal.png");
      return checked ? QStringLiteral("step_Press.png") : QString();
    case kLookFilterType:
      if (pressed) return QStringLiteral("filter_type_Press_");
      return checked ? QStringLiteral("filter_type_correct_") : QStringLiteral("filter_type_");
    case kLookMemRecall:
      // The disabled state is tested first, so a disabled button cannot show its press image.
      if (!enabled) return QStringLiteral("button_MemRecall_edit_Disable_");
      return pressed ? QStringLiteral("button_MemRecall_edit_Press_") : QStringLiteral("button_MemRecall_edit_Norm_");
    case kLookViewChange1:
    case kLookViewChange2:
      return pressed ? QStringLiteral("btn_viewchange_Press_") : QStringLiteral("btn_viewchange_Norm_");
    default:
      return QString();
  }
}

QString LabelLookName(uint32_t look, bool* isFamily) {
  *isFamily = true;
  switch (look) {
    case kLookBg:
      return QStringLiteral("bg_");
    case kLookTitleBar:
      return QStringLiteral("titlebar_focus_");
    case kLookTitleBack:
      *isFamily = false;
      return QStringLiteral("titlebar_back.png");
    case kLookStep:
      *isFamily = false;
      return QStringLiteral("step_area_back.png");
    default:
      return QString();
  }
}

// The suffix picks between two sets of the same three states. Holding the step down wins over the
// checked state.
QString StepImageName(uint32_t look, bool pressed, bool down, bool checked) {
  const QString suffix = look == kLookStep ? QStringLiteral(".png") : QStringLiteral("_phone.png");
  if (pressed && down) return QStringLiteral("step_Press") + suffix;
  if (checked) return QStringLiteral("step_Current") + suffix;
  return QStringLiteral("step_Normal") + suffix;
}

QStringList DigitImageNames(const QString& text) {
  QStringList names;
  for (const QChar ch : text) {
    // A character outside 1 to 9 becomes the digit 0, so the row keeps one image per character:
    // "1:5" gives 24_1.png, 24_0.png and 24_5.png.
    const int d = (ch >= QLatin1Char('1') && ch <= QLatin1Char('9')) ? ch.unicode() - '0' : 0;
    names << QStringLiteral("24_%1.png").arg(d);
  }
  return names;
}

// Half the digit width is cut before it is multiplied. In a 100 x 40 rectangle at the origin the
// centre is (49, 19), so three digits of 13 x 20 start at x = 49 - 6 * 3 = 31 and y = 9.
QPoint DigitOrigin(const QRect& textRect, int w, int h, int count) {
  const QPoint c = textRect.center();
  return QPoint(c.x() - (w / 2) * count, c.y() - h / 2);
}

ProgressGeometry ProgressBar(const QRect& widget, const QRect& textRect, bool textRight, int stepCount,
                             int stepIndex, double scale) {
  ProgressGeometry g;
  const int barH = static_cast<int>(4 * scale);
  QRect bar(widget.left(), widget.top() + (widget.height() - barH) / 2, widget.width(), barH);
  g.text = textRect;
  if (!textRight) {
    // The text ends one blank row above the bar: with the bar's top at 13 its last row is 11.
    g.text.setBottom(bar.top() - 2);
  } else {
    // The text keeps a column of 56 scaled pixels at the right, and the bar stops 8 scaled pixels
    // before it. At scale 1 with both right edges at 199, the text starts at 144 and the bar ends
    // at 135.
    g.text.setLeft(g.text.right() + 1 - static_cast<int>(56 * scale));
    bar.setRight(g.text.left() - static_cast<int>(8 * scale) - 1);
  }
  g.track = bar;
  g.fill = bar;
  // `stepIndex` counts from 0. Step 1 of 5 on a bar of 136 fills 136 * 2 / 5 = 54 pixels, and an
  // index of -1 fills none. The last step, or a count of 0, leaves the bar full without dividing.
  if (stepCount > 0 && stepIndex + 1 < stepCount) {
    const int done = std::max(0, stepIndex + 1);
    g.fill.setWidth(static_cast<int>(static_cast<int64_t>(bar.width()) * done / stepCount));
  }
  return g;
}

QList<QPoint> ConnectorPoints(QPoint s, QPoint e, int route) {
  const int dx = e.x() - s.x(), dy = e.y() - s.y();
  const QList<QPoint> straight{s, e};
  // Points on one row or column need no bend, since the corner would fall on an end point.
  if (route == 0 || s.x() == e.x() || s.y() == e.y()) return straight;
  const int adx = std::abs(dx), ady = std::abs(dy);
  switch (route) {
    case 1:
      return {s, QPoint(s.x(), e.y()), e};
    case 2:
      return {s, QPoint(e.x(), s.y()), e};
    case 3:
      // The first leg is diagonal and the second runs along the longer axis: from (0, 0) to (10,
      // 30) the bend lies at (10, 10). With equal distances the straight line is already diagonal.
      if (adx < ady) return {s, QPoint(e.x(), s.y() + dx), e};
      if (adx > ady) return {s, QPoint(s.x() + dy, e.y()), e};
      return straight;
    case 4:
      if (adx < ady) return {s, QPoint(s.x(), e.y() + dx), e};
      // A wide connector runs level first and ends in the diagonal: from (0, 0) to (30, 10) it
      // bends at (20, 0).
      if (adx > ady) return {s, QPoint(e.x() - dy, s.y()), e};
      return straight;
    default:
      return straight;
  }
}

BorderGeometry Border(const QRect& widget, int borderWidth, int insetBorderWidth) {
  BorderGeometry g;
  if (borderWidth < 1 && insetBorderWidth < 1) return g;
  // A normal border wins when both widths are given; the inset one is used alone and first moves
  // the rectangle inwards by its own width.
  const int w = borderWidth >= 1 ? borderWidth : insetBorderWidth;
  QRect r = widget;
  if (borderWidth < 1) r.adjust(w, w, -(w - 1), -(w - 1));
  const int k = w / 2;
  if (k > 0) {
    // A pen is centred on the line it follows, so the rectangle moves in by half the pen to keep
    // the stroke inside. Width 3 takes 1 from all sides; width 2 takes 1 at left and top and 0 at
    // right and bottom, as an even pen has no middle pixel.
    const int far = (w % 2 == 0) ? k - 1 : k;
    r.adjust(k, k, -far, -far);
  }
  g.width = w;
  g.rect = r;
  return g;
}

QRect AspectFit(const QRect& target, QSize source) {
  if (source.width() <= 0 || source.height() <= 0) return target;
  const double rw = static_cast<double>(target.width()) / source.width();
  const double rh = static_cast<double>(target.height()) / source.height();
  // Equal ratios return the target itself, because the truncation below could lose a pixel.
  // Otherwise the smaller ratio wins: a 200 x 100 source in a 100 x 100 target becomes 100 x 50.
  if (std::fabs(rw - rh) <= 1e-6) return target;
  const double r = std::min(rw, rh);
  QRect out(0, 0, static_cast<int>(source.width() * r), static_cast<int>(source.height() * r));
  out.moveCenter(target.center());
  return out;
}

// `p` holds edges in per cent, not a position and size, and its inclusive right() and bottom() are
// read. With t 200 wide at x 0, edges 10 and 50 map to columns 20 and 100, both inside the result.
// The products are 64-bit so that large targets cannot overflow.
QRect MarkRegion(const QRect& t, const QRect& p) {
  const int left = t.left() + static_cast<int>(static_cast<int64_t>(t.width()) * p.left() / 100);
  const int right = t.left() + static_cast<int>(static_cast<int64_t>(t.width()) * p.right() / 100);
  const int top = t.top() + static_cast<int>(static_cast<int64_t>(t.height()) * p.top() / 100);
  const int bottom = t.top() + static_cast<int>(static_cast<int64_t>(t.height()) * p.bottom() / 100);
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

QList<LineBand> FourLineBands(const QRect& textRect, int count) {
  const int n = std::min(count, 4);
  QList<LineBand> out;
  if (n <= 0) return out;
  if (n == 1) return {LineBand{textRect, false}};
  const int H = textRect.height();
  // The margins and the gap are shares of a 132-high design, multiplied before dividing to keep
  // precision. With H = 132 the inner part is rows 14 to 117, the upper half 14 to 61, the gap 62
  // to 69 and the lower half 70 to 117.
  const QRect inner = textRect.adjusted(0, H * 14 / 132, 0, -(H * 14 / 132));
  const int g = H * 8 / 132;
  const int half = inner.height() / 2;
  const QRect upper(inner.left(), inner.top(), inner.width(), half - g / 2);
  const QRect lower(inner.left(), inner.top() + half - g / 2 + g, inner.width(),
                    inner.bottom() - (inner.top() + half - g / 2 + g) + 1);
  if (n == 2) return {LineBand{upper, false}, LineBand{lower, false}};
  const int uh = upper.height() / 2;
  // The second line takes the odd row of the half. With three lines the upper half is split into
  // two small ones and the lower half stays whole.
  out << LineBand{QRect(upper.left(), upper.top(), upper.width(), uh), true}
      << LineBand{QRect(upper.left(), upper.top() + uh, upper.width(), upper.height() - uh), true};
  if (n == 3) {
    out << LineBand{lower, false};
  } else {
    const int lh = lower.height() / 2;
    out << LineBand{QRect(lower.left(), lower.top(), lower.width(), lh), true}
        << LineBand{QRect(lower.left(), lower.top() + lh, lower.width(), lower.height() - lh), true};
  }
  return out;
}

QColor TextColourOn(const QColor& text, bool lightFillUnder, bool enabled) {
  QColor c = text;
  // The dark replacement keeps the alpha of the original, so the dimming below works on it as
  // well: disabled opaque white on a light fill ends as (28, 30, 34) with alpha 255 * 30 / 100 =
  // 76.
  if (lightFillUnder && c.lightness() > 150) c = QColor(28, 30, 34, c.alpha());
  if (!enabled) c.setAlpha(c.alpha() * 30 / 100);
  return c;
}

}  // namespace skin

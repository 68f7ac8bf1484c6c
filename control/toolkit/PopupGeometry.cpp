/*
 * Does the arithmetic for a popup's size, its place and the parts of its frame. Within the frame
 * the title and the bottom row are measured first, because the content gets the height left
 * between them. Lengths are truncated one by one after scaling, so sums must be built from the
 * same scaled parts to meet exactly.
 */
#include "PopupGeometry.h"

#include <algorithm>

PopupFrameGeometry ComputePopupFrame(const PopupFrameInput& in) {
  PopupFrameGeometry g;
  const double s = in.scale;
  const int t = LineWidth(s);
  const int W = in.width;
  const int H = in.height;

  if (!in.titleHidden) {
    const int h = Scaled(55, s);
    int x = 0;
    if (in.hasTitleIcon) {
      g.titleIcon = QRect(0, 0, Scaled(72, s) + Scaled(24, s), h);
      g.titleIconImage = QRect(Scaled(24, s), (h - Scaled(36, s)) / 2, Scaled(72, s), Scaled(36, s));
      x = g.titleIcon.width();
    }
    if (in.errorIconShown) {
      g.titleErrorIcon = QRect(x, 0, Scaled(7, s) + Scaled(33.6, s), h);
      // Measured from the corner of titleErrorIcon, not of the frame, so a title icon before it
      // does not shift it. titleTextRect is likewise relative to titleLabel.
      g.titleErrorImage = QRect(Scaled(7, s), Scaled(7, s), Scaled(33.6, s), Scaled(33.6, s));
      x += g.titleErrorIcon.width();
    }
    g.titleLabel = QRect(x, 0, W - x, h);
    const int textLeft = in.errorIconShown ? Scaled(7, s) : Scaled(24, s);
    g.titleTextRect = QRect(textLeft, 0, g.titleLabel.width(), h);
    for (int i = 0; i < 4; ++i) g.titleLines.append(QRect(0, h + i * t, W, t));
    g.titleHeight = h + 4 * t;
  }

  const int n = in.buttonCount;
  if (n >= 1) {
    g.bottomHeight = Scaled(90, s) - in.buttonRowShrink;
  } else {
    g.bottomHeight = in.keepButtonRow ? Scaled(90, s) : 0;
  }

  if (n >= 1) {
    // Half of the shrink comes off each inset, so the buttons keep their height: at scale 1 it is
    // 90 - 2 * 19 = 52, and with a shrink of 20 it is 70 - 2 * 9 = 52.
    const int vInset = Scaled(19, s) - in.buttonRowShrink / 2;
    QRect area(0, H - g.bottomHeight, W, g.bottomHeight);
    area.adjust(in.contentLeftInset + Scaled(20, s), vInset, -Scaled(20, s), -vInset);
    const int gap = Scaled(10, s);
    // Between two buttons lie a gap, two touching lines and another gap, that is 2 * (gap + t). At
    // scale 1, width 540 without inset and two buttons give (500 - 22) / 2 = 239 each.
    const int buttonWidth = (area.width() - (2 * n - 2) * (gap + t)) / n;
    int x = area.left();
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        x += gap;
        g.buttonLines.append(QRect(x, area.top(), t, area.height()));
        x += t;
        g.buttonLines.append(QRect(x, area.top(), t, area.height()));
        x += t + gap;
      }
      g.buttons.append(QRect(x, area.top(), buttonWidth, area.height()));
      x += buttonWidth;
    }
  }

  g.content = QRect(0, g.titleHeight, W, H - g.bottomHeight - g.titleHeight)
                  .adjusted(in.contentLeftInset + Scaled(20, s), Scaled(12, s), -Scaled(20, s), 0);

  if (in.buttonSeparators && g.bottomHeight >= 1) {
    // QRect::bottom() is the last row inside the content, so counting from 1 puts the lines below
    // it, in the top of the bottom row.
    for (int i = 1; i <= 3; ++i) g.buttonSepas.append(QRect(g.content.left(), g.content.bottom() + i * t, g.content.width(), t));
  }
  return g;
}

QSize PopupSizeForScreen(int screenType, double scale, int availableHeight) {
  int w = 581;
  int h = 388;
  if (screenType == 0) {
    w = 671;
    h = 671;
  } else if (screenType == 1) {
    h = 518;
  }
  QSize size(Scaled(w, scale), Scaled(h, scale));
  // Zero or less means no known limit; the width is never reduced.
  if (availableHeight > 0) size.setHeight(std::min(size.height(), availableHeight));
  return size;
}

// Left wins over right and top over the other vertical flags. The two centre flags are not tested:
// centring is what happens without the others.
QPoint PopupPosition(const QRect& r, const QSize& size, int flags) {
  const int w = size.width();
  const int h = size.height();
  int x;
  if (flags & kPlaceLeft) x = r.left();
  else if (flags & kPlaceRight) x = r.right() - w;
  else x = r.center().x() - w / 2;
  int y;
  if (flags & kPlaceTop) y = r.top();
  else if (flags & kPlaceBottom) y = r.bottom() - h;
  else if (flags & kPlaceQuarterDown) y = std::max(r.top() + r.height() / 4 - h / 2, r.top());
  else y = r.center().y() - h / 2;
  // A popup that fits its reference stays wholly on it (centring an even
  // height on an odd one would leave a line above it).
  if (w <= r.width()) x = std::clamp(x, r.left(), r.right() + 1 - w);
  // A popup 100 high on a reference of the same height at top 0 is centred at 49 - 50 = -1 and
  // moved to 0. The size check also keeps the clamp's lower bound from exceeding its upper one.
  if (h <= r.height()) y = std::clamp(y, r.top(), r.bottom() + 1 - h);
  return QPoint(x, y);
}

/*
 * Draws the skin's backgrounds, digits and marks with a painter the caller supplies. Most image
 * painters build a name from a family prefix, load the images through DesignImage, ask
 * SkinGeometry for the rectangles and stretch the images into them. A missing image leads to less
 * being drawn, not to an error. Painters that change the pen or brush restore them, so callers can
 * chain the calls in layer order.
 */
#include "SkinPaint.h"

#include "SkinEnv.h"
#include "SkinGeometry.h"

#include <QPainter>
#include <QPen>

namespace skin {

QImage DesignImage(const QString& name) { return LoadImageCached(QStringLiteral(":/Design/") + name, nullptr); }

void PaintPlain(QPainter* p, const QRect& rect, const QColor& color) {
  // Alpha 0 stands for no background here, whereas PaintCover replaces it with a default.
  if (color.alpha() > 0) p->fillRect(rect, color);
}

void PaintCover(QPainter* p, const QRect& rect, const QColor& color) {
  // A cover without a visible colour falls back to black at 153 of 255, which is 60 %, so the
  // content below is still dimmed.
  p->fillRect(rect, color.alpha() < 1 ? QColor(0, 0, 0, 153) : color);
}

static int PaintSlices(QPainter* p, const QString& prefix, const QRect& target, bool withCenter) {
  // The order must match NineSliceRects. The center stands last so that the eight-slice can leave
  // it out by ending the loop one step earlier.
  static const char* const kNames[9] = {"R1.png",    "R2.png",    "R3.png",   "R4.png",    "top.png",
                                        "right.png", "bottom.png", "left.png", "center.png"};
  const QImage corner = DesignImage(prefix + QLatin1String(kNames[0]));
  // The first corner image sets the size for all four corners. If it is missing, c is 0: corners
  // and edges become empty and are skipped, and the center, when asked for, covers the whole
  // target.
  const int c = CornerSize(corner.width(), static_cast<double>(UiScale));
  const auto rects = NineSliceRects(target, c);
  for (int i = 0; i < (withCenter ? 9 : 8); ++i) {
    const QImage img = i == 0 ? corner : DesignImage(prefix + QLatin1String(kNames[i]));
    // A target smaller than two corners yields edges with no or negative size, which must not
    // reach drawImage.
    if (img.isNull() || rects[i].width() <= 0 || rects[i].height() <= 0) continue;
    p->drawImage(rects[i], img);
  }
  return c;
}

int PaintNine(QPainter* p, const QString& prefix, const QRect& target) { return PaintSlices(p, prefix, target, true); }
int PaintEight(QPainter* p, const QString& prefix, const QRect& target) {
  return PaintSlices(p, prefix, target, false);
}

void PaintThreeH(QPainter* p, const QString& prefix, const QRect& target) {
  const QImage l = DesignImage(prefix + QStringLiteral("left.png"));
  const QImage r = DesignImage(prefix + QStringLiteral("right.png"));
  const QImage c = DesignImage(prefix + QStringLiteral("center.png"));
  // All three images are needed, as their sizes together decide the split; with one missing
  // nothing is drawn.
  if (l.isNull() || r.isNull() || c.isNull()) return;
  const auto rects = ThreeSliceH(target, l.size(), c.size(), r.size());
  p->drawImage(rects[0], l);
  p->drawImage(rects[1], c);
  p->drawImage(rects[2], r);
}

void PaintThreeV(QPainter* p, const QString& prefix, const QRect& target) {
  const QImage t = DesignImage(prefix + QStringLiteral("top.png"));
  const QImage b = DesignImage(prefix + QStringLiteral("bottom.png"));
  const QImage c = DesignImage(prefix + QStringLiteral("center.png"));
  if (t.isNull() || b.isNull() || c.isNull()) return;
  // The vertical split needs the UI scale, while the horizontal one derives its scale from the
  // target's height.
  const auto rects = ThreeSliceV(target, t.height(), c.height(), b.height(), static_cast<double>(UiScale));
  p->drawImage(rects[0], t);
  p->drawImage(rects[1], c);
  p->drawImage(rects[2], b);
}

bool PaintStretched(QPainter* p, const QString& name, const QRect& target) {
  const QImage img = DesignImage(name);
  if (img.isNull()) return false;
  p->drawImage(target, img);
  return true;
}

void PaintPressFill(QPainter* p, const QRect& rect) { p->fillRect(rect, QColor(192, 192, 192)); }
void PaintVeil(QPainter* p, const QRect& rect) { p->fillRect(rect, QColor(255, 255, 255, 192)); }

void PaintGlow(QPainter* p, const QRect& rect, const QColor& color) {
  QRect r = rect;
  const int n = r.height() / 3;
  // The alpha grows by equal steps towards the middle. For a height of 30 there are 10 rings with
  // alpha 23 to 230, followed by an opaque ellipse 10 high. Below a height of 3 there are no rings
  // and the ellipse fills the rectangle.
  const int a = 255 / (n + 1);
  p->save();
  p->setBrush(Qt::NoBrush);
  for (int k = 1; k <= n; ++k) {
    QColor c = color;
    c.setAlpha(std::min(255, k * a));
    p->setPen(QPen(c, Scaled(2)));
    p->drawEllipse(r);
    // The ring moves in by 1 pixel per side while the pen is 2 wide at scale 1, so neighbouring
    // rings overlap and leave no gaps.
    r.adjust(1, 1, -1, -1);
  }
  QColor full = color;
  full.setAlpha(255);
  p->setPen(Qt::NoPen);
  p->setBrush(full);
  p->drawEllipse(r);
  p->restore();
}

void PaintDigits(QPainter* p, const QString& text, const QRect& textRect) {
  const QStringList names = DigitImageNames(text);
  if (names.isEmpty()) return;
  const QImage first = DesignImage(names.first());
  if (first.isNull()) return;
  // The first digit's scaled size is used for the whole row, which keeps the columns even and the
  // row centred by DigitOrigin.
  const int w = static_cast<int>(first.width() * static_cast<double>(UiScale));
  const int h = static_cast<int>(first.height() * static_cast<double>(UiScale));
  QPoint at = DigitOrigin(textRect, w, h, static_cast<int>(names.size()));
  for (const QString& name : names) {
    const QImage img = DesignImage(name);
    // A missing digit ends the row there; the digits already drawn stay.
    if (img.isNull()) break;
    p->drawImage(QRect(at, QSize(w, h)), img);
    at.rx() += w;
  }
}

void PaintMarkImage(QPainter* p, const QString& name, bool checked, const QRect& rect) {
  if (name.isEmpty() || rect.width() <= 0 || rect.height() <= 0) return;
  QString path = QStringLiteral(":/Design/") + name;
  // A name that already ends in .png is used as it stands, and `checked` then has no effect. A
  // name such as "star" becomes star.png when checked and star_outline.png otherwise.
  if (!name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
    path += checked ? QStringLiteral(".png") : QStringLiteral("_outline.png");
  const QPixmap pm = LoadPixmap(path);
  if (!pm.isNull()) p->drawPixmap(rect, pm);
}

}  // namespace skin

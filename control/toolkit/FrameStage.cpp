/*
 * Draws the stage position on two touch surfaces: a vertical Z gauge with a ruler, and an XY pad
 * with a scale bar, limits, trail and field of view. UpdateScene fits the scene rectangle to the
 * travel range, and the conversions between pixels and stage units depend on that rectangle, so it
 * has to run before they are used. LoadImages scales the artwork to the widget's current size and
 * has to run again when that changes. Each paint reads a new StageSnapshot and draws straight onto
 * the viewport, later parts covering earlier ones.
 */
#include "FrameStage.h"

#include "NamePredicates.h"
#include "QmcMetaData.h"
#include "SkinEnv.h"
#include "SkinPaint.h"

#include <QGraphicsScene>
#include <QPainter>
#include <cmath>

namespace {
const QColor kGreen(0x33, 0xcc, 0x33);
const QColor kWhiteHalf(255, 255, 255, 127);

// Gives a null image when the artwork is missing or the target size is not positive, so a widget
// too small for its parts ends up without them.
QImage DesignScaled(const QString& name, int w, int h) {
  const QImage img = skin::DesignImage(name);
  if (img.isNull() || w <= 0 || h <= 0) return QImage();
  return img.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int RoundHalfAway(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

// ---------------------------------------------------------------- Z gauge

FrameZIndicator::FrameZIndicator(QWidget* parent) : FrameGraphicBase(parent) {
  dSceneScale = 1.0;
  // A drag then keeps x at 0, which is the middle of the scene rectangle that UpdateScene makes.
  bVerticalOnly = true;
  bVerticalByControl = false;
}

void FrameZIndicator::LoadImages() {
  const int capW = Scaled(2), capH = Scaled(64);
  imgGauge[0] = DesignScaled(QStringLiteral("xyz_gauge_top.png"), capW, capH);
  imgGauge[2] = DesignScaled(QStringLiteral("xyz_gauge_bottom.png"), capW, capH);
  // The middle piece fills what the two caps leave, so the top cap must be loaded first: a height
  // of 600 with caps of 64 leaves 472. Without a top cap its width is 0 and it stays null too.
  imgGauge[1] = DesignScaled(QStringLiteral("xyz_gauge_center.png"), imgGauge[0].width(),
                             height() - 2 * imgGauge[0].height());
  imgBalloon = DesignScaled(QStringLiteral("balloon.png"), Scaled(42), Scaled(32));
}

void FrameZIndicator::UpdateScene() {
  QGraphicsScene* scene = PrepareScene();
  const StageSnapshot s = ReadStageSnapshot(iZOrigin, iMarkKind, iMarkIndex);
  // Converting to double before subtracting keeps a wide travel range from overflowing int.
  const double H = (static_cast<double>(s.zMax) - s.zMin) * dSceneScale;
  const QSize vp = viewport()->size();
  // The scene takes the viewport's proportions, but is never wider than high: a 100 by 400
  // viewport over a travel of 8000 gives a width of 2000.
  const double ratio = vp.height() > 0 ? std::min(1.0, static_cast<double>(vp.width()) / vp.height()) : 1.0;
  const double W = H * ratio;
  const QRectF rect(-W / 2, s.zMin * dSceneScale, W, H);
  scene->setSceneRect(rect);
  setSceneRect(rect);
}

// Undoes the mirroring of ToSceneY, then drops the fraction toward zero, so a trip through RowOfZ
// and back need not return the same Z.
int FrameZIndicator::PosToZ(int y) const {
  const QPointF p = mapToScene(QPoint(0, y));
  const QRectF r = sceneRect();
  return static_cast<int>((r.top() + r.bottom() - p.y()) / dSceneScale);
}

int FrameZIndicator::RowOfZ(int32_t z) const { return mapFromScene(QPointF(0, ToSceneY(z))).y(); }

// Starts at the same x as the tick labels in paintEvent; the two offsets have to change together.
QRect FrameZIndicator::RangeTextRect(bool top, const QFontMetrics& metrics) const {
  const int labelX = Scaled(42) + imgGauge[0].width() + Scaled(12);
  const int h = metrics.height();
  const int W = viewport()->width(), Hh = viewport()->height();
  return QRect(labelX, top ? 0 : std::max(0, Hh - h), std::max(1, W - labelX), h);
}

void FrameZIndicator::paintEvent(QPaintEvent* event) {
  FrameGraphicBase::paintEvent(event);
  QPainter p(viewport());
  p.setRenderHint(QPainter::TextAntialiasing, true);
  QFont font = p.font();
  SetSkinPixelSize(font, 14);
  p.setFont(font);
  const StageSnapshot s = ReadStageSnapshot(iZOrigin, iMarkKind, iMarkIndex);
  const int W = viewport()->width(), Hh = viewport()->height();
  const int64_t oN = stage::ZToNm(s.zOrigin);
  // Row Hh lies just below the last pixel row, so the span reaches the bottom edge of the
  // viewport. Lower rows mean lower Z.
  const int64_t zLow = stage::ZToNm(PosToZ(Hh - 1 + 1));
  const int64_t zHigh = stage::ZToNm(PosToZ(0));
  // The steps follow the span in view, not the whole travel.
  const stage::RulerSteps steps = stage::ZRulerSteps(zHigh - zLow);
  const int band17 = Scaled(17), band23 = Scaled(23);
  // Keeps marks out of a strip at each end: with a height of 400 and b of 17, rows 18 to 382 pass.
  auto inBand = [&](int y, int b) { return y > b && y < Hh - b; };
  int64_t first = 0, last = 0;
  stage::TickRange(zLow, zHigh, oN, steps.minor, &first, &last);
  const int gL = Scaled(42);
  const int gR = gL + imgGauge[0].width();
  const int labelX = gR + Scaled(12);
  const int64_t current = stage::ZToNm(s.z);

  if (s.zLimitsSet) {
    p.setPen(QPen(QColor(0xE1, 0, 0), Scaled(3)));
    for (int32_t z : {s.zLower, s.zUpper}) {
      const int y = RowOfZ(z);
      if (inBand(y, band17)) p.drawLine(0, y, W, y);
    }
  }

  // Current position, leaving a gap for the label of a major tick next to it.
  const int curY = RowOfZ(s.z);
  if (inBand(curY, band17)) {
    p.setPen(QPen(kGreen, Scaled(3)));
    int labelWidth = 0;
    // A step of 0 would keep the loop from ever advancing.
    if (steps.minor > 0) {
      for (int64_t t = first; t <= last; t += steps.minor) {
        if (stage::IsMajorTick(t, steps.major) && stage::TickNearCurrent(current, t, oN, steps.minor)) {
          labelWidth = p.fontMetrics().horizontalAdvance(stage::TickLabel(t));
          break;
        }
      }
    }
    // Draws the line in two pieces around the label. At scale 1 with a gauge 2 wide, gR is 44 and
    // labelX is 56, so for a label 30 wide the line stops at 53 and resumes at 88.
    if (labelWidth > 0) {
      p.drawLine(0, curY, gR + Scaled(9), curY);
      p.drawLine(labelX + labelWidth + Scaled(2), curY, W, curY);
    } else {
      p.drawLine(0, curY, W, curY);
    }
  }

  p.setPen(QPen(Qt::white, std::max(1, Scaled(1))));
  if (!imgGauge[0].isNull()) p.drawImage(QPoint(gL, 0), imgGauge[0]);
  if (!imgGauge[1].isNull()) p.drawImage(QPoint(gL, imgGauge[0].height()), imgGauge[1]);
  if (!imgGauge[2].isNull()) p.drawImage(QPoint(gL, height() - imgGauge[2].height()), imgGauge[2]);

  // Rules out division by zero and an endless loop, and bounds the work of a single paint when the
  // steps are tiny against the span.
  if (steps.minor > 0 && (last - first) / steps.minor < 100000) {
    for (int64_t t = first; t <= last; t += steps.minor) {
      // Ticks count from the Z origin, so each one is turned back into a stage Z before its row is
      // looked up.
      const int y = RowOfZ(stage::TickToZ(t, oN));
      if (!inBand(y, band17)) continue;
      const bool major = stage::IsMajorTick(t, steps.major);
      p.setPen(QPen(Qt::white, std::max(1, Scaled(1))));
      p.drawLine(gR, y, gR + (major ? Scaled(10) : Scaled(6)), y);
      // A tick's label keeps clear of the range texts at both ends.
      if (major && inBand(y, std::max(band23, p.fontMetrics().height() * 3 / 2))) {
        // The label that interrupts the current position line takes that line's green.
        p.setPen(stage::TickNearCurrent(current, t, oN, steps.minor) ? kGreen : kWhiteHalf);
        // The tall rectangle is centred on the tick's row, which centres the text there without
        // measuring the font's height.
        p.drawText(QRect(labelX, y - 50, W - labelX, 100), Qt::AlignLeft | Qt::AlignVCenter, stage::TickLabel(t));
      }
    }
  }

  // Stored positions: balloons in range, small circles above or below it.
  QFont narrow = font;
  narrow.setStretch(80);
  p.setFont(narrow);
  p.setPen(QPen(Qt::white, std::max(1, Scaled(1))));
  // The three cases cover every row, so no mark is dropped. All marks beyond the same end share
  // one circle, which tells that there are some but not how many.
  for (const StageMark& m : s.zMarks) {
    const int y = RowOfZ(m.z);
    if (y <= band17) {
      p.setPen(QColor(0x52, 0xBC, 0xDE));
      p.drawEllipse(QRect(W - Scaled(15), Scaled(14), Scaled(14), Scaled(14)));
    } else if (y >= Hh - band17) {
      p.setPen(QColor(0x52, 0xBC, 0xDE));
      p.drawEllipse(QRect(W - Scaled(15), Hh - Scaled(28), Scaled(14), Scaled(14)));
    } else {
      if (!imgBalloon.isNull()) p.drawImage(QPoint(0, y + Scaled(1) - imgBalloon.height() / 2), imgBalloon);
      p.setPen(m.highlighted ? QColor(255, 0, 0) : QColor(255, 255, 255));
      p.drawText(QRect(0, y - 50, Scaled(32), 100), Qt::AlignCenter, m.label);
    }
  }

  // Back to the full-width font; the condensed one is for the balloon labels only.
  p.setFont(font);
  p.setPen(kWhiteHalf);
  const QRect all = viewport()->rect();
  // These are the ends of the whole travel relative to the origin, not of the span in view, so
  // zooming leaves them as they are.
  p.drawText(RangeTextRect(true, p.fontMetrics()), Qt::AlignLeft | Qt::AlignVCenter,
             FormatHundredths(s.zMax - s.zOrigin, true));
  p.drawText(RangeTextRect(false, p.fontMetrics()), Qt::AlignLeft | Qt::AlignVCenter,
             FormatHundredths(s.zMin - s.zOrigin, true));
  if (s.zEscaped) p.drawText(all, Qt::AlignRight | Qt::AlignBottom, QStringLiteral("Being escaped"));
  p.setRenderHint(QPainter::TextAntialiasing, false);
}

// ---------------------------------------------------------------- track pad

FrameTrackPad::FrameTrackPad(QWidget* parent) : FrameGraphicBase(parent) { dSceneScale = 1.0; }

void FrameTrackPad::LoadImages() {
  imgLines[0] = DesignScaled(QStringLiteral("xyz_lineX_center.png"), Scaled(1), Scaled(3));
  // The arms share what the centre piece leaves, so that piece is loaded first: a width of 401
  // with a centre of 1 gives arms of 200.
  const int side = (width() - imgLines[0].width()) / 2;
  imgLines[1] = DesignScaled(QStringLiteral("xyz_lineX_left.png"), side, Scaled(3));
  imgLines[2] = DesignScaled(QStringLiteral("xyz_lineX_right.png"), side, Scaled(3));
  imgLines[3] = DesignScaled(QStringLiteral("xyz_lineY_center.png"), Scaled(3), Scaled(1));
  const int up = (height() - imgLines[3].height()) / 2;
  imgLines[4] = DesignScaled(QStringLiteral("xyz_lineY_top.png"), Scaled(3), up);
  imgLines[5] = DesignScaled(QStringLiteral("xyz_lineY_bottom.png"), Scaled(3), up);
}

void FrameTrackPad::UpdateScene() {
  QGraphicsScene* scene = PrepareScene();
  // Outside view mode the scene is emptied but keeps its old rectangle.
  if (iViewMode != 1) return;
  const QmcMetaData& m = g_sMetaData;
  const int64_t w = static_cast<int64_t>(m.iXRange[1]) - m.iXRange[0];
  const int64_t h = static_cast<int64_t>(m.iYRange[1]) - m.iYRange[0];
  const int64_t cx = (static_cast<int64_t>(m.iXRange[0]) + m.iXRange[1]) / 2;
  const int64_t cy = (static_cast<int64_t>(m.iYRange[0]) + m.iYRange[1]) / 2;
  // Rounding the halves up keeps an odd travel fully covered: for 0 to 5 the centre is 2 and the
  // half is 3, giving -1 to 5.
  const int hw = RoundHalfAway(w / 2.0), hh = RoundHalfAway(h / 2.0);
  const QRectF rect(QPointF((cx - hw) * dSceneScale, (cy - hh) * dSceneScale),
                    QPointF((cx + hw) * dSceneScale, (cy + hh) * dSceneScale));
  scene->setSceneRect(rect);
  setSceneRect(rect);
}

// The reverse of PointOfXY, with y mirrored back and fractions dropped toward zero.
QPoint FrameTrackPad::PosToXY(const QPoint& point) const {
  const QPointF p = mapToScene(point);
  const QRectF r = sceneRect();
  return QPoint(static_cast<int>(p.x() / dSceneScale), static_cast<int>((r.top() + r.bottom() - p.y()) / dSceneScale));
}

QPoint FrameTrackPad::PointOfXY(int32_t x, int32_t y) const { return mapFromScene(QPointF(ToScene(x), ToSceneY(y))); }

// Positions are in stage units and are mapped anew at each paint, so the trail stays in place on
// the stage when the view zooms or moves. The oldest points go once the limit is passed, and
// repaint draws at once instead of waiting for the event loop.
void FrameTrackPad::AddLocusPoint(const QPoint& position) {
  if (!stage::LocusAccepts(lstLocus, position)) return;
  lstLocus.append(position);
  while (lstLocus.size() > kMaxLocusPoints) lstLocus.removeFirst();
  viewport()->repaint();
}

void FrameTrackPad::paintEvent(QPaintEvent* event) {
  FrameGraphicBase::paintEvent(event);
  // In pad mode the camera picture painted by the base is all there is to show.
  if (iViewMode != 1) return;
  QPainter p(viewport());
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setPen(QPen(Qt::white, std::max(1, Scaled(1))));
  QFont font = p.font();
  SetSkinPixelSize(font, 10);
  p.setFont(font);
  const StageSnapshot s = ReadStageSnapshot(0, iMarkKind, iMarkIndex);
  const int vw = viewport()->width(), vh = viewport()->height();

  // Scale bar.
  const double travelUm = (static_cast<double>(s.xMax) - s.xMin) / 10.0;
  // The width in view shrinks as the zoom grows past the base: a travel of 10000 at four times the
  // base zoom leaves 2500.
  const double visible = dBaseZoom > 0 ? travelUm / (dZoom / dBaseZoom) : travelUm;
  const stage::ScaleBar bar = stage::ScaleBarFor(visible);
  // Mapping both ends brings in the current zoom, while the scroll position cancels out in the
  // difference. The factor 10 undoes the division by 10 above.
  const int L = std::abs(mapFromScene(QPointF(static_cast<int>(bar.stepUm * 10) * dSceneScale, 0)).x() -
                         mapFromScene(QPointF(0, 0)).x());
  // The margin is a twentieth of the shorter side and the end strokes reach a fifth of that each
  // way: 15 and 3 pixels for 400 by 300.
  const int mm = std::min(vw, vh) / 20, m5 = mm / 5;
  const int xR = vw - mm, yB = vh - mm;
  p.drawLine(xR - L + 1, yB, xR - 1, yB);
  p.drawLine(xR - L, yB - m5, xR - L, yB + m5);
  p.drawLine(xR, yB - m5, xR, yB + m5);
  p.setPen(QColor(255, 255, 255, 127));
  // The box is three bar lengths wide and centred on the middle of the bar, which leaves room for
  // a label wider than the bar itself.
  p.drawText(QRect(xR - 2 * L, yB - vh, 3 * L, vh), Qt::AlignHCenter | Qt::AlignBottom, bar.label);

  // Cross through the centre of the soft limits (or of the travel range).
  const int32_t cx = s.xyLimitsSet ? static_cast<int32_t>((static_cast<int64_t>(s.xLower) + s.xUpper) / 2)
                                   : static_cast<int32_t>((static_cast<int64_t>(s.xMin) + s.xMax) / 2);
  // The sum is taken in 64 bits, because two large 32-bit limits could overflow before the
  // halving.
  const int32_t cy = s.xyLimitsSet ? static_cast<int32_t>((static_cast<int64_t>(s.yLower) + s.yUpper) / 2)
                                   : static_cast<int32_t>((static_cast<int64_t>(s.yMin) + s.yMax) / 2);
  const QPoint c = PointOfXY(cx, cy);
  const QImage& hc = imgLines[0];
  const QImage& vc = imgLines[3];
  p.drawImage(QPoint(c.x() - hc.width() / 2, c.y() - hc.height() / 2), hc);
  // The arms butt against the centre piece without overlap: with c.x at 200, a centre 1 wide and
  // arms of 200, the left arm covers 0 to 199 and the right one starts at 201.
  p.drawImage(QPoint(c.x() - hc.width() / 2 - imgLines[1].width(), c.y() - imgLines[1].height() / 2), imgLines[1]);
  p.drawImage(QPoint(c.x() - hc.width() / 2 + hc.width(), c.y() - imgLines[2].height() / 2), imgLines[2]);
  p.drawImage(QPoint(c.x() - vc.width() / 2, c.y() - vc.height() / 2), vc);
  p.drawImage(QPoint(c.x() - imgLines[4].width() / 2, c.y() - vc.height() / 2 - imgLines[4].height()), imgLines[4]);
  p.drawImage(QPoint(c.x() - imgLines[5].width() / 2, c.y() - vc.height() / 2 + vc.height()), imgLines[5]);

  if (s.xyLimitsSet) {
    p.setPen(QPen(QColor(255, 0, 0), std::max(1, Scaled(1))));
    p.setBrush(Qt::NoBrush);
    // The upper y limit belongs to the top left corner, because y is mirrored on the screen.
    p.drawRect(QRect(PointOfXY(s.xLower, s.yUpper), PointOfXY(s.xUpper, s.yLower)));
  }

  if (!lstLocus.isEmpty()) {
    QPolygon line;
    line.reserve(lstLocus.size());
    for (const QPoint& pt : lstLocus) line << PointOfXY(pt.x(), pt.y());
    p.setPen(QPen(QColor(0xE4, 0xDE, 0x31), std::max(1, Scaled(1))));
    p.drawPolyline(line);
  }

  SetSkinPixelSize(font, 14);
  p.setFont(font);
  QList<QPoint> points;
  QList<QSize> sizes;
  // Points and sizes are gathered in the order of xyMarks, since the loop below matches each
  // placed label to its mark by index.
  for (const StageMark& m : s.xyMarks) {
    points << PointOfXY(m.x, m.y);
    sizes << QSize(p.fontMetrics().horizontalAdvance(m.label) + Scaled(4), p.fontMetrics().height());
  }
  const QList<QRect> labels = PlaceMarkLabels(points, sizes);
  for (int i = 0; i < labels.size(); ++i) {
    const StageMark& m = s.xyMarks[i];
    p.setPen(m.highlighted ? QColor(255, 0, 0) : QColor(255, 255, 255));
    p.drawText(labels[i], Qt::AlignCenter, m.label);
  }

  double hw = 0, hh = 0;
  const double zoom = iViewMode == 1 ? dZoom : dBaseZoom;
  stage::FieldOfViewHalf(s.fieldWidthUm, s.fieldHeightUm, dSceneScale, zoom, Scaled(25), &hw, &hh);
  const QPointF centre(ToScene(s.x), ToSceneY(s.y));
  p.setPen(QPen(kGreen, std::max(1, Scaled(1))));
  p.setBrush(Qt::NoBrush);
  // The half sizes are applied in scene units around the current position, and only the finished
  // corners are mapped to the viewport.
  p.drawRect(QRect(mapFromScene(centre + QPointF(-hw, -hh)), mapFromScene(centre + QPointF(hw, hh))));
  p.setRenderHint(QPainter::TextAntialiasing, false);
}

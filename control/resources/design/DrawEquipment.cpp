// The equipment editor's pictures: the whole body seen from the right (the
// Ka7-E and the Ka7-A, each standard and stage-up) on one 1200 x 900 canvas,
// and its areas (pillar, core, eyepiece tube, barrier wheels) on one
// 800 x 600 canvas. Each unit is drawn inside the rectangle the equipment
// files give its touch button, so buttons and drawing line up. Flat line
// drawings in the skin's palette; the editor's back arrow besides.
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>
#include <functional>

namespace {

const QColor kBody(58, 64, 74);
const QColor kBodyLine(200, 206, 216);
const QColor kDark(40, 44, 52);
const QColor kMuted(120, 126, 136);
const QColor kLight(255, 196, 46);
const QColor kGlass(82, 188, 222);
const QColor kMotor(88, 214, 120);

QPen Line(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

struct Canvas {
  QImage img;
  QPainter p;
  int w, h;
  Canvas(int width, int height) : img(width, height, QImage::Format_ARGB32_Premultiplied), w(width), h(height) {
    img.fill(Qt::transparent);
    p.begin(&img);
    p.setRenderHint(QPainter::Antialiasing);
  }
  // A rectangle in percent of the canvas.
  QRectF P(double x, double y, double rw, double rh) const { return QRectF(x * w / 100, y * h / 100, rw * w / 100, rh * h / 100); }
  void Box(const QRectF& r, const QColor& fill = kBody, double radius = 14, double line = 8) {
    p.setPen(Line(kBodyLine, line));
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
  }
  void Disc(const QPointF& c, double rx, double ry, const QColor& fill, double line = 8) {
    p.setPen(Line(kBodyLine, line));
    p.setBrush(fill);
    p.drawEllipse(c, rx, ry);
  }
  QImage Done() {
    p.end();
    return img;
  }
};

// The whole body: base, pillar with lamp, condenser over the stage, nosepiece
// and turrets below it, the eyepiece tube to the left, the epi unit's tiers on
// the right; the Ka7-E also shows its barrier wheels low at the front.
QImage Body(bool modelE, bool stageUp) {
  Canvas c(1200, 900);
  QPainter& p = c.p;
  // Base and column.
  c.Box(c.P(5, 82, 88, 12), kBody, 20);
  c.Box(c.P(66, 8, 10, 76), kBody, 18);
  // The arm over the stage and the lamp house on top.
  c.Box(c.P(48, 8, 34, 7), kBody, 14);
  c.Box(c.P(80, 2, 12, 12), kDark, 18);
  p.setPen(Qt::NoPen);
  p.setBrush(kLight);
  p.drawEllipse(c.P(83, 5, 6, 6).center(), 22, 22);
  // Condenser column hanging over the stage.
  c.Box(c.P(50, 15, 8, 12), kDark, 10);
  c.Box(c.P(47, 27, 14, 5), kDark, 10);
  // Stage, higher on a stage-up body.
  const double stageY = stageUp ? 38 : 44;
  c.Box(c.P(32, stageY, 44, 5), kBody, 10);
  // Nosepiece with objectives.
  const double noseY = stageUp ? 45 : 51;
  c.Box(c.P(44, noseY, 18, 6), kDark, 14);
  p.setPen(Line(kGlass, 10));
  for (double x : {47.0, 53.0, 59.0}) p.drawLine(QPointF(x * 12, noseY * 9), QPointF(x * 12, (noseY - 3) * 9));
  // Filter turrets: the upper one only on a stage-up body.
  if (stageUp) c.Box(c.P(38, 56, 24, 6), kDark, 16);
  c.Box(c.P(38, 64, 24, 6), kDark, 16);
  // Body housing below the turrets.
  c.Box(c.P(32, 71, 44, 11), kBody, 16);
  // Eyepiece tube and its base.
  c.Box(c.P(12, 56, 20, 14), kBody, 16);
  QPainterPath tube;
  tube.moveTo(c.P(14, 58, 0, 0).topLeft());
  tube.lineTo(c.P(8, 33, 0, 0).topLeft());
  tube.lineTo(c.P(16, 30, 0, 0).topLeft());
  tube.lineTo(c.P(24, 56, 0, 0).topLeft());
  tube.closeSubpath();
  p.setPen(Line(kBodyLine, 8));
  p.setBrush(kBody);
  p.drawPath(tube);
  c.Box(c.P(7, 30, 10, 4), kDark, 8);
  // Epi tiers on the right.
  const QRectF lower = c.P(77, 66, 16, 12);
  c.Box(lower, kDark, 16);
  c.Disc(QPointF(lower.right() - 30, lower.center().y()), 16, 16, kLight, 6);
  if (stageUp) {
    const QRectF upper = c.P(77, 51, 16, 12);
    c.Box(upper, kDark, 16);
    c.Disc(QPointF(upper.right() - 30, upper.center().y()), 16, 16, kLight, 6);
  }
  // Barrier filter wheels of the Ka7-E at the front of the base.
  if (modelE) {
    c.Disc(c.P(16, 88, 0, 0).topLeft(), 42, 26, kDark, 6);
    c.Disc(c.P(62, 88, 0, 0).topLeft(), 42, 26, kDark, 6);
  }
  // The Ka7-A is told apart by its assist tube base mark.
  p.setPen(Qt::NoPen);
  p.setBrush(modelE ? kMotor : kGlass);
  p.drawRoundedRect(c.P(14, 65, 6, 2), 6, 6);
  return c.Done();
}

// The pillar: lamp house top right, the column, and the condenser stack on
// the left from the polarizer down to the contrast shield.
QImage Pillar() {
  Canvas c(800, 600);
  QPainter& p = c.p;
  c.Box(c.P(78, 25, 10, 75), kBody, 16);    // column
  c.Box(c.P(30, 28, 58, 6), kBody, 12);     // arm
  c.Box(c.P(64, 3, 32, 24), kDark, 24);     // lamp house
  p.setPen(Qt::NoPen);
  p.setBrush(kLight);
  p.drawEllipse(c.P(74, 9, 12, 12).center(), 26, 26);
  c.Box(c.P(4, 33, 27, 9), kDark, 10);      // polarizer
  p.setPen(Line(kGlass, 8));
  p.drawLine(c.P(8, 37.5, 0, 0).topLeft(), c.P(27, 37.5, 0, 0).topLeft());
  c.Box(c.P(3, 47, 64, 11), kBody, 14);     // condenser
  c.Disc(c.P(35, 52.5, 0, 0).topLeft(), 70, 18, kDark, 6);
  QPainterPath lens;                        // condenser lens
  const QRectF lr = c.P(6, 63, 27, 14);
  lens.moveTo(lr.left(), lr.top());
  lens.lineTo(lr.right(), lr.top());
  lens.lineTo(lr.right() - 20, lr.bottom());
  lens.lineTo(lr.left() + 20, lr.bottom());
  lens.closeSubpath();
  p.setPen(Line(kBodyLine, 8));
  p.setBrush(kGlass.darker(160));
  p.drawPath(lens);
  c.Box(c.P(4, 84, 82, 10), kDark, 12);     // contrast shield
  p.setPen(Line(kMuted, 6));
  for (double x = 10; x < 84; x += 8) p.drawLine(c.P(x, 86, 0, 0).topLeft(), c.P(x + 4, 92, 0, 0).topLeft());
  return c.Done();
}

// The core: stage, nosepiece, filter turrets and analyzer slider.
QImage Core(bool modelE, bool stageUp) {
  Canvas c(800, 600);
  QPainter& p = c.p;
  const double stageY = stageUp ? 2 : 22;
  c.Box(c.P(2, stageY, 96, 14), kBody, 14);
  c.Box(c.P(40, stageY + 3, 20, 8), kDark, 8);  // stage opening
  const double noseY = stageUp ? 22 : 42;
  c.Box(c.P(28, noseY + 8, 44, 9), kDark, 18);
  p.setPen(Line(kGlass, 14));
  for (double x : {36.0, 50.0, 64.0}) p.drawLine(c.P(x, noseY + 8, 0, 0).topLeft(), c.P(x, noseY + 1, 0, 0).topLeft());
  auto turret = [&](double y) {
    c.Box(c.P(12, y + 3, 46, 14), kDark, 20);
    for (int i = 0; i < 4; ++i) c.Disc(c.P(19 + i * 11, y + 10, 0, 0).topLeft(), 20, 20, kBody, 5);
  };
  if (stageUp) turret(40);
  turret(60);
  c.Box(c.P(32, 83, 36, 9), kBody, 10);  // analyzer slider
  p.setPen(Line(kMuted, 6));
  p.drawEllipse(c.P(50, 87.5, 0, 0).topLeft(), 16, 16);
  // Motor marks on the Ka7-E's motorized turret drives.
  if (modelE) {
    p.setPen(Qt::NoPen);
    p.setBrush(kMotor);
    p.drawEllipse(c.P(62, 70, 0, 0).topLeft(), 12, 12);
  }
  return c.Done();
}

// The eyepiece tube on its base.
QImage Tube() {
  Canvas c(800, 600);
  QPainter& p = c.p;
  QPainterPath tube;
  tube.moveTo(c.P(34, 62, 0, 0).topLeft());
  tube.lineTo(c.P(24, 12, 0, 0).topLeft());
  tube.lineTo(c.P(46, 6, 0, 0).topLeft());
  tube.lineTo(c.P(66, 62, 0, 0).topLeft());
  tube.closeSubpath();
  p.setPen(Line(kBodyLine, 8));
  p.setBrush(kBody);
  p.drawPath(tube);
  c.Box(c.P(22, 3, 26, 8), kDark, 10);  // eyepieces
  c.Box(c.P(24, 68, 52, 28), kBody, 16);
  c.Box(c.P(32, 74, 36, 8), kDark, 8);
  return c.Done();
}

// The barrier filter wheels, seen from the front.
QImage BarrierWheels() {
  Canvas c(800, 600);
  QPainter& p = c.p;
  c.Box(c.P(20, 50, 60, 20), kBody, 16);
  for (double x : {15.0, 85.0}) {
    c.Disc(c.P(x, 60, 0, 0).topLeft(), 100, 100, kDark, 8);
    p.setPen(Line(kGlass, 6));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 6; ++i) {
      const double a = i * 3.14159265 / 3;
      p.drawEllipse(c.P(x, 60, 0, 0).topLeft() + QPointF(60 * std::cos(a), 60 * std::sin(a)), 18, 18);
    }
  }
  return c.Done();
}

// Back to the previous form: an arrow pointing left.
QImage ReturnArrow() {
  QImage img(128, 128, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  arrow.moveTo(100, 64);
  arrow.lineTo(30, 64);
  arrow.moveTo(60, 30);
  arrow.lineTo(26, 64);
  arrow.lineTo(60, 98);
  p.setPen(QPen(QColor(236, 238, 242), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(arrow);
  return img;
}

}  // namespace

void AddEquipmentDrawings(QHash<QString, std::function<QImage()>>& t) {
  const QString m = QStringLiteral("Microscope/Images/");
  t.insert(m + "Ka7E_Right1.png", [] { return Body(true, false); });
  t.insert(m + "Ka7E_Right2.png", [] { return Body(true, true); });
  t.insert(m + "Ka7A_Right1.png", [] { return Body(false, false); });
  t.insert(m + "Ka7A_Right2.png", [] { return Body(false, true); });
  t.insert(m + "Ka7Right_Pillar.png", Pillar);
  t.insert(m + "Ka7E_Right1_Core.png", [] { return Core(true, false); });
  t.insert(m + "Ka7E_Right2_Core.png", [] { return Core(true, true); });
  t.insert(m + "Ka7A_Right1_Core.png", [] { return Core(false, false); });
  t.insert(m + "Ka7A_Right2_Core.png", [] { return Core(false, true); });
  t.insert(m + "Ka7Right_Tube.png", Tube);
  t.insert(m + "Ka7Front_BA.png", BarrierWheels);
  t.insert(m + "Return.png", ReturnArrow);
}

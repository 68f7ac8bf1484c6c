// The icons the stage page and the elements pad add: Clear Locus (a pad icon,
// 144 x 72), the assist camera on the tube panel (64 x 48) and the shutter and
// escape lamps of the elements pad's small buttons (32 and 24 px). Drawn at twice the
// size they are shown, in the pads' palette: light ink, green on, grey off.
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <functional>

namespace {

const QColor kInk(236, 238, 242);
const QColor kOn(88, 214, 120);
const QColor kOff(110, 116, 126);
const QColor kTrack(82, 188, 222);
const QColor kWarn(229, 57, 53);
const QColor kHalo(28, 30, 34, 200);

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

QPen Stroke(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A wavy stage path with its dots, struck out by an eraser stroke.
QImage ClearLocus() {
  QImage img = Canvas(144, 72);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.moveTo(26, 52);
  path.cubicTo(44, 8, 64, 64, 82, 30);
  path.cubicTo(92, 12, 106, 20, 116, 16);
  p.setPen(Stroke(kTrack, 5));
  p.drawPath(path);
  p.setPen(Qt::NoPen);
  p.setBrush(kTrack);
  for (const QPointF& c : {QPointF(26, 52), QPointF(82, 30), QPointF(116, 16)}) p.drawEllipse(c, 6, 6);
  // The eraser: a slanted block over the path.
  QPainterPath eraser;
  eraser.addRoundedRect(QRectF(-22, -10, 44, 20), 5, 5);
  QTransform t;
  t.translate(104, 48);
  t.rotate(-30);
  p.setPen(Stroke(kHalo, 6));
  p.setBrush(Qt::NoBrush);
  p.drawPath(t.map(eraser));
  p.setPen(Stroke(kInk, 3));
  p.setBrush(kWarn);
  p.drawPath(t.map(eraser));
  return img;
}

// The assist camera on the eyepiece port: a small camera body with its lens.
QImage AssistCamera() {
  QImage img = Canvas(64, 48);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Stroke(kInk, 4));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(6, 12, 52, 30), 6, 6);
  p.drawRect(QRectF(20, 5, 18, 7));
  p.setPen(Stroke(kOn, 4));
  p.drawEllipse(QPointF(32, 27), 9, 9);
  return img;
}

// The lamp of a shutter-like button: a filled disc, green open, grey closed.
QImage Lamp(int side, const QColor& c) {
  QImage img = Canvas(side, side);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const double r = side / 2.0 - 2;
  p.setPen(Stroke(kHalo, 2));
  p.setBrush(c);
  p.drawEllipse(QPointF(side / 2.0, side / 2.0), r, r);
  return img;
}

}  // namespace

void AddStageIcons(QHash<QString, std::function<QImage()>>& t) {
  const QString dir = QStringLiteral("Microscope/Images/");
  t.insert(dir + QStringLiteral("Clear_Locus.png"), ClearLocus);
  t.insert(dir + QStringLiteral("assist.png"), AssistCamera);
  t.insert(dir + QStringLiteral("shutter_on.png"), [] { return Lamp(32, kOn); });
  t.insert(dir + QStringLiteral("shutter_off.png"), [] { return Lamp(32, kOff); });
  t.insert(dir + QStringLiteral("led_green_on.png"), [] { return Lamp(24, kOn); });
  t.insert(dir + QStringLiteral("led_green_off.png"), [] { return Lamp(24, kOff); });
}

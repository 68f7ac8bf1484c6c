// The icons of the light-source popups and the lists: the step indicators of
// the epi LED and the fibre light, the arrow buttons that step them, the
// search button of the filtered lists and the two tab marks of the mode and
// position lists. Drawn at twice the size the popups show them, in the skin's
// palette: light strokes with a dark halo, amber where something is lit.
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <functional>

namespace {

const QColor kStroke(240, 240, 240);
const QColor kHalo(28, 30, 34, 200);
const QColor kAmber(255, 196, 46);
const QColor kDim(120, 124, 132);

QImage Canvas(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

QPen Stroke(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void HaloStroke(QPainter& p, const QPainterPath& path, const QColor& c, double w) {
  p.setBrush(Qt::NoBrush);
  p.setPen(Stroke(kHalo, w + 4));
  p.drawPath(path);
  p.setPen(Stroke(c, w));
  p.drawPath(path);
}

// A step indicator, 48 px for the 24-unit lamp: lit (amber with a glow), the
// current step of a switched-off channel (an amber ring) or off (a grey ring).
QImage Indicator(int state) {
  QImage img = Canvas(48);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(24, 24);
  if (state == 2) {
    QRadialGradient glow(c, 23);
    glow.setColorAt(0.0, QColor(255, 236, 160));
    glow.setColorAt(0.55, kAmber);
    glow.setColorAt(1.0, QColor(255, 196, 46, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 23, 23);
    p.setBrush(kAmber);
    p.drawEllipse(c, 13, 13);
    return img;
  }
  p.setPen(QPen(kHalo, 8));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, 15, 15);
  p.setPen(QPen(state == 1 ? kAmber : kDim, 4));
  p.setBrush(state == 1 ? QColor(255, 196, 46, 70) : QColor(60, 62, 68));
  p.drawEllipse(c, 15, 15);
  return img;
}

// A wide chevron for the step buttons, 128 px for icons of up to 64 units.
QImage Arrow(bool forward) {
  QImage img = Canvas(128);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const double tip = forward ? 88 : 40;
  const double base = forward ? 44 : 84;
  path.moveTo(base, 24);
  path.lineTo(tip, 64);
  path.lineTo(base, 104);
  HaloStroke(p, path, kStroke, 14);
  return img;
}

QImage Search() {
  QImage img = Canvas(64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath lens;
  lens.addEllipse(QPointF(27, 27), 15, 15);
  HaloStroke(p, lens, kStroke, 6);
  QPainterPath handle;
  handle.moveTo(38, 38);
  handle.lineTo(54, 54);
  HaloStroke(p, handle, kAmber, 8);
  return img;
}

// The body's tab: a simple upright microscope.
QImage Microscope() {
  QImage img = Canvas(64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath body;
  body.moveTo(14, 56);  // base
  body.lineTo(50, 56);
  body.moveTo(20, 56);  // pillar and arm
  body.lineTo(20, 20);
  body.lineTo(34, 12);
  body.moveTo(30, 16);  // tube
  body.lineTo(42, 36);
  body.moveTo(20, 42);  // stage
  body.lineTo(48, 42);
  HaloStroke(p, body, kStroke, 5);
  QPainterPath lens;
  lens.moveTo(42, 36);
  lens.lineTo(44, 40);
  HaloStroke(p, lens, kAmber, 6);
  return img;
}

// The program's tab: a tablet with its screen.
QImage Tablet() {
  QImage img = Canvas(64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  frame.addRoundedRect(QRectF(10, 8, 44, 48), 6, 6);
  HaloStroke(p, frame, kStroke, 5);
  p.setPen(Qt::NoPen);
  p.setBrush(kAmber);
  p.drawRoundedRect(QRectF(17, 15, 30, 30), 2, 2);
  p.setBrush(kStroke);
  p.drawEllipse(QPointF(32, 50), 2.5, 2.5);
  return img;
}

}  // namespace

void AddUnitIcons(QHash<QString, std::function<QImage()>>& t) {
  t.insert(QStringLiteral("Microscope/Images/fervolux_on.png"), [] { return Indicator(2); });
  t.insert(QStringLiteral("Microscope/Images/fervolux_off_light.png"), [] { return Indicator(1); });
  t.insert(QStringLiteral("Microscope/Images/fervolux_off.png"), [] { return Indicator(0); });
  t.insert(QStringLiteral("Microscope/Images/btn_arrow_back.png"), [] { return Arrow(false); });
  t.insert(QStringLiteral("Microscope/Images/btn_arrow_forward.png"), [] { return Arrow(true); });
  t.insert(QStringLiteral("Microscope/Images/search.png"), Search);
  t.insert(QStringLiteral("Microscope/Images/icon_microscope.png"), Microscope);
  t.insert(QStringLiteral("Microscope/Images/Tablet.png"), Tablet);
}

// Pad icons: flat light line glyphs on transparent ground, 144 x 72 (twice
// the 72 x 36 icon rectangle of a pad button), one accent colour per state:
// green open/on, grey closed/off, amber for light, the unit's own colour for
// magnification and wavelength. Part pictures: clean line drawings of each
// unit of the stand, each placed on the one canvas of its view so that the
// composition lines them up without offsets of its own.
#include "DrawPads.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cmath>

namespace {

// Ink marks line work that carries no state; state shows through kOn, kOff or kLight, while kMuted
// stands for no particular colour, as in the fallbacks of MagColour and BandColour.
const QColor kInk(236, 238, 242);
const QColor kMuted(130, 136, 146);
const QColor kOn(88, 214, 120);
const QColor kLight(255, 196, 46);
const QColor kOff(110, 116, 126);
const QColor kWarn(229, 57, 53);
// Part sets this fill and the line colour below as the default brush and pen, so a part function
// need only set a colour where it departs from them.
const QColor kPartFill(58, 64, 74);
const QColor kPartLine(200, 206, 216);
const QColor kInfo(82, 188, 222);
QColor kInfoColour() { return kInfo; }

// The fill is needed because a QImage built from a size and format starts with undefined pixels.
// Without it the ground would show noise instead of transparency.
QImage Canvas(int w = 144, int h = 72) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// Holds the painter by reference, so it must not outlive it. Constructing one also turns
// antialiasing on, which is why the icon functions create it before their first stroke.
struct Pen {
  QPainter& p;
  explicit Pen(QPainter& painter) : p(painter) { p.setRenderHint(QPainter::Antialiasing); }
  // Replaces the painter's pen but leaves its brush alone. A fill set earlier stays active for the
  // next closed shape until setBrush is called again.
  void Line(const QColor& c, double w) {
    QPen pen(c, w);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
  }
};

// Leaves its own font and pen colour on the painter. The icons call it as their last drawing step;
// a stroke added after it would need a new Line call first.
void Label(QPainter& p, const QRectF& r, const QString& text, const QColor& c, int px, bool bold = true) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(px);
  f.setBold(bold);
  p.setFont(f);
  p.setPen(c);
  p.drawText(r, Qt::AlignCenter, text);
}

// The tests run from high to low and the first match wins, so their order matters. The bounds are
// exclusive: 60 passes m > 59 and gives blue, while 59 itself falls through to the pale tone of m
// > 38.
QColor MagColour(double m) {
  if (m > 99) return QColor(255, 255, 255);
  if (m > 59) return QColor(102, 147, 237);
  if (m > 38) return QColor(188, 233, 244);
  if (m > 24) return QColor(127, 255, 197);
  if (m > 14) return QColor(167, 250, 138);
  if (m > 9) return QColor(240, 240, 138);
  if (m > 6.2) return QColor(255, 150, 0);
  if (m > 3.7) return QColor(225, 0, 0);
  if (m > 2.2) return QColor(171, 116, 116);
  if (m > 1.5) return QColor(180, 180, 180);
  // Values of 1.5 and below end here, with the same grey that the plain Nosepiece.png uses.
  return kMuted;
}

// Rough visible colour of a wavelength band for filter icons.
QColor BandColour(int nm) {
  // Zero or less means no band and must be caught first, or it would pass nm < 440 and turn
  // violet. The later bounds are exclusive upper limits: 560 fails nm < 560 and gets the yellow of
  // nm < 590, and 450 and 480 share one blue.
  if (nm <= 0) return kMuted;
  if (nm < 440) return QColor(150, 90, 255);
  if (nm < 490) return QColor(70, 140, 255);
  if (nm < 530) return QColor(60, 220, 120);
  if (nm < 560) return QColor(170, 240, 60);
  if (nm < 590) return QColor(255, 220, 40);
  if (nm < 630) return QColor(255, 140, 30);
  return QColor(240, 50, 40);
}

QImage Nosepiece(const QColor& ring) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 4);
  p.setBrush(Qt::NoBrush);
  QPainterPath turret;
  turret.moveTo(42, 10);
  turret.lineTo(102, 10);
  turret.lineTo(112, 26);
  turret.lineTo(32, 26);
  turret.closeSubpath();
  p.drawPath(turret);
  // The outer barrels are drawn while the brush is still empty, 26 px either side of the middle
  // one at x = 72. Only that middle barrel takes the ring colour.
  for (int x : {46, 98}) p.drawRoundedRect(QRectF(x - 7, 28, 14, 26), 3, 3);
  p.setBrush(ring);
  p.drawRoundedRect(QRectF(63, 28, 18, 36), 3, 3);
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(66, 66), QPointF(78, 66));
  return img;
}

QImage FilterCube(const QString& tag, const QColor& band) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 4);
  // The band colour is rebuilt with an alpha of 90 out of 255, so the diagonal drawn later in the
  // same colour at full strength still stands out against the body.
  p.setBrush(QColor(band.red(), band.green(), band.blue(), 90));
  p.drawRoundedRect(QRectF(18, 10, 52, 52), 6, 6);
  pen.Line(band, 5);
  p.drawLine(QPointF(24, 56), QPointF(64, 16));
  Label(p, QRectF(74, 8, 66, 56), tag, kInk, 26);
  return img;
}

QImage BarrierWheel(const QString& tag, const QColor& band) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 4);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(42, 36), 28, 28);
  p.setBrush(band);
  p.drawEllipse(QPointF(42, 18), 8, 8);
  p.setBrush(Qt::NoBrush);
  pen.Line(kMuted, 3);
  // Image y grows downward, so 90 degrees puts a hole at the bottom, at (42, 53), and 210 and 330
  // put two at y = 27.5. The filled hole at (42, 18) sits in the gap at the top between those two;
  // other angles could run into it.
  for (double a : {90.0, 210.0, 330.0})
    p.drawEllipse(QPointF(42 + 17 * std::cos(a * M_PI / 180), 36 + 17 * std::sin(a * M_PI / 180)), 6, 6);
  Label(p, QRectF(74, 8, 66, 56), tag, kInk, 26);
  return img;
}

// Iris: open shows a clear aperture in green, closed the blades shut in grey.
QImage Shutter(bool open, const QString& tag) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  const QColor c = open ? kOn : kOff;
  pen.Line(c, 5);
  // Without a tag the iris sits in the middle of the 144 px canvas. With one it moves left, so
  // that its right edge, 44 + 28 = 72 plus half the 5 px stroke, stays clear of the label starting
  // at 80.
  const QPointF centre(tag.isEmpty() ? 72 : 44, 36);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, 28, 28);
  if (open) {
    p.drawEllipse(centre, 14, 14);
  } else {
    // The closed face is the same circle drawn again with a translucent fill. The six radii that
    // follow, 60 degrees apart, use the opaque pen of the same colour and so remain visible on it.
    p.setBrush(QColor(c.red(), c.green(), c.blue(), 110));
    p.drawEllipse(centre, 28, 28);
    for (int i = 0; i < 6; ++i) {
      const double a = i * M_PI / 3;
      p.drawLine(centre, centre + QPointF(28 * std::cos(a), 28 * std::sin(a)));
    }
  }
  if (!tag.isEmpty()) Label(p, QRectF(80, 8, 60, 56), tag, kInk, 30);
  return img;
}

QImage Bulb(bool on, bool slider) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  const QColor c = on ? kLight : kOff;
  pen.Line(c, 4);
  p.setBrush(on ? QColor(255, 196, 46, 110) : Qt::NoBrush);
  // The slider variant moves the bulb left to free the space from x = 80 for the track.
  const double cx = slider ? 44 : 72;
  p.drawEllipse(QPointF(cx, 28), 18, 18);
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(cx - 8, 52), QPointF(cx + 8, 52));
  p.drawLine(QPointF(cx - 6, 60), QPointF(cx + 6, 60));
  // The rays are left out beside a slider: with the centre at 44 the right-hand ray would reach 44
  // + 34 = 78 and nearly touch the track at 80.
  if (on && !slider)
    for (int i = 0; i < 5; ++i) {
      // The angles run from pi to 2 pi, which is the upper half because y grows downward: i = 0
      // points left, i = 2 straight up and i = 4 right.
      const double a = M_PI + i * M_PI / 4;
      p.drawLine(QPointF(cx + 26 * std::cos(a), 28 + 26 * std::sin(a)),
                 QPointF(cx + 34 * std::cos(a), 28 + 34 * std::sin(a)));
    }
  if (slider) {
    pen.Line(kInk, 4);
    p.drawLine(QPointF(80, 36), QPointF(134, 36));
    p.setBrush(kLight);
    // The knob has a fixed place, 32 px along a 54 px track, so the icon stands for the setting
    // and does not show its present value.
    p.drawEllipse(QPointF(112, 36), 9, 9);
  }
  return img;
}

QImage Led(bool on) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  const QColor c = on ? kLight : kOff;
  pen.Line(c, 4);
  p.setBrush(on ? QColor(255, 196, 46, 110) : Qt::NoBrush);
  QPainterPath tri;
  tri.moveTo(50, 14);
  tri.lineTo(50, 58);
  tri.lineTo(84, 36);
  tri.closeSubpath();
  p.drawPath(tri);
  p.drawLine(QPointF(86, 14), QPointF(86, 58));
  p.drawLine(QPointF(26, 36), QPointF(50, 36));
  p.drawLine(QPointF(86, 36), QPointF(104, 36));
  // Only the lit state gets the two slanted strokes. They reuse the pen set above, so they match
  // the colour of the diode symbol.
  if (on) {
    p.drawLine(QPointF(96, 18), QPointF(116, 6));
    p.drawLine(QPointF(104, 26), QPointF(126, 16));
  }
  return img;
}

QImage Steps() {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 3);
  for (int i = 0; i < 5; ++i) {
    // Heights grow by 11 px from 10 to 54, and subtracting them from 64 puts the bars on one
    // baseline. The opacity rises with them: i = 0 gives alpha 60 and i = 4 gives 220. A sixth bar
    // would need 260, beyond the valid 255.
    const double h = 10 + i * 11;
    p.setBrush(QColor(255, 196, 46, 60 + i * 40));
    p.drawRoundedRect(QRectF(22 + i * 22, 64 - h, 16, h), 3, 3);
  }
  return img;
}

QImage FibreSource(bool open) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 4);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(14, 18, 40, 36), 6, 6);
  QPainterPath guide;
  guide.moveTo(54, 36);
  guide.cubicTo(78, 36, 78, 20, 96, 20);
  p.drawPath(guide);
  const QColor c = open ? kOn : kOff;
  // The colour changes only now, so the housing and the guide stay in ink and just the strokes
  // beyond the guide's end at x = 96 show the state: two spreading rays when open, one upright bar
  // across the exit when closed.
  pen.Line(c, 5);
  if (open) {
    p.drawLine(QPointF(104, 20), QPointF(132, 20));
    p.drawLine(QPointF(104, 28), QPointF(128, 44));
  } else {
    p.drawLine(QPointF(104, 8), QPointF(104, 34));
  }
  return img;
}

QImage Branch(const QString& n) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 4);
  p.drawLine(QPointF(20, 36), QPointF(56, 36));
  p.drawLine(QPointF(56, 36), QPointF(84, 14));
  p.drawLine(QPointF(56, 36), QPointF(84, 58));
  // The dot is drawn last so that it covers the joint where the three lines meet.
  p.setBrush(kInk);
  p.drawEllipse(QPointF(56, 36), 5, 5);
  Label(p, QRectF(90, 8, 50, 56), n, kInk, 30);
  return img;
}

// A slider in or out of the beam (a vertical line).
QImage InOut(bool in, const std::function<void(QPainter&, const QRectF&)>& element) {
  // The beam is drawn before the element and so runs beneath it. The callback receives the painter
  // with the state's pen already set but no brush chosen, so each element sets its own.
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(QColor(255, 196, 46, 170), 3);
  p.drawLine(QPointF(72, 4), QPointF(72, 68));
  // Both rectangles measure 44 x 36. Inserted, the centre lies at 50 + 22 = 72, right on the beam;
  // withdrawn, it lies at 118 and the left edge at 96 stays 24 px clear of the beam.
  const QRectF r = in ? QRectF(50, 18, 44, 36) : QRectF(96, 18, 44, 36);
  pen.Line(in ? kOn : kOff, 4);
  element(p, r);
  return img;
}

void Prism(QPainter& p, const QRectF& r) {
  QPainterPath path;
  path.moveTo(r.left(), r.bottom());
  path.lineTo(r.right(), r.top());
  path.lineTo(r.right(), r.bottom());
  path.closeSubpath();
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

void PolDisc(QPainter& p, const QRectF& r) {
  p.setBrush(Qt::NoBrush);
  // The disc is a 34 px circle centred in the rectangle, not stretched to its 44 x 36 shape, so it
  // stays round and fits the height.
  const QRectF d(r.center().x() - 17, r.center().y() - 17, 34, 34);
  p.drawEllipse(d);
  for (int i = -1; i <= 1; ++i) p.drawLine(QPointF(d.center().x() + i * 9, d.top() + 6), QPointF(d.center().x() + i * 9, d.bottom() - 6));
}

void AnalyzerDisc(QPainter& p, const QRectF& r) {
  p.setBrush(Qt::NoBrush);
  const QRectF d(r.center().x() - 17, r.center().y() - 17, 34, 34);
  p.drawEllipse(d);
  // The same pattern as PolDisc with the axes swapped. The horizontal lines are the only thing
  // that tells the two discs apart.
  for (int i = -1; i <= 1; ++i) p.drawLine(QPointF(d.left() + 6, d.center().y() + i * 9), QPointF(d.right() - 6, d.center().y() + i * 9));
}

QImage Camera(const QColor& c, const QString& mark) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(c, 4);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(36, 18, 72, 44), 7, 7);
  p.drawRect(QRectF(60, 10, 24, 8));
  p.drawEllipse(QPointF(72, 40), 13, 13);
  // An empty or null mark skips the label; the camera body keeps its place either way.
  if (!mark.isEmpty()) Label(p, QRectF(108, 4, 36, 30), mark, c, 22);
  return img;
}

QImage Eye(bool open) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  const QColor c = open ? kOn : kOff;
  pen.Line(c, 5);
  p.setBrush(Qt::NoBrush);
  if (open) {
    QPainterPath eye;
    eye.moveTo(28, 36);
    // A quadratic curve reaches only halfway to its control point: from y = 36 with the control at
    // 0 the lid peaks at 18, and the lower one bottoms at 54. That leaves room for the pupil of
    // radius 11.
    eye.quadTo(72, 0, 116, 36);
    eye.quadTo(72, 72, 28, 36);
    p.drawPath(eye);
    p.setBrush(c);
    p.drawEllipse(QPointF(72, 36), 11, 11);
  } else {
    // A shut lid with its lashes.
    QPainterPath lid;
    lid.moveTo(28, 30);
    lid.quadTo(72, 62, 116, 30);
    p.drawPath(lid);
    // The lid's lowest point is y = 46 at x = 72, so the middle lash starts there and the outer
    // two start higher, at 42. The 0.3 factor splays them outward: the one at 46 ends at 38.2,
    // while the middle one stays upright.
    for (double x : {46.0, 72.0, 98.0}) p.drawLine(QPointF(x, x == 72.0 ? 46 : 42), QPointF(x + (x - 72) * 0.3, 60));
  }
  return img;
}

QImage ZArrow(bool escaped) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 4);
  p.drawLine(QPointF(34, 62), QPointF(110, 62));  // stage
  pen.Line(escaped ? kLight : kOn, 5);
  // Smaller y is higher up. The escaped arrow runs up from 52 to 10; the other runs down from 10
  // to 50 and stops 12 px above the stage line.
  const double from = escaped ? 52 : 10, to = escaped ? 10 : 50;
  p.drawLine(QPointF(72, from), QPointF(72, to));
  // The barbs must lie behind the tip, so their offset has the opposite sign to the arrow's
  // direction: a tip at 10 has them at 22, a tip at 50 at 38.
  const double dir = escaped ? 1 : -1;
  p.drawLine(QPointF(72, to), QPointF(60, to + 12 * dir));
  p.drawLine(QPointF(72, to), QPointF(84, to + 12 * dir));
  Label(p, QRectF(88, 4, 54, 40), QStringLiteral("Z"), kInk, 28);
  return img;
}

QImage CondenserIcon() {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 4);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(36, 8, 72, 16), 4, 4);
  QPainterPath cone;
  cone.moveTo(44, 24);
  cone.lineTo(100, 24);
  cone.lineTo(84, 56);
  cone.lineTo(60, 56);
  cone.closeSubpath();
  p.drawPath(cone);
  p.drawEllipse(QRectF(60, 54, 24, 12));
  return img;
}

QImage LightPathIcon() {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kLight, 4);
  p.drawLine(QPointF(72, 66), QPointF(72, 36));
  p.drawLine(QPointF(72, 36), QPointF(72, 6));
  p.drawLine(QPointF(72, 36), QPointF(124, 36));
  // The splitter is drawn after the beams so that it crosses over them. The pen stays in ink for
  // the two barbs below, so the arrowhead differs in colour from its amber shaft.
  pen.Line(kInk, 4);
  p.drawLine(QPointF(58, 50), QPointF(86, 22));
  p.drawLine(QPointF(124, 36), QPointF(114, 28));
  p.drawLine(QPointF(124, 36), QPointF(114, 44));
  return img;
}

QImage ExPhIcon() {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 4);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(72, 36), 28, 28);
  pen.Line(kLight, 5);
  p.drawEllipse(QPointF(72, 36), 17, 17);
  return img;
}

QImage ZoomIcon(const QString& text) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 4);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(20, 12, 30, 48));
  Label(p, QRectF(54, 8, 88, 56), text, kInk, 26);
  return img;
}

QImage BertrandIcon(bool in) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(in ? kOn : kOff, 4);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(24, 10, 34, 52));
  // The state shows twice, in the colour and in the letter, which matches the _B or _O ending
  // under which the icon is registered.
  Label(p, QRectF(62, 8, 78, 56), in ? QStringLiteral("B") : QStringLiteral("O"), in ? kOn : kOff, 34);
  return img;
}

QImage Tag(const QString& text, const QColor& c) {
  QImage img = Canvas();
  QPainter p(&img);
  Pen pen(p);
  pen.Line(c, 4);
  p.setBrush(QColor(c.red(), c.green(), c.blue(), 40));
  p.drawRoundedRect(QRectF(18, 10, 108, 52), 12, 12);
  Label(p, QRectF(18, 10, 108, 52), text, kInk, 28);
  return img;
}

QImage ReloadIcon() {
  QImage img = Canvas(64, 64);
  QPainter p(&img);
  Pen pen(p);
  pen.Line(kInk, 5);
  p.setBrush(Qt::NoBrush);
  // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The arc
  // starts at 60 degrees and spans 280, ending at 340, which leaves a gap of 80 degrees. Its start
  // lies near (42, 14.7), where the two arrowhead strokes meet; a change to the angle or the
  // rectangle must move them too.
  p.drawArc(QRectF(12, 12, 40, 40), 60 * 16, 280 * 16);
  p.drawLine(QPointF(42, 14), QPointF(48, 4));
  p.drawLine(QPointF(42, 14), QPointF(53, 18));
  return img;
}

QImage CameraBadge(bool connected) {
  QImage img = Canvas(120, 60);
  QPainter p(&img);
  Pen pen(p);
  const QColor c = connected ? kOn : kOff;
  pen.Line(c, 4);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(8, 14, 62, 38), 6, 6);
  p.drawEllipse(QPointF(39, 33), 11, 11);
  if (connected) {
    p.drawLine(QPointF(82, 32), QPointF(94, 44));
    p.drawLine(QPointF(94, 44), QPointF(112, 18));
  } else {
    // The pen turns red only for the cross, so the camera body already drawn stays grey. The tick
    // in the other branch keeps the green pen of the body.
    pen.Line(kWarn, 4);
    p.drawLine(QPointF(84, 20), QPointF(108, 44));
    p.drawLine(QPointF(108, 20), QPointF(84, 44));
  }
  return img;
}

// ---- microscope part pictures ----

// One unit drawn in its own box; the box is where the composition puts the
// part, so every part lines up with the stand on its view's canvas.
QImage Part(int w, int h, const std::function<void(QPainter&, const QRectF&)>& draw) {
  QImage img = Canvas(w, h);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(kPartLine, 4);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(kPartFill);
  // The 2 px inset is half the 4 px pen, so an outline on the edge of the rectangle is not cut off
  // by the canvas. A 180 x 90 part is handed a rectangle of 176 x 86. Each part has its own
  // painter, so brush changes in a callback do not reach the next part.
  draw(p, QRectF(2, 2, w - 4, h - 4));
  return img;
}

void Box(QPainter& p, const QRectF& r, double radius = 10) { p.drawRoundedRect(r, radius, radius); }


// Parts by kind of drawing.
void Block(QPainter& p, const QRectF& r) {
  Box(p, r, 12);
  p.drawLine(QPointF(r.left() + 14, r.top() + r.height() * 0.35), QPointF(r.right() - 14, r.top() + r.height() * 0.35));
}
void Disc(QPainter& p, const QRectF& r) {
  p.drawEllipse(r);
  // The hub is 36 percent of each side, so it takes on the proportions of the rectangle: on a
  // canvas that is not square both outlines are ellipses.
  p.drawEllipse(QRectF(r.center().x() - r.width() * 0.18, r.center().y() - r.height() * 0.18, r.width() * 0.36,
                       r.height() * 0.36));
}
void CameraHead(QPainter& p, const QRectF& r) {
  Box(p, QRectF(r.left(), r.top(), r.width(), r.height() * 0.7), 10);
  p.drawRect(QRectF(r.center().x() - r.width() * 0.2, r.top() + r.height() * 0.7, r.width() * 0.4, r.height() * 0.28));
}
void Plate(QPainter& p, const QRectF& r) {
  Box(p, r, 6);
  // The groove is a fixed 60 px, whatever the plate's width, so a plate must be wider than that to
  // contain it.
  p.drawLine(QPointF(r.center().x() - 30, r.top() + 8), QPointF(r.center().x() + 30, r.top() + 8));
}
void MotorStage(QPainter& p, const QRectF& r) {
  // The middle box begins 60 px in, but the end boxes are 70 px wide and drawn afterwards, so each
  // covers 10 px of its edge and no gap shows.
  Box(p, QRectF(r.left() + 60, r.top(), r.width() - 120, r.height()), 6);
  Box(p, QRectF(r.left(), r.top() + 10, 70, r.height() - 20), 6);
  Box(p, QRectF(r.right() - 70, r.top() + 10, 70, r.height() - 20), 6);
}
// Nosepiece of an inverted stand: objectives point up to the stage.
void Revolver(QPainter& p, const QRectF& r, bool zDrive) {
  QRectF body = r;
  if (zDrive) {
    Box(p, QRectF(r.left(), r.top() + r.height() * 0.35, r.width() * 0.16, r.height() * 0.6), 8);
    // The body overlaps each side box by half a percent of the width, which hides the seams. On
    // the 626 px canvas r is 622 wide: the left box takes 99.5 px and the body starts after 96.4.
    body = QRectF(r.left() + r.width() * 0.155, r.top(), r.width() * 0.69, r.height());
  }
  QPainterPath t;
  t.moveTo(body.left() + body.width() * 0.1, body.bottom());
  t.lineTo(body.right() - body.width() * 0.1, body.bottom());
  t.lineTo(body.right(), body.top() + body.height() * 0.55);
  t.lineTo(body.left(), body.top() + body.height() * 0.55);
  t.closeSubpath();
  p.drawPath(t);
  for (int i = 0; i < 3; ++i) {
    const double x = body.left() + body.width() * (0.25 + 0.25 * i);
    // The barrels stand at 25, 50 and 75 percent of the body's width. The outer two start 14 px
    // lower and are shortened by the same 14, so all three end at 55 percent of the height, on the
    // top edge of the turret. Dropping either correction would break that line.
    p.drawRoundedRect(QRectF(x - 18, body.top() + (i == 1 ? 0 : 14), 36, body.height() * 0.55 - (i == 1 ? 0 : 14)), 5, 5);
  }
  if (zDrive) Box(p, QRectF(r.right() - r.width() * 0.16, r.top() + r.height() * 0.35, r.width() * 0.16, r.height() * 0.6), 8);
}
void CondenserPart(QPainter& p, const QRectF& r) {
  p.drawEllipse(QRectF(r.left(), r.top(), r.width(), r.height() * 0.6));
  // The lower block starts at 55 percent, above the ellipse's end at 60, so that the curved
  // underside leaves no gap between them.
  p.drawRect(QRectF(r.center().x() - r.width() * 0.2, r.top() + r.height() * 0.55, r.width() * 0.4, r.height() * 0.42));
}
void LensPart(QPainter& p, const QRectF& r) {
  QPainterPath path;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right(), r.top());
  path.lineTo(r.right() - r.width() * 0.25, r.bottom());
  path.lineTo(r.left() + r.width() * 0.25, r.bottom());
  path.closeSubpath();
  p.drawPath(path);
}
// Front pillar: lamp house on top, the light tube down to the condenser.
void PillarFront(QPainter& p, const QRectF& r) {
  Box(p, QRectF(r.left() + r.width() * 0.2, r.top(), r.width() * 0.6, r.height() * 0.3), 16);
  p.drawRect(QRectF(r.center().x() - 28, r.top() + r.height() * 0.3, 56, r.height() * 0.7));
  // The amber brush is not put back, so any shape added after the lamp would be amber too.
  p.setBrush(QColor(255, 196, 46, 150));
  p.drawEllipse(QPointF(r.center().x(), r.top() + r.height() * 0.15), 22, 22);
}
// Side pillar: the column at the left edge, the lamp arm to the right.
void PillarSide(QPainter& p, const QRectF& r) {
  const double axis = r.left() + 144;  // the optical axis of the side view
  // The width is worked out so that the arm ends 120 px short of the right edge. On the 640 px
  // canvas r is 636 wide: 636 - 116 - 120 = 400, so the arm spans 116 to 516 and just meets the
  // column at 515. The other offsets here are fixed pixels and do not follow a change of canvas
  // size.
  Box(p, QRectF(axis - 28, r.top() + 40, r.width() - (axis - 28 - r.left()) - 120, 56), 10);
  p.drawRect(QRectF(axis - 28, r.top() + 90, 56, 240));
  p.drawRect(QRectF(r.left() + 515, r.top() + 150, 60, r.height() - 150));
  // Drawn after the arm and the column, so the lamp house covers the arm's end and the top 20 px
  // of the column.
  Box(p, QRectF(r.left() + 486, r.top(), r.width() - 486, 170), 18);
  p.setBrush(QColor(255, 196, 46, 150));
  p.drawEllipse(QPointF(r.left() + 563, r.top() + 85), 26, 26);
}
// Front stand: the base below the side ports, two columns up to the stage.
void StandFront(QPainter& p, const QRectF& r) {
  Box(p, QRectF(r.left(), r.top() + r.height() * 0.79, r.width(), r.height() * 0.21), 24);
  const double colW = r.width() * 0.05;
  p.drawRect(QRectF(r.left() + r.width() * 0.16, r.top() + r.height() * 0.2, colW, r.height() * 0.6));
  // Mirrors the left column: the column's own width is subtracted as well, because a rectangle is
  // placed by its left edge.
  p.drawRect(QRectF(r.right() - r.width() * 0.16 - colW, r.top() + r.height() * 0.2, colW, r.height() * 0.6));
  // The beam has a fixed height of 28 px while the columns start at a share of the height. At 1000
  // px the beam ends near 199 and the columns start near 201, so the strokes just join; a
  // different canvas height would open a gap or an overlap.
  Box(p, QRectF(r.left() + r.width() * 0.16, r.top() + r.height() * 0.17, r.width() * 0.68, 28), 8);
}
// Side stand: base, the back column and the arm that carries the pillar.
void StandSide(QPainter& p, const QRectF& r) {
  // The base scales with the canvas, but the column below is fixed at 1060 to 1120 px. The two
  // agree at a width of 1275, where the base ends at 88 percent of 1271, about 1118. The column
  // runs 4 px into the base to close the seam.
  Box(p, QRectF(r.left() + r.width() * 0.08, r.top() + r.height() * 0.66, r.width() * 0.8, r.height() * 0.3), 24);
  // The back column under the pillar's lamp house.
  p.drawRect(QRectF(r.left() + 1060, r.top() + 40, 60, r.height() * 0.66 - 40 + 4));
}
void TubeBase(QPainter& p, const QRectF& r) {
  Box(p, QRectF(r.left(), r.top() + r.height() * 0.3, r.width(), r.height() * 0.7), 14);
  // The neck reaches to 32 percent, slightly past the body's top at 30, and is drawn second so
  // that it appears joined to the body.
  p.drawRect(QRectF(r.center().x() - 24, r.top(), 48, r.height() * 0.32));
}
void Kit(QPainter& p, const QRectF& r) {
  Box(p, r, 8);
  // The width is a floating-point value, so multiplying by i and dividing by 4 gives exact
  // quarters without integer truncation.
  for (int i = 1; i < 4; ++i) p.drawLine(QPointF(r.left() + r.width() * i / 4, r.top() + 8), QPointF(r.left() + r.width() * i / 4, r.bottom() - 8));
}
void Knob(QPainter& p, const QRectF& r) {
  p.drawEllipse(r);
  p.drawLine(r.center(), QPointF(r.center().x(), r.top() + 6));
}

void AddPartDrawings(QHash<QString, std::function<QImage()>>& t) {
  using Draw = std::function<void(QPainter&, const QRectF&)>;
  // One table row gives the file name, the canvas size in pixels and the function that draws the
  // part into it. Names sharing a function differ only in size.
  struct Row {
    const char* name;
    int w, h;
    Draw draw;
  };
  // Revolver takes a third argument, so these two wrappers fix it and give the signature that a
  // row expects.
  const Draw revo = [](QPainter& p, const QRectF& r) { Revolver(p, r, false); };
  const Draw zlk = [](QPainter& p, const QRectF& r) { Revolver(p, r, true); };
  const Row rows[] = {
      {"Sityuu-F.png", 420, 350, PillarFront},
      {"Sityuu-R.png", 640, 460, PillarSide},
      {"A-Honki-F.png", 1000, 1000, StandFront},
      {"E-Honki-F.png", 1010, 1000, StandFront},
      {"A-Honki-R.png", 1275, 1000, StandSide},
      {"E-Honki-R.png", 1275, 1000, StandSide},
      {"Condenser-F.png", 180, 90, CondenserPart},
      {"Condenser-R.png", 180, 90, CondenserPart},
      {"Condenser-Lens.png", 80, 50, LensPart},
      {"Polarizer-F.png", 160, 40, Plate},
      {"Polarizer-R.png", 160, 40, Plate},
      {"FL-F.png", 300, 110, Block},
      {"FL-R.png", 300, 140, Block},
      {"Revo-F.png", 432, 150, revo},
      {"Revo-R.png", 290, 130, revo},
      {"ZLK-Revo-F.png", 626, 160, zlk},
      {"ZLK-Revo-R.png", 380, 140, zlk},
      {"Stage-F-Mid.png", 780, 70, Plate},
      {"Stage-R-Mid.png", 640, 60, Plate},
      {"E-Stage-F.png", 1176, 76, MotorStage},
      {"E-Stage-R.png", 640, 70, MotorStage},
      {"Barrier-F.png", 200, 120, Disc},
      {"Barrier-R.png", 220, 120, Disc},
      {"Side-Barrier-FL.png", 120, 96, Disc},
      {"Side-Barrier-FR.png", 480, 96,
       [](QPainter& p, const QRectF& r) {
         p.drawRect(QRectF(r.left(), r.center().y() - 14, r.width() - 110, 28));
         // The disc is 120 px wide but the arm stops 110 px from the right edge. The 10 px
         // overlap, with the disc drawn second, hides the arm's square end.
         Disc(p, QRectF(r.right() - 120, r.top(), 120, r.height()));
       }},
      {"Side-Barrier-R.png", 120, 120, Disc},
      {"Gv6-FL.png", 110, 130, CameraHead},
      {"Gv6-FR.png", 110, 130, CameraHead},
      {"Gv6-FRL.png", 110, 130, CameraHead},
      {"Gv6-FRR.png", 110, 130, CameraHead},
      {"Gv6-R.png", 140, 140, CameraHead},
      {"Gv6-F-Tubebase.png", 150, 130, CameraHead},
      {"Tubebase-EXPH-F.png", 360, 200, TubeBase},
      {"Tubebase-EXPH-R.png", 300, 200, TubeBase},
      {"Tubebase-A-D.png", 500, 150, TubeBase},
      {"Tubebase-C-F.png", 390, 200, TubeBase},
      {"Tubebase-B-F.png", 310, 110, TubeBase},
      {"Tubebase-Port-R.png", 240, 180, TubeBase},
      {"UpKit-F.png", 700, 100, Kit},
      {"UpKitA-R.png", 420, 100, Kit},
      {"UpKitB-R.png", 400, 100, Kit},
      {"UpKitC-R.png", 200, 300, Kit},
      {"Kotei-Blanch.png", 180, 120, Block},
      {"Dial.png", 80, 80, Knob},
      {"Spacer.png", 120, 60, Plate},
  };
  for (const Row& r : rows) {
    // The values are copied out of the row because the stored function runs after this table is
    // gone; a captured reference to r would dangle.
    const int w = r.w, h = r.h;
    const Draw d = r.draw;
    t.insert(QStringLiteral("Microscope/Parts/") + r.name, [w, h, d] { return Part(w, h, d); });
  }
}

}  // namespace

void AddPadDrawings(QHash<QString, std::function<QImage()>>& t) {
  const QString icons = QStringLiteral("Microscope/Images/");
  // The reference capture is sound only because add is used within this call. The functions it
  // stores outlive the call, so they must capture by value, as those below do. Inserting a name
  // twice replaces the earlier entry.
  auto add = [&](const QString& name, std::function<QImage()> f) { t.insert(icons + name, std::move(f)); };
  add("Nosepiece.png", [] { return Nosepiece(kMuted); });
  // The suffix names the upper limit of a magnification band and the number is a sample inside it,
  // picked to pass the matching test in MagColour. For example, 59x carries 40, which passes m >
  // 38 but not m > 59. If the thresholds there change, these samples must still fall in their
  // bands.
  const std::pair<const char*, double> mags[] = {{"99over", 100}, {"99x", 60}, {"59x", 40}, {"38x", 25}, {"24x", 15},
                                                 {"14x", 10},     {"9x", 7},   {"6.2x", 4}, {"3.7x", 3}, {"2.2x", 2}};
  for (auto [suffix, m] : mags)
    add(QStringLiteral("Nosepiece_%1.png").arg(suffix), [m = m] { return Nosepiece(MagColour(m)); });
  add("Condenser.png", CondenserIcon);
  // The number is a wavelength inside the band named by the suffix and serves only to pick the
  // colour. The plain name carries 0, which BandColour turns into the neutral grey.
  const std::pair<const char*, int> bands[] = {{"", 0},     {"_615over", 650}, {"_615", 600}, {"_575", 560},
                                               {"_545", 525}, {"_505", 480},   {"_465", 450}, {"_420", 410}};
  for (const char* unit : {"FL1", "FL2", "BA1", "BA2"})
    for (auto [suffix, nm] : bands) {
      const QString tag = QString::fromLatin1(unit);
      const bool cube = tag.startsWith("FL");
      // The choice between cube and wheel follows the FL prefix of the unit. BA2 with _505, for
      // instance, is stored as BA2_505.png and draws a wheel tagged BA2 with the blue for 480.
      add(tag + suffix + ".png", [tag, nm = nm, cube] {
        return cube ? FilterCube(tag, BandColour(nm)) : BarrierWheel(tag, BandColour(nm));
      });
    }
  add("FL_Shutter1_Open.png", [] { return Shutter(true, "1"); });
  add("FL_Shutter1_Close.png", [] { return Shutter(false, "1"); });
  add("FL_Shutter2_Open.png", [] { return Shutter(true, "2"); });
  add("FL_Shutter2_Close.png", [] { return Shutter(false, "2"); });
  // The empty tag leaves out the number and makes Shutter centre the iris.
  add("DIA_Shutter_Open.png", [] { return Shutter(true, ""); });
  add("DIA_Shutter_Close.png", [] { return Shutter(false, ""); });
  add("LightPath.png", LightPathIcon);
  add("ExPh.png", ExPhIcon);
  add("CameraPort_Open.png", [] { return Camera(kOn, ""); });
  add("CameraPort_Close.png", [] { return Camera(kOff, ""); });
  add("EyeShutter_Open.png", [] { return Eye(true); });
  add("EyeShutter_Close.png", [] { return Eye(false); });
  add("DIA_LED_ON.png", [] { return Bulb(true, false); });
  add("DIA_LED_OFF.png", [] { return Bulb(false, false); });
  add("DIA_LED_Intensity.png", [] { return Bulb(true, true); });
  add("Z_Escape.png", [] { return ZArrow(true); });
  add("Z_Refocus.png", [] { return ZArrow(false); });
  add("EPI_LED_ON.png", [] { return Led(true); });
  add("EPI_LED_OFF.png", [] { return Led(false); });
  add("Fervolux_Pos.png", Steps);
  add("Fervolux_Open.png", [] { return FibreSource(true); });
  add("Fervolux_Close.png", [] { return FibreSource(false); });
  add("Mosa1.png", [] { return Branch("1"); });
  add("Mosa2.png", [] { return Branch("2"); });
  add("DIC_IN.png", [] { return InOut(true, Prism); });
  add("DIC_OUT.png", [] { return InOut(false, Prism); });
  add("Analy_IN.png", [] { return InOut(true, AnalyzerDisc); });
  add("Analy_OUT.png", [] { return InOut(false, AnalyzerDisc); });
  add("Polarizer_IN.png", [] { return InOut(true, PolDisc); });
  add("Polarizer_OUT.png", [] { return InOut(false, PolDisc); });
  add("Capture.png", [] { return Camera(kInk, QString()); });
  add("OptZoom1.0.png", [] { return ZoomIcon("1.0x"); });
  add("OptZoom1.5.png", [] { return ZoomIcon("1.5x"); });
  add("BertrandLens_B.png", [] { return BertrandIcon(true); });
  add("BertrandLens_O.png", [] { return BertrandIcon(false); });
  add("HOME_FnL.png", [] { return Tag("Fn L", kInfoColour()); });
  add("HOME_FnR.png", [] { return Tag("Fn R", kInfoColour()); });
  for (int n = 1; n <= 6; ++n) add(QStringLiteral("HOME_Fn%1.png").arg(n), [n] { return Tag(QStringLiteral("Fn%1").arg(n), kInfoColour()); });
  // These numbers are padded to two digits in both the name and the label, so 7 gives
  // HOME_CFn07.png with the text U07. The HOME_Fn names above are not padded.
  for (int n = 1; n <= 30; ++n)
    add(QStringLiteral("HOME_CFn%1.png").arg(n, 2, 10, QLatin1Char('0')),
        [n] { return Tag(QStringLiteral("U%1").arg(n, 2, 10, QLatin1Char('0')), kLight); });
  add("Reload.png", ReloadIcon);
  add("camera-conected.png", [] { return CameraBadge(true); });
  add("camera-unconected.png", [] { return CameraBadge(false); });
  // The parts go under a different folder prefix, so they cannot replace an icon of the same file
  // name.
  AddPartDrawings(t);
}

QStringList PadDrawingNames() {
  QHash<QString, std::function<QImage()>> t;
  // Fills a throwaway table by the same route as the real one, so the list follows any name added
  // or removed there. Only the functions are stored; no picture is drawn.
  AddPadDrawings(t);
  QStringList names = t.keys();
  // QHash returns its keys in no fixed order, which may differ between runs. Sorting keeps the
  // list stable.
  names.sort();
  return names;
}

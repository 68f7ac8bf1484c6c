// The pictures of the guide pages that ask the user for a hand operation (a
// slider pushed in, a lever swung, a diaphragm closed, the eyepieces set),
// and the LED unit whose four light sources a fluorescence page names on the
// picture. Each shows the part in the stand's flat look and the movement as
// a thick amber arrow; 672 x 504 (a page tile at twice its size), on a
// transparent ground like the stand pictures.
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QtMath>
#include <functional>

#include "DrawStrokes.h"

namespace {

const QColor kAccent(255, 196, 46);
const QColor kBody(58, 64, 74);
const QColor kBodyLine(200, 206, 216);
const QColor kDark(40, 44, 52);
const QColor kMuted(120, 126, 136);
const QColor kGlass(130, 200, 235);

constexpr int kW = 672, kH = 504;

QPen Line(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void Part(QPainter& p, const QRectF& r, double radius = 18, const QColor& face = kBody) {
  p.setPen(Line(kBodyLine, 8));
  p.setBrush(face);
  p.drawRoundedRect(r, radius, radius);
}

// A thick arrow along `path`, its head at the path's end pointing along its
// last direction.
void MoveArrow(QPainter& p, const QPainterPath& path) {
  HaloStroke(p, path, kAccent, 16);
  const QPointF tip = path.pointAtPercent(1.0);
  const qreal angle = qDegreesToRadians(-path.angleAtPercent(0.999));
  const QPointF dir(std::cos(angle), std::sin(angle)), normal(-dir.y(), dir.x());
  QPolygonF head;
  head << tip + dir * 26 << tip - dir * 22 + normal * 30 << tip - dir * 22 - normal * 30;
  p.setPen(Line(QColor(28, 30, 34, 200), 4));
  p.setBrush(kAccent);
  p.drawPolygon(head);
}

QPainterPath Straight(const QPointF& from, const QPointF& to) {
  QPainterPath path(from);
  path.lineTo(to);
  return path;
}

QImage Picture(const std::function<void(QPainter&)>& draw) {
  QImage img(kW, kH, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return img;
}

// A slotted screw head of radius r, its lines w wide.
void Screw(QPainter& p, const QPointF& c, double r, double w) {
  p.setPen(Line(kBodyLine, w));
  p.setBrush(kBody);
  p.drawEllipse(c, r, r);
  p.setPen(Line(kMuted, w));
  p.drawLine(c + QPointF(-r * 0.56, 0), c + QPointF(r * 0.56, 0));
}

// The nosepiece from the front with three objectives under it.
void Nosepiece(QPainter& p, double top) {
  Part(p, QRectF(176, top, 320, 70), 26);
  p.setPen(Line(kBodyLine, 8));
  p.setBrush(kDark);
  for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(214 + i * 96, top + 70, 52, 110), 10, 10);
  p.setBrush(kGlass);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) p.drawRect(QRectF(226 + i * 96, top + 172, 28, 8));
}

// A slider half pushed into a slot of the housing, the optic on its inner
// end; `optic` draws that optic centred on the point it is given. The arrow
// pushes it in, or with `out` pulls it out.
void Slider(QPainter& p, double y, const std::function<void(QPainter&, const QPointF&)>& optic, bool out = false) {
  Part(p, QRectF(300, y, 330, 56), 14, kDark);
  p.setPen(Line(kMuted, 6));
  for (int x : {560, 580, 600}) p.drawLine(QPointF(x, y + 14), QPointF(x, y + 42));
  optic(p, QPointF(380, y + 28));
  if (out)
    MoveArrow(p, Straight(QPointF(420, y + 110), QPointF(640, y + 110)));
  else
    MoveArrow(p, Straight(QPointF(640, y + 110), QPointF(420, y + 110)));
}

void Polarizing(QPainter& p, const QPointF& c) {
  p.setPen(Line(kBodyLine, 6));
  p.setBrush(kGlass);
  p.drawEllipse(c, 36, 22);
  p.setPen(Line(kDark, 4));
  for (int k = -2; k <= 2; ++k) p.drawLine(c + QPointF(k * 12 - 8, -16), c + QPointF(k * 12 + 8, 16));
}

void Prism(QPainter& p, const QPointF& c) {
  QPolygonF prism;
  prism << c + QPointF(-40, 20) << c + QPointF(0, -22) << c + QPointF(40, 20);
  p.setPen(Line(kBodyLine, 6));
  p.setBrush(kGlass);
  p.drawPolygon(prism);
  p.drawLine(c + QPointF(-20, -1), c + QPointF(20, 20));
}

void Lens(QPainter& p, const QPointF& c) {
  p.setPen(Line(kBodyLine, 6));
  p.setBrush(kGlass);
  p.drawEllipse(c, 22, 34);
}

// The analyzer: its slider goes into the slot above the nosepiece (`out`:
// it is pulled out of there).
QImage Analyzer(bool out) {
  return Picture([out](QPainter& p) {
    Part(p, QRectF(150, 60, 372, 100), 22);
    Nosepiece(p, 250);
    Slider(p, 140, Polarizing, out);
  });
}

// The DIC prism: its slider goes in just under the nosepiece, over the
// objective (`out`: it is pulled out of there).
QImage DicPrism(bool out) {
  return Picture([out](QPainter& p) {
    Part(p, QRectF(150, 40, 372, 90), 22);
    Nosepiece(p, 130);
    Slider(p, 210, Prism, out);
  });
}

// The Bertrand lens: the observation tube with its eyepieces, the lens
// slider pushed in from the side (`out`: pulled out again).
QImage Bertrand(bool out) {
  return Picture([out](QPainter& p) {
    p.setPen(Line(kBodyLine, 10));
    p.setBrush(kDark);
    p.drawRoundedRect(QRectF(210, 30, 70, 150), 14, 14);
    p.drawRoundedRect(QRectF(392, 30, 70, 150), 14, 14);
    Part(p, QRectF(120, 160, 432, 150), 30);
    Part(p, QRectF(250, 310, 172, 120), 16, kDark);
    Slider(p, 208, Lens, out);
  });
}

// The stage's edge (`stage`) and under it the condenser, narrowing downwards
// from `top` (x from `left` to `right`, `inset` narrower at `bottom`).
void StageAndCondenser(QPainter& p, const QRectF& stage, double left, double right, double top, double bottom,
                       double inset) {
  Part(p, stage, 10);
  QPolygonF condenser;
  condenser << QPointF(left, top) << QPointF(right, top) << QPointF(right - inset, bottom)
            << QPointF(left + inset, bottom);
  p.setPen(Line(kBodyLine, 8));
  p.setBrush(kBody);
  p.drawPolygon(condenser);
}

// The polarizer: the ring under the condenser swung into the light path
// (`out`: swung out of it).
QImage Polarizer(bool out) {
  return Picture([out](QPainter& p) {
    StageAndCondenser(p, QRectF(60, 40, 552, 50), 226, 446, 90, 250, 30);
    // The polarizer ring on its arm, swung in under the condenser.
    p.setPen(Line(kBodyLine, 8));
    p.setBrush(kDark);
    p.drawRoundedRect(QRectF(330, 300, 260, 40), 16, 16);
    p.drawEllipse(QPointF(336, 320), 86, 38);
    Polarizing(p, QPointF(336, 320));
    if (out) {
      // Swung away to the left, clear of the picture's corner.
      QPainterPath away(QPointF(300, 400));
      away.quadTo(QPointF(220, 470), QPointF(110, 420));
      MoveArrow(p, away);
    } else {
      QPainterPath swing(QPointF(600, 430));
      swing.quadTo(QPointF(460, 470), QPointF(330, 400));
      MoveArrow(p, swing);
    }
  });
}

// The condenser's aperture diaphragm: its lever on a scale, set to 70-80 percent.
QImage Aperture(bool full) {
  return Picture([full](QPainter& p) {
    const QPointF c(336, 300);
    p.setPen(Line(kBodyLine, 8));
    p.setBrush(kBody);
    p.drawEllipse(c, 200, 200);
    p.setBrush(kDark);
    p.drawEllipse(c, 120, 120);
    // The scale from closed (left) to open (right), the band to set lit.
    p.setBrush(Qt::NoBrush);
    p.setPen(Line(kMuted, 14));
    const QRectF arc(c.x() - 240, c.y() - 240, 480, 480);
    p.drawArc(arc, 160 * 16, -140 * 16);
    p.setPen(Line(kAccent, 18));
    if (full)
      p.drawArc(arc, 36 * 16, -16 * 16);
    else
      p.drawArc(arc, 62 * 16, -22 * 16);
    // The opening and the lever.
    p.setPen(Qt::NoPen);
    p.setBrush(kGlass);
    p.drawEllipse(c, full ? 100 : 76, full ? 100 : 76);
    const double at = qDegreesToRadians(full ? 28.0 : 51.0);
    const QPointF tip(c.x() + 226 * std::cos(at), c.y() - 226 * std::sin(at));
    p.setPen(Line(kBodyLine, 22));
    p.drawLine(c + (tip - c) * 0.55, tip);
    // Clear of the top-left corner, where the page puts its control-mode badge.
    QPainterPath move(QPointF(c.x() - 30, 34));
    move.quadTo(QPointF(c.x() + 110, 20), tip + QPointF(-24, -50));
    MoveArrow(p, move);
  });
}

// The field of view as the eyepieces show it, dark where the field
// diaphragm's image does not reach.
void FieldOfView(QPainter& p, const QPointF& c, double r) {
  p.setPen(Line(kBodyLine, 8));
  p.setBrush(kDark);
  p.drawEllipse(c, r, r);
}

// The field diaphragm's image: a lit octagon of radius r; `soft` draws its
// edge blurred, as it looks before the condenser is at its height.
void StopImage(QPainter& p, const QPointF& c, double r, bool soft = false) {
  QPolygonF stop;
  for (int k = 0; k < 8; ++k) {
    const double a = qDegreesToRadians(22.5 + 45.0 * k);
    stop << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
  }
  if (soft) {
    // Rings of fading light round a dim core: no edge to see.
    for (int k = 5; k >= 1; --k) {
      QPolygonF ring;
      const double grow = 1.0 + 0.07 * k;
      for (const QPointF& q : stop) ring << c + (q - c) * grow;
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 236, 170, 36));
      p.drawPolygon(ring);
    }
    p.setBrush(QColor(255, 236, 170, 150));
    p.drawPolygon(stop);
    return;
  }
  p.setPen(Line(kAccent, 6));
  p.setBrush(QColor(255, 236, 170));
  p.drawPolygon(stop);
}

// A dashed outline: where the image stands before, or where it goes.
void Outline(QPainter& p, const QPointF& c, double r) {
  p.setPen(QPen(kBodyLine, 4, Qt::DashLine));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, r, r);
}

// Four arrows across the ring between radii `from` and `to`, on the diagonals:
// inwards when the diaphragm closes, outwards when it opens.
void RadialArrows(QPainter& p, const QPointF& c, double from, double to) {
  for (int k = 0; k < 4; ++k) {
    const double a = qDegreesToRadians(45.0 + 90.0 * k);
    const QPointF dir(std::cos(a), std::sin(a));
    MoveArrow(p, Straight(c + dir * from, c + dir * to));
  }
}

// Closing the field diaphragm (the lit field shrinks from the rim until its
// edge shows), or opening it (until its edge just leaves the field of view).
QImage FieldStopRing(bool opening) {
  return Picture([opening](QPainter& p) {
    const QPointF c(336, 252);
    FieldOfView(p, c, 230);
    StopImage(p, c, opening ? 120 : 110);
    Outline(p, c, opening ? 236 : 206);
    if (opening)
      RadialArrows(p, c, 128, 212);
    else
      RadialArrows(p, c, 214, 132);
  });
}

// Raising or lowering the condenser with its focus knob until the
// diaphragm's edge is sharp: the condenser under the stage, the knob and its
// up and down arrows; beside it the blurred edge becoming sharp.
QImage FieldStopFocus() {
  return Picture([](QPainter& p) {
    StageAndCondenser(p, QRectF(20, 70, 300, 40), 80, 260, 140, 270, 30);
    // Its carrier and the knob on the carrier's side.
    Part(p, QRectF(130, 270, 80, 170), 12, kDark);
    p.setPen(Line(kBodyLine, 8));
    p.setBrush(kBody);
    p.drawEllipse(QPointF(250, 370), 38, 38);
    p.setPen(Line(kMuted, 6));
    for (int k = -2; k <= 2; ++k) p.drawLine(QPointF(236, 370 + k * 12), QPointF(264, 370 + k * 12));
    // Up and down.
    MoveArrow(p, Straight(QPointF(60, 330), QPointF(60, 160)));
    MoveArrow(p, Straight(QPointF(60, 330), QPointF(60, 470)));
    // The view: the edge blurred, then sharp.
    const QPointF blurred(430, 150), sharp(560, 360);
    FieldOfView(p, blurred, 100);
    StopImage(p, blurred, 58, true);
    FieldOfView(p, sharp, 100);
    StopImage(p, sharp, 58);
    QPainterPath to(QPointF(470, 262));
    to.quadTo(QPointF(480, 330), QPointF(448, 372));
    MoveArrow(p, to);
  });
}

// Centring the field diaphragm's image with the two centring screws.
QImage FieldStop() {
  return Picture([](QPainter& p) {
    const QPointF c(300, 252);
    FieldOfView(p, c, 220);
    // The diaphragm's image off centre, and where it goes.
    StopImage(p, c + QPointF(60, -50), 90);
    Outline(p, c, 90);
    MoveArrow(p, Straight(c + QPointF(60, -50), c + QPointF(14, -10)));
    // The centring screws.
    for (const QPointF& s : {QPointF(580, 120), QPointF(580, 390)}) Screw(p, s, 46, 8);
  });
}

// The eyepieces from above: their distance and the diopter ring.
QImage Eyepieces() {
  return Picture([](QPainter& p) {
    Part(p, QRectF(96, 190, 480, 140), 40);
    for (double x : {196.0, 476.0}) {
      p.setPen(Line(kBodyLine, 10));
      p.setBrush(kDark);
      p.drawEllipse(QPointF(x, 260), 84, 84);
      p.setBrush(kGlass);
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(x, 260), 40, 40);
    }
    // The diopter ring of the left eyepiece.
    p.setPen(Line(kAccent, 10));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(196, 260), 66, 66);
    QPainterPath turn(QPointF(100, 400));
    turn.quadTo(QPointF(196, 470), QPointF(290, 400));
    MoveArrow(p, turn);
    // Their distance: apart or together.
    MoveArrow(p, Straight(QPointF(336, 110), QPointF(530, 110)));
    MoveArrow(p, Straight(QPointF(336, 110), QPointF(142, 110)));
  });
}

// The epi field diaphragm: the slider's aperture closed down, centred with
// its two screws.
QImage EpiFieldStop() {
  return Picture([](QPainter& p) {
    Part(p, QRectF(40, 170, 592, 170), 30);
    p.setPen(Line(kBodyLine, 8));
    p.setBrush(kDark);
    p.drawEllipse(QPointF(250, 255), 70, 70);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 170));
    p.drawEllipse(QPointF(250, 255), 34, 34);
    for (const QPointF& s : {QPointF(430, 215), QPointF(430, 295)}) Screw(p, s, 26, 6);
    // The knob that closes it.
    Part(p, QRectF(520, 200, 80, 110), 16, kDark);
    MoveArrow(p, Straight(QPointF(560, 440), QPointF(300, 440)));
  });
}

// The LED unit of the epi light: four light sources in a row, each with its
// colour. The fluorescence page's buttons stand under the sources
// (x 240, 480, 720, 960; y 220), joined to them by leader lines.
QImage LedUnit() {
  QImage img(1200, 600, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  Part(p, QRectF(80, 90, 1040, 260), 40);
  const QColor colours[4] = {QColor(150, 110, 255), QColor(70, 150, 255), QColor(90, 220, 120), QColor(240, 90, 80)};
  for (int i = 0; i < 4; ++i) {
    const QPointF c(240 + 240 * i, 220);
    p.setPen(Line(kBodyLine, 8));
    p.setBrush(kDark);
    p.drawEllipse(c, 80, 80);
    QColor glow = colours[i];
    glow.setAlpha(110);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 62, 62);
    p.setBrush(colours[i]);
    p.drawEllipse(c, 36, 36);
  }
  return img;
}

}  // namespace

void AddHandDrawings(QHash<QString, std::function<QImage()>>& t) {
  t.insert(QStringLiteral("AssistGuide/Images/Hand_Analyzer.png"), [] { return Analyzer(false); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_AnalyzerOut.png"), [] { return Analyzer(true); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_DicPrism.png"), [] { return DicPrism(false); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_DicPrismOut.png"), [] { return DicPrism(true); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_Bertrand.png"), [] { return Bertrand(false); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_BertrandOut.png"), [] { return Bertrand(true); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_Polarizer.png"), [] { return Polarizer(false); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_PolarizerOut.png"), [] { return Polarizer(true); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_Aperture.png"), [] { return Aperture(false); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_ApertureOpen.png"), [] { return Aperture(true); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_FieldStopClose.png"), [] { return FieldStopRing(false); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_FieldStopFocus.png"), FieldStopFocus);
  t.insert(QStringLiteral("AssistGuide/Images/Hand_FieldStop.png"), FieldStop);
  t.insert(QStringLiteral("AssistGuide/Images/Hand_FieldStopOpen.png"), [] { return FieldStopRing(true); });
  t.insert(QStringLiteral("AssistGuide/Images/Hand_Eyepieces.png"), Eyepieces);
  t.insert(QStringLiteral("AssistGuide/Images/Hand_EpiFieldStop.png"), EpiFieldStop);
  t.insert(QStringLiteral("AssistGuide/Images/Led_Unit.png"), LedUnit);
}

// The pictures of the guide screens: the method and adjustment pictures of the
// assist guide form (a view through the eyepiece of each method), its title
// bar icons, the error badge, the spectrum strip and the wavelength marker of
// the spectrum graph. Same palette as the skin: light strokes on dark ground,
// amber for what the user is to act on.
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QtMath>
#include <functional>

#include "DrawStrokes.h"

namespace {

// Registers functions that paint the guide's pictures on demand, each returning a new image. The
// method pictures hand a painting function to FieldPicture, which supplies the ground, the round
// clip and the rim; most of them paint the shared kCells through CellPath and NucleusPath. The
// adjustment pictures start from a transparent Canvas and end with an arrow over the finished
// disc. The title bar icons go through Icon, and the badge, marker and spectrum strip set up their
// own images. No state is kept between calls; within a picture, later shapes cover earlier ones,
// so the order of drawing matters.
const QColor kStroke(240, 240, 240);
const QColor kAccent(255, 196, 46);
const QColor kDanger(229, 57, 53);
const QColor kGround(30, 33, 38);
const QColor kRim(92, 100, 112);

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// ---- method pictures: 288 x 288, the field of view as a disc on dark ground

constexpr int kSide = 288;
// Must stay at half of kSide. With the radius of 122 the field spans 22 to 266, and several
// pictures below repeat such coordinates as plain numbers, so a change here does not carry over to
// them.
const QPointF kCentre(144, 144);
constexpr double kField = 122;

// A specimen: cells at fixed places (the same in every method, so the
// pictures read as one specimen seen in different ways).
struct Cell {
  QPointF at;
  // Half axes in pixels before turning; the angle is in degrees, clockwise on screen.
  double rx, ry, angle;
};
const Cell kCells[] = {{{98, 102}, 34, 24, 20},  {{186, 96}, 28, 22, -30}, {{150, 170}, 38, 26, 10},
                       {{80, 190}, 24, 18, 60},  {{204, 196}, 26, 20, 40}, {{136, 60}, 18, 14, 0},
                       {{222, 142}, 16, 12, -50}};

QPainterPath CellPath(const Cell& c, double grow = 0) {
  QPainterPath path;
  // The ellipse is built around the origin so that it turns about its own centre before it is
  // moved into place. grow widens both half axes by the same number of pixels.
  path.addEllipse(QPointF(0, 0), c.rx + grow, c.ry + grow);
  QTransform t;
  t.translate(c.at.x(), c.at.y());
  t.rotate(c.angle);
  return t.map(path);
}

QPainterPath NucleusPath(const Cell& c) {
  QPainterPath path;
  // The offset is in the cell's own frame, so the nucleus turns with its cell. For the first cell,
  // 34 by 24, it sits at (6.8, -2.4) with half axes of 11.56 and 9.6, well inside the cell.
  path.addEllipse(QPointF(c.rx * 0.2, -c.ry * 0.1), c.rx * 0.34, c.ry * 0.4);
  QTransform t;
  t.translate(c.at.x(), c.at.y());
  t.rotate(c.angle);
  return t.map(path);
}

// Draws the ground, clips to the field and lets `specimen` paint; then the rim.
QImage FieldPicture(const std::function<void(QPainter&)>& specimen) {
  QImage img(kSide, kSide, QImage::Format_RGB32);
  img.fill(kGround);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath field;
  field.addEllipse(kCentre, kField, kField);
  // The save and restore pair removes the clip, along with the pen and brush the specimen leaves
  // behind. The rim is drawn afterwards because the clip would cut off the outer half of its 6
  // pixel line.
  p.save();
  p.setClipPath(field);
  specimen(p);
  p.restore();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kRim, 6));
  p.drawEllipse(kCentre, kField, kField);
  return img;
}

QImage BrightField() {
  return FieldPicture([](QPainter& p) {
    p.fillRect(QRect(0, 0, kSide, kSide), QColor(238, 233, 220));
    for (const Cell& c : kCells) {
      p.setPen(QPen(QColor(150, 96, 110), 3));
      p.setBrush(QColor(214, 170, 182));
      p.drawPath(CellPath(c));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(112, 60, 130));
      p.drawPath(NucleusPath(c));
    }
  });
}

QImage PhaseContrast() {
  return FieldPicture([](QPainter& p) {
    p.fillRect(QRect(0, 0, kSide, kSide), QColor(128, 132, 128));
    for (const Cell& c : kCells) {
      // A 7 pixel line centred 4 pixels outside the cell covers 0.5 to 7.5 pixels beyond its edge,
      // so the dark body painted next leaves the bright halo whole.
      p.setPen(QPen(QColor(236, 240, 236), 7));
      p.setBrush(Qt::NoBrush);
      p.drawPath(CellPath(c, 4));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(58, 62, 60));
      p.drawPath(CellPath(c));
      p.setBrush(QColor(30, 32, 32));
      p.drawPath(NucleusPath(c));
    }
  });
}

// Relief: a light edge on one side and a dark one on the other.
void Relief(QPainter& p, const QPainterPath& path, const QColor& face, const QPointF& light, double depth) {
  // The offset copies show only as thin crescents once the face is painted over them, so the face
  // must come last. light points from the bright edge to the dark one: (0.7, 0.7) with depth 4
  // moves the copies 2.8 pixels each way, putting the bright edge at the upper left.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 250, 250));
  p.drawPath(path.translated(-light * depth));
  p.setBrush(QColor(40, 40, 44));
  p.drawPath(path.translated(light * depth));
  p.setBrush(face);
  p.drawPath(path);
}

QImage Dic() {
  return FieldPicture([](QPainter& p) {
    p.fillRect(QRect(0, 0, kSide, kSide), QColor(150, 146, 140));
    const QPointF light(0.7, 0.7);
    for (const Cell& c : kCells) {
      Relief(p, CellPath(c), QColor(150, 146, 140), light, 4);
      // The nucleus follows its cell, whose face would otherwise cover it. Both faces have the
      // ground's colour, so the shapes show by their edges alone.
      Relief(p, NucleusPath(c), QColor(150, 146, 140), light, 2.5);
    }
  });
}

QImage Fluorescence() {
  return FieldPicture([](QPainter& p) {
    p.fillRect(QRect(0, 0, kSide, kSide), QColor(4, 6, 8));
    for (const Cell& c : kCells) {
      // The glow is circular while the cell is an ellipse. For the first cell it ends at 40.8
      // pixels and the grown path at 40 by 30, so it fades out along the long axis but stops at a
      // visible edge across the short one.
      QRadialGradient glow(c.at, std::max(c.rx, c.ry) * 1.2);
      glow.setColorAt(0.0, QColor(120, 255, 120, 240));
      glow.setColorAt(0.7, QColor(30, 200, 60, 200));
      glow.setColorAt(1.0, QColor(0, 80, 20, 0));
      p.setPen(Qt::NoPen);
      p.setBrush(glow);
      p.drawPath(CellPath(c, 6));
      const QPainterPath nucleus = NucleusPath(c);
      // The radius is 0.7 of the width, more than the half width, so the outer colour is not fully
      // reached at the nucleus's left and right edges.
      QRadialGradient blue(nucleus.boundingRect().center(), nucleus.boundingRect().width() * 0.7);
      blue.setColorAt(0.0, QColor(150, 170, 255));
      blue.setColorAt(1.0, QColor(40, 60, 230, 220));
      p.setBrush(blue);
      p.drawPath(nucleus);
    }
  });
}

QImage ReliefContrast() {
  return FieldPicture([](QPainter& p) {
    QLinearGradient ground(QPointF(0, 0), QPointF(kSide, kSide));
    ground.setColorAt(0.0, QColor(176, 186, 200));
    ground.setColorAt(1.0, QColor(110, 120, 138));
    p.fillRect(QRect(0, 0, kSide, kSide), ground);
    const QPointF light(1.0, 0.0);
    // A purely horizontal direction puts the bright edge at the left and the dark one at the
    // right, 5 pixels each.
    for (const Cell& c : kCells) Relief(p, CellPath(c), QColor(140, 150, 166), light, 5);
  });
}

QImage SpermHeads() {
  return FieldPicture([](QPainter& p) {
    p.fillRect(QRect(0, 0, kSide, kSide), QColor(146, 142, 136));
    const QPointF light(0.7, 0.7);
    const struct {
      QPointF at;
      double angle;
    } sperm[] = {{{110, 120}, 30}, {{190, 150}, 160}, {{140, 200}, 260}};
    for (const auto& s : sperm) {
      QTransform t;
      t.translate(s.at.x(), s.at.y());
      t.rotate(s.angle);
      QPainterPath tail;
      // The tail starts at 26, inside the head's half length of 30, so the head painted later
      // hides the joint.
      tail.moveTo(26, 0);
      tail.cubicTo(60, 14, 80, -16, 118, 6);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(240, 240, 240), 6, Qt::SolidLine, Qt::RoundCap));
      // Relief works on filled shapes, so the tail repeats its method with three strokes. The
      // shift comes after the mapping, which keeps the light's direction the same however the tail
      // is turned.
      p.drawPath(t.map(tail).translated(-2, -2));
      p.setPen(QPen(QColor(50, 50, 54), 6, Qt::SolidLine, Qt::RoundCap));
      p.drawPath(t.map(tail).translated(2, 2));
      p.setPen(QPen(QColor(146, 142, 136), 5, Qt::SolidLine, Qt::RoundCap));
      p.drawPath(t.map(tail));
      QPainterPath head;
      head.addEllipse(QPointF(0, 0), 30, 20);
      Relief(p, t.map(head), QColor(146, 142, 136), light, 4);
      QPainterPath vacuole;
      vacuole.addEllipse(QPointF(-8, 2), 6, 5);
      // The reversed direction puts the dark edge at the upper left, so this reads as a hollow in
      // the raised head.
      Relief(p, t.map(vacuole), QColor(146, 142, 136), -light, 2);
    }
  });
}

// ---- adjustment pictures: 288 x 288 on transparent ground

void Arrow(QPainter& p, QPointF from, QPointF to) {
  QPainterPath shaft;
  shaft.moveTo(from);
  shaft.lineTo(to);
  HaloStroke(p, shaft, kAccent, 9);
  const QPointF d = to - from;
  const double len = std::hypot(d.x(), d.y());
  // u runs along the shaft and n across it; from and to must differ, since their distance is the
  // divisor. An arrow from (222, 144) to (136, 144) gives u = (-1, 0) and n = (0, -1), so the
  // barbs start at (158, 128) and (158, 160).
  const QPointF u = d / len, n(-u.y(), u.x());
  QPainterPath head;
  head.moveTo(to - u * 22 + n * 16);
  head.lineTo(to);
  head.lineTo(to - u * 22 - n * 16);
  HaloStroke(p, head, kAccent, 9);
}

QImage Kohler() {
  QImage img = Canvas(kSide, kSide);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 74, 82));
  p.drawEllipse(kCentre, kField, kField);
  // The field diaphragm's image, a little off centre, to be centred.
  QPolygonF octagon;
  for (int k = 0; k < 8; ++k) {
    // Starting at 22.5 degrees gives the octagon level and upright sides instead of a corner at
    // the right.
    const double a = qDegreesToRadians(22.5 + 45.0 * k);
    octagon << QPointF(156 + 70 * std::cos(a), 134 + 70 * std::sin(a));
  }
  p.setBrush(QColor(246, 242, 228));
  p.drawPolygon(octagon);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kRim, 6));
  p.drawEllipse(kCentre, kField, kField);
  p.setPen(QPen(kStroke, 3, Qt::DashLine));
  // The dashed target has the octagon's corner radius but lies at the field's centre, 12 pixels
  // left of and 10 below the octagon, the way the arrow points.
  p.drawEllipse(kCentre, 70, 70);
  Arrow(p, QPointF(246, 64), QPointF(192, 112));
  return img;
}

QImage PhaseRing() {
  QImage img = Canvas(kSide, kSide);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(18, 20, 24));
  p.drawEllipse(kCentre, kField, kField);
  // The objective's dark phase ring and the condenser's bright annulus beside it.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(96, 100, 104), 20));
  p.drawEllipse(kCentre, 78, 78);
  // This line covers radii 72 to 84 and the dark ring 68 to 88, so once centred the annulus would
  // fit with 4 pixels to spare on both sides.
  p.setPen(QPen(QColor(250, 246, 226), 12));
  p.drawEllipse(kCentre + QPointF(18, -12), 78, 78);
  p.setPen(QPen(kRim, 6));
  p.drawEllipse(kCentre, kField, kField);
  Arrow(p, QPointF(252, 40), QPointF(206, 86));
  return img;
}

QImage Orientation() {
  QImage img = Canvas(kSide, kSide);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 204, 210));
  p.drawEllipse(kCentre, kField, kField);
  // The extinction cross of crossed polarizers.
  p.setPen(QPen(QColor(24, 26, 30), 30, Qt::SolidLine, Qt::FlatCap));
  // Flat caps end the bars at the field's edge; their corners reach slightly past it and are
  // covered by the rim drawn next.
  p.drawLine(QPointF(144, 22), QPointF(144, 266));
  p.drawLine(QPointF(22, 144), QPointF(266, 144));
  p.setPen(QPen(kRim, 6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(kCentre, kField, kField);
  QPainterPath turn;
  // arcMoveTo places the start; without it arcTo would first draw a line from the path's origin.
  // Angles run counterclockwise from the right, so 20 plus a sweep of 70 ends at the top.
  turn.arcMoveTo(QRectF(44, 44, 200, 200), 20);
  turn.arcTo(QRectF(44, 44, 200, 200), 20, 70);
  HaloStroke(p, turn, kAccent, 9);
  // The arc's end at 90 degrees, (144, 44); the sine is subtracted because y grows downwards. Both
  // barbs lie to the right, so the head points left, onward along the turn.
  const QPointF end(144 + 100 * std::cos(qDegreesToRadians(90.0)), 144 - 100 * std::sin(qDegreesToRadians(90.0)));
  QPainterPath head;
  head.moveTo(end + QPointF(22, -14));
  head.lineTo(end);
  head.lineTo(end + QPointF(22, 16));
  HaloStroke(p, head, kAccent, 9);
  return img;
}

QImage ReliefAdjust() {
  QImage img = Canvas(kSide, kSide);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(18, 20, 24));
  p.drawEllipse(kCentre, kField, kField);
  // The modulator's grey zone and the slit's bright image, to be laid over it.
  p.setBrush(QColor(96, 100, 108));
  p.drawRoundedRect(QRectF(86, 70, 36, 148), 8, 8);
  p.setBrush(QColor(250, 246, 226));
  // The slit is 24 wide and the zone 36, both centred on y = 144, so a move of 54 pixels to the
  // left would centre one on the other.
  p.drawRoundedRect(QRectF(146, 84, 24, 120), 8, 8);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kRim, 6));
  p.drawEllipse(kCentre, kField, kField);
  Arrow(p, QPointF(222, 144), QPointF(136, 144));
  return img;
}

// ---- title bar icons: 64 x 64 (shown at 32)

QImage Icon(const std::function<void(QPainter&)>& draw) {
  QImage img = Canvas(64, 64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return img;
}

QImage Home() {
  return Icon([](QPainter& p) {
    QPainterPath roof;
    roof.moveTo(8, 32);
    roof.lineTo(32, 10);
    roof.lineTo(56, 32);
    QPainterPath body;
    body.moveTo(16, 28);
    body.lineTo(16, 54);
    body.lineTo(48, 54);
    body.lineTo(48, 28);
    QPainterPath door;
    door.moveTo(27, 54);
    door.lineTo(27, 40);
    door.lineTo(37, 40);
    door.lineTo(37, 54);
    HaloStroke(p, roof, kStroke, 6);
    HaloStroke(p, body, kStroke, 6);
    HaloStroke(p, door, kAccent, 5);
  });
}

QImage ShowHide() {
  return Icon([](QPainter& p) {
    QPainterPath eye;
    eye.moveTo(6, 32);
    // A quadratic curve gets only halfway to its control point: with 6 as control the upper lid
    // peaks at y = 19, and the lower one reaches 45.
    eye.quadTo(32, 6, 58, 32);
    eye.quadTo(32, 58, 6, 32);
    HaloStroke(p, eye, kStroke, 5);
    QPainterPath pupil;
    pupil.addEllipse(QPointF(32, 32), 8, 8);
    HaloStroke(p, pupil, kStroke, 5);
    QPainterPath slash;
    slash.moveTo(14, 52);
    slash.lineTo(50, 12);
    HaloStroke(p, slash, kAccent, 5);
  });
}

QImage SettingCopy() {
  return Icon([](QPainter& p) {
    QPainterPath back;
    back.addRoundedRect(QRectF(20, 8, 34, 40), 4, 4);
    QPainterPath front;
    front.addRoundedRect(QRectF(10, 18, 34, 40), 4, 4);
    HaloStroke(p, back, kStroke, 5);
    // The opaque fill hides the part of the back sheet that lies under the front one, so it must
    // come between the two outlines.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 33, 38));
    p.drawPath(front);
    HaloStroke(p, front, kStroke, 5);
    QPainterPath lines;
    for (int y : {30, 38, 46}) {
      lines.moveTo(17, y);
      lines.lineTo(37, y);
    }
    HaloStroke(p, lines, kAccent, 4);
  });
}

QImage UserCustom() {
  return Icon([](QPainter& p) {
    QPainterPath head;
    head.addEllipse(QPointF(24, 20), 10, 10);
    QPainterPath shoulders;
    shoulders.moveTo(6, 54);
    shoulders.quadTo(8, 34, 24, 34);
    shoulders.quadTo(40, 34, 42, 54);
    HaloStroke(p, head, kStroke, 5);
    HaloStroke(p, shoulders, kStroke, 5);
    QPainterPath pencil;
    pencil.moveTo(36, 56);
    pencil.lineTo(40, 46);
    pencil.lineTo(56, 30);
    pencil.lineTo(60, 34);
    pencil.lineTo(44, 50);
    pencil.closeSubpath();
    HaloStroke(p, pencil, kAccent, 4);
  });
}

QImage LangReload() {
  return Icon([](QPainter& p) {
    QPainterPath arc;
    arc.arcMoveTo(QRectF(8, 8, 48, 48), 60);
    // The arc runs counterclockwise from 60 to 340 degrees, leaving a gap of 80 at the right. The
    // arrowhead sits at its start, near (44, 11), and so points clockwise.
    arc.arcTo(QRectF(8, 8, 48, 48), 60, 280);
    HaloStroke(p, arc, kStroke, 5);
    QPainterPath head;
    head.moveTo(36, 4);
    head.lineTo(46, 12);
    head.lineTo(36, 20);
    HaloStroke(p, head, kStroke, 5);
    QPainterPath a;
    a.moveTo(24, 44);
    a.lineTo(32, 22);
    a.lineTo(40, 44);
    a.moveTo(27, 37);
    a.lineTo(37, 37);
    HaloStroke(p, a, kAccent, 4);
  });
}

QImage LangChange() {
  return Icon([](QPainter& p) {
    QPainterPath a;
    a.moveTo(6, 40);
    a.lineTo(16, 12);
    a.lineTo(26, 40);
    a.moveTo(10, 30);
    a.lineTo(22, 30);
    HaloStroke(p, a, kStroke, 5);
    QPainterPath bracket;
    bracket.moveTo(36, 12);
    bracket.lineTo(58, 12);
    bracket.moveTo(47, 12);
    bracket.lineTo(47, 52);
    bracket.moveTo(36, 52);
    bracket.lineTo(58, 52);
    HaloStroke(p, bracket, kAccent, 5);
    QPainterPath swap;
    swap.moveTo(8, 54);
    swap.lineTo(28, 54);
    swap.lineTo(22, 48);
    HaloStroke(p, swap, kStroke, 4);
  });
}

QImage LivePlay() {
  return Icon([](QPainter& p) {
    QPainterPath ring;
    ring.addEllipse(QPointF(32, 32), 26, 26);
    HaloStroke(p, ring, kStroke, 5);
    QPolygonF play;
    // The corners average to about (32.3, 32), so the triangle looks centred in the ring although
    // its bounding box lies to the right.
    play << QPointF(25, 18) << QPointF(47, 32) << QPointF(25, 46);
    p.setPen(Stroke(kIconHalo, 4));
    p.setBrush(kAccent);
    p.drawPolygon(play);
  });
}

// The error badge of an unavailable method: 96 x 96 (shown at 48).
QImage Exclamation() {
  QImage img = Canvas(96, 96);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255), 6));
  p.setBrush(kDanger);
  p.drawEllipse(QPointF(48, 48), 42, 42);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(42, 20, 12, 38), 6, 6);
  p.drawEllipse(QPointF(48, 70), 7, 7);
  return img;
}

// The wavelength marker of the spectrum graph: a downward triangle, 34 x 28.
QImage Triangle() {
  QImage img = Canvas(34, 28);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPolygonF t;
  // The corners keep 3 pixels from the edges so that the outline is not cut off. The tip is at 17,
  // half the width, which makes the image's middle the marked position.
  t << QPointF(3, 3) << QPointF(31, 3) << QPointF(17, 25);
  p.setPen(QPen(QColor(20, 20, 20), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kAccent);
  p.drawPolygon(t);
  return img;
}

// The colour of light of a wavelength as a screen shows it (a piecewise
// approximation), dimmed towards both ends of vision; black outside 380-780.
QColor SpectrumColour(double nm) {
  // The zeros stand for wavelengths outside the bands. Neighbouring bands meet at equal values, so
  // the colour has no steps between them: at 490 green and blue are both 1 from either side.
  double r = 0, g = 0, b = 0;
  if (nm >= 380 && nm < 440) {
    r = (440 - nm) / 60;
    b = 1;
  } else if (nm < 490 && nm >= 440) {
    g = (nm - 440) / 50;
    b = 1;
  } else if (nm < 510 && nm >= 490) {
    g = 1;
    b = (510 - nm) / 20;
  } else if (nm < 580 && nm >= 510) {
    r = (nm - 510) / 70;
    g = 1;
  } else if (nm < 645 && nm >= 580) {
    r = 1;
    g = (645 - nm) / 65;
  } else if (nm <= 780 && nm >= 645) {
    r = 1;
  }
  double f = 0;
  // Brightness climbs from 0.3 at 380 to 1 at 420 and falls back to 0.3 from 700 to 780; at 400 it
  // is 0.65.
  if (nm >= 380 && nm < 420) f = 0.3 + 0.7 * (nm - 380) / 40;
  else if (nm >= 420 && nm < 700) f = 1;
  else if (nm >= 700 && nm <= 780) f = 0.3 + 0.7 * (780 - nm) / 80;
  // The power below 1 lifts the middle values while 0 and 1 stay put. At 475 green is 0.7, which
  // becomes 192 rather than 179.
  auto c = [f](double v) { return static_cast<int>(std::round(255 * std::pow(v * f, 0.8))); };
  return QColor(c(r), c(g), c(b));
}

// 600 x 8: one column per nanometre from 300 to 900.
QImage SpectrumStrip() {
  QImage img(600, 8, QImage::Format_RGB32);
  for (int x = 0; x < 600; ++x) {
    // The half takes the middle of each nanometre. Column 80 is the first with colour, at 380.5,
    // and column 479 the last, at 779.5; the rest stay black.
    const QColor c = SpectrumColour(300 + x + 0.5);
    for (int y = 0; y < 8; ++y) img.setPixelColor(x, y, c);
  }
  return img;
}

}  // namespace

void AddGuideDrawings(QHash<QString, std::function<QImage()>>& t) {
  t.insert(QStringLiteral("AssistGuide/Images/BF.jpg"), BrightField);
  t.insert(QStringLiteral("AssistGuide/Images/Ph.jpg"), PhaseContrast);
  t.insert(QStringLiteral("AssistGuide/Images/DIC.jpg"), Dic);
  t.insert(QStringLiteral("AssistGuide/Images/FL.jpg"), Fluorescence);
  t.insert(QStringLiteral("AssistGuide/Images/Vrex.jpg"), ReliefContrast);
  t.insert(QStringLiteral("AssistGuide/Images/IMSI.jpg"), SpermHeads);
  t.insert(QStringLiteral("AssistGuide/Images/kohler@2x.png"), Kohler);
  t.insert(QStringLiteral("AssistGuide/Images/Ring@2x.png"), PhaseRing);
  t.insert(QStringLiteral("AssistGuide/Images/Orientation@2x.png"), Orientation);
  t.insert(QStringLiteral("AssistGuide/Images/Vrex@2x.png"), ReliefAdjust);
  t.insert(QStringLiteral("Microscope/Images/common_HOME.png"), Home);
  t.insert(QStringLiteral("Microscope/Images/icon_show_hide.png"), ShowHide);
  t.insert(QStringLiteral("Microscope/Images/icon_settingcopy.png"), SettingCopy);
  t.insert(QStringLiteral("Microscope/Images/icon_usercustom.png"), UserCustom);
  t.insert(QStringLiteral("Microscope/Images/lang_reload.png"), LangReload);
  t.insert(QStringLiteral("Microscope/Images/lang_change.png"), LangChange);
  t.insert(QStringLiteral("Microscope/Images/Live_Play_64x64.png"), LivePlay);
  t.insert(QStringLiteral("Design/exclamation.png"), Exclamation);
  t.insert(QStringLiteral("Design/triangle.png"), Triangle);
  t.insert(QStringLiteral("AssistGuide/Graph/FilterSpectrum.png"), SpectrumStrip);
}

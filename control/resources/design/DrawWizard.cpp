// The pictures of the guide wizard: its title-bar and navigation icons, the
// guide-mark switch, the field-stop shapes that float over a page, and the
// microscope stand in three views (front, left, right), for the Ka7-E and the
// Ka7-A body with one or two filter devices. The stand pictures are on one
// canvas of 1430 x 1072; the wizard highlights parts of them by area code and
// draws leader lines from fixed points of the front view (the eyepieces at
// 770, 360, the right and left focus knobs at 920 and 510, 910, the front of
// the base at 720, 980 and the stage at 600, 700), so those parts are drawn
// there. Same palette as the skin and the Mosa pictures.
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <functional>

#include "DrawStrokes.h"

namespace {

const QColor kStroke(240, 240, 240);
const QColor kAccent(255, 196, 46);
const QColor kBody(58, 64, 74);
const QColor kBodyLine(200, 206, 216);
const QColor kDark(40, 44, 52);
const QColor kMuted(120, 126, 136);
const QColor kLight(255, 196, 46);

QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

QImage Icon(const std::function<void(QPainter&)>& draw) {
  QImage img = Canvas(64, 64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return img;
}

// ---- title-bar icons, 64 x 64 (shown at 32)

// Back to the guide list: a bar with an arrow up to it.
QImage ToTop() {
  return Icon([](QPainter& p) {
    QPainterPath bar;
    bar.moveTo(12, 10);
    bar.lineTo(52, 10);
    HaloStroke(p, bar, kStroke, 6);
    QPainterPath arrow;
    arrow.moveTo(32, 56);
    arrow.lineTo(32, 22);
    arrow.moveTo(18, 36);
    arrow.lineTo(32, 22);
    arrow.lineTo(46, 36);
    HaloStroke(p, arrow, kAccent, 6);
  });
}

// The group list: three rows with their marks.
QImage List() {
  return Icon([](QPainter& p) {
    QPainterPath rows;
    for (int y : {16, 32, 48}) {
      rows.moveTo(24, y);
      rows.lineTo(54, y);
    }
    HaloStroke(p, rows, kStroke, 5);
    QPainterPath marks;
    for (int y : {16, 32, 48}) {
      marks.moveTo(11, y);
      marks.lineTo(13, y);
    }
    HaloStroke(p, marks, kAccent, 7);
  });
}

// The break: a cup.
QImage Rest() {
  return Icon([](QPainter& p) {
    QPainterPath cup;
    cup.moveTo(12, 26);
    cup.lineTo(44, 26);
    cup.lineTo(40, 52);
    cup.lineTo(16, 52);
    cup.closeSubpath();
    HaloStroke(p, cup, kStroke, 5);
    QPainterPath handle;
    handle.moveTo(44, 31);
    handle.cubicTo(58, 31, 58, 45, 42, 45);
    HaloStroke(p, handle, kStroke, 5);
    QPainterPath steam;
    for (int x : {22, 34}) {
      steam.moveTo(x, 20);
      steam.cubicTo(x - 5, 14, x + 5, 10, x, 4);
    }
    HaloStroke(p, steam, kAccent, 4);
  });
}

QPainterPath CameraBody() {
  QPainterPath body;
  body.addRoundedRect(QRectF(6, 20, 52, 34), 6, 6);
  body.moveTo(20, 20);
  body.lineTo(25, 12);
  body.lineTo(39, 12);
  body.lineTo(44, 20);
  return body;
}

QImage Camera() {
  return Icon([](QPainter& p) {
    HaloStroke(p, CameraBody(), kStroke, 5);
    QPainterPath lens;
    lens.addEllipse(QPointF(32, 37), 9, 9);
    HaloStroke(p, lens, kAccent, 5);
  });
}

// The camera's settings: the camera with a crop frame over it.
QImage CameraSetting() {
  return Icon([](QPainter& p) {
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 22, 40, 28), 5, 5);
    body.addEllipse(QPointF(24, 36), 7, 7);
    HaloStroke(p, body, kStroke, 4);
    QPainterPath crop;
    crop.moveTo(34, 8);
    crop.lineTo(60, 8);
    crop.lineTo(60, 30);
    crop.moveTo(52, 58);
    crop.lineTo(28, 58);
    crop.lineTo(28, 44);
    HaloStroke(p, crop, kAccent, 5);
  });
}

// The picture switch: two frames with a turn between them.
QImage ViewChange() {
  return Icon([](QPainter& p) {
    QPainterPath frames;
    frames.addRoundedRect(QRectF(6, 8, 28, 22), 3, 3);
    frames.addRoundedRect(QRectF(30, 34, 28, 22), 3, 3);
    HaloStroke(p, frames, kStroke, 4);
    QPainterPath turn;
    turn.moveTo(42, 10);
    turn.cubicTo(54, 10, 56, 18, 56, 26);
    turn.moveTo(50, 21);
    turn.lineTo(56, 27);
    turn.lineTo(62, 21);
    turn.moveTo(22, 54);
    turn.cubicTo(10, 54, 8, 46, 8, 38);
    turn.moveTo(2, 43);
    turn.lineTo(8, 37);
    turn.lineTo(14, 43);
    HaloStroke(p, turn, kAccent, 4);
  });
}

// The guide mark over the live image: a ring with its cross; crossed out when hidden.
QImage Overlay(bool hidden) {
  return Icon([hidden](QPainter& p) {
    QPainterPath frame;
    frame.addRoundedRect(QRectF(4, 8, 56, 48), 6, 6);
    HaloStroke(p, frame, kStroke, 4);
    QPainterPath mark;
    mark.addEllipse(QPointF(32, 32), 14, 14);
    mark.moveTo(32, 12);
    mark.lineTo(32, 52);
    mark.moveTo(12, 32);
    mark.lineTo(52, 32);
    HaloStroke(p, mark, hidden ? kMuted : kAccent, 4);
    if (hidden) {
      QPainterPath slash;
      slash.moveTo(8, 58);
      slash.lineTo(56, 6);
      HaloStroke(p, slash, QColor(229, 57, 53), 6);
    }
  });
}

// Navigation: a round arrow, back or on.
QImage Arrow(bool forward) {
  return Icon([forward](QPainter& p) {
    QPainterPath arrow;
    const double d = forward ? 1 : -1;
    arrow.moveTo(32 - 18 * d, 32);
    arrow.lineTo(32 + 16 * d, 32);
    arrow.moveTo(32 + 2 * d, 16);
    arrow.lineTo(32 + 18 * d, 32);
    arrow.lineTo(32 + 2 * d, 48);
    HaloStroke(p, arrow, forward ? kAccent : kStroke, 7);
  });
}

// ---- field-stop sliders, 744 x 252: the slider with its aperture

QImage FieldStop(int shape) {
  QImage img = Canvas(744, 252);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kBodyLine, 8));
  p.setBrush(kBody);
  p.drawRoundedRect(QRectF(8, 40, 728, 172), 30, 30);
  // The knob at its end.
  p.drawRoundedRect(QRectF(620, 70, 100, 112), 18, 18);
  p.setPen(QPen(kMuted, 6));
  for (int x : {645, 670, 695}) p.drawLine(QPointF(x, 90), QPointF(x, 162));
  // The aperture, lit.
  p.setPen(QPen(kBodyLine, 6));
  p.setBrush(kLight);
  const QPointF c(260, 126);
  switch (shape) {
    case 1: p.drawEllipse(c, 72, 72); break;
    case 2: p.drawRect(QRectF(c.x() - 68, c.y() - 68, 136, 136)); break;
    default: p.drawRect(QRectF(c.x() - 110, c.y() - 56, 220, 112)); break;
  }
  return img;
}

// ---- the stand

enum class Side { Front, Left, Right };

QPen Line(const QColor& c, double w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void Part(QPainter& p, const QRectF& r, double radius = 24, const QColor& face = kBody) {
  p.setPen(Line(kBodyLine, 10));
  p.setBrush(face);
  p.drawRoundedRect(r, radius, radius);
}

void Knob(QPainter& p, const QPointF& c, double r) {
  p.setPen(Line(kBodyLine, 10));
  p.setBrush(kDark);
  p.drawEllipse(c, r, r);
  p.setPen(Line(kMuted, 6));
  p.drawEllipse(c, r * 0.55, r * 0.55);
}

// Front view: the eyepieces high in the middle, the stage, the nosepiece and
// the filter device(s) above it, the base with a focus knob on each side and
// the control panel at the front.
void Front(QPainter& p, bool bodyE, bool two) {
  // Base.
  Part(p, QRectF(300, 930, 840, 110), 30);
  // Pillar and arm behind the optics.
  Part(p, QRectF(640, 300, 160, 640), 20, kDark);
  // Focus knobs, left and right.
  Knob(p, QPointF(510, 910), 60);
  Knob(p, QPointF(920, 910), 60);
  p.setPen(Line(kBodyLine, 10));
  p.drawLine(QPointF(570, 910), QPointF(640, 910));
  p.drawLine(QPointF(800, 910), QPointF(860, 910));
  // Control panel at the front of the base.
  Part(p, QRectF(600, 960, 240, 60), 14, kDark);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(650 + i * 70, 990), 12, 12);
  // Stage and its carrier.
  Part(p, QRectF(420, 680, 600, 50), 10);
  Part(p, QRectF(560, 730, 320, 50), 10, kDark);
  // Nosepiece with objectives.
  Part(p, QRectF(620, 560, 200, 50), 20);
  p.setPen(Line(kBodyLine, 8));
  p.setBrush(kDark);
  for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(640 + i * 60, 610, 40, 60), 8, 8);
  // Filter device(s).
  Part(p, QRectF(560, 470, 320, 80), 16);
  if (two) Part(p, QRectF(560, 390, 320, 70), 16);
  // Observation tube and eyepieces.
  const double tubeTop = two ? 250 : 300;
  Part(p, QRectF(600, tubeTop, 240, 90), 20);
  p.setPen(Line(kBodyLine, 10));
  p.setBrush(kDark);
  p.drawRoundedRect(QRectF(650, tubeTop - 120, 60, 130), 12, 12);
  p.drawRoundedRect(QRectF(740, tubeTop - 120, 60, 130), 12, 12);
  p.setPen(Qt::NoPen);
  p.setBrush(kLight);
  p.drawEllipse(QPointF(770, 360), 14, 14);
  // The motorized body has its display on the arm.
  if (bodyE) {
    Part(p, QRectF(1020, 560, 150, 110), 14, kDark);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(82, 188, 222));
    p.drawRoundedRect(QRectF(1040, 580, 110, 60), 6, 6);
  }
}

// Side view: the arm, the stage and the optics column, the lamp house at the
// back, the focus knob low on the near side; `dx` shifts the whole body (the
// Ka7-A picture stands a little further to the right).
void SideView(QPainter& p, bool bodyE, bool two, bool left) {
  p.save();
  if (left) {
    // The left view is the mirror image: the optics on the left.
    p.translate(1430, 0);
    p.scale(-1, 1);
  }
  const double dx = bodyE ? 0 : 70;
  p.translate(dx, 0);
  // Base.
  Part(p, QRectF(280, 930, 900, 110), 30);
  // Arm rising at the back.
  Part(p, QRectF(980, 300, 160, 640), 24, kDark);
  // Lamp house behind the arm.
  Part(p, QRectF(1140, 240, 130, 160), 24);
  p.setPen(Qt::NoPen);
  p.setBrush(kLight);
  p.drawEllipse(QPointF(1205, 320), 26, 26);
  // Stage.
  Part(p, QRectF(420, 680, 560, 50), 10);
  // Condenser under the stage.
  Part(p, QRectF(560, 730, 200, 90), 16, kDark);
  // Nosepiece and objectives.
  Part(p, QRectF(540, 570, 300, 50), 20);
  p.setPen(Line(kBodyLine, 8));
  p.setBrush(kDark);
  for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(570 + i * 80, 620, 44, 56), 8, 8);
  // Epi arm with the filter device(s) reaching out to the front.
  Part(p, QRectF(420, 470, 560, 80), 18);
  if (two) Part(p, QRectF(420, 390, 560, 70), 18);
  // Observation head and eyepieces tilted towards the user.
  const double headTop = two ? 230 : 300;
  Part(p, QRectF(520, headTop, 460, 80), 20);
  QPainterPath eyepiece;
  eyepiece.moveTo(560, headTop + 10);
  eyepiece.lineTo(470, headTop - 110);
  eyepiece.lineTo(530, headTop - 150);
  eyepiece.lineTo(620, headTop - 30);
  eyepiece.closeSubpath();
  p.setPen(Line(kBodyLine, 10));
  p.setBrush(kDark);
  p.drawPath(eyepiece);
  // Focus knob on the near side, and the motor box of the motorized body.
  Knob(p, QPointF(left ? 900 : 900, 880), 70);
  if (bodyE) Part(p, QRectF(1000, 960, 160, 60), 12, kDark);
  p.restore();
}

QImage Stand(bool bodyE, bool two, Side side) {
  QImage img = Canvas(1430, 1072);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (side == Side::Front)
    Front(p, bodyE, two);
  else
    SideView(p, bodyE, two, side == Side::Left);
  return img;
}

}  // namespace

void AddWizardDrawings(QHash<QString, std::function<QImage()>>& t) {
  t.insert(QStringLiteral("Microscope/Images/icon_to_top.png"), ToTop);
  t.insert(QStringLiteral("Microscope/Images/common_list.png"), List);
  t.insert(QStringLiteral("Microscope/Images/icon_rest.png"), Rest);
  t.insert(QStringLiteral("Microscope/Images/camera.png"), Camera);
  t.insert(QStringLiteral("Microscope/Images/icon_camera-setting.png"), CameraSetting);
  t.insert(QStringLiteral("Microscope/Images/icon_viewchange.png"), ViewChange);
  t.insert(QStringLiteral("Microscope/Images/overlay_64x64.png"), [] { return Overlay(false); });
  t.insert(QStringLiteral("Microscope/Images/overlay_hide_64x64.png"), [] { return Overlay(true); });
  t.insert(QStringLiteral("AssistGuide/Images/back.png"), [] { return Arrow(false); });
  t.insert(QStringLiteral("AssistGuide/Images/next.png"), [] { return Arrow(true); });
  t.insert(QStringLiteral("AssistGuide/Images/Epi_Circle_FI.png"), [] { return FieldStop(1); });
  t.insert(QStringLiteral("AssistGuide/Images/Epi_Square_FI.png"), [] { return FieldStop(2); });
  t.insert(QStringLiteral("AssistGuide/Images/Epi_Rectangle_FI.png"), [] { return FieldStop(3); });
  for (const bool bodyE : {true, false})
    for (const bool two : {false, true})
      for (const auto& [side, name] : {std::pair{Side::Front, "front"}, {Side::Left, "left"}, {Side::Right, "right"}})
        t.insert(QStringLiteral("AssistGuide/Area/Ka7-%1-%2-%3.png")
                     .arg(bodyE ? QStringLiteral("E") : QStringLiteral("A"), two ? QStringLiteral("2") : QStringLiteral("1"),
                          QString::fromLatin1(name)),
                 [bodyE, two, side = side] { return Stand(bodyE, two, side); });
}

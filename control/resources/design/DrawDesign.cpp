// Draws the program's own skin image set: every slice family, state image,
// mark, digit and panel picture the skin engine names, as PNG files.
// Usage: kUsage below.
// Slices are drawn at twice the size the painters show them. One palette for
// all: dark surfaces, light text, an amber accent, clear press and disabled looks.
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <QString>
#include <QTextStream>
#include <cmath>
#include <functional>

#include "DrawCamera.h"
#include "DrawPads.h"
#include "ToolUsage.h"

namespace {

// Palette.
const QColor kFace(52, 57, 65);         // raised surface
const QColor kFaceLine(92, 100, 112);   // its outline
const QColor kPressFace(104, 116, 132); // pressed surface
const QColor kPressLine(214, 222, 232);
const QColor kCurrentFace(60, 64, 56);
const QColor kAccent(255, 196, 46);     // amber accent
const QColor kGood(72, 196, 96);        // matching / correct
const QColor kError(229, 57, 53);
const QColor kText(240, 240, 240);
// The disabled look: this face and the outline below are both darker than kFace and kFaceLine, so
// a disabled button sinks back from its neighbours.
const QColor kDim(34, 37, 42);
const QColor kDimLine(58, 62, 70);
const QColor kPage(30, 33, 38);
const QColor kInfo(82, 188, 222);

// QImage leaves the pixels of a new image uninitialised, so the fill is needed: whatever a drawing
// does not cover must come out transparent.
QImage Blank(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// A whole framed button, 72 x 72 (corner 24 at twice size), cut into slices below.
struct FrameStyle {
  // NineStyle and EightStyle set the first two fields by position, so face and line must stay
  // first and in this order.
  QColor face;
  QColor line;
  double lineWidth = 3.0;
  double radius = 16.0;
  bool withFace = true;
  QColor innerGlow = Qt::transparent;  // a second inner line, for the current look
};

// Draws one complete button in layers: face, optional inner line, outline. The outline comes last
// so that the edge of the face lies under it. Slice then cuts the result, so all parts of a family
// fit together.
QImage DrawFrame(const FrameStyle& s) {
  QImage img = Blank(72, 72);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The pen straddles the rectangle, so the inset is half the line width plus one clear pixel.
  // With a width of 3 the rectangle runs from 2.5 to 69.5 and the stroke covers 1 to 71 of the 72.
  const QRectF r(s.lineWidth / 2 + 1, s.lineWidth / 2 + 1, 72 - s.lineWidth - 2, 72 - s.lineWidth - 2);
  if (s.withFace) {
    p.setPen(Qt::NoPen);
    p.setBrush(s.face);
    p.drawRoundedRect(r, s.radius, s.radius);
  }
  if (s.innerGlow.alpha() > 0) {
    p.setPen(QPen(s.innerGlow, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(4, 4, -4, -4), s.radius - 4, s.radius - 4);
  }
  p.setPen(QPen(s.line, s.lineWidth));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r, s.radius, s.radius);
  return img;
}

// R1 to R4 are the corners clockwise from the top left. The offsets fit only the 72 x 72 picture
// of DrawFrame, three cuts of 24 each way.
QImage Slice(const QImage& whole, const QString& part) {
  // Corners and edges are 24 x 24 cuts of the 72 x 72 frame.
  static const QHash<QString, QPoint> kAt{{"R1", {0, 0}},     {"R2", {48, 0}},     {"R3", {48, 48}},
                                          {"R4", {0, 48}},    {"top", {24, 0}},    {"right", {48, 24}},
                                          {"bottom", {24, 48}}, {"left", {0, 24}}, {"center", {24, 24}}};
  // A part name that is not in the table gives the centre cut rather than an error, so a misspelt
  // part shows up only in the picture.
  const QPoint at = kAt.value(part, QPoint(24, 24));
  return whole.copy(at.x(), at.y(), 24, 24);
}

// Works in two passes: the exact family name picks the colours of its state, then the name's
// prefix sets the shape. "setup_btn_Press_" thus gets the pressed colours from the first pass and
// radius 8 from the second. A family that matches nothing keeps the plain raised look.
FrameStyle NineStyle(const QString& family) {
  FrameStyle s{kFace, kFaceLine};
  if (family == "btn_Press_" || family == "setup_btn_Press_" || family == "filter_type_Press_" ||
      family == "button_MemRecall_edit_Press_" || family == "btn_viewchange_Press_") {
    s.face = kPressFace;
    s.line = kPressLine;
  } else if (family == "btn_Current_") {
    s.face = kCurrentFace;
    s.line = kAccent;
    s.lineWidth = 4.0;
  } else if (family == "btn_Normal_Sensored_") {
    s.line = kGood;
  } else if (family == "filter_type_correct_") {
    s.line = kGood;
    s.lineWidth = 4.0;
  } else if (family == "button_MemRecall_edit_Disable_") {
    s.face = kDim;
    s.line = kDimLine;
  }
  if (family.startsWith("setup_btn_")) s.radius = 8.0;
  if (family.startsWith("filter_type_")) s.radius = 20.0;
  if (family.startsWith("btn_viewchange_")) {
    s.radius = 22.0;
    // The prefix pass runs after the state pass, so it must leave the pressed face alone;
    // otherwise the normal and pressed buttons would look nearly the same.
    if (!family.contains("Press")) s.face = QColor(44, 60, 74);
  }
  if (family.startsWith("button_MemRecall_edit_") && !family.contains("Disable") && !family.contains("Press"))
    s.face = QColor(48, 56, 66);
  return s;
}

// Outline-only frames. With no face the middle stays transparent, which is why BuildTable makes
// just the eight outer parts for these families.
FrameStyle EightStyle(const QString& family) {
  FrameStyle s{Qt::transparent, kFaceLine};
  s.withFace = false;
  if (family == "frm_Press_") {
    s.line = kPressLine;
    s.lineWidth = 4.0;
  } else if (family == "frm_Current_") {
    s.line = kAccent;
    s.lineWidth = 4.0;
  }
  return s;
}

// Horizontal three-slice of the title-bar focus: a lighter tab with an amber bar
// at its foot; 96 high at twice size.
QImage TitleFocus(const QString& part, bool shortForm) {
  // The short form narrows the two ends only. The centre is 8 wide in both forms, so its two files
  // hold the same picture.
  const int side = shortForm ? 16 : 24;
  const int w = part == "center" ? 8 : side;
  QImage img = Blank(w, 96);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  const double r = 12.0;
  // Only the outer top corner is rounded. The side that meets the centre slice is straight and
  // starts at the same height, 8 below the top, so the joined tab shows no notch.
  if (part == "left") {
    path.moveTo(0, 96);
    path.lineTo(0, 8 + r);
    path.quadTo(0, 8, r, 8);
    path.lineTo(w, 8);
    path.lineTo(w, 96);
  } else if (part == "right") {
    path.moveTo(0, 96);
    path.lineTo(0, 8);
    path.lineTo(w - r, 8);
    path.quadTo(w, 8, w, 8 + r);
    path.lineTo(w, 96);
  } else {
    path.addRect(0, 8, w, 88);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(58, 63, 72));
  p.drawPath(path);
  // Painted after the tab, since it covers the tab's last 8 rows. The lower corners are square, so
  // the bar runs unbroken across all three slices.
  p.fillRect(QRect(0, 88, w, 8), kAccent);
  return img;
}

// Vertical three-slice of page backgrounds.
QImage PageBack(const QString& part) {
  // The centre is one plain colour and can be stretched to any height without a visible change.
  // The ends carry a 2 pixel edge, light at the top and dark at the foot.
  const int h = part == "center" ? 8 : 16;
  QImage img(16, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(kPage);
  QPainter p(&img);
  if (part == "top") p.fillRect(QRect(0, 0, 16, 2), QColor(62, 68, 78));
  if (part == "bottom") p.fillRect(QRect(0, h - 2, 16, 2), QColor(16, 18, 21));
  return img;
}

// An opaque tile with an optional line along its foot. The bar is painted after the line and
// covers the last 8 rows, so a line of up to 8 pixels disappears under it.
QImage Flat(int w, int h, const QColor& fill, const QColor& line, int lineWidth, bool bottomBar = false,
            const QColor& bar = Qt::transparent) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(fill);
  QPainter p(&img);
  if (lineWidth > 0) p.fillRect(QRect(0, h - lineWidth, w, lineWidth), line);
  if (bottomBar) p.fillRect(QRect(0, h - 8, w, 8), bar);
  return img;
}

// Both sizes have the same proportions, 280 / 112 = 200 / 80 = 2.5. A state other than Press or
// Current gets the normal look.
QImage StepImage(const QString& state, bool phone) {
  const int w = phone ? 200 : 280, h = phone ? 80 : 112;
  if (state == "Press") return Flat(w, h, kPressFace, kPressLine, 3);
  // The line width of 0 turns the thin line off; the 8 pixel accent bar marks the current step
  // instead.
  if (state == "Current") return Flat(w, h, QColor(58, 63, 72), kAccent, 0, true, kAccent);
  return Flat(w, h, QColor(42, 46, 53), kFaceLine, 3);
}

QImage StartButton(bool pressed) {
  QImage img = Blank(240, 240);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the circle, so a width of 10 on the 8 to 232 square reaches from 3 to
  // 237 and stays inside the 240 canvas.
  p.setPen(QPen(kAccent, 10));
  p.setBrush(pressed ? kAccent : QColor(40, 44, 50));
  p.drawEllipse(QRectF(8, 8, 224, 224));
  QPainterPath tri;
  // The triangle is placed by its centre of gravity: (96 + 96 + 172) / 3 is about 121, next to the
  // disc's centre at 120. Centring its box instead would make it look shifted to the left.
  tri.moveTo(96, 72);
  tri.lineTo(172, 120);
  tri.lineTo(96, 168);
  tri.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(pressed ? QColor(30, 33, 38) : kAccent);
  p.drawPath(tri);
  return img;
}

// Both states draw the same ring, so switching moves nothing; the dot, 26 across from 19, sits on
// the ring's centre at 32.
QImage Radio(bool on) {
  QImage img = Blank(64, 64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(on ? kAccent : QColor(200, 204, 210), 5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QRectF(6, 6, 52, 52));
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QRectF(19, 19, 26, 26));
  }
  return img;
}

// The tick's points are fractions of the box, so the check box and the round badge share one
// shape. The width is in pixels and does not scale with the box. The painter's pen and brush stay
// changed on return.
void CheckStroke(QPainter& p, const QRectF& box, const QColor& colour, double width) {
  QPainterPath tick;
  tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
  tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
  tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
  p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // drawPath fills even an open path as if it were closed, so the brush left by the caller has to
  // go.
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

QImage CheckBox(bool on) {
  QImage img = Blank(64, 64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(6, 6, 52, 52);
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(box, 8, 8);
    CheckStroke(p, box, QColor(30, 33, 38), 7);
  } else {
    p.setPen(QPen(QColor(200, 204, 210), 5));
    p.setBrush(Qt::NoBrush);
    // The inset makes up for the pen: the 8 to 56 square with a 5 wide line reaches 5.5 to 58.5,
    // close to the 6 to 58 of the filled box. The control therefore keeps its size when toggled.
    p.drawRoundedRect(box.adjusted(2, 2, -2, -2), 7, 7);
  }
  return img;
}

// Draws the common disc, then hands the open painter and the disc's rectangle to `glyph`, which
// paints on top. Antialiasing is already on, but the glyph must set its own pen and brush, since
// those of the disc are still active.
QImage Badge(const QColor& fill, const std::function<void(QPainter&, const QRectF&)>& glyph) {
  QImage img = Blank(56, 56);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(3, 3, 50, 50);
  p.setPen(QPen(QColor(20, 20, 20), 3));
  p.setBrush(fill);
  p.drawEllipse(r);
  glyph(p, r);
  return img;
}

QImage ErrorBadge() {
  return Badge(kError, [](QPainter& p, const QRectF& r) {
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
    // With its round cap the bar ends at 32 + 3.5 = 35.5, and the dot below starts at 42 - 4.5 =
    // 37.5. The 2 pixels between them keep bar and dot apart, so a thicker pen needs new end
    // points.
    p.drawLine(QPointF(r.center().x(), r.top() + 12), QPointF(r.center().x(), r.top() + 29));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(r.center().x(), r.bottom() - 11), 4.5, 4.5);
  });
}

QImage CheckBadge() {
  return Badge(kGood, [](QPainter& p, const QRectF& r) { CheckStroke(p, r, Qt::white, 7); });
}

QImage DeleteBadge() {
  return Badge(kError, [](QPainter& p, const QRectF& r) {
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap));
    // Insetting the 50 wide rectangle by 16 on each side leaves an 18 pixel square, whose
    // diagonals are the cross.
    const QRectF x = r.adjusted(16, 16, -16, -16);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
  });
}

// Seven-segment digits, 16 x 24, light on transparent: no font needed.
QImage Digit(int d) {
  // Bit i of an entry switches on line i of `seg`, so the table and the order of `seg` must change
  // together. `d` is used as the index directly and must be 0 to 9, as BuildTable's loop gives it.
  static const int kSegments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
  QImage img = Blank(16, 24);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kText, 2.6, Qt::SolidLine, Qt::RoundCap));
  // The six ends of the strokes: a and b at the top, c and e in the middle, f and g at the foot.
  // The letter d is taken by the digit.
  const QPointF a(3, 2.5), b(13, 2.5), c(3, 12), e(13, 12), f(3, 21.5), g(13, 21.5);
  // In order: top, upper right, lower right, foot, lower left, upper left, middle.
  const QLineF seg[7] = {{a, b}, {b, e}, {e, g}, {f, g}, {c, f}, {a, c}, {c, e}};
  for (int i = 0; i < 7; ++i)
    if (kSegments[d] & (1 << i)) p.drawLine(seg[i]);
  return img;
}

QImage ModeTabSelected() {
  QImage img(538, 128, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor(70, 76, 86));
  QPainter p(&img);
  p.fillRect(QRect(0, 0, 10, 128), kAccent);
  return img;
}

// The Z gauge bar: a light line that fades in at its top and out at its foot.
QImage GaugePart(const QString& part) {
  // Only the ends need the height for their fade; the centre has one alpha throughout and can be
  // stretched.
  const int h = part == "center" ? 16 : 128;
  QImage img = Blank(4, h);
  for (int y = 0; y < h; ++y) {
    int alpha = 230;
    // Runs from 40 in the first row to 40 + 190 * 127 / 127 = 230 in the last, which is the
    // centre's value, so the join does not show. The product must come before the integer
    // division: y / (h - 1) alone is 0 until the last row.
    if (part == "top") alpha = 40 + 190 * y / (h - 1);
    if (part == "bottom") alpha = 230 - 190 * y / (h - 1);
    for (int x = 0; x < 4; ++x) img.setPixelColor(x, y, QColor(240, 240, 240, alpha));
  }
  return img;
}

QImage Balloon() {
  QImage img = Blank(84, 64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The body ends at x = 64 and the tip starts at 60. This overlap lets `united` merge them into
  // one outline with no line across the joint.
  path.addRoundedRect(QRectF(2, 6, 62, 52), 12, 12);
  QPainterPath tip;
  tip.moveTo(60, 18);
  tip.lineTo(82, 32);
  tip.lineTo(60, 46);
  tip.closeSubpath();
  path = path.united(tip);
  p.setPen(QPen(kInfo, 3));
  p.setBrush(QColor(30, 70, 92));
  p.drawPath(path);
  return img;
}

// Cross lines of the track pad: the centre bright, the arms fading outwards.
QImage CrossLine(bool horizontal, const QString& part) {
  // The arms end at alpha 200 on the side that meets the centre piece, and fade to 30 at the far
  // end.
  const int along = part == "center" ? 4 : 64;
  QImage img = horizontal ? Blank(along, 6) : Blank(6, along);
  for (int i = 0; i < along; ++i) {
    int alpha = 200;
    if (part == "left" || part == "top") alpha = 30 + 170 * i / (along - 1);
    if (part == "right" || part == "bottom") alpha = 200 - 170 * i / (along - 1);
    // Only pixels 2 and 3 of the 6 are painted, which leaves 2 clear pixels on either side of the
    // line.
    for (int k = 2; k < 4; ++k) {
      if (horizontal)
        img.setPixelColor(i, k, QColor(240, 240, 240, alpha));
      else
        img.setPixelColor(k, i, QColor(240, 240, 240, alpha));
    }
  }
  return img;
}

QImage TextPill(const QString& text, const QColor& fill) {
  QImage img = Blank(82, 28);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // The radius of 13 is half the height of 26, so the ends are full half circles.
  p.drawRoundedRect(QRectF(1, 1, 80, 26), 13, 13);
  QFont f(QStringLiteral("DejaVu Sans"));
  // The size is in pixels, not points, so the text fits the pill whatever resolution the platform
  // reports.
  f.setPixelSize(19);
  f.setBold(true);
  p.setFont(f);
  p.setPen(QColor(20, 22, 26));
  p.drawText(QRect(0, 0, 82, 28), Qt::AlignCenter, text);
  return img;
}

QImage LampCircle(bool on) {
  QImage img = Blank(64, 64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (on) {
    p.setPen(QPen(kAccent, 4, Qt::SolidLine, Qt::RoundCap));
    // Eight rays at 45 degree steps, from radius 22 to 29 around the disc of 15. With the round
    // cap of 2 the longest reach is 32 + 29 + 2 = 63, just inside the 64 canvas.
    for (int k = 0; k < 8; ++k) {
      const double a = k * M_PI / 4;
      p.drawLine(QPointF(32 + 22 * std::cos(a), 32 + 22 * std::sin(a)),
                 QPointF(32 + 29 * std::cos(a), 32 + 29 * std::sin(a)));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(32, 32), 15, 15);
  } else {
    p.setPen(QPen(QColor(130, 134, 140), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(32, 32), 15, 15);
  }
  return img;
}

// The four hairs cross the ring and stop 14 short of the centre, which leaves room for the dot of
// radius 7 that appears when on.
QImage FocusLock(bool on) {
  QImage img = Blank(64, 64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = on ? kGood : QColor(130, 134, 140);
  p.setPen(QPen(c, 4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(32, 32), 22, 22);
  p.drawLine(QPointF(32, 4), QPointF(32, 18));
  p.drawLine(QPointF(32, 46), QPointF(32, 60));
  p.drawLine(QPointF(4, 32), QPointF(18, 32));
  p.drawLine(QPointF(46, 32), QPointF(60, 32));
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(32, 32), 7, 7);
  }
  return img;
}

// The two pictures differ in the slope of the line as well as its colour: it rises to the right
// for the first and falls for the second.
QImage Mirror(bool first) {
  QImage img = Blank(64, 64);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(200, 204, 210), 3));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(4, 4, 56, 56), 8, 8);
  p.setPen(QPen(first ? kInfo : kAccent, 6, Qt::SolidLine, Qt::RoundCap));
  if (first)
    p.drawLine(QPointF(16, 48), QPointF(48, 16));
  else
    p.drawLine(QPointF(16, 16), QPointF(48, 48));
  return img;
}

QImage Objective(bool current) {
  QImage img = Blank(80, 112);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath barrel;
  barrel.moveTo(8, 6);
  barrel.lineTo(72, 6);
  barrel.lineTo(72, 78);
  barrel.lineTo(56, 104);
  barrel.lineTo(24, 104);
  barrel.lineTo(8, 78);
  barrel.closeSubpath();
  p.setPen(QPen(current ? kAccent : QColor(120, 126, 134), 4));
  p.setBrush(current ? QColor(232, 232, 232) : QColor(50, 54, 61));
  p.drawPath(barrel);
  return img;
}

QImage Motor() {
  QImage img = Blank(80, 90);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(200, 204, 210), 4));
  p.setBrush(QColor(50, 54, 61));
  p.drawEllipse(QRectF(8, 13, 64, 64));
  QPainterPath m;
  m.moveTo(24, 60);
  m.lineTo(24, 30);
  m.lineTo(40, 50);
  m.lineTo(56, 30);
  m.lineTo(56, 60);
  p.setPen(QPen(kAccent, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The letter is an open path; with the disc's brush still set, drawPath would fill its shape
  // too.
  p.setBrush(Qt::NoBrush);
  p.drawPath(m);
  return img;
}

QImage PortButton(bool enabled) {
  QImage img = Blank(96, 48);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(enabled ? kAccent : QColor(92, 100, 112), 3));
  // The enabled fill has alpha 90, so what lies beneath shows through; the disabled fill is
  // opaque.
  p.setBrush(enabled ? QColor(255, 196, 46, 90) : QColor(42, 46, 53));
  p.drawRoundedRect(QRectF(3, 3, 90, 42), 10, 10);
  return img;
}

QImage FilterSwatch(bool square) {
  QImage img = Blank(48, 48);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(150, 156, 164), 2));
  p.setBrush(QColor(70, 74, 82));
  if (square)
    p.drawRect(QRectF(1, 1, 46, 46));
  else
    p.drawEllipse(QRectF(2, 2, 44, 44));
  return img;
}

QImage FilterCurrent() {
  QImage img = Blank(96, 96);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(kAccent, 6));
  p.setBrush(Qt::NoBrush);
  // Nothing is filled, so the frame can lie over another picture without hiding it.
  p.drawRoundedRect(QRectF(4, 4, 88, 88), 12, 12);
  return img;
}

// The turret popup's circle: a ring with a tick at each of eight places, drawn
// large so that it scales down cleanly.
QImage TurretCircle() {
  QImage img = Blank(928, 928);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(464, 464);
  p.setPen(Qt::NoPen);
  // The gradient's radius equals the disc's, so the darker colour is reached exactly at the rim.
  QRadialGradient fill(c, 440);
  fill.setColorAt(0.0, QColor(40, 44, 50));
  fill.setColorAt(1.0, QColor(28, 31, 36));
  p.setBrush(fill);
  p.drawEllipse(c, 440, 440);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(150, 158, 170), 14));
  // The radius of 440 is also that of the arc in TurretFocus; change one and the other must
  // follow, or the pointer leaves the ring.
  p.drawEllipse(c, 440, 440);
  p.setPen(QPen(QColor(92, 100, 112), 6));
  p.drawEllipse(c, 300, 300);
  return img;
}

// The pointer at the current position: an amber arc on the circle's top and a
// wedge towards the button above it. The canvas is 464 x 412 design units
// (twice drawn) with the circle's centre 232 right of its left edge and 372
// below its top; the other three are this turned by quarter turns.
QImage TurretFocus(int quarterTurns) {
  QImage img = Blank(928, 824);
  {
    // The inner block ends the painter before the image is returned or turned below; a QImage
    // should not be copied while a painter is active on it.
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(464, 744);
    const double r = 440;
    QPen arc(kAccent, 30, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The
    // start of 62 and the span of 56 give 62 to 118 degrees, centred on the top at 90.
    p.drawArc(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), (90 - 28) * 16, 56 * 16);
    QPainterPath wedge;
    // The arc's stroke reaches 15 beyond its radius, so a base only 10 beyond it overlaps the
    // stroke and the two shapes join. The tip is at 744 - 440 - 110 = 194.
    wedge.moveTo(464 - 70, 744 - r - 10);
    wedge.lineTo(464 + 70, 744 - r - 10);
    wedge.lineTo(464, 744 - r - 110);
    wedge.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawPath(wedge);
  }
  if (quarterTurns == 0) return img;
  QTransform turn;
  // With y pointing down a positive angle turns clockwise, so 1, 2 and 3 give east, south and
  // west. Odd turns swap the size to 824 x 928. The circle's centre moves from (464, 744) to (80,
  // 464), (464, 80) and (744, 464), so each picture needs its own offset when placed.
  turn.rotate(90.0 * quarterTurns);
  return img.transformed(turn);
}

QImage CloseIcon() {
  QImage img = Blank(124, 124);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(244, 244, 244), 12, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(30, 30), QPointF(94, 94));
  p.drawLine(QPointF(94, 30), QPointF(30, 94));
  return img;
}

QImage EraserIcon() {
  QImage img = Blank(188, 118);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The eraser is drawn around the origin, its two halves meeting at x = 0, so that it tilts about
  // its own middle.
  p.translate(94, 56);
  p.rotate(-35);
  p.setPen(QPen(QColor(244, 244, 244), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(200, 90, 90));
  p.drawRoundedRect(QRectF(-50, -22, 50, 44), 6, 6);
  p.setBrush(QColor(90, 96, 106));
  p.drawRoundedRect(QRectF(0, -22, 50, 44), 6, 6);
  // Back to image coordinates; otherwise the line under the eraser would be shifted and tilted
  // with it.
  p.resetTransform();
  p.setPen(QPen(QColor(244, 244, 244), 5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(40, 108), QPointF(150, 108));
  return img;
}

using Drawer = std::function<QImage()>;

}  // namespace

// The icons of the popup lists (DrawDialogIcons.cpp).
void AddDialogIcons(QHash<QString, std::function<QImage()>>& t);
// These declarations must stand outside the unnamed namespace, which is closed above and reopened
// below for this reason. Inside it they would name separate functions private to this file, and
// the link would fail.
void AddMosaDrawings(QHash<QString, std::function<QImage()>>& t);
void AddUnitIcons(QHash<QString, std::function<QImage()>>& t);
void AddGuideDrawings(QHash<QString, std::function<QImage()>>& t);
void AddEquipmentDrawings(QHash<QString, std::function<QImage()>>& t);
void AddStageIcons(QHash<QString, std::function<QImage()>>& t);
void AddWizardDrawings(QHash<QString, std::function<QImage()>>& t);
void AddHandDrawings(QHash<QString, std::function<QImage()>>& t);

namespace {

// Maps each file name, relative to the output folder, to the function that draws it. Nothing is
// drawn here. The drawers run later from main, after the loops below have ended, so their lambdas
// capture by value. Inserting a name twice replaces the first drawer, so the Add functions called
// at the end win over the entries made here.
QHash<QString, Drawer> BuildTable() {
  QHash<QString, Drawer> t;
  const QStringList nine{"btn_Normal_",  "btn_Press_",        "btn_Current_",          "btn_Normal_Sensored_",
                         "setup_btn_",   "setup_btn_Press_",  "filter_type_",          "filter_type_Press_",
                         "filter_type_correct_", "button_MemRecall_edit_Norm_", "button_MemRecall_edit_Press_",
                         "button_MemRecall_edit_Disable_", "btn_viewchange_Norm_", "btn_viewchange_Press_"};
  // "center" must stay last: the frame families take the first eight parts and so leave it out.
  const QStringList nineParts{"R1", "R2", "R3", "R4", "top", "right", "bottom", "left", "center"};
  for (const QString& f : nine)
    for (const QString& part : nineParts)
      t.insert("Design/" + f + part + ".png", [f, part] { return Slice(DrawFrame(NineStyle(f)), part); });
  for (const QString f : {"frm_Normal_", "frm_Press_", "frm_Current_"})
    for (const QString& part : nineParts.mid(0, 8))
      t.insert("Design/" + f + part + ".png", [f, part] { return Slice(DrawFrame(EightStyle(f)), part); });
  for (const QString part : {"left", "center", "right"}) {
    t.insert("Design/titlebar_focus_" + part + ".png", [part] { return TitleFocus(part, false); });
    t.insert("Design/titlebar_focus_short_" + part + ".png", [part] { return TitleFocus(part, true); });
  }
  for (const QString part : {"top", "center", "bottom"})
    t.insert("Design/bg_" + part + ".png", [part] { return PageBack(part); });
  t.insert("Design/titlebar_back.png", [] { return Flat(64, 96, QColor(21, 23, 27), QColor(62, 68, 78), 3); });
  t.insert("Design/step_area_back.png", [] { return Flat(64, 96, QColor(38, 42, 48), QColor(62, 68, 78), 3); });
  // "Normal" has no branch of its own in StepImage; it gets the look that is left when the other
  // two do not match.
  for (const QString state : {"Normal", "Press", "Current"}) {
    t.insert("Design/step_" + state + ".png", [state] { return StepImage(state, false); });
    t.insert("Design/step_" + state + "_phone.png", [state] { return StepImage(state, true); });
  }
  t.insert("Design/startbtn_Normal.png", [] { return StartButton(false); });
  t.insert("Design/startbtn_Press.png", [] { return StartButton(true); });
  t.insert("Design/radiobutton.png", [] { return Radio(true); });
  t.insert("Design/radiobutton_outline.png", [] { return Radio(false); });
  t.insert("Design/checkmark.png", [] { return CheckBox(true); });
  t.insert("Design/checkmark_outline.png", [] { return CheckBox(false); });
  t.insert("Design/btn_error.png", ErrorBadge);
  t.insert("Design/btn_check.png", CheckBadge);
  t.insert("Design/popup2_circle.png", TurretCircle);
  t.insert("Design/popup2_focus.png", [] { return TurretFocus(0); });
  t.insert("Design/popup2_focus_E.png", [] { return TurretFocus(1); });
  t.insert("Design/popup2_focus_S.png", [] { return TurretFocus(2); });
  t.insert("Design/popup2_focus_W.png", [] { return TurretFocus(3); });
  t.insert("Design/DeleteSelect.png", DeleteBadge);
  for (int d = 0; d < 10; ++d) t.insert(QStringLiteral("Design/24_%1.png").arg(d), [d] { return Digit(d); });
  t.insert("Design/Mode_Tab_selected.png", ModeTabSelected);
  for (const QString part : {"top", "center", "bottom"})
    t.insert("Design/xyz_gauge_" + part + ".png", [part] { return GaugePart(part); });
  t.insert("Design/balloon.png", Balloon);
  for (const QString part : {"center", "left", "right"})
    t.insert("Design/xyz_lineX_" + part + ".png", [part] { return CrossLine(true, part); });
  for (const QString part : {"center", "top", "bottom"})
    t.insert("Design/xyz_lineY_" + part + ".png", [part] { return CrossLine(false, part); });

  t.insert("Microscope/Images/BtnLabel_DIA.png", [] { return TextPill("DIA", QColor(255, 196, 46)); });
  t.insert("Microscope/Images/BtnLabel_EPI.png", [] { return TextPill("EPI", QColor(120, 214, 120)); });
  t.insert("Microscope/Images/lightcircle_off.png", [] { return LampCircle(false); });
  t.insert("Microscope/Images/lightcircle_on.png", [] { return LampCircle(true); });
  t.insert("Microscope/Images/zlk_off.png", [] { return FocusLock(false); });
  t.insert("Microscope/Images/zlk_on.png", [] { return FocusLock(true); });
  t.insert("Microscope/Images/VY_zlk_3a.png", [] { return Mirror(true); });
  t.insert("Microscope/Images/VY_zlk_3b.png", [] { return Mirror(false); });
  t.insert("Microscope/Images/Obj_on.png", [] { return Objective(true); });
  t.insert("Microscope/Images/Obj_off.png", [] { return Objective(false); });
  t.insert("Microscope/Images/motor.png", Motor);
  t.insert("Microscope/Images/VY_butt_ena.png", [] { return PortButton(true); });
  t.insert("Microscope/Images/VY_butt_dis.png", [] { return PortButton(false); });
  t.insert("Microscope/Images/filter_0band_square.png", [] { return FilterSwatch(true); });
  t.insert("Microscope/Images/filter_0band.png", [] { return FilterSwatch(false); });
  t.insert("Microscope/Images/FilterCurrent.png", FilterCurrent);
  t.insert("Qm88/Widget/Image/close_c_M.png", CloseIcon);
  t.insert("Qm88/Widget/Image/tool(eraser)c_M.png", EraserIcon);
  AddDialogIcons(t);
  AddMosaDrawings(t);
  AddUnitIcons(t);
  AddPadDrawings(t);
  AddCameraDrawings(t);
  AddGuideDrawings(t);
  AddEquipmentDrawings(t);
  AddStageIcons(t);
  AddWizardDrawings(t);
  AddHandDrawings(t);
  return t;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: ka7_draw_design OUTPUT_FOLDER [--list | FOLDER/NAME.png...]\n"
    "Draws the named images of the program (the build runs it) into OUTPUT_FOLDER; --list prints\n"
    "every name it can draw.\n";

// Draws only the images named on the command line. A name that fails is reported and counted while
// the rest still go ahead, so one run shows every problem; any failure makes the exit code 1.
int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  // Lets the tool run where there is no display, such as a build machine. It must come before
  // QGuiApplication, which picks its platform when constructed. A platform already set in the
  // environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Drawing text on an image needs the font system, which exists only once this object does.
  QGuiApplication app(argc, argv);
  QTextStream err(stderr);
  // Qt has taken its own options out of this list, so the positions below count only the tool's
  // arguments.
  const QStringList args = app.arguments();
  if (args.size() < 2) return Ka7Usage(kUsage, stderr, 2);
  const QHash<QString, Drawer> table = BuildTable();
  // The list is recognised only as the single argument after the folder, which must be given
  // although it is not used. Elsewhere "--list" is taken for an image name and reported as
  // unknown.
  if (args.size() == 3 && args[2] == "--list") {
    QStringList names = table.keys();
    // A QHash has no fixed order, so the names are sorted to give the same output on every run.
    names.sort();
    QTextStream(stdout) << names.join('\n') << '\n';
    return 0;
  }
  const QDir out(args[1]);
  int failures = 0;
  for (int i = 2; i < args.size(); ++i) {
    const QString& name = args[i];
    const auto it = table.constFind(name);
    if (it == table.constEnd()) {
      err << "no drawing for " << name << "\n";
      ++failures;
      continue;
    }
    const QString path = out.filePath(name);
    // Names contain folders such as Design/, and saving does not create them. The result is not
    // checked here, because a folder that could not be made shows up as a failed save below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QImage img = (*it)();
    // The method pictures of the guide are photographs in spirit: JPEG.
    const char* format = name.endsWith(QLatin1String(".jpg")) ? "JPG" : "PNG";
    // 92 is the JPEG quality; -1 leaves PNG at Qt's default. A drawer that returns a null image
    // counts as a failure as well.
    if (img.isNull() || !img.save(path, format, name.endsWith(QLatin1String(".jpg")) ? 92 : -1)) {
      err << "cannot write " << path << "\n";
      ++failures;
    }
  }
  return failures ? 1 : 0;
}

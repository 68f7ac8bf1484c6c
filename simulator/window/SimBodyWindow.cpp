/*
 * Draws the body from the left, front and right, and turns the mouse into presses on its controls.
 * Moving the mouse sets the hovered area; a left press hands that area to the rules, and the
 * interval they return arms a one-shot timer that repeats the action while the button stays down.
 * Releasing, leaving, closing or moving to another area stops the timer. Painting and hit testing
 * use the same area table and the same scaling.
 */
#include "SimBodyWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "SimWidgets.h"

namespace ka7::simwin {

namespace {
// The 809 x 198 units of the layout become a window of 1294 x 356 pixels. Positions taken from the
// area table must pass through R to land in the right place.
constexpr double kSx = 1.6, kSy = 1.8;  // dialog units to pixels
const QColor kBack(24, 28, 34), kLine(200, 214, 224), kDim(110, 124, 136), kHover(255, 190, 60);

// With zero width and height it also scales a single point, read back with topLeft.
QRectF R(double x, double y, double w, double h) { return QRectF(x * kSx, y * kSy, w * kSx, h * kSy); }

QPen LinePen(double w = 1.6) { return QPen(kLine, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// The stand seen from one side, in the box of a view (dialog units); the
// controls are drawn over it where their areas are, so the two always agree.
void DrawStand(QPainter& p, double x0, double y0, bool mirror) {
  // Mirrors inside a view 260 units wide: with x0 at 542, a distance of 34 from the left lands at
  // 542 + 260 - 34 = 768.
  auto X = [&](double rel) { return mirror ? x0 + 260 - rel : x0 + rel; };
  auto box = [&](double x, double y, double w, double h) {
    // Mirroring swaps the sides of a box, so its new left edge comes from its old right edge, x +
    // w.
    const double l = mirror ? X(x + w) : X(x);
    return R(l, y0 + y, w, h);
  };
  p.setPen(LinePen());
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box(6, 148, 248, 14), 6, 6);    // base
  p.drawRoundedRect(box(86, 24, 96, 124), 8, 8);    // body with its side keys
  p.drawRoundedRect(box(18, 8, 164, 16), 6, 6);     // arm and head
  QPainterPath tube;                                // eyepiece tube
  tube.moveTo(R(X(34), y0 + 8, 0, 0).topLeft());
  tube.lineTo(R(X(20), y0 - 8, 0, 0).topLeft());
  tube.lineTo(R(X(30), y0 - 12, 0, 0).topLeft());
  tube.lineTo(R(X(48), y0 + 8, 0, 0).topLeft());
  p.drawPath(tube);
  p.drawRect(box(34, 24, 34, 6));                   // nosepiece
  for (int i = 0; i < 3; ++i) p.drawRect(box(37 + 11 * i, 30, 6, 10));  // objectives
  p.drawRect(box(8, 46, 78, 5));                    // stage
  p.drawRect(box(40, 53, 24, 6));                   // condenser
}

void DrawFrontStand(QPainter& p) {
  const double x0 = 263, y0 = 24;
  p.setPen(LinePen());
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(R(x0 + 10, y0 + 146, 260, 16), 6, 6);  // base
  p.drawRoundedRect(R(x0 + 20, y0 + 20, 50, 128), 6, 6);    // body column
  p.drawRoundedRect(R(x0 + 8, y0 + 6, 74, 14), 6, 6);       // head
  p.drawLine(R(x0 + 30, y0 + 6, 0, 0).topLeft(), R(x0 + 24, y0 - 8, 0, 0).topLeft());  // eyepieces
  p.drawLine(R(x0 + 60, y0 + 6, 0, 0).topLeft(), R(x0 + 66, y0 - 8, 0, 0).topLeft());
  p.drawEllipse(R(x0 + 24, y0 + 36, 42, 10));                // nosepiece ring
  p.drawRect(R(x0 + 2, y0 + 62, 86, 6));                     // stage
  // The key panel on the front, around the keys drawn over it.
  p.setPen(QPen(kDim, 1.2));
  // Given in window units and not from x0 and y0, because the areas it frames are too. They span x
  // 343 to 464 and y 47 to 153, so moving a key beyond that means resizing this frame.
  p.drawRoundedRect(R(338, 40, 130, 118), 8, 8);
}

// One control, drawn inside its own area.
void DrawControl(QPainter& p, const BodyArea& a, bool lit, bool pressed) {
  // Drawn one pixel inside its area, so the outlines of neighbours that touch, such as 1430 and
  // 1431, stay apart.
  const QRectF r = R(a.x, a.y, a.w, a.h).adjusted(1, 1, -1, -1);
  const QColor c = lit ? kHover : kLine;
  p.setPen(QPen(c, lit ? 2.2 : 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // An idle control is filled with the background colour to cover the lines of the stand, which is
  // painted before it.
  p.setBrush(pressed ? QBrush(QColor(255, 190, 60, 110)) : QBrush(kBack));
  auto arrow = [&](bool left) {
    const QPointF m = r.center();
    // Sized by the shorter side, so the arrow fits both tall and flat controls.
    const double d = std::min(r.width(), r.height()) * 0.22;
    QPolygonF t;
    t << QPointF(m.x() + (left ? -d : d), m.y()) << QPointF(m.x() + (left ? d : -d), m.y() - d)
      << QPointF(m.x() + (left ? d : -d), m.y() + d);
    p.save();
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawPolygon(t);
    p.restore();
  };
  auto updown = [&](bool up) {
    const QPointF m = r.center();
    const double d = std::min(r.width(), r.height()) * 0.25;
    QPolygonF t;
    // Pixel rows count downwards, so the tip of an upward arrow has the smaller y.
    t << QPointF(m.x(), m.y() + (up ? -d : d)) << QPointF(m.x() - d, m.y() + (up ? d : -d))
      << QPointF(m.x() + d, m.y() + (up ? d : -d));
    p.save();
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawPolygon(t);
    p.restore();
  };
  switch (a.id) {
    case 1437: case 1440: case 1438: case 1445:  // focus knob halves
      p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
      updown(a.id == 1437 || a.id == 1440);
      break;
    case 1430: case 1433: case 1441: case 1456:
      p.drawRoundedRect(r, 4, 4);
      arrow(true);
      break;
    case 1432: case 1434: case 1443: case 1458:
      p.drawRoundedRect(r, 4, 4);
      arrow(false);
      break;
    case 1447: case 1448:
      p.drawRoundedRect(r, 4, 4);
      updown(a.id == 1447);
      break;
    case 1439: case 1449: case 1450: case 1451: {  // levers
      p.drawRoundedRect(r, 3, 3);
      // The height of the line tells the two levers of a pair apart: 1449 and 1451 have it near
      // the top, 1439 and 1450 near the bottom.
      const double y = (a.id == 1451 || a.id == 1449) ? r.top() + r.height() * 0.3 : r.bottom() - r.height() * 0.3;
      p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 3, y));
      break;
    }
    case 1452: case 1453: case 1454: case 1455: case 1444:  // round keys
      p.drawEllipse(r.center(), std::min(r.width(), r.height()) / 2, std::min(r.width(), r.height()) / 2);
      break;
    // Keys without a symbol, such as the shutter keys, ESC and LIMIT, which are told apart by the
    // label on hovering.
    default:
      p.drawRoundedRect(r, 4, 4);
      break;
  }
}

}  // namespace

// The owner deletes this widget, while the Window flag still makes it a window of its own and not
// a part drawn inside the owner.
SimBodyWindow::SimBodyWindow(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* owner)
    : QWidget(owner, Qt::Window), rules_(store, main) {
  setWindowTitle("Body");
  setFixedSize(static_cast<int>(809 * kSx), static_cast<int>(198 * kSy));
  // Without tracking, Qt reports moves only while a button is down, and nothing would light up on
  // hovering.
  setMouseTracking(true);
  // One shot at a time, because each press or repeat returns the interval for the next and may
  // return 0 to end the series.
  repeat_.setSingleShot(true);
  connect(&repeat_, &QTimer::timeout, this, [this] {
    if (pressed_ && hover_) Act(false);
  });
}

QRect SimBodyWindow::AreaRect(const BodyArea& a) const { return R(a.x, a.y, a.w, a.h).toRect(); }

int SimBodyWindow::HitTest(QPoint pt) const {
  // The rectangle is widened by one pixel to the right and below, so rounding leaves no gap
  // between neighbours. A point in two areas goes to the one listed first. Since 0 is no area's
  // number, it stands for none.
  for (const auto& a : kBodyAreas)
    if (AreaRect(a).adjusted(0, 0, 1, 1).contains(pt)) return a.id;
  return 0;
}

void SimBodyWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), kBack);
  QFont f = font();
  f.setPointSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(kLine);
  p.drawText(R(7, 6, 260, 14), Qt::AlignCenter, "Left");
  p.drawText(R(263, 6, 280, 14), Qt::AlignCenter, "Front");
  p.drawText(R(542, 6, 260, 14), Qt::AlignCenter, "Right");
  DrawStand(p, 7, 23, false);
  DrawFrontStand(p);
  DrawStand(p, 542, 23, true);
  for (const auto& a : kBodyAreas) DrawControl(p, a, a.id == hover_, a.id == hover_ && pressed_);
  if (hover_) {
    const BodyArea* a = FindBodyArea(hover_);
    // The lookup is used without a null test, so hover_ must be 0 or a number from the area table.
    // HitTest returns nothing else, and other code that sets it has to keep to this.
    const QRect r = AreaRect(*a);
    QFont lf = font();
    lf.setPointSize(11);
    p.setFont(lf);
    const QString t = Latin(rules_.Label(hover_));
    const QRect tr = p.fontMetrics().boundingRect(t).adjusted(-6, -3, 6, 3);
    // The label goes above its area, or below it if it would leave the top of the window. One that
    // would run past the right edge is pushed back to end two pixels inside it, as happens to long
    // labels in the right view.
    QRect box(r.left(), r.top() - tr.height() - 4, tr.width(), tr.height());
    if (box.top() < 0) box.moveTop(r.bottom() + 4);
    if (box.right() > width()) box.moveRight(width() - 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 250, 240));
    p.drawRoundedRect(box, 4, 4);
    p.setPen(QColor(0, 0, 200));
    p.drawText(box, Qt::AlignCenter, t);
  }
}

void SimBodyWindow::Stop() { repeat_.stop(); }

// Serves both the first press and the repeats. The old timer is stopped first, so at most one
// repeat is pending, and a new one is armed only while the button is still held. The beep sounds
// for the press alone, not for its repeats.
void SimBodyWindow::Act(bool first) {
  Stop();
  bool beep = false;
  const int next = rules_.Press(hover_, first, &beep);
  if (beep && first) QApplication::beep();
  if (next > 0 && pressed_) repeat_.start(next);
}

void SimBodyWindow::mouseMoveEvent(QMouseEvent* e) {
  const int h = HitTest(e->position().toPoint());
  if (h != hover_) {
    // Moving onto another area cancels the press.
    if (pressed_ && hover_) {
      // The button may still be down, but the new area does nothing until it is pressed afresh.
      pressed_ = false;
      Stop();
    }
    hover_ = h;
    update();
  }
}

void SimBodyWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !hover_) return;
  pressed_ = true;
  update();
  Act(true);
}

void SimBodyWindow::mouseReleaseEvent(QMouseEvent*) {
  pressed_ = false;
  Stop();
  update();
}

// Clears the hover as well, so the label does not stay behind when the mouse has gone.
void SimBodyWindow::leaveEvent(QEvent*) {
  pressed_ = false;
  Stop();
  hover_ = 0;
  update();
}

// Closing only hides the window, so the same object can be shown again. The timer is stopped here
// because a hidden window may get no release event to do it.
void SimBodyWindow::closeEvent(QCloseEvent* e) {
  Stop();
  e->ignore();
  hide();
}

}  // namespace ka7::simwin

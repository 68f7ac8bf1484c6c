#include "SimBodyWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "SimWidgets.h"

namespace ka7::simwin {

namespace {
constexpr double kSx = 1.6, kSy = 1.8;  // dialog units to pixels
const QColor kBack(24, 28, 34), kLine(200, 214, 224), kDim(110, 124, 136), kHover(255, 190, 60);

QRectF R(double x, double y, double w, double h) { return QRectF(x * kSx, y * kSy, w * kSx, h * kSy); }

// Side view of the stand, drawn in the box (x, y, 260 x 168 units); mirrored for the right side.
void DrawSide(QPainter& p, double x0, double y0, bool mirror) {
  p.save();
  p.translate(x0 * kSx, y0 * kSy);
  if (mirror) {
    p.translate(260 * kSx, 0);
    p.scale(-1, 1);
  }
  p.scale(kSx, kSy);
  QPen pen(kLine, 1.4 / kSx);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Base, pillar, arm and head.
  p.drawRoundedRect(QRectF(20, 140, 220, 18), 3, 3);
  p.drawRoundedRect(QRectF(170, 30, 34, 112), 4, 4);
  p.drawRoundedRect(QRectF(70, 22, 140, 18), 4, 4);
  // Eyepiece tube.
  QPainterPath tube;
  tube.moveTo(90, 22);
  tube.lineTo(70, 2);
  tube.lineTo(82, -4);
  tube.lineTo(104, 22);
  p.drawPath(tube);
  // Nosepiece and objectives.
  p.drawRect(QRectF(86, 40, 40, 8));
  for (int i = 0; i < 3; ++i) p.drawRect(QRectF(90 + 12 * i, 48, 7, 14));
  // Stage with its carrier.
  p.drawRect(QRectF(40, 70, 130, 8));
  p.drawLine(QPointF(170, 74), QPointF(186, 74));
  // Condenser under the stage.
  p.drawRect(QRectF(92, 80, 30, 10));
  // Focus knobs: coarse and fine.
  p.setPen(QPen(kDim, 1.2 / kSx));
  p.drawEllipse(QPointF(187, 95), 16, 16);
  p.drawEllipse(QPointF(187, 95), 8, 8);
  p.restore();
}

void DrawFront(QPainter& p) {
  p.save();
  p.translate(263 * kSx, 24 * kSy);
  p.scale(kSx, kSy);
  p.setPen(QPen(kLine, 1.4 / kSx));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(20, 140, 240, 18), 3, 3);   // base
  p.drawRoundedRect(QRectF(105, 20, 70, 122), 4, 4);   // body column
  p.drawRoundedRect(QRectF(85, 8, 110, 14), 4, 4);     // head
  p.drawLine(QPointF(120, 8), QPointF(112, -6));       // eyepieces
  p.drawLine(QPointF(160, 8), QPointF(168, -6));
  p.drawEllipse(QPointF(140, 60), 26, 8);              // nosepiece ring
  p.drawRect(QRectF(55, 88, 170, 8));                  // stage
  p.restore();
}

}  // namespace

SimBodyWindow::SimBodyWindow(sim::CKa7SimData& store, sim::CKa7SimCmdEvent& main, QWidget* owner)
    : QWidget(owner, Qt::Window), rules_(store, main) {
  setWindowTitle("Body");
  setFixedSize(static_cast<int>(809 * kSx), static_cast<int>(198 * kSy));
  setMouseTracking(true);
  repeat_.setSingleShot(true);
  connect(&repeat_, &QTimer::timeout, this, [this] {
    if (pressed_ && hover_) Act(false);
  });
}

QRect SimBodyWindow::AreaRect(const BodyArea& a) const { return R(a.x, a.y, a.w, a.h).toRect(); }

int SimBodyWindow::HitTest(QPoint pt) const {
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
  DrawSide(p, 7, 23, false);
  DrawFront(p);
  DrawSide(p, 542, 23, true);
  // The keys and knobs: quiet outlines, the hovered one lit.
  for (const auto& a : kBodyAreas) {
    const QRect r = AreaRect(a);
    const bool h = a.id == hover_;
    p.setPen(QPen(h ? kHover : kDim, h ? 2.0 : 1.0, h ? Qt::SolidLine : Qt::DotLine));
    p.setBrush(h && pressed_ ? QColor(255, 190, 60, 90) : Qt::NoBrush);
    p.drawRoundedRect(r, 3, 3);
  }
  if (hover_) {
    const BodyArea* a = FindBodyArea(hover_);
    const QRect r = AreaRect(*a);
    QFont lf = font();
    lf.setPointSize(11);
    p.setFont(lf);
    const QString t = Latin(rules_.Label(hover_));
    const QRect tr = p.fontMetrics().boundingRect(t).adjusted(-6, -3, 6, 3);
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

void SimBodyWindow::leaveEvent(QEvent*) {
  pressed_ = false;
  Stop();
  hover_ = 0;
  update();
}

void SimBodyWindow::closeEvent(QCloseEvent* e) {
  Stop();
  e->ignore();
  hide();
}

}  // namespace ka7::simwin

/*
 * Connects Qt's mouse events, timers and viewport size to the gesture engine, and holds the zoom,
 * the coordinate mapping and the camera picture that the subclasses paint over. Mouse positions go
 * to the engine in viewport pixels; its hooks come back either as signals or, for a view drag, as
 * a move of the view's centre. Zoom changes take two steps: dZoom is set first, and ApplyZoom then
 * puts it into the view's transform.
 */
#include "FrameGraphicBase.h"

#include "QmcData.h"
#include "SkinEnv.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>


class FrameGraphicBase::OwnClock : public GestureClock {
 public:
  OwnClock() { timer.start(); }
  int64_t NowMs() const override { return timer.elapsed(); }
  QElapsedTimer timer;
};

class FrameGraphicBase::OwnTimers : public GestureTimers {
 public:
  explicit OwnTimers(FrameGraphicBase* view) : view_(view) {}
  QTimer& Of(Id id) const { return id == kTap ? view_->tmrTap : view_->tmrHold; }
  void Start(Id id, int ms) override { Of(id).start(ms); }
  void Stop(Id id) override { Of(id).stop(); }
  bool IsActive(Id id) const override { return Of(id).isActive(); }
  // QTimer reports -1 for a timer that is not running; the clamp turns that into 0.
  int RemainingMs(Id id) const override { return std::max(0, Of(id).remainingTime()); }

 private:
  FrameGraphicBase* view_;
};

// The engine base is built before the members exist, so it starts with null pointers and gets the
// view's own clock and timers here.
FrameGraphicBase::FrameGraphicBase(QWidget* parent)
    : QGraphicsView(parent), GestureEngine(nullptr, nullptr) {
  ownClock_ = std::make_unique<OwnClock>();
  ownTimers_ = std::make_unique<OwnTimers>(this);
  SetClock(ownClock_.get());
  SetTimers(ownTimers_.get());
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The user cannot scroll with the hidden bars, but centerOn still moves the view through their
  // values.
  horizontalScrollBar()->setEnabled(false);
  verticalScrollBar()->setEnabled(false);
  tmrHold.setInterval(kHoldMs);
  tmrTap.setInterval(kTapMs);
  connect(&tmrHold, &QTimer::timeout, this, &FrameGraphicBase::execTrackStart, Qt::DirectConnection);
  connect(&tmrTap, &QTimer::timeout, this, &FrameGraphicBase::tapTimeout, Qt::DirectConnection);
}

FrameGraphicBase::~FrameGraphicBase() {
  tmrHold.stop();
  tmrTap.stop();
}

void FrameGraphicBase::SetGestureClock(GestureClock* clock) { SetClock(clock ? clock : ownClock_.get()); }
void FrameGraphicBase::SetGestureTimers(GestureTimers* timers) { SetTimers(timers ? timers : ownTimers_.get()); }

void FrameGraphicBase::execTrackStart() { ExecTrackStart(); }
void FrameGraphicBase::tapTimeout() { TimerFired(GestureTimers::kTap); }

QSize FrameGraphicBase::GestureViewport() const { return viewport()->size(); }

bool FrameGraphicBase::ZEscaped() const { return g_sData.iZEscape != 0; }

void FrameGraphicBase::mousePressEvent(QMouseEvent* event) {
  Press(event->pos(), event->modifiers() & Qt::ControlModifier, ZEscaped());
}

void FrameGraphicBase::mouseMoveEvent(QMouseEvent* event) { Move(event->pos()); }

void FrameGraphicBase::mouseReleaseEvent(QMouseEvent* event) {
  Release(event->pos(), event->modifiers() & Qt::ControlModifier);
}

void FrameGraphicBase::OnViewDragBegin() { ptfDragCentre = mapToScene(viewport()->rect().center()); }

void FrameGraphicBase::OnViewDragStep() {
  if (!(dZoom > dBaseZoom)) return;
  // Each step starts again from the centre saved at the beginning of the drag, so rounding does
  // not add up. Both points are mapped with the same scroll position, which cancels out: at a
  // scale of 2, a drag of 40 pixels to the right moves the centre by -20 in x.
  QPointF centre = ptfDragCentre + mapToScene(ptStart) - mapToScene(ptCurrent);
  if (bVerticalOnly) centre.setX(0);
  ptfViewCentre = centre;
  centerOn(centre);
  emit doScrollUpdated();
}

void FrameGraphicBase::SetBackgroundPixmap(const QPixmap* pixmap) {
  // The view keeps a copy of its own; null removes the picture.
  pBackground.reset(pixmap ? new QPixmap(*pixmap) : nullptr);
  viewport()->update();
}

// Swaps between the base zoom and the last other one: with base 1 and zoom 4, the first call
// stores 4 and goes to 1, the second returns to 4.
void FrameGraphicBase::ToggleZoom() {
  if (iViewMode != 1) return;
  if (dZoom == dBaseZoom) {
    dZoom = dOtherZoom;
  } else {
    dOtherZoom = dZoom;
    dZoom = dBaseZoom;
  }
  viewport()->update();
}

double FrameGraphicBase::ApplyZoom() {
  const double factor = iViewMode == 1 ? dZoom : dBaseZoom;
  resetTransform();
  scale(factor, factor);
  return factor;
}

void FrameGraphicBase::CenterOn(const QPointF& centre) {
  ptfViewCentre = centre;
  centerOn(centre);
}

void FrameGraphicBase::SetMarkedMemory(int kind, int index) {
  iMarkKind = kind;
  iMarkIndex = index;
}

double FrameGraphicBase::ToScene(int value) const { return value * dSceneScale; }

// Scene y grows downward and stage values grow upward, so the value is mirrored within the scene
// rectangle: from 0 to 1000 at scale 1, 300 lands at 700. The rectangle must be set before this is
// used.
double FrameGraphicBase::ToSceneY(int value) const {
  const QRectF r = sceneRect();
  return r.top() + r.bottom() - value * dSceneScale;
}

QGraphicsScene* FrameGraphicBase::PrepareScene() {
  auto* found = findChild<QGraphicsScene*>(QStringLiteral("scene"));
  if (found) {
    found->clear();
    return found;
  }
  auto* scene = new QGraphicsScene(this);
  scene->setObjectName(QStringLiteral("scene"));
  setScene(scene);
  return scene;
}

// The painter ends with this function, which lets a subclass open its own on the same viewport
// afterwards.
void FrameGraphicBase::PaintBackground() {
  if (iViewMode != 0 || !pBackground) return;
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawPixmap(rcBackground, *pBackground);
  if (g_appConfig.cropCrossLine) {
    p.setPen(QPen(QColor(0x33, 0xcc, 0x33), static_cast<int>(UiScale)));
    const QPoint c = rcBackground.center();
    p.drawLine(QPoint(c.x(), rcBackground.top()), QPoint(c.x(), rcBackground.bottom()));
    p.drawLine(QPoint(rcBackground.left(), c.y()), QPoint(rcBackground.right(), c.y()));
  }
}

// QGraphicsView's painting is not called, so items put into the scene would not appear.
void FrameGraphicBase::paintEvent(QPaintEvent*) { PaintBackground(); }

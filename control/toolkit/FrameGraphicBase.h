#pragma once
// The touch surface of the stage page: a graphics view whose scene is only a
// coordinate system. In pad mode a drag is a track gesture and a tap followed by
// a swipe a page or depth swipe; in view mode a drag moves the zoomed view.
#include "GestureEngine.h"

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QPixmap>
#include <QTimer>
#include <memory>

class QGraphicsScene;

class FrameGraphicBase : public QGraphicsView, public GestureEngine {
  Q_OBJECT
 public:
  explicit FrameGraphicBase(QWidget* parent = nullptr);
  ~FrameGraphicBase() override;

  QTimer tmrHold;
  QTimer tmrTap;
  int iMarkKind = -1;
  int iMarkIndex = -1;
  double dBaseZoom = 1.0;
  double dZoom = 1.0;
  double dOtherZoom = 1.0;
  double dSceneScale = 1.0;
  QPointF ptfViewCentre;
  QPointF ptfDragCentre;
  std::unique_ptr<QPixmap> pBackground;
  QRect rcBackground;

  void SetBackgroundPixmap(const QPixmap* pixmap);
  void ToggleZoom();
  double ApplyZoom();
  void CenterOn(const QPointF& centre);
  void SetMarkedMemory(int kind, int index);
  double ToScene(int value) const;
  double ToSceneY(int value) const;
  QGraphicsScene* PrepareScene();

  // Tests replace the clock and the timers (null: the view's own).
  void SetGestureClock(GestureClock* clock);
  void SetGestureTimers(GestureTimers* timers);

 signals:
  void doTrackStart();
  void doTrackUpdate(QPoint ptDiff);
  void doTrackEnd(QPoint ptDiff);
  void doPageScroll(int iDirection, int iTime, int iDistance);
  void doDepthScroll(int iDirection, int iTime, int iDistance);
  void doScrollUpdated();

 public slots:
  void execTrackStart();
  void tapTimeout();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

  bool GestureEnabled() const override { return isEnabled(); }
  QSize GestureViewport() const override;
  void OnTrackStart() override { emit doTrackStart(); }
  void OnTrackUpdate(QPoint diff) override { emit doTrackUpdate(diff); }
  void OnTrackEnd(QPoint diff) override { emit doTrackEnd(diff); }
  void OnPageScroll(int d, int t, int s) override { emit doPageScroll(d, t, s); }
  void OnDepthScroll(int d, int t, int s) override { emit doDepthScroll(d, t, s); }
  void OnViewDragBegin() override;
  void OnViewDragStep() override;
  // The Z escape field of the body's data (Control does not switch the gauge while escaped).
  virtual bool ZEscaped() const;
  // Paints the camera picture in pad mode (the subclasses paint on top).
  void PaintBackground();

 private:
  class OwnClock;
  class OwnTimers;
  std::unique_ptr<OwnClock> ownClock_;
  std::unique_ptr<OwnTimers> ownTimers_;
};

#pragma once
// The gesture rules of the stage's touch surfaces: tap, hold, track and swipe,
// on a clock and two timers that tests replace. The view forwards its mouse
// events here and turns the hooks into its signals.
#include <QPoint>
#include <QSize>
#include <cstdint>

class GestureClock {
 public:
  virtual ~GestureClock() = default;
  virtual int64_t NowMs() const = 0;
};

// Two one-shot timers by id; the owner calls GestureEngine::TimerFired when one expires.
class GestureTimers {
 public:
  enum Id { kTap = 0, kHold = 1 };
  virtual ~GestureTimers() = default;
  virtual void Start(Id id, int intervalMs) = 0;
  virtual void Stop(Id id) = 0;
  virtual bool IsActive(Id id) const = 0;
  virtual int RemainingMs(Id id) const = 0;
};

class GestureEngine {
 public:
  static constexpr int kTapMs = 100;
  static constexpr int kTapWindowMs = 300;
  static constexpr int kHoldMs = 500;
  static constexpr int kUpdateMs = 50;

  GestureEngine(GestureClock* clock, GestureTimers* timers);
  virtual ~GestureEngine() = default;

  bool bTracking = false;
  QPoint ptStart;
  QPoint ptCurrent;
  bool bVerticalOnly = false;
  bool bVerticalByControl = true;
  QPoint ptPress;
  QPoint ptLastMove;
  int iViewMode = 0;
  QPoint ptLastSent;
  bool bTapped = false;

  // Input. `controlHeld`: the Control key; `zEscaped`: the Z escape field is non-zero.
  void Press(QPoint pos, bool controlHeld, bool zEscaped);
  void Move(QPoint pos);
  void Release(QPoint pos, bool controlHeld);
  void TimerFired(GestureTimers::Id id);
  // Continues the running gesture with the point.
  void TrackMoveTo(QPoint point);
  // Starts a gesture from the press point (the timers' end, or at once in view mode).
  void ExecTrackStart();
  // The drag in per cent of the viewport, x 0 when vertical only.
  QPoint GestureVector() const;

  void SetClock(GestureClock* clock) { clock_ = clock; }
  void SetTimers(GestureTimers* timers) { timers_ = timers; }

 protected:
  virtual bool GestureEnabled() const { return true; }
  virtual QSize GestureViewport() const = 0;
  virtual void OnTrackStart() {}
  virtual void OnTrackUpdate(QPoint diff) {}
  virtual void OnTrackEnd(QPoint diff) {}
  virtual void OnPageScroll(int direction, int timeMs, int distance) {}
  virtual void OnDepthScroll(int direction, int timeMs, int distance) {}
  // View mode: a drag begins (remember the centre) and a drag step.
  virtual void OnViewDragBegin() {}
  virtual void OnViewDragStep() {}

 private:
  GestureClock* clock_;
  GestureTimers* timers_;
  int64_t updateStamp_ = 0;
  int64_t tapStamp_ = 0;
};

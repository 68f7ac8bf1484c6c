/*
 * Turns presses, moves, releases and timer ends into tracked gestures, swipes or view drags.
 * Outside view mode 1 a press waits on a timer: held for 100 ms it becomes a tracked gesture,
 * released sooner it is a tap that arms a swipe for a second press within 300 ms. View mode 1
 * skips the timers and drags at once. bTracking and bTapped carry the state from one call to the
 * next.
 */
#include "GestureEngine.h"

#include "SkinEnv.h"

#include <algorithm>
#include <cmath>

GestureEngine::GestureEngine(GestureClock* clock, GestureTimers* timers) : clock_(clock), timers_(timers) {
  tapStamp_ = clock_ ? clock_->NowMs() : 0;
}

void GestureEngine::Press(QPoint pos, bool controlHeld, bool zEscaped) {
  if (bVerticalByControl && !zEscaped) bVerticalOnly = controlHeld;
  ptPress = pos;
  ptLastMove = pos;
  if (iViewMode == 1) {
    ExecTrackStart();
    return;
  }
  // The second press after a tap gets 500 ms: released within them it can be a swipe, held through
  // them it starts a gesture.
  if (bTapped && clock_->NowMs() - tapStamp_ <= kTapWindowMs) {
    timers_->Start(GestureTimers::kHold, kHoldMs);
    return;
  }
  bTapped = false;
  timers_->Start(GestureTimers::kTap, kTapMs);
}

void GestureEngine::TimerFired(GestureTimers::Id id) {
  if (id == GestureTimers::kTap) timers_->Stop(GestureTimers::kTap);
  // Both the tap timer (a press held past 100 ms) and the hold timer start a gesture.
  ExecTrackStart();
}

void GestureEngine::ExecTrackStart() {
  if (timers_->IsActive(GestureTimers::kHold)) timers_->Stop(GestureTimers::kHold);
  if (!GestureEnabled()) return;
  bTracking = true;
  ptStart = ptPress;
  ptCurrent = ptPress;
  if (iViewMode == 0) {
    ptLastSent = QPoint(0, 0);
    OnTrackStart();
    // Counts from the start, so the first update comes no sooner than 50 ms after it.
    updateStamp_ = clock_->NowMs();
  } else {
    OnViewDragBegin();
  }
  if (ptLastMove != ptPress) TrackMoveTo(ptLastMove);
}

void GestureEngine::Move(QPoint pos) {
  ptLastMove = pos;
  TrackMoveTo(pos);
}

void GestureEngine::TrackMoveTo(QPoint point) {
  if (!bTracking) return;
  ptCurrent = point;
  if (iViewMode == 1) {
    OnViewDragStep();
    return;
  }
  const int64_t now = clock_->NowMs();
  // Moves within 50 ms of the last check are not sent; Release still reports the final vector.
  if (now - updateStamp_ < kUpdateMs) return;
  if (bVerticalOnly) ptCurrent.setX(ptStart.x());
  const QPoint v = GestureVector();
  if (v != ptLastSent) {
    OnTrackUpdate(v);
    ptLastSent = v;
  }
  updateStamp_ = now;
}

void GestureEngine::Release(QPoint pos, bool controlHeld) {
  if (bTracking) {
    bTracking = false;
    ptCurrent = pos;
    if (iViewMode == 1) {
      OnViewDragStep();
    } else {
      if (bVerticalOnly) ptCurrent.setX(ptStart.x());
      OnTrackEnd(GestureVector());
    }
    return;
  }
  if (timers_->IsActive(GestureTimers::kTap)) {
    timers_->Stop(GestureTimers::kTap);
    bTapped = true;
    tapStamp_ = clock_->NowMs();
    return;
  }
  if (!bTapped) return;
  // Time since the second press: with 380 ms left of 500 the swipe took 120 ms.
  const int time = kHoldMs - timers_->RemainingMs(GestureTimers::kHold);
  timers_->Stop(GestureTimers::kHold);
  const int dx = pos.x() - ptPress.x();
  const int dy = pos.y() - ptPress.y();
  const int64_t sum = static_cast<int64_t>(dx) * dx + static_cast<int64_t>(dy) * dy;
  const int distance = static_cast<int>(std::sqrt(static_cast<double>(sum)));
  if (iViewMode == 0 && IsBeyondDragThreshold(dx, dy)) {
    const double angle = VectorAngleDegrees(dx, dy);
    if (!bVerticalOnly && !controlHeld)
      OnPageScroll(AngleToDirection8(angle), time, distance);
    else
      OnDepthScroll(AngleToHalfPlane(angle), time, distance);
  }
  bTapped = false;
}

QPoint GestureEngine::GestureVector() const {
  const QSize vp = GestureViewport();
  const int dx = ptCurrent.x() - ptStart.x();
  const int dy = ptCurrent.y() - ptStart.y();
  // Integer per cent, cut toward zero: 50 px on a 200 px wide viewport give 25. Longer drags stop
  // at 100, and an empty viewport gives 0 instead of a division by zero.
  int x = vp.width() > 0 ? std::clamp(dx * 100 / vp.width(), -100, 100) : 0;
  const int y = vp.height() > 0 ? std::clamp(dy * 100 / vp.height(), -100, 100) : 0;
  if (bVerticalOnly) x = 0;
  return QPoint(x, y);
}

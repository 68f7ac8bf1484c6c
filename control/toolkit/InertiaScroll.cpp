/*
 * Collects the positions of a drag and turns its last movement into a slowing scroll on a
 * QTimeLine. Stop must come before a drag's first sample, as it restarts the clock and empties the
 * list. StartInertiaScroll then uses up the samples and sets the time line, which ScrollBy can run
 * again for another distance.
 */
#include "InertiaScroll.h"

#include <QDebug>
#include <QEasingCurve>

#include <cmath>
#include <cstdlib>

InertiaScroll::InertiaScroll(QObject* parent) : QObject(parent), timeLine_(new QTimeLine(1000, this)) {
  elapsed_.start();
}

void InertiaScroll::SetClock(Clock clock, std::function<void()> restart) {
  clock_ = std::move(clock);
  restart_ = std::move(restart);
}

qint64 InertiaScroll::Now() const { return clock_ ? clock_() : elapsed_.elapsed(); }

void InertiaScroll::RestartClock() {
  if (restart_) restart_();
  elapsed_.restart();
}

void InertiaScroll::AddSample(int position, bool first) {
  samples_.push_back(Sample{first ? 0 : Now(), position});
}

void InertiaScroll::Stop() {
  if (timeLine_->state() == QTimeLine::Running) timeLine_->stop();
  RestartClock();
  samples_.clear();
}

void InertiaScroll::SetMultiplier(int level) {
  switch (level) {
    case 1: multiplier_ = 2.0; break;
    case 2: multiplier_ = 3.0; break;
    case 3: multiplier_ = 4.0; break;
    default: multiplier_ = 1.0; break;
  }
}

bool InertiaScroll::StartInertiaScroll(bool prepareOnly) {
  const int n = static_cast<int>(samples_.size());
  if (n < 2) return false;
  const Sample last = samples_.back();
  qDebug().nospace() << "### StartInertiaScroll, count:" << n << ", elapsed:" << last.time - samples_.front().time
                     << ", diff:" << (samples_.front().position - last.position) / scale_;

  // The fling ignores everything before the last pause of two consecutive
  // steps shorter than d.
  const int d = static_cast<int>(2 * scale_);
  // Walks back from the release. At scale 1, positions 0, 40, 41, 42, 80, 120 with distinct times
  // have two steps of 1 px in a row, so start ends at the sample 41. Steps between samples of
  // equal time neither count nor reset.
  int start = n - 1;
  int slow = 0;
  bool stopped = false;
  for (int k = n - 1; k >= 1 && !stopped; --k) {
    const Sample& a = samples_[static_cast<size_t>(k - 1)];
    const Sample& b = samples_[static_cast<size_t>(k)];
    if (a.time != b.time) {
      if (std::abs(a.position - b.position) < d) {
        if (++slow >= 2) {
          start = k;
          stopped = true;
          break;
        }
      } else {
        slow = 0;
      }
    }
    start = k - 1;
  }
  // Without a pause the whole drag counts, cut below to the samples less than 500 ms before the
  // last.
  if (!stopped) start = 0;
  while (start < n - 1 && last.time - samples_[static_cast<size_t>(start)].time >= 500) ++start;

  const Sample first = samples_[static_cast<size_t>(start)];
  const qint64 elapsed = last.time - first.time;
  const int distance = first.position - last.position;
  qDebug().nospace() << "### StartInertiaScroll, start index:" << start << ", elapsed:" << elapsed
                     << ", diff:" << static_cast<int>(distance / scale_);

  if (timeLine_->state() == QTimeLine::Running) timeLine_->stop();
  RestartClock();
  samples_.clear();

  if (elapsed < 1) return false;
  if (std::abs(distance) < static_cast<int>(50 * scale_)) return false;

  // Quicker drags run further: 100 px in 100 ms give exponent 2, and multiplier 2 makes that 400
  // px in 400 ms. From 300 ms on the factor is 1.
  double exponent = (300.0 - static_cast<double>(elapsed)) / 100.0;
  if (exponent <= 0) exponent = 0;
  const double factor = std::pow(multiplier_, exponent);
  const int flingDistance = static_cast<int>(distance * factor);
  const int flingTime = static_cast<int>(static_cast<double>(elapsed) * factor);
  qDebug().nospace() << "####### StartInertiaScroll. param:" << exponent << ", multiplier:" << factor
                     << ", time:" << flingTime << ", scroll:" << flingDistance / scale_;

  timeLine_->setDuration(flingTime);
  timeLine_->setFrameRange(flingDistance < 1 ? -1 : 1, flingDistance);
  timeLine_->setEasingCurve(QEasingCurve(QEasingCurve::OutCurve));
  // With prepareOnly the time line is set but not started, so EndFrame can be read and ScrollBy
  // called later.
  if (!prepareOnly) timeLine_->start();
  return true;
}

void InertiaScroll::ScrollBy(int distance) {
  const int duration = timeLine_->duration();
  const int end = timeLine_->endFrame();
  if (duration == 0 || end == 0) return;
  // Keeps the fling's average speed: 400 frames in 400 ms scaled to a distance of 100 take 100 ms.
  const int time = static_cast<int>(std::abs(distance) * static_cast<double>(duration) / std::abs(end));
  timeLine_->setDuration(time > 1 ? time : 1);
  timeLine_->setEndFrame(distance);
  timeLine_->start();
}

#pragma once
// Kinetic scrolling along one axis: the drag's positions are sampled with
// their times; on release the last movement decides on a fling, which a time
// line plays out as scroll offsets that slow down toward the end.
#include <QElapsedTimer>
#include <QObject>
#include <QTimeLine>

#include <functional>
#include <vector>

class InertiaScroll : public QObject {
  Q_OBJECT
 public:
  struct Sample {
    qint64 time;  // ms on the scroller's clock; 0 for the first sample of a drag
    int position;
  };
  // Milliseconds since the last restart; tests give their own clock.
  using Clock = std::function<qint64()>;

  explicit InertiaScroll(QObject* parent = nullptr);

  void AddSample(int position, bool first);
  void Stop();
  void SetMultiplier(int level);
  bool StartInertiaScroll(bool prepareOnly);
  int EndFrame() const { return timeLine_->endFrame(); }
  void ScrollBy(int distance);

  QTimeLine* timeLine() const { return timeLine_; }
  double multiplier() const { return multiplier_; }
  const std::vector<Sample>& samples() const { return samples_; }

  // Replaces the elapsed timer: `clock` returns ms and `restart` resets its zero.
  void SetClock(Clock clock, std::function<void()> restart);
  // UI scale the pixel thresholds are multiplied by (1.0 unless set).
  void SetScale(double scale) { scale_ = scale; }

 private:
  qint64 Now() const;
  void RestartClock();

  QTimeLine* timeLine_;
  QElapsedTimer elapsed_;
  std::vector<Sample> samples_;
  double multiplier_ = 2.0;
  double scale_ = 1.0;
  Clock clock_;
  std::function<void()> restart_;
};

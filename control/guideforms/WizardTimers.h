#pragma once
// The guide wizard's two timers (the wait for the body, the AutoShot walk) and
// the clock of its sends. The form uses the real ones; tests drive a manual
// set by hand, so that no test sleeps through the 5000, 1200 and 8000 ms.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class WizardTimers {
 public:
  enum Id : int { kWait = 0, kAutoShot = 1 };
  virtual ~WizardTimers() = default;
  // (Re)arms a timer for one shot after `ms`; a timer that fires is stopped.
  virtual void Start(int id, int ms) = 0;
  virtual void Stop(int id) = 0;
  virtual bool Active(int id) const = 0;
  // Monotonic milliseconds.
  virtual qint64 NowMs() const = 0;

  // The form's timer handler; every timer leads there.
  std::function<void()> fire;
};

class QtWizardTimers : public QObject, public WizardTimers {
 public:
  explicit QtWizardTimers(QObject* parent = nullptr);
  void Start(int id, int ms) override;
  void Stop(int id) override;
  bool Active(int id) const override;
  qint64 NowMs() const override { return clock_.elapsed(); }

 private:
  QTimer timers_[2];
  QElapsedTimer clock_;
};

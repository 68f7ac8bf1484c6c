#pragma once
// Time as the link's queue and live check see it: a monotonic millisecond
// clock that tests replace, and an elapsed-time mark over it.
#include <QtGlobal>

class LinkClock {
 public:
  virtual ~LinkClock() = default;
  virtual qint64 NowMs() const = 0;
};

// The process's monotonic clock.
const LinkClock& SteadyLinkClock();

// Time since the last start(), on the clock given (the steady one by default).
class LinkElapsed {
 public:
  void SetClock(const LinkClock* clock) { clock_ = clock; }
  void start() { start_ = Now(); }
  qint64 elapsed() const { return Now() - start_; }

 private:
  qint64 Now() const { return (clock_ ? *clock_ : SteadyLinkClock()).NowMs(); }
  const LinkClock* clock_ = nullptr;
  qint64 start_ = 0;
};

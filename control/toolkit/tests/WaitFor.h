#pragma once
// Waits for a state, never a fixed time: runs the event loop until `until`
// holds or `ms` have passed, sleeping a little between looks so that a wait
// for another process does not spin.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <functional>

inline bool WaitFor(int ms, const std::function<bool()>& until) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    if (until()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (until()) return true;
    QThread::msleep(2);
  }
  return until();
}

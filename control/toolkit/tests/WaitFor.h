#pragma once
// Waits for a state, never a fixed time: runs the event loop until `until`
// holds or `ms` have passed, sleeping a little between looks so that a wait
// for another process does not spin.

#include <QCoreApplication>
#include <QObject>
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

// Runs the events posted so far, with a bound: once it returns true, what a
// step handed on to a later turn of the event loop has run.
inline bool RunEventsPostedSoFar(int ms = 5000) {
  QObject marker;
  bool reached = false;
  QMetaObject::invokeMethod(&marker, [&reached] { reached = true; }, Qt::QueuedConnection);
  return WaitFor(ms, [&reached] { return reached; });
}

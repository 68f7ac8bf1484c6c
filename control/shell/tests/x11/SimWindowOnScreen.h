#pragma once
// The simulated body's own window (scripts/run-control --sim-window) beside the
// program under the tests' bare X server: shown by a second host of the body,
// found among the server's windows, tapped through xdotool as a finger taps
// (the pointer jumps to the point and clicks).
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QPoint>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <vector>

#include "XServerTest.h"

namespace xtest {

// Presses of the mouse that reach a widget of `window`.
class PressCounter : public QObject {
 public:
  explicit PressCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~PressCounter() override { qApp->removeEventFilter(this); }
  int presses = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_)
      ++presses;
    return false;
  }

 private:
  QWidget* window_;
};

inline bool PointerTo(const QPoint& at) {
  return XdoTool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                  QString::number(at.y())});
}

inline bool TapAt(const QPoint& at) {
  return XdoTool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                  QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Where `id` stands in the server's stacking order (bottom 0), -1 when not mapped.
inline int StackPlace(XView& view, uint64_t id) {
  const std::vector<uint64_t> stack = view.MappedStack();
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i] == id) return int(i);
  return -1;
}

// Hides whatever dialog a tap on the program opened, so that the next taps land
// on its window again.
inline void HideDialogsBut(const QWidget* window) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != window && w->isVisible() && qobject_cast<QDialog*>(w)) w->hide();
}

// The simulator window as scripts/run-control --sim-window shows it: a second
// host of the body (ka7simwindow) asks for it for as long as this process lives.
class SimWindowShown {
 public:
  SimWindowShown() {
    shower_.setProgram(QStringLiteral(KA7_SIM_WINDOW_TOOL));
    shower_.setArguments({QStringLiteral("--while"), QString::number(QCoreApplication::applicationPid())});
    shower_.setProcessChannelMode(QProcess::ForwardedChannels);
    shower_.start();
    started_ = shower_.waitForStarted(10000);
  }
  ~SimWindowShown() {
    shower_.terminate();
    if (!shower_.waitForFinished(20000)) shower_.kill();
    shower_.waitForFinished(5000);
  }
  SimWindowShown(const SimWindowShown&) = delete;
  SimWindowShown& operator=(const SimWindowShown&) = delete;

  bool started() const { return started_; }

  // The simulator window's id once the server has mapped it, 0 when it has not
  // within `ms`.
  uint64_t WaitMapped(XView& view, int ms = 60000) {
    uint64_t sim = 0;
    WaitFor(ms, [&] {
      for (uint64_t id : view.MappedStack())
        if (view.Name(id).contains(QStringLiteral("Device simulator"))) sim = id;
      return sim != 0;
    });
    return sim;
  }

 private:
  QProcess shower_;
  bool started_ = false;
};

}  // namespace xtest

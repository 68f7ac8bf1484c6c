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

#include "MainWindow.h"
#include "SimulatedBodyHome.h"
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

// The simulator window as scripts/run-control --sim-window shows it beside the
// program: a second host of the body (ka7simwindow) asks for it for as long as
// this process lives.
class SimWindowShown {
 public:
  SimWindowShown() = default;
  ~SimWindowShown() {
    if (shower_.state() == QProcess::NotRunning) return;
    shower_.terminate();
    if (!shower_.waitForFinished(20000)) shower_.kill();
    shower_.waitForFinished(5000);
  }
  SimWindowShown(const SimWindowShown&) = delete;
  SimWindowShown& operator=(const SimWindowShown&) = delete;

  // Once the program's `window` is on the screen (its splash gone), shows the
  // simulator window and waits until the server has mapped it.
  ::testing::AssertionResult BesideProgram(QWidget& window, XView& view) {
    auto* splash = window.findChild<QDialog*>(QStringLiteral("dialogSplash"));
    if (splash && !WaitFor(60000, [&] { return !splash->isVisible(); }))
      return ::testing::AssertionFailure() << "the splash stays";
    main_ = window.internalWinId();
    if (!WaitFor(5000, [&] { return StackPlace(view, main_) >= 0; }))
      return ::testing::AssertionFailure() << "the program's window is not mapped";
    shower_.setProgram(QStringLiteral(KA7_SIM_WINDOW_TOOL));
    shower_.setArguments({QStringLiteral("--while"), QString::number(QCoreApplication::applicationPid())});
    shower_.setProcessChannelMode(QProcess::ForwardedChannels);
    shower_.start();
    if (!shower_.waitForStarted(10000)) return ::testing::AssertionFailure() << "ka7simwindow does not start";
    WaitFor(60000, [&] {
      for (uint64_t id : view.MappedStack())
        if (view.Name(id).contains(QStringLiteral("Device simulator"))) sim_ = id;
      return sim_ != 0;
    });
    if (!sim_) return ::testing::AssertionFailure() << "the simulator window is not shown: " << StackText(view).toStdString();
    return ::testing::AssertionSuccess();
  }

  uint64_t main() const { return main_; }
  uint64_t sim() const { return sim_; }
  // ka7simwindow's process id (0 when it does not run).
  qint64 pid() const { return shower_.processId(); }

 private:
  QProcess shower_;
  uint64_t main_ = 0, sim_ = 0;
};

// The program on the simulated body as the README's run command starts it, and
// the simulator window beside it.
struct ProgramBesideSimWindow {
  explicit ProgramBesideSimWindow(const char* tag) : program(tag, {}, ProgramStart().Unlimited()) {}

  ::testing::AssertionResult Shown() {
    if (!program.pad()) return ::testing::AssertionFailure() << "the program did not connect";
    if (!view.ok()) return ::testing::AssertionFailure() << "no second connection to the X server";
    return shown.BesideProgram(program.window(), view);
  }
  MainWindow& window() { return program.window(); }

  ProgramOnSimulatedBody program;
  XView view;
  SimWindowShown shown;  // ends first: the body's second host goes before the program
};

}  // namespace xtest

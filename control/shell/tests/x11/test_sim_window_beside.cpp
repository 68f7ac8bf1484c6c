// The simulated body's own window (scripts/run-control --sim-window) on a bare
// X server: it comes up beside the program, under it where the two overlap,
// so that every tap on the program still reaches the program; the window
// comes up while the pointer is over it and goes back under once it has left.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>

#include "FormRemocon.h"
#include "MainWindow.h"
#include "SimulatedBodyHome.h"
#include "XServerTest.h"

namespace {

using xtest::XdoTool;
using xtest::XView;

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

bool PointerTo(const QPoint& at) {
  return XdoTool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                  QString::number(at.y())});
}

bool TapAt(const QPoint& at) {
  return XdoTool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                  QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Where `id` stands in the server's stacking order (bottom 0), -1 when not mapped.
int StackPlace(XView& view, uint64_t id) {
  const std::vector<uint64_t> stack = view.MappedStack();
  for (size_t i = 0; i < stack.size(); ++i)
    if (stack[i] == id) return int(i);
  return -1;
}

}  // namespace

TEST(SimulatorWindowUnderABareXServer, TheProgramStaysOnTopWhereTheyOverlap) {
  KA7_SKIP_WITHOUT_X_SERVER();
  ProgramOnSimulatedBody program("k7xsimwin", {}, ProgramStart().Unlimited());
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr);
  MainWindow& window = program.window();
  auto* splash = window.findChild<QDialog*>(QStringLiteral("dialogSplash"));
  ASSERT_TRUE(!splash || WaitFor(60000, [&] { return !splash->isVisible(); }));
  XView view;
  ASSERT_TRUE(view.ok());
  const uint64_t main = window.internalWinId();
  ASSERT_TRUE(WaitFor(5000, [&] { return StackPlace(view, main) >= 0; }));

  // As scripts/run-control --sim-window shows it: a second host of the body asks for it.
  QProcess shower;
  shower.setProgram(QStringLiteral(KA7_SIM_WINDOW_TOOL));
  shower.setArguments({QStringLiteral("--while"), QString::number(QCoreApplication::applicationPid())});
  shower.setProcessChannelMode(QProcess::ForwardedChannels);
  shower.start();
  ASSERT_TRUE(shower.waitForStarted(10000));
  struct EndShower {
    QProcess& p;
    ~EndShower() {
      p.terminate();
      if (!p.waitForFinished(20000)) p.kill();
      p.waitForFinished(5000);
    }
  } endShower{shower};

  uint64_t sim = 0;
  ASSERT_TRUE(WaitFor(60000, [&] {
    for (uint64_t id : view.MappedStack())
      if (view.Name(id).contains(QStringLiteral("Device simulator"))) sim = id;
    return sim != 0;
  })) << "the simulator window is not shown: " << xtest::StackText(view).toStdString();
  // Its refresh after showing has run: it stays where it is now.
  QElapsedTimer settle;
  settle.start();
  WaitFor(1000, [&] { return settle.elapsed() >= 800; });

  const QRect simRect = view.Geometry(sim), mainRect = view.Geometry(main);
  const QRect both = simRect.intersected(mainRect);
  ASSERT_FALSE(both.isEmpty()) << "on this screen the two overlap";
  EXPECT_LT(StackPlace(view, sim), StackPlace(view, main)) << xtest::StackText(view).toStdString();
  EXPECT_NE(view.FocusTopLevel(), sim) << "the simulator window does not take the keyboard";

  // A tap where the two overlap reaches the program.
  PressCounter counter(&window);
  ASSERT_TRUE(TapAt(both.center()));
  EXPECT_TRUE(WaitFor(3000, [&] { return counter.presses > 0; })) << "the tap went elsewhere";
  // Whatever the tap opened goes, so that the next taps land on the window again.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != &window && w->isVisible() && qobject_cast<QDialog*>(w)) w->hide();
  const int firstPresses = counter.presses;

  // The pointer on the simulator window's own part brings it up whole ...
  const QRect simOnly = QRect(QPoint(mainRect.right() + 1, simRect.top()), simRect.bottomRight());
  ASSERT_FALSE(simOnly.isEmpty());
  ASSERT_TRUE(PointerTo(simOnly.center()));
  EXPECT_TRUE(WaitFor(3000, [&] { return StackPlace(view, sim) > StackPlace(view, main); }))
      << xtest::StackText(view).toStdString();
  // ... and leaving it for the program's own part puts it back under.
  ASSERT_TRUE(PointerTo(QPoint(mainRect.left() + 20, mainRect.top() + 20)));
  EXPECT_TRUE(WaitFor(3000, [&] { return StackPlace(view, sim) < StackPlace(view, main); }))
      << xtest::StackText(view).toStdString();
  ASSERT_TRUE(TapAt(both.center()));
  EXPECT_TRUE(WaitFor(3000, [&] { return counter.presses > firstPresses; })) << "the tap went elsewhere";
}

// The simulated body's own window (scripts/run-control --sim-window) on a bare
// X server: it comes up beside the program, under it where the two overlap,
// so that every tap on the program still reaches the program; the window
// comes up while the pointer is over it and goes back under once it has left.
#include "SimWindowOnScreen.h"

using xtest::PointerTo;
using xtest::PressCounter;
using xtest::StackPlace;
using xtest::TapAt;
using xtest::XView;

TEST(SimulatorWindowUnderABareXServer, TheProgramStaysOnTopWhereTheyOverlap) {
  KA7_SKIP_WITHOUT_X_SERVER();
  xtest::ProgramBesideSimWindow screen("k7xsimwin");
  ASSERT_TRUE(screen.Shown());
  MainWindow& window = screen.window();
  XView& view = screen.view;
  const uint64_t main = screen.shown.main(), sim = screen.shown.sim();
  // It is mapped and then lowered: under the program once the server has done both.
  auto simUnder = [&] { return StackPlace(view, sim) >= 0 && StackPlace(view, sim) < StackPlace(view, main); };
  ASSERT_TRUE(WaitFor(3000, simUnder)) << xtest::StackText(view).toStdString();

  const QRect simRect = view.Geometry(sim), mainRect = view.Geometry(main);
  const QRect both = simRect.intersected(mainRect);
  ASSERT_FALSE(both.isEmpty()) << "on this screen the two overlap";
  EXPECT_NE(view.FocusTopLevel(), sim) << "the simulator window does not take the keyboard";

  // A tap where the two overlap reaches the program.
  PressCounter counter(&window);
  ASSERT_TRUE(TapAt(both.center()));
  EXPECT_TRUE(WaitFor(3000, [&] { return counter.presses > 0; })) << "the tap went elsewhere";
  // Whatever the tap opened goes, so that the next taps land on the window again.
  xtest::HideDialogsBut(&window);
  const int firstPresses = counter.presses;

  // The pointer on the simulator window's own part brings it up whole ...
  const QRect simOnly = QRect(QPoint(mainRect.right() + 1, simRect.top()), simRect.bottomRight());
  ASSERT_FALSE(simOnly.isEmpty());
  ASSERT_TRUE(PointerTo(simOnly.center()));
  EXPECT_TRUE(WaitFor(3000, [&] { return StackPlace(view, sim) > StackPlace(view, main); }))
      << xtest::StackText(view).toStdString();
  // ... and leaving it for the program's own part puts it back under.
  ASSERT_TRUE(PointerTo(QPoint(mainRect.left() + 20, mainRect.top() + 20)));
  EXPECT_TRUE(WaitFor(3000, simUnder)) << xtest::StackText(view).toStdString();
  ASSERT_TRUE(TapAt(both.center()));
  EXPECT_TRUE(WaitFor(3000, [&] { return counter.presses > firstPresses; })) << "the tap went elsewhere";
}

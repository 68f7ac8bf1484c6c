// The simulated body's own window on a bare X server, tapped as a touch screen
// taps: the pointer jumps to each tap and stays there. Once the user is done
// with the simulator window it goes back under the program, so that a tap
// where the two overlap reaches the program again.

#include "SimWindowOnScreen.h"

using xtest::PressCounter;
using xtest::StackPlace;
using xtest::TapAt;
using xtest::XView;

TEST(SimulatorWindowTappedUnderABareXServer, AfterATapOnItATapWhereTheyOverlapReachesTheProgramAgain) {
  KA7_SKIP_WITHOUT_X_SERVER();
  xtest::ProgramBesideSimWindow screen("k7xsimidle");
  ASSERT_TRUE(screen.Shown());
  MainWindow& window = screen.window();
  XView& view = screen.view;
  const uint64_t main = screen.shown.main(), sim = screen.shown.sim();
  auto simUnder = [&] { return StackPlace(view, sim) < StackPlace(view, main); };
  auto simOver = [&] { return StackPlace(view, sim) > StackPlace(view, main); };
  ASSERT_TRUE(WaitFor(5000, simUnder)) << xtest::StackText(view).toStdString();

  const QRect simRect = view.Geometry(sim), mainRect = view.Geometry(main);
  const QRect both = simRect.intersected(mainRect);
  ASSERT_FALSE(both.isEmpty()) << "on this screen the two overlap";
  // Points in the simulator window's margin, where a tap presses none of its controls:
  // one on its own part below the program, one where the program lies over it.
  const QPoint simOwn = simRect.bottomLeft() + QPoint(4, -4);
  const QPoint simUnderProgram = simRect.topLeft() + QPoint(4, 4);
  ASSERT_FALSE(mainRect.contains(simOwn));
  ASSERT_TRUE(both.contains(simUnderProgram));

  // A tap on its own part brings it up whole, over the program.
  ASSERT_TRUE(TapAt(simOwn));
  ASSERT_TRUE(WaitFor(3000, simOver)) << xtest::StackText(view).toStdString();
  // A tap on the program's area, which the raised window now covers, lands on
  // the window; the pointer stays there.
  ASSERT_TRUE(TapAt(simUnderProgram));

  // The user is done with it: it goes back under, the pointer still on it ...
  EXPECT_TRUE(WaitFor(20000, simUnder)) << "the simulator window stays over the program: "
                                        << xtest::StackText(view).toStdString();
  // ... and a tap where the two overlap reaches the program.
  PressCounter counter(&window);
  ASSERT_TRUE(TapAt(both.center()));
  EXPECT_TRUE(WaitFor(3000, [&] { return counter.presses > 0; })) << "the tap went elsewhere";
  xtest::HideDialogsBut(&window);
  EXPECT_TRUE(simUnder()) << xtest::StackText(view).toStdString();
}

// The simulated body's own window on a bare X server, tapped as a touch screen
// taps: the pointer jumps to each tap and stays there. Once the user is done
// with the simulator window it goes back under the program, so that a tap
// where the two overlap reaches the program again.

#include <QElapsedTimer>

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
  ASSERT_TRUE(WaitFor(3000, [&] { return view.FocusTopLevel() == main; })) << "the program has the keyboard";

  const QRect simRect = view.Geometry(sim), mainRect = view.Geometry(main);
  const QRect both = simRect.intersected(mainRect);
  ASSERT_FALSE(both.isEmpty()) << "on this screen the two overlap";
  // Points in the simulator window's margin, where a tap presses none of its controls:
  // one on its own part below the program, one where the program lies over it.
  const QPoint simOwn = simRect.bottomLeft() + QPoint(4, -4);
  const QPoint simUnderProgram = simRect.topLeft() + QPoint(4, 4);
  ASSERT_FALSE(mainRect.contains(simOwn));
  ASSERT_TRUE(both.contains(simUnderProgram));

  // A tap on its own part brings it up whole, over the program, and gives it the keyboard.
  ASSERT_TRUE(TapAt(simOwn));
  ASSERT_TRUE(WaitFor(3000, simOver)) << xtest::StackText(view).toStdString();
  EXPECT_TRUE(WaitFor(3000, [&] { return view.FocusTopLevel() == sim; })) << "the tap gave it the keyboard";
  // A tap on the program's area, which the raised window now covers, lands on
  // the window; the pointer stays there.
  ASSERT_TRUE(TapAt(simUnderProgram));
  QElapsedTimer sinceTap;
  sinceTap.start();

  // The user is done with it: three seconds after that last tap it goes back
  // under, the pointer still on it (the bound leaves room for a busy machine's
  // timers and the server's round trip, not for a second rule) ...
  EXPECT_TRUE(WaitFor(4500, simUnder)) << "the simulator window stays over the program "
                                       << sinceTap.elapsed() << " ms after the last tap: "
                                       << xtest::StackText(view).toStdString();
  // ... and gives the keyboard back: a key meant for the program (Escape for
  // its dialog) must not go to a window the user no longer sees.
  EXPECT_TRUE(WaitFor(3000, [&] { return view.FocusTopLevel() == main; })) << "the keyboard is with window " << view.FocusTopLevel() << ", not the program's " << main;
  // ... and a tap where the two overlap reaches the program.
  PressCounter counter(&window);
  ASSERT_TRUE(TapAt(both.center()));
  EXPECT_TRUE(WaitFor(3000, [&] { return counter.presses > 0; })) << "the tap went elsewhere";
  xtest::HideDialogsBut(&window);
  EXPECT_TRUE(simUnder()) << xtest::StackText(view).toStdString();
}

// The user is not done with the window before three seconds have passed
// since the last touch on it: a tap on its own part brings it up, and it stays
// up. A look at the screen counts when it ended less than 2.5 s after a clock
// the test started before the tap: the window's own clock starts at the tap,
// later, so such a look saw the window less than 2.5 s after its last touch
// whatever the machine's pace. Later looks prove nothing and are not counted;
// a tap whose window came up only after that time is tried again.
TEST(SimulatorWindowTappedUnderABareXServer, ItStaysUpForThreeSecondsAfterTheLastTouch) {
  KA7_SKIP_WITHOUT_X_SERVER();
  xtest::ProgramBesideSimWindow screen("k7xsimstay");
  ASSERT_TRUE(screen.Shown());
  XView& view = screen.view;
  const uint64_t main = screen.shown.main(), sim = screen.shown.sim();
  auto simUnder = [&] { return StackPlace(view, sim) < StackPlace(view, main); };
  auto simOver = [&] { return StackPlace(view, sim) > StackPlace(view, main); };
  ASSERT_TRUE(WaitFor(5000, simUnder)) << xtest::StackText(view).toStdString();
  const QRect simRect = view.Geometry(sim), mainRect = view.Geometry(main);
  // A point in its margin on its own part, where a tap reaches it whatever lies over what.
  const QPoint simOwn = simRect.bottomLeft() + QPoint(4, -4);
  ASSERT_FALSE(mainRect.contains(simOwn));

  constexpr qint64 kLookBeforeMs = 2500;
  int counted = 0;
  for (int tap = 0; tap < 5 && counted == 0; ++tap) {
    // Under before each tap: the window that comes up is this tap's.
    ASSERT_TRUE(WaitFor(10000, simUnder)) << xtest::StackText(view).toStdString();
    QElapsedTimer beforeTap;
    beforeTap.start();
    ASSERT_TRUE(TapAt(simOwn));
    bool up = false;
    qint64 underAt = -1;
    WaitFor(kLookBeforeMs + 5000, [&] {
      const bool over = simOver();
      const qint64 lookEnded = beforeTap.elapsed();
      if (lookEnded >= kLookBeforeMs) return true;
      if (over) {
        up = true;
        ++counted;
      } else if (up) {
        underAt = lookEnded;
        return true;
      }
      return false;
    });
    ASSERT_EQ(underAt, -1) << "the simulator window went back under within " << underAt
                           << " ms of the last tap on it: " << xtest::StackText(view).toStdString();
  }
  if (counted == 0)
    KA7_SKIP_FOR_WANT_OF(true, "no tap of five raised the simulator window within 2.5 s on this machine's X server");
  // ... and then it goes back under.
  EXPECT_TRUE(WaitFor(10000, simUnder)) << xtest::StackText(view).toStdString();
}

// A finger's tap on one of the simulator window's lists opens it and leaves
// the pointer there. Three seconds on, the list closes and the window goes
// back under: an open list must not hold it over the program, where the next
// taps meant for the program would only close the list and open the next one.
TEST(SimulatorWindowTappedUnderABareXServer, AListLeftOpenOnItClosesAndTheProgramTakesTheTapsAgain) {
  KA7_SKIP_WITHOUT_X_SERVER();
  xtest::ProgramBesideSimWindow screen("k7xsimlist");
  ASSERT_TRUE(screen.Shown());
  MainWindow& window = screen.window();
  XView& view = screen.view;
  const uint64_t main = screen.shown.main(), sim = screen.shown.sim();
  auto simUnder = [&] { return StackPlace(view, sim) < StackPlace(view, main); };
  ASSERT_TRUE(WaitFor(5000, simUnder)) << xtest::StackText(view).toStdString();
  const QRect simRect = view.Geometry(sim), mainRect = view.Geometry(main);
  const QRect both = simRect.intersected(mainRect);
  ASSERT_FALSE(both.isEmpty()) << "on this screen the two overlap";

  // The eyepiece port's list, on the part of the simulator window below the program.
  const QPoint portList = simRect.topLeft() + QPoint(189, 680);
  ASSERT_FALSE(mainRect.contains(portList));
  const size_t windowsBefore = view.MappedStack().size();
  ASSERT_TRUE(TapAt(portList));
  QElapsedTimer sinceTap;
  sinceTap.start();
  ASSERT_TRUE(WaitFor(3000, [&] { return view.MappedStack().size() > windowsBefore; }))
      << "the tap opened no list: " << xtest::StackText(view).toStdString();
  EXPECT_FALSE(simUnder()) << "the tap brings the window up";

  // The finger has gone: the list closes and the window goes under.
  EXPECT_TRUE(WaitFor(4500, [&] { return simUnder() && view.MappedStack().size() == windowsBefore; }))
      << "still up " << sinceTap.elapsed() << " ms after the tap: " << xtest::StackText(view).toStdString();
  EXPECT_TRUE(WaitFor(3000, [&] { return view.FocusTopLevel() == main; }))
      << "the keyboard is with window " << view.FocusTopLevel() << ", not the program's " << main;
  // A tap where the two overlap reaches the program.
  PressCounter counter(&window);
  ASSERT_TRUE(TapAt(both.center()));
  EXPECT_TRUE(WaitFor(3000, [&] { return counter.presses > 0; })) << "the tap went elsewhere";
  xtest::HideDialogsBut(&window);
}

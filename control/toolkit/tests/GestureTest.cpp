// Tap, hold, track and swipe of the stage's touch surfaces on a fake clock.
#include "FrameGraphicBase.h"
#include "GestureEngine.h"
#include "QmcData.h"

#include <QGraphicsScene>

#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>
#include <map>

namespace {

// Drives the gesture recogniser with hand-set time, so gestures lasting hundreds of milliseconds
// run at once and repeat exactly. A test moves time with At, which fires due timers into the
// engine, then calls Press, Move or Release. The engine answers through virtual hooks that append
// text to an event list, which the test compares. Timers and engine hold pointers to one clock, so
// both see the same instant. Two later tests put the same fakes under a real view and watch its
// signals and centre instead.
class FakeClock : public GestureClock {
 public:
  int64_t NowMs() const override { return now; }
  int64_t now = 1000;
};

// One-shot timers that fire when the fake clock passes their deadline.
class FakeTimers : public GestureTimers {
 public:
  explicit FakeTimers(FakeClock* clock) : clock_(clock) {}
  void Start(Id id, int ms) override { deadline_[id] = clock_->now + ms; }
  void Stop(Id id) override { deadline_.erase(id); }
  bool IsActive(Id id) const override { return deadline_.count(id) != 0; }
  int RemainingMs(Id id) const override {
    const auto it = deadline_.find(id);
    return it == deadline_.end() ? 0 : static_cast<int>(std::max<int64_t>(0, it->second - clock_->now));
  }
  // Moves the clock to `to`, firing every timer due on the way.
  void AdvanceTo(int64_t to, GestureEngine* engine) {
    for (;;) {
      auto next = deadline_.end();
      // Picks the earliest deadline up to and including `to`; on a tie the strict comparison keeps
      // the lower id, as the map is walked in key order. The search starts afresh after each
      // firing because the callback may start or stop timers.
      for (auto it = deadline_.begin(); it != deadline_.end(); ++it)
        if (it->second <= to && (next == deadline_.end() || it->second < next->second)) next = it;
      if (next == deadline_.end()) break;
      // The engine reads the clock inside the callback, so it must show the deadline, not the
      // target. If the clock was already set past a deadline, this steps it back for the callback;
      // the final assignment then restores the target.
      clock_->now = next->second;
      const Id id = next->first;
      // Erased before the callback, so the timer is inactive there and a restart of the same id
      // survives.
      deadline_.erase(next);
      engine->TimerFired(id);
    }
    clock_->now = to;
  }

 private:
  FakeClock* clock_;
  std::map<Id, int64_t> deadline_;
};

// Turns each hook call into one string with its arguments, so a single list shows both order and
// values. The 400 by 300 viewport gives round percentages: 40 pixels across or 30 down are 10.
class RecordingEngine : public GestureEngine {
 public:
  RecordingEngine(FakeClock* c, FakeTimers* t) : GestureEngine(c, t) {}
  QStringList events;
  QSize viewport{400, 300};
  bool enabled = true;

 protected:
  bool GestureEnabled() const override { return enabled; }
  QSize GestureViewport() const override { return viewport; }
  void OnTrackStart() override { events << "start"; }
  void OnTrackUpdate(QPoint d) override { events << QStringLiteral("update %1,%2").arg(d.x()).arg(d.y()); }
  void OnTrackEnd(QPoint d) override { events << QStringLiteral("end %1,%2").arg(d.x()).arg(d.y()); }
  void OnPageScroll(int dir, int t, int s) override {
    events << QStringLiteral("page %1 %2 %3").arg(dir).arg(t).arg(s);
  }
  void OnDepthScroll(int dir, int t, int s) override {
    events << QStringLiteral("depth %1 %2 %3").arg(dir).arg(t).arg(s);
  }
  void OnViewDragBegin() override { events << "view begin"; }
  void OnViewDragStep() override { events << "view step"; }
};

class Gestures : public ::testing::Test {
 protected:
  FakeClock clock;
  FakeTimers timers{&clock};
  RecordingEngine engine{&clock, &timers};
  int64_t t0 = 1000;

  // Times are relative to t0. A test that begins again at At(0) must first move t0 past the
  // current time, or the clock would run backwards.
  void At(int64_t ms) { timers.AdvanceTo(t0 + ms, &engine); }
  // A tap (press and release after 60 ms), then a second press 200 ms later
  // moved by (dx, dy) and released 300 ms after it went down.
  void TapThenSwipe(int dx, int dy, bool controlAtRelease, int secondPressAfterTap = 200) {
    At(0);
    engine.Press(QPoint(100, 100), false, false);
    At(60);
    engine.Release(QPoint(100, 100), false);
    At(60 + secondPressAfterTap);
    engine.Press(QPoint(100, 100), false, false);
    At(60 + secondPressAfterTap + 150);
    engine.Move(QPoint(100 + dx, 100 + dy));
    At(60 + secondPressAfterTap + 300);
    engine.Release(QPoint(100 + dx, 100 + dy), controlAtRelease);
  }
};

}  // namespace

TEST_F(Gestures, TapThenSwipeByDirectionAndControl) {
  struct Row {
    int dx, dy;
    bool control;
    const char* expected;
  };
  // Page directions are 1 left, 2 right, 3 up and 4 down; Control at release gives depth 3 or 4
  // instead. One axis alone must reach 64 pixels: 64,0 gives a page, while 63,63 gives nothing
  // although its diagonal is about 89.
  const Row rows[] = {
      {100, 0, false, "page 2 300 100"}, {100, 0, true, "depth 3 300 100"}, {-100, 0, false, "page 1 300 100"},
      {0, -80, false, "page 3 300 80"},  {0, 90, false, "page 4 300 90"},    {0, 90, true, "depth 4 300 90"},
      {64, 0, false, "page 2 300 64"},   {63, 63, false, ""},                  {0, -64, true, "depth 3 300 64"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.dx << "," << r.dy << " ctrl " << r.control);
    engine.events.clear();
    t0 = clock.now + 1000;
    TapThenSwipe(r.dx, r.dy, r.control);
    EXPECT_EQ(engine.events.join('|'), QString::fromLatin1(r.expected));
    EXPECT_FALSE(engine.bTapped);
  }
}

TEST_F(Gestures, VerticalOnlyGaugeSwipesInDepthWithTheRealAngle) {
  engine.bVerticalOnly = true;
  engine.bVerticalByControl = false;
  TapThenSwipe(100, 0, false);
  EXPECT_EQ(engine.events, QStringList({"depth 3 300 100"}));  // angle 0 lies in the upper half-plane
}

TEST_F(Gestures, LoneTapAndLateSecondPress) {
  At(0);
  engine.Press(QPoint(10, 10), false, false);
  At(60);
  engine.Release(QPoint(10, 10), false);
  At(2000);
  EXPECT_TRUE(engine.events.isEmpty());
  // A second press 301 ms after the tap starts a new tap cycle, not a swipe.
  engine.events.clear();
  t0 = clock.now + 1000;
  At(0);
  engine.Press(QPoint(10, 10), false, false);
  At(50);
  engine.Release(QPoint(10, 10), false);
  At(50 + 301);
  engine.Press(QPoint(10, 10), false, false);
  // The tap timer running without the hold timer shows that this press was taken as a first one.
  // The release 40 ms later therefore counts as a tap, although it lies 190 pixels away.
  EXPECT_TRUE(timers.IsActive(GestureTimers::kTap));
  EXPECT_FALSE(timers.IsActive(GestureTimers::kHold));
  At(50 + 301 + 40);
  engine.Release(QPoint(200, 10), false);
  EXPECT_TRUE(engine.events.isEmpty());
  EXPECT_TRUE(engine.bTapped);
}

TEST_F(Gestures, HeldPressTracksWithThrottledUpdates) {
  At(0);
  engine.Press(QPoint(200, 100), false, false);
  At(99);
  EXPECT_TRUE(engine.events.isEmpty());
  At(100);
  EXPECT_EQ(engine.events, QStringList({"start"}));
  engine.Move(QPoint(240, 100));  // less than 50 ms after the start: no update
  At(149);
  engine.Move(QPoint(240, 130));
  At(150);
  engine.Move(QPoint(240, 130));  // 50 ms: 40/400, 30/300
  At(180);
  engine.Move(QPoint(260, 130));  // too soon
  At(200);
  engine.Move(QPoint(240, 130));  // unchanged vector: nothing
  At(260);
  engine.Move(QPoint(-400, 400));  // beyond the viewport: clamped
  At(270);
  // The raw vector is -600 by 300 pixels, or -150 and 100 percent, and the first is cut to -100.
  // The end is reported although only 10 ms have passed since the last update and the vector is
  // unchanged.
  engine.Release(QPoint(-400, 400), false);
  EXPECT_EQ(engine.events, QStringList({"start", "update 10,10", "update -100,100", "end -100,100"}));
}

TEST_F(Gestures, MoveDuringTheTapWindowIsCaughtUpAtTheStart) {
  At(0);
  engine.Press(QPoint(0, 0), false, false);
  At(30);
  engine.Move(QPoint(40, 30));
  At(100);  // the start catches up the move, but the 50 ms throttle holds the update
  At(160);
  // The end vector comes from the release point: 80 of 400 is 20, whereas the earlier move to
  // 40,30 would give 10,10.
  engine.Release(QPoint(80, 0), false);
  EXPECT_EQ(engine.events, QStringList({"start", "end 20,0"}));
}

TEST_F(Gestures, TapThenHoldTracksFromTheSecondPress) {
  At(0);
  engine.Press(QPoint(50, 50), false, false);
  At(60);
  engine.Release(QPoint(50, 50), false);
  At(200);
  engine.Press(QPoint(60, 60), false, false);
  At(699);
  EXPECT_TRUE(engine.events.isEmpty());
  At(700);
  EXPECT_EQ(engine.events, QStringList({"start"}));
  EXPECT_EQ(engine.ptStart, QPoint(60, 60));
  At(800);
  // Measured from the second press, 40 of 400 is 10 and nothing down; the first press at 50,50
  // would give a vertical part too.
  engine.Release(QPoint(100, 60), false);
  EXPECT_EQ(engine.events.last(), "end 10,0");
}

TEST_F(Gestures, ControlAtPressMakesTheTrackVerticalUnlessEscaped) {
  At(0);
  engine.Press(QPoint(100, 100), true, false);
  EXPECT_TRUE(engine.bVerticalOnly);
  At(100);
  At(200);
  // The 200 pixels across are dropped; 60 of 300 down gives 20.
  engine.Release(QPoint(300, 160), false);
  EXPECT_EQ(engine.events.last(), "end 0,20");
  // Escaped: Control no longer switches; the last value stays.
  At(1000);
  engine.Press(QPoint(100, 100), false, true);
  EXPECT_TRUE(engine.bVerticalOnly);
  At(1200);
  engine.Release(QPoint(100, 100), false);
}

TEST_F(Gestures, DisabledSurfaceNeverTracks) {
  engine.enabled = false;
  At(0);
  engine.Press(QPoint(1, 1), false, false);
  At(200);
  engine.Move(QPoint(100, 100));
  engine.Release(QPoint(100, 100), false);
  EXPECT_TRUE(engine.events.isEmpty());
  EXPECT_FALSE(engine.bTracking);
}

TEST_F(Gestures, ViewModeDragsAtOnceAndNeverSwipes) {
  engine.iViewMode = 1;
  At(0);
  engine.Press(QPoint(10, 10), false, false);
  engine.Move(QPoint(20, 10));
  engine.Move(QPoint(21, 10));
  engine.Release(QPoint(30, 10), false);
  // The clock stands still throughout, so dragging waits for no timer, and even the one-pixel move
  // counts as a step.
  EXPECT_EQ(engine.events, QStringList({"view begin", "view step", "view step", "view step"}));
}

TEST(FrameGraphicBase, ZoomToggleAndSceneMapping) {
  FrameGraphicBase view;
  view.resize(200, 200);
  view.dBaseZoom = 1.0;
  view.dZoom = 1.0;
  view.dOtherZoom = 4.0;
  view.ToggleZoom();  // pad mode: nothing
  EXPECT_EQ(view.dZoom, 1.0);
  view.iViewMode = 1;
  view.ToggleZoom();
  EXPECT_EQ(view.dZoom, 4.0);
  // ApplyZoom returns dZoom in view mode and dBaseZoom in pad mode, which is why 0.5 comes back
  // below while dZoom is still 1.0.
  EXPECT_EQ(view.ApplyZoom(), 4.0);
  view.ToggleZoom();
  EXPECT_EQ(view.dZoom, 1.0);
  EXPECT_EQ(view.dOtherZoom, 4.0);
  view.iViewMode = 0;
  view.dBaseZoom = 0.5;
  EXPECT_EQ(view.ApplyZoom(), 0.5);
  QGraphicsScene* scene = view.PrepareScene();
  EXPECT_EQ(view.PrepareScene(), scene);
  scene->setSceneRect(-50, 100, 100, 1000);
  view.setSceneRect(scene->sceneRect());
  // The mapping mirrors y within the scene: top 100 plus bottom 1100, minus 100, is 1100.
  EXPECT_EQ(view.ToSceneY(100), 1100.0);  // the lowest value at the bottom
  EXPECT_EQ(view.ToSceneY(1100), 100.0);
  view.dSceneScale = 2.0;
  EXPECT_EQ(view.ToScene(7), 14.0);
}

TEST(FrameGraphicBase, SignalsFromTheEngine) {
  FakeClock clock;
  FakeTimers timers(&clock);
  FrameGraphicBase view;
  view.resize(400, 300);
  view.show();
  view.SetGestureClock(&clock);
  view.SetGestureTimers(&timers);
  QSignalSpy page(&view, &FrameGraphicBase::doPageScroll);
  QSignalSpy start(&view, &FrameGraphicBase::doTrackStart);
  g_sData.iZEscape = 0;
  view.Press(QPoint(10, 10), false, false);
  // Adding to the clock directly fires no timer; only AdvanceTo does. The swipe is thus recognised
  // from the times read at each press and release.
  clock.now += 60;
  view.Release(QPoint(10, 10), false);
  clock.now += 200;
  view.Press(QPoint(10, 10), false, false);
  clock.now += 300;
  view.Release(QPoint(110, 10), false);
  ASSERT_EQ(page.count(), 1);
  EXPECT_EQ(page[0][0].toInt(), 2);
  EXPECT_EQ(page[0][1].toInt(), 300);
  EXPECT_EQ(page[0][2].toInt(), 100);
  timers.AdvanceTo(clock.now + 10, &view);
  view.Press(QPoint(10, 10), false, false);
  timers.AdvanceTo(clock.now + 100, &view);
  EXPECT_EQ(start.count(), 1);
  view.Release(QPoint(10, 10), false);
}

TEST(FrameGraphicBase, ViewModeDragMovesTheCentreOnlyWhenZoomedIn) {
  FakeClock clock;
  FakeTimers timers(&clock);
  FrameGraphicBase view;
  view.resize(300, 300);
  view.show();
  view.SetGestureClock(&clock);
  view.SetGestureTimers(&timers);
  QGraphicsScene* scene = view.PrepareScene();
  scene->setSceneRect(-1000, -1000, 2000, 2000);
  view.iViewMode = 1;
  QSignalSpy scrolled(&view, &FrameGraphicBase::doScrollUpdated);
  // At 0.1 the 2000-unit scene is 200 pixels wide and fits the 300-pixel view, so the drag has
  // nothing to move. At 1.0 it overflows and the same kind of drag scrolls.
  view.dBaseZoom = view.dZoom = 0.1;
  view.ApplyZoom();
  view.CenterOn(QPointF(0, 0));
  view.Press(QPoint(150, 150), false, false);
  view.Move(QPoint(100, 150));
  view.Release(QPoint(100, 150), false);
  EXPECT_EQ(scrolled.count(), 0);
  EXPECT_EQ(view.ptfViewCentre, QPointF(0, 0));
  view.dZoom = 1.0;
  view.ApplyZoom();
  view.CenterOn(QPointF(0, 0));
  view.Press(QPoint(150, 150), false, false);
  view.Move(QPoint(100, 120));  // the content follows the finger: the centre moves right and down
  EXPECT_EQ(scrolled.count(), 1);
  EXPECT_NEAR(view.ptfViewCentre.x(), 50, 1.5);
  EXPECT_NEAR(view.ptfViewCentre.y(), 30, 1.5);
  view.Release(QPoint(100, 120), false);
  view.bVerticalOnly = true;
  // With this off, the press without Control leaves bVerticalOnly set, so the 50 pixels across do
  // not move the centre.
  view.bVerticalByControl = false;
  view.CenterOn(QPointF(0, 0));
  view.Press(QPoint(150, 150), false, false);
  view.Move(QPoint(100, 100));
  EXPECT_EQ(view.ptfViewCentre.x(), 0.0);
  view.Release(QPoint(100, 100), false);
}

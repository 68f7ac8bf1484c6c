// Kinetic scrolling: the fling decided from drag samples on a fake clock.
#include <gtest/gtest.h>

#include <vector>

#include "InertiaScroll.h"

namespace {

struct Drag {
  std::vector<std::pair<qint64, int>> samples;  // (ms, position); the first is the press
};

// Feeds a drag through the owner's calling order on a fake clock.
bool Fling(InertiaScroll& s, qint64& now, const Drag& drag, bool prepareOnly = true) {
  s.Stop();
  bool first = true;
  for (const auto& [t, p] : drag.samples) {
    now = t;
    s.AddSample(p, first);
    first = false;
  }
  return s.StartInertiaScroll(prepareOnly);
}

class Inertia : public ::testing::Test {
 protected:
  void SetUp() override {
    scroll_.SetClock([this] { return now_; }, [] {});
    scroll_.SetMultiplier(3);
  }
  qint64 now_ = 0;
  InertiaScroll scroll_;
};

}  // namespace

TEST_F(Inertia, FlingTable) {
  struct Row {
    const char* what;
    Drag drag;
    bool fling;
    int distance;
    int duration;
  };
  const Row rows[] = {
      {"fast drag: factor 4^1.5", {{{0, 500}, {50, 450}, {100, 380}, {150, 300}}}, true, 1600, 1200},
      {"drag that paused then moved 49 px", {{{0, 500}, {50, 450}, {100, 449}, {150, 449}, {200, 448}, {250, 400}}},
       false, 0, 0},
      {"slow drag flings its own distance", {{{0, 400}, {150, 300}, {300, 200}, {350, 180}}}, true, 220, 350},
      {"downward drag flings backwards", {{{0, 100}, {100, 200}, {200, 300}}}, true, -800, 800},
      {"only the last 500 ms count", {{{0, 1000}, {100, 900}, {200, 800}, {300, 700}, {400, 600}, {500, 500}, {600, 400}, {700, 300}}},
       true, 400, 400},
      {"press and release in place", {{{0, 300}, {80, 300}}}, false, 0, 0},
      {"release at the press time", {{{0, 300}, {0, 200}}}, false, 0, 0},
      {"short move under 50 px", {{{0, 300}, {40, 251}}}, false, 0, 0},
  };
  for (const Row& row : rows) {
    const bool fling = Fling(scroll_, now_, row.drag);
    EXPECT_EQ(fling, row.fling) << row.what;
    EXPECT_TRUE(scroll_.samples().empty()) << row.what;
    if (!fling) continue;
    EXPECT_EQ(scroll_.EndFrame(), row.distance) << row.what;
    EXPECT_EQ(scroll_.timeLine()->duration(), row.duration) << row.what;
    EXPECT_EQ(scroll_.timeLine()->startFrame(), row.distance < 1 ? -1 : 1) << row.what;
    EXPECT_NE(scroll_.timeLine()->state(), QTimeLine::Running) << row.what;
  }
}

TEST_F(Inertia, SingleSampleStaysAndMultiplierLevels) {
  scroll_.AddSample(10, true);
  EXPECT_FALSE(scroll_.StartInertiaScroll(false));
  EXPECT_EQ(scroll_.samples().size(), 1u);

  const std::pair<int, double> levels[] = {{0, 1.0}, {1, 2.0}, {2, 3.0}, {3, 4.0}, {7, 1.0}, {-1, 1.0}};
  for (const auto& [level, factor] : levels) {
    scroll_.SetMultiplier(level);
    EXPECT_EQ(scroll_.multiplier(), factor) << level;
  }
}

TEST_F(Inertia, ScaledThresholds) {
  // At scale 1.5 the pause step is 3 px and the shortest fling 75 px.
  scroll_.SetScale(1.5);
  EXPECT_FALSE(Fling(scroll_, now_, {{{0, 300}, {400, 226}}}));
  EXPECT_TRUE(Fling(scroll_, now_, {{{0, 300}, {400, 225}}}));
  // Steps of 2 px count as a pause at this scale: the fling starts inside it (398).
  EXPECT_TRUE(Fling(scroll_, now_, {{{0, 500}, {100, 400}, {150, 398}, {200, 396}, {600, 316}}}));
  EXPECT_EQ(scroll_.EndFrame(), 82);
}

TEST_F(Inertia, ScrollByReaimsAtTheSameSpeed) {
  scroll_.ScrollBy(500);  // nothing prepared yet
  EXPECT_EQ(scroll_.timeLine()->state(), QTimeLine::NotRunning);
  EXPECT_EQ(scroll_.EndFrame(), 0);

  ASSERT_TRUE(Fling(scroll_, now_, {{{0, 500}, {50, 450}, {100, 380}, {150, 300}}}));
  // A refused fling afterwards leaves the last prepared one to re-aim.
  EXPECT_FALSE(Fling(scroll_, now_, {{{0, 300}, {80, 300}}}));
  scroll_.ScrollBy(-800);
  EXPECT_EQ(scroll_.EndFrame(), -800);
  EXPECT_EQ(scroll_.timeLine()->duration(), 600);
  EXPECT_EQ(scroll_.timeLine()->state(), QTimeLine::Running);
  scroll_.Stop();
  EXPECT_EQ(scroll_.timeLine()->state(), QTimeLine::NotRunning);
  scroll_.ScrollBy(0);  // never a zero-length time line
  EXPECT_EQ(scroll_.timeLine()->duration(), 1);
  scroll_.Stop();
}

// Vectorial Z and XY moves and the Z escape.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "FamilyTestSupport.h"
#include "Ka7SimulatorApi.h"
#include "LastError.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

constexpr int kZRun = lv::st::StopSwitch, kXYRun = lv::st::StartSwitch;

class SimFamilyVectorial : public FamilyTest {
 protected:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::vector<int32_t>> steps_;  // the watched fields at every 10 ms pause
  std::vector<int> watched_;
  int ended_ = 0;                       // moves that have let go of their run flag
  std::function<void()> onStep_;        // runs on the move's thread at every step

  void SetUp() override {
    CKa7SimData& s = sim_.Store;
    // A clock that moves only with the pauses: the speed profile becomes exact.
    s.Clock.UseFakeTime([this, &s](int ms) {
      if (ms == 1) {
        // The pause after the move has cleared its flags (the first one comes before).
        if (s.Live(kZRun) == 0 && s.Live(kXYRun) == 0) {
          std::lock_guard<std::mutex> l(lock_);
          ++ended_;
          changed_.notify_all();
        }
        return;
      }
      if (ms != 10) return;
      {
        std::lock_guard<std::mutex> l(lock_);
        std::vector<int32_t> v;
        for (int f : watched_) v.push_back(s.Live(f));
        steps_.push_back(v);
        changed_.notify_all();
      }
      if (onStep_) onStep_();
    });
    sim_.ReceiveTimeoutMs = kStateWaitMs;
    s.ControllerType = 11;
    s.SetLive(lv::st::ZStage_Escape, 0);
    s.SetLive(lv::st::Moving_ZStage, 0);
    s.SetLive(lv::st::Moving_XStage, 0);
    s.SetLive(lv::st::Moving_YStage, 0);
  }

  void Restart() {
    std::lock_guard<std::mutex> l(lock_);
    steps_.clear();
    ended_ = 0;
  }
  // Waits (bounded) until the move has ended.
  void WaitStill(int) {
    std::unique_lock<std::mutex> l(lock_);
    EXPECT_TRUE(changed_.wait_for(l, std::chrono::milliseconds(kStateWaitMs), [this] { return ended_ > 0; }))
        << "the move runs on";
  }
  // Waits (bounded) until the move has taken n steps.
  bool WaitSteps(size_t n) {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::milliseconds(kStateWaitMs), [&] { return steps_.size() >= n; });
  }
  std::vector<std::vector<int32_t>> Steps() {
    std::lock_guard<std::mutex> l(lock_);
    return steps_;
  }
};

// Polls a condition that other threads make true, within kStateWaitMs of real time.
bool Eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(SimFamilyVectorial, ZRunsAlongTheSpeedProfileToItsLimit) {
  CKa7SimData& s = sim_.Store;
  const struct {
    int32_t from, lower, upper, mode, speed;
    std::vector<int32_t> targets;  // at every step
  } cases[] = {
      // Speed 9: 50 units per ms after 19 ms; before, half the accelerated path.
      {0, 0, 1000, 1, 9, {1, 133, 633, 1000}},
      {1000, 0, 1000, 2, 9, {999, 867, 367, 0}},
      {500, 0, 100000, 1, 1, {501, 628, 1008, 1640}},
  };
  watched_ = {lv::st::ZStage_Target};
  for (const auto& c : cases) {
    s.SetImg(img::ZStage_EnableLimit, 1);
    s.SetImg(img::ZStage_LowerLimit, c.lower);
    s.SetImg(img::ZStage_UpperLimit, c.upper);
    s.SetLive(lv::st::ZStage_Pos, c.from);
    Restart();
    ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {c.mode, c.speed}))));
    WaitStill(kZRun);
    std::lock_guard<std::mutex> l(lock_);
    ASSERT_GE(steps_.size(), c.targets.size());
    for (size_t i = 0; i < c.targets.size(); ++i) EXPECT_EQ(steps_[i][0], c.targets[i]) << c.from << " step " << i;
    EXPECT_EQ(steps_.back()[0], c.mode == 1 ? c.upper : c.lower);
    EXPECT_EQ(s.Live(lv::st::Moving_ZStage), 0);
    EXPECT_EQ(s.Live(kZRun), 0);
  }
}

TEST_F(SimFamilyVectorial, XYRunsBothAxesToTheirLimits) {
  CKa7SimData& s = sim_.Store;
  s.SetImg(img::XStage_EnableLimit, 1);
  s.SetImg(img::XStage_LowerLimit, -570000);
  s.SetImg(img::XStage_UpperLimit, 700);
  s.SetImg(img::YStage_EnableLimit, 0);
  s.SetLive(lv::st::XStage_Pos, 0);
  s.SetLive(lv::st::YStage_Pos, -374000);
  Restart();
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23AF, {1, 1, 9, 2, 9}))));
  WaitStill(kXYRun);
  EXPECT_EQ(s.Live(lv::st::XStage_Pos), 700);
  EXPECT_EQ(s.Live(lv::st::YStage_Pos), -375000);
  EXPECT_EQ(s.Live(lv::st::Moving_XStage), 0);
  EXPECT_EQ(s.Live(lv::st::Moving_YStage), 0);
  // Refusals before anything moves.
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x23AF, {1, 3, 9, 1, 9}))), 2);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x23AF, {1, 1, 20, 1, 9}))), 2);
  s.SetLive(lv::st::Moving_YStage, 1);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x23AF, {1, 1, 9, 1, 9}))), 7);
  s.SetLive(lv::st::Moving_YStage, 0);
  s.SetLive(lv::st::ZStage_Escape, 1);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x23AF, {2, 1, 0, 1, 0}))), 7);
  s.ControllerType = 12;
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x23AF, {1, 1, 9, 1, 9}))), 1);
}

void SetCustomSpeed(CKa7SimData& s, int table, int entry, std::initializer_list<int32_t> params) {
  int k = 0;
  for (int32_t v : params) s.SetImg(table + 40 * k++ + 4 * entry, v);
}

TEST_F(SimFamilyVectorial, SpeedNumbersGiveTheirSteps) {
  CKa7SimData& s = sim_.Store;
  // Entry 2 of the Z table: D 10, creep 30.5, 30518 units/s, 50 ms to full speed.
  SetCustomSpeed(s, img::ZSpeedTable, 2, {9, 1000, 1000, 50});
  // Entry 5 of the Y table: no acceleration time, 152590 units/s from the start.
  SetCustomSpeed(s, img::YSpeedTable, 5, {3, 100, 2000, 0});
  for (int table : {img::ZStage_EnableLimit, img::XStage_EnableLimit, img::YStage_EnableLimit}) s.SetImg(table, 0);
  const struct {
    const char* what;
    Packet request;
    std::vector<int> fields;
    std::vector<int32_t> from;
    std::vector<std::vector<int32_t>> steps;  // the fields at the first steps
  } cases[] = {
      {"Z speed 5 up", MakePacket(0x23A0, {1, 5}), {lv::st::ZStage_Target, lv::st::Moving_ZStage}, {0},
       {{1, 1}, {129, 1}, {511, 1}, {1148, 1}, {2038, 1}, {3183, 1}, {4683, 1}, {6183, 1}}},
      {"Z custom speed 12 down", MakePacket(0x23A0, {2, 12}), {lv::st::ZStage_Target, lv::st::Moving_ZStage},
       {100000},
       {{99970, 1}, {99910, 1}, {99788, 1}, {99606, 1}, {99362, 1}, {99058, 1}, {98753, 1}, {98448, 1}}},
      {"X speed 5 up, Y custom speed 15 down", MakePacket(0x23AF, {1, 1, 5, 2, 15}),
       {lv::st::XStage_Pos, lv::st::YStage_Pos}, {0, 0},
       {{1, -1}, {127, -1526}, {503, -3051}, {1003, -4576}, {1503, -6101}}},
      // X at speed 0 stays, its moving flag down from the first step on.
      {"X still, Y speed 5 up", MakePacket(0x23AF, {1, 1, 0, 1, 5}),
       {lv::st::XStage_Pos, lv::st::Moving_XStage, lv::st::YStage_Pos, lv::st::Moving_YStage}, {0, 0},
       {{0, 0, 1, 1}, {0, 0, 127, 1}, {0, 0, 503, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool z = Code(c.request) == 0x23A0;
    if (z) {
      s.SetLive(lv::st::ZStage_Pos, c.from[0]);
    } else {
      s.SetLive(lv::st::XStage_Pos, c.from[0]);
      s.SetLive(lv::st::YStage_Pos, c.from[1]);
    }
    watched_ = c.fields;
    Restart();
    // Held at the last step of interest, then stopped there.
    onStep_ = [&] {
      if (Steps().size() == c.steps.size()) s.SetLive(z ? kZRun : kXYRun, -1);
    };
    ASSERT_TRUE(Accepted(Exchange(c.request)));
    WaitStill(0);
    onStep_ = nullptr;
    const auto seen = Steps();
    ASSERT_EQ(seen.size(), c.steps.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], c.steps[i]) << "step " << i;
    EXPECT_EQ(s.Live(z ? lv::st::Moving_ZStage : lv::st::Moving_XStage), 0);
    EXPECT_EQ(s.Live(lv::st::Moving_YStage), 0);
    EXPECT_EQ(s.Live(z ? kZRun : kXYRun), 0);
  }
}

TEST_F(SimFamilyVectorial, SpeedNumbersOutsideTheTablesAreRefused) {
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::st::ZStage_Pos, 5000);
  s.SetLive(lv::st::ZStage_Target, 5000);
  s.SetLive(lv::st::XStage_Pos, 0);
  const struct {
    const char* what;
    Packet request;
    bool external;
  } cases[] = {
      {"Z speed 20", MakePacket(0x23A0, {1, 20}), true},
      {"Z speed -1", MakePacket(0x23A0, {2, -1}), true},
      {"Z speed 99 from inside", MakePacket(0x23A0, {1, 99}), false},
      {"X speed 20", MakePacket(0x23AF, {1, 1, 20, 1, 9}), true},
      {"Y speed 25 from inside", MakePacket(0x23AF, {1, 1, 9, 1, 25}), false},
      {"X speed -3 from inside", MakePacket(0x23AF, {1, 1, -3, 1, 0}), false},
      {"a stop from outside with Y speed 20", MakePacket(0x23AF, {2, 1, 0, 1, 20}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.external) {
      EXPECT_EQ(Refusal(Exchange(c.request)), 2);
    } else {
      EXPECT_EQ(Internal(c.request), 2);
    }
    EXPECT_EQ(s.Live(kZRun), 0);
    EXPECT_EQ(s.Live(kXYRun), 0);
    EXPECT_EQ(s.Live(lv::st::Moving_ZStage), 0);
    EXPECT_EQ(s.Live(lv::st::Moving_XStage), 0);
    EXPECT_EQ(s.Live(lv::st::ZStage_Target), 5000);
    EXPECT_EQ(s.Live(lv::st::XStage_Pos), 0);
  }
  // The highest custom speed is still a speed.
  s.SetImg(img::ZStage_EnableLimit, 1);
  s.SetImg(img::ZStage_UpperLimit, 5100);
  Restart();
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {1, 19}))));
  WaitStill(kZRun);
  EXPECT_EQ(s.Live(lv::st::ZStage_Target), 5100);
}

TEST_F(SimFamilyVectorial, StopThroughTheWatcherEndsTheMove) {
  CKa7SimData& s = sim_.Store;
  s.SetImg(img::ZStage_EnableLimit, 0);
  s.SetLive(lv::st::ZStage_Pos, 0);
  watched_ = {lv::st::ZStage_Target};
  std::atomic<int> stopsAnswered{0};
  std::atomic<int32_t> runWhileHeld{0}, movingWhileHeld{0};
  // The move is held at its third step until both stops have been answered.
  onStep_ = [&] {
    if (Steps().size() != 3) return;
    EXPECT_TRUE(Eventually([&] { return stopsAnswered.load() == 2 && s.Live(kZRun) == -1; }));
    runWhileHeld = s.Live(kZRun);
    movingWhileHeld = s.Live(lv::st::Moving_ZStage);
  };
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {1, 9}))));
  ASSERT_TRUE(WaitSteps(3));
  // A second stop while the first is stopping is answered as well.
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {0}))));
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {0}))));
  stopsAnswered = 2;
  WaitStill(kZRun);
  EXPECT_EQ(runWhileHeld.load(), -1);  // the stop request, seen while Z still moves
  EXPECT_EQ(movingWhileHeld.load(), 1);
  EXPECT_TRUE(Eventually([&] { return sim_.StopWatchersRunning() == 0; }));
  EXPECT_EQ(s.Live(kZRun), 0);
  EXPECT_EQ(s.Live(lv::st::Moving_ZStage), 0);
  EXPECT_EQ(s.Live(lv::st::ZStage_Target), 633);  // where the third step left it
  EXPECT_EQ(Steps().size(), 3u);
}

TEST_F(SimFamilyVectorial, StopWithoutAMoveClearsTheRunFlag) {
  CKa7SimData& s = sim_.Store;
  std::vector<int32_t> seen;  // the run flag at the watcher's pauses
  s.Clock.UseFakeTime([&](int ms) {
    if (ms == 100) seen.push_back(s.Live(kZRun));
  });
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {0}))));
  ASSERT_TRUE(Eventually([&] { return sim_.StopWatchersRunning() == 0; }));
  EXPECT_EQ(seen, (std::vector<int32_t>{0}));  // one pause, then -1 and at once 0
  EXPECT_EQ(s.Live(kZRun), 0);
}

TEST_F(SimFamilyVectorial, XYStopWaitsForBothAxes) {
  CKa7SimData& s = sim_.Store;
  s.SetImg(img::XStage_EnableLimit, 0);
  s.SetImg(img::YStage_EnableLimit, 0);
  s.SetLive(lv::st::XStage_Pos, 0);
  s.SetLive(lv::st::YStage_Pos, 0);
  watched_ = {lv::st::XStage_Pos};
  std::atomic<bool> stopped{false};
  std::atomic<int32_t> runWhileHeld{0};
  // Held at the second step while the watcher polls ten times with both axes moving.
  onStep_ = [&] {
    if (Steps().size() != 2) return;
    EXPECT_TRUE(Eventually([&] { return stopped.load() && s.Live(kXYRun) == -1; }));
    const uint32_t from = s.Clock.NowMs();
    EXPECT_TRUE(Eventually([&] { return s.Clock.NowMs() - from >= 1000; })) << "the watcher stopped polling";
    runWhileHeld = s.Live(kXYRun);
  };
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23AF, {1, 1, 9, 2, 9}))));
  ASSERT_TRUE(WaitSteps(2));
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23AF, {2, 1, 0, 1, 0}))));
  stopped = true;
  WaitStill(kXYRun);
  EXPECT_EQ(runWhileHeld.load(), -1);
  EXPECT_TRUE(Eventually([&] { return sim_.StopWatchersRunning() == 0; }));
  EXPECT_EQ(s.Live(kXYRun), 0);
  EXPECT_EQ(s.Live(lv::st::Moving_XStage), 0);
  EXPECT_EQ(s.Live(lv::st::Moving_YStage), 0);
}

TEST_F(SimFamilyVectorial, DisconnectEndsAWatcherOfAStuckMove) {
  CKa7SimData& s = sim_.Store;
  // A moving flag that never clears (no move runs to clear it).
  s.SetLive(lv::st::Moving_ZStage, 1);
  s.SetLive(kZRun, 1);
  // A flood of stops: each is answered, the watchers are capped.
  for (int i = 0; i <= CKa7SimStopWatchers::kMaxRunning; ++i)
    ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {0})))) << "stop " << i;
  ASSERT_TRUE(Eventually([&] { return s.Live(kZRun) == -1; }));
  EXPECT_EQ(sim_.StopWatchersRunning(), CKa7SimStopWatchers::kMaxRunning);
  EXPECT_EQ(sim_.Disconnect(), 0);
  EXPECT_EQ(sim_.StopWatchersRunning(), 0);
  EXPECT_EQ(s.Live(kZRun), 0);
}

TEST_F(SimFamilyVectorial, EscapeModes) {
  CKa7SimData& s = sim_.Store;
  s.SetImg(img::ZStage_EscapePos, 50000);
  s.SetLive(lv::st::ZStage_Pos, 200000);
  s.SetLive(lv::st::ZStage_Target, 200000);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x23A0, {10}))), 7);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {9}))));
  EXPECT_EQ(s.Live(lv::st::ZStage_Escape), 1);
  EXPECT_EQ(s.Live(lv::st::ZStage_Target), 50000);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {10}))));
  EXPECT_EQ(s.Live(lv::st::ZStage_Escape), 0);
  EXPECT_EQ(s.Live(lv::st::ZStage_Target), 50000);  // stays where the escape left it
  // Another mode gets no answer at all.
  ASSERT_EQ(sim_.Send(MakePacket(0x23A0, {5}).data()), 0);
  sim_.ReceiveTimeoutMs = 200;
  Packet none{};
  EXPECT_EQ(sim_.Receive(none.data()), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorSemTimeout);
}

}  // namespace

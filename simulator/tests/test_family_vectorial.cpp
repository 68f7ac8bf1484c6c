// Vectorial Z and XY moves and the Z escape.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
  std::vector<std::vector<int32_t>> steps_;  // the watched fields at every 10 ms pause
  std::vector<int> watched_;

  void SetUp() override {
    CKa7SimData& s = sim_.Store;
    // A clock that moves only with the pauses: the speed profile becomes exact.
    s.Clock.UseFakeTime([this, &s](int ms) {
      if (ms != 10) return;
      std::lock_guard<std::mutex> l(lock_);
      std::vector<int32_t> v;
      for (int f : watched_) v.push_back(s.Live(f));
      steps_.push_back(v);
    });
    sim_.ReceiveTimeoutMs = 5000;
    s.ControllerType = 11;
    s.SetLive(lv::st::ZStage_Escape, 0);
    s.SetLive(lv::st::Moving_ZStage, 0);
    s.SetLive(lv::st::Moving_XStage, 0);
    s.SetLive(lv::st::Moving_YStage, 0);
  }

  // Waits until the move's worker has let go of its run flag.
  void WaitStill(int runFlag) {
    for (int i = 0; i < 500 && (sim_.Store.Live(runFlag) != 0); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The flag drops before the last signal: give the worker its last step.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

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
    {
      std::lock_guard<std::mutex> l(lock_);
      steps_.clear();
    }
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

TEST_F(SimFamilyVectorial, StopEndsARunningMove) {
  CKa7SimData& s = sim_.Store;
  // Real pauses here: the stop arrives while the move runs.
  s.Clock.UseRealTime();
  s.SetImg(img::ZStage_EnableLimit, 0);
  s.SetLive(lv::st::ZStage_Pos, 0);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {1, 9}))));
  EXPECT_EQ(s.Live(lv::st::Moving_ZStage), 1);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x23A0, {0}))));  // answered at once
  for (int i = 0; i < 200 && (s.Live(kZRun) != 0 || s.Live(lv::st::Moving_ZStage) != 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(s.Live(kZRun), 0);
  EXPECT_EQ(s.Live(lv::st::Moving_ZStage), 0);
  const int32_t z = s.Live(lv::st::ZStage_Target);
  EXPECT_GT(z, 0);
  EXPECT_LT(z, 1000000);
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

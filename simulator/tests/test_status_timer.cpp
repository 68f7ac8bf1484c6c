// The focus target, the status timer's focus drive and the simulated I/O pulses.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Polls a condition within kStateWaitMs; the threads under test run on their own.
bool WaitUntil(const std::function<bool()>& done) {
  // Measured on the real clock, because the threads waited for run in real time even where the
  // simulator's clock is fake.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateWaitMs);
  // The condition is tested before the deadline, so one that already holds succeeds without a
  // pause.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Gives each test a freshly reset status and a way to put an objective record into the store. The
// tests work on the calculated focus target alone; SimStatusTimer builds on this fixture to drive
// Z towards it.
class SimFocusTarget : public FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    sim_.Store.ResetStatus();
  }
  // Positions count from 1 while the name slots and the 4-byte extra values count from 0, hence
  // position - 1 in both. Position 0 would write in front of the tables.
  void SetObjective(int position, const std::string& record, int extra) {
    sim_.Store.SetImgText(img::ObjectiveNames + img::NameSlot * (position - 1), img::NameSlot, record);
    sim_.Store.SetImg(img::ObjectiveExtraValue + 4 * (position - 1), extra);
  }
};

TEST_F(SimFocusTarget, TargetAndOffsetFromTheObjectiveRecord) {
  CKa7SimData& s = sim_.Store;
  // The expected numbers follow one calculation. The base is 220000 * (1 + aperture), the offset
  // is (800000 - base) / 100 but not below 0, and the target is base + 10 * (ZLK_Offset - offset).
  // Aperture 0.45 gives base 319000, offset 4810 and 319000 + 10 * (3000 - 4810) = 300900. An
  // aperture that cannot be used counts as 0, which gives base 220000 and offset 5800. With extra
  // value 1 the offset is 0. Results beyond 32 bits stop at the limits instead of wrapping round.
  const struct {
    const char* what;
    int position;
    std::string record;
    int extra;
    int zlkOffset;
    int32_t target;
    int offset;
  } cases[] = {
      {"aperture with a leading blank", 1, "UPLAN20X,20, 0.45,2,X", 2, 3000, 300900, 4810},
      {"objective not usable with the unit", 1, "UPLAN20X,20, 0.45,2,X", 1, 3000, 349000, 0},
      {"aperture last in the record", 1, "UPLAN20X,20,0.45", 2, 3000, 300900, 4810},
      {"trailing blanks and control bytes", 1, "UPLAN20X,20,0.45 \t\r", 2, 3000, 300900, 4810},
      {"second position", 2, "X100,100,1.45,2", 3, 0, 539000 - 10 * 2610, 2610},
      {"aperture that does not parse", 1, "A,B,wide,2", 2, 3000, 220000 + 10 * (3000 - 5800), 5800},
      {"fewer than three fields", 1, "A,B", 2, 0, 220000 - 10 * 5800, 5800},
      {"base beyond 800000: offset 0", 1, "A,B,2.7", 2, 10, 814000 + 100, 0},
      {"aperture not finite", 1, "A,B,inf", 2, 3000, 192000, 5800},
      {"aperture far too large", 1, "A,B,1e12", 2, 3000, 192000, 5800},
      {"offset at the top of 32 bits", 1, "UPLAN20X,20, 0.45,2,X", 2, INT32_MAX, INT32_MAX, 4810},
      {"offset at the bottom of 32 bits", 1, "UPLAN20X,20, 0.45,2,X", 2, INT32_MIN, INT32_MIN, 4810},
  };
  for (const auto& c : cases) {
    s.SetLive(lv::st::NosepieceTarget, c.position);
    s.SetLive(lv::rz::ZLK_Offset, c.zlkOffset);
    SetObjective(c.position, c.record, c.extra);
    // No row expects -7, so the comparison fails if the call does not write the offset.
    int offset = -7;
    EXPECT_EQ(sim_.CalcFocusTarget(&offset), c.target) << c.what;
    EXPECT_EQ(offset, c.offset) << c.what;
    // The offset is optional: a null pointer has to give the same target.
    EXPECT_EQ(sim_.CalcFocusTarget(nullptr), c.target) << c.what;
  }
}

TEST_F(SimFocusTarget, NoObjectiveAtTheTargetGivesZAndLeavesTheOffset) {
  CKa7SimData& s = sim_.Store;
  // A usable record stands at position 1, so the result below depends on the target position and
  // not on an empty table.
  SetObjective(1, "UPLAN20X,20, 0.45,2", 2);
  s.SetLive(lv::st::ZStage_Pos, 123456);
  for (int position : {0, -1}) {
    s.SetLive(lv::st::NosepieceTarget, position);
    int offset = -7;
    EXPECT_EQ(sim_.CalcFocusTarget(&offset), 123456);
    EXPECT_EQ(offset, -7);
  }
}

// Sets up a known focus and calls StatusTimerStep on the test's own thread, so each step happens
// exactly when the test wants it. Just the test that connects lets the timer thread do the
// stepping.
class SimStatusTimer : public SimFocusTarget {
 protected:
  void SetUp() override {
    SimFocusTarget::SetUp();
    Focus();
  }
  // Objective 1 in place, the unit switched on: the focus is at 300900.
  void Focus() {
    CKa7SimData& s = sim_.Store;
    SetObjective(1, "UPLAN20X,20, 0.45,2,X", 2);
    s.SetLive(lv::st::NosepieceTarget, 1);
    s.SetLive(lv::rz::ZLK_Offset, 3000);
    s.SetLive(lv::rz::ZLK_Status_Switch, 1);
    s.SetLive(lv::rz::ZLK_Status_DM, 0);
  }
  // Follows from the objective record and the ZLK_Offset set in Focus: 319000 + 10 * (3000 -
  // 4810). Changing either there means changing this number too.
  static constexpr int32_t kFocus = 300900;
  // Reads Z as a client would see it, out of the built status pages. The pages are 64 bytes long,
  // and Z lies in page 1 at bytes 10 to 13, highest byte first.
  int32_t PageZ() {
    uint8_t pages[256];
    sim_.Store.BuildStatusPages(pages);
    const uint8_t* b = pages + 64 + 10;
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                                static_cast<uint32_t>(b[2]) << 8 | b[3]);
  }
};

TEST_F(SimStatusTimer, DriftSettlesInFiveSteps) {
  CKa7SimData& s = sim_.Store;
  // A step halves the distance, and one below 5000 goes straight to the target. From 5000 exactly
  // it is still halved, to 2500. From 5001 the step is 5001 / 2 = 2500 in whole numbers, which
  // leaves 2501.
  const struct {
    int32_t start;
    std::vector<int32_t> distances;  // after each step
  } cases[] = {
      {kFocus + 40000, {20000, 10000, 5000, 2500, 0}},
      {kFocus - 40000, {-20000, -10000, -5000, -2500, 0}},
      {kFocus + 4999, {0}},
      {kFocus + 5001, {2501, 0}},
  };
  for (const auto& c : cases) {
    s.SetLive(lv::st::ZStage_Pos, c.start);
    s.SetLive(lv::st::ZStage_Target, c.start);
    // Both flags start opposite to their settled values, so the test sees the very step that
    // changes them.
    s.SetLive(lv::rz::Moving_ZLK, 1);
    s.SetLive(lv::rz::ZLK_JP, 0);
    for (size_t k = 0; k < c.distances.size(); ++k) {
      sim_.StatusTimerStep();
      EXPECT_EQ(s.Live(lv::st::ZStage_Pos) - kFocus, c.distances[k]) << c.start << " step " << k + 1;
      EXPECT_EQ(s.Live(lv::rz::ZLK_Status_Focus), 1);
      const bool last = k + 1 == c.distances.size();
      EXPECT_EQ(s.Live(lv::rz::ZLK_JP), last ? 1 : 0) << c.start << " step " << k + 1;
      EXPECT_EQ(s.Live(lv::rz::Moving_ZLK), last ? 0 : 1) << c.start << " step " << k + 1;
    }
    // Settled: further steps change nothing.
    sim_.StatusTimerStep();
    EXPECT_EQ(s.Live(lv::st::ZStage_Pos), kFocus);
    EXPECT_EQ(s.Live(lv::rz::ZLK_Status_Switch), 1);
  }
}

TEST_F(SimStatusTimer, ZChangesOnSuccessiveStatusPagesAndSettles) {
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::st::ZStage_Pos, kFocus + 40000);
  s.SetLive(lv::st::ZStage_Target, kFocus + 40000);
  EXPECT_EQ(PageZ(), kFocus + 40000);
  std::vector<int32_t> seen;
  for (int k = 0; k < 5; ++k) {
    // Reset before each step, so that every step has to signal its own change and none passes on
    // the signal of the one before.
    s.ChangeEvent.Reset();
    sim_.StatusTimerStep();
    EXPECT_TRUE(s.ChangeEvent.IsSet()) << "step " << k + 1;
    seen.push_back(PageZ() - kFocus);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{20000, 10000, 5000, 2500, 0}));
  EXPECT_EQ(PageZ(), kFocus);  // the page builder keeps it there
}

TEST_F(SimStatusTimer, WhenTheDriveStaysStill) {
  CKa7SimData& s = sim_.Store;
  const struct {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"no objective at the target", [&] { s.SetLive(lv::st::NosepieceTarget, 0); }},
      {"mirror down", [&] { s.SetLive(lv::rz::ZLK_Status_DM, 1); }},
      {"unit off and not moving",
       [&] {
         s.SetLive(lv::rz::ZLK_Status_Switch, 0);
         s.SetLive(lv::rz::Moving_ZLK, 0);
       }},
  };
  for (const auto& c : cases) {
    // Restores the working state first, so each case differs from it only by its own arrangement.
    Focus();
    c.arrange();
    // Far from the focus, where a working drive would move by 20000 at the first step. The event
    // is reset only after this, so that a signal found later comes from the steps.
    s.SetLive(lv::st::ZStage_Pos, kFocus + 40000);
    s.ChangeEvent.Reset();
    // Ten steps are twice what the drive needs to settle from this distance.
    for (int k = 0; k < 10; ++k) sim_.StatusTimerStep();
    EXPECT_EQ(s.Live(lv::st::ZStage_Pos), kFocus + 40000) << c.what;
    EXPECT_FALSE(s.ChangeEvent.IsSet()) << c.what;
  }
}

TEST_F(SimStatusTimer, InFocusFlagFollowsTheDistanceEvenWhenOff) {
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::rz::ZLK_Status_Switch, 0);
  s.SetLive(lv::rz::Moving_ZLK, 0);
  // The limit of 1000 belongs to the focus on both sides; 1001 is outside. The unit is off and not
  // moving, so Z has to stay where each row puts it while the flag still changes.
  const struct {
    int32_t distance;
    int jp;
  } cases[] = {{0, 1}, {1000, 1}, {-1000, 1}, {1001, 0}, {-1001, 0}, {40000, 0}};
  for (const auto& c : cases) {
    s.SetLive(lv::st::ZStage_Pos, kFocus + c.distance);
    sim_.StatusTimerStep();
    EXPECT_EQ(s.Live(lv::rz::ZLK_JP), c.jp) << c.distance;
    EXPECT_EQ(s.Live(lv::st::ZStage_Pos), kFocus + c.distance);
  }
}

// The thread steps on the store's clock: fake time moved on by the test, no real pauses.
TEST_F(SimStatusTimer, ThreadStepsOnTheClockWhileConnectedWithTheUnitMounted) {
  CKa7SimData& s = sim_.Store;
  // Without the unit mounted, Connect must not start the timer thread.
  s.SetLive(lv::acc::ZLK, 0);
  ASSERT_EQ(sim_.Connect(), 0);
  EXPECT_FALSE(sim_.StatusTimerRunning());
  sim_.Disconnect();

  ASSERT_EQ(sim_.Connect(), 0);
  // With the unit now marked as mounted, the next Connect has to start the thread.
  s.SetLive(lv::acc::ZLK, 1);
  sim_.Disconnect();
  ASSERT_EQ(sim_.Connect(), 0);
  ASSERT_TRUE(sim_.StatusTimerRunning());
  // Fake time stands still until the first advance, so the thread cannot take a step between these
  // settings.
  Focus();
  s.SetLive(lv::st::ZStage_Target, kFocus + 40000);
  s.SetLive(lv::st::ZStage_Pos, kFocus + 40000);
  s.SetLive(lv::rz::Moving_ZLK, 1);
  s.SetLive(lv::rz::ZLK_JP, 0);
  const struct {
    int advanceMs;
    int32_t distance;  // afterwards
    int movingZlk;
  } steps[] = {
      // Connect's first page build pauses 10 ms of the clock while the thread starts, so
      // its first wait ends 240 or 250 ms from here: the steps keep clear of both.
      {239, 40000, 1},  // not yet a whole period
      {11, 20000, 1},
      {250, 10000, 1},
      {500, 2500, 1},  // two steps
      {250, 0, 0},     // snapped to the target
      {1000, 0, 0},    // settled
  };
  for (const auto& st : steps) {
    // The advance returns once the paced thread is waiting again, so the values read next are
    // those after its step. Going by the table, 239 + 11 ms brings the first step, 500 ms bring
    // two, from 10000 over 5000 to 2500, and the fifth one snaps to the focus.
    ASSERT_TRUE(s.Clock.AdvancePaced(st.advanceMs)) << st.advanceMs;
    EXPECT_EQ(s.Live(lv::st::ZStage_Pos) - kFocus, st.distance) << st.advanceMs;
    EXPECT_EQ(s.Live(lv::rz::Moving_ZLK), st.movingZlk) << st.advanceMs;
  }
  EXPECT_EQ(s.Live(lv::rz::ZLK_JP), 1);
  // Fake time stands still: only the interrupt ends the thread's wait.
  sim_.Disconnect();
  EXPECT_FALSE(sim_.StatusTimerRunning());
}

// A paced thread counts its steps; the clock decides when they happen.
class SimPacedClock : public ::testing::Test {
 protected:
  void Start(SimClock& clock, int periodMs) {
    // Entered here and not in the new thread, so that the clock already counts the thread when the
    // test advances time right after Start.
    clock.EnterPaced();
    // The wait returns true when its time is up and false when the thread has to quit. The thread
    // leaves the clock itself at the end; otherwise a later advance would wait for a thread that
    // is gone.
    thread_ = std::thread([&clock, periodMs, this] {
      while (clock.PacedWait(periodMs, quit_)) ++steps_;
      clock.LeavePaced();
    });
  }
  void Stop(SimClock& clock) {
    // The flag has to be set before the interrupt, because the woken wait looks at it to tell a
    // quit from an end of time. The join must follow before thread_ is used again or destroyed.
    quit_ = true;
    clock.Interrupt();
    if (thread_.joinable()) thread_.join();
  }
  std::atomic<bool> quit_{false};
  std::atomic<int> steps_{0};
  std::thread thread_;
};

TEST_F(SimPacedClock, FakeTimeStepsOneWaitAtATime) {
  // An advance halts at the end of each wait on its way: 1000 ms over waits of 250 ms give 4
  // steps, not one. Five advances of 30 ms reach 150 ms, past the end of the first wait at 100 but
  // short of the second.
  const struct {
    const char* what;
    int periodMs;
    std::vector<int> advances;
    int steps;
    uint32_t elapsedMs;
  } cases[] = {
      {"nothing before the end of the first wait", 250, {249}, 0, 249},
      {"the end itself counts", 250, {250}, 1, 250},
      {"one advance over several waits", 250, {1000}, 4, 1000},
      {"small advances add up", 100, {30, 30, 30, 30, 30}, 1, 150},
      {"no advance, no step", 250, {0, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    // A new clock for each row, while quit_ and steps_ belong to the fixture and have to be put
    // back before the next thread starts.
    SimClock clock;
    clock.UseFakeTime();
    const uint32_t start = clock.NowMs();
    quit_ = false;
    steps_ = 0;
    Start(clock, c.periodMs);
    for (int ms : c.advances) EXPECT_TRUE(clock.AdvancePaced(ms)) << c.what;
    EXPECT_EQ(steps_.load(), c.steps) << c.what;
    EXPECT_EQ(clock.NowMs() - start, c.elapsedMs) << c.what;
    Stop(clock);
  }
}

// Another thread's pause moves the clock on too; the paced thread wakes from it.
TEST_F(SimPacedClock, AnyPauseWakesADueWait) {
  SimClock clock;
  clock.UseFakeTime();
  Start(clock, 250);
  EXPECT_TRUE(clock.AdvancePaced(0));  // the thread waits
  std::thread([&clock] { clock.Sleep(600); }).join();
  EXPECT_TRUE(clock.AdvancePaced(0));  // lets the woken thread finish its step
  // Each wait runs from the end of the step before it, so 600 ms gave one step.
  EXPECT_EQ(steps_.load(), 1);
  // The second wait began at 600 ms and ends at 850, so 249 ms stop just short of it and the next
  // one completes it.
  EXPECT_TRUE(clock.AdvancePaced(249));
  EXPECT_EQ(steps_.load(), 1);
  EXPECT_TRUE(clock.AdvancePaced(1));
  EXPECT_EQ(steps_.load(), 2);
  Stop(clock);
  EXPECT_TRUE(clock.AdvancePaced(1000));  // no paced thread left: time just moves
  EXPECT_EQ(steps_.load(), 2);
}

// A long real-time wait ends at once on the interrupt.
TEST_F(SimPacedClock, InterruptEndsARealTimeWait) {
  SimClock clock;
  std::atomic<int> result{-1};
  clock.EnterPaced();
  std::thread t([&] {
    // Ten minutes on the real clock: the test could only finish this quickly through the
    // interrupt. The result starts at -1, so 0 proves that the wait returned, and returned false.
    result = clock.PacedWait(600000, quit_) ? 1 : 0;
    clock.LeavePaced();
  });
  // This works whether or not the thread has begun its wait, as a wait that starts later finds the
  // flag already set.
  quit_ = true;
  clock.Interrupt();
  t.join();
  EXPECT_EQ(result.load(), 0);
}

// Steps the pulse generator by hand and notes the length of each pause it asks for, so levels and
// pulse times are checked without real waiting. The last test connects and leaves the stepping to
// the generator's own thread.
class SimIoSignal : public FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    sim_.Store.ResetStatus();
    sim_.Store.Clock.UseFakeTime([this](int ms) { sleeps_.push_back(ms); });
  }
  struct Levels {
    int32_t control, extension;
    // Lets EXPECT_EQ compare whole vectors of levels.
    bool operator==(const Levels&) const = default;
  };
  // Runs steps and records the line levels after each.
  std::vector<Levels> Steps(int n) {
    std::vector<Levels> out;
    for (int i = 0; i < n; ++i) {
      sim_.IoSignal.Step();
      out.push_back({sim_.Store.Live(lv::rz::Control_BoxSignal), sim_.Store.Live(lv::rz::Extension_BoxSignal)});
    }
    return out;
  }
  std::vector<int> sleeps_;
};

TEST_F(SimIoSignal, OutputLinesAreRemovedFromTheMask) {
  CKa7SimData& s = sim_.Store;
  // The low 8 bits of the mask are control box lines, the 16 above them extension box lines. A bit
  // set in Control_Box or Extension_Box marks an output and drops out of the mask: 0x0F and 0x00F0
  // together take 0xF00F from 0xFFFFFF and leave 0xFF0FF0.
  const struct {
    int32_t controlBox, extensionBox, mask, lineMask;
  } cases[] = {
      {0x01, 0x0000, 0x101, 0x100},
      {0x00, 0x0001, 0x101, 0x001},
      {0xFF, 0xFFFF, 0xFFFFFF, 0},
      {0x0F, 0x00F0, 0xFFFFFF, 0xFF0FF0},
      {0x00, 0x0000, 0x8081, 0x8081},
  };
  for (const auto& c : cases) {
    s.SetLive(lv::rz::Control_Box, c.controlBox);
    s.SetLive(lv::rz::Extension_Box, c.extensionBox);
    EXPECT_EQ(sim_.SetIOSignalInfo(c.mask, 1), 0);
    EXPECT_EQ(sim_.IoSignal.LineMask(), c.lineMask) << std::hex << c.mask;
    // With nothing left to pulse the phase stays as it was.
    if (c.lineMask != 0) {
      EXPECT_EQ(sim_.IoSignal.Phase(), 1) << std::hex << c.mask;
    }
  }
}

TEST_F(SimIoSignal, OnlyTheExtensionLinePulsesThreeTimes) {
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::rz::Control_Box, 0x01);
  ASSERT_EQ(sim_.SetIOSignalInfo(0x101, 3), 0);
  // Each pulse takes two steps, one to raise and one to clear; the seventh step finds nothing left
  // to do.
  const std::vector<Levels> expected{{0, 1}, {0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 0}, {0, 0}};
  EXPECT_EQ(Steps(7), expected);
  EXPECT_EQ(sim_.IoSignal.PulsesLeft(), 0);
  EXPECT_EQ(sim_.IoSignal.Phase(), 0);
  EXPECT_EQ(sleeps_, (std::vector<int>{5, 5, 5}));  // the pulse time, once per raise
}

TEST_F(SimIoSignal, TwoPulsesThenIdle) {
  CKa7SimData& s = sim_.Store;
  s.SetImg(img::Sim_IOSignalTime, 0);
  ASSERT_EQ(sim_.SetIOSignalInfo(0x03, 2), 0);
  std::vector<int> pulsesLeft;
  std::vector<Levels> levels;
  for (int i = 0; i < 5; ++i) {
    s.ChangeEvent.Reset();
    levels.push_back(Steps(1)[0]);
    pulsesLeft.push_back(sim_.IoSignal.PulsesLeft());
    // Only the raise is signalled.
    EXPECT_EQ(s.ChangeEvent.IsSet(), i == 0 || i == 2) << i;
  }
  EXPECT_EQ(levels, (std::vector<Levels>{{3, 0}, {0, 0}, {3, 0}, {0, 0}, {0, 0}}));
  // The count falls when the line is cleared, not when it is raised, so a raised pulse still
  // counts as left.
  EXPECT_EQ(pulsesLeft, (std::vector<int>{2, 1, 1, 0, 0}));
  EXPECT_TRUE(sleeps_.empty());  // pulse time 0: no pause
}

TEST_F(SimIoSignal, ArmingThatLeavesTheThreadAsleep) {
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::rz::Control_Box, 0x01);
  EXPECT_EQ(sim_.SetIOSignalInfo(0x01, 3), 0);  // only an output line
  // The count is stored although no line remains to pulse; it is the phase of 0 that keeps the
  // steps idle.
  EXPECT_EQ(sim_.IoSignal.PulsesLeft(), 3);
  EXPECT_EQ(sim_.IoSignal.Phase(), 0);
  EXPECT_EQ(sim_.SetIOSignalInfo(0x02, 0), 0);  // no pulses
  EXPECT_EQ(sim_.IoSignal.PulsesLeft(), 0);
  EXPECT_EQ(sim_.IoSignal.Phase(), 0);
  EXPECT_EQ(Steps(2), (std::vector<Levels>{{0, 0}, {0, 0}}));

  // With the trigger switched off the call still returns 0 but arms nothing: the count stays 0
  // instead of becoming 4.
  s.SimulateIOTrigger = 0;
  EXPECT_EQ(sim_.SetIOSignalInfo(0x02, 4), 0);  // ignored
  EXPECT_EQ(sim_.IoSignal.PulsesLeft(), 0);
  EXPECT_EQ(sim_.IoSignal.LineMask(), 0x02);
  EXPECT_EQ(Steps(1), (std::vector<Levels>{{0, 0}}));
}

// The thread raises on arming and clears after page 3 has been handed out.
TEST_F(SimIoSignal, ThreadPulseFollowsThePageHandOut) {
  CKa7SimData& s = sim_.Store;
  // Keeps the focus timer thread out of this test, as Connect starts it only with the unit
  // mounted.
  s.SetLive(lv::acc::ZLK, 0);
  ASSERT_EQ(sim_.Connect(), 0);
  // No line is an output, so the mask 0x04 is armed in full.
  s.SetLive(lv::rz::Control_Box, 0);
  s.SetLive(lv::rz::Extension_Box, 0);
  ASSERT_EQ(sim_.SetIOSignalInfo(0x04, 1), 0);
  // Arming sets phase 1 and the raise takes it back to 0. The pulse still counts as left, because
  // the thread holds the line up until page 3 has been handed out.
  ASSERT_TRUE(WaitUntil([&] { return sim_.IoSignal.Phase() == 0; }));
  EXPECT_EQ(s.Live(lv::rz::Control_BoxSignal), 4);
  EXPECT_EQ(sim_.IoSignal.PulsesLeft(), 1);
  // Every page that differs is handed out in turn; page 3 carries the raised line.
  Packet page{};
  bool pageThree = false;
  // Page 3 need not come first, so up to four pages are fetched. Byte 1 is 0x30 on page 3, and its
  // byte 23 shows the control box signal.
  for (int i = 0; i < 4 && !pageThree; ++i) {
    ASSERT_EQ(sim_.GetEventData(page.data()), 0);
    pageThree = page[1] == 0x30;
  }
  ASSERT_TRUE(pageThree);
  EXPECT_EQ(page[23], 4);
  EXPECT_TRUE(WaitUntil([&] { return sim_.IoSignal.PulsesLeft() == 0; }));
  EXPECT_EQ(s.Live(lv::rz::Control_BoxSignal), 0);
  sim_.Disconnect();
  EXPECT_FALSE(sim_.IoSignal.Running());
}

}  // namespace

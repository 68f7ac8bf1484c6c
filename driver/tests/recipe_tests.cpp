// Prepared data sets: run in order on the recipe thread, after their software
// triggers, reported through the general callback; stops end every wait.
#include "MicDevice.h"
#include "ServerTestSupport.h"
#include "SoftRecipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace ka7::driver;

namespace {

bool RecipeWaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

struct Harness {
  std::mutex m;
  std::atomic<int32_t> pulses[24] = {};
  std::atomic<int32_t> softLines[24] = {};
  int32_t controlEdge = 0, extensionEdge = 0;
  uint32_t heldControl = 0, heldExtension = 0;
  std::vector<int> sleeps;
  std::vector<std::pair<int, int>> ioInfo;
  void InstallHooks() {
    RecipeHooks hooks;
    hooks.hardwarePulses = [this](int32_t out[24]) {
      for (int i = 0; i < 24; ++i) out[i] = pulses[i];
    };
    hooks.readRegister = [this](const char* code, int32_t* v) {
      *v = std::string(code) == "3C10" ? controlEdge : extensionEdge;
      return 0;
    };
    hooks.triggerMasks = [this](uint32_t* c, uint32_t* e) {
      *c = heldControl;
      *e = heldExtension;
    };
    hooks.setIoSignalInfo = [this](int lines, int count) {
      std::lock_guard<std::mutex> l(m);
      ioInfo.emplace_back(lines, count);
      return 0;
    };
    hooks.sleep = [this](int ms) {
      std::lock_guard<std::mutex> l(m);
      sleeps.push_back(ms);
    };
    recipe.SetHooks(std::move(hooks));
  }
  std::vector<int32_t> ran;  // iZPOSITION of each record run
  std::vector<uint32_t> events;
  std::vector<bool> firsts;
  std::atomic<int32_t> triggers{0};
  std::atomic<int> counterReads{0};
  int result = 0;
  CMicSoftRecipe recipe{[this](const MIC_DATA& d, MIC_DATA* out, bool first) {
                          std::lock_guard<std::mutex> l(m);
                          ran.push_back(d.iZPOSITION);
                          firsts.push_back(first);
                          out->uiDataUsageMask = d.uiDataUsageMask;
                          return result;
                        },
                        [this](uint32_t code, MIC_DATA*) {
                          std::lock_guard<std::mutex> l(m);
                          events.push_back(code);
                        },
                        [this](int32_t counters[24], int32_t* total) {
                          ++counterReads;
                          for (int i = 0; i < 24; ++i) counters[i] = softLines[i];
                          *total = triggers;
                        }};
  std::vector<int32_t> Ran() {
    std::lock_guard<std::mutex> l(m);
    return ran;
  }
  // The paused engine has looked after this call and stayed paused (or, the
  // pause not holding, run a record): the look after it began later than the
  // call.
  bool PausedLookedAgain() {
    const uint64_t looks = recipe.PausedLooks();
    const size_t ran = Ran().size();
    return RecipeWaitUntil([&] { return recipe.PausedLooks() >= looks + 2 || Ran().size() != ran; });
  }
  // A trigger wait has looked at the counters after this call and gone on
  // waiting: the read after it began later than the call, and the one after
  // that shows the wait did not end with it.
  bool WaitLookedAgain() {
    const int reads = counterReads;
    return RecipeWaitUntil([&] { return counterReads >= reads + 2; });
  }
  std::vector<uint32_t> Events() {
    std::lock_guard<std::mutex> l(m);
    return events;
  }
};

MIC_DATA Z(int32_t z) {
  MIC_DATA d{};
  d.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION;
  d.iZPOSITION = z;
  return d;
}

}  // namespace

TEST(MicRecipe, RecordsWithoutTriggerRunInOrder) {
  Harness h;
  for (int z : {10, 20, 30}) ASSERT_EQ(h.recipe.Start_RcpSeq(Z(z), 0, 0), 0);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 3 && h.Events().size() >= 4; }));
  EXPECT_EQ(h.Ran(), (std::vector<int32_t>{10, 20, 30}));
  // One report per run, and one more when the queue is empty.
  const auto events = h.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), 20u), 3);
  EXPECT_GE(std::count(events.begin(), events.end(), 21u), 1);
  EXPECT_TRUE(h.firsts[0]);
  EXPECT_FALSE(h.firsts[1]);
  h.recipe.Stop_RcpSeq(true);
  h.recipe.Stop_RcpSeq(true);
  const auto after = h.Events();
  EXPECT_EQ(std::count(after.begin(), after.end(), 22u), 1);  // a second stop does nothing
}

// Each open empties the queue; the 13.5 MB of slots are made only when a record
// is prepared, and a record prepared after the emptying (the engine still
// running) has its slot again.
TEST(MicRecipe, EmptyingTheQueueCostsNoSlotsUntilARecordIsPrepared) {
  Harness h;
  h.recipe.ClearSteps();
  EXPECT_EQ(h.recipe.SlotBytes(), 0u);
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(10), 0, 0), 0);
  EXPECT_GE(h.recipe.SlotBytes(), kRecipeSlots * sizeof(RecipeRecord));
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 1; }));
  h.recipe.ClearSteps();
  EXPECT_EQ(h.recipe.SlotBytes(), 0u);
  EXPECT_EQ(h.recipe.WritePosition(), 0);
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(20), 0, 0), 0);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 2; }));
  EXPECT_EQ(h.Ran(), (std::vector<int32_t>{10, 20}));
  h.recipe.Stop_RcpSeq(false);
}

TEST(MicRecipe, SoftwareTriggersReleaseTheRecord) {
  Harness h;
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(7), kSoftwareTriggerBit, 3), 0);
  // Triggers count from the moment the record starts waiting.
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.counterReads > 0; }));
  for (int i = 0; i < 2; ++i) {
    ++h.triggers;
    h.recipe.Wake();
  }
  ASSERT_TRUE(h.WaitLookedAgain());
  EXPECT_TRUE(h.Ran().empty());
  ++h.triggers;
  h.recipe.Wake();
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 1; }));
  EXPECT_EQ(h.Ran()[0], 7);
}

TEST(MicRecipe, StopEndsAWaitAndTheRecordIsNotRun) {
  Harness h;
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(1), kSoftwareTriggerBit, 5), 0);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.counterReads > 0; }));  // the record waits
  const auto start = std::chrono::steady_clock::now();
  h.recipe.Stop_RcpSeq(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(h.Ran().empty());
  EXPECT_TRUE(h.Events().empty());  // without notify: no event 22
  // A stopped engine starts again with the next record.
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(2), 0, 0), 0);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 1; }));
}

TEST(MicRecipe, TriggersAndFailuresOfPreparation) {
  Harness h;
  h.result = -9;
  struct {
    uint64_t trigger;
    int result;
  } cases[] = {{1, 0}, {uint64_t{1} << 23, 0}, {kSoftwareTriggerBit | 2, 0}, {uint64_t{1} << 40, 0}, {0, 0}};
  // Count 0 runs at once, whatever the trigger names.
  for (const auto& c : cases) EXPECT_EQ(h.recipe.Start_RcpSeq(Z(3), c.trigger, 0), c.result) << std::hex << c.trigger;
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 5; }));
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.recipe.LastResult() == -9; }));
}

namespace {
class MicRecipeExport : public ka7::testing::LinkTest {};
}  // namespace

TEST_F(MicRecipeExport, PrepareRefusesWhatItCannotRun) {
  CMicDevice dev;
  MIC_DATA d = Z(5);
  EXPECT_EQ(dev.MIC_DataSetPrepare(nullptr, 0, 0), -6);
  EXPECT_EQ(dev.MIC_DataSetPrepare(&d, 0, 0), -9);  // nothing open
  d.uiDataUsageMask |= KA7_USAGE_MASK(20);
  EXPECT_EQ(dev.MIC_DataSetPrepare(&d, 0, 0), -5);
  MIC_DATA stop{};
  EXPECT_EQ(dev.MIC_DataSetPrepare(&stop, 0, 0), 0);
}

TEST(MicRecipe, HardwareLinesCountPulsesOfLinesWithoutEdgeSetting) {
  Harness h;
  h.InstallHooks();
  // Line 2 counted by the library; line 9 (extension 1) has an edge setting of its own.
  h.extensionEdge = 0x2;
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(11), uint64_t{1} << 2, 2), 0);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.counterReads > 0; }));
  {
    std::lock_guard<std::mutex> l(h.m);
    ASSERT_EQ(h.ioInfo.size(), 1u);  // the simulated body is told what to pulse
    EXPECT_EQ(h.ioInfo[0], std::make_pair(4, 2));
  }
  ++h.pulses[2];
  h.recipe.Wake();
  ASSERT_TRUE(h.WaitLookedAgain());
  EXPECT_TRUE(h.Ran().empty());
  ++h.pulses[2];
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 1; }));  // the I/O slice rereads without a wake

  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(12), uint64_t{1} << 9, 1), 0);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.counterReads > 3; }));
  h.pulses[9] += 5;  // pulses of a line with an edge setting do not count here
  ASSERT_TRUE(h.WaitLookedAgain());
  EXPECT_EQ(h.Ran().size(), 1u);
  EXPECT_EQ(h.recipe.EdgeSetting(9), 1);
  ++h.softLines[9];  // a software trigger of that line does
  h.recipe.Wake();
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 2; }));
}

TEST(MicRecipe, LinesTheBodyHoldsAreNotWaitedFor) {
  Harness h;
  h.InstallHooks();
  h.heldControl = 0x01;
  h.heldExtension = 0x0100;  // extension line 8 = trigger bit 16
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(1), 0x01 | (uint64_t{1} << 16), 5), 0);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 1; }));
  // The stored trigger is 0: nothing was waited for and the simulator was not told.
  std::lock_guard<std::mutex> l(h.m);
  EXPECT_TRUE(h.ioInfo.empty());
}

TEST(MicRecipe, DelaysAreSleptInSecondSteps) {
  Harness h;
  h.InstallHooks();
  h.recipe.SetTriggerDelays(0, 2500);
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(4), kSoftwareTriggerBit, 1), 0);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.counterReads > 0; }));
  ++h.triggers;
  h.recipe.Wake();
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 1; }));
  std::lock_guard<std::mutex> l(h.m);
  EXPECT_EQ(h.sleeps, (std::vector<int>{1000, 1000, 500}));
}

TEST(MicRecipe, DelaySettingsAndTheLongestDelayOfATrigger) {
  Harness h;
  uint32_t d[25];
  h.recipe.SetTriggerDelays(0, 90000);
  h.recipe.TriggerDelays(d);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(d[i], 60000u) << i;
  h.recipe.SetTriggerDelays(0x100, 700);
  h.recipe.TriggerDelays(d);
  EXPECT_EQ(d[8], 700u);  // extension line 0
  EXPECT_EQ(d[9], 60000u);
  EXPECT_EQ(d[24], 60000u);  // the software delay keeps its value
  // A negative mask sets the software delay, and the lines of its bits.
  h.recipe.SetTriggerDelays(std::numeric_limits<int64_t>::min(), 10);
  h.recipe.TriggerDelays(d);
  EXPECT_EQ(d[24], 10u);
  EXPECT_EQ(d[0], 60000u);
  h.recipe.SetTriggerDelays(0x1, 20);
  EXPECT_EQ(h.recipe.GetTriggerDelay(0), 0);
  EXPECT_EQ(h.recipe.GetTriggerDelay(0x1), 20);
  EXPECT_EQ(h.recipe.GetTriggerDelay(kSoftwareTriggerBit), 10);
  EXPECT_EQ(h.recipe.GetTriggerDelay(kSoftwareTriggerBit | 0x1 | (uint64_t{1} << 8)), 700);
}

TEST(MicRecipe, EdgeSettingsFromTheTwoRegisters) {
  struct Case {
    uint32_t control, extension;
    std::vector<std::pair<int, int>> edges;  // line, setting (others 0)
  } cases[] = {
      {0x0002, 0, {{1, 1}}},
      {0x0101, 0, {{0, 2}}},  // both bits: 2 wins
      {0x8000, 0, {{7, 2}}},
      {0, 0x0001, {{8, 1}}},
      {0, 0x00010000, {{8, 2}}},
      {0, 0x0100, {{16, 1}}},
      {0, 0x02000000, {{17, 2}}},
      {0, 0x80008000, {{23, 2}}},
  };
  for (const Case& c : cases) {
    int32_t e[24];
    CMicSoftRecipe::EdgesFromRegisters(c.control, c.extension, e);
    int32_t want[24] = {};
    for (auto [line, v] : c.edges) want[line] = v;
    for (int i = 0; i < 24; ++i) EXPECT_EQ(e[i], want[i]) << std::hex << c.control << "/" << c.extension << " line " << i;
  }
}

TEST(MicRecipe, StatusPausesAndEndsATriggerWait) {
  Harness h;
  h.InstallHooks();
  h.recipe.SetRecipeStatus(0);
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(1), 0, 0), 0);
  ASSERT_TRUE(h.PausedLookedAgain());
  EXPECT_TRUE(h.Ran().empty());  // paused between records
  h.recipe.SetRecipeStatus(1);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 1; }));

  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(2), kSoftwareTriggerBit, 5), 0);
  const int reads = h.counterReads;
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.counterReads > reads; }));
  h.recipe.SetRecipeStatus(2);  // not 1: the wait ends, the record waits for the status
  ASSERT_TRUE(h.PausedLookedAgain());
  EXPECT_EQ(h.Ran().size(), 1u);
  h.recipe.SetRecipeStatus(1);
  ASSERT_TRUE(RecipeWaitUntil([&] { return h.Ran().size() == 2; }));  // runs without its triggers
  EXPECT_EQ(h.Ran()[1], 2);
}

TEST(MicRecipe, AFullQueueRefusesInsteadOfLookingEmpty) {
  Harness h;
  h.recipe.SetRecipeStatus(0);
  for (int i = 0; i < kRecipeSlots - 1; ++i) ASSERT_EQ(h.recipe.Start_RcpSeq(Z(i), 0, 0), 0) << i;
  EXPECT_EQ(h.recipe.WritePosition(), kRecipeSlots - 1);
  // The 9999th would make the ring look empty and lose every record in it.
  EXPECT_EQ(h.recipe.Start_RcpSeq(Z(-1), 0, 0), -10);
  h.recipe.SetRecipeStatus(1);
  ASSERT_TRUE(RecipeWaitUntil([&] { return static_cast<int>(h.Ran().size()) == kRecipeSlots - 1; }, 60000));
  EXPECT_EQ(h.Ran().back(), kRecipeSlots - 2);
  // The next record lands in slot 9998, the one after in slot 0.
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(5), 0, 0), 0);
  EXPECT_EQ(h.recipe.WritePosition(), 0);
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(6), 0, 0), 0);
  EXPECT_EQ(h.recipe.WritePosition(), 1);
  ASSERT_TRUE(RecipeWaitUntil([&] { return static_cast<int>(h.Ran().size()) == kRecipeSlots + 1; }));
}

TEST(MicRecipe, StandbyLinesNameTheRequestedItems) {
  MIC_DATA d{};
  d.uiDataUsageMask = MIC_DATA_MASK_ZPOSITION | MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_PWSA_SWITCH;
  d.iZPOSITION = -42;
  d.iEPI_LEDPos[0] = 3;
  d.iPWSA_Switch = 1;
  const auto lines = CMicSoftRecipe::StandbyLines(d, kSoftwareTriggerBit, 2, 7);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       " <<Standby data (Mask=400008000000001, Trigger=8000000000000000, Count=2, Index=7 )>>",
                       "  ==>[iZPOSITION:-42]", "  ==>[iEPI_LEDPos[4]:3]", "  ==>[iPWSA_Switch:1]"}));
}

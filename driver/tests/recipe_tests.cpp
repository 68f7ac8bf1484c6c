// Prepared data sets: run in order on the recipe thread, after their software
// triggers, reported through the general callback; stops end every wait.
#include "MicDevice.h"
#include "ServerTestSupport.h"
#include "SoftRecipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace ka7::driver;

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

struct Harness {
  std::mutex m;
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
                          for (int i = 0; i < 24; ++i) counters[i] = 0;
                          *total = triggers;
                        }};
  std::vector<int32_t> Ran() {
    std::lock_guard<std::mutex> l(m);
    return ran;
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
  ASSERT_TRUE(WaitUntil([&] { return h.Ran().size() == 3 && h.Events().size() >= 4; }));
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

TEST(MicRecipe, SoftwareTriggersReleaseTheRecord) {
  Harness h;
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(7), kSoftwareTriggerBit, 3), 0);
  // Triggers count from the moment the record starts waiting.
  ASSERT_TRUE(WaitUntil([&] { return h.counterReads > 0; }));
  for (int i = 0; i < 2; ++i) {
    ++h.triggers;
    h.recipe.Wake();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(h.Ran().empty());
  ++h.triggers;
  h.recipe.Wake();
  ASSERT_TRUE(WaitUntil([&] { return h.Ran().size() == 1; }));
  EXPECT_EQ(h.Ran()[0], 7);
}

TEST(MicRecipe, StopEndsAWaitAndTheRecordIsNotRun) {
  Harness h;
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(1), kSoftwareTriggerBit, 5), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = std::chrono::steady_clock::now();
  h.recipe.Stop_RcpSeq(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(h.Ran().empty());
  EXPECT_TRUE(h.Events().empty());  // without notify: no event 22
  // A stopped engine starts again with the next record.
  ASSERT_EQ(h.recipe.Start_RcpSeq(Z(2), 0, 0), 0);
  ASSERT_TRUE(WaitUntil([&] { return h.Ran().size() == 1; }));
}

TEST(MicRecipe, TriggersAndFailuresOfPreparation) {
  Harness h;
  h.result = -9;
  struct {
    uint64_t trigger;
    int result;
  } cases[] = {{1, -5}, {uint64_t{1} << 23, -5}, {kSoftwareTriggerBit | 2, -5}, {uint64_t{1} << 40, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(h.recipe.Start_RcpSeq(Z(3), c.trigger, 0), c.result) << std::hex << c.trigger;
  ASSERT_TRUE(WaitUntil([&] { return h.Ran().size() == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return h.recipe.LastResult() == -9; }));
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

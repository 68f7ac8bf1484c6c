#pragma once
// Data sets prepared in advance: a ring queue of records run in order on the
// recipe thread, each once its software triggers have arrived, each run reported
// through the general callback.
#include "Event.h"
#include "Ka7_Mic_Driver.h"
#include "RecipeControls.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ka7::driver {

class COrvelDevice;

inline constexpr int kRecipeSlots = 9999;
inline constexpr uint64_t kSoftwareTriggerBit = uint64_t{1} << 63;
// Control-box lines 0-7 and extension-box lines 8-23.
inline constexpr uint64_t kHardwareTriggerLines = 0xFFFFFF;

struct RecipeRecord {
  int32_t index;
  int32_t zero;
  uint64_t count;
  uint64_t trigger;
  uint16_t prepared[8];  // UTC: year, month, day of week, day, hour, minute, second, ms
  MIC_DATA data;         // bytes 48-63 hold the count and the unmasked trigger
};
static_assert(sizeof(RecipeRecord) == 1352);
static_assert(offsetof(RecipeRecord, data) == 40);
// "Recipe.bin": write and read positions, then every slot.
inline constexpr size_t kRecipeFileSize = 8 + sizeof(RecipeRecord) * kRecipeSlots;
static_assert(kRecipeFileSize == 13518656);

class CMicSoftRecipe {
 public:
  // Runs one data set; `first` for the record stored at queue position 0.
  using RunFn = std::function<int(const MIC_DATA& record, MIC_DATA* out, bool first)>;
  using FireFn = std::function<void(uint32_t eventCode, MIC_DATA* record)>;
  // The software trigger counters (24 lines) and their total.
  using CountersFn = std::function<void(int32_t counters[24], int32_t* total)>;

  CMicSoftRecipe(RunFn run, FireFn fire, CountersFn counters);
  ~CMicSoftRecipe();
  CMicSoftRecipe(const CMicSoftRecipe&) = delete;
  CMicSoftRecipe& operator=(const CMicSoftRecipe&) = delete;

  // 0, or -5 for a trigger naming hardware lines (their pulses are not counted here).
  int Start_RcpSeq(const MIC_DATA& record, uint64_t trigger, uint64_t count);
  void Stop_RcpSeq(bool notify);
  // A software trigger arrived: a waiting record looks again.
  void Wake() { wake_.Set(); }
  bool Stopped() const { return stopped_ != 0; }
  int LastResult() const { return lastResult_; }
  int WritePosition();

  // The open body (null once it is closed): its client row owns the I/O-trigger event.
  void SetDevice(COrvelDevice* device);
  // The server link. One other than the recorded link is recorded and names the
  // recipe file; true then.
  bool SetLink(const void* link, const std::string& recipeFile);
  std::string recipeFile();
  // Empties the queue, resets its events and takes the I/O-trigger event of the
  // link's client row (opened, or created when the server has not made it yet).
  void OpenIoptEvent();
  platform::Event* ioptEvent() { return iopt_.load(); }
  // Every slot zeroed and the queue emptied (at each open).
  void ClearSteps();
  // Dumps the positions and slots to the recipe file, replacing it whole; false
  // when no file is named or it cannot be written.
  bool WriteRecipeFile();

  // Enable status, trigger delays and edges that the data-set preparation commands set.
  RecipeControls controls;

 private:
  void Thread();
  int WaitSignal(const RecipeRecord& r);
  int RunRecord(const RecipeRecord& r);
  bool QueueEmpty();

  RunFn run_;
  FireFn fire_;
  CountersFn counters_;
  std::mutex lock_;  // queue lock
  std::vector<RecipeRecord> slots_;
  int write_ = 0, read_ = 0;
  std::atomic<int> stopped_{1};
  std::atomic<int> lastResult_{0};
  std::thread thread_;
  platform::Event queued_, wake_;
  COrvelDevice* device_ = nullptr;
  const void* link_ = nullptr;
  std::string file_;
  std::atomic<platform::Event*> iopt_{nullptr};  // owned by the link
};

}  // namespace ka7::driver

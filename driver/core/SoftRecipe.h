#pragma once
// Data sets prepared in advance: a ring queue of records run in order on the
// recipe thread, each once its software triggers have arrived, each run reported
// through the general callback.
#include "Event.h"
#include "Ka7_Mic_Driver.h"
#include "RecipeHandOver.h"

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

// What the engine asks of the open body beyond running data sets; a missing hook
// answers nothing (no pulses, no registers, no masks, plain sleeps).
struct RecipeHooks {
  // The body's rising-edge pulse counters of its 24 I/O lines: control lines,
  // then extension lines 0-7, then 8-15.
  std::function<void(int32_t pulses[24])> hardwarePulses;
  // One value of a register query ("3C10", "3C14"); 0 or an error.
  std::function<int(const char* code, int32_t* value)> readRegister;
  // The lines the body holds as its own triggers (control box, extension box);
  // a prepared record does not wait for them.
  std::function<void(uint32_t* control, uint32_t* extension)> triggerMasks;
  // The simulated body only: the lines and count it should pulse.
  std::function<int(int lines, int count)> setIoSignalInfo;
  std::function<void(int ms)> sleep;
};

inline constexpr int kRecipeLines = 24;
inline constexpr uint32_t kRecipeMaxDelayMs = 60000;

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

  void SetHooks(RecipeHooks hooks);
  // 0, or MIC_RESULT_DEVICE_ERROR when the queue is full (9998 records waiting).
  int Start_RcpSeq(const MIC_DATA& record, uint64_t trigger, uint64_t count);
  void Stop_RcpSeq(bool notify);
  // A software trigger arrived: a waiting record looks again.
  void Wake() { wake_.Set(); }
  bool Stopped() const { return stopped_ != 0; }
  int LastResult() const { return lastResult_; }
  int WritePosition();
  int ReadPosition();

  // The status flag: 1 lets records run; any other value pauses the engine
  // between records and ends a running trigger wait.
  void SetRecipeStatus(int value);
  int RecipeStatus() const { return status_; }
  // Waits of the paused engine for the status to become 1 that ran out: each
  // is a look the engine took and found itself paused.
  uint64_t PausedLooks() const { return pausedLooks_; }
  // Delays before a triggered record runs: mask 0 (or negative) sets every line
  // and the software trigger; a positive mask sets the lines of its bits 0-23.
  // Capped at 60000 ms.
  void SetTriggerDelays(int64_t mask, uint64_t delayMs);
  // 0-7 control lines, 8-23 extension lines, 24 the software trigger.
  void TriggerDelays(uint32_t out[kRecipeLines + 1]);
  // Longest delay of the trigger's lines and software bit; 0 for trigger 0.
  int GetTriggerDelay(uint64_t trigger);
  // Rereads the edge settings of the lines from the body.
  void OnIoEdge();
  // 0, 1 or 2 per line, as the last OnIoEdge read them.
  int EdgeSetting(int line);
  // Edge settings of the 24 lines from the two register values.
  static void EdgesFromRegisters(uint32_t control, uint32_t extension, int32_t edges[kRecipeLines]);
  // The log lines naming a record's requested items.
  static std::vector<std::string> StandbyLines(const MIC_DATA& record, uint64_t trigger, uint64_t count, int index);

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
  // Bytes the slots take now: none until a record is prepared.
  size_t SlotBytes();
  // Dumps the positions and slots to the recipe file, replacing it whole; false
  // when no file is named or it cannot be written.
  bool WriteRecipeFile();

  // Finished data sets handed over by the device object.
  RecipeHandOver handOver;

 private:
  void Thread();
  int WaitSignal(const RecipeRecord& r);
  int RunRecord(const RecipeRecord& r);
  bool QueueEmpty();
  void SleepMs(int ms);
  // Waits for the wake or the I/O-trigger event, at most one slice.
  void WaitWakeOrIo();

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
  RecipeHooks hooks_;
  std::atomic<int> status_{1};
  std::atomic<uint64_t> pausedLooks_{0};
  platform::Event enabled_;  // set while the status is 1
  std::atomic<int32_t> edges_[kRecipeLines] = {};
  std::atomic<uint32_t> delays_[kRecipeLines + 1] = {};  // the last: the software trigger
};

}  // namespace ka7::driver

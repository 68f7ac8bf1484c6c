#pragma once
// The focus-holding unit (offset dial, LED, control, dish, piezo wait, signal
// recording) and the auto-focus with its time-stamped z-print runs.
#include "MotionBody.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace ka7::driver {

inline constexpr int kZPrintEntries = 3000;
inline constexpr int32_t kZPrintUnusedZ = -999000;

// What GET_AF_ZPOSITION hands the host, 48004 bytes.
struct AfZPrintRecord {
  int32_t count;
  int32_t time[kZPrintEntries];  // us from the time-stamp reference; -1 unused
  int32_t reserved1[kZPrintEntries];
  int32_t z[kZPrintEntries];  // 0.01 um; kZPrintUnusedZ unused
  int32_t reserved2[kZPrintEntries];
};
static_assert(sizeof(AfZPrintRecord) == sizeof(MIC_AF_ZPRINT_RECORD), "the host's record");

struct FocusHoldingState {
  FocusHoldingState();
  // The LED level switching the LED on restores.
  std::atomic<int32_t> zlkLedLevel{40};
  // A z-print started and not stopped: the close stops it.
  std::atomic<int> zprintRunning{0};
  std::atomic<int32_t> zprintSpeed{0};
  // Microseconds of a steady counter; tests replace it.
  std::function<int64_t()> micros;
  std::atomic<int64_t> reference{0};
  std::mutex recordLock;
  AfZPrintRecord record;
};

// Ids 56-72 (focus-holding unit), 74-81 (auto-focus) and 103 (WaitForZLK).
bool IsFocusHoldingCommand(int id);
int FocusHoldingInputCount(int id);
// int32 values written for the host; GET_AF_ZPOSITION writes a whole AfZPrintRecord.
int FocusHoldingOutputCount(int id);
// `input`: the host's int32 values (null when missing); `output`: room for the output (null when missing).
int RunFocusHoldingCommand(IMotionBody& body, FocusHoldingState& state, int id, const int32_t* input, void* output);

}  // namespace ka7::driver

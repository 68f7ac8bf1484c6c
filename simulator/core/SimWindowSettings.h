#pragma once
// The settings the simulator window lets the operator change, as a plain object
// over the data store: the window's check boxes, list and radio buttons only
// forward to it, and tests drive it without a window.
#include <cstdint>

#include "SimData.h"

namespace ka7::sim {

// What the settings window shows, read from the store in one go.
struct SimWindowSettingsView {
  int32_t isAvailable = 0;
  int32_t simulateIOTrigger = 0;
  int32_t injectErrorCount = 0;
  int32_t injectErrorCode = 0;
  int32_t noResponse = 0;
  int32_t xyKnobSpeed = 0;
  int32_t startSwitch = 0;
  int32_t stopSwitch = 0;
};

class CKa7SimWindowSettings {
 public:
  // Refusal numbers the operator may inject (the list "Err.1" .. "Err.9").
  static constexpr int kFirstInjectableError = 1;
  static constexpr int kLastInjectableError = 9;
  // XY knob speeds (radio buttons "Normal" and "Low").
  static constexpr int kKnobNormal = 0;
  static constexpr int kKnobLow = 1;

  explicit CKa7SimWindowSettings(CKa7SimData& store) : store_(store) {}
  CKa7SimWindowSettings(const CKa7SimWindowSettings&) = delete;
  CKa7SimWindowSettings& operator=(const CKa7SimWindowSettings&) = delete;

  SimWindowSettingsView Read() const;

  // Check box "IsAvailable": an unavailable body answers nothing and sends no pages.
  void SetAvailable(bool on);
  // Check box "Simulate a I/O trigger".
  void SetSimulateIOTrigger(bool on);
  // Button "Set": the next `count` requests found in the table are refused with
  // `number`. False (and nothing changed) for a number outside 1..9 or a negative count.
  bool SetInjectedError(int number, int count = 1);
  // Check box "No Res": the next accepted answer to a host request is swallowed.
  void SetNoResponse(bool on);
  // Radio buttons "Normal" / "Low". False (and nothing changed) for any other value.
  bool SetXYKnobSpeed(int speed);
  // The main window's check boxes "Start" and "Stop".
  void SetStartSwitch(bool on);
  void SetStopSwitch(bool on);

 private:
  CKa7SimData& store_;
};

}  // namespace ka7::sim

#pragma once
// CKa7SimIoSignal: simulated trigger pulses on the input lines of the control box
// and the extension box. Step() is one raise or clear; the thread runs it on wake.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "Event.h"
#include "SimData.h"

namespace ka7::sim {

class CKa7SimIoSignal {
 public:
  explicit CKa7SimIoSignal(CKa7SimData& store);
  ~CKa7SimIoSignal();
  CKa7SimIoSignal(const CKa7SimIoSignal&) = delete;
  CKa7SimIoSignal& operator=(const CKa7SimIoSignal&) = delete;

  // Arms the pulses; output lines are removed from the mask. Always 0.
  int SetInfo(int lineMask, int pulses);
  // One raise or clear, when pulses are left.
  void Step();
  // Wakes the thread for one step.
  void Wake() { wakeEvent_.Set(); }

  void Start();
  void Stop();
  bool Running() const { return thread_.joinable(); }

  int32_t Phase();
  int32_t PulsesLeft();
  int32_t LineMask();

 private:
  void ThreadProc();

  CKa7SimData& store_;
  std::mutex lock_;  // Phase, PulsesLeft, LineMask
  int32_t phase_ = 0;
  int32_t pulsesLeft_ = 0;
  int32_t lineMask_ = 0;
  std::atomic<int32_t> quit_{1};
  platform::Event wakeEvent_;
  std::thread thread_;
};

}  // namespace ka7::sim

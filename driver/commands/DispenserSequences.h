#pragma once
// The immersion dispenser: a supply pump that feeds immersion water to the
// objective and an absorb pump that takes it away. Three timed sequences
// (initiate, replenish, discharge) run on the host's calling thread under the
// dispenser lock; the stop command, from another thread, aborts a running one
// and brings the pumps and Z to a safe end.
#include "ProcedureBody.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ka7::driver {

inline constexpr int kWidResultMissingOrRunning = MIC_RESULT_WID_MISSING_OR_RUNNING;
// A sequence ended early by the stop command or by a stopped absorb pump: the
// host sees it as the general failure.
inline constexpr int kWidResultAborted = MIC_RESULT_UNAVAILABLE;

enum WidSequenceKind : int { kWidNone = 0, kWidInitiate = 1, kWidReplenish = 2, kWidDischarge = 3 };

class ImmersionDispenser {
 public:
  // Ids 311-314.
  static bool Handles(int id);
  // Input values each id reads.
  static int InputCount(int id);

  // One command; `in` holds InputCount(id) values or is null when the host gave none.
  int Run(IProcedureBody& body, int id, const int32_t* in);
  // The stop: aborts a running sequence, waits for it and runs the final step.
  int Stop(IProcedureBody& body, int keepZ, int timeMs);
  // Closing the device stops as the stop command does with Z returned and 5000 ms.
  void OnDeviceClosing(IProcedureBody& body) { Stop(body, 0, 5000); }

  int kind() const { return kind_; }
  bool abortRequested() const { return abort_; }
  // The longest a stop waits for a running sequence to give the lock up.
  static constexpr int kStopLockWaitMs = 120000;

 private:
  int Initiate(IProcedureBody& body, const int32_t* v);
  int Replenish(IProcedureBody& body, const int32_t* v);
  int Discharge(IProcedureBody& body, const int32_t* v);
  int Final(IProcedureBody& body, int timeMs);
  // The sequence kind while a sequence runs; back to none however it returns.
  struct KindScope {
    std::atomic<int>& kind;
    bool set = false;
    explicit KindScope(std::atomic<int>& k) : kind(k) {}
    void Set(int value) {
      kind = value;
      set = true;
    }
    ~KindScope() {
      if (set) kind = kWidNone;
    }
  };
  // Checks 1-3 of every sequence; 0 when the sequence may run.
  int Begin(IProcedureBody& body, WidSequenceKind kind, KindScope& scope);
  int CheckObjective(IProcedureBody& body);
  // A wait in 100 ms slices; kWidResultAborted on an abort or a stopped absorb pump.
  int Wait(IProcedureBody& body, int ms);
  bool Aborted();
  int Pumps(IProcedureBody& body, uint64_t mask, int supply, int supplySpeed, int absorb, int absorbSpeed);
  int MoveZ(IProcedureBody& body, int target, int speed);
  int KeepCurrentZ(IProcedureBody& body);
  int SendRotation(IProcedureBody& body, int mode);

  std::timed_mutex lock_;  // held by a sequence for its whole run
  std::atomic<int> kind_{kWidNone};
  std::atomic<bool> abort_{false};
  // A stop asked for Z to stay: applied under the lock, so a sequence that stores
  // its Z meanwhile cannot bring the move back.
  std::atomic<bool> dropKeptZ_{false};
  // Written only under the dispenser lock.
  int32_t keptZ_ = 0;
  MIC_DATA keptRecord_{};
};

}  // namespace ka7::driver

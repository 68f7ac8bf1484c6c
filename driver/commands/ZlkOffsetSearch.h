#pragma once
// The focus-holding offset search: finds the offset at which the ZLK unit, once
// switched on, holds Z where the user focused by hand, and leaves the unit on at
// it. Samples (offset, settled Z) are kept per objective so that a line through
// them predicts the offset on later searches; without a prediction a signal
// sweep narrows the offset range around the reflection peak first.
#include "ProcedureBody.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ka7::driver {

inline constexpr int kZlkObjectives = 6;
inline constexpr int kZlkSlots = 10000;

// The per-objective samples of the search, process-wide. Guarded by its own lock.
class ZlkSearchTables {
 public:
  // Objective 1..6 clears that objective; any other value clears every objective
  // and marks the tables ready.
  void Reset(int objective);
  // Clears every table once, on the first call of the process.
  void ResetOnFirstUse();
  // Stores a sample when the objective is 1..6 and the offset's slot is 0..9999.
  void Store(int objective, int32_t offset, int32_t z);
  // The offset predicted for Z position z, or -1.
  int32_t Predict(int objective, int32_t z);
  int32_t Count(int objective);

 private:
  std::mutex lock_;
  int32_t offsets_[kZlkObjectives][kZlkSlots] = {};
  int32_t zs_[kZlkObjectives][kZlkSlots] = {};
  int32_t counts_[kZlkObjectives] = {};
  bool ready_ = false;
  double xs_[kZlkSlots] = {}, ys_[kZlkSlots] = {};
};

// The tables of this process.
ZlkSearchTables& TheZlkSearchTables();

// Least squares y = a*x + b; false for fewer than two distinct x, or a singular system.
bool FitLine(const double* xs, const double* ys, int n, double* a, double* b);
// Gauss-Jordan elimination with partial pivoting on a 2 x 3 augmented matrix; the
// solution in column 2. False when a column has no non-zero pivot.
bool SolveLinearSystem(double m[2][3]);
// The fields of a text between separators; empty fields stay.
std::vector<std::string> SplitText(const std::string& text, char separator);

struct ZlkSweepSample {
  int32_t offset = 0;
  int32_t value = 0;
};

struct ZlkSearchContext {
  int32_t lowerMargin = 4000;
  int32_t upperMargin = 4000;
  int32_t settleMs = 10;
  double risingSlope = 0.2;
  double fallingSlope = -0.2;
  int32_t stride = 10;
  int32_t nearBand = 100;
  IProcedureBody* body = nullptr;
  MIC_DATA start = FreshDataRecord();
};

// Why the search steps failed. Only the log shows it: the host sees every one as
// MIC_RESULT_UNAVAILABLE. Some numbers stand for two causes.
inline constexpr int kZlkPredictedOffsetNotSet = -1;  // objective and predicted offset not set
inline constexpr int kZlkEscaped = -1;                // the Z drive is escaped: nothing moved
inline constexpr int kZlkNoCandidateRange = -4;
inline constexpr int kZlkStartOffsetNotSet = -5;
inline constexpr int kZlkUnusableAtStart = -6;
inline constexpr int kZlkNotLockedAtStart = -7;
inline constexpr int kZlkFitOutsideLimits = -8;
inline constexpr int kZlkFittedOffsetNotSet = -9;
inline constexpr int kZlkUnusableAtFit = -10;
inline constexpr int kZlkPassOffsetNotSet = -10;
inline constexpr int kZlkNoFit = -11;
inline constexpr int kZlkPassNotLocked = -11;
inline constexpr int kZlkPassExhausted = -12;         // a scan pass used up its samples
inline constexpr int kZlkUnusableInPass = -13;

class ZlkOffsetSearch {
 public:
  ZlkOffsetSearch(ZlkSearchContext& context, ZlkSearchTables& tables) : c_(context), tables_(tables) {}

  // 0 found or nothing to do, negative on failure (start state restored).
  int SearchOffset(int stopLevel);
  int OffsetSearchSteps(int stopLevel, int objective);
  int SearchRange(int step, int32_t* start, int32_t* lower, int32_t* upper, int32_t min, int32_t max, int objective);
  // 0 with the candidate range in lower/upper, 1 on failure (unchanged).
  int GetCandidateRange(int32_t* lower, int32_t* upper);
  std::vector<ZlkSweepSample> ReadZlkRecording(int32_t a, int32_t b);

 private:
  struct PeakState {
    bool rising = false;
    ZlkSweepSample prev{1, -1}, first{1, -1}, candidate{1, -1};
  };
  int32_t SearchPeek(PeakState& state, int32_t a, int32_t b);
  bool SetZlkRecording(bool on);
  std::string GetZlkRecordSample(int n);
  bool ZlkOn();
  bool SetZlkOffset(int32_t offset);
  bool IsZlkDisabled();
  int SetObjectiveAndOffset(int objective, int32_t offset, int32_t z);
  // The unit's reading after up to `ms`: true when it is locked (offset and Z set),
  // else both are kNotRead.
  bool WaitUnit(int ms, int32_t* offset, int32_t* z);
  void OffsetLimits(int32_t* lo, int32_t* hi);
  void ZLimits(int32_t* lo, int32_t* hi);

  ZlkSearchContext& c_;
  ZlkSearchTables& tables_;
  IProcedureBody& body() { return *c_.body; }
};

// RUN_ZLK_SEARCH_OFFSET: refused with MIC_RESULT_UNAVAILABLE while another client holds the busy flag;
// MIC_RESULT_UNAVAILABLE for any failed search, else 0.
int RunZlkSearchOffset(IProcedureBody& body, ZlkSearchTables& tables, int stopLevel);

}  // namespace ka7::driver

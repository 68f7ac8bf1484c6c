#pragma once
// The stage's vector-mode runs: per speed step a straight line from distance to
// run time for each axis (tables, files, built-in defaults), timed asynchronous
// XY moves made of such runs, and the calibration that measures the lines.
#include "MotionBody.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace ka7::driver {

struct StageSpeedRecord {
  double a;  // ms per stage unit (0.1 um)
  double b;  // ms at distance 0
  int32_t date;  // days since 30 December 1899; 0: not calibrated
  int32_t reserved;
};
static_assert(sizeof(StageSpeedRecord) == 24, "the file layout");

inline constexpr int kStageSpeedSteps = 20;
using StageSpeedTable = std::array<StageSpeedRecord, kStageSpeedSteps>;
static_assert(sizeof(StageSpeedTable) == 480, "the file layout");

// Bounds of a calibrated line no stage exceeds: the slowest step runs about
// 0.4 ms per unit, the intercepts are a few tens of ms.
inline constexpr double kMaxRunMsPerUnit = 1000.0;
inline constexpr double kMaxRunInterceptMs = 1.0e6;
// Whether a record of a calibration file may be used (an uncalibrated one always).
bool StageSpeedRecordPlausible(const StageSpeedRecord& record);

// Days since 30 December 1899 of a calendar date (1 January 1996 is 35065).
int32_t DayNumberOf(int year, int month, int day);
// Today's local date as such a day number.
int32_t TodayDayNumber();
// The built-in table of resource 101 (X) or 102 (Y) into `table`; the bytes copied, 0 for another id.
size_t LoadDefaultStageCalibration(int resourceId, StageSpeedTable* table);
// Slope, intercept and r² of y = a x + b; r² is not a number when every x is equal.
double FitLineR2(const double* x, const double* y, int n, double* a, double* b);

// Time as the long procedures see it; tests give a scripted one.
class StageClock {
 public:
  virtual ~StageClock() = default;
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int ms) = 0;
};
StageClock& SteadyStageClock();

class StageSpeedCalibration {
 public:
  static constexpr uint32_t kMinimumRunMs = 300;
  static constexpr uint32_t kStopLeadMs = 50;
  // How long the stage may take to come to rest after a stop or a move before the
  // request gives up (MIC_RESULT_UNAVAILABLE).
  static constexpr int kStandLimitMs = 20000;

  explicit StageSpeedCalibration(StageClock* clock = nullptr) : clock_(clock ? clock : &SteadyStageClock()) {}
  void SetClock(StageClock* clock) { clock_ = clock ? clock : &SteadyStageClock(); }
  StageClock& clock() { return *clock_; }
  // Folder of the calibration files; empty: the driver's shared data folder.
  void SetFolder(std::string folder) { folder_ = std::move(folder); }

  // On a named command with a body: loads both tables for that kind of body (real
  // or simulated) unless they are loaded for it already; missing files are created
  // from the defaults.
  void EnsureLoaded(bool simulated);
  bool loaded() const { return loaded_; }
  bool loadedForSimulator() const { return loadedSimulated_; }

  int RunAsyncMove(IMotionBody& body, int32_t x, int32_t xSpeed, int32_t y, int32_t ySpeed);
  int Abort(IMotionBody& body);
  int CalibrateXStage(IMotionBody& body, int step) { return Calibrate(body, 0, step); }
  int CalibrateYStage(IMotionBody& body, int step) { return Calibrate(body, 1, step); }
  int MoveSync(IMotionBody& body, int32_t x, int32_t y);
  int RunVector(IMotionBody& body, int xDir, int xSpeed, int yDir, int ySpeed);
  int InternalAbort(IMotionBody& body, bool onlyIfMoving);
  bool ComputeMoveTimes(IMotionBody& body, int32_t dx, int xSpeed, int32_t dy, int ySpeed, int64_t* tx, int64_t* ty);
  int ComputeAxisTime(IMotionBody& body, const char* code, int step, int64_t distance, const StageSpeedRecord& record,
                      int64_t* time);

  bool LoadFrom(const char* axis, StageSpeedTable* table, bool simulated);
  void SaveTo(const char* axis, const StageSpeedTable& table, bool simulated);
  std::string FileName(const char* axis, bool simulated) const;

  bool aborted() const { return abort_.load(); }
  void ClearAbort() { abort_ = false; }
  StageSpeedTable& table(int axis) { return axis == 0 ? x_ : y_; }

 private:
  int Calibrate(IMotionBody& body, int axis, int step);
  // Until neither X nor Y moves; false when the stage is still moving after kStandLimitMs.
  bool WaitUntilStands(IMotionBody& body);

  StageClock* clock_;
  std::string folder_;
  std::mutex commandLock_;
  // The last "23AF" sent: what a stop repeats.
  int xDirCode_ = 1, xSpeed_ = 0, yDirCode_ = 1, ySpeed_ = 0;
  StageSpeedTable x_{}, y_{};
  // Raised from another host thread while a move or calibration polls it.
  std::atomic<bool> abort_{false};
  std::mutex loadLock_;  // several host threads may bring the first command
  std::atomic<bool> loaded_{false}, loadedSimulated_{false};
};

}  // namespace ka7::driver

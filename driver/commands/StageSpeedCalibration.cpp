/*
 * Moves the stage in X and Y by running it at a fixed speed step for a computed time, and measures
 * the lines that give those times. EnsureLoaded must come first: it fills one table per axis from
 * file or from the defaults. RunAsyncMove then turns distances into run times, starts and stops
 * vector runs, and leaves the remaining distance to an absolute move. Calibrate makes timed runs,
 * fits a line through them and saves it. Both long procedures poll an abort flag that another
 * thread can raise, and a stop repeats the direction and speed values remembered from the last
 * vector run.
 */
#include "StageSpeedCalibration.h"

#include "FileOps.h"
#include "Folders.h"
#include "LibraryAttach.h"
#include "Logger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace ka7::driver {
namespace {

// A run time in whole milliseconds; a value no clock can count (not a number,
// beyond a day) is none at all rather than an undefined conversion.
int64_t MsOf(double ms) {
  constexpr double kDayMs = 86400000.0;
  if (!std::isfinite(ms) || ms > kDayMs || ms < -kDayMs) return 0;
  return static_cast<int64_t>(std::trunc(ms));
}

constexpr int32_t kDefaultDate = 44817;  // 13 September 2022

// Our own measurements of a stage of this family, steps 1 (fastest) to 9.
constexpr StageSpeedTable MakeTable(const double (&ab)[9][2]) {
  StageSpeedTable t{};
  // The non-zero date marks steps 1 to 9 as calibrated, so ComputeAxisTime uses their lines. Steps
  // 10 to 20 stay zero and are timed from the body's custom speed registers instead.
  for (int i = 0; i < 9; ++i) t[i] = StageSpeedRecord{ab[i][0], ab[i][1], kDefaultDate, 0};
  return t;
}
constexpr double kXDefaults[9][2] = {
    {0.004010439925091977, -9.913694477057495}, {0.0045956219363537006, -7.178369510851094},
    {0.006008306177526353, -12.286468560426863}, {0.008425594697842122, -10.34762500272359},
    {0.020153235078818516, -4.791566258011499}, {0.040028978126055825, -6.374910762445542},
    {0.09990491572168207, -3.407802279915226}, {0.1990839586828755, -6.633559067799373},
    {0.3975252158521291, -1.87348239997196}};
constexpr double kYDefaults[9][2] = {
    {0.004014369619885842, -15.263558714191905}, {0.004605954718834166, -11.465945288655897},
    {0.0059703790208252994, -2.6118535531514935}, {0.008390444091061999, -7.810431927564582},
    {0.020151771044011123, -6.038812681935648}, {0.039808268426468604, -3.827179347915464},
    {0.09991021276518662, -3.491159210958742}, {0.19801872741576113, -4.735207884598954},
    {0.3980168041148636, -3.939163307681838}};
constexpr StageSpeedTable kXDefaultTable = MakeTable(kXDefaults);
constexpr StageSpeedTable kYDefaultTable = MakeTable(kYDefaults);

// A steady clock keeps run times and wait limits unaffected when the system time is set.
class SteadyClock : public StageClock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMs(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

int32_t Clamp(int32_t v, const int32_t (&range)[2]) {
  // std::clamp is undefined when the low bound exceeds the high one, so such a range leaves the
  // value as it is.
  return range[0] <= range[1] ? std::clamp(v, range[0], range[1]) : v;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end; January and February
  // therefore belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March 1 is day 0 here. For 30 December the month index is 9, (153 * 9 + 2) / 5 gives 275, and
  // the day brings it to 304.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

StageClock& SteadyStageClock() {
  static SteadyClock clock;
  return clock;
}

// 30 December 1899 itself is day 0, which makes 1 January 1970 day 25569. The date is not
// validated.
int32_t DayNumberOf(int year, int month, int day) {
  return static_cast<int32_t>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                              DaysFromCivil(1899, 12, 30));
}

int32_t TodayDayNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant form fills a local struct, so host threads do not share a result buffer.
  localtime_r(&now, &local);
  return DayNumberOf(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

size_t LoadDefaultStageCalibration(int resourceId, StageSpeedTable* table) {
  const StageSpeedTable* from = resourceId == 101 ? &kXDefaultTable : resourceId == 102 ? &kYDefaultTable : nullptr;
  if (!from || !table) return 0;
  *table = *from;
  return sizeof(StageSpeedTable);
}

double FitLineR2(const double* x, const double* y, int n, double* a, double* b) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  // Least squares from the four sums. For the points (1,3), (2,5), (3,7) den is 3 * 14 - 36 = 6,
  // the slope (3 * 34 - 6 * 15) / 6 = 2 and the intercept (15 * 14 - 34 * 6) / 6 = 1. Fewer than
  // two different x values leave den at zero.
  const double den = n * sxx - sx * sx;
  *a = (n * sxy - sx * sy) / den;
  *b = (sy * sxx - sxy * sx) / den;
  const double mean = sy / n;
  double res = 0, tot = 0;
  for (int i = 0; i < n; ++i) {
    const double e = y[i] - (*a * x[i] + *b);
    res += e * e;
    tot += (y[i] - mean) * (y[i] - mean);
  }
  return 1.0 - res / tot;
}

// ---------------------------------------------------------------------------------------------
// Tables and files

std::string StageSpeedCalibration::FileName(const char* axis, bool simulated) const {
  // The simulator's tables get files of their own, such as Ka7SdkCalib_XStg_sim.dat, so
  // calibrating it leaves the real stage's files alone.
  const std::string folder = folder_.empty() ? GetSharedDataFolderA() : folder_;
  return folder + "/Ka7SdkCalib_" + axis + (simulated ? "_sim" : "") + ".dat";
}

bool StageSpeedRecordPlausible(const StageSpeedRecord& r) {
  if (r.date == 0) return true;  // not calibrated: a and b are never used
  return std::isfinite(r.a) && std::isfinite(r.b) && r.a > 0 && r.a <= kMaxRunMsPerUnit &&
         std::fabs(r.b) <= kMaxRunInterceptMs;
}

bool StageSpeedCalibration::LoadFrom(const char* axis, StageSpeedTable* table, bool simulated) {
  std::string bytes;
  const std::string name = FileName(axis, simulated);
  if (!platform::ReadFileBytes(name, &bytes, sizeof(StageSpeedTable))) return false;
  // A short file keeps the tail of the table as it was.
  const size_t records = std::min<size_t>(bytes.size() / sizeof(StageSpeedRecord), kStageSpeedSteps);
  // Records are checked in this buffer first, so a refused file leaves the caller's table
  // unchanged. Only whole records count: 100 bytes hold four of 24.
  StageSpeedRecord read[kStageSpeedSteps];
  std::memcpy(read, bytes.data(), records * sizeof(StageSpeedRecord));
  for (size_t i = 0; i < records; ++i)
    if (!StageSpeedRecordPlausible(read[i])) {
      // Lines no stage can have (huge, negative or not numbers) would time moves
      // past any bound: the file is damaged.
      log::Logger().Printf(-1, "LoadFrom('%s'): record %d is no calibration; the file is not used.", name.c_str(),
                           static_cast<int>(i) + 1);
      return false;
    }
  std::memcpy(table->data(), read, records * sizeof(StageSpeedRecord));
  return true;
}

void StageSpeedCalibration::SaveTo(const char* axis, const StageSpeedTable& table, bool simulated) {
  const std::string name = FileName(axis, simulated);
  log::Logger().Printf(10, "SaveTo('%s')", name.c_str());
  // The folder may not exist yet on the first save. A failed write is only logged; the table in
  // memory stays in use.
  const size_t cut = name.find_last_of('/');
  if (cut != std::string::npos) platform::MakeDirs(name.substr(0, cut));
  // Whole or not at all: a move reading it meanwhile never sees half a table.
  if (!platform::WriteFileAtomic(name, table.data(), sizeof table))
    log::Logger().Printf(-1, "SaveTo('%s'): the file could not be written.", name.c_str());
}

void StageSpeedCalibration::EnsureLoaded(bool simulated) {
  if (loaded_ && loadedSimulated_ == simulated) return;
  std::lock_guard<std::mutex> lock(loadLock_);
  // Another thread may have finished loading while this one waited for the lock.
  if (loaded_ && loadedSimulated_ == simulated) return;
  // The tables of one kind of body never mix with those of the other.
  const char* axes[2] = {"XStg", "YStg"};
  for (int axis = 0; axis < 2; ++axis) {
    StageSpeedTable& t = table(axis);
    // Cleared first because a short file fills only its leading records; the remaining steps must
    // read as uncalibrated, not keep values of the other kind of body.
    t = StageSpeedTable{};
    if (!LoadFrom(axes[axis], &t, simulated)) {
      // A file that is there but refused is kept aside, not overwritten.
      const std::string name = FileName(axes[axis], simulated);
      // The rename has to come before SaveTo below, which writes the defaults under the same name.
      if (platform::FileExists(name) && std::rename(name.c_str(), (name + ".damaged").c_str()) != 0)
        log::Logger().Printf(-1, "EnsureLoaded: '%s' could not be kept aside.", name.c_str());
      LoadDefaultStageCalibration(101 + axis, &t);
      SaveTo(axes[axis], t, simulated);
    }
  }
  // Both flags are set after the tables, so the unlocked check at the top does not pass for this
  // kind of body while its tables are still being filled.
  loadedSimulated_ = simulated;
  loaded_ = true;
}

// ---------------------------------------------------------------------------------------------
// Runs

bool StageSpeedCalibration::WaitUntilStands(IMotionBody& body) {
  int x = 0, y = 0;
  body.MovingFlags(true, &x, &y, nullptr);
  const int64_t start = clock_->NowMs();
  while (x || y) {
    // A closing body sends no more status: the stop has gone out, there is nothing to wait for.
    if (body.Closing()) return true;
    // Tested before each sleep, so a stage that never reports rest ends the wait after about 20
    // seconds instead of blocking the caller for good.
    if (clock_->NowMs() - start >= kStandLimitMs) {
      log::Logger().Printf(-1, "StageSpeedCalibration: the stage still moves after %d ms.", kStandLimitMs);
      return false;
    }
    clock_->SleepMs(1);
    body.MovingFlags(false, &x, &y, nullptr);
  }
  return true;
}

int StageSpeedCalibration::RunVector(IMotionBody& body, int xDir, int xSpeed, int yDir, int ySpeed) {
  int32_t v[5];
  {
    // The four remembered values must change together, because InternalAbort reads them under the
    // same lock. The lock is released before the send below.
    std::lock_guard<std::mutex> lock(commandLock_);
    xDirCode_ = xDir < 0 ? 2 : 1;
    xSpeed_ = xDir != 0 ? xSpeed : 0;
    yDirCode_ = yDir < 0 ? 2 : 1;
    ySpeed_ = yDir != 0 ? ySpeed : 0;
    // The first value is 2 when neither axis has a speed, otherwise 1. A call with xDir -1, xSpeed
    // 3, yDir 0 and ySpeed 5 sends 1, 2, 3, 1, 0: a zero direction drops that axis's speed.
    v[0] = xSpeed_ == 0 && ySpeed_ == 0 ? 2 : 1;
    v[1] = xDirCode_;
    v[2] = xSpeed_;
    v[3] = yDirCode_;
    v[4] = ySpeed_;
  }
  return body.SetValues("23AF", 5, v);
}

int StageSpeedCalibration::InternalAbort(IMotionBody& body, bool onlyIfMoving) {
  std::lock_guard<std::mutex> lock(commandLock_);
  int x = 0, y = 0;
  if (onlyIfMoving) {
    body.MovingFlags(true, &x, &y, nullptr);
    if (!x && !y) return 0;
  }
  // r stays -1 when the flags already show rest before a stop went out, so that result means
  // nothing was sent. Otherwise up to three stops are tried, with the flags read again before
  // each.
  int r = -1;
  for (int tries = 3; tries > 0; --tries) {
    body.MovingFlags(false, &x, &y, nullptr);
    if (!x && !y) break;
    const int32_t stop[4] = {xDirCode_, xSpeed_, yDirCode_, ySpeed_};
    r = body.SetValues("23AF,2", 4, stop);
    if (r == 0) break;
    log::Logger().Printf(10, "InternalAbort:Retry=%d", tries - 1);
  }
  return r;
}

int StageSpeedCalibration::Abort(IMotionBody& body) {
  log::TraceScope scope("Abort");
  // Raised before the stop goes out, so a running move or calibration that sees the stage at rest
  // also sees the abort and starts no further run. It stays raised until ClearAbort or the next
  // move or calibration.
  abort_ = true;
  const int r = InternalAbort(body, true);
  WaitUntilStands(body);
  return r;
}

int StageSpeedCalibration::MoveSync(IMotionBody& body, int32_t x, int32_t y) {
  log::Logger().Printf(5, "MoveSync(nXPos=%d , nYPos=%d]", x, y);
  const MotionRanges r = body.Ranges();
  MIC_DATA d{};
  d.uiDataUsageMask = 0x6;
  // Targets beyond the range are pulled to its ends; Calibrate relies on this when it asks for a
  // far negative position.
  d.iXPOSITION = Clamp(x, r.xLog);
  d.iXSpeed = 1;
  d.iXTolerance = 0;
  d.iYPOSITION = Clamp(y, r.yLog);
  d.iYSpeed = 1;
  d.iYTolerance = 0;
  d.iZSpeed = -1;
  d.iZTolerance = -1;
  return body.RunDataSet(d);
}

int StageSpeedCalibration::ComputeAxisTime(IMotionBody& body, const char* code, int step, int64_t distance,
                                           const StageSpeedRecord& record, int64_t* time) {
  *time = 0;
  if (record.date != 0) {
    if (!StageSpeedRecordPlausible(record)) return MIC_RESULT_OUT_OF_RANGE;
    *time = MsOf(record.a * static_cast<double>(distance) + record.b);
    return 0;
  }
  // A step below 10 without a calibration has no time, which is not an error: time stays 0. Step
  // 12 asks the body for custom speed 2.
  if (step < 10) return 0;
  const std::string query = std::string(code) + "," + std::to_string(step - 10);
  int32_t v[7] = {};
  // v[3] is the factor of the rate, so a value of zero or less would leave no usable divisor
  // below.
  if (body.GetValues(query.c_str(), 7, v) != 0 || v[3] <= 0) return MIC_RESULT_OUT_OF_RANGE;
  const double divider = v[1], rateValue = v[3], ramp = v[4];
  // The rate is in stage units per second. With v[1] = 3, v[3] = 66 and v[4] = 214 it is about
  // 5035, and the 214 ms ramp covers about 539 units. A distance of 10000 then takes 214 + 9461 /
  // 5035 * 1000, so 2092 ms.
  const double rate = rateValue * 305.1804379 / (divider + 1);
  const double rampDistance = ramp * rate / 1000 * 0.5;
  const double d = static_cast<double>(distance);
  // A distance shorter than the ramp takes a proportional share of the ramp time: 100 of 539 units
  // gives 39 ms. This branch implies a ramp distance above zero, so the division is defined.
  if (rampDistance > d)
    *time = MsOf(d / rampDistance * ramp);
  else
    *time = MsOf(ramp + (d - rampDistance) / rate * 1000);
  return 0;
}

bool StageSpeedCalibration::ComputeMoveTimes(IMotionBody& body, int32_t dx, int xSpeed, int32_t dy, int ySpeed,
                                             int64_t* tx, int64_t* ty) {
  *tx = *ty = 0;
  int64_t t = 0;
  if (xSpeed >= 1 && xSpeed <= kStageSpeedSteps) {
    if (ComputeAxisTime(body, "1F10", xSpeed, std::llabs(dx), x_[xSpeed - 1], &t) != 0) {
      log::Logger().Printf(-1, "Custom Speed data does not exist.[XSpeed=%d or nYSpeed=%d]", xSpeed, ySpeed);
      return false;
    }
    if (t > 0) *tx = t;
  }
  if (ySpeed >= 1 && ySpeed <= kStageSpeedSteps) {
    t = 0;
    if (ComputeAxisTime(body, "1F14", ySpeed, std::llabs(dy), y_[ySpeed - 1], &t) != 0) {
      log::Logger().Printf(-1, "Custom Speed data does not exist.[XSpeed=%d or nYSpeed=%d]", xSpeed, ySpeed);
      return false;
    }
    if (t > 0) *ty = t;
  }
  // One timed axis is enough for true. RunAsyncMove decides whether a missing time matters.
  return *tx != 0 || *ty != 0;
}

int StageSpeedCalibration::RunAsyncMove(IMotionBody& body, int32_t x, int32_t xs, int32_t y, int32_t ys) {
  auto& L = log::Logger();
  const MotionRanges ranges = body.Ranges();
  x = Clamp(x, ranges.xLog);
  y = Clamp(y, ranges.yLog);
  // Cleared before the old run is stopped, so an abort raised from here on counts against this
  // move.
  abort_ = false;
  InternalAbort(body, true);
  if (!WaitUntilStands(body)) return MIC_RESULT_UNAVAILABLE;
  if (xs < 1 && ys < 1) return MIC_RESULT_OUT_OF_RANGE;
  int32_t now[2] = {};
  // Timing a run from a position that was never read would send the stage anywhere.
  if (const int r = body.GetValues("D9D0", 2, now); r != 0) {
    L.Printf(-1, "RunAsyncMove: the stage position could not be read. [Err.%d]", r);
    return r;
  }
  int xDir = now[0] > x ? -1 : 1, yDir = now[1] > y ? -1 : 1;
  const int32_t dx = x - now[0], dy = y - now[1];
  if (dx == 0 || xs < 1) xDir = 0;
  if (dy == 0 || ys < 1) yDir = 0;
  int64_t tx = 0, ty = 0;
  const bool timed = ComputeMoveTimes(body, dx, xs, dy, ys, &tx, &ty);
  // Without times, a move of both axes is refused, while a move of one axis goes on with zero run
  // time and so straight to MoveSync.
  if (!timed && xDir != 0 && yDir != 0) {
    L.Printf(-1, "Calibration data does not exist.[XSpeed=%d or nYSpeed=%d]", xs, ys);
    return MIC_RESULT_UNAVAILABLE;
  }
  if (xDir == 0 && yDir == 0) return 0;
  // An axis that does not move gets no run time; one axis without a time is left to the absolute move.
  if (xDir == 0) tx = 0;
  if (yDir == 0) ty = 0;
  // Runs under 300 ms are skipped, and longer ones stop 50 ms early so that MoveSync covers the
  // last stretch: 1200 ms becomes 1150, 250 ms becomes 0.
  int64_t remX = tx < kMinimumRunMs ? 0 : tx - kStopLeadMs;
  int64_t remY = ty < kMinimumRunMs ? 0 : ty - kStopLeadMs;
  if (abort_) return MIC_RESULT_ABORTED;
  int64_t used = 0;
  for (;;) {
    // Each pass removes the phase just run. With 1150 ms for X and 400 for Y, both run for 400 ms,
    // then X alone for 750, and the third pass finds both at zero and makes the absolute move.
    // Setting the speed to 0 keeps the finished axis still in the next vector.
    remX = used > remX ? 0 : remX - used;
    if (remX == 0) xs = 0;
    remY = used > remY ? 0 : remY - used;
    if (remY == 0) ys = 0;
    if (remX == 0 && remY == 0) {
      if (abort_) return MIC_RESULT_ABORTED;
      MoveSync(body, x, y);
      return 0;
    }
    const int64_t phase = remX == 0 ? remY : remY == 0 ? remX : std::min(remX, remY);
    if (const int r = RunVector(body, xDir, xs, yDir, ys); r != 0) return r;
    if (abort_) return MIC_RESULT_ABORTED;
    const int64_t start = clock_->NowMs();
    int64_t left = phase;
    while (left > 0 && !abort_) {
      // Sleeping at most 32 ms at a time lets an abort or a stage at rest be noticed soon.
      clock_->SleepMs(static_cast<int>(std::min<int64_t>(left, 32)));
      int mx = 0, my = 0;
      body.MovingFlags(false, &mx, &my, nullptr);
      if (!mx && !my) break;  // a limit stopped it
      // Measured from the start of the phase, so long sleeps and slow status reads do not add up.
      left = phase - (clock_->NowMs() - start);
    }
    // After an abort the stop is sent only if the stage still moves, since Abort may already have
    // stopped it.
    InternalAbort(body, abort_);
    if (!WaitUntilStands(body)) return MIC_RESULT_UNAVAILABLE;
    if (abort_) return MIC_RESULT_ABORTED;
    // The whole phase counts as used even when it ended early; the final absolute move makes up
    // the difference.
    used = phase;
  }
}

int StageSpeedCalibration::Calibrate(IMotionBody& body, int axis, int step) {
  auto& L = log::Logger();
  if (step < 1 || step > kStageSpeedSteps) return MIC_RESULT_OUT_OF_RANGE;
  const char* name = axis == 0 ? "XStg" : "YStg";
  abort_ = false;
  constexpr int kRuns = 18;
  double distance[kRuns], runTime[kRuns];
  for (int i = 0; i < kRuns; ++i) {
    // The 18 runs last 300, 400 and so on up to 2000 ms.
    const int d = 300 + 100 * i;
    if (abort_) return MIC_RESULT_ABORTED;
    const int64_t t0 = clock_->NowMs();
    // Each run starts from the low end of its axis, since the vector below goes in the positive
    // direction and needs room.
    if (axis == 0)
      MoveSync(body, -500000, 0);
    else
      MoveSync(body, 0, -300000);
    const int64_t moveMs = clock_->NowMs() - t0;
    if (!WaitUntilStands(body)) return MIC_RESULT_UNAVAILABLE;
    if (abort_) return MIC_RESULT_ABORTED;
    int32_t p0[2] = {}, p1[2] = {};
    // A position that could not be read must not become a measurement.
    if (const int r = body.GetValues("D9D0", 2, p0); r != 0) {
      L.Printf(-1, "%s: the stage position could not be read. [Err.%d]", name, r);
      return MIC_RESULT_UNAVAILABLE;
    }
    const int64_t t1 = clock_->NowMs();
    if (axis == 0)
      RunVector(body, 1, step, 0, 0);
    else
      RunVector(body, 0, 0, 1, step);
    clock_->SleepMs(d);
    InternalAbort(body, false);
    const int64_t vectorMs = clock_->NowMs() - t1;
    if (!WaitUntilStands(body)) return MIC_RESULT_UNAVAILABLE;
    if (const int r = body.GetValues("D9D0", 2, p1); r != 0) {
      L.Printf(-1, "%s: the stage position could not be read. [Err.%d]", name, r);
      return MIC_RESULT_UNAVAILABLE;
    }
    distance[i] = static_cast<double>(p1[axis]) - static_cast<double>(p0[axis]);
    // The fit uses the commanded duration as y and the distance as x, so the line answers directly
    // how long a given distance takes. The measured vectorMs is only logged.
    runTime[i] = d;
    L.Printf(10, axis == 0 ? "XStg[%d] duration[%d] Vector(%dms) DataSet(%dms), distance = (%d-->%d) = %f"
                           : "YStg[%d] duration[%d] Vector(%dms) DataSet(%dms), distance = (%d-->%d) = %f",
             i + 1, d, static_cast<int>(vectorMs), static_cast<int>(moveMs), p0[axis], p1[axis], distance[i]);
  }
  if (abort_) return MIC_RESULT_ABORTED;
  double a = 0, b = 0;
  const double r2 = FitLineR2(distance, runTime, kRuns, &a, &b);
  L.Printf(10, "a = %.5f,b= %.5f, r2 = %.3f", a, b, r2);
  // Written as a negated comparison so that an r2 that is not a number, as when the stage did not
  // move in any run, is refused too. The date 1 makes the plausibility check look at a and b,
  // which it skips for date 0.
  if (!(r2 > 0.98) || !StageSpeedRecordPlausible({a, b, 1, 0})) return MIC_RESULT_UNAVAILABLE;
  StageSpeedTable& t = table(axis);
  // Only now does the table change, so an aborted or failed calibration keeps the old line. SaveTo
  // writes the whole table, which is why the other steps must have been loaded before.
  t[step - 1].a = a;
  t[step - 1].b = b;
  t[step - 1].date = TodayDayNumber();
  SaveTo(name, t, loadedSimulated_);
  return 0;
}

}  // namespace ka7::driver

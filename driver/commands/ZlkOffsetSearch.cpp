/*
 * Looks for the offset at which the ZLK unit, once switched on, settles at the Z position read at
 * the start. SearchOffset saves the unit state, and OffsetSearchSteps tries the present offset,
 * then one predicted from earlier samples, then scans a window taken from those readings or from a
 * recorded signal sweep. SearchRange walks that window in ever finer passes and stores pairs of
 * offset and settled Z in the shared tables, whose line fit gives the final offset. The tables
 * outlive a search, so the prediction must be read before the scan clears them. When the steps
 * fail, the saved state is written back.
 */
#include "ZlkOffsetSearch.h"

#include "Ka7UsageBits.h"
#include "Logger.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ka7::driver {
namespace {

constexpr uint64_t kMaskSwitch = MIC_DATA_MASK_ZLK_SWITCH;
constexpr uint64_t kMaskOffset = MIC_DATA_MASK_ZLK_OFFSET;
constexpr uint64_t kMaskStatus = MIC_DATA_MASK_ZLK_STATUS;
constexpr uint64_t kMaskMirror = MIC_DATA_MASK_ZLK_DM;
constexpr uint64_t kMaskEscape = MIC_DATA_MASK_ZESCAPE;
constexpr uint64_t kStartMask = KA7_USAGE_MASK(KA7_DATA_BIT_ZPOSITION) | KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE) |
                                 kMaskSwitch | kMaskOffset | kMaskMirror | kMaskEscape;
// Pins the bit layout: the literal masks 0xB0009, 0xB0008 and 0x90001 further down rely on the
// same bit positions, so a moved bit stops the build here.
static_assert(kStartMask == 0x4B0009);
constexpr int32_t kUnitDisabledBit = 0x0010;
constexpr int kSamplesPerPass = 100;
constexpr int32_t kMaxRecordedSamples = 100000;
constexpr const char* kTag = " *** _ZLK Offset Search:";

// The leading decimal integer of a text (0 without digits).
int32_t LeadingInt(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tables

ZlkSearchTables& TheZlkSearchTables() {
  // The tables take about 640 KB, so they live in static storage rather than on a stack. They are
  // built on the first call and shared by later searches.
  static ZlkSearchTables tables;
  return tables;
}

void ZlkSearchTables::Reset(int objective) {
  std::lock_guard<std::mutex> hold(lock_);
  // Clearing a single objective leaves ready_ alone; only the full clear below marks the tables as
  // ready.
  if (objective >= 1 && objective <= kZlkObjectives) {
    const int k = objective - 1;
    std::memset(offsets_[k], 0, sizeof offsets_[k]);
    std::memset(zs_[k], 0, sizeof zs_[k]);
    counts_[k] = 0;
    return;
  }
  std::memset(offsets_, 0, sizeof offsets_);
  std::memset(zs_, 0, sizeof zs_);
  std::memset(counts_, 0, sizeof counts_);
  ready_ = true;
}

void ZlkSearchTables::ResetOnFirstUse() {
  {
    // The lock is held for the check alone. Reset takes the same mutex, which is not recursive, so
    // calling it inside this block would deadlock.
    std::lock_guard<std::mutex> hold(lock_);
    if (ready_) return;
  }
  Reset(0);
}

void ZlkSearchTables::Store(int objective, int32_t offset, int32_t z) {
  if (objective < 1 || objective > kZlkObjectives) return;
  // A slot covers five offsets: 20000 to 20004 share slot 4000, and a later sample there replaces
  // the earlier one. The last slot ends at 49999. Division truncates toward zero, so -4 to -1 fall
  // into slot 0 with their own offset stored.
  const int32_t slot = offset / 5;
  if (slot < 0 || slot >= kZlkSlots) return;
  std::lock_guard<std::mutex> hold(lock_);
  offsets_[objective - 1][slot] = offset;
  zs_[objective - 1][slot] = z;
  // Counts stores, not filled slots: a second sample in the same slot raises it too.
  ++counts_[objective - 1];
}

int32_t ZlkSearchTables::Count(int objective) {
  if (objective < 1 || objective > kZlkObjectives) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  return counts_[objective - 1];
}

int32_t ZlkSearchTables::Predict(int objective, int32_t z) {
  if (objective < 1 || objective > kZlkObjectives) return -1;
  double a = 0, b = 0;
  {
    // The points are gathered in fixed buffers under the lock: a search allocates nothing here.
    std::lock_guard<std::mutex> hold(lock_);
    // Five stores are the minimum, but they may share slots; FitLine still refuses fewer than two
    // distinct Z values.
    if (counts_[objective - 1] < 5) return -1;
    int n = 0;
    for (int s = 0; s < kZlkSlots; ++s) {
      // Zero marks an empty slot, so a sample whose Z is zero or negative takes no part in the
      // fit.
      if (zs_[objective - 1][s] <= 0) continue;
      xs_[n] = zs_[objective - 1][s];
      ys_[n] = offsets_[objective - 1][s];
      ++n;
    }
    // Z is the x axis and the offset the y axis, so the line can be evaluated directly at a wanted
    // Z. The fit stays under the lock because xs_ and ys_ are scratch buffers shared by the
    // callers.
    if (!FitLine(xs_, ys_, n, &a, &b)) return -1;
  }
  log::Logger().Printf(1, "%s ZZZZ y = ax + b a:%lf b:%lf", kTag, a, b);
  if (a == 0) return -1;
  const double v = std::trunc(a * z + b);
  // Written as a negated range test so that NaN is refused as well; casting NaN or an out-of-range
  // double to int32_t would be undefined.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return -1;
  return static_cast<int32_t>(v);
}

bool SolveLinearSystem(double m[2][3]) {
  for (int col = 0; col < 2; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 2; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    if (m[pivot][col] == 0 || !std::isfinite(m[pivot][col])) return false;
    if (pivot != col)
      for (int k = 0; k < 3; ++k) std::swap(m[pivot][k], m[col][k]);
    // The pivot is copied first because the loop overwrites m[col][col] at k == col. The factor f
    // below is copied for the same reason.
    const double p = m[col][col];
    for (int k = 0; k < 3; ++k) m[col][k] /= p;
    const int other = 1 - col;
    const double f = m[other][col];
    for (int k = 0; k < 3; ++k) m[other][k] -= f * m[col][k];
  }
  return std::isfinite(m[0][2]) && std::isfinite(m[1][2]);
}

bool FitLine(const double* xs, const double* ys, int n, double* a, double* b) {
  if (n < 2) return false;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  bool distinct = false;
  for (int i = 0; i < n; ++i) {
    sx += xs[i];
    sy += ys[i];
    sxx += xs[i] * xs[i];
    sxy += xs[i] * ys[i];
    if (xs[i] != xs[0]) distinct = true;
  }
  // One Z value for every point: the line has no slope to find.
  if (!distinct) return false;
  // These are the normal equations of the fit. Points (1,3) and (2,5) give the rows {5, 3, 13} and
  // {3, 2, 8}, which solve to a = 2 and b = 1.
  double m[2][3] = {{sxx, sx, sxy}, {sx, static_cast<double>(n), sy}};
  if (!SolveLinearSystem(m)) return false;
  *a = m[0][2];
  *b = m[1][2];
  return true;
}

// The result has at least one field: an empty text gives one empty field, and "1,,3" gives "1", ""
// and "3". A separator at the end adds an empty last field.
std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t next = text.find(separator, at);
    if (next == std::string::npos) {
      fields.push_back(text.substr(at));
      return fields;
    }
    fields.push_back(text.substr(at, next - at));
    at = next + 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Unit operations

bool ZlkOffsetSearch::ZlkOn() {
  MIC_DATA r = FreshDataRecord(kMaskSwitch);
  r.iZLK_SWITCH = 1;
  return body().DataSet(r) == 0;
}

bool ZlkOffsetSearch::SetZlkOffset(int32_t offset) {
  MIC_DATA r = FreshDataRecord(kMaskOffset);
  r.iZLK_OFFSET = offset;
  return body().DataSet(r) == 0;
}

bool ZlkOffsetSearch::IsZlkDisabled() {
  MIC_DATA r = FreshDataRecord(kMaskStatus);
  // A status that cannot be read counts as disabled, so callers drop the reading or give up
  // instead of relying on it.
  if (body().ReadStatus(kMaskStatus, &r) != 0) return true;
  return (r.iZLK_STATUS & kUnitDisabledBit) != 0;
}

int ZlkOffsetSearch::SetObjectiveAndOffset(int objective, int32_t offset, int32_t z) {
  // A negative z leaves the Z position bit out of the mask, so the write does not ask for a Z
  // move.
  MIC_DATA r = FreshDataRecord(z >= 0 ? 0xB0009 : 0xB0008);
  r.iNOSEPIECE = objective;
  r.iZLK_SWITCH = 0;
  r.iZLK_OFFSET = offset;
  r.iZLK_DM = 2;
  if (z >= 0) r.iZPOSITION = z;
  if (body().DataSet(r) != 0) return -1;
  // The objective, offset and mirror are set with the unit off. It is switched on by a separate
  // write after 200 ms. Callers test only for non-zero, so -1 (record refused) and -2 (switch-on
  // refused) act alike.
  body().Sleep(200);
  return ZlkOn() ? 0 : -2;
}

bool ZlkOffsetSearch::WaitUnit(int ms, int32_t* offset, int32_t* z) {
  int32_t status = 0, o = kNotRead, zz = kNotRead, sw = 0;
  const int r = body().WaitForZlk(ms, &status, &o, &zz, &sw);
  // A successful wait is not enough: with the switch reported off, the offset and Z are withheld
  // and the caller sees an unlocked unit.
  if (r == 0 && sw == 1) {
    *offset = o;
    *z = zz;
    return true;
  }
  *offset = *z = kNotRead;
  return false;
}

void ZlkOffsetSearch::OffsetLimits(int32_t* lo, int32_t* hi) {
  int32_t v[4] = {};
  // The limits reported by the body come first, in the first two of the four values. Metadata is
  // the fallback, and 0 to 40000 stands when that is not available either.
  if (body().GetValues("28C9", 4, v) == 0) {
    *lo = v[0];
    *hi = v[1];
    return;
  }
  MIC_METADATA meta;
  *lo = 0;
  *hi = 40000;
  if (body().Metadata(&meta)) MetadataFacts::ZlkOffsetRange(meta, lo, hi);
}

void ZlkOffsetSearch::ZLimits(int32_t* lo, int32_t* hi) {
  MIC_METADATA meta;
  // Without metadata both stay 0, which the test below takes as an empty range. The full int32_t
  // range results, and the Z check in SearchRange then never ends a pass.
  int32_t l = 0, h = 0;
  if (body().Metadata(&meta)) MetadataFacts::ZRange(meta, &l, &h);
  // Limits never read (an empty range) bound nothing.
  *lo = h > l ? l : INT32_MIN;
  *hi = h > l ? h : INT32_MAX;
}

// ---------------------------------------------------------------------------------------------
// The search

int ZlkOffsetSearch::SearchOffset(int stopLevel) {
  log::TraceScope scope("*** SearchOffset");
  c_.start = FreshDataRecord(kStartMask);
  body().ReadStatus(kStartMask, &c_.start);
  // This record is written back if the steps fail, so its mask is set again to cover every field
  // saved here, whatever the read left in it.
  c_.start.uiDataUsageMask = kStartMask;
  const int objective = c_.start.iNOSEPIECE;
  log::Logger().Printf(1, "%s [StopLevel=%d,Objective=%d]", kTag, stopLevel, objective);
  // Zero or a negative stop level means 99, far more passes than the shrinking step ever needs.
  const int level = stopLevel > 0 ? stopLevel : 99;
  int result;
  // Checked before anything is written, so an escaped Z drive leaves the unit untouched.
  if (c_.start.iZEscape != 0) {
    scope.Print(" ZDrive is Escape!!");
    result = kZlkEscaped;
  } else if (c_.start.iZLK_SWITCH != 0) {
    scope.Print(" ZLK is on!!");
    result = 0;
  } else {
    body().SetBusy(1);
    result = OffsetSearchSteps(level, objective);
    // The saved switch is 0 in this branch, so the restore also turns the unit off again. It runs
    // before the busy flag is released.
    if (result < 0) body().DataSet(c_.start);
    scope.Print(" ret=%d", result);
    body().SetBusy(0);
  }
  return result;
}

int ZlkOffsetSearch::OffsetSearchSteps(int stopLevel, int objective) {
  auto& L = log::Logger();
  const int32_t z0 = c_.start.iZPOSITION;

  // Step 1: the present offset.
  L.Printf(1, "%s Step1 [set nosepiece pos.  zlk dm-->In, zlk->off, offset->Default] ZPos:%d", kTag, z0);
  L.Printf(1, "%s Step1-1 [zlk on]", kTag);
  int32_t off1 = kNotRead, z1 = kNotRead;
  if (ZlkOn()) {
    body().Sleep(200);
    // A failure in step 1 does not end the search. It only leaves off1 and z1 unread, which rules
    // out the two-point estimate in step 2.
    if (!WaitUnit(5000, &off1, &z1)) {
      L.Printf(1, "%s Step1-1 [zlk on] -> ZLK Switch Off", kTag);
    } else if (IsZlkDisabled()) {
      L.Printf(1, "%s Step1-1 [zlk on] -> ZLK Distable", kTag);
      // A reading from a disabled unit must not serve as a point of the slope computed in step 2.
      off1 = z1 = kNotRead;
    } else if (std::abs(z1 - z0) < 10) {
      L.Printf(1, "%s Step1-1 [Search finish(%d,%d) offset:%d]", kTag, z0, z1, off1);
      return 0;
    }
  }
  L.Printf(1, "%s Step1-1 [zlk on] -> %d, %d", kTag, off1, z1);

  // Step 2: where to scan.
  int32_t lo = 0, hi = 0;
  OffsetLimits(&lo, &hi);
  // Values for the wide scan; a narrowed start replaces them with 100 and 4 further down.
  int step = 400, divisor = 5;
  // Uses samples kept from earlier searches with this objective. Any negative result means that
  // there is no prediction.
  const int32_t est = tables_.Predict(objective, z0);
  L.Printf(1, "%s CalcZlkOffset = %d cnt = %d", kTag, est, tables_.Count(objective));
  bool narrow = false;
  int32_t start = 0;
  const auto peekLine = [&] { L.Printf(1, "%s Step2 [search zlk peek data]", kTag); };
  if (est >= 0) {
    // Unlike in step 1, a refused write here ends the search.
    if (SetObjectiveAndOffset(objective, est, z0) != 0) return kZlkPredictedOffsetNotSet;
    body().Sleep(200);
    int32_t off2 = kNotRead, z2 = kNotRead;
    const bool locked = WaitUnit(5000, &off2, &z2);
    if (!locked) {
      L.Printf(1, "%s Step2 Search Start Position is ZLK Switch Off", kTag);
      peekLine();
    } else if (IsZlkDisabled()) {
      L.Printf(1, "%s Step2 [zlk on] -> ZLK Distable", kTag);
      off2 = z2 = kNotRead;
      peekLine();
    } else if (std::abs(z2 - z0) < 10) {
      L.Printf(1, "%s Step2-ZZ [Search finish] %ld %ld", kTag, static_cast<long>(off2), static_cast<long>(z2));
      return 0;
    } else if (off1 != kNotRead) {
      if (z2 != z1) {
        // A line through both readings estimates the offset for z0. With (20000, Z 1000), (20400,
        // Z 1200) and z0 = 1100, the slope is 0.5, the shift is 100 / 0.5 = 200 and the start is
        // 20200.
        const double slope = static_cast<double>(z2 - z1) / static_cast<double>(off2 - off1);
        const double shift = std::trunc(static_cast<double>(z0 - z1) / slope);
        const double value = static_cast<double>(off1) + shift;
        // An estimate outside the unit's limits is dropped, and the signal sweep then chooses the
        // window.
        if (std::isfinite(value) && value >= lo && value <= hi) {
          start = static_cast<int32_t>(value);
          L.Printf(1, "%s Step2-ZZZZZZZZZZZ [nZlkOffset] %d", kTag, start);
          narrow = true;
        } else {
          peekLine();
        }
      } else {
        peekLine();
      }
    } else if (std::abs(z0 - z2) < c_.nearBand) {
      // With no point from step 1 there is no slope, but a prediction that settled within nearBand
      // of z0 is close enough to scan around.
      start = off2;
      narrow = true;
    } else {
      peekLine();
    }
  } else {
    peekLine();
  }

  // lo and hi keep the unit's full limits for the check of the fitted offset, while lower and
  // upper shrink.
  int32_t lower = lo, upper = hi;
  if (narrow) {
    peekLine();
    L.Printf(1, "%s Step2-Z [Skip the search for candidate ranges]", kTag);
    step = 100;
    divisor = 4;
    // With the default margins and limits of 0 to 40000, a start of 2000 gives the window 0 to
    // 6000.
    lower = std::max(lo, start - c_.lowerMargin);
    upper = std::min(hi, start + c_.upperMargin);
  } else {
    if (GetCandidateRange(&lower, &upper) != 0) return kZlkNoCandidateRange;
    // The sum is taken in 64 bits because two large int32_t limits could overflow.
    start = static_cast<int32_t>((static_cast<int64_t>(lower) + upper) / 2);
  }

  // Step 2.2: the start offset.
  if (SetObjectiveAndOffset(objective, start, z0) != 0) return kZlkStartOffsetNotSet;
  body().Sleep(200);
  int32_t o = kNotRead, z = kNotRead;
  if (!WaitUnit(1000, &o, &z)) {
    L.Printf(1, "%s Step2.2 Search Start Position is ZLK Switch Off", kTag);
    return kZlkNotLockedAtStart;
  }
  if (IsZlkDisabled()) {
    L.Printf(1, "%s Step2.2 Search Start Position is Distable", kTag);
    return kZlkUnusableAtStart;
  }
  // The start offset may already hold Z, in which case the scan is skipped and the stored samples
  // stay as they are.
  if (std::abs(z - z0) < 10) {
    L.Printf(1, "%s Step2.2-ZZZ [Search finish] %ld %ld", kTag, static_cast<long>(o), static_cast<long>(z));
    return 0;
  }

  // Step 3: scan and refine.
  L.Printf(1, "%s Step3 [wait zlk running] start:%ld step:%ld range:%ld-%ld", kTag, static_cast<long>(start),
           static_cast<long>(step), static_cast<long>(lower), static_cast<long>(upper));
  // Every pass may move within this outer window. lower and upper cannot serve as its bounds,
  // since SearchRange rewrites them as the bracket.
  const int32_t min = lower, max = upper;
  // Only this objective's samples go: an objective outside the table keeps the others'.
  if (objective >= 1 && objective <= kZlkObjectives) tables_.Reset(objective);
  int r = SearchRange(step, &start, &lower, &upper, min, max, objective);
  int level = stopLevel;
  while (r == 0) {
    // A pass that saw both sides of z0 leaves a bracket one step wide. From 400 the steps go 80,
    // 16 and 3, and the bracket of 3 then ends the loop; the narrow scan goes 100, 25, 6, 1.
    const int32_t d = std::abs(upper - lower);
    if (d < 5) break;
    // A stop level of 3 allows two passes in all; 2 and 1 both allow only the first.
    if (--level <= 1) break;
    r = SearchRange(d / divisor, &start, &lower, &upper, min, max, objective);
  }
  L.Printf(1, "%s SearchRange done.", kTag);
  if (r < 0) return r;

  // Step 4: fit and set.
  const int32_t off = tables_.Predict(objective, z0);
  // The fit uses this search's samples alone. An objective outside 1 to 6 stores none, so if it
  // gets this far it ends with kZlkNoFit.
  L.Printf(1, "%s CalcZlkOffset = %d cnt = %d", kTag, off, tables_.Count(objective));
  if (off < 0) return kZlkNoFit;
  if (off < lo || off > hi) return kZlkFitOutsideLimits;
  // The unit is still on from the scan, so only the offset needs writing.
  if (!SetZlkOffset(off)) return kZlkFittedOffsetNotSet;
  if (IsZlkDisabled()) return kZlkUnusableAtFit;
  L.Printf(1, "%s Step4 OFS:%d", kTag, off);
  return 0;
}

int ZlkOffsetSearch::SearchRange(int step, int32_t* start, int32_t* lower, int32_t* upper, int32_t min,
                                 int32_t max, int objective) {
  // A positive result ends the refinement without counting as a failure; the caller tests for
  // values below zero.
  if (step < 1) return 1;
  const int32_t z0 = c_.start.iZPOSITION;
  int32_t c = *start;
  int64_t best = 999999999;
  int seen = 0;
  int budget = kSamplesPerPass;
  int32_t zlo = 0, zhi = 0;
  ZLimits(&zlo, &zhi);
  if (!SetZlkOffset(c)) return kZlkPassOffsetNotSet;
  for (;;) {
    int32_t o = kNotRead, z = kNotRead;
    // Smaller steps get a shorter wait: a step of 16 allows 800 ms, and from 20 on it is the full
    // second.
    if (!WaitUnit(std::min(step * 50, 1000), &o, &z)) return kZlkPassNotLocked;
    if (IsZlkDisabled()) return kZlkUnusableInPass;
    // When the unit reports another offset than the one set, the sample is not stored and the pass
    // ends with the bracket found so far.
    if (o != c) break;
    if (c != kNotRead && z != kNotRead) tables_.Store(objective, c, z);
    const int64_t distance = std::llabs(static_cast<int64_t>(z) - z0);
    // The offset that settled nearest to z0 becomes the start of the next pass.
    if (distance < best) {
      best = distance;
      *start = c;
    }
    // Assumes that Z rises with the offset: a Z above z0 makes this offset the upper bound and
    // steps down, otherwise it becomes the lower bound and the scan steps up.
    if (z > z0) {
      *upper = c;
      c -= step;
      seen |= 1;
    } else {
      *lower = c;
      c += step;
      seen |= 2;
    }
    if (c < min || c > max || z < zlo || z > zhi) break;
    // seen reaches 3 once both directions were taken, which means that z0 lies between two
    // neighbouring samples.
    if (--budget == 0 || seen == 3) break;
    if (!SetZlkOffset(c)) return kZlkPassOffsetNotSet;
  }
  return budget == 0 ? kZlkPassExhausted : 0;
}

// ---------------------------------------------------------------------------------------------
// The signal sweep

int ZlkOffsetSearch::GetCandidateRange(int32_t* lower, int32_t* upper) {
  auto& L = log::Logger();
  log::TraceScope scope("*** GetCandidateRange");
  // lower and upper are input and output. The limits are copied so that both stay unchanged on
  // failure.
  const int32_t lo = *lower, hi = *upper;
  // Z is put at the start position with the unit off, so the sweep records the signal without the
  // unit steering Z.
  MIC_DATA hold = FreshDataRecord(0x90001);
  hold.iZPOSITION = c_.start.iZPOSITION;
  hold.iZLK_DM = 2;
  hold.iZLK_SWITCH = 0;
  if (body().DataSet(hold) != 0) return 1;
  body().Sleep(200);
  // The sweep needs the unit's LED at 24; the level the user had comes back after it.
  int32_t ledBefore = 0;
  const bool haveLed = body().GetValues("D9CB", 1, &ledBefore) == 0;
  if (body().SendText("D1CB,24") != 0) return 1;
  // The destructor puts the level back on every return after this point. Nothing is sent when the
  // old level could not be read or was 24 already.
  struct LedBack {
    IProcedureBody& body;
    bool restore;
    int32_t level;
    ~LedBack() {
      if (!restore) return;
      char text[32];
      std::snprintf(text, sizeof text, "D1CB,%d", level);
      body.SendText(text);
    }
  } ledBack{body(), haveLed && ledBefore != 24, ledBefore};

  MIC_DATA now = FreshDataRecord(kMaskOffset);
  if (body().ReadStatus(kMaskOffset, &now) != 0 || now.iZLK_OFFSET == kNotRead) return 1;
  PeakState state;
  int32_t c = -1;
  bool found = false;
  // The first sweep starts from the limit nearer to the present offset. With limits 0 to 40000, an
  // offset of 25000 sweeps down from 40000 first.
  if (now.iZLK_OFFSET > lo + (static_cast<double>(hi) - lo) * 0.5) {
    L.Printf(1, "%s CurrentOffset[%ld] -> LowerOffset[%ld]", kTag, static_cast<long>(now.iZLK_OFFSET),
             static_cast<long>(lo));
    if (!SetZlkOffset(hi)) return 1;
    c = SearchPeek(state, hi, lo);
    found = c >= 0;
  } else {
    // The upward sweep starts at the lower limit.
    if (!SetZlkOffset(lo)) return 1;
    body().Sleep(c_.settleMs);
  }
  // Runs as the first sweep, or as a second try after the downward one found nothing. That sweep
  // ended by setting the offset to lo, so the unit already stands at this one's starting point.
  if (!found) {
    L.Printf(1, "%s LowerOffset[%ld] -> UpperOffset[%ld]", kTag, static_cast<long>(lo), static_cast<long>(hi));
    c = SearchPeek(state, lo, hi);
    if (c < 0) return 1;
  }
  if (!ZlkOn()) return 1;
  int32_t l = std::max(lo, c - c_.lowerMargin);
  int32_t u = std::min(hi, c + c_.upperMargin);
  // A window wholly outside the limits cannot be clipped, so the full limits are used instead.
  if (u < lo || l > hi) {
    L.Printf(1, " *** GetCandidateRange Candidate is out of range. Limit[%d,%d] Candidate[%d,%d]", lo, hi, l, u);
    l = lo;
    u = hi;
  } else {
    L.Printf(1, "%s Step3.01 [get candidate range %d - %d]", kTag, l, u);
  }
  *lower = l;
  *upper = u;
  return 0;
}

int32_t ZlkOffsetSearch::SearchPeek(PeakState& st, int32_t a, int32_t b) {
  auto& L = log::Logger();
  if (!SetZlkRecording(true)) return -1;
  // The caller has already set offset a. Recording runs while the unit travels from a to b, so the
  // samples belong to the move and not to single set offsets.
  if (!SetZlkOffset(b)) return -1;
  body().Sleep(c_.settleMs);
  if (!SetZlkRecording(false)) return -1;
  const std::vector<ZlkSweepSample> samples = ReadZlkRecording(a, b);
  // A value of -1 marks both as not yet set; the tests for value <= 0 below depend on it.
  st.prev = st.candidate = ZlkSweepSample{1, -1};
  for (const ZlkSweepSample& s : samples) {
    if (s.value <= 0) continue;
    if (st.prev.value <= 0) {
      st.first = st.prev = s;
      continue;
    }
    const double slope = static_cast<double>(s.value - st.prev.value) / static_cast<double>(s.offset - st.prev.offset);
    L.Printf(1, "%s inclination [%ld->%ld][%lf]", kTag, static_cast<long>(st.prev.offset), static_cast<long>(s.offset),
             slope);
    if (s.value > st.prev.value) {
      // Only a steep rise to a new highest value makes a candidate. With the default slopes,
      // values 100, 300, 150 at offsets 0, 400, 800 give slopes 0.5 and -0.375, so 400 becomes the
      // candidate and is returned at the fall.
      if (slope >= c_.risingSlope && s.value > st.candidate.value) {
        st.candidate = s;
        L.Printf(1, "%s Peek Candidate[offset(estimated),peek,inclination] [%ld,%ld,%lf]", kTag,
                 static_cast<long>(s.offset), static_cast<long>(s.value), slope);
      }
      st.rising = true;
    } else if (slope <= c_.fallingSlope) {
      st.rising = false;
      // A steep fall before any candidate means that the signal was highest near the start, so the
      // first usable sample stands in.
      if (st.candidate.value <= 0) st.candidate = st.first;
    }
    if (!st.rising && st.candidate.value > 0) {
      L.Printf(1, "%s SearchPeek found peek %ld", kTag, static_cast<long>(st.candidate.offset));
      if (st.candidate.offset < 0)
        L.Printf(1, "%s SearchPeek found peek(still in process) %ld", kTag, static_cast<long>(st.candidate.offset));
      return st.candidate.offset;
    }
    st.prev = s;
  }
  // The samples ended without a steep fall, so the best candidate of the rise is taken.
  if (st.candidate.value > 0) {
    L.Printf(1, "%s SearchPeek found peek(still in process) %ld", kTag, static_cast<long>(st.candidate.offset));
    return st.candidate.offset;
  }
  return -1;
}

std::vector<ZlkSweepSample> ZlkOffsetSearch::ReadZlkRecording(int32_t a, int32_t b) {
  std::string reply = "0";
  if (body().GetText("D350", &reply) != 0) return {};
  int32_t count = LeadingInt(reply);
  if (count < 1) return {};
  // A count beyond any recording would only be read for minutes (or not fit in memory).
  if (count > kMaxRecordedSamples) {
    log::Logger().Printf(-1, "%s recording of %d samples: only the first %d are read", kTag, count,
                         kMaxRecordedSamples);
    count = kMaxRecordedSamples;
  }
  const int stride = c_.stride > 0 ? c_.stride : 10;
  // Rounds up so that a partial last stride still gives a sample: 25 recorded samples with stride
  // 10 give n = 3 and read samples 1, 11 and 21.
  const int n = count / stride + (count % stride != 0 ? 1 : 0);
  // The recording carries no offsets here; they are estimated by spacing the n samples evenly from
  // a towards b.
  const double delta = (static_cast<double>(b) - a) / n;
  std::vector<ZlkSweepSample> list(static_cast<size_t>(n));
  double offset = a;
  for (int k = 0, h = 1; h <= count && k < n; ++k, h = 1 + k * stride, offset += delta) {
    const std::vector<std::string> fields = SplitText(GetZlkRecordSample(h), ',');
    // A short or failed reply leaves its entry at zero, which SearchPeek skips.
    if (fields.size() < 9) continue;
    const ZlkSweepSample s{static_cast<int32_t>(std::trunc(offset)), LeadingInt(fields[1])};
    // A downward sweep is filled in from the back, so the list runs by rising offset either way
    // and the slope signs in SearchPeek mean the same.
    list[static_cast<size_t>(a <= b ? k : n - 1 - k)] = s;
  }
  return list;
}

std::string ZlkOffsetSearch::GetZlkRecordSample(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "D342,%d", n);
  std::string reply;
  // A failed read gives an empty text, which splits into one field and is dropped by the caller.
  if (body().GetText(text, &reply) != 0) reply.clear();
  if (reply.size() > 255) reply.resize(255);
  return reply;
}

bool ZlkOffsetSearch::SetZlkRecording(bool on) { return body().SendText(on ? "D340,1" : "D340,0") == 0; }

int RunZlkSearchOffset(IProcedureBody& body, ZlkSearchTables& tables, int stopLevel) {
  // Checked first, so neither the tables nor the unit are touched while another client is at work.
  if (body.BusyOwnedByOther()) {
    log::Logger().Printf(-1, "Ka7Busy was set by another client...");
    return MIC_RESULT_UNAVAILABLE;
  }
  tables.ResetOnFirstUse();
  ZlkSearchContext context;
  context.body = &body;
  ZlkOffsetSearch search(context, tables);
  return search.SearchOffset(stopLevel) < 0 ? MIC_RESULT_UNAVAILABLE : 0;
}

}  // namespace ka7::driver

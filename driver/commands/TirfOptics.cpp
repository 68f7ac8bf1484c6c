/*
 * Reads the small text tables, keeps them sorted for lookup, and does the geometry that links beam
 * positions to angles. A file's bytes become trimmed lines, then pairs or names; a table whose
 * file yields nothing takes its built-in values instead. The circle fit supplies the radius from
 * which an alignment's critical angle follows, and TirfRadiusSteps is the same relation solved the
 * other way, from angle to steps. Nothing here locks, so loading a table must not overlap a lookup
 * in it.
 */
#include "TirfOptics.h"

#include "FileOps.h"
#include "Logger.h"
#include "MicDeviceBase.h"
#include "NumericUtils.h"
#include "Profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ka7::driver {
namespace {

constexpr size_t kLineMost = 511;
constexpr size_t kFieldMost = 255;

// The cast keeps bytes above 127 from turning negative and being cut. Tab and carriage return fall
// in the range, so files with CR LF line ends read the same as those with LF.
bool Cut(char c) { return static_cast<unsigned char>(c) <= 15 || c == ' '; }

// The non-empty lines of a file after the header, cut as the table files are.
std::vector<std::string> BodyLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string bytes;
  if (!platform::ReadFileBytes(path, &bytes, 1 << 20)) return lines;
  bool header = true;
  size_t from = 0;
  while (from < bytes.size()) {
    size_t end = bytes.find('\n', from);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(from, std::min(end - from, kLineMost));
    // Continues behind the whole line, not behind the part kept: the tail beyond 511 bytes is
    // dropped and never read as a line of its own.
    from = end + 1;
    size_t a = 0, b = line.size();
    while (a < b && Cut(line[a])) ++a;
    while (b > a && Cut(line[b - 1])) --b;
    // Blank lines go before the header test, so empty lines at the top do not use up the header.
    // The first line with text is dropped whatever it holds.
    if (a == b) continue;
    if (header) {
      header = false;
      continue;
    }
    lines.push_back(line.substr(a, b - a));
  }
  return lines;
}

// from_chars ignores the locale but accepts neither leading blanks nor a plus sign, so both are
// stepped over first. It stops at the first character that does not fit: " +546 nm" gives 546.
// Text without a number, or a number out of range, gives 0.
double Number(const std::string& field) {
  size_t a = 0;
  while (a < field.size() && (field[a] == ' ' || field[a] == '\t')) ++a;
  if (a < field.size() && field[a] == '+') ++a;
  double v = 0;
  const auto r = std::from_chars(field.data() + a, field.data() + field.size(), v);
  return r.ec == std::errc() ? v : 0.0;
}

}  // namespace

std::vector<TirfPair> ReadTirfPairFile(const std::string& path) {
  std::vector<TirfPair> pairs;
  for (const std::string& line : BodyLines(path)) {
    const size_t comma = line.find(',');
    // A second comma ends the second field, so further columns are ignored: "546,1.5267,x" gives
    // 546 and 1.5267.
    const size_t next = comma == std::string::npos ? std::string::npos : line.find(',', comma + 1);
    const std::string first = comma == std::string::npos ? std::string() : line.substr(0, comma);
    const std::string second = comma == std::string::npos ? std::string() : line.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1);
    if (first.empty() || second.empty()) {
      // Never another line's value: a line that does not give both is no pair.
      log::Logger().Printf(-1, "TIRF table %s: line '%s' is not \"value,value\"; skipped.", path.c_str(), line.c_str());
      continue;
    }
    pairs.emplace_back(Number(first.substr(0, kFieldMost)), Number(second.substr(0, kFieldMost)));
  }
  return pairs;
}

std::vector<std::u16string> ReadTirfLineFile(const std::string& path) {
  std::vector<std::u16string> lines;
  for (const std::string& line : BodyLines(path)) lines.push_back(Widen(line));
  return lines;
}

// Refractive index of a common crown glass of cover slips and immersion oil.
std::vector<TirfPair> TirfWavelengthTable::Defaults() {
  return {{405, 1.54091}, {436, 1.53644}, {486, 1.53112}, {546, 1.5267}, {588, 1.52439}, {656, 1.52146}};
}

void TirfWavelengthTable::Load(const std::string& path) {
  std::vector<TirfPair> pairs = ReadTirfPairFile(path);
  if (pairs.empty()) pairs = Defaults();
  SetPairs(std::move(pairs));
}

void TirfWavelengthTable::SetPairs(std::vector<TirfPair> pairs) {
  pairs_ = std::move(pairs);
  // Stable, so of two lines with the same wavelength the earlier one in the file stays first, and
  // that is the one IndexFor returns.
  std::stable_sort(pairs_.begin(), pairs_.end(), [](const TirfPair& l, const TirfPair& r) { return l.first < r.first; });
  Fit();
}

void TirfWavelengthTable::Fit() {
  if (pairs_.empty()) return;
  std::vector<Sample> samples;
  for (const TirfPair& p : pairs_) samples.push_back({p.first, p.second});
  // Fitted into a local, so a failure leaves a_, b_ and c_ untouched; before any successful fit
  // they are 0.
  Quadratic q{};
  if (!FitQuadratic(samples.data(), static_cast<int>(samples.size()), &q)) {
    log::Logger().Printf(-1, "TirfWavelengthTable::Fit: the quadratic fit failed; the old coefficients stay.");
    return;
  }
  a_ = q.a;
  b_ = q.b;
  c_ = q.c;
}

// With the default table 546 returns exactly 1.5267, while 550 is in no pair and comes from the
// curve. That path refits and so writes the coefficients: even a lookup needs the caller's lock.
double TirfWavelengthTable::IndexFor(double wavelength) {
  for (const TirfPair& p : pairs_)
    if (p.first == wavelength) return p.second;
  Fit();
  return a_ * wavelength * wavelength + b_ * wavelength + c_;
}

std::vector<TirfPair> TirfMoveTimeTable::Defaults() {
  return {{0, 0},       {1, 20},      {10, 23},     {20, 26},     {30, 31},     {40, 35},     {50, 36},
          {60, 40},     {70, 44},     {80, 46},     {90, 50},     {100, 55},    {200, 68},    {300, 80},
          {400, 94},    {500, 109},   {600, 122},   {700, 134},   {800, 145},   {900, 156},   {1000, 168},
          {2000, 233},  {3000, 293},  {4000, 359},  {5000, 420},  {6000, 483},  {7000, 544},  {8000, 607},
          {9000, 671},  {10000, 734}};
}

void TirfMoveTimeTable::Load(const std::string& path) {
  std::vector<TirfPair> pairs = ReadTirfPairFile(path);
  if (pairs.empty()) pairs = Defaults();
  SetPairs(std::move(pairs));
}

void TirfMoveTimeTable::SetPairs(std::vector<TirfPair> pairs) {
  pairs_ = std::move(pairs);
  std::stable_sort(pairs_.begin(), pairs_.end(), [](const TirfPair& l, const TirfPair& r) { return l.first < r.first; });
}

// With the default table 15 lies between (10, 23) and (20, 26): slope 0.3, so 23 - 3 + 4.5 = 24.5.
// The scan relies on the order made by SetPairs.
double TirfMoveTimeTable::TimeFor(double x) const {
  if (pairs_.empty()) return 0;
  if (pairs_.size() == 1) return pairs_[0].second;
  auto line = [x](const TirfPair& p1, const TirfPair& p2) {
    // Guards the division. Neighbours found by the scan differ in distance, so this matters when
    // the last two pairs share one.
    if (p1.first == p2.first) return 0.0;
    const double s = (p2.second - p1.second) / (p2.first - p1.first);
    return p1.second - p1.first * s + s * x;
  };
  for (const TirfPair& p : pairs_)
    if (p.first == x) return p.second;
  TirfPair kept{-1, -1};
  for (const TirfPair& p : pairs_) {
    if (p.first <= x) {
      kept = p;
      continue;
    }
    if (p.first >= 0) return line(kept, p);
    break;
  }
  // Past the end the last slope goes on: 12000 with the default table uses (9000, 671) and (10000,
  // 734), slope 0.063, and gives 860.
  return line(pairs_[pairs_.size() - 2], pairs_.back());
}

// TIRF-capable high-aperture objectives of the catalogue (oil, NA 1.4 and more).
std::vector<std::u16string> TirfObjectiveList::Defaults() {
  return {u"OB60X01",  u"OB60X11",  u"OB60X12",  u"OB60X21",  u"OB100X01",
          u"OB100X11", u"OB100X12", u"OB100X21", u"OB150X11", u"OB150X12"};
}

void TirfObjectiveList::Load(const std::string& path) {
  codes_ = ReadTirfLineFile(path);
  if (codes_.empty()) codes_ = Defaults();
  // Contains uses a binary search, which needs this order. It matches whole codes, case included.
  std::sort(codes_.begin(), codes_.end());
}

bool TirfObjectiveList::Contains(const std::u16string& code) const {
  return std::binary_search(codes_.begin(), codes_.end(), code);
}

// Sums the powers of x and y, then solves the normal equations for D, E and F. For (0,0), (2,0)
// and (0,2) they are -2, -2 and 0, so the centre is (1,1) and the radius the root of 2.
CircleFit FitCircle(const TirfPoint* p, int count) {
  CircleFit r;
  if (!p || count < 3) return r;
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sxxx = 0, syyy = 0, sxxy = 0, sxyy = 0;
  for (int i = 0; i < count; ++i) {
    const double x = p[i].x, y = p[i].y;
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
    sxxx += x * x * x;
    syyy += y * y * y;
    sxxy += x * x * y;
    sxyy += x * y * y;
  }
  const double m[3][3] = {{sxx, sxy, sx}, {sxy, syy, sy}, {sx, sy, n}};
  double inv[3][3];
  // Points on one straight line fix no circle and make this matrix singular.
  if (!Invert3x3(m, inv)) return r;
  const double rhs[3] = {-(sxxx + sxyy), -(sxxy + syyy), -(sxx + syy)};
  double s[3];
  for (int i = 0; i < 3; ++i) s[i] = inv[i][0] * rhs[0] + inv[i][1] * rhs[1] + inv[i][2] * rhs[2];
  for (double v : s)
    if (!std::isfinite(v)) return r;
  r.centreX = -s[0] / 2;
  r.centreY = -s[1] / 2;
  // Completing the square gives the centre as -D/2, -E/2 and the squared radius as centre squared
  // minus F. If that comes out negative, the radius is 0 but the centre is kept.
  const double r2 = r.centreX * r.centreX + r.centreY * r.centreY - s[2];
  r.radius = r2 >= 0 ? std::sqrt(r2) : 0;
  return r;
}

// A radius of 8000 steps is 2.5 mm. At magnification 100 the sample index is 1.25, and with
// refractive index 1.5 the angle is asin(0.8333), about 56.4 degrees. Without a radius or
// magnification both stay 0.
TirfAlignResult EvaluateTirfAlignment(const std::u16string& objective, double magnification, double refractiveIndex,
                                      const TirfPoint* points, int count, const std::u16string& date) {
  TirfAlignResult r;
  r.objective = objective.substr(0, 128);
  r.magnification = magnification;
  r.circle = FitCircle(points, count);
  const double e = r.circle.radius / 1000 * kTirfStepUm;  // mm
  if (r.circle.radius != 0 && magnification != 0) {
    r.sampleIndex = e * magnification / 100 * 0.5;
    // The angle is NaN for a refractive index of 0, and also when the sine exceeds 1, that is when
    // the sample index is larger than the refractive index. Callers must expect it.
    r.criticalAngle = refractiveIndex != 0
                          ? std::asin(magnification / 100 / refractiveIndex * e * 0.5) * 180 / M_PI
                          : std::nan("");
  }
  r.date = date.substr(0, kTirfDateUnits);
  return r;
}

// Magnification 100, index 1.5 and 30 degrees give 1.5 mm, which is 4800 steps. The negated
// comparison also turns a NaN magnification into 0.
double TirfRadiusSteps(double magnification, double refractiveIndex, double thetaDegrees) {
  if (!(magnification > 0)) return 0;
  return 100 / magnification * refractiveIndex * 2 * std::sin(thetaDegrees * M_PI / 180) * 1000 / kTirfStepUm;
}

std::u16string TirfDateText(int year, int month, int day, int hour, int minute) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", year, month, day, hour, minute);
  return Widen(text);
}

TirfModulePositions ReadTirfModulePositions(const std::string& settingsFile, uint64_t accessoryMask) {
  TirfModulePositions p{};
  for (int i = 0; i < 6; ++i) p[i] = platform::GetProfileInt(settingsFile, "TIRF", kTirfModuleKeys[i], 0);
  // Unit 1 is bit 41, so the shift needs 64 bits. With only that bit set, positions 1, 2, 0, 3, 0,
  // 0 read as 1, 0, 0, 0, 0, 0. The file itself is not changed, so a unit's position returns with
  // its accessory bit.
  for (int u = 1; u <= 3; ++u)
    if (!(accessoryMask & (uint64_t{1} << (40 + u))))
      for (int32_t& v : p)
        if (v == u) v = 0;
  return p;
}

bool WriteTirfModulePositions(const std::string& settingsFile, const TirfModulePositions& positions) {
  bool ok = true;
  // The write stands before "&& ok" so that the remaining keys are still written after one has
  // failed.
  for (int i = 0; i < 6; ++i)
    ok = platform::WriteProfileInt(settingsFile, "TIRF", kTirfModuleKeys[i], positions[i]) && ok;
  return ok;
}

}  // namespace ka7::driver

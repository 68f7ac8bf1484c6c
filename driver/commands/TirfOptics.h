#pragma once
// The optics behind the TIRF commands: refractive index by wavelength (a quadratic
// fitted through a small table), movement time by distance, the objectives that
// may be aligned, where the TIRF units are mounted, the circle fit of measured beam
// positions and the evaluation of an alignment. Positions are TIRF axis steps of
// 0.3125 um, wavelengths nm, angles degrees, times ms.
#include "TirfAlignDatabase.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ka7::driver {

inline constexpr double kTirfStepUm = 0.3125;
inline constexpr char kTirfWavelengthFile[] = "TirfWavelength.txt";
inline constexpr char kTirfObjectiveFile[] = "TirfObjective.txt";
inline constexpr char kTirfMoveTimeFile[] = "TirfMoveTime.txt";

using TirfPair = std::pair<double, double>;

// Reads a table file: the first non-empty line is a header; every further non-empty
// line is "first,second". A line without both fields is skipped and logged. A missing
// file gives nothing.
std::vector<TirfPair> ReadTirfPairFile(const std::string& path);
// Every non-empty line after the header, whole.
std::vector<std::u16string> ReadTirfLineFile(const std::string& path);

class TirfWavelengthTable {
 public:
  void Load(const std::string& path);
  void SetPairs(std::vector<TirfPair> pairs);  // sorted and fitted
  // Recomputes a, b, c; an empty table or a failing fit keeps the old ones.
  void Fit();
  // The table's index of an exact wavelength, else the fitted quadratic's.
  double IndexFor(double wavelength);
  const std::vector<TirfPair>& pairs() const { return pairs_; }
  double a() const { return a_; }
  double b() const { return b_; }
  double c() const { return c_; }
  static std::vector<TirfPair> Defaults();

 private:
  std::vector<TirfPair> pairs_;
  double a_ = 0, b_ = 0, c_ = 0;
};

class TirfMoveTimeTable {
 public:
  void Load(const std::string& path);
  void SetPairs(std::vector<TirfPair> pairs);
  // Interpolated (or extrapolated through the last two pairs) time of a distance.
  // An empty table gives 0, a table of one pair that pair's time.
  double TimeFor(double distance) const;
  const std::vector<TirfPair>& pairs() const { return pairs_; }
  static std::vector<TirfPair> Defaults();

 private:
  std::vector<TirfPair> pairs_;
};

class TirfObjectiveList {
 public:
  void Load(const std::string& path);
  bool Contains(const std::u16string& code) const;
  const std::vector<std::u16string>& codes() const { return codes_; }
  static std::vector<std::u16string> Defaults();

 private:
  std::vector<std::u16string> codes_;
};

struct CircleFit {
  double centreX = 0, centreY = 0, radius = 0;
};
// Algebraic least squares for x^2 + y^2 + Dx + Ey + F = 0; fewer than three points
// or a singular system give the zero result.
CircleFit FitCircle(const TirfPoint* points, int count);

struct TirfAlignResult {
  std::u16string objective;
  double magnification = 0;  // 0 when the objective is not known
  CircleFit circle;
  double sampleIndex = 0;
  double criticalAngle = 0;  // degrees
  std::u16string date;
};

// `refractiveIndex` is the index resolved for the wavelength; `magnification` 0 for
// an unknown objective.
TirfAlignResult EvaluateTirfAlignment(const std::u16string& objective, double magnification, double refractiveIndex,
                                      const TirfPoint* points, int count, const std::u16string& date);
// Radius in steps of the beam at incidence angle theta (degrees): 0 when the
// magnification is not above 0.
double TirfRadiusSteps(double magnification, double refractiveIndex, double thetaDegrees);
// "%04d/%02d/%02d %02d:%02d" of local time.
std::u16string TirfDateText(int year, int month, int day, int hour, int minute);

// Six positions: branch layer 1 positions 1-3, then layer 2 positions 1-3; 0 or a unit 1-3.
using TirfModulePositions = std::array<int32_t, 6>;
inline constexpr const char* kTirfModuleKeys[6] = {"Module1Pos1", "Module1Pos2", "Module1Pos3",
                                                  "Module2Pos1", "Module2Pos2", "Module2Pos3"};
// Section [TIRF] of the settings file; a unit whose accessory bit (40 + unit) is clear reads as 0.
TirfModulePositions ReadTirfModulePositions(const std::string& settingsFile, uint64_t accessoryMask);
bool WriteTirfModulePositions(const std::string& settingsFile, const TirfModulePositions& positions);

}  // namespace ka7::driver

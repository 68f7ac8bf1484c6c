#pragma once
// Small numeric and text helpers of the driver library: the 3x3 inverse and the
// parabola fit of the calibration commands, and the field reader of
// comma-separated wide text.
#include <string>
#include <vector>

namespace ka7::driver {

// Gauss-Jordan without row exchanges: a zero pivot fails even for an invertible matrix.
bool Invert3x3(const double m[3][3], double inverse[3][3]);
bool SolveLinear3x4(const double augmented[3][4], double solution[3]);

struct Sample {
  double x, y;
};
struct Quadratic {
  double a, b, c;  // y = a x^2 + b x + c
};
bool FitQuadratic(const Sample* samples, int count, Quadratic* result);

// Field n (0-based) of a comma-separated text; with trim, blanks at its start and
// blanks and control characters (0-15) at its end are cut. Returns the position of
// the comma after the field or of the end of the text.
size_t GetCsvField(std::u16string& out, const std::u16string& text, int n, bool trim);

// Every comma-separated field of a reply text, empty ones kept.
std::vector<std::string> SplitCommaFields(const std::string& s);

}  // namespace ka7::driver

/*
 * Solves small linear systems by Gauss-Jordan elimination and cuts comma-separated text into
 * fields. The parabola fit reduces its samples to a 3x4 system of sums and hands that to the
 * solver, whose zero-pivot failure becomes its own. The functions share no state and work on
 * copies of their inputs.
 */
#include "NumericUtils.h"

#include <cstring>

namespace ka7::driver {

// The row steps that turn the copy of m into the identity turn the identity into the inverse. When
// a pivot is 0 the output is left half worked and must not be used.
bool Invert3x3(const double m[3][3], double inverse[3][3]) {
  double a[3][3];
  std::memcpy(a, m, sizeof a);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inverse[r][c] = r == c ? 1.0 : 0.0;
  for (int i = 0; i < 3; ++i) {
    const double pivot = a[i][i];
    if (pivot == 0.0) return false;
    for (int c = 0; c < 3; ++c) {
      a[i][c] /= pivot;
      inverse[i][c] /= pivot;
    }
    for (int k = 0; k < 3; ++k) {
      if (k == i) continue;
      const double f = a[k][i];
      for (int c = 0; c < 3; ++c) {
        a[k][c] -= f * a[i][c];
        inverse[k][c] -= f * inverse[i][c];
      }
    }
  }
  return true;
}

bool SolveLinear3x4(const double augmented[3][4], double solution[3]) {
  double a[3][4];
  std::memcpy(a, augmented, sizeof a);
  for (int i = 0; i < 3; ++i) solution[i] = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double pivot = a[i][i];
    if (pivot == 0.0) return false;
    // Starts at column i because the columns to its left are already 0 in this row. The pivot was
    // saved beforehand, as the first division overwrites it with 1.
    for (int c = i; c < 4; ++c) a[i][c] /= pivot;
    for (int k = 0; k < 3; ++k) {
      if (k == i) continue;
      const double f = a[k][i];
      for (int c = i; c < 4; ++c) a[k][c] -= f * a[i][c];
    }
  }
  for (int i = 0; i < 3; ++i) solution[i] = a[i][3];
  return true;
}

// Least squares through the normal equations. Samples (0,1), (1,2), (2,5) give the rows
// {17,9,5,22}, {9,5,3,12}, {5,3,3,8} and so a=1, b=0, c=1. Fewer than three different x values
// make the system singular; a failed solve sets the result to zeros.
bool FitQuadratic(const Sample* samples, int count, Quadratic* result) {
  if (!samples || !result || count < 1) return false;
  double x4 = 0, x3 = 0, x2 = 0, x1 = 0, x2y = 0, xy = 0, y = 0;
  for (int i = 0; i < count; ++i) {
    const double x = samples[i].x, v = samples[i].y;
    x1 += x;
    x2 += x * x;
    x3 += x * x * x;
    x4 += x * x * x * x;
    x2y += x * x * v;
    xy += x * v;
    y += v;
  }
  const double system[3][4] = {{x4, x3, x2, x2y}, {x3, x2, x1, xy}, {x2, x1, static_cast<double>(count), y}};
  double s[3];
  const bool ok = SolveLinear3x4(system, s);
  *result = ok ? Quadratic{s[0], s[1], s[2]} : Quadratic{0, 0, 0};
  return ok;
}

// For "a, b ,c" with n = 1 and trim, the field is "b" and the result is 5, the position of the
// second comma. With too few commas the field is empty and the result is the text length.
size_t GetCsvField(std::u16string& out, const std::u16string& text, int n, bool trim) {
  size_t start = 0;
  for (int k = 0; k < n; ++k) {
    const size_t comma = text.find(u',', start);
    if (comma == std::u16string::npos) {
      out.clear();
      return text.size();
    }
    start = comma + 1;
  }
  size_t end = text.find(u',', start);
  if (end == std::u16string::npos) end = text.size();
  size_t from = start;
  if (trim)
    while (from < end && text[from] == u' ') ++from;
  out = text.substr(from, end - from);
  if (trim)
    while (out.size() > 1 && (out.back() == u' ' || out.back() < 16)) out.pop_back();
  return end;
}

// An empty text gives one empty field, and a comma at the end gives an empty last one, so the
// result is never empty.
std::vector<std::string> SplitCommaFields(const std::string& s) {
  std::vector<std::string> f;
  size_t from = 0;
  for (;;) {
    const size_t c = s.find(',', from);
    f.push_back(s.substr(from, c == std::string::npos ? c : c - from));
    if (c == std::string::npos) break;
    from = c + 1;
  }
  return f;
}

}  // namespace ka7::driver

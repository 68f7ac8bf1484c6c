/*
 * Builds two tables of display colours for 380 to 780 nm in 1 nm steps and answers lookups from
 * them. The constructor runs Build, which interpolates the matching functions, converts them to
 * RGB, lifts negative components, applies the transfer curve and scales the result to bytes. That
 * gives the plain table; the vivid one sends each plain colour through HSV and back at full
 * brightness. Lookups only read the finished tables, and the HSV conversions use integers on a 0
 * to 240 scale.
 */
#include "CEzColor.h"

#include <algorithm>
#include <cmath>

// Pairs of x and y for red, green, blue and white. The third coordinate is not stored, because
// XyzToRgb derives it as 1 - x - y.
const ColourSystem kRec709System = {"CIE REC 709", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3291, 0.0};

namespace {

// CIE 1931 2-degree standard observer, 380 to 780 nm in 5 nm steps.
constexpr double kMatching[81][3] = {
    {0.0014, 0.0000, 0.0065}, {0.0022, 0.0001, 0.0105}, {0.0042, 0.0001, 0.0201}, {0.0076, 0.0002, 0.0362},
    {0.0143, 0.0004, 0.0679}, {0.0232, 0.0006, 0.1102}, {0.0435, 0.0012, 0.2074}, {0.0776, 0.0022, 0.3713},
    {0.1344, 0.0040, 0.6456}, {0.2148, 0.0073, 1.0391}, {0.2839, 0.0116, 1.3856}, {0.3285, 0.0168, 1.6230},
    {0.3483, 0.0230, 1.7471}, {0.3481, 0.0298, 1.7826}, {0.3362, 0.0380, 1.7721}, {0.3187, 0.0480, 1.7441},
    {0.2908, 0.0600, 1.6692}, {0.2511, 0.0739, 1.5281}, {0.1954, 0.0910, 1.2876}, {0.1421, 0.1126, 1.0419},
    {0.0956, 0.1390, 0.8130}, {0.0580, 0.1693, 0.6162}, {0.0320, 0.2080, 0.4652}, {0.0147, 0.2586, 0.3533},
    {0.0049, 0.3230, 0.2720}, {0.0024, 0.4073, 0.2123}, {0.0093, 0.5030, 0.1582}, {0.0291, 0.6082, 0.1117},
    {0.0633, 0.7100, 0.0782}, {0.1096, 0.7932, 0.0573}, {0.1655, 0.8620, 0.0422}, {0.2257, 0.9149, 0.0298},
    {0.2904, 0.9540, 0.0203}, {0.3597, 0.9803, 0.0134}, {0.4334, 0.9950, 0.0087}, {0.5121, 1.0000, 0.0057},
    {0.5945, 0.9950, 0.0039}, {0.6784, 0.9786, 0.0027}, {0.7621, 0.9520, 0.0021}, {0.8425, 0.9154, 0.0018},
    {0.9163, 0.8700, 0.0017}, {0.9786, 0.8163, 0.0014}, {1.0263, 0.7570, 0.0011}, {1.0567, 0.6949, 0.0010},
    {1.0622, 0.6310, 0.0008}, {1.0456, 0.5668, 0.0006}, {1.0026, 0.5030, 0.0003}, {0.9384, 0.4412, 0.0002},
    {0.8544, 0.3810, 0.0002}, {0.7514, 0.3210, 0.0001}, {0.6424, 0.2650, 0.0000}, {0.5419, 0.2170, 0.0000},
    {0.4479, 0.1750, 0.0000}, {0.3608, 0.1382, 0.0000}, {0.2835, 0.1070, 0.0000}, {0.2187, 0.0816, 0.0000},
    {0.1649, 0.0610, 0.0000}, {0.1212, 0.0446, 0.0000}, {0.0874, 0.0320, 0.0000}, {0.0636, 0.0232, 0.0000},
    {0.0468, 0.0170, 0.0000}, {0.0329, 0.0119, 0.0000}, {0.0227, 0.0082, 0.0000}, {0.0158, 0.0057, 0.0000},
    {0.0114, 0.0041, 0.0000}, {0.0081, 0.0029, 0.0000}, {0.0058, 0.0021, 0.0000}, {0.0041, 0.0015, 0.0000},
    {0.0029, 0.0010, 0.0000}, {0.0020, 0.0007, 0.0000}, {0.0014, 0.0005, 0.0000}, {0.0010, 0.0004, 0.0000},
    {0.0007, 0.0002, 0.0000}, {0.0005, 0.0002, 0.0000}, {0.0003, 0.0001, 0.0000}, {0.0002, 0.0001, 0.0000},
    {0.0002, 0.0001, 0.0000}, {0.0001, 0.0000, 0.0000}, {0.0001, 0.0000, 0.0000}, {0.0000, 0.0000, 0.0000},
    {0.0000, 0.0000, 0.0000}};

// Arguments must lie in 0 to 255, or their bits spill into the next colour; Build clamps them
// first. Pack(255, 128, 0) gives 0x0080FF.
uint32_t Pack(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16; }
Rgb8 Unpack(uint32_t c) { return {uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)}; }

}  // namespace

// Inverts the matrix of primaries with cross products: the red row is green x blue, and so on.
// Results are not clamped, so a colour outside the gamut comes out with a negative component.
void XyzToRgb(const ColourSystem& s, double X, double Y, double Z, double& r, double& g, double& b) {
  const double xr = s.xRed, yr = s.yRed, zr = 1 - (s.xRed + s.yRed);
  const double xg = s.xGreen, yg = s.yGreen, zg = 1 - (s.xGreen + s.yGreen);
  const double xb = s.xBlue, yb = s.yBlue, zb = 1 - (s.xBlue + s.yBlue);
  const double xw = s.xWhite, yw = s.yWhite, zw = 1 - (s.xWhite + s.yWhite);
  double rx = yg * zb - yb * zg, ry = xb * zg - xg * zb, rz = xg * yb - xb * yg;
  double gx = yb * zr - yr * zb, gy = xr * zb - xb * zr, gz = xb * yr - xr * yb;
  double bx = yr * zg - yg * zr, by = xg * zr - xr * zg, bz = xr * yg - xg * yr;
  // The row's response to the white point at Y = 1. Dividing the row by it makes white come out as
  // r = g = b = 1, and also cancels the determinant left out above.
  const double rw = (rx * xw + ry * yw + rz * zw) / yw;
  const double gw = (gx * xw + gy * yw + gz * zw) / yw;
  const double bw = (bx * xw + by * yw + bz * zw) / yw;
  rx /= rw, ry /= rw, rz /= rw;
  gx /= gw, gy /= gw, gz /= gw;
  bx /= bw, by /= bw, bz /= bw;
  r = rx * X + ry * Y + rz * Z;
  g = gx * X + gy * Y + gz * Z;
  b = bx * X + by * Y + bz * Z;
}

// Adds just enough white to bring the lowest component to zero: (-0.2, 0.5, 0.1) becomes (0, 0.7,
// 0.3) and returns 1. Colours without a negative component stay unchanged and return 0.
int ConstrainRgb(double& r, double& g, double& b) {
  const double w = -std::min({0.0, r, g, b});
  if (w > 0) {
    r += w, g += w, b += w;
    return 1;
  }
  return 0;
}

void GammaCorrect(const ColourSystem& s, double& c) {
  if (s.gamma == 0.0) {
    const double cc = 0.018;
    // Below 0.018 the curve is a straight line, with its slope chosen to meet the power curve at
    // that point, where both give about 0.081.
    c = c < cc ? c * ((1.099 * std::pow(cc, 0.45)) - 0.099) / cc : 1.099 * std::pow(c, 0.45) - 0.099;
  } else {
    c = std::pow(c, 1.0 / s.gamma);
  }
}

void GammaCorrectRgb(const ColourSystem& s, double& r, double& g, double& b) {
  GammaCorrect(s, r);
  GammaCorrect(s, g);
  GammaCorrect(s, b);
}

CEzColor::CEzColor() { Build(); }

void CEzColor::Build() {
  std::array<std::array<double, 3>, kEntries> xyz{};
  // Fills 1 nm steps between 5 nm samples. For 562 nm, j = 36 and k = 2, so Y = 0.9950 + 2 *
  // (0.9786 - 0.9950) / 5 = 0.98844. The loop stops at j = 79 because it reads j + 1; the last
  // entry is copied separately.
  for (int j = 0; j < 80; ++j)
    for (int k = 0; k < 5; ++k)
      for (int c = 0; c < 3; ++c) xyz[size_t(5 * j + k)][c] = kMatching[j][c] + k * (kMatching[j + 1][c] - kMatching[j][c]) / 5.0;
  for (int c = 0; c < 3; ++c) xyz[400][c] = kMatching[80][c];
  for (int i = 0; i < kEntries; ++i) {
    auto& v = rgb_[size_t(i)];
    XyzToRgb(*system_, xyz[size_t(i)][0], xyz[size_t(i)][1], xyz[size_t(i)][2], v[0], v[1], v[2]);
    // Must precede the gamma step, as a power of a negative number with a fractional exponent is
    // not a number.
    ConstrainRgb(v[0], v[1], v[2]);
    GammaCorrectRgb(*system_, v[0], v[1], v[2]);
  }
  // One maximum for the whole table keeps the wavelengths' relative brightness and maps the
  // strongest component to 255.
  double largest = 0.0;
  for (const auto& v : rgb_) largest = std::max({largest, v[0], v[1], v[2]});
  scale_ = largest / 255.0;
  for (int i = 0; i < kEntries; ++i) {
    const auto& v = rgb_[size_t(i)];
    const auto component = [&](double c) { return scale_ > 0 ? std::clamp(static_cast<int>(c / scale_), 0, 255) : 0; };
    plain_[size_t(i)] = Pack(component(v[0]), component(v[1]), component(v[2]));
    Hsv8 hsv = RgbToHsv(Unpack(plain_[size_t(i)]));
    // Keeps hue and saturation and raises the value to its top. A black plain entry has saturation
    // 0 and so turns white here.
    hsv.value = 240;
    const Rgb8 vivid = HsvToRgb(hsv);
    vivid_[size_t(i)] = Pack(vivid.red, vivid.green, vivid.blue);
  }
}

Rgb8 CEzColor::WavelengthColour(int nanometres) const {
  // Values outside the range take the nearest end: 700 nm reads index 625 - 380 = 245.
  const int w = std::clamp(nanometres, 430, 625);
  return Unpack(vivid_[size_t(w - kFirst)]);
}

// Each sixth of the hue circle spans 40 steps. (255, 128, 0) gives hue 20, saturation 240 and
// value 240; HsvToRgb returns (255, 127, 0), since integer division loses a little.
Hsv8 CEzColor::RgbToHsv(Rgb8 c) {
  const int r = c.red, g = c.green, b = c.blue;
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Hsv8 out;
  out.value = static_cast<uint8_t>(mx * 240 / 255);
  // Greys leave early, which also keeps the divisions by d and mx away from zero.
  if (mx == mn) {
    out.saturation = 0;
    out.hue = 160;
    return out;
  }
  const int d = mx - mn;
  out.saturation = static_cast<uint8_t>(d * 240 / mx);
  const int half = d / 2;
  const int rc = (half + (mx - r) * 40) / d, gc = (half + (mx - g) * 40) / d, bc = (half + (mx - b) * 40) / d;
  int hue;
  if (r == mx)
    hue = bc - gc;
  else if (g == mx)
    hue = 80 + rc - bc;
  else
    hue = 160 + gc - rc;
  if (hue < 0) hue += 240;
  if (hue > 240) hue -= 240;
  out.hue = static_cast<uint8_t>(hue);
  return out;
}

Rgb8 CEzColor::HsvToRgb(Hsv8 c) {
  int hue = c.hue;
  // Wraps hues 240 to 255 round to 0 to 15, so hue / 40 stays within 0 to 5.
  if (hue >= 240) hue = (hue + 16) % 256;
  const int s = c.saturation;
  const int v = c.value * 255 / 240;
  if (s == 0) return {uint8_t(v), uint8_t(v), uint8_t(v)};
  // f is the position within the sixth; p is the lowest component, q falls as f grows and t rises.
  const int f = hue % 40;
  const int p = (240 - s) * v / 240;
  const int q = (240 - s * f / 40) * v / 240;
  const int t = (240 - s * (40 - f) / 40) * v / 240;
  const auto rgb = [](int r, int g, int b) { return Rgb8{uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)), uint8_t(std::clamp(b, 0, 255))}; };
  switch (hue / 40) {
    case 0: return rgb(v, t, p);
    case 1: return rgb(q, v, p);
    case 2: return rgb(p, v, t);
    case 3: return rgb(p, q, v);
    case 4: return rgb(t, p, v);
    default: return rgb(v, p, q);
  }
}

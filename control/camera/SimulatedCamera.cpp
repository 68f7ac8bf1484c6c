#include "SimulatedCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace simcam {

namespace {

constexpr int kNuclei = 42;
constexpr double kTwoPi = 6.283185307179586;

// A fixed pseudo-random value in [0, 1) for nucleus `i`, draw `k`.
double Hash(int i, int k) {
  uint32_t x = uint32_t(i) * 747796405u + uint32_t(k) * 2891336453u + 12345u;
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return (x & 0xFFFFFF) / double(0x1000000);
}

// Which colour a sensor site sees: 0 red, 1 green, 2 blue (RGGB).
inline int Site(int x, int y) { return (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2); }

// The dim, slightly blue ground with the round field stop of the eyepiece
// tube; it depends on the size only, so it is made once per size.
const std::vector<uint8_t>& Ground(int w, int h) {
  thread_local std::vector<uint8_t> ground;
  thread_local int gw = 0, gh = 0;
  if (gw == w && gh == h && !ground.empty()) return ground;
  ground.assign(size_t(w) * size_t(h), 0);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  const double radius = 0.62 * std::max(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x - cx, y - cy) / radius;
      const double fall = std::clamp(1.15 - d * d, 0.0, 1.0);
      static constexpr double kLevel[3] = {10.0, 12.0, 20.0};
      ground[size_t(y) * size_t(w) + size_t(x)] = uint8_t(kLevel[Site(x, y)] * fall);
    }
  gw = w;
  gh = h;
  return ground;
}

struct Nucleus {
  double x, y;     // centre, pixels
  double rx, ry;   // half axes, pixels
  double angle;    // orientation, radians
  double rgb[3];   // peak level per colour
};

Nucleus NucleusAt(int i, int w, int h, qint64 t) {
  const double s = t / 1000.0;
  const double scale = std::min(w, h) / 960.0;
  Nucleus n{};
  // Slow drift about a home place, each on its own path.
  const double ax = 18.0 + 30.0 * Hash(i, 3), ay = 18.0 + 30.0 * Hash(i, 4);
  const double wx = 0.05 + 0.12 * Hash(i, 5), wy = 0.05 + 0.12 * Hash(i, 6);
  n.x = (0.06 + 0.88 * Hash(i, 1)) * w + ax * scale * std::sin(kTwoPi * wx * s + kTwoPi * Hash(i, 7));
  n.y = (0.06 + 0.88 * Hash(i, 2)) * h + ay * scale * std::cos(kTwoPi * wy * s + kTwoPi * Hash(i, 8));
  const double breathe = 1.0 + 0.06 * std::sin(kTwoPi * 0.2 * s + kTwoPi * Hash(i, 9));
  n.rx = (15.0 + 14.0 * Hash(i, 10)) * scale * breathe;
  n.ry = n.rx * (0.65 + 0.3 * Hash(i, 11));
  n.angle = kTwoPi * Hash(i, 12) + 0.1 * s * (Hash(i, 13) - 0.5);
  // The cycle: red, through yellow, to green, then a short dark division.
  const double period = 24.0 + 20.0 * Hash(i, 14);
  const double phase = std::fmod(s / period + Hash(i, 15), 1.0);
  double red = 0.0, green = 0.0;
  if (phase < 0.45) {
    red = 1.0;
    green = phase / 0.45 * 0.35;
  } else if (phase < 0.6) {
    red = 1.0 - (phase - 0.45) / 0.15;
    green = 0.35 + (phase - 0.45) / 0.15 * 0.65;
  } else if (phase < 0.92) {
    green = 1.0;
  } else {
    green = 1.0 - (phase - 0.92) / 0.08;
  }
  const double bright = 150.0 + 90.0 * Hash(i, 16);
  n.rgb[0] = bright * red;
  n.rgb[1] = bright * green;
  n.rgb[2] = 0.12 * bright * (red + green);
  return n;
}

}  // namespace

int FramePeriodMs(float rate) {
  if (!(rate > 0.0f)) return 200;
  return std::max(10, int(1000.0f / rate));
}

void RenderFrame(uint8_t* bayer, int w, int h, qint64 t) {
  if (!bayer || w <= 0 || h <= 0) return;
  const std::vector<uint8_t>& ground = Ground(w, h);
  std::memcpy(bayer, ground.data(), ground.size());
  for (int i = 0; i < kNuclei; ++i) {
    const Nucleus n = NucleusAt(i, w, h, t);
    const double reach = std::max(n.rx, n.ry) * 1.4;
    const int x0 = std::max(0, int(n.x - reach)), x1 = std::min(w - 1, int(n.x + reach));
    const int y0 = std::max(0, int(n.y - reach)), y1 = std::min(h - 1, int(n.y + reach));
    const double c = std::cos(n.angle), s = std::sin(n.angle);
    for (int y = y0; y <= y1; ++y) {
      uint8_t* row = bayer + size_t(y) * size_t(w);
      for (int x = x0; x <= x1; ++x) {
        const double dx = x - n.x, dy = y - n.y;
        const double u = (dx * c + dy * s) / n.rx, v = (-dx * s + dy * c) / n.ry;
        const double d2 = u * u + v * v;
        if (d2 >= 1.96) continue;
        // A bright, slightly grainy core with a soft rim.
        double level = d2 < 1.0 ? 1.0 - 0.35 * d2 : (1.96 - d2) / 0.96 * 0.65;
        level *= 0.9 + 0.1 * std::sin(0.9 * x + 1.3 * y + i);
        const int value = row[x] + int(n.rgb[Site(x, y)] * level);
        row[x] = uint8_t(std::min(value, 255));
      }
    }
  }
}

}  // namespace simcam

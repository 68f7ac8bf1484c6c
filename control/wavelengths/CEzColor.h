#pragma once
// Display colours of visible wavelengths: the CIE 1931 colour-matching
// functions turned into Rec. 709 RGB once, at construction, kept as a table
// of 401 colours (380 to 780 nm) of full brightness.
#include <array>
#include <cstddef>
#include <cstdint>

struct ColourSystem {
  char name[32];
  double xRed, yRed, xGreen, yGreen, xBlue, yBlue, xWhite, yWhite;
  double gamma;  // 0 selects the Rec. 709 transfer curve
};

extern const ColourSystem kRec709System;

void XyzToRgb(const ColourSystem& system, double X, double Y, double Z, double& r, double& g, double& b);
int ConstrainRgb(double& r, double& g, double& b);
void GammaCorrect(const ColourSystem& system, double& c);
void GammaCorrectRgb(const ColourSystem& system, double& r, double& g, double& b);

struct Rgb8 {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb8&) const = default;
};

struct Hsv8 {
  uint8_t hue = 0, saturation = 0, value = 0;
  bool operator==(const Hsv8&) const = default;
};

class CEzColor {
 public:
  static constexpr int kFirst = 380;
  static constexpr int kLast = 780;
  static constexpr int kEntries = kLast - kFirst + 1;

  CEzColor();
  virtual ~CEzColor() = default;

  // Opaque colour of a wavelength, clamped to 430..625 nm.
  Rgb8 WavelengthColour(int nanometres) const;
  static Hsv8 RgbToHsv(Rgb8 colour);
  static Rgb8 HsvToRgb(Hsv8 colour);

  // Packed red | green << 8 | blue << 16.
  uint32_t Plain(int index) const { return plain_[size_t(index)]; }
  uint32_t Vivid(int index) const { return vivid_[size_t(index)]; }
  double Scale() const { return scale_; }

 private:
  void Build();

  std::array<std::array<double, 3>, kEntries> rgb_{};
  std::array<uint32_t, kEntries> plain_{};
  std::array<uint32_t, kEntries> vivid_{};
  const ColourSystem* system_ = &kRec709System;
  double scale_ = 0.0;
};

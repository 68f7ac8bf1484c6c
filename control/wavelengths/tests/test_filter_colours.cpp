// The wavelength colour model and the built-in filter table.
#include <gtest/gtest.h>

#include <algorithm>

#include "CEzColor.h"
#include "CFilterData.h"

namespace {

// Pins the ends of the colour range: wavelengths below 430 get the colour of 430, those above 625
// the colour of 625, and zero or negative input is treated the same way.
TEST(WavelengthColour, ClampsToTheVisibleRangeAndIsAlwaysBright) {
  const CEzColor colour;
  EXPECT_EQ(colour.WavelengthColour(380), colour.WavelengthColour(430));
  EXPECT_EQ(colour.WavelengthColour(0), colour.WavelengthColour(430));
  EXPECT_EQ(colour.WavelengthColour(-5), colour.WavelengthColour(430));
  EXPECT_EQ(colour.WavelengthColour(9999), colour.WavelengthColour(625));
  EXPECT_EQ(colour.WavelengthColour(700), colour.WavelengthColour(625));
  for (int w = 380; w <= 780; w += 5) {
    const Rgb8 c = colour.WavelengthColour(w);
    // At least one channel must be at full strength at each step, also outside the clamped range.
    EXPECT_EQ(std::max({c.red, c.green, c.blue}), 255) << w;
  }
  // Violet, blue, green, orange and red along the spectrum.
  const Rgb8 green = colour.WavelengthColour(550);
  EXPECT_EQ(green.green, 255);
  EXPECT_LT(green.red, 80);
  EXPECT_LT(green.blue, 20);
  const Rgb8 orange = colour.WavelengthColour(600);
  EXPECT_EQ(orange.red, 255);
  EXPECT_GT(orange.green, 40);
  EXPECT_LT(orange.green, 130);
  const Rgb8 blue = colour.WavelengthColour(470);
  EXPECT_EQ(blue.blue, 255);
  const Rgb8 violet = colour.WavelengthColour(430);
  EXPECT_GT(violet.red, 0);
  EXPECT_EQ(violet.blue, 255);
}

TEST(WavelengthColour, HueSaturationValueConversions) {
  const Hsv8 grey = CEzColor::RgbToHsv({128, 128, 128});
  EXPECT_EQ(grey.hue, 160);
  EXPECT_EQ(grey.saturation, 0);
  // Value runs to 240, not 255: 128 * 240 / 255 is 120 in integer arithmetic. The next check goes
  // back from 120 and gets 127, so a grey can lose a step on the round trip.
  EXPECT_EQ(grey.value, 128 * 240 / 255);
  EXPECT_EQ(CEzColor::HsvToRgb({0, 0, 120}), (Rgb8{127, 127, 127}));
  // Hue wraps at 240, so 250 is the same hue as 10.
  EXPECT_EQ(CEzColor::HsvToRgb({250, 240, 240}), CEzColor::HsvToRgb({10, 240, 240}));
  // Primaries survive the round trip.
  for (Rgb8 c : {Rgb8{255, 0, 0}, Rgb8{0, 255, 0}, Rgb8{0, 0, 255}})
    EXPECT_EQ(CEzColor::HsvToRgb(CEzColor::RgbToHsv(c)), c);
}

class FilterTable : public ::testing::Test {
 protected:
  void SetUp() override { table_.Init(); }
  bool Find(const QString& name, uint8_t isBA, std::array<int32_t, 6>* out) {
    // No row holds 7777, so a value still there afterwards shows that the lookup did not write it.
    out->fill(7777);
    return table_.GetSpectrum(name, isBA, &(*out)[0], &(*out)[1], &(*out)[2], &(*out)[3], &(*out)[4], &(*out)[5]) == 1;
  }
  // A fresh table for each test, separate from the one Instance installs.
  CFilterData table_;
};

TEST_F(FilterTable, HoldsItsRowsOnceFilled) {
  // Adding or removing a row in Init means changing this number too.
  EXPECT_EQ(table_.RowCount(), 196);
  table_.Init();
  EXPECT_EQ(table_.RowCount(), 196);
  const int barriers = static_cast<int>(std::count_if(table_.Rows().begin(), table_.Rows().end(),
                                                      [](const FilterBandEntry& r) { return r.barrier == 1; }));
  // The 12 centred and 31 listed EM filters, the two SIM-EM sets, and the 14 BP- and LP- parts.
  EXPECT_EQ(barriers, 43 + 2 + 14);
}

TEST_F(FilterTable, LooksUpByShortOrLongNameAndByKind) {
  std::array<int32_t, 6> v;
  ASSERT_TRUE(Find("DAPI", 0, &v));
  EXPECT_EQ(v, (std::array<int32_t, 6>{340, 380, 435, 485, 400, -1}));
  ASSERT_TRUE(Find("EM520", 1, &v));
  // Centre 520 +/- 50 nm gives 470-570; the other bands stay at -1.
  EXPECT_EQ(v, (std::array<int32_t, 6>{-1, -1, 470, 570, -1, -1}));
  EXPECT_FALSE(Find("EM520", 0, &v));
  EXPECT_EQ(v[0], 7777) << "a miss leaves the outputs alone";
  std::array<int32_t, 6> shortName, longName;
  ASSERT_TRUE(Find("DA-FI", 0, &shortName));
  ASSERT_TRUE(Find("DAPI-FITC", 0, &longName));
  EXPECT_EQ(shortName, longName);
  EXPECT_FALSE(Find("dapi", 0, &v));
  EXPECT_TRUE(Find("Neutral Density", 0, &v));
  // The ten-character cut of Neutral Density, which has no short code of its own.
  EXPECT_TRUE(Find("Neutral De", 0, &v));
  ASSERT_TRUE(Find("EM460/25", 1, &v));
  EXPECT_EQ(v[2], 447);
  EXPECT_EQ(v[3], 472);
}

TEST_F(FilterTable, RefusedAddsAndShortNames) {
  CFilterData table;
  table.AddFilter(1, "GFP-A", CFilterData::Band({470, 490}), CFilterData::Band({500, 520}), CFilterData::Band({495, -1}));
  // One name for each rule: a marker inside the name, the EX start and the DM start.
  for (const char* dropped : {"FITC (Ex)", "EX470/40", "DM505"})
    table.AddFilter(1, dropped, std::nullopt, CFilterData::Band({500, 550}), std::nullopt);
  // The name is acceptable here; kind 2 alone causes the refusal.
  table.AddFilter(2, "mKate2", std::nullopt, CFilterData::Band({600, 650}), std::nullopt);
  EXPECT_EQ(table.RowCount(), 1);
  table.SetShortName(table.RowCount() - 1, "GA");
  table.SetShortName(table.RowCount() - 1, "GB");
  EXPECT_EQ(table.Rows()[0].shortName, "GA") << "the first replacement holds";
  const QByteArray forty(40, 'Q');
  table.AddFilter(1, forty, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(table.Rows()[1].longName.size(), 30);
  std::array<int32_t, 6> v;
  // The row keeps 30 and 10 of the 40 characters, so the full name equals neither.
  EXPECT_EQ(table.GetSpectrum(QString::fromLatin1(forty), 0, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 0);
}

}  // namespace

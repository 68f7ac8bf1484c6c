// The item table, its derived lookups and the look rules of the pad buttons.
#include "PadTexts.h"
#include "PadItems.h"
#include "PadsFixture.h"
#include "MaskBit.h"

using namespace pads;
using padstest::PadsTest;

namespace {
using ka7::Bit;
}

// The table is dense: item i has code i + 5, so 68 items run from 5 to 72 (67 + 5). Codes 4 and
// 73, just outside either end, must give a null pointer and not a neighbouring item.
TEST(PadItemTable, EveryCodeFiveToSeventyTwoOnceInOrder) {
  const auto& t = PadItemTable();
  ASSERT_EQ(t.size(), 68);
  for (int i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].code, i + 5);
  EXPECT_EQ(FindPadItem(4), nullptr);
  EXPECT_EQ(FindPadItem(73), nullptr);
}

// The mapping is not one to one. Several codes may share a bit, but a bit gives back a single
// code: 17 and 18 both map to ACC_DIA_LAMP, and ACC_DIA_LAMP maps back to 18.
TEST(PadItemTable, AccessoryBitRoundTrips) {
  struct Case {
    uint64_t bit;
    QList<int> codes;  // the items of the bit; the last one answers for it
  };
  const Case cases[] = {{ACC_NOSEPIECE, {5}},         {ACC_CONDENSER, {6}},           {ACC_TURRET1, {7}},
                        {ACC_TURRET_SHUTTER1, {8}},   {ACC_TURRET2, {9}},             {ACC_TURRET_SHUTTER2, {10}},
                        {ACC_BARRIER1, {11}},         {ACC_BARRIER2, {12}},           {ACC_LIGHTPATH, {13}},
                        {ACC_EYEPIECE_TUBEBASE, {14}}, {ACC_EYEPIECE_CAMERAPORT, {15}}, {ACC_SHUTTER_DIA, {16}},
                        {ACC_DIA_LAMP, {17, 18}},     {ACC_SHUTTER_EPI, {20}},        {ACC_EPI_LED, {21, 22}},
                        {ACC_FERVOLUX, {23, 24}},     {ACC_MOSA_MAIN_BRANCH1, {25}},  {ACC_MOSA_MAIN_BRANCH2, {26}},
                        {ACC_DIC_PRISM, {27}},        {ACC_ANALYZER_SLOT, {28}},      {ACC_DIC_POLARIZER, {29}},
                        {ACC_OPTZOOM, {31}},          {ACC_BERTRAND_LENS, {32}},      {ACC_BRISA, {71, 72}}};
  // The order inside codes matters: the last entry is what the reverse lookup must return, while
  // every entry must lead to the bit.
  for (const Case& c : cases) {
    EXPECT_EQ(AccessoryBitToItemCode(c.bit), c.codes.last()) << std::hex << c.bit;
    for (int code : c.codes) EXPECT_EQ(ItemCodeToAccessoryBit(code), c.bit) << code;
  }
  // Code 19 belongs here although two bits lead to it below: the Z bits find the item, but the
  // item names no single bit in return. 4 and 73 check codes outside the table.
  for (int none : {19, 30, 33, 40, 41, 70, 4, 73}) EXPECT_EQ(ItemCodeToAccessoryBit(none), 0u) << none;
  EXPECT_EQ(AccessoryBitToItemCode(ACC_XYSTAGE), kXyStageFocusCode);
  EXPECT_EQ(AccessoryBitToItemCode(ACC_ZSTAGE), 19);
  EXPECT_EQ(AccessoryBitToItemCode(ACC_ZLK), 19);
  // Nothing, a bit without an item, and any combination of bits give 0.
  for (uint64_t other : {uint64_t(0), ACC_JOY, ACC_SHUTTER_AUX, ACC_CORRECTION_COLLAR, ACC_EXTENSION_BOX,
                         ACC_ZSTAGE | ACC_XYSTAGE, ACC_NOSEPIECE | ACC_CONDENSER})
    EXPECT_EQ(AccessoryBitToItemCode(other), 0) << std::hex << other;
}

// This lookup depends on the body's metadata as well as on the bit, so iControlMode[14] is set
// before each call. Only 1 selects code 25; 2 and 0 both fall to 26.
TEST_F(PadsTest, SubBranchBitNamesTheBranchItHangsOn) {
  g_sMetaData.iControlMode[14] = 1;
  EXPECT_EQ(AccessoryBitToItemCode(ACC_MOSA_SUB_BRANCH), 25);
  for (int place : {2, 0}) {
    g_sMetaData.iControlMode[14] = place;
    EXPECT_EQ(AccessoryBitToItemCode(ACC_MOSA_SUB_BRANCH), 26) << place;
  }
}

TEST(PadItemTable, DataMaskGivesCodesInBadgeOrder) {
  // The sequence is not ascending: 9 comes before 8, 15 before 14, and 16 after 20. A lookup that
  // simply walked the table by code would fail here.
  const QList<int> order{5, 6, 7, 9, 8, 10, 11, 12, 13, 15, 14, 17, 18, 20, 16,
                         31, 27, 28, 29, 32, 25, 26, 19, 21, 22, 71, 72, 23, 24};
  EXPECT_EQ(DataMaskToItemCodes(~0ull), order);
  EXPECT_TRUE(DataMaskToItemCodes(0).isEmpty());
  // Code 21 by the switches only: the channel selector alone names nothing.
  EXPECT_TRUE(DataMaskToItemCodes(Bit(38)).isEmpty());
  // Every item that shows a field is named by its own bit, and by nothing else.
  for (const PadItem& item : PadItemTable()) {
    // A negative dataBit marks an item that shows no field, so there is no mask to build for it.
    if (item.dataBit < 0) continue;
    // The one-element list also proves that no two items share a dataBit; if they did, both codes
    // would come back.
    EXPECT_EQ(DataMaskToItemCodes(Bit(item.dataBit)), QList<int>{item.code}) << item.code;
  }
}

// Bars stand on a common base and grow upwards. The base comes from the area's last row, 73 + 15 -
// 1 = 87, so step 3 with height 6 starts at 81.
TEST_F(PadsTest, EpiLedBarHeightsByStep) {
  link.mask = ACC_EPI_LED;
  const BarArea area = ChannelBarArea(1.0f);
  EXPECT_EQ(area.area, QRect(17, 73, 15, 15));
  EXPECT_EQ(area.spacing, 2);
  struct Case {
    int step;
    int height;
  };
  // Steps outside 1..6 are drawn as step 1.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 3}, {3, 6}, {4, 9}, {5, 12}, {6, 15}, {7, 1}, {-3, 1}};
  for (const Case& c : cases) {
    // Only channel 1 is switched on, which is why bars[0] must stay hidden while bars[1] is
    // measured.
    g_sData.iEpiLedSwitch[1] = 1;
    g_sData.iEpiLedPos[1] = c.step;
    const auto bars = EpiLedBars(area);
    ASSERT_EQ(bars.size(), 4);
    EXPECT_FALSE(bars[0].visible);
    ASSERT_TRUE(bars[1].visible) << c.step;
    EXPECT_EQ(bars[1].rect.height(), c.height) << c.step;
    // One channel to the right is a bar width plus the spacing, 15 + 2 = 17, added to the area's
    // left edge of 17.
    EXPECT_EQ(bars[1].rect.left(), 17 + 17);
    EXPECT_EQ(bars[1].rect.top(), 87 - c.height);
  }
  // The switch and step are still set from the loop; taking the accessory away is enough to hide
  // the bar.
  link.mask = 0;
  EXPECT_FALSE(EpiLedBars(area)[1].visible);
  // At scale 1.5 every length is scaled and truncated on its own.
  EXPECT_EQ(ChannelBarArea(1.5f).area, QRect(25, 109, 22, 22));
  // 2 * 1.5 is exactly 3. The rectangle above does lose its fractions: 25.5, 109.5 and 22.5 become
  // 25, 109 and 22.
  EXPECT_EQ(ChannelBarArea(1.5f).spacing, 3);
}

// iSet1238 decides between one caption for all channels (0) and a bar for each channel (1). The
// caption and the bars exclude each other, so both are checked in each mode.
TEST_F(PadsTest, LedIlluminatorCaptionInCombinedControl) {
  link.mask = ACC_BRISA;
  g_sDedicated.iSet1238 = 0;
  EXPECT_EQ(CaptionFor(72), "OFF");
  // Any channel that is on ends the "OFF" caption, not just the first. No intensity has been set
  // yet, so the number is 0.
  g_sData.iBrisaSwitch[2] = 1;  // only channel 3
  EXPECT_EQ(CaptionFor(72), "0");
  g_sData.iBrisaSwitch[0] = 1;
  g_sData.iBrisaPos[0] = 40;
  EXPECT_EQ(CaptionFor(72), "40");
  for (const ChannelBar& bar : BrisaBars(ChannelBarArea(1.0f))) EXPECT_FALSE(bar.visible);
  // Separate channels: bars by intensity, no caption while one is on.
  g_sDedicated.iSet1238 = 1;
  EXPECT_EQ(CaptionFor(72), "");
  const auto bars = BrisaBars(ChannelBarArea(1.0f));
  EXPECT_TRUE(bars[0].visible);
  // The intensity is a percentage of the area's height: 15 * 40 / 100 = 6.
  EXPECT_EQ(bars[0].rect.height(), 6);  // 40 % of 15
  EXPECT_FALSE(bars[1].visible);
}

// A position outside its range must give a question mark, not a stale or invented name. Both ends
// are covered: 7 lies above the nosepiece range 1..6, and 0 lies below for turret 2 and the
// condenser.
TEST_F(PadsTest, OutOfRangePositionsCaptionQuestionMark) {
  link.mask = ACC_NOSEPIECE | ACC_TURRET1;
  g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
  g_sData.iNosepiece = 7;
  EXPECT_EQ(CaptionFor(5), "?");
  g_sData.iTurret1Pos = 9;
  EXPECT_EQ(CaptionFor(7), "?");  // one turret: no prefix
  link.mask |= ACC_TURRET2;
  // With both turrets present and this mode at 1, the unchanged position 9 now reads "U:?": the
  // prefix is kept even when the position has no name.
  g_sMetaData.iControlMode[12] = 1;
  EXPECT_EQ(CaptionFor(7), "U:?");
  g_sData.iTurret2Pos = 0;
  EXPECT_EQ(CaptionFor(9), "L:?");
  // Neither the condenser nor the light path is in link.mask, so these captions go by the position
  // alone.
  g_sData.iCondenser = 0;
  EXPECT_EQ(CaptionFor(6), "?");
  g_sData.iLightPath = 5;
  EXPECT_EQ(CaptionFor(13), "?");
}

TEST_F(PadsTest, CaptionsAndIconsFollowTheFields) {
  struct Case {
    int code;
    int32_t QmcData::*field;
    QString icon0, icon1, caption0, caption1;
  };
  // Each row names its field by a member pointer, so one loop can drive them all. In the row of
  // code 19 icon and caption are opposites: at 0 the icon is Z_Refocus while the caption reads
  // "Esc".
  const Case cases[] = {
      {16, &QmcData::iShutterDIA, "DIA_Shutter_Close.png", "DIA_Shutter_Open.png", "Close", "Open"},
      {20, &QmcData::iShutterEpi, "DIA_Shutter_Close.png", "DIA_Shutter_Open.png", "Close", "Open"},
      {23, &QmcData::iFervoluxShutter, "Fervolux_Close.png", "Fervolux_Open.png", "Close", "Open"},
      {19, &QmcData::iZEscape, "Z_Refocus.png", "Z_Escape.png", "Esc", "Refocus"},
      {27, &QmcData::iDICPrism, "DIC_OUT.png", "DIC_IN.png", "OUT", ""},
      {28, &QmcData::iAnalyzer, "Analy_OUT.png", "Analy_IN.png", "OUT", "IN"},
      {29, &QmcData::iDICPolarizer, "Polarizer_OUT.png", "Polarizer_IN.png", "OUT", "IN"},
      {32, &QmcData::iBertrandLens, "BertrandLens_O.png", "BertrandLens_B.png", "OUT", "IN"},
  };
  for (const Case& c : cases) {
    g_sData.*c.field = 0;
    EXPECT_EQ(StatusIconFor(c.code), c.icon0) << c.code;
    EXPECT_EQ(CaptionFor(c.code), c.caption0) << c.code;
    g_sData.*c.field = 1;
    EXPECT_EQ(StatusIconFor(c.code), c.icon1) << c.code;
    // The empty caption1 of code 27 is not an expected value; for this code only the icon is
    // checked at 1.
    if (c.code != 27) {
      EXPECT_EQ(CaptionFor(c.code), c.caption1) << c.code;
    }
  }
  int badge = 0;
  StatusIconFor(16, &badge);
  EXPECT_EQ(badge, 5);
  StatusIconFor(23, &badge);
  EXPECT_EQ(badge, 6);
  // Reset first, because the 6 of the previous call would remain if the call for code 5 does not
  // write the badge.
  badge = 0;
  StatusIconFor(5, &badge);
  EXPECT_EQ(badge, 0);
  // The tube rule: eye-shutter kind when both low bits of byte 23 are set.
  g_sData.iTubeBaseCamPort = 1;
  EXPECT_EQ(StatusIconFor(15), "CameraPort_Open.png");
  EXPECT_EQ(CaptionFor(15), "EYE");
  // The field stays at 1; only the two low status bits change, and icon, caption and function key
  // must all switch together.
  link.pages[0][23] = 0x3;
  EXPECT_EQ(StatusIconFor(15), "EyeShutter_Open.png");
  EXPECT_EQ(CaptionFor(15), "Open");
  EXPECT_EQ(PadFunctionKey(15), "DSP_EYEPIECE_SHUTTER");
  // Lamp on but its intensity outside the range shows off.
  g_sData.iDIALampSwitch = 1;
  g_sData.iDIALampPos = 50;
  EXPECT_EQ(StatusIconFor(17), "DIA_LED_ON.png");
  // The limit is read from the metadata, so the value is one past the end whatever the range is.
  g_sData.iDIALampPos = g_sMetaData.iPosRange[kRangeDIALamp][1] + 1;
  EXPECT_EQ(StatusIconFor(17), "DIA_LED_OFF.png");
  EXPECT_EQ(StatusIconFor(45), "HOME_CFn05.png");
  // iZoom is a position, not a factor: position 2 shows the 1.5 icon.
  g_sData.iZoom = 2;
  EXPECT_EQ(StatusIconFor(31), "OptZoom1.5.png");
}

// The full mask makes sure that display-only comes from the start mode and not from an absent
// accessory.
TEST_F(PadsTest, AssistGuideStartMakesEveryButtonDisplayOnly) {
  ExecType = kExecAssistGuide;
  link.mask = ~0ull;
  for (int code = 5; code <= 72; ++code) {
    const EnableState s = EnableRuleFor(code, link.mask, false);
    EXPECT_TRUE(s.displayOnly) << code;
  }
  // Enabled still follows the accessory rule.
  EXPECT_TRUE(EnableRuleFor(5, ACC_NOSEPIECE, false).enabled);
  EXPECT_FALSE(EnableRuleFor(5, 0, false).enabled);
}

// The third argument is the display-only flag the button had before. Some codes ignore it and code
// 16 hands it back, so the cases pass the value that would expose the wrong behaviour.
TEST_F(PadsTest, EnableRules) {
  ExecType = kExecDefault;
  // Display-only codes whatever the flag before; others keep theirs.
  for (int code : {15, 27, 28, 29, 31, 32}) EXPECT_TRUE(EnableRuleFor(code, 0, false).displayOnly) << code;
  EXPECT_TRUE(EnableRuleFor(16, ACC_SHUTTER_DIA, true).displayOnly);
  EXPECT_FALSE(EnableRuleFor(16, ACC_SHUTTER_DIA, false).displayOnly);
  g_sMetaData.iControlMode[4] = 0;  // turret 1 shutter intelligent
  EXPECT_TRUE(EnableRuleFor(8, ACC_TURRET_SHUTTER1, false).displayOnly);
  g_sMetaData.iControlMode[4] = 1;
  // Code 8 follows the control mode in both directions: a previous true is cleared here, just as a
  // previous false was raised above.
  EXPECT_FALSE(EnableRuleFor(8, ACC_TURRET_SHUTTER1, true).displayOnly);
  // Capture: eye-shutter tube or the program's own simulation.
  EXPECT_FALSE(EnableRuleFor(30, ~0ull, false).enabled);
  link.pages[0][23] = 3;
  EXPECT_TRUE(EnableRuleFor(30, 0, false).enabled);
  // Cleared again so that the offline flag alone has to enable the button.
  link.pages[0][23] = 0;
  g_bOffline = true;
  EXPECT_TRUE(EnableRuleFor(30, 0, false).enabled);
  // Function buttons never on the assisted or manual body.
  for (int model : {1, 2}) {
    // g_bOffline is still true from the capture check, and the mask is full; neither may enable
    // these codes on body models 1 and 2.
    g_iBodyModel = model;
    for (int code : {33, 40, 41, 70}) EXPECT_FALSE(EnableRuleFor(code, ~0ull, false).enabled) << code;
  }
}

// Three outcomes in order: the whole text if it fits, then both ends around an ellipsis, then a
// cut at the end. Widths are measured with the same font, so the cases hold for any installed
// font. Width 0 leaves the text whole. A prefix counts too: at endsWidth the "L:" text has no room
// for both ends and is cut at its end.
TEST(PadCaptions, LongNamesEndInAnEllipsisNeverCutAtTheEdges) {
  QFont font;
  font.setPixelSize(12);
  font.setBold(true);
  const QFontMetrics fm(font);
  const QString cube = QStringLiteral("EX465-495:DM505:BA515-555");
  const QString ends = QStringLiteral("EX465-495") + QChar(0x2026) + QStringLiteral("BA515-555");
  const int endsWidth = fm.horizontalAdvance(ends);
  struct Case {
    QString text;
    int width;
    QString expected;  // empty: elided at the end
  } cases[] = {
      {QStringLiteral("FITC"), 92, QStringLiteral("FITC")},
      {cube, fm.horizontalAdvance(cube), cube},
      {cube, endsWidth, ends},
      {cube, 0, cube},
      {QStringLiteral("Plan Apochromat 100x Oil Iris"), 92, QString()},
      {cube, endsWidth - 10, QString()},
      {QStringLiteral("U:") + cube, fm.horizontalAdvance(QStringLiteral("U:") + ends), QStringLiteral("U:") + ends},
      {QStringLiteral("L:") + cube, endsWidth, QString()},
  };
  for (const Case& c : cases) {
    const QString fitted = pads::FitPadCaption(c.text, fm, c.width);
    // Where an end cut falls depends on the font, so those rows are checked by properties instead
    // of by an exact string.
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(fitted, c.expected) << c.text.toStdString() << " " << c.width;
      continue;
    }
    EXPECT_TRUE(fitted.endsWith(QChar(0x2026))) << fitted.toStdString();
    EXPECT_LE(fm.horizontalAdvance(fitted), c.width) << fitted.toStdString();
    // chopped(1) drops the ellipsis; what is left must be an unbroken start of the original text.
    EXPECT_TRUE(c.text.startsWith(fitted.chopped(1))) << fitted.toStdString();
  }
}

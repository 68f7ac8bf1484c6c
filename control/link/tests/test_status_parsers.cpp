// The four status pages into the link's records.
#include <gtest/gtest.h>

#include "ObservationModes.h"
#include "LinkFakes.h"
#include "MicProtocol.h"
#include "PartCodes.h"
#include "MaskBit.h"

using namespace linktest;

namespace {

using ka7::Bit;

// Feeds hand-built status pages 1 to 4 to MicProtocol's parsers and checks what lands in sData,
// sDedicated and sMetaData, and in the update and requery masks. Page 1 settles which units are
// mounted; the parsers of the later pages then decode a field when its bit is set in the usage
// masks, so the tests set those masks by hand before parsing. A parser compares a page with the
// one it kept, which is why tests change a spare byte or take a new MicProtocol to get a page
// decoded again. The cases also change globals such as the port, so the fixture calls
// ResetLinkShell before and after each test.
class StatusPageTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetLinkShell(); }
  void TearDown() override { ResetLinkShell(); }
};

TEST_F(StatusPageTest, DeviceConfigurationAccessoryBytes) {
  struct Case {
    int byte;
    int value;
    uint64_t accessory;
  };
  // The value counts, not just a nonzero byte: byte 19 gives the epi shutter for 1 and the dia
  // shutter for 2, while byte 4 set to 3 gives nothing. Bytes 17 and 18 each give 0 here because
  // one stage axis alone is no XY stage.
  const Case cases[] = {
      {4, 1, ACC_NOSEPIECE | ACC_DIC_PRISM}, {4, 2, ACC_NOSEPIECE | ACC_DIC_PRISM}, {4, 3, 0},
      {5, 2, ACC_CONDENSER},  {6, 1, ACC_DIC_POLARIZER},  {7, 1, ACC_TURRET1},   {9, 1, ACC_TURRET_SHUTTER1},
      {10, 3, ACC_TURRET2},   {12, 1, ACC_TURRET_SHUTTER2}, {13, 1, ACC_BARRIER1}, {14, 1, ACC_BARRIER2},
      {15, 1, ACC_LIGHTPATH}, {16, 1, ACC_ZSTAGE},        {17, 1, 0},            {18, 1, 0},
      {19, 1, ACC_SHUTTER_EPI}, {19, 2, ACC_SHUTTER_DIA}, {20, 3, ACC_SHUTTER_AUX},
      {21, 1, ACC_DIA_LAMP},  {23, 1, ACC_EYEPIECE_CAMERAPORT | ACC_EYEPIECE_TUBEBASE},
      {23, 2, ACC_EYEPIECE_CAMERAPORT}, {24, 1, ACC_CORRECTION_COLLAR}, {25, 1, ACC_ZLK},
      {26, 1, ACC_MOSA_MAIN_BRANCH1}, {28, 2, ACC_MOSA_MAIN_BRANCH2}, {31, 1, ACC_OPTZOOM},
      {32, 1, ACC_ANALYZER_SLOT}, {33, 1, ACC_EPI_LED}, {34, 1, ACC_FERVOLUX}, {35, 1, ACC_EXTENSION_BOX},
      {36, 1, ACC_JOY}, {43, 1, ACC_BRISA}, {6, 2, 0},
  };
  for (const Case& c : cases) {
    // A new parser for each row, so no accessory bit or kept page carries over from the row
    // before.
    MicProtocol p;
    const auto page = Page(1, {{c.byte, c.value}});
    EXPECT_TRUE(p.ParseDeviceConfiguration(page.data())) << c.byte;
    // ACC_BERTRAND_LENS is expected in every row, as the parser sets it whatever the page reports.
    EXPECT_EQ(p.AccessoryMask, ACC_BERTRAND_LENS | c.accessory) << "byte " << c.byte << " value " << c.value;
  }
  MicProtocol p;
  // With both axis bytes set the stage counts as mounted and its control mode becomes 1.
  const auto xy = Page(1, {{17, 1}, {18, 1}});
  p.ParseDeviceConfiguration(xy.data());
  EXPECT_EQ(p.AccessoryMask, ACC_BERTRAND_LENS | ACC_XYSTAGE);
  EXPECT_EQ(p.sMetaData.iControlMode[kCtlXYStage], 1);
}

TEST_F(StatusPageTest, DeviceConfigurationControlModesAndPlacements) {
  MicProtocol p;
  // For the nosepiece, condenser and turret 2 bytes the stored mode is not the raw value: byte 4 =
  // 1 gives mode 1, byte 5 = 2 gives mode 0, and byte 10 = 0 gives -1, not mounted.
  auto page = Page(1, {{4, 1}, {5, 2}, {7, 1}, {8, 1}, {10, 0}, {15, 1}, {26, 2}, {27, 1}, {28, 1}, {30, 2}, {23, 3}});
  p.ParseDeviceConfiguration(page.data());
  const int32_t* c = p.sMetaData.iControlMode;
  EXPECT_EQ(c[kCtlNosepiece], 1);
  EXPECT_EQ(c[kCtlCondenser], 0);
  EXPECT_EQ(c[kCtlTurret1], 1);
  EXPECT_EQ(c[kCtlTurret1Shutter], 1);
  EXPECT_EQ(c[kCtlTurret2], -1);
  EXPECT_EQ(c[kCtlTurret2Shutter], -1);
  EXPECT_EQ(c[kCtlLightPath], 1);  // body model 0
  EXPECT_EQ(c[kCtlMosa1], 1);
  EXPECT_EQ(c[kCtlMosa2], 0);
  EXPECT_EQ(c[kCtlSubBranchHost], 2);
  // The sub branch takes the mode of its host. The host is branch 2, so this is 0 like kCtlMosa2,
  // not 1 like kCtlMosa1.
  EXPECT_EQ(c[kCtlMosaSub], 0);
  EXPECT_EQ(c[kCtlTubeBase], -1);
  EXPECT_EQ(c[kCtlXYStage], -1);
  EXPECT_EQ(c[kCtlTurretPlacement], 1);
  EXPECT_EQ(c[kCtlBranchPlacement], 2);

  // Placement of the turrets from bytes 7 and 10: {7, 10, placement}.
  const int placements[][3] = {{1, 0, 1}, {2, 1, 2}, {3, 0, 2}, {0, 1, 2}, {0, 2, 1}, {0, 3, 1}, {0, 0, 2}};
  // Bytes 7 and 26 decide when they are set: 1 stays 1, while 2 and 3 become 2. If they are 0,
  // bytes 10 and 28 give the opposite side: 1 becomes 2, while 2 and 3 become 1. With both 0 the
  // placement is 2.
  for (const auto& t : placements) {
    MicProtocol q;
    auto pg = Page(1, {{7, t[0]}, {10, t[1]}, {26, t[0]}, {28, t[1]}, {16, 1}});  // 16: a changed page
    q.ParseDeviceConfiguration(pg.data());
    EXPECT_EQ(q.sMetaData.iControlMode[kCtlTurretPlacement], t[2]) << t[0] << "," << t[1];
    EXPECT_EQ(q.sMetaData.iControlMode[kCtlBranchPlacement], t[2]) << t[0] << "," << t[1];
  }

  // Body model from byte 0; the light path of an A body is intelligent.
  MicProtocol a;
  // The same byte 15 = 1 gave mode 1 for body model 0 above; the 'A' body turns it into 0.
  auto pa = Page(1, {{15, 1}}, 'A');
  a.ParseDeviceConfiguration(pa.data());
  EXPECT_EQ(g_iBodyModel, 1);
  EXPECT_EQ(a.sMetaData.iControlMode[kCtlLightPath], 0);
}

TEST_F(StatusPageTest, DeviceConfigurationLampMasksAndChangeDetection) {
  LogCapture log;
  MicProtocol p;
  // Without a lamp type the record says 0 and the accessory bit stays clear; the halogen page
  // below sets both through byte 22.
  auto none = Page(1, {{4, 1}});
  EXPECT_TRUE(p.ParseDeviceConfiguration(none.data()));
  EXPECT_FALSE(p.AccessoryMask & ACC_DIA_LAMP);
  EXPECT_EQ(p.sDedicated.iDIALampType, 0);
  EXPECT_TRUE(log.Contains(QStringLiteral("DIA Lamp Type is NONE")));
  EXPECT_TRUE(log.Contains(QStringLiteral("STT-1: ")));
  EXPECT_EQ(p.sData.uiDataUsageMask, p.MakeDataUsageMask(p.AccessoryMask));
  // Starts from zero so that it holds just the bits the accessories imply. The mode record must
  // get exactly these, while sData's mask comes from MakeDataUsageMask.
  uint64_t implied = 0;
  AccessoryToDataUsageMask(implied, p.AccessoryMask);
  EXPECT_EQ(p.sMode.uiDataUsageMask, implied);

  // Change bits alone (48..63) do not count as a new configuration.
  auto bits = none;
  bits[55] = 0xFF;
  // Byte 2 differs too, and still does not make this a new configuration.
  bits[2] = 9;
  EXPECT_FALSE(p.ParseDeviceConfiguration(bits.data()));

  auto halogen = Page(1, {{4, 1}, {22, 1}});
  EXPECT_TRUE(p.ParseDeviceConfiguration(halogen.data()));
  EXPECT_TRUE(p.AccessoryMask & ACC_DIA_LAMP);
  EXPECT_EQ(p.sDedicated.iDIALampType, 1);
  EXPECT_EQ(g_iDIALampType, 1);
  EXPECT_TRUE(log.Contains(QStringLiteral("DIA Lamp Type is Halogen")));

  // A page that differs but leaves mask and modes alone: parsed, not a change.
  auto same = halogen;
  same[40] = 7;
  EXPECT_FALSE(p.ParseDeviceConfiguration(same.data()));

  // In this mode the units on the page are left out of the mask: six are reported, and just the
  // Bertrand lens bit remains.
  ExecType = kExecAssistCamera;
  MicProtocol assist;
  auto full = Page(1, {{4, 1}, {5, 1}, {16, 1}, {17, 1}, {18, 1}, {33, 1}});
  assist.ParseDeviceConfiguration(full.data());
  EXPECT_EQ(assist.AccessoryMask, ACC_BERTRAND_LENS);
}

TEST_F(StatusPageTest, ChangeFlagsNetworkAndUsbPositions) {
  struct Case {
    int offset;  // from the first change byte
    int bit;
    uint64_t meta;
    uint64_t dedicated;
  };
  // One change bit can ask for several items: {1, 6} requests dedicated bits 18, 43 and 56 to 59
  // together, while {0, 1} requests metadata bit 3 alone.
  const Case cases[] = {
      {0, 0, 0x1, 0},    {0, 1, 0x8, 0},        {0, 7, 0x100, 0},          {1, 5, 0x4000, 0},
      {1, 6, 0, 0xF00080000040000}, {2, 3, 0, 0x100000000060}, {3, 5, 0x40000000, 0},
      {4, 7, 0, 0x400000000},       {5, 4, 0, 0x400000000000}, {6, 7, 0, 0x8000000000000000},
  };
  for (bool usb : {false, true}) {
    // Port 99999 selects the USB layout, where the change bytes start at 48 instead of 55. Row {1,
    // 6} is therefore 0x40 in byte 49 on USB and in byte 56 on the network.
    g_appConfig.port = usb ? 99999 : 50000;
    const int B = usb ? 48 : 55;
    for (const Case& c : cases) {
      MicProtocol p;
      auto page = Page(1, {{B + c.offset, 1 << c.bit}});
      EXPECT_TRUE(p.ParseChangeFlags(page.data())) << usb << " " << c.offset << "." << c.bit;
      EXPECT_EQ(p.sMetaDataRequery.uiMetaDataUsageMask, c.meta) << usb << " " << c.offset << "." << c.bit;
      EXPECT_EQ(p.sDedicatedRequery.uiDedicatedUsageMask, c.dedicated) << usb << " " << c.offset << "." << c.bit;
      // The same page again changes nothing.
      EXPECT_FALSE(p.ParseChangeFlags(page.data()));
    }
  }
  // On the network link byte 48 carries no change bit.
  g_appConfig.port = 50000;
  MicProtocol p;
  auto page = Page(1, {{48, 0xFF}});
  EXPECT_FALSE(p.ParseChangeFlags(page.data()));

  // Newer firmware: only bytes 62..63, which ask for the change tables.
  MicProtocol v;
  v.bHigherV110 = 1;
  auto v110 = Page(1, {{55, 0xFF}});
  EXPECT_FALSE(v.ParseChangeFlags(v110.data()));
  v110[63] = 1;
  EXPECT_TRUE(v.ParseChangeFlags(v110.data()));
  // One metadata bit stands for the request, whereas the older layout names the changed items
  // directly.
  EXPECT_EQ(v.sMetaDataRequery.uiMetaDataUsageMask, Bit(54));
}

TEST_F(StatusPageTest, StateDecodesMountedUnitsOnly) {
  MicProtocol p;
  // Bit(31) is set here but must be missing from the update mask below, because branch 1 reports 0
  // and keeps its old value 2.
  p.sData.uiDataUsageMask = Bit(3) | Bit(0) | Bit(1) | Bit(8) | Bit(31) | Bit(30);
  p.sData.iMosaMainBranch1 = 2;
  // Numbers arrive high byte first. Z and X are signed 32-bit values: FF FF FF 9C is -100 and 00
  // 00 30 39 is 12345. In byte 3 the low four bits are the nosepiece position, so 0x15 gives 5.
  auto page = Page(2, {{3, 0x15},            // nosepiece 5, its flag (not mounted)
                       {4, 3},               // condenser 3
                       {5, 4},               // turret 1 not mounted
                       {10, 0xFF}, {11, 0xFF}, {12, 0xFF}, {13, 0x9C},  // Z -100
                       {18, 0}, {19, 0}, {20, 0x30}, {21, 0x39},        // X 12345
                       {41, 0},              // branch 1 value 0: kept
                       {42, 0x12}, {43, 0x34}});
  EXPECT_TRUE(p.ParseState(page.data()));
  EXPECT_EQ(p.sData.iNosepiece, 5);
  EXPECT_EQ(p.sData.iCondenser, 3);
  EXPECT_EQ(p.sData.iZPos, -100);
  EXPECT_EQ(p.sData.iXPos, 12345);
  EXPECT_EQ(p.sData.iCorrectionCollar, 0x1234);
  EXPECT_EQ(p.sData.iMosaMainBranch1, 2);
  EXPECT_EQ(p.sData.iTurret1Pos, 1);  // not mounted: untouched
  EXPECT_EQ(p.sData.iDICPrism, 0);
  EXPECT_EQ(p.sDataUpdate.uiDataUsageMask, Bit(3) | Bit(0) | Bit(1) | Bit(8) | Bit(30));
  EXPECT_EQ(p.sDataUpdate.iNosepiece, 5);

  // Byte 2 alone: unchanged page. Byte 63 alone: changed, no field.
  auto b2 = page;
  b2[2] = 0x77;
  EXPECT_FALSE(p.ParseState(b2.data()));
  auto b63 = page;
  b63[63] = 1;
  EXPECT_TRUE(p.ParseState(b63.data()));
  // sDataUpdate describes the last page alone, so a decoded page with equal values leaves its mask
  // empty, though the parser returned true.
  EXPECT_EQ(p.sDataUpdate.uiDataUsageMask, 0u);
}

TEST_F(StatusPageTest, StateLampPercentAndShutterAssignment) {
  struct Lamp {
    int raw;
    int percent;
  };
  // Percent is the raw value divided by 21, rounded down and capped at 100: 1050 gives 50, 20
  // gives 0 and 2200 gives 100.
  const Lamp lamps[] = {{2100, 100}, {2200, 100}, {20, 0}, {1050, 50}, {0, 0}};
  for (int type : {0, 1}) {
    for (const Lamp& l : lamps) {
      MicProtocol p;
      p.sData.uiDataUsageMask = Bit(26) | Bit(27);
      // Starting from -1 proves that an expected 0 percent was written by the parser.
      p.sData.iDIALampPos = -1;
      p.sDedicated.iDIALampType = type;
      // The lamp type chooses the bytes: type 1 reads its value from 38 and 39 and its switch from
      // 37, type 0 from 34 and 35 and from 36.
      const int at = type == 1 ? 38 : 34;
      auto page = Page(2, {{at, l.raw >> 8}, {at + 1, l.raw & 0xFF}, {type == 1 ? 37 : 36, 1}});
      p.ParseState(page.data());
      EXPECT_EQ(p.sData.iDIALampPos, l.percent) << type << " " << l.raw;
      EXPECT_EQ(p.sData.iDIALampSwitch, 1);
    }
  }

  // Turret 1 drives the dia shutter, turret 2 the epi shutter; aux on neither.
  MicProtocol p;
  // The shutter assignment is read from the kept page 1, so it is planted there directly instead
  // of parsing a page.
  p.StatusPage[0][19] = 2;
  p.StatusPage[0][20] = 1;
  p.sData.uiDataUsageMask = Bit(10) | Bit(11) | Bit(12);
  p.sData.iShutterAux = 7;
  // The low four bits of byte 9 belong to turret 1 and the high four to turret 2, with 1 for open.
  // In 0x21 below turret 2 reads 2, so the epi shutter closes while the dia shutter stays open.
  auto page = Page(2, {{9, 0x11}});
  p.ParseState(page.data());
  EXPECT_EQ(p.sData.iShutterDIA, 1);
  EXPECT_EQ(p.sData.iShutterEpi, 1);
  EXPECT_EQ(p.sData.iShutterAux, 7);
  auto closed = Page(2, {{9, 0x21}});
  p.ParseState(closed.data());
  EXPECT_EQ(p.sData.iShutterDIA, 1);
  EXPECT_EQ(p.sData.iShutterEpi, 0);
}

TEST_F(StatusPageTest, StateEpiLedChannel) {
  MicProtocol p;
  p.sData.uiDataUsageMask = Bit(38) | Bit(39) | Bit(40);
  // Channel 0: stored, no bit, no switch or step.
  auto zero = Page(2, {{45, 0xF0}});
  p.ParseState(zero.data());
  EXPECT_EQ(p.sData.iEpiLedUnit, 0);
  EXPECT_EQ(p.sDataUpdate.uiDataUsageMask, 0u);
  EXPECT_EQ(p.sData.iEpiLedSwitch[0], 0);

  // Channel 3 on at step 5.
  auto three = Page(2, {{45, 0x80 | 0x50 | 3}});
  p.ParseState(three.data());
  EXPECT_EQ(p.sData.iEpiLedUnit, 3);
  EXPECT_EQ(p.sData.iEpiLedSwitch[2], 1);
  EXPECT_EQ(p.sData.iEpiLedPos[2], 5);
  EXPECT_EQ(p.sDataUpdate.uiDataUsageMask, Bit(38) | Bit(39) | Bit(40));

  // An invalidated switch counts as changed on the next page for it.
  p.InvalidateEpiLedSwitch(3);
  EXPECT_EQ(p.sData.iEpiLedSwitch[2], -1);
  p.InvalidateEpiLedSwitch(5);  // no such channel
  auto again = three;
  // Identical bytes would count as an unchanged page, so a spare byte is altered. Channel and step
  // still match the record, which leaves the switch, Bit(40), as the sole change.
  again[63] = 1;
  p.ParseState(again.data());
  EXPECT_EQ(p.sDataUpdate.uiDataUsageMask, Bit(40));
  EXPECT_EQ(p.sData.iEpiLedSwitch[2], 1);
}

TEST_F(StatusPageTest, StateDedicatedFields) {
  MicProtocol p;
  // No ordinary unit is in use, so just the dedicated fields marked below are decoded.
  p.sData.uiDataUsageMask = 0;
  p.sDedicated.uiDedicatedUsageMask = Bit(45) | Bit(22) | Bit(35) | Bit(47) | Bit(33);
  auto page = Page(2, {{48, 0x10}, {49, 0xC2 | 0x10}, {50, 0x80}});
  p.ParseState(page.data());
  EXPECT_EQ(p.sDedicated.iSet022C, 1);
  EXPECT_EQ(p.sDedicated.iSet1200[0], 2);
  EXPECT_EQ(p.sDedicated.iSet1500, 1);
  EXPECT_EQ(p.sDedicated.iSet131C, 1);  // bit 7 only before V2.20: unchanged
  EXPECT_EQ(p.sDedicated.iSet1504, 1);
  EXPECT_EQ(p.sDedicatedUpdate.uiDedicatedUsageMask, Bit(45) | Bit(22) | Bit(35) | Bit(33));
  // From V2.20 both top bits of byte 49 count: 0xD2 shifted right by 6 is 3. Before that the
  // result was 1, which the record already held, so Bit(47) was not marked.
  p.bHigherV220 = 1;
  auto v220 = page;
  v220[63] = 1;
  p.ParseState(v220.data());
  EXPECT_EQ(p.sDedicated.iSet131C, 3);
  EXPECT_TRUE(p.sDedicatedUpdate.uiDedicatedUsageMask & Bit(47));
}

TEST_F(StatusPageTest, Page3ModeBitsAndFocusHold) {
  for (bool usb : {false, true}) {
    g_appConfig.port = usb ? 99999 : 50000;
    // The mode change bits start at byte 48 on USB and at 56 on the network; the rest of the page
    // keeps its place.
    const int C = usb ? 48 : 56;
    MicProtocol p;
    p.sMode.uiDataUsageMask = Bit(3) | Bit(8);
    p.sData.uiDataUsageMask = Bit(16) | Bit(17) | Bit(19);
    // Bytes 8 to 11 are a signed offset, high byte first: FF FF FF FE is -2.
    auto page = Page(3, {{C, 0x01}, {C + 1, 0x80}, {C + 2, 0x10}, {8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {11, 0xFE},
                         {12, 0x02}, {21, 1}});
    EXPECT_TRUE(p.ParseStatusPage3(page.data())) << usb;
    // A changed mode entry is asked for with the items in sMode's mask plus Bit(60), here bits 3,
    // 8 and 60. Entries without a change bit, such as entry 3, stay at 0.
    EXPECT_EQ(p.sModeRequery.sEntry[0].uiDataUsageMask, Bit(3) | Bit(8) | Bit(60)) << usb;
    EXPECT_EQ(p.sModeRequery.sEntry[7].uiDataUsageMask, Bit(3) | Bit(8) | Bit(60)) << usb;
    EXPECT_EQ(p.sModeRequery.sEntry[3].uiDataUsageMask, 0u);
    EXPECT_EQ(p.sDedicatedRequery.uiDedicatedUsageMask, Bit(54));
    EXPECT_EQ(p.sData.iZLKOffset, -2);
    EXPECT_EQ(p.sData.iZLKSwitch, 1);
    EXPECT_EQ(p.sData.iZLKDM, 2);
    EXPECT_EQ(p.sDedicated.iSet0224, 1);
    EXPECT_FALSE(p.ParseStatusPage3(page.data()));
  }
  // Nothing to query again: false even though the page changed.
  g_appConfig.port = 50000;
  MicProtocol q;
  auto plain = Page(3, {{21, 1}});
  EXPECT_FALSE(q.ParseStatusPage3(plain.data()));
  // The page is kept even when the parser returns false.
  EXPECT_EQ(q.StatusPage[2][21], 1);
}

TEST_F(StatusPageTest, Page4Brisa) {
  MicProtocol p;
  p.sData.uiDataUsageMask = Bit(42) | Bit(43);
  p.sDedicated.uiDedicatedUsageMask2 = Bit(1) | Bit(2);
  // Bytes 23 and 24 hold two switches each, the lower one in the low four bits: 0x10 means switch
  // 0 off and switch 1 on. Positions follow one per byte from 25, so byte 27 is position 2.
  auto page = Page(4, {{23, 0x10}, {24, 0x11}, {25, 3}, {26, 1}, {27, 4}, {28, 2}, {20, 2}, {19, 4}});
  EXPECT_TRUE(p.ParseStatusPage4(page.data()));
  EXPECT_EQ(p.sData.iBrisaSwitch[0], 0);
  EXPECT_EQ(p.sData.iBrisaSwitch[1], 1);
  EXPECT_EQ(p.sData.iBrisaSwitch[2], 1);
  EXPECT_EQ(p.sData.iBrisaSwitch[3], 1);
  EXPECT_EQ(p.sData.iBrisaPos[0], 3);
  EXPECT_EQ(p.sData.iBrisaPos[2], 4);
  EXPECT_EQ(p.sDataUpdate.uiDataUsageMask, Bit(42) | Bit(43));
  EXPECT_EQ(p.sDedicated.iSet1238, 2);
  EXPECT_EQ(p.sDedicated.iSet123C, 1);
  EXPECT_EQ(p.sDedicatedUpdate.uiDedicatedUsageMask2, Bit(1) | Bit(2));
  EXPECT_FALSE(p.ParseStatusPage4(page.data()));
}

TEST_F(StatusPageTest, ControlStateForItem) {
  MicProtocol p;
  int32_t* c = p.sMetaData.iControlMode;
  // A motorized nosepiece keeps its mode even without a part code.
  c[kCtlNosepiece] = 1;
  p.ApplyControlStateForItem(11);
  EXPECT_EQ(c[kCtlNosepiece], 1);
  c[kCtlNosepiece] = -1;
  // A part code on a unit with mode -1 raises it to 2, and the text "Unmount" takes it back to -1.
  // The motorized mode 1 above was left alone.
  p.sDedicated.sPartCodeTable[11].sPartCode = QStringLiteral("NP11");
  p.ApplyControlStateForItem(11);
  EXPECT_EQ(c[kCtlNosepiece], 2);
  p.sDedicated.sPartCodeTable[11].sPartCode = QStringLiteral("Unmount");
  p.ApplyControlStateForItem(11);
  EXPECT_EQ(c[kCtlNosepiece], -1);

  // Item 13 is turret 2 in placement 1 and turret 1 in placement 2.
  p.sDedicated.sPartCodeTable[13].sPartCode = QStringLiteral("T2");
  // All four modes are cleared so that whatever changes next comes from item 13; the turret's
  // shutter is expected to follow it.
  c[kCtlTurret1] = c[kCtlTurret2] = c[kCtlTurret1Shutter] = c[kCtlTurret2Shutter] = -1;
  c[kCtlTurretPlacement] = 1;
  p.ApplyControlStateForItem(13);
  EXPECT_EQ(c[kCtlTurret2], 2);
  EXPECT_EQ(c[kCtlTurret2Shutter], 2);
  EXPECT_EQ(c[kCtlTurret1], -1);
  c[kCtlTurret2] = c[kCtlTurret2Shutter] = -1;
  c[kCtlTurretPlacement] = 2;
  p.ApplyControlStateForItem(13);
  EXPECT_EQ(c[kCtlTurret1], 2);
  EXPECT_EQ(c[kCtlTurret2], -1);

  // The sub branch follows its host branch.
  c[kCtlSubBranchHost] = 2;
  c[kCtlMosa2] = 0;
  p.ApplyControlStateForItem(41);
  EXPECT_EQ(c[kCtlMosaSub], 0);

  // Epi-module entries of the mirror follow the item's part code.
  g_sDedicated.sUnit[0][0].iEquipmentItem = 44;
  g_sDedicated.sUnit[1][0].iEquipmentItem = 44;
  g_sDedicated.sPartCodeTable[44].sPartCode = QStringLiteral("ETM20210");
  p.ApplyControlStateForItem(44);
  EXPECT_EQ(g_sDedicated.sUnit[0][0].sName, QStringLiteral("TIRF"));
  EXPECT_EQ(g_sDedicated.sUnit[0][0].bMounted, 0);
  EXPECT_EQ(g_sDedicated.sUnit[1][0].bMounted, 1);
  // The attachment's code at item 40 overrides what item 44's own code gave: the first entry
  // changes from TIRF to FL-HC and becomes mounted.
  g_sDedicated.sPartCodeTable[40].sPartCode = PartCodeOf(PartRole::SimpleEpiAttachment);
  p.ApplyControlStateForItem(44);
  EXPECT_EQ(g_sDedicated.sUnit[0][0].sName, QStringLiteral("FL-HC"));
  EXPECT_EQ(g_sDedicated.sUnit[0][0].bMounted, 1);
  p.ApplyControlStateForItem(200);  // out of range: nothing
}

// A branch unit with its own epi module names that module for the module slot
// of its layer, in either layer, whatever the slot's own part code says.
TEST(StatusParsersEpiModules, BranchWithItsOwnModuleNamesTheSlotOfItsLayer) {
  MicProtocol p;
  // This test does not use the fixture, so it saves the global mirror and puts it back at the end.
  // The EXPECT checks do not leave the test early, so a failed one still reaches the restore.
  const QmcDedicated saved = g_sDedicated;
  const struct {
    int branch;
    int slot;
    int otherBranch;
  } layers[] = {{40, 44, 50}, {50, 54, 40}};
  for (const auto& layer : layers) {
    SCOPED_TRACE(layer.slot);
    // A blank mirror for each layer, or the branch code set in the first round would still be
    // there in the second.
    g_sDedicated = QmcDedicated{};
    g_sDedicated.sUnit[0][0].iEquipmentItem = layer.slot;
    g_sDedicated.sPartCodeTable[layer.slot].sPartCode = QStringLiteral("ETM20210");
    // The branch of the other layer does not count.
    g_sDedicated.sPartCodeTable[layer.otherBranch].sPartCode = QStringLiteral("EFM20160");
    p.ApplyControlStateForItem(layer.slot);
    EXPECT_EQ(g_sDedicated.sUnit[0][0].sName, QStringLiteral("TIRF"));
    EXPECT_EQ(g_sDedicated.sUnit[0][0].bMounted, 0);

    // The same code that had no effect at the other layer's branch now decides the result, while
    // the slot's own code stays as it was.
    g_sDedicated.sPartCodeTable[layer.branch].sPartCode = QStringLiteral("EFM20160");
    p.ApplyControlStateForItem(layer.slot);
    EXPECT_EQ(g_sDedicated.sUnit[0][0].sName, QStringLiteral("FL-HC"));
    EXPECT_EQ(g_sDedicated.sUnit[0][0].bMounted, 1);
  }
  g_sDedicated = saved;
}

}  // namespace

// Defaults and resets of the four records, and the field lookup by usage bit.
#include <gtest/gtest.h>

#include "QmcRecords.h"

// Checks what the reset functions put into the four records, which fields they leave alone, and
// the lookups that read the records. The reset tests mostly fill a record with other values first,
// so that a field the reset misses shows up. Tests that change g_sData or g_sMetaData copy them
// beforehand and put them back in their last lines, as no fixture does it. EXPECT lets a failing
// test run on to those lines; an ASSERT before them would leave the changed globals to later
// tests.
TEST(QmcDataRecord, ResetGivesTheDefaultsAndKeepsTheCollarLimitState) {
  QmcData r;
  // Every byte becomes 0x5A, so no checked field can hold its default by chance. This works only
  // while QmcData consists of plain values: a QString member would have its internals overwritten.
  std::memset(static_cast<void*>(&r), 0x5A, sizeof(r));
  // Set after the fill, because this is the one field whose earlier value must survive the reset.
  r.iCollarLimitState = 2;
  InitQmcData(r);
  EXPECT_EQ(r.uiDataUsageMask, 0u);
  EXPECT_EQ(r.iZLKSwitch, 2);
  EXPECT_EQ(r.iZLKDM, 1);
  EXPECT_EQ(r.iCollarLimitState, 2);
  for (int v : {r.iZSpeed, r.iXSpeed, r.iYSpeed}) EXPECT_EQ(v, 1);
  for (int v : {r.iZTolerance, r.iXTolerance, r.iYTolerance}) EXPECT_EQ(v, 0);
  for (int v : {r.iNosepiece, r.iTurret1Pos, r.iTurret2Pos, r.iCondenser, r.iBarrier1, r.iBarrier2,
                r.iLightPath, r.iFervoluxPos, r.iEpiLedUnit, r.iTubeBaseTurret, r.iMosaMainBranch1,
                r.iMosaMainBranch2, r.iMosaSubBranch, r.iZoom})
    EXPECT_EQ(v, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.iEpiLedPos[i], 1);
    EXPECT_EQ(r.iBrisaPos[i], 1);
    EXPECT_EQ(r.iEpiLedSwitch[i], 0);
    EXPECT_EQ(r.iBrisaSwitch[i], 0);
  }
  for (int v : {r.iTurret1Shutter, r.iTurret2Shutter, r.iShutterEpi, r.iShutterDIA, r.iShutterAux,
                r.iDIALampSwitch, r.iFervoluxShutter, r.iFervoluxSwitch, r.iZEscape, r.iCamera})
    EXPECT_EQ(v, 0);
}

TEST(QmcDataRecord, StartUpClearZeroesEverythingButTheCollarLimitState) {
  const QmcData saved = g_sData;
  g_sData.uiDataUsageMask = ~0ull;
  g_sData.iZLKSwitch = 2;
  g_sData.iYReference = 77;
  g_sData.iCollarLimitState = 3;
  // This is a different reset from InitQmcData: it leaves iZLKSwitch and iNosepiece at 0, where
  // InitQmcData gives 2 and 1. Both spare iCollarLimitState.
  ResetMicDataAtExit();
  EXPECT_EQ(g_sData.uiDataUsageMask, 0u);
  EXPECT_EQ(g_sData.iZLKSwitch, 0);
  EXPECT_EQ(g_sData.iYReference, 0);
  EXPECT_EQ(g_sData.iNosepiece, 0);
  EXPECT_EQ(g_sData.iCollarLimitState, 3);
  g_sData = saved;
}

TEST(QmcDataRecord, FieldByUsageBit) {
  QmcData r;
  // Except for iZPos, which has bit 0 and holds 11, each value equals the number of its bit, so a
  // mix-up between two fields shows in the result.
  r.iZPos = 11;
  r.iAnalyzer = 36;
  r.iBertrandLens = 41;
  r.iCollarLimitState = 55;
  r.iYLimitState = 54;
  struct Case {
    uint64_t bit;
    int32_t value;
  };
  // The mask has to match one field's bit exactly. In the last case bits 0 and 36 are both set and
  // both fields hold values, 11 and 36, yet the answer is 0; an empty mask gives 0 too.
  const Case cases[] = {
      {1ull << 0, 11},   {1ull << 36, 36}, {1ull << 41, 41},  {1ull << 55, 55}, {1ull << 54, 54},
      {1ull << 18, 0},   {1ull << 56, 0},  {1ull << 38, 0},   {1ull << 39, 0},  {1ull << 42, 0},
      {1ull << 37, 0},   {0, 0},           {(1ull << 0) | (1ull << 36), 0}};
  for (const Case& c : cases) EXPECT_EQ(GetDataFieldByMask(r, c.bit), c.value) << std::hex << c.bit;
}

TEST(QmcMetaDataRecord, ResetGivesRangesLimitsAndWavelengths) {
  QmcMetaData r;
  r.uiMetaDataUsageMask = 5;
  r.iPosRange[kRangeNosepiece][1] = 3;
  r.iZSoftLimit[1] = 5;
  r.bYSoftLimitEnable = 0;
  r.sObjective[7].sPartCode = QStringLiteral("OBJ12345");
  r.sObjective[7].dNA = 0.9;
  r.sPositionName[kNameDSC][7].sName = QStringLiteral("X");
  r.sCustomCatalogue.SetObjectiveCount(3);
  r.iLedWavelength[2] = 500;
  InitQmcMetaData(r);
  EXPECT_EQ(r.uiMetaDataUsageMask, 0u);
  EXPECT_EQ(r.iPosRange[kRangeNosepiece][0], 1);
  EXPECT_EQ(r.iPosRange[kRangeNosepiece][1], 6);
  EXPECT_EQ(r.iPosRange[kRangeCondenser][1], 7);
  EXPECT_EQ(r.iPosRange[kRangeLightPath][1], 4);
  EXPECT_EQ(r.iPosRange[17][0], -6280);
  EXPECT_EQ(r.iZSoftLimit[0], 0);
  EXPECT_EQ(r.iZSoftLimit[1], 1000000);
  // Each flag is 0 or 1, so the sum 3 means that all three are on, including the Y flag switched
  // off above.
  EXPECT_EQ(r.bXSoftLimitEnable + r.bYSoftLimitEnable + r.bZSoftLimitEnable, 3);
  EXPECT_TRUE(r.sObjective[7].sPartCode.isEmpty());
  // An emptied objective does not go to zero throughout: its aperture returns to 0.1 and its kind
  // to 1.
  EXPECT_DOUBLE_EQ(r.sObjective[7].dNA, 0.1);
  EXPECT_EQ(r.sObjective[7].iKind, 1);
  EXPECT_TRUE(r.sPositionName[kNameDSC][7].sName.isEmpty());
  EXPECT_TRUE(r.sCustomCatalogue.sObjectives.isEmpty());
  EXPECT_EQ(r.iLedWavelength[2], 0);
  // The two wavelength tables reset differently: this one gets four wavelengths and four zeros,
  // while the entry set to 500 in the other goes to 0.
  const int second[8] = {385, 475, 550, 621, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.iLedWavelength2[i], second[i]);
  for (int v : r.iControlMode) EXPECT_EQ(v, 1);
}

TEST(QmcDedicatedRecord, ResetKeepsStoredKindsAndTheLastBodySetting) {
  QmcDedicated r;
  // Up to the next block nothing has been reset yet: these are the values the record has from its
  // construction.
  EXPECT_EQ(r.iShutterTurret1, 1);
  EXPECT_EQ(r.iShutterTurret2, 2);
  EXPECT_EQ(r.iBarrier1Type, 2);  // right
  EXPECT_EQ(r.iBarrier2Type, 1);  // left
  for (const MemoryXYZ& p : r.sStoredPos) {
    EXPECT_EQ(p.iZ, -999999);
    EXPECT_EQ(p.iX, -999999);
    EXPECT_EQ(p.iY, -999999);
    EXPECT_EQ(p.iPosKind, 0);
  }
  const int units[6] = {42, 43, 44, 52, 53, 54};
  for (int g = 0; g < 2; ++g)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.sUnit[g][i].iEquipmentItem, units[i]);
  EXPECT_EQ(r.iSet0318[3][2], 19);
  EXPECT_EQ(r.iSet0318[9][0], 0);
  EXPECT_EQ(r.sSlot[5].iValue[6], 1);
  EXPECT_EQ(r.sBodyInfo.iIPVersion, 1);

  r.uiDedicatedUsageMask = r.uiDedicatedUsageMask2 = 7;
  // Kind 2 with Z 5, X 6 and Y 7. The reset keeps the kind and puts the three coordinates back to
  // -999999.
  r.sStoredPos[2] = MemoryXYZ{2, 5, 6, 7};
  r.iSet0330 = 9;
  r.sPassword = QStringLiteral("secret");
  r.sPartCodeTable[44] = {QStringLiteral("ABC12345"), 3};
  // Unit 2 of the second group has to return to item 44, the third number in units, as both groups
  // start with the same six items.
  r.sUnit[1][2] = {7, QStringLiteral("u"), 1};
  r.sBodyInfo.uiInfoMask = 3;
  r.rCrop = QRect(1, 2, 3, 4);
  InitQmcDedicated(r);
  EXPECT_EQ(r.uiDedicatedUsageMask | r.uiDedicatedUsageMask2, 0u);
  EXPECT_EQ(r.sStoredPos[2].iPosKind, 2);
  EXPECT_EQ(r.sStoredPos[2].iZ, -999999);
  EXPECT_EQ(r.iSet0330, 9);
  EXPECT_TRUE(r.sPassword.isEmpty());
  EXPECT_TRUE(r.sPartCodeTable[44].sPartCode.isEmpty());
  EXPECT_EQ(r.sPartCodeTable[44].iPartKind, 0);
  EXPECT_EQ(r.sUnit[1][2].iEquipmentItem, 44);
  EXPECT_EQ(r.sBodyInfo.uiInfoMask, 0u);
  EXPECT_TRUE(r.rCrop.isNull());
}

TEST(QmcDedicatedRecord, ShutterUsageBitsFollowTheAssignment) {
  QmcDedicated r;
  const struct {
    int assignment;
    uint64_t bit;
  } cases[] = {{1, 0x400}, {2, 0x800}, {3, 0x1000}, {0, 0}, {4, 0}, {-1, 0}};
  for (const auto& c : cases) {
    r.iShutterTurret1 = c.assignment;
    r.iShutterTurret2 = c.assignment;
    EXPECT_EQ(GetShutter1UsageBit(r), c.bit);
    EXPECT_EQ(GetShutter2UsageBit(r), c.bit);
  }
}

TEST(QmcDedicatedRecord, EquipmentItemsAreTheThirtyFourRecordedOnes) {
  const QList<int> items = GetEquipmentItems(QmcDedicated{});
  ASSERT_EQ(items.size(), 34);
  EXPECT_EQ(items.first(), 0);
  // The items are not numbered through: the eleventh is already 19 and the last of the 34 is 60,
  // so a place in this list must not be used as an item number.
  EXPECT_EQ(items.at(10), 19);
  EXPECT_EQ(items.last(), 60);
}

TEST(QmcModeRecord, ResetNamesTheModesAndClearingMasksKeepsThem) {
  QmcModeData r;
  InitQmcModeData(r);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(r.sEntry[i].sName, QStringLiteral("MD%1.").arg(i + 1));
    EXPECT_EQ(r.sEntry[i].uiDataUsageMask, 0u);
    // A mode entry starts with -1 for shutters and switches and 0 for the nosepiece, unlike the
    // live record, whose reset gives 0 and 1 for them.
    EXPECT_EQ(r.sEntry[i].iTurret1Shutter, -1);
    EXPECT_EQ(r.sEntry[i].iNosepiece, 0);
    EXPECT_EQ(r.sEntry[i].iBrisaSwitch[3], -1);
  }
  // The global record has its names although nothing in this test has reset it.
  EXPECT_EQ(g_sMode.sEntry[7].sName, QStringLiteral("MD8."));

  r.uiDataUsageMask = 9;
  for (auto& e : r.sEntry) e.uiDataUsageMask = 0xFF;
  r.sEntry[2].iZoom = 2;
  // Clears the masks of the eight entries only. The record's own mask stays 9, and values and
  // names stay as well.
  ClearModeEntryMasks(r);
  for (const auto& e : r.sEntry) EXPECT_EQ(e.uiDataUsageMask, 0u);
  EXPECT_EQ(r.uiDataUsageMask, 9u);
  EXPECT_EQ(r.sEntry[2].iZoom, 2);
  EXPECT_EQ(r.sEntry[2].sName, QStringLiteral("MD3."));

  QmcModeEntry e;
  e.sName = QStringLiteral("x");
  // Resetting a single entry leaves the name empty; the numbered "MD" names come from
  // InitQmcModeData.
  InitQmcModeEntry(e);
  EXPECT_TRUE(e.sName.isEmpty());
}

TEST(QmcMetaDataRecord, ObjectiveQueriesStayInsideTheNosepieceRange) {
  const QmcMetaData savedMeta = g_sMetaData;
  const QmcData savedData = g_sData;
  // Gives the nosepiece its range of 1 to 6, on which the position checks below rest.
  InitQmcMetaData(g_sMetaData);
  g_sMetaData.sObjective[0].dMagnification = 10.0;
  g_sMetaData.sObjective[0].dNA = 0.5;
  g_sMetaData.sObjective[1].dMagnification = 0.0;
  g_sMetaData.sObjective[6].dMagnification = 60.0;  // position 7, outside 1..6
  g_sData.iNosepiece = 1;
  // Position 0 stands for the current one, here 1, so the answer comes from sObjective[0].
  EXPECT_DOUBLE_EQ(GetObjectiveMagnification(0), 10.0);
  // Position 2 is in range but has magnification 0, and the answer is 1.0, just as for positions
  // out of range. Position 7 gives 1.0 although its entry holds 60.
  EXPECT_DOUBLE_EQ(GetObjectiveMagnification(2), 1.0);
  EXPECT_DOUBLE_EQ(GetObjectiveMagnification(7), 1.0);
  EXPECT_DOUBLE_EQ(GetObjectiveMagnification(-3), 1.0);
  EXPECT_DOUBLE_EQ(GetDepthOfField(), 11.0);
  g_sData.iNosepiece = 9;
  // Position 9 has no objective, and the function falls back to 2.75.
  EXPECT_DOUBLE_EQ(GetDepthOfField(), 2.75);
  g_sMetaData = savedMeta;
  g_sData = savedData;
}

// Masked merges and differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "Ka7UsageBits.h"
#include "QmcRecords.h"

namespace {

// A source whose every field differs from a default record.
QmcData DistinctData() {
  // The words after the 8-byte usage mask are filled with 1000 plus their index, so an expected
  // value gives the place of a field: iZPos, the first, is 1000 and iNosepiece, word 9, is 1009.
  // Adding or moving a field in QmcData shifts these numbers and the count of 66.
  QmcData s;
  int32_t* words = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&s) + sizeof(uint64_t));
  for (int i = 0; i < 66; ++i) words[i] = 1000 + i;
  s.iEpiLedUnit = 0;  // all channels
  return s;
}

// Number of the 66 words that differ between two data records.
int DifferingWords(const QmcData& a, const QmcData& b) {
  // Skips the usage mask, which is checked separately, and compares the record word by word. This
  // way a field that a test does not name is still noticed when it changes.
  const auto* wa = reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&a) + 8);
  const auto* wb = reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&b) + 8);
  int n = 0;
  for (int i = 0; i < 66; ++i) n += wa[i] != wb[i];
  return n;
}

// Sets the shutter assignment of both turrets in the global g_sDedicated for the length of a
// scope. Mode merges and differences read it from there, so the object has to be alive while they
// run.
class ScopedDedicatedShutters {
 public:
  // The copy is taken in the initializer, before the body changes the two fields, and so holds the
  // earlier state.
  ScopedDedicatedShutters(int turret1, int turret2) : saved_(g_sDedicated) {
    g_sDedicated.iShutterTurret1 = turret1;
    g_sDedicated.iShutterTurret2 = turret2;
  }
  // Puts back the whole record, also when a failed assertion leaves the test early, so that no
  // assignment leaks into another test.
  ~ScopedDedicatedShutters() { g_sDedicated = saved_; }

 private:
  QmcDedicated saved_;
};

}  // namespace

// Two checks work together: the predicate shows that the right field arrived, and the word count
// shows that nothing else did. Bit 39, for example, must change exactly four words, the positions
// of the four LED channels.
TEST(MergeData, EachBitCopiesOnlyItsFields) {
  struct Case {
    int bit;
    int words;  // fields changed
    std::function<bool(const QmcData&)> changed;
  };
  const Case cases[] = {
      {0, 1, [](const QmcData& d) { return d.iZPos == 1000; }},
      {1, 1, [](const QmcData& d) { return d.iXPos == 1003; }},
      {3, 1, [](const QmcData& d) { return d.iNosepiece == 1009; }},
      {8, 1, [](const QmcData& d) { return d.iCondenser == 1014; }},
      {9, 1, [](const QmcData& d) { return d.iLightPath == 1017; }},
      {24, 1, [](const QmcData& d) { return d.iBarrier1 == 1015; }},
      {19, 1, [](const QmcData& d) { return d.iZLKDM == 1045; }},
      {21, 1, [](const QmcData& d) { return d.iZoom == 1055; }},
      {30, 1, [](const QmcData& d) { return d.iCorrectionCollar == 1051; }},
      {36, 1, [](const QmcData& d) { return d.iAnalyzer == 1057; }},
      {38, 1, [](const QmcData& d) { return d.iEpiLedUnit == 0; }},
      {39, 4, [](const QmcData& d) { return d.iEpiLedPos[0] == 1026 && d.iEpiLedPos[3] == 1029; }},
      {40, 4, [](const QmcData& d) { return d.iEpiLedSwitch[3] == 1034; }},
      {41, 1, [](const QmcData& d) { return d.iBertrandLens == 1058; }},
      {42, 4, [](const QmcData& d) { return d.iBrisaPos[0] == 1035 && d.iBrisaPos[3] == 1038; }},
      {43, 4, [](const QmcData& d) { return d.iBrisaSwitch[0] == 1039; }},
      {49, 1, [](const QmcData& d) { return d.iZReference == 1063; }},
      {54, 1, [](const QmcData& d) { return d.iYLimitState == 1062; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    QmcData src = DistinctData();
    src.uiDataUsageMask = 1ull << c.bit;
    QmcData dst;
    // The source has channel 0, so a 1 here makes the copy by bit 38 visible as one changed word.
    dst.iEpiLedUnit = 1;
    // An arbitrary mask that must survive the merge; the destination's mask neither limits what is
    // copied nor takes over the source's bits.
    dst.uiDataUsageMask = 0x77;
    const QmcData before = dst;
    MergeQmcData(dst, src);
    EXPECT_TRUE(c.changed(dst));
    EXPECT_EQ(DifferingWords(before, dst), c.words);
    EXPECT_EQ(dst.uiDataUsageMask, 0x77u);  // never the destination's mask
  }
}

TEST(MergeData, ExcludedBitsNeverCopyAnything) {
  // Bits without a field, the camera power and the collar limit state; the
  // speeds and tolerances travel with no bit at all.
  for (int bit : {18, 20, 23, 37, 44, 45, 46, 47, 48, 55, 56, 57, 58, 59, 60, 61, 62, 63}) {
    // All source fields differ from a default record, so a single word copied by one of these bits
    // would show.
    QmcData src = DistinctData();
    src.uiDataUsageMask = 1ull << bit;
    QmcData dst;
    MergeQmcData(dst, src);
    EXPECT_EQ(DifferingWords(QmcData{}, dst), 0) << bit;
  }
  QmcData src = DistinctData();
  src.uiDataUsageMask = 0;
  QmcData dst;
  MergeQmcData(dst, src);
  EXPECT_EQ(DifferingWords(QmcData{}, dst), 0);

  // Even with every bit set, the speeds stay at their default 1 and the tolerances at 0, though
  // the source holds values above 1000 for them.
  src.uiDataUsageMask = ~0ull;
  MergeQmcData(dst, src);
  for (int v : {dst.iZSpeed, dst.iXSpeed, dst.iYSpeed}) EXPECT_EQ(v, 1);
  for (int v : {dst.iZTolerance, dst.iXTolerance, dst.iYTolerance}) EXPECT_EQ(v, 0);
  EXPECT_EQ(dst.iCamera, 0);
  EXPECT_EQ(dst.iCollarLimitState, 0);
}

// The LED unit in the source decides how much of the two arrays is copied. Unit 3 copies index 2
// alone, so the positions become 1, 1, 12, 1; the other units listed give 10, 11, 12, 13.
TEST(MergeData, EpiLedChannelSelectsOneValueOrAll) {
  struct Case {
    int unit;
    bool onlyThird;
  };
  // A channel outside 1..4 never indexes the arrays: it stands for all four.
  const Case cases[] = {{3, true}, {0, false}, {5, false}, {-1, false}, {1000000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    QmcData src;
    for (int i = 0; i < 4; ++i) {
      src.iEpiLedPos[i] = 10 + i;
      src.iEpiLedSwitch[i] = 20 + i;
    }
    src.iEpiLedUnit = c.unit;
    src.uiDataUsageMask = QMC_DATA_MASK_EPILED_POS | QMC_DATA_MASK_EPILED_SWITCH;
    QmcData dst;
    MergeQmcData(dst, src);
    for (int i = 0; i < 4; ++i) {
      const bool copied = !c.onlyThird || i == 2;
      // Channels that are not copied keep the defaults of the record, 1 for the position and 0 for
      // the switch.
      EXPECT_EQ(dst.iEpiLedPos[i], copied ? 10 + i : 1) << i;
      EXPECT_EQ(dst.iEpiLedSwitch[i], copied ? 20 + i : 0) << i;
    }
    // The unit steers the copy of the arrays but is itself written just with its own bit.
    EXPECT_EQ(dst.iEpiLedUnit, 1);  // bit 38 not set
  }
}

// Where no body answers, a request lands in the mirror as a body would take
// it: the channel it names, or the one channel it switches on, is selected;
// otherwise the channel selected before stays (never 0, "every channel").
TEST(MergeData, ARequestIntoTheMirrorLeavesTheEpiLedChannelAsABodyWould) {
  using Switches = std::array<int32_t, 4>;
  const struct Case {
    const char* what;
    uint64_t bits;
    int unit;
    // In a switch array 1 is on, 0 is off and -1 marks a channel that is absent.
    Switches request;
    Switches state;
    // The result of EpiLedChannelAsked, where 0 means that the request singles out no channel. Two
    // channels switched on give 0, one alone gives its number, and a named channel counts if the
    // body has it.
    int32_t asked;
    // The channel selected after the merge. It equals the asked one, or 3, the channel selected
    // beforehand, when none is asked.
    int32_t left;
  } cases[] = {
      {"every channel off", QMC_DATA_MASK_EPILED_SWITCH, 0, {0, 0, 0, 0}, {1, 0, 1, 0}, 0, 3},
      {"one channel on alone", QMC_DATA_MASK_EPILED_SWITCH, 0, {0, 1, 0, 0}, {0, 0, 0, 0}, 2, 2},
      {"two channels on", QMC_DATA_MASK_EPILED_SWITCH, 0, {1, 0, 0, 1}, {0, 0, 0, 0}, 0, 3},
      {"one on among absent ones", QMC_DATA_MASK_EPILED_SWITCH, 0, {-1, 0, -1, 1}, {-1, 0, -1, 0}, 4, 4},
      {"on alone a channel the body lacks", QMC_DATA_MASK_EPILED_SWITCH, 0, {0, 1, 0, 0}, {0, -1, 0, 0}, 0, 3},
      {"steps only", QMC_DATA_MASK_EPILED_POS, 0, {0, 1, 0, 0}, {0, 0, 0, 0}, 0, 3},
      {"a channel named", QMC_DATA_MASK_EPILED_SWITCH, 2, {0, 0, 0, 0}, {0, 1, 0, 0}, 2, 2},
      {"a channel named that is not there", QMC_DATA_MASK_EPILED_SWITCH, 2, {0, 1, 0, 0}, {0, -1, 0, 0}, 0, 3},
      {"a channel outside 1..4", QMC_DATA_MASK_EPILED_SWITCH, 7, {0, 0, 1, 0}, {0, 0, 0, 0}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QmcData request, state;
    // The channel bit is set in all these cases. The switches are consulted just when their own
    // bit is set too: in the row with steps only, channel 2 is on in the array and is still not
    // selected.
    request.uiDataUsageMask = QMC_DATA_MASK_EPILED_UNIT | c.bits;
    // A unit of 7 is treated like 0, so the switches decide and channel 3 is found. Unit 2 on a
    // body without that channel does not fall back on the switches, although channel 2 is on in
    // that request.
    request.iEpiLedUnit = c.unit;
    std::copy(c.request.begin(), c.request.end(), request.iEpiLedSwitch);
    std::copy(c.state.begin(), c.state.end(), state.iEpiLedSwitch);
    state.iEpiLedUnit = 3;
    // Has to come before the merge, which overwrites the switches in the state and with them the
    // marks of absent channels.
    EXPECT_EQ(EpiLedChannelAsked(request, state), c.asked);
    MergeRequestIntoState(state, request);
    EXPECT_EQ(state.iEpiLedUnit, c.left);
    // Limited to unit 0, since a named channel would take over its own switch and leave the other
    // three.
    if (c.bits == QMC_DATA_MASK_EPILED_SWITCH && c.unit == 0) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(state.iEpiLedSwitch[i], c.request[size_t(i)]) << "every switch taken";
    }
  }
  // Without the channel bit nothing is asked and the channel stays.
  QmcData request, state;
  request.uiDataUsageMask = QMC_DATA_MASK_EPILED_SWITCH;
  request.iEpiLedUnit = 0;
  // One channel alone is switched on, which would select channel 2 if the channel bit were set.
  // Without that bit channel 4 must stay.
  request.iEpiLedSwitch[1] = 1;
  state.iEpiLedUnit = 4;
  EXPECT_EQ(EpiLedChannelAsked(request, state), 0);
  MergeRequestIntoState(state, request);
  EXPECT_EQ(state.iEpiLedUnit, 4);
}

TEST(MergeMetaData, OnlyTheMaskedGroupsChange) {
  // Each group gets a value unlike its default, so that both a copy and a missing copy can be
  // seen.
  QmcMetaData src;
  src.iXSoftLimit[0] = -5;
  src.iXSoftLimit[1] = 5;
  src.iYSoftLimit[1] = 7;
  src.iPosRange[kRangeNosepiece][1] = 4;
  src.iControlMode[3] = 2;
  src.sCatalogue.SetObjectiveCount(2);
  src.sCustomCatalogue.SetNameCount(QmcCatalogue::kFilterCubes, 2);
  src.sCustomCatalogue.sNames[QmcCatalogue::kFilterCubes][1].sName = QStringLiteral("GFP");
  src.sPositionName[kNameCondenser][0].sName = QStringLiteral("Ph1");
  src.sPositionName[kNameTurret1][0].sName = QStringLiteral("DAPI");
  src.bXSoftLimitEnable = 0;

  src.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT);
  QmcMetaData dst;
  MergeQmcMetaData(dst, src);
  EXPECT_EQ(dst.iXSoftLimit[0], -5);
  EXPECT_EQ(dst.iXSoftLimit[1], 5);
  // The default upper limit. The Y limits have a bit of their own and do not travel with X, nor
  // does the enable flag of the X limit checked next.
  EXPECT_EQ(dst.iYSoftLimit[1], 375000);
  EXPECT_EQ(dst.bXSoftLimitEnable, 1);
  EXPECT_EQ(dst.uiMetaDataUsageMask, 0u);

  // Bit 3 names the condenser list, bit 1 the first filter turret; bit 4 nothing.
  src.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES) | (1ull << 4) |
                            KA7_USAGE_MASK(KA7_QMC_META_BIT_CUSTOM_CATALOGUE) |
                            KA7_USAGE_MASK(KA7_QMC_META_BIT_X_SOFT_LIMIT_ENABLE);
  // Merges into the same destination, so the X limits of the first step are still in it.
  MergeQmcMetaData(dst, src);
  EXPECT_EQ(dst.sPositionName[kNameCondenser][0].sName, QStringLiteral("Ph1"));
  EXPECT_TRUE(dst.sPositionName[kNameTurret1][0].sName.isEmpty());
  EXPECT_EQ(dst.sCustomCatalogue.sNames[QmcCatalogue::kFilterCubes][1].sName, QStringLiteral("GFP"));
  EXPECT_EQ(dst.bXSoftLimitEnable, 0);

  // The ranges, control modes and the known-parts catalogue never merge.
  src.uiMetaDataUsageMask = ~0ull;
  MergeQmcMetaData(dst, src);
  // The defaults 6 and 1 stay although the source holds 4 and 2. The turret name below does arrive
  // now, which shows that the full mask was applied.
  EXPECT_EQ(dst.iPosRange[kRangeNosepiece][1], 6);
  EXPECT_EQ(dst.iControlMode[3], 1);
  EXPECT_TRUE(dst.sCatalogue.sObjectives.isEmpty());
  EXPECT_EQ(dst.sPositionName[kNameTurret1][0].sName, QStringLiteral("DAPI"));
}

// A change record marks the positions it writes: of a list with marks only
// those merge; a list with none merges whole; the marks themselves never do.
TEST(MergeMetaData, OfAMarkedListOnlyTheMarkedPositionsChange) {
  QmcMetaData src;
  for (int p = 0; p < 8; ++p) {
    src.sObjective[p].sPartCode = QStringLiteral("NEW%1").arg(p + 1);
    src.sPositionName[kNameDICPrism][p].sName = QStringLiteral("D%1").arg(p + 1);
    src.sPositionName[kNameCondenser][p].sName = QStringLiteral("C%1").arg(p + 1);
  }
  src.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES) | KA7_USAGE_MASK(KA7_META_BIT_DIC_PRISM_NAMES) |
                            KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);
  // Bit 0 stands for position 1, so 0x01 and 0x10 are positions 1 and 5, at index 0 and 4.
  src.uiObjectiveMarks = 0x01 | 0x10;              // positions 1 and 5
  src.uiNameMarks[kNameDICPrism] = 0x04;           // position 3
  src.uiNameMarks[kNameTurret1] = 0xFF;            // its bit is not set
  QmcMetaData dst;
  MergeQmcMetaData(dst, src);
  for (int p = 1; p <= 8; ++p) {
    SCOPED_TRACE(p);
    // Both sides are truth values: the code must be empty exactly at the positions without a mark.
    // The condenser list carries no marks and is expected at all eight.
    EXPECT_EQ(dst.sObjective[p - 1].sPartCode.isEmpty(), p != 1 && p != 5);
    EXPECT_EQ(dst.sPositionName[kNameDICPrism][p - 1].sName.isEmpty(), p != 3);
    EXPECT_EQ(dst.sPositionName[kNameCondenser][p - 1].sName, QStringLiteral("C%1").arg(p)) << "no marks: whole";
  }
  // Marks belong to the change record. If they stayed in the destination, a later merge from it
  // would wrongly be cut down to these positions.
  EXPECT_EQ(dst.uiObjectiveMarks, 0);
  EXPECT_EQ(dst.uiNameMarks[kNameDICPrism], 0);
}

TEST(MergeDedicated, PasswordBitChangesOnlyThePassword) {
  QmcDedicated src;
  src.sPassword = QStringLiteral("pw");
  src.sSystemName = QStringLiteral("name");
  src.iSet0204 = 0;
  // The name and iSet0204 also differ in the source, so a merge that took more than the password
  // would show in the checks below.
  src.uiDedicatedUsageMask = QMC_DEDICATED_MASK_PASSWORD;
  QmcDedicated dst;
  MergeQmcDedicated(dst, src);
  EXPECT_EQ(dst.sPassword, QStringLiteral("pw"));
  EXPECT_TRUE(dst.sSystemName.isEmpty());
  EXPECT_EQ(dst.iSet0204, 1);
  EXPECT_EQ(dst.uiDedicatedUsageMask, 0u);
}

TEST(MergeDedicated, GroupsOfBothMasks) {
  QmcDedicated src;
  src.iSet0318[9][2] = 5;
  src.iSet1220 = 3;
  src.iSet1220Table[1][5] = 4;
  src.iSet1200[1] = 8;
  src.iSet032C = 6;
  src.iSetLast = 1;
  src.iSet1324 = 9;
  src.sSlot[5].bFlag[6] = 1;
  src.sPartCodeTable[60].sPartCode = QStringLiteral("Inverted");
  src.sUnit[1][5].sName = QStringLiteral("LED");
  src.rCropBertrand = QRect(1, 1, 2, 2);
  // The order is kind, Z, X, Y, as the cases for bits 60 and 61 show: Z is 10, X is 20 and Y is
  // 30.
  src.sStoredPos[1] = MemoryXYZ{2, 10, 20, 30};

  struct Case {
    // Here b goes into the first usage mask and m into the second. The same bit number means
    // different groups in the two, so a case sets one and leaves the other at 0.
    uint64_t b, m;
    std::function<bool(const QmcDedicated&)> changed;
  };
  const Case cases[] = {
      {1ull << 14, 0, [](const QmcDedicated& d) { return d.iSet0318[9][2] == 5; }},
      {1ull << 27, 0, [](const QmcDedicated& d) { return d.iSet1220 == 3 && d.iSet1220Table[1][5] == 4; }},
      {1ull << 23, 0, [](const QmcDedicated& d) { return d.iSet1200[1] == 8 && d.iSet1200[0] == 0; }},
      {0, 1ull << 0, [](const QmcDedicated& d) { return d.iSet032C == 6; }},
      {0, 1ull << 8, [](const QmcDedicated& d) { return d.iSetLast == 1; }},
      {0, 1ull << 3, [](const QmcDedicated& d) { return d.iSet1324 == 9; }},
      {1ull << 54, 0, [](const QmcDedicated& d) { return d.sSlot[5].bFlag[6] == 1; }},
      {1ull << 18, 0,
       [](const QmcDedicated& d) {
         // Bit 18 carries two tables at once, the part codes and the units.
         return d.sPartCodeTable[60].sPartCode == QStringLiteral("Inverted") &&
                d.sUnit[1][5].sName == QStringLiteral("LED");
       }},
      {1ull << 59, 0, [](const QmcDedicated& d) { return d.rCropBertrand == QRect(1, 1, 2, 2); }},
      {1ull << 60, 0,
       [](const QmcDedicated& d) { return d.sStoredPos[1].iZ == 10 && d.sStoredPos[1].iX == -999999; }},
      {1ull << 61, 0,
       [](const QmcDedicated& d) {
         // Z and the XY pair of a stored position have separate bits, 60 and 61. The part not
         // asked for keeps -999999, the value of a default record.
         return d.sStoredPos[1].iX == 20 && d.sStoredPos[1].iY == 30 && d.sStoredPos[1].iZ == -999999;
       }},
  };
  for (const Case& c : cases) {
    src.uiDedicatedUsageMask = c.b;
    src.uiDedicatedUsageMask2 = c.m;
    // A fresh record for each case, or the groups of the earlier cases would hide a wrong copy.
    QmcDedicated dst;
    MergeQmcDedicated(dst, src);
    EXPECT_TRUE(c.changed(dst)) << std::hex << c.b << " " << c.m;
    EXPECT_EQ(dst.sStoredPos[1].iPosKind, 0);  // kinds travel with no bit
  }
  // No bit, no change.
  src.uiDedicatedUsageMask = src.uiDedicatedUsageMask2 = 0;
  QmcDedicated dst;
  MergeQmcDedicated(dst, src);
  EXPECT_EQ(dst.iSet0318[9][2], 0);
  EXPECT_EQ(dst.iSetLast, 0);
}

TEST(MergeDedicated, BodyInformationWholeOrByItsOwnMask) {
  QmcDedicated src;
  src.sBodyInfo.sVersion = QStringLiteral("V1.21");
  src.sBodyInfo.sIPv4Address = QStringLiteral("10.0.0.2");
  src.sBodyInfo.iDHCP = 1;
  src.sBodyInfo.iIPVersion = 2;
  // The body information has its own item mask, read while bit 17 is clear. Item 5 is the DHCP
  // switch, so the version, the address and the IP version stay behind at first.
  src.sBodyInfo.uiInfoMask = 1ull << 5;

  QmcDedicated dst;
  MergeQmcDedicated(dst, src);  // bit 17 clear: only the DHCP switch
  EXPECT_EQ(dst.sBodyInfo.iDHCP, 1);
  EXPECT_TRUE(dst.sBodyInfo.sIPv4Address.isEmpty());
  EXPECT_TRUE(dst.sBodyInfo.sVersion.isEmpty());
  EXPECT_EQ(dst.sBodyInfo.iIPVersion, 1);

  // Bit 17 takes the whole body information. The item mask is cleared to show that it does not
  // hold anything back in this case.
  src.uiDedicatedUsageMask = 1ull << 17;
  src.sBodyInfo.uiInfoMask = 0;
  MergeQmcDedicated(dst, src);
  EXPECT_EQ(dst.sBodyInfo.sVersion, QStringLiteral("V1.21"));
  EXPECT_EQ(dst.sBodyInfo.sIPv4Address, QStringLiteral("10.0.0.2"));
  EXPECT_EQ(dst.sBodyInfo.iIPVersion, 2);
}

// Which mask bit moves a turret shutter depends on the assignment in g_sDedicated: 1 goes with bit
// 10, 2 with bit 11 and 3 with bit 12. With 2 and 1 assigned, bit 11 copies shutter A and leaves B
// at its initial -1.
TEST(MergeModes, TurretShutterFollowsTheLiveAssignment) {
  QmcModeData src;
  InitQmcModeData(src);
  src.sEntry[0].iShutterA = 1;
  src.sEntry[0].iShutterB = 1;
  src.sEntry[0].sName = QStringLiteral("FL");
  src.sEntry[0].iBrisaPos[3] = 40;
  struct Case {
    int assignment1, assignment2;
    uint64_t mask;
    int expectA, expectB;
  };
  const Case cases[] = {
      {2, 1, 1ull << 11, 1, -1},               // dia shutter bit: turret 1 only
      {2, 1, 1ull << 10, -1, 1},               // epi shutter bit: turret 2 only
      {0, 3, (1ull << 10) | (1ull << 11), -1, -1},  // no assignment copies nothing
      {3, 3, 1ull << 12, 1, 1},
  };
  for (const Case& c : cases) {
    // Must exist before the merge below, which looks the assignment up at that moment.
    ScopedDedicatedShutters scope(c.assignment1, c.assignment2);
    src.sEntry[0].uiDataUsageMask = c.mask;
    QmcModeData dst;
    InitQmcModeData(dst);
    MergeQmcModeData(dst, src);
    EXPECT_EQ(dst.sEntry[0].iShutterA, c.expectA) << c.assignment1;
    EXPECT_EQ(dst.sEntry[0].iShutterB, c.expectB) << c.assignment2;
    EXPECT_EQ(dst.sEntry[0].sName, QStringLiteral("MD1."));
  }
  src.sEntry[0].uiDataUsageMask = KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME) | KA7_USAGE_MASK(KA7_QMC_BIT_BRISA_POS);
  // The bits that count are those of the individual entries, set in the line above; with them the
  // name and the Brisa positions are copied although this mask is 0.
  src.uiDataUsageMask = 0;  // the record's own mask is not read
  QmcModeData dst;
  InitQmcModeData(dst);
  MergeQmcModeData(dst, src);
  EXPECT_EQ(dst.sEntry[0].sName, QStringLiteral("FL"));
  EXPECT_EQ(dst.sEntry[0].iBrisaPos[3], 40);
}

// The reference mask chooses the groups to compare and the mask of the second record receives the
// result. The custom catalogue is reported although it is equal, and the X soft limit is not
// although it differs.
TEST(DiffRecords, MetaDataComparesTheUsedPositionsOnly) {
  QmcMetaData ref;
  ref.uiMetaDataUsageMask = KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES) | KA7_USAGE_MASK(KA7_META_BIT_MOSA1_NAMES) |
                            KA7_USAGE_MASK(KA7_META_BIT_LED_WAVELENGTHS) |
                            KA7_USAGE_MASK(KA7_QMC_META_BIT_CUSTOM_CATALOGUE) |
                            KA7_USAGE_MASK(KA7_META_BIT_X_SOFT_LIMIT);
  QmcMetaData rec = ref;
  // Index 6 and 7 are objectives 7 and 8, past the six that are compared. The display text, the
  // second Mosa1 name and wavelength index 5 are likewise left out of the comparison.
  rec.sObjective[6].sPartCode = QStringLiteral("OBJ00007");
  rec.sObjective[7].sPartCode = QStringLiteral("OBJ00008");
  rec.sObjective[2].sDisplay = QStringLiteral("other display");
  rec.sPositionName[kNameMosa1][1].sName = QStringLiteral("second");
  rec.iLedWavelength[5] = 700;
  rec.iXSoftLimit[0] = 3;
  DiffMetaData(ref, rec);
  EXPECT_EQ(rec.uiMetaDataUsageMask, KA7_USAGE_MASK(KA7_QMC_META_BIT_CUSTOM_CATALOGUE));

  // Index 5 is the sixth and last objective compared. With the first Mosa1 name and wavelength
  // index 3, each of the three lists now has a difference that counts.
  rec.sObjective[5].sPartCode = QStringLiteral("OBJ00006");
  rec.sPositionName[kNameMosa1][0].sName = QStringLiteral("first");
  rec.iLedWavelength[3] = 600;
  // A real difference, but its bit is missing from the reference mask, so it must not appear in
  // the result.
  rec.sPositionName[kNameTurret1][0].sName = QStringLiteral("not masked in ref");
  DiffMetaData(ref, rec);
  EXPECT_EQ(rec.uiMetaDataUsageMask,
            KA7_USAGE_MASK(KA7_META_BIT_OBJECTIVES) | KA7_USAGE_MASK(KA7_META_BIT_MOSA1_NAMES) |
                KA7_USAGE_MASK(KA7_META_BIT_LED_WAVELENGTHS) | KA7_USAGE_MASK(KA7_QMC_META_BIT_CUSTOM_CATALOGUE));
}

// Each list is compared over exactly as many positions as its device has: a
// difference at the last of them counts, one just beyond it does not.
TEST(DiffRecords, MetaDataComparesEachListUpToItsPositionCount) {
  const struct {
    int list;
    int count;
  } table[] = {
      {kNameCondenser, 7}, {kNameTurret1, 6}, {kNameTurret2, 6}, {kNameBarrier1, 7},
      {kNameBarrier2, 7},  {kNameLightPath, 4}, {kNameExPhase, 4}, {kNameMosa1, 1},
      {kNameMosa2, 1},     {kNameDICPrism, 6}, {kNameZoom, 2},    {kNameDSC, 8},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.list);
    // The bit comes from the same mapping the lists use, so the table needs just the list and its
    // count.
    const int bit = MetaDataBitOfNameList(row.list);
    QmcMetaData ref;
    ref.uiMetaDataUsageMask = 1ull << bit;
    QmcMetaData rec = ref;
    // The last position of the device, for instance index 6 of the seven condenser places. It must
    // mark the bit, and index 7 further down must not.
    rec.sPositionName[row.list][row.count - 1].sName = QStringLiteral("changed");
    DiffMetaData(ref, rec);
    EXPECT_EQ(rec.uiMetaDataUsageMask, 1ull << bit);
    // A list with eight places in use has no entry after the last one, so the second half would
    // read outside it.
    if (row.count < 8) {
      rec = ref;
      rec.sPositionName[row.list][row.count].sName = QStringLiteral("changed");
      DiffMetaData(ref, rec);
      EXPECT_EQ(rec.uiMetaDataUsageMask, 0u);
    }
  }
  // Objectives 1 to 6.
  QmcMetaData ref;
  ref.uiMetaDataUsageMask = 1;
  QmcMetaData rec = ref;
  // Objectives have no entry in the table above, so the same pair of checks is repeated for them:
  // index 5 counts and index 6 does not.
  rec.sObjective[5].sPartCode = QStringLiteral("changed");
  DiffMetaData(ref, rec);
  EXPECT_EQ(rec.uiMetaDataUsageMask, 1u);
  rec = ref;
  rec.sObjective[6].sPartCode = QStringLiteral("changed");
  DiffMetaData(ref, rec);
  EXPECT_EQ(rec.uiMetaDataUsageMask, 0u);
}

TEST(DiffRecords, DedicatedKeepsTheSecondMaskAndSkipsExcludedGroups) {
  QmcDedicated ref;
  ref.uiDedicatedUsageMask = (1ull << 17) | (1ull << 34) | (1ull << 27) | (1ull << 18) | (1ull << 0) |
                             QMC_DEDICATED_MASK_PASSWORD;
  ref.uiDedicatedUsageMask2 = 1ull << 8;
  // The copy also takes over the mask of the reference, so the 0 expected after the first
  // comparison shows that the first mask is rewritten and not added to.
  QmcDedicated rec = ref;
  // The second mask behaves differently: bit 4, set beforehand, survives both comparisons, and bit
  // 8 is added to it in the second.
  rec.uiDedicatedUsageMask2 = 1ull << 4;
  rec.sBodyInfo.sVersion = QStringLiteral("V9");
  rec.iSet1318 = 5;
  rec.iSet1220Table[1][0] = 5;       // second row: not compared
  rec.sPartCodeTable[5].sPartCode = QStringLiteral("not an equipment item");
  rec.sUnit[0][0].sName = QStringLiteral("unit entries are not compared");
  rec.sPassword = QStringLiteral("left to DiffSysData");
  DiffDedicated(ref, rec);
  EXPECT_EQ(rec.uiDedicatedUsageMask, 0u);
  EXPECT_EQ(rec.uiDedicatedUsageMask2, 1ull << 4);

  // From here on the differences count: iSetLast has bit 8 of the second mask, the first row of
  // iSet1220Table bit 27, item 60 of the part codes bit 18 and iSet0204 bit 0.
  rec.iSetLast = 1;
  rec.iSet1220Table[0][5] = 2;
  // A changed kind marks the part codes as a changed text would; item 60 is among the items
  // compared, unlike item 5 above.
  rec.sPartCodeTable[60].iPartKind = 1;
  rec.iSet0204 = 0;
  DiffDedicated(ref, rec);
  EXPECT_EQ(rec.uiDedicatedUsageMask, (1ull << 27) | (1ull << 18) | (1ull << 0));
  EXPECT_EQ(rec.uiDedicatedUsageMask2, (1ull << 4) | (1ull << 8));
}

TEST(DiffRecords, SysDataMarksDifferencesAndNeverLogsThePassword) {
  QStringList lines;
  // The sink keeps a reference to the local list, so it has to be removed before this test ends.
  SetModelLogSink([&](const QString& text, int) { lines << text; });
  QmcDedicated ref;
  ref.uiDedicatedUsageMask = QMC_DEDICATED_MASK_SYSTEM_NAME | QMC_DEDICATED_MASK_PASSWORD |
                             QMC_DEDICATED_MASK_CROP;
  ref.sPassword = QStringLiteral("live-secret");
  QmcDedicated rec;
  // A leftover bit that must be gone afterwards, because the mask is built anew from the
  // differences.
  rec.uiDedicatedUsageMask = 1;
  rec.sPassword = QStringLiteral("file-secret");
  rec.sAssistCameraMAC = QStringLiteral("00.11.22.33.44.55");  // bit 58 not in ref
  rec.rCropBertrand = QRect(0, 0, 1, 1);
  DiffSysData(ref, rec);
  SetModelLogSink({});
  // The system name was asked for but is empty in both records, and the camera address differs but
  // was not asked for; neither is marked.
  EXPECT_EQ(rec.uiDedicatedUsageMask, QMC_DEDICATED_MASK_PASSWORD | QMC_DEDICATED_MASK_CROP);
  // Checked with ASSERT so that an empty log cannot slip through the loop, which would then test
  // nothing.
  ASSERT_EQ(lines.size(), 5);
  for (const QString& line : lines) {
    EXPECT_TRUE(line.startsWith(QStringLiteral("DiffSysData:")));
    // Both passwords contain this word, so one search covers the live value and the one from the
    // file.
    EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
  }
}

// The name is reported although its bit is missing from the reference mask. The other fields need
// their bit, and a shutter in addition needs an assignment that matches it.
TEST(DiffRecords, ModeEntryNameAlwaysComparedValuesByTheReferenceMask) {
  // Turret 1 has the dia shutter and turret 2 none. The difference in iShutterA therefore becomes
  // the dia bit, while the one in iShutterB leads to no bit, not even the aux bit that the
  // reference asks for.
  ScopedDedicatedShutters scope(2, 0);
  QmcModeEntry ref;
  ref.sName = QStringLiteral("A");
  ref.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE) | KA7_USAGE_MASK(KA7_QMC_BIT_BRISA_SWITCH) |
                        KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA) | KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_AUX);
  QmcModeEntry rec = ref;
  rec.sName = QStringLiteral("a");
  rec.iNosepiece = 2;
  rec.iBrisaSwitch[2] = 1;
  rec.iZoom = 2;  // bit 21 not in the reference mask
  rec.iShutterA = 1;
  rec.iShutterB = 1;  // turret 2 has no shutter assigned
  DiffModeEntry(ref, rec);
  EXPECT_EQ(rec.uiDataUsageMask, KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME) | KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE) |
                                     KA7_USAGE_MASK(KA7_QMC_BIT_BRISA_SWITCH) |
                                     KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA));

  QmcModeData refModes;
  InitQmcModeData(refModes);
  QmcModeData recModes = refModes;
  // The mask of the record as a whole is reset to 0; the findings are in the masks of the entries.
  recModes.uiDataUsageMask = 5;
  // Differs from the initial name just by the missing full stop, which is enough to mark entry 4.
  recModes.sEntry[4].sName = QStringLiteral("MD5");
  DiffModeData(refModes, recModes);
  EXPECT_EQ(recModes.uiDataUsageMask, 0u);
  EXPECT_EQ(recModes.sEntry[4].uiDataUsageMask, KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME));
  EXPECT_EQ(recModes.sEntry[3].uiDataUsageMask, 0u);
}

// Modes read from a file go to the body whole: an entry that differs in one
// unit is marked with every unit of the body's modes, those it leaves unset
// included; a name alone stays a name; an equal entry is not marked.
TEST(DiffRecords, ModesToBeSentWholeAreMarkedWithEveryUnit) {
  ScopedDedicatedShutters scope(1, 0);
  // The units the body's modes can hold, given to the comparison as the mask of the live record as
  // a whole.
  const uint64_t units = (1ull << 3) | (1ull << 8) | (1ull << 10) | (1ull << 26) | (1ull << 27) | (1ull << 34);
  QmcModeData live;
  InitQmcModeData(live);
  live.uiDataUsageMask = units;
  for (QmcModeEntry& e : live.sEntry) {
    // No live entry has this bit, so a comparison by the entry mask alone would miss a DIC prism
    // set in the file.
    e.uiDataUsageMask = units & ~KA7_USAGE_MASK(KA7_DATA_BIT_DIC_PRISM);  // the DIC prism unset in every mode
    e.iNosepiece = 2;
    e.iCondenser = 1;
    e.iDIALampSwitch = 1;
    e.iDIALampPos = 40;
  }
  QmcModeData file = live;
  file.sEntry[0].iDIALampPos = 60;             // one unit
  file.sEntry[1].sName = QStringLiteral("BF");  // the name alone
  file.sEntry[2].iDICPrism = 1;                 // a unit the body's entry leaves unset
  DiffModeDataWhole(live, file);
  // One changed lamp position marks all units, including the DIC prism that the live entry leaves
  // unset. This differs from DiffModeData, where a changed name marked the name bit alone.
  EXPECT_EQ(file.sEntry[0].uiDataUsageMask, units);
  EXPECT_EQ(file.sEntry[1].uiDataUsageMask, KA7_USAGE_MASK(KA7_QMC_BIT_MODE_NAME));
  EXPECT_EQ(file.sEntry[2].uiDataUsageMask, units);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(file.sEntry[i].uiDataUsageMask, 0u) << i;
  EXPECT_EQ(file.uiDataUsageMask, 0u);
  // What the send then merges into the mirror is the whole entry.
  MergeQmcModeData(live, file);
  // The merge follows the marks just computed: 60 replaces 40, and the DIC prism of entry 2
  // arrives because its bit is in the full set.
  EXPECT_EQ(live.sEntry[0].iDIALampPos, 60);
  EXPECT_EQ(live.sEntry[2].iDICPrism, 1);
}

// Which of the asked groups hold other values: a name, a description, a
// crop rectangle, a network item; groups not asked for are not reported, and
// the part codes and the whole body information always count as changed.
TEST(DiffRecords, GroupsDifferingByBit) {
  QmcMetaData a, b;
  b.sPositionName[kNameBarrier1][3].sDescription = QStringLiteral("Empty");
  b.iLedWavelength[2] = 470;
  // The eighth objective counts here, whereas DiffMetaData stops at the sixth. Expected are bit 5
  // for the barrier description, bit 14 for the wavelength and bit 0 for this one.
  b.sObjective[7].sPartCode = QStringLiteral("X");
  EXPECT_EQ(MetaDataGroupsDiffering(a, b, ~0ull), (1ull << 5) | (1ull << 14) | 1ull);
  // Asks for two neighbouring groups that are equal in both records; the groups that do differ
  // must not leak into the answer.
  EXPECT_EQ(MetaDataGroupsDiffering(a, b, (1ull << 6) | (1ull << 15)), 0u);

  QmcDedicated x, y;
  y.sSystemName = QStringLiteral("Bench");
  y.rCropBertrand = QRect(1, 2, 3, 4);
  y.iSet1228Table[2][5] = 9;
  y.sBodyInfo.iDHCP = 1;
  y.iSet032C = 3;
  // The three parts are the first mask, the second mask and the items of the body information. Bit
  // 57 and item 0 are asked for as well but hold equal values, so they have to drop out.
  const DedicatedBits asked{(1ull << 56) | (1ull << 57) | (1ull << 59) | (1ull << 29) | (1ull << 17) | (1ull << 18),
                            1ull, (1ull << 5) | (1ull << 0)};
  const DedicatedBits changed = DedicatedGroupsDiffering(x, y, asked);
  EXPECT_EQ(changed.mask, (1ull << 56) | (1ull << 59) | (1ull << 29) | (1ull << 17) | (1ull << 18));
  EXPECT_EQ(changed.mask2, 1ull);
  EXPECT_EQ(changed.infoItems, 1ull << 5);
  // A record compared with itself still reports bits 17 and 18, so a caller cannot take an empty
  // answer for granted when it asks for them.
  EXPECT_EQ(DedicatedGroupsDiffering(x, x, asked).mask, (1ull << 17) | (1ull << 18));
}

TEST(DiffRecords, TextDiffersIsExact) {
  EXPECT_FALSE(TextDiffers(QStringLiteral("OPEN"), QStringLiteral("OPEN")));
  EXPECT_TRUE(TextDiffers(QStringLiteral("OPEN"), QStringLiteral("open")));
  EXPECT_TRUE(TextDiffers(QStringLiteral("OPEN"), QStringLiteral("OPEN ")));
  // A null QString and an empty one compare equal in Qt, so a field that was never set does not
  // differ from one set to no text.
  EXPECT_FALSE(TextDiffers(QString(), QStringLiteral("")));
}

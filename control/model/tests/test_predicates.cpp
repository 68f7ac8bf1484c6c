// Current-position and record predicates, the unit a programmable function
// acts on, and the small conversions and display texts.
#include "AccessoryMask.h"
#include "Ka7StatusPages.h"
#include "ModelFixture.h"
#include "PositionNames.h"
#include "PositionPredicates.h"
#include "PrgFuncDevices.h"
#include "SystemRequests.h"
#include "TurretQueries.h"

namespace {
class PredicateTest : public ModelTest {};

// Makes nosepiece position 1 current and returns its record. Positions count from 1 and the array
// from 0, so position 1 is sObjective[0]. The reference lets a test change the record that the
// predicates then read.
QmcObjective& CurrentObjective() {
  g_sData.iNosepiece = 1;
  return g_sMetaData.sObjective[0];
}
}  // namespace

TEST_F(PredicateTest, CurrentNameClasses) {
  SetNames(kNameCondenser, kRangeCondenser, {"OPEN", "---", "ND", "nd", "Ph1"});
  struct Case {
    int position;
    bool nd;
    bool filter;
  };
  // Position 2, "---", counts as ND but not as a filter, and "ND" at 3 counts as both. "nd" at 4
  // is just a filter, since the ND test minds case. Position 9 lies past the five names and is
  // neither.
  for (const Case c : {Case{1, true, false}, Case{2, true, false}, Case{3, true, true}, Case{4, false, true},
                       Case{5, false, true}, Case{9, false, false}}) {
    g_sData.iCondenser = c.position;
    EXPECT_EQ(IsCondenserND(), c.nd) << c.position;
    EXPECT_EQ(IsCondenserPositionFilter(), c.filter) << c.position;
  }
  SetNames(kNameTurret1, kRangeTurret1, {"ANALYZER", "OPEN"});
  g_sData.iTurret1Pos = 1;
  EXPECT_TRUE(IsTurret1PositionFilter());
  EXPECT_TRUE(IsTurret1PositionAnalyzer());
  EXPECT_FALSE(IsTurret1OpenNow());
  // The position is passed in here, so the answer does not depend on iTurret1Pos, which still
  // stands at the analyzer. Position 3 has no name and is not open.
  EXPECT_TRUE(IsTurret1PositionOpen(2));
  EXPECT_FALSE(IsTurret1PositionOpen(3));
  g_sData.iTurret1Pos = 2;
  EXPECT_TRUE(IsTurret1OpenNow());
}

TEST_F(PredicateTest, NameScansHonourTheValidityBits) {
  // The last argument withholds the validity bits. Without them the names are not relied on and
  // the scan answers true; the same two names with their bits set give false below.
  SetNames(kNameBarrier1, kRangeBarrier1, {"EM1", "EM2"}, false);
  EXPECT_TRUE(HasOpenBarrier1Position());
  SetNames(kNameBarrier1, kRangeBarrier1, {"EM1", "EM2"});
  EXPECT_FALSE(HasOpenBarrier1Position());
  SetNames(kNameBarrier1, kRangeBarrier1, {"EM1", "Empty"});
  EXPECT_TRUE(HasOpenBarrier1Position());
  SetNames(kNameBarrier1, kRangeBarrier1, {"EM1", "-----"});
  EXPECT_FALSE(HasOpenBarrier1Position());  // blank is not open here
  // For the condenser an "ND" position is enough to count as open, though none is named "OPEN".
  SetNames(kNameCondenser, kRangeCondenser, {"N1", "ND"});
  EXPECT_TRUE(HasOpenCondenserPosition());
  // With the first position raised to 5 the scan has nothing to visit, so the "ND" that was found
  // a moment ago no longer counts.
  g_sMetaData.iPosRange[kRangeCondenser][0] = 5;  // empty range
  EXPECT_FALSE(HasOpenCondenserPosition());
}

TEST_F(PredicateTest, ObjectiveMountedSkipsTheCollarUnitsPosition) {
  // The objective records count only while the usage mask marks them. The last step clears the
  // mask and expects false with the 40x record still in place.
  g_sMetaData.uiMetaDataUsageMask |= 1;
  // Clearing the magnifications leaves one mounted objective, at index 4. That is position 5, the
  // one the collar unit hides, so the answer turns on that position alone.
  for (QmcObjective& o : g_sMetaData.sObjective) o.dMagnification = 0;
  g_sMetaData.sObjective[4].dMagnification = 40;
  g_sMetaData.sObjective[4].dNA = 0.75;
  EXPECT_TRUE(HasObjectiveMounted());
  // Both bytes must be 0x11 for position 5 to be skipped. When the second goes back to 0x10 the
  // objective counts again.
  link.pages[3][5] = 0x11;
  link.pages[3][6] = 0x11;
  EXPECT_FALSE(HasObjectiveMounted());
  link.pages[3][6] = 0x10;
  EXPECT_TRUE(HasObjectiveMounted());
  g_sMetaData.uiMetaDataUsageMask = 0;
  EXPECT_FALSE(HasObjectiveMounted());
}

TEST_F(PredicateTest, CondenserConditions) {
  SetNames(kNameCondenser, kRangeCondenser, {"OPEN", "NR", "Ph2"});
  // "N1" is on no position, so the answer rests on the second kind, "NR". Case matters: "nr" does
  // not find "NR", and an empty second kind finds nothing.
  EXPECT_TRUE(HasCondenserPositionForObjective(QStringLiteral("N1"), QStringLiteral("NR")));
  EXPECT_FALSE(HasCondenserPositionForObjective(QStringLiteral("N1"), QStringLiteral("nr")));
  EXPECT_FALSE(HasCondenserPositionForObjective(QStringLiteral("N1"), QString()));
  EXPECT_TRUE(HasCondenserPositionForObjective(QStringLiteral("NR"), QString()));
  SetNames(kNameCondenser, kRangeCondenser, {"OPEN", "nr"});
  // "nr" counts as a DIC kind; the condenser name is then searched as written.
  EXPECT_TRUE(HasCondenserPositionForObjective(QStringLiteral("N1"), QStringLiteral("nr")));
  // Part of a name is enough: "OP" is found in "OPEN".
  EXPECT_TRUE(HasCondenserPositionForEither(QStringLiteral("X"), QStringLiteral("OP")));
  // An empty text is contained in any name, so the nothing after the slash must not be searched
  // for, or this would be true.
  EXPECT_FALSE(HasCondenserPositionFor(QStringLiteral("N1/")));
}

TEST_F(PredicateTest, ObjectiveToCondenserMatching) {
  SetNames(kNameCondenser, kRangeCondenser, {"OPEN", "N2", "PhL", "Vrex20x"});
  QmcObjective& o = CurrentObjective();
  o.sDICType = QStringLiteral("N2");
  g_sData.iCondenser = 2;
  // The marker text shows whether the call wrote to its output: a match replaces it, and the two
  // failures below must leave it alone.
  QString out = QStringLiteral("kept");
  EXPECT_EQ(IsCondenserMatchingObjectiveDIC(false, out), 1);
  EXPECT_EQ(out, QStringLiteral("N2"));
  out = QStringLiteral("kept");
  EXPECT_EQ(IsCondenserMatchingObjectiveDIC(true, out), 0);  // no second kind
  EXPECT_EQ(out, QStringLiteral("kept"));
  g_sData.iCondenser = 9;
  EXPECT_EQ(IsCondenserMatchingObjectiveDIC(false, out), 0);
  EXPECT_EQ(out, QStringLiteral("kept"));

  g_sData.iCondenser = 3;
  // The ring text is split at the slash and either part may match. Position 3 is "PhL", so the
  // second part decides. The parts are handed back even when nothing matches, as the next case
  // shows.
  o.sPhaseRing = QStringLiteral("Ph3/PhL");
  QStringList parts;
  EXPECT_EQ(GetObjectivePhaseMatch(parts), 1);
  EXPECT_EQ(parts, (QStringList{"Ph3", "PhL"}));
  o.sPhaseRing = QStringLiteral("Ph3/");
  EXPECT_EQ(GetObjectivePhaseMatch(parts), 0);  // the empty part matches nothing
  EXPECT_EQ(parts, (QStringList{"Ph3", ""}));

  g_sData.iCondenser = 4;
  // The condenser name looked for is built from the objective's "20x" as "Vrex20x", which is
  // position 4.
  o.sVrex = QStringLiteral("20x");
  EXPECT_TRUE(IsCondenserMatchingVrexObjective(out));
  EXPECT_EQ(out, QStringLiteral("Vrex20x"));
  o.sVrex = QStringLiteral("60x");  // no key for 60x
  EXPECT_FALSE(IsCondenserMatchingVrexObjective(out));
  // Unlike the DIC check, a failed Vrex check empties the output.
  EXPECT_EQ(out, QString());

  SetNames(kNameExPhase, kRangeTubeBaseTurret, {"OPEN", "40x Ph3"});
  g_sData.iTubeBaseTurret = 2;
  o.sExPhase = QStringLiteral("Ph3");
  // The position is named "40x Ph3" and the objective asks for "Ph3", so containing the text is
  // enough. The output is the objective's text, not the position's name.
  EXPECT_TRUE(IsExphMatchingObjective(out));
  EXPECT_EQ(out, QStringLiteral("Ph3"));
}

// The earlier build named the rings "ExPh10", "ExPh40", "ExPh100", where
// objectives name "10x", "40x", "100x": a tube base named so still finds the
// ring of each objective, and only the ring of its own magnification.
TEST_F(PredicateTest, RingsNamedTheEarlierWayPairWithTheirObjectives) {
  QmcObjective& o = CurrentObjective();
  o.uiFlags = 0x80;
  struct Case {
    const char* names[4];
    const char* ring;
    int position;  // the position that pairs, 0 for none
  };
  // "ExPh10" does not contain "10x", so a plain search of the names would miss the first three
  // rows; they need the pairing of the earlier names. "ExPh100x" does contain "100x" and is found
  // without it.
  const Case cases[] = {
      {{"OPEN", "ExPh10", "ExPh40", "ExPh100"}, "10x", 2},
      {{"OPEN", "ExPh10", "ExPh40", "ExPh100"}, "40x", 3},
      {{"OPEN", "ExPh10", "ExPh40", "ExPh100"}, "100x", 4},
      {{"OPEN", "ExPh10x", "ExPh40x", "ExPh100x"}, "100x", 4},
      {{"OPEN", "ExPh10", "ExPh40", "ExPh100"}, "20x", 0},
      {{"OPEN", "ExPh100", "ExPh40", "ExPh10"}, "10x", 4},   // not the 100x ring before it
      {{"OPEN", "exph10", "ExPh10 old", "ExPh1"}, "10x", 0},  // only the earlier build's exact names
      {{"OPEN", "ExPh10", "ExPh40", "ExPh100"}, "Ph3", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ring) + " on " + c.names[1] + "," + c.names[2] + "," + c.names[3]);
    SetNames(kNameExPhase, kRangeTubeBaseTurret, {c.names[0], c.names[1], c.names[2], c.names[3]});
    o.sExPhase = QString::fromLatin1(c.ring);
    EXPECT_EQ(FindExphPosition(o.sExPhase), c.position);
    // The search and the check of the current position must agree. Each of the four positions is
    // made current in turn, and just the paired one may match; with an expected position of 0,
    // none may.
    for (int p = 1; p <= 4; ++p) {
      g_sData.iTubeBaseTurret = p;
      QString out;
      EXPECT_EQ(IsExphMatchingObjective(out), p == c.position) << "position " << p;
      // The output holds the objective's ring text whether or not the position matched.
      EXPECT_EQ(out, o.sExPhase);
    }
  }
}

TEST_F(PredicateTest, EpiUnitSides) {
  // The side names are accepted in different cases: "LEFT" gives side 1 and "Front" gives side 3.
  // Unit numbers 0 and 6 give 0, meaning no side.
  g_sMetaData.sPositionName[kNameDSC][1].sName = QStringLiteral("LEFT");
  g_sMetaData.sPositionName[kNameDSC][2].sName = QStringLiteral("Front");
  EXPECT_EQ(GetEpiUnitSide(g_sMetaData, 2), 3);
  EXPECT_EQ(GetEpiUnitSide1(g_sMetaData), 1);
  EXPECT_EQ(GetEpiUnitSide(g_sMetaData, 6), 0);
  EXPECT_EQ(GetEpiUnitSide(g_sMetaData, 0), 0);
  // The type checks follow from the same two names: sides 1 and 3 are present, side 2 is not.
  EXPECT_TRUE(HasEpiUnitType1());
  EXPECT_TRUE(HasEpiUnitType3());
  EXPECT_FALSE(HasEpiUnitType2());
}

TEST_F(PredicateTest, RecordPredicates) {
  QmcData d;
  EXPECT_FALSE(AnyEpiLedSwitchOn(d));
  d.iEpiLedSwitch[3] = 1;
  EXPECT_TRUE(AnyEpiLedSwitchOn(d));
  // A Brisa switch value of 2 does not count as on, so the check is not simply for a value other
  // than zero.
  d.iBrisaSwitch[0] = 2;
  EXPECT_FALSE(AnyBrisaSwitchOn(d));
  QmcModeData m;
  InitQmcModeData(m);
  EXPECT_FALSE(AnyModeEntryUsed(m));
  // One bit in the mask of the last entry is enough, so the scan has to reach index 7.
  m.sEntry[7].uiDataUsageMask = 0x10;
  EXPECT_TRUE(AnyModeEntryUsed(m));
  QmcMetaData a;
  QmcMetaData b;
  EXPECT_TRUE(IsSameControlModes(a, b));
  b.iControlMode[14] = 2;
  EXPECT_FALSE(IsSameControlModes(a, b));
}

TEST_F(PredicateTest, FunctionDevices) {
  PrgFuncTable table;
  // Adds a row with just the fields the device lookup needs; a row without a subcategory gets the
  // blank "-----".
  auto add = [&](int n, const char* category, const char* sub = "-----") {
    PrgFuncRow row;
    row.iNumber = n;
    row.sCategory = QLatin1String(category);
    row.sSubCategory = QLatin1String(sub);
    table.rows << row;
  };
  add(151, "Main Branch");
  add(152, "Main Branch");
  add(111, "External Shutter", "Shutter1");
  add(112, "External Shutter", "Other");
  add(115, "Condenser Shutter");
  add(120, "FL Shutter", "Shutter2");
  add(130, "X-PRONO");
  add(131, "nosepiece");
  // Both rows share the category "Main Branch", so the function number has to tell branch 1 from
  // branch 2.
  EXPECT_EQ(GetDeviceNames(table, 151), ACC_MOSA_MAIN_BRANCH1);
  EXPECT_EQ(GetDeviceNames(table, 152), ACC_MOSA_MAIN_BRANCH2);
  // What "Shutter1" stands for depends on the dedicated settings: with iShutterTurret1 at 2 it is
  // the DIA shutter, with 0 it is no device. The subcategory "Other" gives 0 as well.
  g_sDedicated.iShutterTurret1 = 2;
  EXPECT_EQ(GetDeviceNames(table, 111), ACC_SHUTTER_DIA);
  g_sDedicated.iShutterTurret1 = 0;
  EXPECT_EQ(GetDeviceNames(table, 111), 0u);
  EXPECT_EQ(GetDeviceNames(table, 112), 0u);
  EXPECT_EQ(GetDeviceNames(table, 115), ACC_CONDENSER);
  EXPECT_EQ(GetDeviceNames(table, 120), ACC_TURRET_SHUTTER2);
  EXPECT_EQ(GetDeviceNames(table, 130), ACC_EPI_LED);
  EXPECT_EQ(GetDeviceNames(table, 131), 0u);  // categories compare exactly
  // An unknown number and an empty table both give 0, so a caller sees no accessory bit rather
  // than an error.
  EXPECT_EQ(GetDeviceNames(table, 999), 0u);
  EXPECT_EQ(GetDeviceNames(PrgFuncTable{}, 151), 0u);
}

TEST_F(PredicateTest, RemoteFunctionAvailability) {
  // The lookup reads the global table, so it is emptied before this test fills it and again at the
  // end.
  g_prgFuncTable.Clear();
  for (int n : {91, 101, 137, 200}) {
    PrgFuncRow row;
    row.iNumber = n;
    g_prgFuncTable.rows << row;
  }
  EXPECT_EQ(IsRemoteFunctionAvailable(200), 1);
  // Function 91 is in the table but waits for iSet023C to be set; 200 has no such condition and is
  // available at once.
  EXPECT_EQ(IsRemoteFunctionAvailable(91), 0);
  g_sDedicated.iSet023C = 1;
  EXPECT_EQ(IsRemoteFunctionAvailable(91), 1);
  // With iSet0220[2] set, function 137 still depends on status byte 39 of page 1. The two values
  // tried differ in bit 0 alone, and 0x03 is the one that makes it available.
  g_sDedicated.iSet0220[2] = 1;
  link.pages[1][39] = 0x02;
  EXPECT_EQ(IsRemoteFunctionAvailable(137), 0);
  link.pages[1][39] = 0x03;
  EXPECT_EQ(IsRemoteFunctionAvailable(137), 1);
  EXPECT_EQ(IsRemoteFunctionAvailable(300), 0);  // not in the table
  // On body model 1 function 91 is refused although iSet023C is still set.
  g_iBodyModel = 1;
  EXPECT_EQ(IsRemoteFunctionAvailable(91), 0);
  g_iBodyModel = 0;
  // Firmware V1.10 takes away even 200, which was available without any setting.
  link.firmware = QStringLiteral("V1.10");
  EXPECT_EQ(IsRemoteFunctionAvailable(200), 0);
  g_prgFuncTable.Clear();
}

TEST_F(PredicateTest, ConversionsAndTexts) {
  // -999999 marks a value that was never set and is shown as text instead of a number.
  EXPECT_EQ(FormatTenths(-999999, true), QStringLiteral("(Unset)"));
  EXPECT_EQ(FormatTenths(10005, true), QStringLiteral("1000.5um"));
  // -5 / 100 is 0 in whole numbers and would lose its sign, so the minus has to be kept separately
  // from the whole part.
  EXPECT_EQ(FormatHundredths(-5, false), QStringLiteral("-0.05"));
  // 1.005 has no exact binary form, so the expected digits come from the same Qt conversion
  // instead of being written out.
  EXPECT_EQ(FormatDouble2(1.005, true), QString::number(1.005, 'f', 2) + QStringLiteral("um"));
  EXPECT_DOUBLE_EQ(FromHundredths(29), 0.29);
  QmcData d;
  d.iEpiLedUnit = 0;
  EXPECT_EQ(GetEpiLedIntensityText(d, -1), QStringLiteral("0%"));
  // Unit 2 reads index 1 of the positions. The -1 asks for the record's own position, 3 here,
  // which is shown as 40%.
  d.iEpiLedUnit = 2;
  d.iEpiLedPos[1] = 3;
  EXPECT_EQ(GetEpiLedIntensityText(d, -1), QStringLiteral("40%"));
  EXPECT_EQ(GetNDFilterName(d, 5), QStringLiteral("ND16"));
  // With -1 the record's position is used; 9 has no filter and falls back to "ND0".
  d.iFervoluxPos = 9;
  EXPECT_EQ(GetNDFilterName(d, -1), QStringLiteral("ND0"));
  EXPECT_EQ(GetPortSideText(4), QStringLiteral("aux"));
  EXPECT_EQ(GetPortSideText(5), QString());
  EXPECT_EQ(FormatWavelength(0), QStringLiteral("0nm"));
  EXPECT_EQ(GetDataFieldByMask(d, 0x4000000000ull), 0);
  // A single mask bit picks one field of the record; this one returns iCollarLimitState.
  d.iCollarLimitState = 7;
  EXPECT_EQ(GetDataFieldByMask(d, 0x80000000000000ull), 7);
  QmcMetaData m;
  SetZoomNames(m, 0);
  EXPECT_EQ(m.sPositionName[kNameZoom][1].sName, QStringLiteral("1.5x"));
  EXPECT_FALSE(IsZoom2x(m));
  SetZoomNames(m, 1);
  EXPECT_EQ(m.sPositionName[kNameZoom][1].sDescription, QStringLiteral("2x"));
  EXPECT_TRUE(IsZoom2x(m));
  QmcObjective o;
  SetObjectiveDICType(o, 3);
  // Code 4 has no second DIC kind, so the text stays empty.
  SetObjectiveDICType2(o, 4);
  EXPECT_EQ(o.sDICType, QStringLiteral("NR"));
  EXPECT_EQ(o.sDICType2, QString());
  // The Roman numeral is stored as a digit, "40x4", and BuildItemList turns it back into "40xIV".
  // The blank second prism adds no item.
  SetObjectivePrismCode(o, QStringLiteral("40xIV"));
  EXPECT_EQ(o.sDICPrism, QStringLiteral("40x4"));
  o.sDICPrism2 = QStringLiteral("---");
  EXPECT_EQ(BuildItemList(o), (QStringList{"-----", "40xIV"}));
  QmcPositionName p{QStringLiteral("GFP"), QString()};
  SetFilterTexts(p, QStringLiteral("EX1"), QStringLiteral("DM2"), QStringLiteral("EM3"));
  EXPECT_EQ(p.sDescription, QStringLiteral("EX1:DM2:EM3"));
  d.uiDataUsageMask = 5;
  ZeroQmcData(d);
  EXPECT_EQ(d.uiDataUsageMask, 0u);
  EXPECT_EQ(d.iZLKSwitch, 0);
  // Zeroing clears the usage mask but leaves iCollarLimitState, which still holds the 7 set above.
  EXPECT_EQ(d.iCollarLimitState, 7);
}

// The collar's nosepiece: page 3 names its unit with 0x11 in both bytes of the
// Nosepiece field; the collar accessory alone also makes a collar body.
TEST_F(PredicateTest, CollarNosepieceByPageThreeOrAccessory) {
  struct Case {
    uint8_t first, second;
    uint64_t accessory;
    bool unit, body;
  };
  // 0x31 contains the bits of 0x11, so a test by mask would wrongly accept the 0x11/0x31 row; the
  // bytes have to be equal to 0x11. The accessory alone gives a body but not a unit.
  const Case cases[] = {
      {0x11, 0x11, 0, true, true},
      {0x10, 0x11, 0, false, false},  // the Z-lock nosepiece
      {0x11, 0x10, 0, false, false},
      {0x10, 0x31, 0, false, false},
      {0x11, 0x31, 0, false, false},
      {0x00, 0x00, 0, false, false},
      {0x00, 0x00, ACC_CORRECTION_COLLAR, false, true},
      {0x11, 0x11, ACC_CORRECTION_COLLAR, true, true},
      {0x11, 0x11, ACC_NOSEPIECE, true, true},
  };
  constexpr int kField = ka7::status::page3::Nosepiece;
  for (const Case& c : cases) {
    link.pages[3] = {};
    link.pages[3][kField] = c.first;
    link.pages[3][kField + 1] = c.second;
    link.accessory = c.accessory;
    // The bytes go through to_string because a uint8_t sent to a stream prints as a character.
    // They appear in decimal, 0x11 as 17.
    const std::string what = std::to_string(c.first) + "/" + std::to_string(c.second) + " acc " +
                             std::to_string(c.accessory);
    EXPECT_EQ(IsCollarNosepieceUnit(c.first, c.second), c.unit) << what;
    EXPECT_EQ(CollarNosepieceReported(), c.unit) << what;
    // Hiding follows the unit bytes, not the accessory: position 5 stays visible in the row that
    // has only the accessory.
    EXPECT_EQ(IsNosepiecePositionHidden(5), c.unit) << what;
    EXPECT_FALSE(IsNosepiecePositionHidden(6)) << what;
    EXPECT_EQ(IsCollarNosepieceBody(), c.body) << what;
  }
  // Another page's bytes at the same place do not count.
  link.pages[3] = {};
  link.accessory = 0;
  link.pages[1][kField] = link.pages[1][kField + 1] = 0x11;
  EXPECT_FALSE(CollarNosepieceReported());
  EXPECT_FALSE(IsCollarNosepieceBody());
}

// Stored modes and custom checks against the data record; the accessory data
// mask; the paired-field rules of the dedicated record.
#include "AccessoryTable.h"
#include "BodyStateFixture.h"
#include "ObservationModes.h"

namespace {

// The cast comes before the shift because the masks here reach bit 43, and shifting a 32-bit int
// that far is undefined.
constexpr uint64_t B(int bit) { return uint64_t(1) << bit; }

// Builds an entry that asks for no device, so a test switches on just the fields it names. Two
// values stand for "not asked": 0 for devices whose positions count from 1, and -1 where 0 is
// itself a valid request, as with a shutter state.
QmcModeEntry Entry(uint64_t mask) {
  QmcModeEntry e;
  e.uiDataUsageMask = mask;
  e.iZPos = e.iXPos = e.iYPos = 100;
  e.iNosepiece = e.iTurret1Pos = e.iTurret2Pos = e.iCondenser = e.iBarrier1 = e.iBarrier2 = e.iLightPath = 0;
  e.iTurret1Shutter = e.iTurret2Shutter = e.iShutterA = e.iShutterB = e.iDIALampSwitch = e.iDIALampPos = -1;
  e.iTubeBaseTurret = e.iMosaMainBranch1 = e.iMosaMainBranch2 = e.iMosaSubBranch = e.iZoom = 0;
  e.iDICPrism = e.iDICPolarizer = e.iAnalyzer = e.iBertrandLens = -1;
  for (int i = 0; i < 4; ++i) e.iBrisaPos[i] = e.iBrisaSwitch[i] = -1;
  return e;
}

class ObservationModes : public BodyState {};

TEST_F(ObservationModes, AnEntryOfStagePositionsOnlyRequestsNothing) {
  EXPECT_FALSE(HasAnyDeviceRequest(Entry(B(0) | B(1) | B(2))));
  // A request needs both the mask bit and a set field that belongs to it: iBrisaSwitch[3] = 0
  // counts under bit 43 but not under bit 42, which covers the Brisa positions.
  const struct {
    uint64_t mask;
    std::function<void(QmcModeEntry&)> set;
    bool request;
  } table[] = {
      {B(3), [](QmcModeEntry& e) { e.iNosepiece = 1; }, true},
      {B(3), [](QmcModeEntry& e) { e.iNosepiece = 0; }, false},
      {B(5), [](QmcModeEntry& e) { e.iTurret1Shutter = 0; }, true},
      {B(10), [](QmcModeEntry& e) { e.iShutterA = 0; }, true},   // turret 1's shutter is the epi one
      {B(11), [](QmcModeEntry& e) { e.iShutterA = 0; }, false},
      {B(11), [](QmcModeEntry& e) { e.iShutterB = 1; }, true},
      {B(43), [](QmcModeEntry& e) { e.iBrisaSwitch[3] = 0; }, true},
      {B(42), [](QmcModeEntry& e) { e.iBrisaSwitch[3] = 0; }, false},
      {B(21), [](QmcModeEntry& e) { e.iZoom = 2; }, false},        // zoom does not count
      {B(33), [](QmcModeEntry& e) { e.iMosaSubBranch = 1; }, true},
      {B(4), [](QmcModeEntry& e) { e.iTurret2Pos = 2; }, false},   // wrong device
  };
  int row = 0;
  for (const auto& c : table) {
    // A fresh entry per row keeps a field set by one row from answering for the next.
    QmcModeEntry e = Entry(c.mask);
    c.set(e);
    EXPECT_EQ(HasAnyDeviceRequest(e), c.request) << "row " << row++;
  }
}

TEST_F(ObservationModes, ApplyWritesMotorizedDevicesAndTheFirstBrisaChannel) {
  // The 9s show which channels the apply leaves alone. Channel 0 of the entry is -1 and is passed
  // over, so channel 1 with its 4 is the first one set and the 2 for channel 2 is not written.
  g_sData.iBrisaPos[0] = g_sData.iBrisaPos[1] = g_sData.iBrisaPos[2] = 9;
  QmcModeEntry e = Entry(B(3) | B(8) | B(42) | B(10) | B(11) | B(12) | B(24));
  e.iNosepiece = 4;
  e.iCondenser = 3;
  e.iBrisaPos[0] = -1;
  e.iBrisaPos[1] = 4;
  e.iBrisaPos[2] = 2;
  e.iBarrier1 = 5;
  e.iShutterA = 1;  // turret 1's shutter: aux
  e.iShutterB = 0;  // turret 2's shutter: dia
  // The dedicated record decides which shutter a turret's value belongs to, here 3 for aux and 2
  // for dia. It has to be filled before the apply and the comparison, since both depend on it.
  g_sDedicated.iShutterTurret1 = 3;
  g_sDedicated.iShutterTurret2 = 2;
  g_sMetaData.iControlMode[kCtlCondenser] = emmsIntelligent;
  g_sData.iShutterAux = 7;
  g_sData.uiDataUsageMask = 0x55;
  ApplyModeToData(e);
  EXPECT_EQ(g_sData.iNosepiece, 4);
  EXPECT_EQ(g_sData.iCondenser, QmcData{}.iCondenser);  // intelligent: left alone
  EXPECT_EQ(g_sData.iBrisaPos[1], 4);
  // The 9 still differs from the entry's 2, yet the comparison at the end does not report bit 42.
  EXPECT_EQ(g_sData.iBrisaPos[2], 9);                  // only the first channel that is set
  EXPECT_EQ(g_sData.iBarrier1, 5);
  EXPECT_EQ(g_sData.iShutterAux, 7);                   // no field written for the aux shutter
  EXPECT_EQ(g_sData.iShutterDIA, 0);
  // The record keeps its own usage mask; the entry's mask only selects what is written.
  EXPECT_EQ(g_sData.uiDataUsageMask, 0x55u);

  // The comparison still compares turret 1's value with the aux shutter; the
  // intelligent condenser was not moved.
  EXPECT_EQ(GetModeDifferenceMask(e, g_sData), B(12) | B(8));
}

// A sub-branch difference is reported under the bit of its host, not under its own bit 33: host 0
// gives no bit, host 1 gives 31 and host 2 gives 32. Zoom does not count as a device request, but
// it does count as a difference.
TEST_F(ObservationModes, DifferenceMaskAndTheSubBranchHost) {
  QmcData d;
  d.iMosaSubBranch = 1;
  d.iZoom = 1;
  // Equal on both sides, so bit 34 stays out of the result although the entry's mask holds it.
  d.iDICPrism = 0;
  QmcModeEntry e = Entry(B(33) | B(21) | B(34) | B(0));
  e.iMosaSubBranch = 2;
  e.iZoom = 2;
  e.iDICPrism = 0;
  e.iZPos = 5;  // Z is never compared
  for (const auto& [host, bit] : {std::pair{0, uint64_t(0)}, std::pair{1, B(31)}, std::pair{2, B(32)}}) {
    g_sMetaData.iControlMode[kCtlSubBranchHost] = host;
    EXPECT_EQ(GetModeDifferenceMask(e, d), bit | B(21)) << host;
  }
  // Only the entry's own mask counts, not the data record's.
  d.uiDataUsageMask = 0;
  g_sMetaData.iControlMode[kCtlSubBranchHost] = 0;
  EXPECT_EQ(GetModeDifferenceMask(e, d), B(21));
}

TEST_F(ObservationModes, CompareNamedPositionsByName) {
  QmcMetaData meta;
  meta.iPosRange[kRangeCondenser][0] = 1;
  meta.iPosRange[kRangeCondenser][1] = 7;
  // Names are stored from index 0 while positions count from 1: index 2 names position 3 and index
  // 3 names position 4.
  meta.sPositionName[kNameCondenser][2].sName = QStringLiteral("Empty");
  meta.sPositionName[kNameCondenser][3].sName = QStringLiteral("Ph2");
  meta.iPosRange[kRangeNosepiece][0] = 1;
  meta.iPosRange[kRangeNosepiece][1] = 6;
  meta.sObjective[1].sPartCode = QStringLiteral("OBJ20");
  QmcData d;
  d.uiDataUsageMask = ~0ull;
  CustomCheck c;
  c.uiDataUsageMask = B(8) | B(3);
  // A 0 here means that the check gives no position, which leaves the decision to the name.
  c.iCondenser = 0;
  c.iNosepiece = 0;

  const struct {
    int condenser;
    const char* name;
    bool differs;
  } table[] = {
      {3, "OPEN", false},  // "OPEN" against "Empty": both open
      {4, "OPEN", true},   // a module is in
      {4, "Ph2", false},   {3, "Ph2", true},  {4, "", false},  // no name: nothing
      {9, "Ph2", false},   // outside the range
      {0, "Ph2", false},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.condenser);
    d.iCondenser = row.condenser;
    c.sCondenser = QString::fromLatin1(row.name);
    EXPECT_EQ((CompareModeEntry(c, d, meta) & B(8)) != 0, row.differs);
  }
  // A position in the check wins over its name.
  c.iCondenser = 5;
  // The name left over from the last table row, Ph2, would match position 4. The check now asks
  // for position 5, so bit 8 is reported all the same.
  d.iCondenser = 4;
  EXPECT_NE(CompareModeEntry(c, d, meta) & B(8), 0u);
  // The data record's mask must hold the device too.
  d.uiDataUsageMask = ~B(8);
  EXPECT_EQ(CompareModeEntry(c, d, meta) & B(8), 0u);

  d.uiDataUsageMask = ~0ull;
  // Nosepiece position 2 reads sObjective[1], and the objective is compared by its part code.
  d.iNosepiece = 2;
  c.sObjective = QStringLiteral("OBJ20");
  EXPECT_EQ(CompareModeEntry(c, d, meta) & B(3), 0u);
  c.sObjective = QStringLiteral("OBJ40");
  EXPECT_NE(CompareModeEntry(c, d, meta) & B(3), 0u);
}

TEST_F(ObservationModes, CompareStatesAndLedSwitches) {
  QmcMetaData meta;
  QmcData d;
  d.uiDataUsageMask = ~0ull;
  d.iEpiLedSwitch[2] = 0;
  d.iShutterEpi = 1;
  CustomCheck c;
  c.uiDataUsageMask = B(40) | B(10) | B(14);
  c.iEpiLedSwitch[2] = 1;
  c.iShutterEpi = 1;
  // Both sides hold the same value, so bit 14 is compared without being reported.
  c.iFervoluxShutter = d.iFervoluxShutter;
  EXPECT_EQ(CompareModeEntry(c, d, meta), B(40));
  // The -1 withdraws the demand on this channel and bit 40 disappears. The 0 for the epi shutter
  // is a real demand, and against the record's 1 it raises bit 10.
  c.iEpiLedSwitch[2] = -1;
  c.iShutterEpi = 0;
  EXPECT_EQ(CompareModeEntry(c, d, meta), B(10));
}

// The rule only switches on. Channel 0 is wanted and already on, channel 1 is wanted and off,
// channel 2 is wanted off; the request therefore carries a 1 for channel 1 and -1 for the others.
TEST_F(ObservationModes, EpiLedSwitchOnRule) {
  CustomCheck c;
  c.uiDataUsageMask = B(40);
  c.iEpiLedSwitch[0] = 1;
  c.iEpiLedSwitch[1] = 1;
  c.iEpiLedSwitch[2] = 0;
  QmcData d;
  d.iEpiLedSwitch[0] = 1;
  d.iEpiLedSwitch[1] = 0;
  QmcData request;
  request.uiDataUsageMask = 0;
  EXPECT_FALSE(ApplyModeEpiLedRule(c, 0, d, request));  // no epi LED fitted
  EXPECT_TRUE(ApplyModeEpiLedRule(c, ACC_EPI_LED, d, request));
  EXPECT_EQ(request.uiDataUsageMask, B(38) | B(40));
  EXPECT_EQ(request.iEpiLedUnit, 0);
  EXPECT_EQ(request.iEpiLedSwitch[0], -1);
  EXPECT_EQ(request.iEpiLedSwitch[1], 1);
  EXPECT_EQ(request.iEpiLedSwitch[2], -1);
  EXPECT_EQ(request.iEpiLedSwitch[3], -1);

  // With both wanted channels on there is nothing to send, so the rule returns false and adds no
  // bits to the mask.
  d.iEpiLedSwitch[1] = 1;
  QmcData again;
  again.uiDataUsageMask = 0;
  EXPECT_FALSE(ApplyModeEpiLedRule(c, ACC_EPI_LED, d, again));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(again.iEpiLedSwitch[i], -1);
  EXPECT_EQ(again.uiDataUsageMask, 0u);
}

TEST_F(ObservationModes, AccessoryDataMask) {
  // The start value shows that the function overwrites the mask instead of adding to it.
  uint64_t mask = 123;
  AccessoryToDataUsageMask(mask, ACC_DIA_LAMP | ACC_BRISA | ACC_ZSTAGE | ACC_EPI_LED | ACC_FERVOLUX);
  EXPECT_EQ(mask, B(26) | B(27) | B(42) | B(43));
  AccessoryToDataUsageMask(mask, ACC_NOSEPIECE | ACC_MOSA_SUB_BRANCH | ACC_BERTRAND_LENS | ACC_OPTZOOM);
  EXPECT_EQ(mask, B(3) | B(33) | B(41) | B(21));
  // This program type gets an empty mask whatever accessories are passed in.
  ExecType = kExecAssistCamera;
  AccessoryToDataUsageMask(mask, ~0ull);
  EXPECT_EQ(mask, 0u);
}

// When two paired fields clash, the number passed in names the field that is kept. The other one
// is changed and its number returned, or 0 if there was no clash. For barriers the loser is
// cleared to 0.
TEST_F(ObservationModes, PairedFieldRules) {
  QmcDedicated r;
  r.iBarrier1Type = r.iBarrier2Type = 3;
  EXPECT_EQ(ResolveBarrierTypes(r, 1), 2);
  EXPECT_EQ(r.iBarrier2Type, 0);
  r.iBarrier2Type = 3;
  EXPECT_EQ(ResolveBarrierTypes(r, 2), 1);
  EXPECT_EQ(r.iBarrier1Type, 0);
  EXPECT_EQ(ResolveBarrierTypes(r, 1), 0);

  // A shutter clash moves the loser to the value equal to its turret number: turret 1 goes from 3
  // to 1, and later turret 2 goes from 1 to 2.
  r.iShutterTurret1 = r.iShutterTurret2 = 3;
  EXPECT_EQ(ResolveShutterAssignments(r, 2), 1);
  EXPECT_EQ(r.iShutterTurret1, 1);
  r.iShutterTurret2 = 1;
  EXPECT_EQ(ResolveShutterAssignments(r, 1), 2);
  EXPECT_EQ(r.iShutterTurret2, 2);
  EXPECT_EQ(ResolveShutterAssignments(r, 1), 0);

  // The arguments are the branch and the side to keep, both counted from 1. The other side moves
  // to the opposite end: a shared 6 becomes 1, and a shared 1 becomes 6.
  r.iSet1400[0][0] = r.iSet1400[0][1] = 6;
  EXPECT_TRUE(ResolveBranchPositionPair(r, 1, 1));
  EXPECT_EQ(r.iSet1400[0][1], 1);
  r.iSet1400[1][0] = r.iSet1400[1][1] = 1;
  EXPECT_TRUE(ResolveBranchPositionPair(r, 2, 2));
  EXPECT_EQ(r.iSet1400[1][0], 6);
  EXPECT_FALSE(ResolveBranchPositionPair(r, 2, 2));  // now apart
  EXPECT_FALSE(ResolveBranchPositionPair(r, 3, 1));
}

}  // namespace

// The step engine against a body that the test describes: the equipment
// snapshot and its getters, the selections, the hardware rules in both modes,
// the automatic operations and the classification by H_ID.
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "AccessoryMask.h"
#include "CAutoMode.h"
#include "FakeBody.h"
#include "Ka7UsageBits.h"

namespace {

// The remaining entries up to index 7 get magnification 0, which the engine reads as an empty
// position. The first loop does not check its index, so a caller passes at most eight values.
QmcMetaData Meta(const std::vector<double>& mags) {
  QmcMetaData m;
  int i = 0;
  for (double mag : mags) m.sObjective[i++].dMagnification = mag;
  for (; i < 8; ++i) m.sObjective[i].dMagnification = 0.0;
  return m;
}

// Names go in from index 0, while the positions in QmcData count from 1: the third name of a list
// is the one at position 3. Entries past the given names keep what they had, so a second call on
// the same list overwrites only as many entries as it names.
void Names(QmcMetaData& m, int list, std::initializer_list<const char*> names) {
  int i = 0;
  for (const char* n : names) m.sPositionName[list][i++].sName = QString::fromUtf8(n);
}

// The body stands before the engine because the engine works through a pointer to it; members are
// destroyed in reverse order, so the pointer stays good for the engine's whole life. Hand a rig on
// by reference, since the engine in a copy would still point at the body of the first rig.
struct StepRig {
  FakeBody body;
  CAutoMode mode;
  // Table indices count from 0 and nosepiece positions from 1: the 10x is index 1 and position 2,
  // the 40x index 3 and position 4. Many expected values below rest on this default set.
  QmcMetaData meta = Meta({4, 10, 20, 40, 60, 100});
  QmcData data;
  StepRig() {
    mode.SetEquipment(&body);
    // Control modes of the body: 1 is motorized, 0 is intelligent (readable but turned by hand), 2
    // is manual (not readable), and a missing key means that the unit is not mounted.
    body.modes[ACC_NOSEPIECE] = 1;
  }
  // Names, objectives and positions reach the engine only here, so a change to meta or data needs
  // another call before a rule sees it. Control modes and the other answers of the body are asked
  // for live, and tests change those after the snapshot without taking a new one.
  void Snap() { mode.TakeEquipmentSnapshot(0x7, meta, data); }
  // Rule result and mismatch flag in one mode.
  std::pair<bool, int> Eval(int rule, int m, int status = 0, int hid = 0) {
    // Mode 0 asks whether the step applies to this body, mode 1 whether its condition already
    // holds. The two answers are independent: a step for a unit that is not mounted typically
    // gives false and true.
    WizardFrame f;
    f.HW_Rule1 = rule;
    f.Status = status;
    f.H_ID = hid;
    // No expectation uses 7, so a rule that leaves the flag unwritten fails the comparison with 0
    // or 1 instead of passing by luck.
    uint8_t mismatch = 7;
    int control = -9;
    const bool r = mode.EvalHwRule(f, m, mismatch, control);
    return {r, mismatch};
  }
  // The automatic operation of `f`, the one frame of the engine's scenario.
  bool AutoOperation(const WizardFrame& f, bool checkFirst, QmcData& request) {
    auto* model = new ScenarioModel;
    model->Scenarios.resize(1);
    model->Scenarios[0].Groups.resize(1);
    model->Scenarios[0].Groups[0].Frames.append(f);
    mode.Model = model;
    mode.Snapshot.ScenarioIndex = 0;
    // The first element picks the frame within the group; the test with two frames moves it from 0
    // to 1 to reach the second one.
    FramePosition p;
    p[0] = 0;
    p[1] = 0;
    // The third argument asks for the request to be filled in. With false the engine only answers
    // whether an operation is due and leaves the request as it was.
    return mode.BuildAutoOperation(p, checkFirst, true, request);
  }
};

// ------------------------------------------------------------ snapshot

TEST(EquipmentSnapshot, ObjectiveTablesFollowTheNosepieceRange) {
  StepRig e;
  e.meta.sObjective[1].dNA = 0.3;
  e.meta.sObjective[1].sImmersion = "Dry";
  e.meta.sObjective[1].uiFlags = 0x33;  // bits 0, 1, 4, 5
  e.meta.sObjective[0].dMagnification = 0.0;
  e.Snap();
  const EquipmentSnapshot& s = e.mode.Snapshot;
  EXPECT_EQ(s.ObjectiveMagTexts[1], "10x");
  EXPECT_EQ(s.ObjectiveNaTexts[1], "/0.3");
  EXPECT_EQ(s.ObjectiveImmersions[1], "Dry");
  EXPECT_EQ(s.ObjectiveFlag0[1], 1);
  EXPECT_EQ(s.ObjectiveFlag1[1], 1);
  EXPECT_EQ(s.ObjectiveFlag4[1], 1);
  EXPECT_EQ(s.ObjectiveFlag5[1], 1);
  EXPECT_EQ(s.ObjectivePhase[1], 0);  // bit 2 without a phase ring
  // Magnification 0 marks an empty position: the number table gets -1, while the text table still
  // shows the plain number as "0x".
  EXPECT_DOUBLE_EQ(s.ObjectiveMags[0], -1.0);
  EXPECT_EQ(s.ObjectiveMagTexts[0], "0x");
  // Range 1..6: entry 6 keeps what an earlier refresh left.
  e.mode.Snapshot.ObjectiveMagTexts[6] = "kept";
  e.Snap();
  EXPECT_EQ(e.mode.Snapshot.ObjectiveMagTexts[6], "kept");
}

TEST(EquipmentSnapshot, RangesWiderThanTheTablesAreCut) {
  // The nosepiece range -3..40 reaches past the table at both ends, so the refresh has to clamp it
  // before it uses it as an index. The seventh objective, 2x at index 6, is still taken, which
  // shows that clamping does not shorten the table itself.
  StepRig e;
  e.meta.iPosRange[kRangeNosepiece][0] = -3;
  e.meta.iPosRange[kRangeNosepiece][1] = 40;
  e.meta.iPosRange[kRangeTurret1][1] = 12;
  e.meta.iPosRange[kRangeTurret2][1] = 99;
  e.meta.sObjective[6].dMagnification = 2;
  Names(e.meta, kNameTurret2, {"A", "B", "C", "D", "E", "F", "G", "H"});
  e.Snap();
  EXPECT_EQ(e.mode.Snapshot.ObjectiveMagTexts[6], "2x");
  // Both turrets share one name table, with turret 2 starting at index 6. Index 11 is therefore
  // its name number 11 - 6 = 5 counted from 0, "F"; "G" and "H" would fall behind the table.
  EXPECT_EQ(e.mode.Snapshot.TurretNames.names[11], "F");
}

TEST(EquipmentSnapshot, TurretNamesAndBandLimits) {
  StepRig e;
  Names(e.meta, kNameTurret1, {"DAPI", "-----:-----", "OPEN"});
  Names(e.meta, kNameBarrier1, {"EM435-485", "EM460/25", "EM400", "OPEN", "", "EM510"});
  e.Snap();
  const EquipmentSnapshot& s = e.mode.Snapshot;
  EXPECT_EQ(s.TurretNames.names[0], "DAPI");
  // A name with a colon is stored only up to the colon.
  EXPECT_EQ(s.TurretNames.names[1], "-----");
  // How a filter name becomes limits: "EM435-485" gives them directly; "EM460/25" is centre and
  // width, so 460 - 12.5 = 447.5 and 460 + 12.5 = 472.5; a single number such as "EM400" is a
  // lower limit with 900 as the upper one; "OPEN" passes the full 0 to 900.
  const struct { int i; double lo, hi; } cases[] = {{0, 435, 485}, {1, 447.5, 472.5}, {2, 400, 900}, {3, 0, 900}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(s.Barrier1Bands.rows[0][c.i], c.lo) << s.Barrier1Bands.names[c.i].toStdString();
    EXPECT_DOUBLE_EQ(s.Barrier1Bands.rows[1][c.i], c.hi) << s.Barrier1Bands.names[c.i].toStdString();
  }
}

TEST(EquipmentSnapshot, BandCodedWheelTableOnlyWithAWheelOfType3) {
  StepRig e;
  Names(e.meta, kNameBarrier2, {"EM420-460", "OPEN"});
  // The marker shows whether the refresh touched the table. Without a wheel of type 3 it must
  // survive, so old content stays readable and a caller cannot take a filled table as proof that
  // such a wheel is mounted.
  e.mode.Snapshot.BandBarrierBands.names[0] = "before";
  e.Snap();
  EXPECT_EQ(e.mode.Snapshot.BandBarrierBands.names[0], "before");
  e.body.barrierType[2] = 3;
  e.Snap();
  EXPECT_EQ(e.mode.Snapshot.BandBarrierBands.names[0], "EM420-460");
  // The limits of wheel 2 land in rows 2 and 3 here, not in rows 0 and 1 as in the wheel 1 table
  // above.
  EXPECT_DOUBLE_EQ(e.mode.Snapshot.BandBarrierBands.rows[2][0], 420);
  EXPECT_DOUBLE_EQ(e.mode.Snapshot.BandBarrierBands.rows[3][0], 460);
}

TEST(EquipmentSnapshot, NameGetters) {
  // The name getters take positions counted from 1, so 0 is out of range and gives "Error". An
  // unmounted condenser gives an empty text instead, and a caller can tell the two apart.
  StepRig e;
  Names(e.meta, kNameCondenser, {"A", "Ph1", "Ph2", "DIC N1"});
  e.meta.sObjective[1].sSeries = "PlanFl";
  e.meta.sObjective[1].sImmersion = "Dry";
  e.Snap();
  EXPECT_EQ(e.mode.Turret1PositionName(0), "Error");
  EXPECT_EQ(e.mode.Turret2PositionName(7), "Error");
  EXPECT_EQ(e.mode.CondenserPositionName(3), "");  // no condenser mounted
  // Mounting the condenser needs no new snapshot: its names were already stored, and the getter
  // asks the body at the time of the call.
  e.body.modes[ACC_CONDENSER] = 1;
  EXPECT_EQ(e.mode.CondenserPositionName(3), "Ph2");
  EXPECT_EQ(e.mode.CondenserPositionName(0), "Error");
  EXPECT_EQ(e.mode.ObjectiveSummary(0), "");
  // Position 2 is objective index 1. Series, immersion and magnification text are joined with
  // single blanks.
  EXPECT_EQ(e.mode.ObjectiveSummary(2), "PlanFl Dry 10x");
}

TEST(EquipmentSnapshot, CondenserLookUps) {
  // These look-ups take an objective index counted from 0 and return a condenser index counted
  // from 0. The text need not be the whole name: "IMSI" finds "IMSI 20" at index 3. A negative
  // objective gives -1.
  StepRig e;
  Names(e.meta, kNameCondenser, {"A", "Ph1", "Ph2", "IMSI 20"});
  e.meta.sObjective[1].sPhaseRing = "Ph2";
  e.meta.sObjective[2].sVrex = "IMSI";
  e.data.iNosepiece = 2;
  e.Snap();
  EXPECT_EQ(e.mode.FindModulationCondenser(-1), -1);
  EXPECT_EQ(e.mode.FindModulationCondenser(0), 0);  // no text: first position of the range
  EXPECT_EQ(e.mode.FindModulationCondenser(2), 3);
  EXPECT_EQ(e.mode.FindPhaseRingCondenser(1), 2);
  // Nosepiece position 2 is turned into objective index 1, whose ring "Ph2" is at condenser index
  // 2, the same answer as with the index given directly.
  EXPECT_EQ(e.mode.FindPhaseRingCondenserForNosepiece(), 2);
}

// ------------------------------------------------------------ selections and view

TEST(StepEngine, RecordSelectionGrowsTheChoiceLists) {
  CAutoMode m;
  // The first argument counts key frames from 1, so 3 writes entry 3 - 1 = 2 and the list grows to
  // three entries. The choice comes from the last digits of the button code: 402 gives 2.
  EXPECT_TRUE(m.RecordSelection(3, 1001, 402));
  EXPECT_EQ(m.ObjectiveChoices, (QList<int32_t>{-1, -1, 2}));
  EXPECT_TRUE(m.RecordSelection(3, 1002, 404));
  // The gaps in the port list are filled with 0, which is a real port (the eyepieces), whereas the
  // objective list uses -1 for "not chosen". Code that reads a gap in the port list sees the
  // eyepieces, not a missing choice.
  EXPECT_EQ(m.PortChoices, (QList<int32_t>{0, 0, 4}));
  // A selection frame without a key frame writes no entry (there is none at -1).
  EXPECT_TRUE(m.RecordSelection(0, 1001, 401));
  EXPECT_TRUE(m.RecordSelection(-2, 1002, 401));
  EXPECT_EQ(m.ObjectiveChoices.size(), 3);
  EXPECT_EQ(m.PortChoices.size(), 3);
  EXPECT_TRUE(m.RecordSelection(1, 1234, 405));  // no row: nothing, still true
  // These rules keep a single value and no list per key frame. Button code 403 must put 3 into
  // each field, and the rule number in the message names the row that failed.
  const struct { int rule; int32_t CAutoMode::*field; } rows[] = {
      {1012, &CAutoMode::TierChoice},      {1050, &CAutoMode::FilterCubeChoice}, {1051, &CAutoMode::FilterCube2Choice},
      {1015, &CAutoMode::Barrier1Choice},  {1016, &CAutoMode::BaFilterChoice},   {1047, &CAutoMode::AttachmentChoice},
      {1048, &CAutoMode::EpiPathChoice},   {1099, &CAutoMode::EpiPath2Choice},   {1057, &CAutoMode::Choice1057},
      {1060, &CAutoMode::DicSliderChoice},
  };
  for (const auto& r : rows) {
    m.RecordSelection(1, r.rule, 403);
    EXPECT_EQ(m.*r.field, 3) << r.rule;
  }
}

TEST(StepEngine, SetRuleValuesPresetsTheSelections) {
  CAutoMode m;
  // The arguments are plain integers in a fixed order, so a swap compiles without complaint. The
  // first two both go into the objective list, in reverse: 4, 1 becomes {1, 4}. The others follow
  // as port, attachment, the two epi paths, the two filter cubes and the barrier filter.
  m.SetRuleValues(4, 1, 2, 3, 0, 1, 5, 2, 6);
  EXPECT_EQ(m.ObjectiveChoices, (QList<int32_t>{1, 4}));
  EXPECT_EQ(m.PortChoices, (QList<int32_t>{2}));
  EXPECT_EQ(m.AttachmentChoice, 3);
  EXPECT_EQ(m.EpiPathChoice, 0);
  EXPECT_EQ(m.EpiPath2Choice, 1);
  EXPECT_EQ(m.FilterCubeChoice, 5);
  EXPECT_EQ(m.FilterCube2Choice, 2);
  EXPECT_EQ(m.BaFilterChoice, 6);
  // The expectations above account for all nine arguments, so a caller must expect this value to
  // read 1 after the presets without passing it.
  EXPECT_EQ(m.DyeChosen, 1);
}

TEST(FrameView, ResetClearsEveryButtonGroup) {
  FrameView v;
  v.position[0] = 5;
  v.blockButtons[7].code = 107;
  v.choiceButtons[1].shown = 1;
  v.frameButtons[3].label = "x";
  v.navigationButtons[0].kind = 6;
  v.tipsButtons[1].done = 1;
  v.message = "m";
  v.flag = 0;
  v.Reset();
  // Comparing with a fresh view covers whatever the equality operator covers. The checks after it
  // name actual values, because two equal views alone would not show what the defaults are.
  EXPECT_EQ(v, FrameView());
  EXPECT_EQ(v.position[6], 0);
  EXPECT_EQ(v.position[0], -1);
  EXPECT_EQ(v.buttonRows, 3);
  EXPECT_EQ(v.tipsButtons[1].code, -1);
  EXPECT_FALSE(FrameView::PositionDiffers(v.position, FramePosition()));
}

// ------------------------------------------------------------ rules

TEST(HardwareRules, FocusingObjectivePicks10xThen20xThen40x) {
  // The target is an index from 0, or -1 for none. 10x wins even behind a 40x, as in {4, 40, 10,
  // 20}; without it the 20x is taken, then the 40x. 39.99995 still counts as 40, 39.9 does not,
  // and neither 4x nor 60x is ever a substitute.
  const struct { std::vector<double> mags; int target; } cases[] = {
      {{4, 40, 10, 20}, 2},  {{4, 40, 20}, 2},  {{39.99995}, 0}, {{39.9, 60}, -1}, {{4, 60}, -1},
  };
  for (const auto& c : cases) {
    StepRig e;
    e.meta = Meta(c.mags);
    // With a target the nosepiece stands on it, index + 1. Without one the position does not
    // matter: the rule cannot hold and reports a mismatch at position 1 too.
    e.data.iNosepiece = c.target >= 0 ? c.target + 1 : 1;
    e.Snap();
    EXPECT_EQ(e.mode.FindFocusingObjective(), c.target);
    auto [holds, mismatch] = e.Eval(1007, 1);
    EXPECT_EQ(holds, c.target >= 0);
    EXPECT_EQ(mismatch, c.target >= 0 ? 0 : 1);
    // The sets above have at most four objectives, so position 6 cannot be the target in any row
    // and the rule must stop holding.
    e.data.iNosepiece = 6;
    e.Snap();
    EXPECT_FALSE(e.Eval(1007, 1).first);
  }
}

TEST(HardwareRules, FortyIsFoundToTheLastTenThousandth) {
  StepRig e;
  e.meta = Meta({10, 39.9, 39.99995});
  e.Snap();
  // 39.99995 is 0.00005 away from 40 and is accepted; 39.9 at index 1 is passed over although it
  // comes first. In the next set 39.99 is 0.01 away, which is too far.
  EXPECT_EQ(e.mode.FindObjectiveByMag(40, 40), 2);
  e.meta = Meta({10, 39.9, 39.99});
  e.Snap();
  EXPECT_EQ(e.mode.FindObjectiveByMag(40, 40), -1);
  // The variant without a usable fifth position never offers it.
  e.meta = Meta({10, 20, 4, 60, 40});
  e.Snap();
  EXPECT_EQ(e.mode.FindObjectiveByMag(40, 40), 4);
  // The body is asked for these two values during the search, so the same snapshot that just gave
  // index 4 now gives -1.
  e.body.status[133] = 17;
  e.body.status[134] = 17;
  EXPECT_EQ(e.mode.FindObjectiveByMag(40, 40), -1);
}

TEST(HardwareRules, PositionRuleOnAManualNosepiece) {
  StepRig e;
  e.data.iNosepiece = 4;  // the 40x
  e.Snap();
  EXPECT_EQ(e.Eval(1006, 1), std::make_pair(true, 0));
  e.body.modes[ACC_NOSEPIECE] = 2;
  // A manual nosepiece still needs the step, but its position is unknown. The rule therefore does
  // not hold, and the mismatch flag stays 0 because nothing that was read differs from the target.
  EXPECT_EQ(e.Eval(1006, 1), std::make_pair(false, 0));
  EXPECT_EQ(e.Eval(1006, 0), std::make_pair(true, 0));
  e.body.modes.erase(ACC_NOSEPIECE);
  EXPECT_EQ(e.Eval(1006, 0), std::make_pair(false, 0));
  // Without a nosepiece the step does not apply, and mode 1 answers true so that a missing unit
  // cannot leave a condition open.
  EXPECT_EQ(e.Eval(1006, 1), std::make_pair(true, 0));
}

TEST(HardwareRules, StateRulesInBothModes) {
  // rule, accessory, field, status, value that holds
  const struct { int rule; uint64_t acc; int32_t QmcData::*field; int status; int value; } rows[] = {
      {1020, ACC_LIGHTPATH, &QmcData::iLightPath, 0, 1},
      {1021, ACC_EYEPIECE_CAMERAPORT, &QmcData::iTubeBaseCamPort, 0, 1},
      {1033, ACC_DIA_LAMP, &QmcData::iDIALampSwitch, 1, 1},
      {1035, ACC_BERTRAND_LENS, &QmcData::iBertrandLens, 1, 1},
      {1038, ACC_DIC_PRISM, &QmcData::iDICPrism, 1, 1},
      {1039, ACC_OPTZOOM, &QmcData::iZoom, 3, 3},
      {1041, ACC_FERVOLUX, &QmcData::iFervoluxShutter, 1, 1},
      {1059, ACC_ANALYZER_SLOT, &QmcData::iAnalyzer, 1, 1},
      {1064, ACC_SHUTTER_DIA, &QmcData::iShutterDIA, 1, 1},
      {kRuleEpiShutter, ACC_SHUTTER_EPI, &QmcData::iShutterEpi, 1, 1},
  };
  for (const auto& r : rows) {
    StepRig e;
    e.body.modes[r.acc] = 1;
    e.data.*r.field = r.value;
    e.Snap();
    EXPECT_EQ(e.Eval(r.rule, 1, r.status), std::make_pair(true, 0)) << r.rule;
    // One more than the target is a readable but wrong state, the only one of the four situations
    // in this loop that sets the mismatch flag. The step itself still applies.
    e.data.*r.field = r.value + 1;
    e.Snap();
    EXPECT_EQ(e.Eval(r.rule, 1, r.status), std::make_pair(false, 1)) << r.rule;
    EXPECT_TRUE(e.Eval(r.rule, 0, r.status).first) << r.rule;
    e.body.modes[r.acc] = 2;  // a manual unit cannot be read
    EXPECT_EQ(e.Eval(r.rule, 1, r.status), std::make_pair(false, 0)) << r.rule;
    e.body.modes.erase(r.acc);
    EXPECT_FALSE(e.Eval(r.rule, 0, r.status).first) << r.rule;
    EXPECT_TRUE(e.Eval(r.rule, 1, r.status).first) << r.rule;
  }
}

TEST(HardwareRules, UnknownAndSelectionCodesApplyAndNeverHold) {
  // This is the reverse of the answers for an unmounted unit: the step applies and its condition
  // stays open. The list mixes codes used for selections, such as 1001 and 1099, with numbers that
  // have no rule, zero and a negative one.
  for (int rule : {0, 1001, 1002, 1005, 1099, 1100, 2000, -4}) {
    StepRig e;
    e.Snap();
    EXPECT_TRUE(e.Eval(rule, 0).first) << rule;
    EXPECT_FALSE(e.Eval(rule, 1).first) << rule;
  }
}

TEST(HardwareRules, TurretAtOpenByTier) {
  StepRig e;
  e.body.modes[ACC_TURRET1] = 1;
  e.body.modes[ACC_TURRET2] = 1;
  e.meta.iControlMode[12] = 1;  // turret 1 is the upper one
  Names(e.meta, kNameTurret1, {"DAPI", "GFP", "Empty"});
  Names(e.meta, kNameTurret2, {"OPEN", "TRITC"});
  e.data.iTurret1Pos = 3;
  e.data.iTurret2Pos = 2;
  e.Snap();
  // The last digits of the H_ID pick the tier, 8 for the upper and 9 for the lower turret, and the
  // control mode set above maps the tier to a turret number. The upper one is turret 1 at position
  // 3, "Empty"; the lower one is turret 2 at position 2, while its OPEN is position 1.
  EXPECT_EQ(e.Eval(1022, 1, 0, 105008), std::make_pair(true, 0));  // "Empty" serves as OPEN
  EXPECT_EQ(e.Eval(1022, 1, 0, 105009), std::make_pair(false, 1));
  // The body's own report that the turret is open counts even though the snapshot still has it at
  // position 2.
  e.body.turretOpen[2] = true;
  EXPECT_EQ(e.Eval(1022, 1, 0, 105009), std::make_pair(true, 0));
  // With both turrets mounted the only-turret form does not apply.
  EXPECT_FALSE(e.Eval(1022, 0, 0, 20).first);
  EXPECT_FALSE(e.Eval(1022, 0, 0, 77).first);  // an unknown unit: false in both modes
  EXPECT_FALSE(e.Eval(1022, 1, 0, 77).first);
}

TEST(HardwareRules, AttachmentChosenWhenExactlyOneIsMounted) {
  StepRig e;
  e.Snap();
  e.body.illuminatorMounted[1] = true;
  e.body.illuminatorMounted[4] = true;
  // Two mounted attachments leave the choice to the user. When only one is left, evaluating the
  // rule also records its index, so the call is not a pure question: it changes the engine's
  // selections.
  EXPECT_FALSE(e.Eval(1047, 1).first);
  EXPECT_EQ(e.mode.AttachmentChoice, -1);
  e.body.illuminatorMounted[1] = false;
  EXPECT_TRUE(e.Eval(1047, 1).first);
  EXPECT_EQ(e.mode.AttachmentChoice, 4);
}

TEST(HardwareRules, DicSliderChosenOnlyWhenOneEntryFits) {
  StepRig e;
  e.meta.sObjective[2].sDICType = "N1";
  e.meta.sObjective[2].sDICPrism = "x2";
  e.meta.sObjective[2].sDICType2 = "N2";
  e.meta.sObjective[2].sDICPrism2 = "x3";
  e.Snap();
  e.mode.ObjectiveChoice = 2;
  // An entry fits when the body gives it a position above 0. Setting the first to 0 leaves only
  // the second, which is recorded counted from 0, as 1.
  e.body.dicPosition[1] = 3;
  e.body.dicPosition[2] = 4;
  EXPECT_FALSE(e.Eval(1060, 1).first);  // both fit: the user chooses
  EXPECT_EQ(e.mode.DicSliderChoice, -1);
  e.body.dicPosition[1] = 0;
  EXPECT_TRUE(e.Eval(1060, 1).first);
  EXPECT_EQ(e.mode.DicSliderChoice, 1);
  // The entries belong to the chosen objective, so without a choice there is nothing to compare
  // and the rule cannot hold.
  e.mode.ObjectiveChoice = -1;
  EXPECT_FALSE(e.Eval(1060, 1).first);
}

TEST(HardwareRules, LightPathFrameOfAnotherPortHolds) {
  // The light path stays at 3 throughout; only the chosen port and the frame's status vary. A true
  // answer here means that the frame belongs to another port and asks nothing of the user, not
  // that the light path was found in the right place.
  StepRig e;
  e.body.modes[ACC_LIGHTPATH] = 1;
  e.data.iLightPath = 3;
  e.Snap();
  e.mode.PortChoice = 0;
  EXPECT_EQ(e.Eval(1075, 1, 2), std::make_pair(true, 0));
  EXPECT_EQ(e.Eval(1075, 1, 1), std::make_pair(false, 1));
  e.mode.PortChoice = 2;
  EXPECT_EQ(e.Eval(1075, 1, 0), std::make_pair(true, 0));
  e.mode.PortChoice = 4;  // the side port uses light path 1
  EXPECT_EQ(e.Eval(1075, 1, 0), std::make_pair(false, 1));
}

TEST(HardwareRules, SidePortBarrierWheels) {
  StepRig e;
  // Wheel types as these tests use them: 1 is the left side wheel, 2 the right side wheel, 3 the
  // band-coded wheel on top, and 0 none. The type is separate from the wheel number that indexes
  // this array.
  e.body.barrierType[2] = 2;
  Names(e.meta, kNameBarrier2, {"BA510", "Empty", "OPEN"});
  e.data.iBarrier2 = 1;
  e.Snap();
  EXPECT_TRUE(e.Eval(1081, 0).first);
  e.mode.PortChoice = 1;
  EXPECT_EQ(e.Eval(1081, 1), std::make_pair(false, 1));
  e.data.iBarrier2 = 2;  // the earlier "Empty" entry is the OPEN one
  e.Snap();
  EXPECT_EQ(e.Eval(1081, 1), std::make_pair(true, 0));
  // The wheel is still mounted, so the step would apply, but the light no longer goes to the side
  // port and its position is of no concern. Only removing the wheel makes the step itself fall
  // away.
  e.mode.PortChoice = 0;
  EXPECT_TRUE(e.Eval(1081, 1).first);
  e.body.barrierType[2] = 0;
  EXPECT_FALSE(e.Eval(1081, 0).first);
}

TEST(HardwareRules, BandCodedWheelAtChoiceAndItsAutomaticOperation) {
  StepRig e;
  e.body.barrierType[1] = 3;
  Names(e.meta, kNameBarrier1, {"EM420-460", "EM460/25", "Empty", "OPEN"});
  e.data.iBarrier1 = 2;
  e.Snap();
  // "Empty" at index 2 is found before "OPEN" at index 3. The search by type finds nothing,
  // because the only wheel here is of type 3 and not 1.
  EXPECT_EQ(e.mode.FindBandBarrierPosition("OPEN"), 2);
  EXPECT_EQ(e.mode.FindTypedBarrierPosition(1, "OPEN"), -1);
  e.mode.BaFilterChoice = 1;
  // The choice counts from 0 and the wheel from 1, so choice 1 means position 2, where the wheel
  // stands. The rule for OPEN wants position 3 and reports a mismatch.
  EXPECT_EQ(e.Eval(1068, 1), std::make_pair(true, 0));
  EXPECT_EQ(e.Eval(1062, 1), std::make_pair(false, 1));

  ScenarioModel* model = new ScenarioModel;
  model->Scenarios.append(ScenarioRoot{});
  model->Scenarios[0].Groups.append(WizardGroup{});
  WizardFrame f;
  // The operation code alone decides here: no rule is set and the call passes false for the check
  // beforehand. The refusal for the first frame therefore comes from the operation's own
  // comparison of current and target position.
  f.AfterSeq = 1068;
  model->Scenarios[0].Groups[0].Frames.append(f);
  f.AfterSeq = 1062;
  model->Scenarios[0].Groups[0].Frames.append(f);
  e.mode.Model = model;
  e.mode.Snapshot.ScenarioIndex = 0;
  FramePosition p;
  p[0] = 0;
  p[1] = 0;
  QmcData request;
  EXPECT_FALSE(e.mode.BuildAutoOperation(p, false, true, request));  // already at choice + 1
  EXPECT_EQ(request.uiDataUsageMask, 0u);
  p[0] = 1;
  EXPECT_TRUE(e.mode.BuildAutoOperation(p, false, true, request));
  EXPECT_EQ(request.uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_BARRIER1));
  // OPEN was found at index 2, and the request carries the position counted from 1.
  EXPECT_EQ(request.iBarrier1, 3);
}

TEST(AutomaticOperation, NeedsAMotorizedUnitAwayFromItsTarget) {
  StepRig e;
  e.data.iNosepiece = 1;
  e.Snap();
  ScenarioModel* model = new ScenarioModel;
  // The frame sits in the second scenario while the first has no groups, so an engine that ignored
  // the scenario index would find no frame.
  model->Scenarios.resize(2);
  model->Scenarios[1].Groups.resize(1);
  WizardFrame f;
  f.AfterSeq = 1006;
  f.HW_Rule1 = 1006;
  model->Scenarios[1].Groups[0].Frames.append(f);
  e.mode.Model = model;
  e.mode.Snapshot.ScenarioIndex = 1;
  FramePosition p;
  p[0] = 0;
  p[1] = 0;
  QmcData request;
  // The nosepiece is at 1 and the 40x is at position 4, so the rule does not hold and a move is
  // due. A caller can ask this first without giving up the content of its request.
  EXPECT_TRUE(e.mode.BuildAutoOperation(p, true, false, request));
  EXPECT_EQ(request.uiDataUsageMask, 0u);  // without fill nothing is written
  EXPECT_TRUE(e.mode.BuildAutoOperation(p, true, true, request));
  EXPECT_EQ(request.uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE));
  EXPECT_EQ(request.iNosepiece, 4);
  e.body.modes[ACC_NOSEPIECE] = 0;  // an intelligent nosepiece is turned by hand
  // The position can be read and is wrong, so the rule still fails; only the missing motor stops
  // the operation.
  EXPECT_FALSE(e.mode.BuildAutoOperation(p, true, false, request));
  p[0] = 5;  // no such frame
  EXPECT_FALSE(e.mode.BuildAutoOperation(p, true, false, request));
}

// One row: how the body stands, the frame's rule, and both answers with the mismatch flag of mode 1.
struct RuleCase {
  const char* what;
  // Runs before the snapshot, so a row may change the body, the names, the positions or the
  // engine's selections in any order.
  std::function<void(StepRig&)> setup;
  int rule;
  int hid;
  int status;
  bool applies;
  bool holds;
  // Set to 1 only where a state was read and found wrong. A rule that does not hold because
  // nothing is chosen, or because the unit cannot be read, expects 0.
  int mismatch;
};

TEST(HardwareRules, UnitRulesTable) {
  // Turret 1 has its analyzer cube at position 2 and turret 2 has none by name. OPEN is position 3
  // in both, so a row only needs to set positions to place a turret at a filter, the analyzer or
  // OPEN.
  auto turrets = [](StepRig& e) {
    e.body.modes[ACC_TURRET1] = 1;
    e.body.modes[ACC_TURRET2] = 1;
    e.meta.iControlMode[12] = 1;  // turret 1 above
    Names(e.meta, kNameTurret1, {"DAPI", "ANALY", "OPEN"});
    Names(e.meta, kNameTurret2, {"FITC", "TRITC", "OPEN"});
  };
  // The analyzer slot mounted and in or out; each turret at an analyzer cube or not.
  auto slot = [&](StepRig& e, bool in, bool cube1, bool cube2) {
    turrets(e);
    // Mode 0 makes the slot readable but not motorized, so its in or out state counts in the rules
    // below.
    e.body.modes[ACC_ANALYZER_SLOT] = 0;
    e.data.iAnalyzer = in ? 1 : 0;
    // Both turrets stay at position 1, whose names are no analyzer, so these two answers of the
    // body alone decide whether a cube is in the path.
    e.body.turretAnalyzer[1] = cube1;
    e.body.turretAnalyzer[2] = cube2;
    e.data.iTurret1Pos = 1;
    e.data.iTurret2Pos = 1;
  };
  // Choices count from 0 and positions from 1: in the row with the lower turret at the cube,
  // FilterCubeChoice 1 is met by turret 2 at position 2. A mark on the body can stand in for a
  // position: the focusing objective is the 10x at index 1, and marked[1] lets its rule hold
  // although the nosepiece is at 4.
  const RuleCase cases[] = {
      {"10x chosen: a low-power step", [](StepRig& e) { e.mode.ObjectiveChoice = 1; }, 1084, 0, 0, true, false, 0},
      {"10x chosen: no high-power step", [](StepRig& e) { e.mode.ObjectiveChoice = 1; }, 1085, 0, 0, false, true, 0},
      {"nothing chosen yet", [](StepRig&) {}, 1085, 0, 0, true, true, 0},
      {"condenser NA short", [](StepRig& e) { e.mode.ObjectiveChoice = 3; e.body.naSufficient = false; }, 1095, 0, 0, false, true, 0},
      {"condenser NA short", [](StepRig& e) { e.mode.ObjectiveChoice = 3; e.body.naSufficient = false; }, 1097, 0, 0, true, false, 0},
      {"condenser NA enough", [](StepRig& e) { e.mode.ObjectiveChoice = 3; }, 1097, 0, 0, false, true, 0},
      {"Bertrand lens in, NA enough", [](StepRig& e) { e.body.modes[ACC_BERTRAND_LENS] = 1; e.data.iBertrandLens = 1; }, 1096, 0, 1, true, true, 0},
      {"Bertrand lens out, NA enough", [](StepRig& e) { e.body.modes[ACC_BERTRAND_LENS] = 1; }, 1096, 0, 1, true, false, 1},
      {"Z escape on a motorized Z", [](StepRig& e) { e.body.modes[ACC_ZSTAGE] = 1; e.data.iZEscape = 1; }, 1098, 0, 1, true, true, 0},
      {"Z escape differs", [](StepRig& e) { e.body.modes[ACC_ZSTAGE] = 1; }, 1098, 0, 1, true, false, 1},
      {"Z drive not motorized", [](StepRig& e) { e.body.modes[ACC_ZSTAGE] = 0; }, 1098, 0, 1, false, true, 0},
      {"focusing objective marked as set", [](StepRig& e) { e.data.iNosepiece = 4; e.body.marked[1] = true; }, 1091, 0, 0, true, true, 0},
      {"manual nosepiece at the focusing objective", [](StepRig& e) { e.data.iNosepiece = 2; e.body.modes[ACC_NOSEPIECE] = 2; }, 1091, 0, 0, true, false, 0},
      {"chosen objective in place", [](StepRig& e) { e.data.iNosepiece = 3; e.mode.ObjectiveChoice = 2; }, 1092, 0, 0, true, true, 0},
      {"tube-base turret with a camera-port base", [](StepRig& e) { e.body.modes[ACC_EYEPIECE_TUBEBASE] = 1; e.body.status[23] = 1; }, 1083, 0, 0, true, true, 0},
      {"tube-base turret on another base kind", [](StepRig& e) { e.body.modes[ACC_EYEPIECE_TUBEBASE] = 1; e.body.status[23] = 2; }, 1083, 0, 0, false, true, 0},
      {"eyepiece port needs the camera-port switch on", [](StepRig& e) { e.body.modes[ACC_EYEPIECE_CAMERAPORT] = 1; }, 1077, 0, 0, true, false, 1},
      {"side port needs it off", [](StepRig& e) { e.body.modes[ACC_EYEPIECE_CAMERAPORT] = 1; e.mode.PortChoice = 4; }, 1077, 0, 0, true, true, 0},
      {"another port: nothing to do", [](StepRig& e) { e.body.modes[ACC_EYEPIECE_CAMERAPORT] = 1; e.mode.PortChoice = 2; }, 1077, 0, 0, true, true, 0},
      {"sub branch without its control", [](StepRig& e) { e.meta.iControlMode[9] = 2; e.mode.AttachmentChoice = 1; }, 1066, 0, 0, false, true, 0},
      {"sub branch must turn", [](StepRig& e) { e.meta.iControlMode[9] = 1; e.meta.iControlMode[13] = 2; e.meta.iControlMode[14] = 2; e.mode.AttachmentChoice = 1; }, 1066, 0, 0, true, false, 1},
      {"sub branch already on the other side", [](StepRig& e) { e.meta.iControlMode[9] = 1; e.meta.iControlMode[13] = 2; e.meta.iControlMode[14] = 1; e.mode.AttachmentChoice = 1; }, 1066, 0, 0, true, true, 0},
      {"main branch 1 at its status", [](StepRig& e) { e.body.modes[ACC_MOSA_MAIN_BRANCH1] = 1; e.meta.iControlMode[13] = 1; e.mode.AttachmentChoice = 0; e.data.iMosaMainBranch1 = 2; }, 1065, 0, 2, true, true, 0},
      {"main branch 2 serves the upper tier on side 2", [](StepRig& e) { e.body.modes[ACC_MOSA_MAIN_BRANCH2] = 1; e.meta.iControlMode[13] = 2; e.mode.AttachmentChoice = 0; }, 1065, 0, 2, true, false, 1},
      {"motorized-only frame on an intelligent branch", [](StepRig& e) { e.body.modes[ACC_MOSA_MAIN_BRANCH1] = 0; e.meta.iControlMode[13] = 1; e.mode.AttachmentChoice = 0; }, 1065, 106000, 2, true, true, 0},
      {"lower-tier attachment: lower turret at the cube", [&](StepRig& e) { turrets(e); e.mode.AttachmentChoice = 4; e.mode.FilterCubeChoice = 1; e.data.iTurret2Pos = 2; }, 1025, 0, 0, true, true, 0},
      {"lower-tier attachment: upper turret must open", [&](StepRig& e) { turrets(e); e.mode.AttachmentChoice = 4; }, 1026, 0, 0, true, false, 1},
      {"upper-tier cube not chosen", [&](StepRig& e) { turrets(e); e.mode.AttachmentChoice = 0; }, 1026, 0, 0, true, false, 1},
      {"lower shutter open", [&](StepRig& e) { turrets(e); e.body.modes[ACC_TURRET_SHUTTER2] = 1; e.data.iTurret2Shutter = 1; }, 1040, 7, 1, true, true, 0},
      {"unknown shutter unit", [&](StepRig& e) { turrets(e); }, 1040, 55, 1, false, true, 0},
      {"upper turret at its analyzer", [&](StepRig& e) { turrets(e); e.data.iTurret1Pos = 2; }, 1093, 8, 0, true, true, 0},
      {"upper turret away from its analyzer", [&](StepRig& e) { turrets(e); }, 1093, 8, 0, true, false, 1},
      {"analyzer slot mounted", [&](StepRig& e) { turrets(e); e.body.modes[ACC_ANALYZER_SLOT] = 1; }, 1093, 8, 0, false, true, 0},
      {"upper has the analyzer: no lower step", [&](StepRig& e) { turrets(e); }, 1093, 9, 0, false, true, 0},
      {"upper has the analyzer: lower must be OPEN", [&](StepRig& e) { turrets(e); e.data.iTurret2Pos = 3; }, 1094, 9, 0, true, true, 0},
      // With the analyzer slot, a turret's analyzer cube is the analyzer when
      // it is the only one in the path, as the DIC check takes it.
      {"slot out, the lower turret's cube in: the analyzer is in", [&](StepRig& e) { slot(e, false, false, true); }, 1059, 0, 1, true, true, 0},
      {"slot out, no cube in: the analyzer is asked for", [&](StepRig& e) { slot(e, false, false, false); }, 1059, 0, 1, true, false, 1},
      {"slot out, a cube in each turret: an analyzer is in", [&](StepRig& e) { slot(e, false, true, true); }, 1059, 0, 1, true, true, 0},
      {"slot out, the lower turret's cube in: it stays", [&](StepRig& e) { slot(e, false, false, true); }, 1094, 9, 0, true, true, 0},
      {"slot in and the lower turret's cube: the turret opens", [&](StepRig& e) { slot(e, true, false, true); }, 1094, 9, 0, true, false, 1},
      {"slot out, a cube in each turret: the lower one opens", [&](StepRig& e) { slot(e, false, true, true); }, 1094, 9, 0, true, false, 1},
      {"slot out, the analyzer asked out: a cube is no slot", [&](StepRig& e) { slot(e, false, false, true); }, 1059, 0, 0, true, true, 0},
  };
  for (const RuleCase& c : cases) {
    StepRig e;
    c.setup(e);
    e.Snap();
    // Evaluating a rule can write selections, as the attachment rule does. Putting the objective
    // choice back lets the mode 1 question start from the same choice as the mode 0 one.
    const int choice = e.mode.ObjectiveChoice;
    EXPECT_EQ(e.Eval(c.rule, 0, c.status, c.hid).first, c.applies) << c.what;
    e.mode.ObjectiveChoice = choice;
    EXPECT_EQ(e.Eval(c.rule, 1, c.status, c.hid), std::make_pair(c.holds, c.mismatch)) << c.what;
  }
}

TEST(AutomaticOperation, RequestsOfTheUnitOperations) {
  struct Case {
    const char* what;
    std::function<void(StepRig&)> setup;
    int after;
    int hid;
    int status;
    // Compared for equality, so a request that also touches another unit fails, and not just one
    // that misses its own.
    uint64_t mask;
    std::function<int32_t(const QmcData&)> field;
    int32_t value;
  };
  auto turrets = [](StepRig& e) {
    e.body.modes[ACC_TURRET1] = 1;
    e.body.modes[ACC_TURRET2] = 1;
    e.meta.iControlMode[12] = 1;
    // Unlike the table for the rules, turret 2 has "Empty" and no "OPEN" here, so its request for
    // position 3 can only come from taking "Empty" as open.
    Names(e.meta, kNameTurret1, {"DAPI", "ANALY", "OPEN"});
    Names(e.meta, kNameTurret2, {"FITC", "TRITC", "Empty"});
  };
  // Two rows are easy to misread. Z escape already has the wanted value 1 and is requested all the
  // same, so this operation does not compare first. The condenser has OPEN at position 2 and ND8
  // at 3, and the request must name 3, because the ND filter goes before the earlier OPEN.
  const Case cases[] = {
      {"side port uses light path 1", [](StepRig& e) { e.body.modes[ACC_LIGHTPATH] = 1; e.data.iLightPath = 3; e.mode.PortChoice = 4; },
       1075, 0, 0, uint64_t{1} << 9, [](const QmcData& d) { return d.iLightPath; }, 1},
      {"Z escape whenever Z is motorized", [](StepRig& e) { e.body.modes[ACC_ZSTAGE] = 1; e.data.iZEscape = 1; },
       1091, 0, 1, uint64_t{1} << 22, [](const QmcData& d) { return d.iZEscape; }, 1},
      {"upper turret to its analyzer", [&](StepRig& e) { turrets(e); },
       1094, 8, 0, uint64_t{1} << 4, [](const QmcData& d) { return d.iTurret1Pos; }, 2},
      {"lower turret to OPEN (an Empty position)", [&](StepRig& e) { turrets(e); },
       1094, 9, 0, uint64_t{1} << 6, [](const QmcData& d) { return d.iTurret2Pos; }, 3},
      {"lower shutter", [&](StepRig& e) { turrets(e); e.body.modes[ACC_TURRET_SHUTTER2] = 1; },
       1040, 7, 1, uint64_t{1} << 7, [](const QmcData& d) { return d.iTurret2Shutter; }, 1},
      {"condenser to ND before OPEN", [](StepRig& e) { e.body.modes[ACC_CONDENSER] = 1; Names(e.meta, kNameCondenser, {"A", "OPEN", "ND8"}); },
       1023, 0, 0, uint64_t{1} << 8, [](const QmcData& d) { return d.iCondenser; }, 3},
      {"epi shutter open", [](StepRig& e) { e.body.modes[ACC_SHUTTER_EPI] = 1; },
       kRuleEpiShutter, 0, 1, uint64_t{1} << 10, [](const QmcData& d) { return d.iShutterEpi; }, 1},
  };
  for (const Case& c : cases) {
    StepRig e;
    c.setup(e);
    e.Snap();
    WizardFrame f;
    f.AfterSeq = c.after;
    f.H_ID = c.hid;
    f.Status = c.status;
    QmcData request;
    // False for the check beforehand: these frames carry no rule, only an operation, and each row
    // is set up so that the operation has something to send.
    EXPECT_TRUE(e.AutoOperation(f, false, request)) << c.what;
    EXPECT_EQ(request.uiDataUsageMask, c.mask) << c.what;
    EXPECT_EQ(c.field(request), c.value) << c.what;
  }
}

// Taking the array by reference lets the compiler deduce its length, so a table can grow without a
// count to maintain. Both modes are asked on one rig without restoring selections in between, so
// it suits rules whose evaluation leaves the choices alone.
template <size_t N>
void ExpectRuleCases(const RuleCase (&cases)[N]) {
  for (const RuleCase& c : cases) {
    StepRig e;
    c.setup(e);
    e.Snap();
    EXPECT_EQ(e.Eval(c.rule, 0, c.status, c.hid).first, c.applies) << c.what;
    EXPECT_EQ(e.Eval(c.rule, 1, c.status, c.hid), std::make_pair(c.holds, c.mismatch)) << c.what;
  }
}

// The automatic operation of a frame whose rule and operation are `rule`, on
// the body `setup` makes.
bool RuleAutoOperation(const std::function<void(StepRig&)>& setup, int rule, QmcData& out) {
  StepRig e;
  setup(e);
  e.Snap();
  WizardFrame f;
  // Rule and operation share one code, and the check beforehand is on: a rule that already holds
  // yields no operation. On false the request is left as it was, which the tests below use by
  // passing the same one to several refusals.
  f.HW_Rule1 = f.AfterSeq = rule;
  return e.AutoOperation(f, true, out);
}

// The light source the user chose lights the specimen: its epi LED channel
// on, every other channel the body reports off.
TEST(HardwareRules, TheChosenEpiLedLitAlone) {
  auto led = [](int choice, std::array<int32_t, 4> switches, int control = 1) {
    // The setup is run after this call has returned, so it captures the arguments by value;
    // references to them would dangle.
    return [=](StepRig& e) {
      e.body.modes[ACC_EPI_LED] = control;
      e.mode.EpiPathChoice = choice;
      std::copy(switches.begin(), switches.end(), e.data.iEpiLedSwitch);
    };
  };
  // The choice counts from 0, so 1 is LED2. A channel at -1 is not reported by the body and cannot
  // spoil "lit alone". Without a choice there is no target to compare with, so the rule fails
  // without a mismatch.
  const RuleCase cases[] = {
      {"no LED illuminator", [](StepRig& e) { e.mode.EpiPathChoice = 1; }, kRuleEpiLedLit, 0, 0, false, true, 0},
      {"no light source chosen yet", led(-1, {0, 0, 0, 0}), kRuleEpiLedLit, 0, 0, true, false, 0},
      {"LED2 lit alone", led(1, {0, 1, 0, 0}), kRuleEpiLedLit, 0, 0, true, true, 0},
      {"LED2 lit, a channel the body does not report", led(1, {0, 1, -1, 0}), kRuleEpiLedLit, 0, 0, true, true, 0},
      {"LED2 dark", led(1, {0, 0, 0, 0}), kRuleEpiLedLit, 0, 0, true, false, 1},
      {"LED2 lit with LED4", led(1, {0, 1, 0, 1}), kRuleEpiLedLit, 0, 0, true, false, 1},
      {"a manual LED unit cannot be read", led(1, {0, 1, 0, 0}, 2), kRuleEpiLedLit, 0, 0, true, false, 0},
  };
  ExpectRuleCases(cases);

  // Its automatic operation: every channel in one request, the chosen one on.
  auto request = [](const std::function<void(StepRig&)>& setup, QmcData& out) {
    return RuleAutoOperation(setup, kRuleEpiLedLit, out);
  };
  QmcData r;
  ASSERT_TRUE(request(led(2, {1, 0, 0, -1}), r));
  EXPECT_EQ(r.uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_UNIT) | KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_SWITCH));
  EXPECT_EQ(r.iEpiLedUnit, 0) << "all channels";
  // From {1, 0, 0, -1} with choice 2: channel one goes off, channel three goes on, and the
  // unreported fourth stays -1, so the request does not claim a state for it.
  EXPECT_EQ(std::vector<int32_t>(r.iEpiLedSwitch, r.iEpiLedSwitch + 4), (std::vector<int32_t>{0, 0, 1, -1}));
  QmcData none;
  EXPECT_FALSE(request(led(2, {0, 0, 1, 0}), none)) << "already lit alone";
  EXPECT_FALSE(request(led(2, {0, 0, 0, 0}, 0), none)) << "not motorized";
  EXPECT_FALSE(request(led(-1, {0, 0, 0, 0}), none)) << "nothing chosen";
  // One request went through all three refusals, so this single check shows that none of them
  // wrote a usage bit.
  EXPECT_EQ(none.uiDataUsageMask, 0u);
}

// The transmitted light reaches the specimen only while the dia lamp is on
// and above 0 %; a lamp switched on at 0 % is dark.
TEST(HardwareRules, TheDiaLampGivesLight) {
  // Switch and level vary separately because the rule needs both: 1 % is enough when on, while 40
  // % is no light when off.
  auto lamp = [](int32_t on, int32_t percent, int control = 1) {
    return [=](StepRig& e) {
      e.body.modes[ACC_DIA_LAMP] = control;
      e.data.iDIALampSwitch = on;
      e.data.iDIALampPos = percent;
    };
  };
  const RuleCase cases[] = {
      {"no dia lamp", [](StepRig&) {}, kRuleDiaLampLit, 0, 0, false, true, 0},
      {"on at 40 %", lamp(1, 40), kRuleDiaLampLit, 0, 0, true, true, 0},
      {"on at 1 %", lamp(1, 1), kRuleDiaLampLit, 0, 0, true, true, 0},
      {"on at 0 %", lamp(1, 0), kRuleDiaLampLit, 0, 0, true, false, 1},
      {"off at 40 %", lamp(0, 40), kRuleDiaLampLit, 0, 0, true, false, 1},
      {"a manual lamp cannot be read", lamp(1, 40, 2), kRuleDiaLampLit, 0, 0, true, false, 0},
  };
  ExpectRuleCases(cases);

  // Its automatic operation switches the lamp on; only a lamp at 0 % gets the
  // working level, a level the user set is kept.
  auto request = [](const std::function<void(StepRig&)>& setup, QmcData& out) {
    return RuleAutoOperation(setup, kRuleDiaLampLit, out);
  };
  // Given as bit numbers and not through the named constants, so a change to the numbering shows
  // up here as a failure.
  constexpr uint64_t kSwitch = uint64_t{1} << 26, kLevel = uint64_t{1} << 27;
  QmcData dark;
  ASSERT_TRUE(request(lamp(1, 0), dark));
  // The lamp was already on, yet the switch is sent again along with the level. The request
  // describes the whole lit state, not just the part that differs.
  EXPECT_EQ(dark.uiDataUsageMask, kSwitch | kLevel);
  EXPECT_EQ(dark.iDIALampSwitch, 1);
  EXPECT_EQ(dark.iDIALampPos, kDiaLampWorkingPercent);
  QmcData off;
  ASSERT_TRUE(request(lamp(0, 65), off));
  // The level bit must be missing: the lamp comes on at the 65 % it was left at, and sending the
  // working level would overwrite that.
  EXPECT_EQ(off.uiDataUsageMask, kSwitch);
  EXPECT_EQ(off.iDIALampSwitch, 1);
  QmcData none;
  EXPECT_FALSE(request(lamp(1, 40), none)) << "already lit";
  EXPECT_FALSE(request(lamp(1, 0, 0), none)) << "not motorized";
  EXPECT_EQ(none.uiDataUsageMask, 0u);
}

// The barrier wheels at the sides (left, right) at their OPEN positions,
// whichever port the light goes to; a top (band-coded) wheel is not theirs.
TEST(HardwareRules, TheSideBarrierWheelsAtOpenWhateverThePort) {
  // Wheel 1 on the left, wheel 2 on the right, each at `at` (1-based).
  auto wheels = [](int32_t left, int32_t right, int control = 1) {
    return [=](StepRig& e) {
      e.body.barrierType[1] = 1;
      e.body.barrierType[2] = 2;
      e.body.modes[ACC_BARRIER1] = control;
      e.body.modes[ACC_BARRIER2] = control;
      Names(e.meta, kNameBarrier1, {"BA420", "OPEN", "BA515"});
      Names(e.meta, kNameBarrier2, {"Empty", "BA450", "BA520"});
      e.data.iBarrier1 = left;
      e.data.iBarrier2 = right;
      e.mode.PortChoice = 0;  // the eyepieces
    };
  };
  // Leaves the left wheel unmounted, to show that a missing wheel neither fails the rule nor has
  // to be at OPEN.
  auto right = [](int32_t at) {
    return [=](StepRig& e) {
      e.body.barrierType[2] = 2;
      e.body.modes[ACC_BARRIER2] = 1;
      Names(e.meta, kNameBarrier2, {"BA450", "OPEN"});
      e.data.iBarrier2 = at;
    };
  };
  // The body's live report of an open wheel overrides a snapshot that has it at a filter. A wheel
  // with no OPEN position can never satisfy the rule by turning, yet the step still applies and
  // counts as a mismatch.
  const RuleCase cases[] = {
      {"no barrier wheel", [](StepRig&) {}, kRuleSideBarriersOpen, 0, 0, false, true, 0},
      {"a top wheel only", [](StepRig& e) { e.body.barrierType[1] = 3; e.body.modes[ACC_BARRIER1] = 1; },
       kRuleSideBarriersOpen, 0, 0, false, true, 0},
      {"both at OPEN (an Empty one)", wheels(2, 1), kRuleSideBarriersOpen, 0, 0, true, true, 0},
      {"the right one at a filter, the light at the eyepieces", wheels(2, 2), kRuleSideBarriersOpen, 0, 0, true, false, 1},
      {"the left one at a filter", wheels(3, 1), kRuleSideBarriersOpen, 0, 0, true, false, 1},
      {"the right one alone, at OPEN", right(2), kRuleSideBarriersOpen, 0, 0, true, true, 0},
      {"the right one alone, at a filter", right(1), kRuleSideBarriersOpen, 0, 0, true, false, 1},
      {"its live position reads open", [&](StepRig& e) { right(1)(e); e.body.barrierOpen[2] = true; },
       kRuleSideBarriersOpen, 0, 0, true, true, 0},
      {"a wheel without an OPEN position",
       [&](StepRig& e) { right(1)(e); Names(e.meta, kNameBarrier2, {"BA450", "BA520"}); },
       kRuleSideBarriersOpen, 0, 0, true, false, 1},
      {"a wheel set by hand cannot be read", wheels(2, 2, 2), kRuleSideBarriersOpen, 0, 0, true, false, 0},
  };
  ExpectRuleCases(cases);

  // Its automatic operation turns every wheel off OPEN in one request.
  auto request = [](const std::function<void(StepRig&)>& setup, QmcData& out) {
    return RuleAutoOperation(setup, kRuleSideBarriersOpen, out);
  };
  constexpr uint64_t kLeft = uint64_t{1} << 24, kRight = uint64_t{1} << 25;
  QmcData both;
  // The left wheel goes from 1 to 2 and the right one from 3 to 1, both in one request. With
  // wheels(2, 2) below, the left is already open and must add no bit.
  ASSERT_TRUE(request(wheels(1, 3), both));
  EXPECT_EQ(both.uiDataUsageMask, kLeft | kRight);
  EXPECT_EQ(both.iBarrier1, 2);
  EXPECT_EQ(both.iBarrier2, 1);
  QmcData one;
  ASSERT_TRUE(request(wheels(2, 2), one));
  EXPECT_EQ(one.uiDataUsageMask, kRight);
  EXPECT_EQ(one.iBarrier2, 1);
  QmcData none;
  EXPECT_FALSE(request(wheels(2, 1), none)) << "both at OPEN";
  EXPECT_FALSE(request(wheels(1, 3, 0), none)) << "not motorized";
  // The second Names call overwrites both entries of the first, so "OPEN" is gone. The rule fails,
  // but with no target position the operation must decline instead of sending an invalid one.
  EXPECT_FALSE(request([&](StepRig& e) { right(1)(e); Names(e.meta, kNameBarrier2, {"BA450", "BA520"}); }, none))
      << "nowhere to turn to";
  EXPECT_EQ(none.uiDataUsageMask, 0u);
}

TEST(UnitByHid, ControlVariantOfTheNosepiece) {
  // The part above the last three digits picks the control variant: 105136 is for a nosepiece that
  // is not motorized (0 or 2), 106136 for a motorized one, and plain 136 applies to the motorized
  // one without naming a variant. Control -1 is this table's mark for no nosepiece.
  const struct { int hid; int control; bool applies; } cases[] = {
      {105136, 1, false}, {106136, 1, true}, {105136, 0, true}, {105136, 2, true},
      {106136, 0, false}, {136, 1, true},    {106136, -1, false},
  };
  for (const auto& c : cases) {
    StepRig e;
    if (c.control == -1)
      e.body.modes.erase(ACC_NOSEPIECE);
    else
      e.body.modes[ACC_NOSEPIECE] = c.control;
    e.Snap();
    WizardFrame f;
    f.H_ID = c.hid;
    EXPECT_EQ(e.mode.CheckAccessoryByHid(f, 0), c.applies) << c.hid << " " << c.control;
    // For this check mode 1 is the exact opposite of mode 0: a frame for the wrong variant counts
    // as done, and one for the right variant stays open.
    EXPECT_EQ(e.mode.CheckAccessoryByHid(f, 1), !c.applies) << c.hid << " " << c.control;
  }
}

}  // namespace

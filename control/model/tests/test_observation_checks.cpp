// The observation-method checks with their error numbers, which the guide
// scenarios read, and the objective scans behind them.
#include "AccessoryTable.h"
#include "BodyStateFixture.h"
#include "EquipmentRules.h"
#include "Ka7UsageBits.h"
#include "ObservationChecks.h"
#include "ObservationModes.h"
#include "PartCodes.h"

namespace {

// A body on which bright field works: dia lamp, two filter turrets with an
// open position each, a condenser turret with a long-working-distance lens
// and a 20x objective at position 2.
class MethodChecks : public BodyState {
 protected:
  // Builds a body on which the bright-field check passes, so each test changes a few things and
  // can tie the result to them. The base set-up runs first because the lines below override parts
  // of its state.
  void SetUp() override {
    BodyState::SetUp();
    // Assigned, not OR-ed, so the mask starts with just these five accessories. Tests that need a
    // barrier wheel or the DIC polarizer add its bit themselves.
    link_.mask = ACC_NOSEPIECE | ACC_CONDENSER | ACC_DIA_LAMP | ACC_TURRET1 | ACC_TURRET2;
    QmcMetaData& m = g_sMetaData;
    // Bit 0 marks the objective entries as valid; the other bits do the same for the name lists.
    // The barrier name list is left out, so the barrier row below has to switch it on.
    m.uiMetaDataUsageMask = 0x1 | KA7_USAGE_MASK(KA7_META_BIT_TURRET1_NAMES) |
                            KA7_USAGE_MASK(KA7_META_BIT_TURRET2_NAMES) | KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);
    // With 1, turret 1 is the upper turret and turret 2 the lower; 2 swaps them, which changes the
    // error number a turret fault gives.
    m.iControlMode[kCtlTurretPlacement] = 1;
    // Empties all positions first, so the objective set below at position 2 is the sole candidate.
    // A zero in either number is enough for a position to count as empty: one table clears dNA,
    // another dMagnification.
    for (QmcObjective& o : m.sObjective) {
      o.dMagnification = 0.0;
      o.dNA = 0.0;
    }
    m.sObjective[1].sPartCode = QStringLiteral("OBJ20");
    m.sObjective[1].dMagnification = 20.0;
    m.sObjective[1].dNA = 0.5;
    Name(kNameCondenser, 1, "OPEN");
    Name(kNameCondenser, 2, "Ph1");
    Name(kNameCondenser, 3, "Ph3");
    Name(kNameCondenser, 4, "PhL");
    Name(kNameCondenser, 5, "N2");
    // Each turret gets exactly one open position, so renaming position 1 is enough to leave that
    // turret without any.
    for (int list : {kNameTurret1, kNameTurret2}) {
      Name(list, 1, "OPEN");
      for (int p = 2; p <= 6; ++p) Name(list, p, "GFP");
    }
    Part(emeiCore_Nosepiece) = QStringLiteral("NSP-DIC");
    Part(emeiPillar_Condenser) = PartCodeOf(PartRole::CondenserTurret);
    Part(emeiPillar_Condenser_Lens) = PartCodeOf(PartRole::LwdLens);
    Part(emeiCore_FL_Turret_Upper) = QStringLiteral("FTM-upper");
    Part(emeiCore_FL_Turret_Lower) = QStringLiteral("FTM-lower");
  }

 public:
  // The tables' changes reach these through the fixture.
  using BodyState::link_;
  using BodyState::Part;
  // Takes positions counted from 1, as the checks do, and stores at position - 1. It does not set
  // the list's validity bit, and position 0 would write before the array.
  void Name(int list, int position, const char* name) {
    g_sMetaData.sPositionName[list][position - 1].sName = QString::fromLatin1(name);
  }
  // Same shift: Objective(2) is sObjective[1]. It returns a reference, so assignments through it
  // change the global table directly.
  QmcObjective& Objective(int position) { return g_sMetaData.sObjective[position - 1]; }
  // Runs a check and returns {result, error}.
  template <class Check>
  std::pair<int, int> Run(Check check) {
    // Starts at -1 so that a check which reports nothing shows up as -1. A pass therefore reads
    // {1, -1}, and a failure with error 5 reads {0, 5}.
    int32_t error = -1;
    const int result = check(error);
    return {result, error};
  }
};

using Result = std::pair<int, int>;

TEST_F(MethodChecks, BrightFieldErrorNumbers) {
  // Binds the guide argument, leaving a callable that takes just the error reference, which is the
  // form Run expects.
  auto bf = [](int guide) { return [guide](int32_t& e) { return CheckModeBF(e, guide); }; };
  EXPECT_EQ(Run(bf(1)), Result(1, -1));
  const struct {
    const char* what;
    // The fixture comes in as a parameter because the lambdas capture nothing. They are not
    // members, which is why the fixture's helpers have to be public.
    std::function<void(MethodChecks&)> change;
    int error;
  } table[] = {
      {"no nosepiece", [](MethodChecks& t) { g_sMetaData.iControlMode[kCtlNosepiece] = -1; t.Part(11).clear(); }, 1},
      {"no condenser", [](MethodChecks& t) { g_sMetaData.iControlMode[kCtlCondenser] = -1; t.Part(2).clear(); }, 2},
      {"dark-field lens", [](MethodChecks& t) { t.Part(3) = PartCodeOf(PartRole::DarkFieldDryLens); }, 3},
      {"no dia lamp", [](MethodChecks& t) { t.link_.mask &= ~ACC_DIA_LAMP; }, 4},
      {"no objective", [](MethodChecks& t) { t.Objective(2).dNA = 0.0; }, 5},
      {"condenser without an open position", [](MethodChecks& t) { t.Name(kNameCondenser, 1, "DF"); }, 6},
      {"upper turret without OPEN", [](MethodChecks& t) { t.Name(kNameTurret1, 1, "DAPI"); }, 7},
      {"turret 1 lower, without OPEN",
       [](MethodChecks& t) {
         // Turret 1 is now the lower one, so the same missing OPEN that gave 7 in the row above
         // gives 8.
         g_sMetaData.iControlMode[kCtlTurretPlacement] = 2;
         t.Name(kNameTurret1, 1, "DAPI");
       },
       8},
      {"top barrier wheel without an open position",
       [](MethodChecks& t) {
         // The wheel has to be present in the mask, have a type and have valid names before its
         // positions count. All seven are then filters, so none is open.
         t.link_.mask |= ACC_BARRIER1;
         g_sDedicated.iBarrier1Type = 3;
         g_sMetaData.uiMetaDataUsageMask |= KA7_USAGE_MASK(KA7_META_BIT_BARRIER1_NAMES);
         for (int p = 1; p <= 7; ++p) t.Name(kNameBarrier1, p, "BA520");
       },
       9},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    // Each row must start from the working body, or the faults of earlier rows would add up and
    // the error could come from one of them. The accessory mask lives outside both global
    // structures and needs its own copy.
    const QmcMetaData meta = g_sMetaData;
    const QmcDedicated dedicated = g_sDedicated;
    const uint64_t mask = link_.mask;
    row.change(*this);
    EXPECT_EQ(Run(bf(1)), Result(0, row.error));
    g_sMetaData = meta;
    g_sDedicated = dedicated;
    link_.mask = mask;
  }
}

TEST_F(MethodChecks, BarrierPairFailsOnlyForTheGuideAndOnlyWithBothWheels) {
  g_sDedicated.iBarrier1Type = 3;
  g_sDedicated.iBarrier2Type = 1;
  link_.mask |= ACC_BARRIER1 | ACC_BARRIER2;
  int32_t error = -1;
  EXPECT_EQ(CheckModeBF(error, 1), 0);
  EXPECT_EQ(error, 12);
  // Clears the 12 left by the call above, so the -1 expected below shows that this call reported
  // no error.
  error = -1;
  EXPECT_EQ(CheckModeBF(error, 0), 1);
  EXPECT_EQ(error, -1);
  // The wheel's mask bit is still set here, so type 0 alone is enough to make it count as missing.
  g_sDedicated.iBarrier2Type = 0;
  EXPECT_EQ(CheckModeBF(error, 1), 1);
  // Puts the type back so that the next call tests the mask bit alone: a wheel with a type but no
  // accessory bit does not count either.
  g_sDedicated.iBarrier2Type = 1;
  link_.mask &= ~ACC_BARRIER2;
  EXPECT_EQ(CheckModeBF(error, 1), 1);
}

TEST_F(MethodChecks, PhaseContrastWithALongWorkingDistanceCondenser) {
  // Flag 0x4 marks a phase objective. Its ring text has to match a condenser name, here the Ph3 at
  // position 3.
  Objective(2).uiFlags = 0x4;
  Objective(2).sPhaseRing = QStringLiteral("Ph3");
  auto ph = [](int guide) { return [guide](int32_t& e) { return CheckModePh(e, guide); }; };
  EXPECT_EQ(Run(ph(1)), Result(1, -1));  // the LWD lens takes Ph3

  // Ph1, Ph3 and PhL all have a condenser position, so a failing row is due to the lens and not to
  // a missing name. CLWD takes Ph3 but not PhL, ELWD the reverse, and LWD takes both.
  const struct {
    const char* what;
    PartRole lens;
    const char* ring;
    Result result;
  } rings[] = {
      {"CLWD with PhL", PartRole::ClwdLens, "PhL", {0, 9}},
      {"CLWD with Ph3", PartRole::ClwdLens, "Ph3", {1, -1}},
      {"ELWD with Ph3", PartRole::ElwdLens, "Ph3", {0, 9}},
      {"ELWD with PhL", PartRole::ElwdLens, "PhL", {1, -1}},
      {"LWD with PhL", PartRole::LwdLens, "PhL", {1, -1}},
      {"HNA dry lens", PartRole::HnaDryLens, "Ph1", {0, 4}},  // no phase set-up
  };
  for (const auto& row : rings) {
    SCOPED_TRACE(row.what);
    // Every row sets both the lens and the ring, so nothing has to be restored between rows.
    Part(emeiPillar_Condenser_Lens) = PartCodeOf(row.lens);
    Objective(2).sPhaseRing = QString::fromLatin1(row.ring);
    EXPECT_EQ(Run(ph(1)), row.result);
  }
  // The last row left a lens without phase contrast in place. Going back to the passing pair makes
  // the next failure depend on the condenser name alone.
  Part(emeiPillar_Condenser_Lens) = PartCodeOf(PartRole::LwdLens);
  Objective(2).sPhaseRing = QStringLiteral("Ph3");

  // The ring's condenser position is missing.
  Name(kNameCondenser, 3, "DF");
  // Error 9 covers both cases: a ring the lens does not take, as above, and a ring that no
  // condenser position carries.
  EXPECT_EQ(Run(ph(1)), Result(0, 9));
  Name(kNameCondenser, 3, "Ph3");
  // The condenser names are not valid: nothing to compare with.
  g_sMetaData.uiMetaDataUsageMask &= ~KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);
  EXPECT_EQ(Run(ph(0)), Result(0, 3));
  g_sMetaData.uiMetaDataUsageMask |= KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);

  // The guide argument varies by row. Clearing the objective validity bit gives the same error 7
  // as having no objective with the phase flag.
  const struct {
    const char* what;
    std::function<void(MethodChecks&)> change;
    int guide;
    int error;
  } table[] = {
      {"high-NA slider", [](MethodChecks& t) { t.Part(2) = PartCodeOf(PartRole::HnaCondenserSlider); }, 1, 2},
      {"modulation polarizer", [](MethodChecks& t) { t.Part(1) = PartCodeOf(PartRole::VrexPolarizer); }, 1, 6},
      {"guide without an open condenser position", [](MethodChecks& t) { t.Name(kNameCondenser, 1, "DF"); }, 1, 8},
      {"no phase objective", [](MethodChecks& t) { t.Objective(2).uiFlags = 0; }, 0, 7},
      {"objective entries not valid", [](MethodChecks&) { g_sMetaData.uiMetaDataUsageMask &= ~1ull; }, 0, 7},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    // The accessory mask is not saved here because no row changes it.
    const QmcMetaData meta = g_sMetaData;
    const QmcDedicated dedicated = g_sDedicated;
    row.change(*this);
    EXPECT_EQ(Run(ph(row.guide)), Result(0, row.error));
    g_sMetaData = meta;
    g_sDedicated = dedicated;
  }
}

TEST_F(MethodChecks, EpiFluorescenceByLitLayersAndTurretFilters) {
  // A layer counts as lit when it has both a module and an illuminator. This pair lights the upper
  // layer.
  Part(emeiUpper_Module1) = PartCodeOf(PartRole::EpiFLModule);
  Part(emeiUpper_Illuminator1) = PartCodeOf(PartRole::FervoluxIlluminator);
  auto fl = [](int guide) { return [guide](int32_t& e) { return CheckModeEpiFL(e, guide); }; };
  // Upper layer lit: its turret (1) holds filters, the lower one (2) has OPEN.
  EXPECT_EQ(Run(fl(1)), Result(1, -1));
  // Both turrets full of filters: nothing would pass the lit layer's light.
  Name(kNameTurret2, 1, "DAPI");
  // Replaces the last open position of the upper turret too, so both turrets now hold filters at
  // all six positions.
  Name(kNameTurret1, 1, "CFP");
  EXPECT_EQ(Run(fl(1)), Result(0, 6));
  // A lower turret without filters lets it through.
  for (int p = 1; p <= 6; ++p) Name(kNameTurret2, p, "OPEN");
  EXPECT_EQ(Run(fl(1)), Result(1, -1));

  // Lit from the lower layer instead: the lower turret must hold filters.
  Part(emeiUpper_Module1).clear();
  Part(emeiLower_Module2) = PartCodeOf(PartRole::EpiFL3Module);
  Part(emeiLower_Illuminator2) = PartCodeOf(PartRole::BrisaLedSystem);
  EXPECT_EQ(Run(fl(0)), Result(0, 6));

  // The starting state already fails with 6, so these rows also show that errors 1, 2, 3 and 5 are
  // reported ahead of it. An illuminator code of "Unmount" counts as none.
  const struct {
    const char* what;
    std::function<void(MethodChecks&)> change;
    int error;
  } table[] = {
      {"no nosepiece", [](MethodChecks& t) { g_sMetaData.iControlMode[kCtlNosepiece] = -1; t.Part(11).clear(); }, 1},
      {"no turret",
       [](MethodChecks& t) {
         g_sMetaData.iControlMode[kCtlTurret1] = g_sMetaData.iControlMode[kCtlTurret2] = -1;
         t.Part(12).clear();
         t.Part(13).clear();
       },
       2},
      {"no lit layer", [](MethodChecks& t) { t.Part(emeiLower_Illuminator2) = QStringLiteral("Unmount"); }, 3},
      {"no objective", [](MethodChecks& t) { t.Objective(2).dMagnification = 0.0; }, 5},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    const QmcMetaData meta = g_sMetaData;
    const QmcDedicated dedicated = g_sDedicated;
    row.change(*this);
    EXPECT_EQ(Run(fl(0)), Result(0, row.error));
    g_sMetaData = meta;
    g_sDedicated = dedicated;
  }
}

TEST_F(MethodChecks, TirfNeedsATirfModuleBehindAnFlModule) {
  // Lights the lower layer with an ordinary fluorescence module. That is not enough by itself and
  // gives error 4.
  Part(emeiLower_Module1) = PartCodeOf(PartRole::EpiFLModule);
  Part(emeiLower_Illuminator1) = QStringLiteral("ILX-any");
  for (int p = 1; p <= 6; ++p) Name(kNameTurret1, p, "OPEN");  // upper turret: no filters
  int32_t error = -1;
  EXPECT_EQ(CheckModeTIRF(error), 0);
  EXPECT_EQ(error, 4);
  // Turret names and the lower layer stay as they were, so the pass below is due to this module
  // and its illuminator in the upper layer.
  Part(emeiUpper_Module3) = PartCodeOf(PartRole::TirfModule);
  Part(emeiUpper_Illuminator3) = QStringLiteral("ILX-laser");
  error = -1;
  EXPECT_EQ(CheckModeTIRF(error), 1);
  EXPECT_EQ(error, -1);
}

TEST_F(MethodChecks, DicAnalyzerInTheOtherTurretAndTheHiddenPosition) {
  Part(emeiPillar_Polarizer) = PartCodeOf(PartRole::DICPolarizer);
  link_.mask |= ACC_DIC_POLARIZER;
  // Flag 0x8 marks a DIC objective. Its type N2 matches the condenser name at position 5.
  Objective(2).uiFlags = 0x8;
  Objective(2).sDICType = QStringLiteral("N2");
  auto dic = [](int32_t& e) { return CheckModeDIC(e, 0, 1); };
  // No analyzer unit, none in turret 1; turret 2 has one: passes, error -1.
  Name(kNameTurret2, 3, "ANALYZER");
  // Starts from a value the check would not leave by itself, to prove that a pass writes -1. Run
  // cannot show this because it starts from -1.
  int32_t error = 55;
  EXPECT_EQ(CheckModeDIC(error, 0, 1), 1);
  EXPECT_EQ(error, -1);
  Name(kNameTurret2, 3, "GFP");
  // Neither turret has one: the error names the lower turret (12) when
  // turret 2 is the lower one, the upper (10) when it is the upper one.
  EXPECT_EQ(Run(dic), Result(0, 12));
  g_sMetaData.iControlMode[kCtlTurretPlacement] = 2;
  EXPECT_EQ(Run(dic), Result(0, 10));
  // A separate analyzer unit makes the turrets irrelevant. It stays in for the rest of the test,
  // so the later errors 8 and 6 are not about the analyzer.
  Part(emeiCore_Analyzer) = QStringLiteral("ANL-any");
  EXPECT_EQ(Run(dic), Result(1, -1));

  // The condenser lacks the prism's position.
  Objective(2).sDICType = QStringLiteral("N1");
  EXPECT_EQ(Run(dic), Result(0, 8));
  Objective(2).sDICType = QStringLiteral("N2");

  // On the auto-collar focus nosepiece position 5 is never looked at.
  Objective(2).dMagnification = Objective(2).dNA = 0.0;
  Objective(2).uiFlags = 0;
  Objective(5).dMagnification = 60.0;
  Objective(5).dNA = 1.4;
  Objective(5).uiFlags = 0x8;
  Objective(5).sDICType = QStringLiteral("N2");
  EXPECT_EQ(Run(dic), Result(1, -1));
  P3(5) = 0x11;
  P3(6) = 0x11;
  // The skipped position leaves no usable objective, which DIC reports as 6 and bright field as 5.
  EXPECT_EQ(Run(dic), Result(0, 6));
  int32_t bf = -1;
  EXPECT_EQ(CheckModeBF(bf, 1), 0);
  EXPECT_EQ(bf, 5);
}

TEST_F(MethodChecks, ObjectiveScansAndAnEmptyVrexKey) {
  // No DIC objective at all, then one whose texts are blank.
  EXPECT_EQ(HasDICObjectiveWithCondenser(0), -1);
  Objective(2).uiFlags = 0x8;
  Objective(2).sDICType = QStringLiteral("N2");
  // A text of dashes and spaces counts as blank. Arguments 0 and 1 still match through the first
  // text, 2 finds nothing, and 7 is rejected with -2.
  Objective(2).sDICType2 = QStringLiteral("- -");
  EXPECT_EQ(HasDICObjectiveWithCondenser(0), 2);
  EXPECT_EQ(HasDICObjectiveWithCondenser(1), 2);
  EXPECT_EQ(HasDICObjectiveWithCondenser(2), -1);  // the second text is blank
  EXPECT_EQ(HasDICObjectiveWithCondenser(7), -2);
  // Invalid condenser names give 1. With the objective entries invalid as well the result drops to
  // 0, so that condition takes precedence.
  g_sMetaData.uiMetaDataUsageMask &= ~KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);
  EXPECT_EQ(HasDICObjectiveWithCondenser(0), 1);
  g_sMetaData.uiMetaDataUsageMask &= ~1ull;
  EXPECT_EQ(HasDICObjectiveWithCondenser(0), 0);
  g_sMetaData.uiMetaDataUsageMask |= 1 | KA7_USAGE_MASK(KA7_META_BIT_CONDENSER_NAMES);
  // A range whose start lies above its end covers no position, so the objective that matched
  // before is not found. Both validity bits were set again just above, which leaves the range as
  // the cause.
  g_sMetaData.iPosRange[kRangeNosepiece][0] = 4;
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 3;
  EXPECT_EQ(HasDICObjectiveWithCondenser(0), -1);
  g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
  g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;

  // A Vrex objective without a Vrex key names no condenser position, although
  // every condenser name "contains" the empty text.
  Objective(2).uiFlags = 0x10;
  Objective(2).sVrex.clear();
  EXPECT_FALSE(HasCondenserForObjective(2, 0x10, false));
  EXPECT_EQ(HasVrexObjectiveWithCondenser(), -1);
  Objective(2).sVrex = QStringLiteral("Ph1");
  EXPECT_EQ(HasVrexObjectiveWithCondenser(), 2);
  // This key is not empty but appears in no condenser name. The scan answers -2 here and -1 for
  // the empty key, so callers can tell the two apart.
  Objective(2).sVrex = QStringLiteral("40x");
  EXPECT_EQ(HasVrexObjectiveWithCondenser(), -2);

  Objective(2).uiFlags = 0x4;
  Objective(2).sPhaseRing = QStringLiteral("Ph1");
  EXPECT_TRUE(HasCondenserForObjective(2, 0x4, false));
  // The DIC text is still N2, which the condenser has at position 5, so the missing flag alone
  // makes this false.
  EXPECT_FALSE(HasCondenserForObjective(2, 0x8, false));  // flag missing
  EXPECT_FALSE(HasCondenserForObjective(7, 0x4, false));  // outside the range
  Objective(2).uiFlags = 0x40;
  EXPECT_TRUE(HasCondenserForObjective(2, 0x40, false));  // no condition
}

TEST_F(MethodChecks, ModeRequestSkipsAnIntelligentNosepieceAndCarriesLedChannels) {
  CustomCheck c;
  c.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE) | KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_SWITCH) |
                      KA7_USAGE_MASK(KA7_DATA_BIT_CONDENSER);
  c.iNosepiece = 4;
  c.iCondenser = 2;
  // The entry switches on channel 2 while the current state has channels 0 and 3 on. The request
  // must hold all of them: 1, 0, 1, 1.
  c.iEpiLedSwitch[2] = 1;
  QmcData d;
  d.iNosepiece = 2;
  d.iCondenser = 1;
  d.iEpiLedSwitch[0] = 1;
  d.iEpiLedSwitch[1] = 0;
  d.iEpiLedSwitch[2] = 0;
  d.iEpiLedSwitch[3] = 1;
  d.iEpiLedUnit = 3;
  const uint64_t acc = ACC_NOSEPIECE | ACC_CONDENSER | ACC_EPI_LED;
  // The entry asks for position 4 and the nosepiece is at 2, yet an intelligent nosepiece gets no
  // move, so its bit must be absent from the result.
  g_sMetaData.iControlMode[kCtlNosepiece] = emmsIntelligent;
  QmcData r;
  MakeDataFromMode(c, r, acc, d, g_sMetaData);
  // The entry names just the switch, but the result carries the unit bit too, with unit 0 instead
  // of the current 3.
  EXPECT_EQ(r.uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_CONDENSER) | KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_UNIT) |
                                   KA7_USAGE_MASK(KA7_DATA_BIT_EPILED_SWITCH));
  EXPECT_EQ(r.iCondenser, 2);
  EXPECT_EQ(r.iEpiLedUnit, 0);
  EXPECT_EQ(r.iEpiLedSwitch[0], 1);
  EXPECT_EQ(r.iEpiLedSwitch[1], 0);
  EXPECT_EQ(r.iEpiLedSwitch[2], 1);
  EXPECT_EQ(r.iEpiLedSwitch[3], 1);

  // By name: the objective's part code and an open condenser position.
  g_sMetaData.iControlMode[kCtlNosepiece] = emmsMotorized;
  // Index 3 is position 4, which is the number the part code must resolve to.
  g_sMetaData.sObjective[3].sPartCode = QStringLiteral("OBJ60");
  // Starts from a fresh entry so that the position numbers set above cannot decide the result in
  // place of the names.
  c = CustomCheck{};
  c.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE) | KA7_USAGE_MASK(KA7_DATA_BIT_CONDENSER);
  c.sObjective = QStringLiteral("OBJ60");
  c.sCondenser = QStringLiteral("OPEN");
  g_sData.iCondenser = d.iCondenser = 3;  // "Ph3": a ring is in
  g_sData.iNosepiece = d.iNosepiece;
  MakeDataFromMode(c, r, acc, d, g_sMetaData);
  // The result object is reused from the first call, so this exact match also shows that the
  // earlier LED bits do not survive.
  EXPECT_EQ(r.uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE) | KA7_USAGE_MASK(KA7_DATA_BIT_CONDENSER));
  EXPECT_EQ(r.iNosepiece, 4);
  EXPECT_EQ(r.iCondenser, 1);
  // Already at an open position: nothing to move.
  g_sData.iCondenser = d.iCondenser = 1;
  MakeDataFromMode(c, r, acc, d, g_sMetaData);
  // The nosepiece bit stays because position 2 is still not the requested 4; the condenser is
  // already at 1 and drops out.
  EXPECT_EQ(r.uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE));
}

}  // namespace

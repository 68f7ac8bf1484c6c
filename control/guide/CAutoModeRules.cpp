// The hardware rules of a frame (does it concern the mounted equipment, does
// the body already stand as it asks), the automatic operation that drives a
// motorized unit to the frame's target, and the searches both use.
#include <algorithm>
#include <cmath>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "Utilities.h"
#include "CAutoMode.h"
#include "FilterQueries.h"
#include "GuideEquipment.h"
#include "Ka7UsageBits.h"
#include "ObjectiveQueries.h"
#include "MaskBit.h"
#include "PositionPredicates.h"

namespace {

using ka7::Bit;

// Turrets are numbered 1 and 2 in these helpers, and a value other than 1 selects the second unit.
// A caller that may hold 0 for "no turret" has to leave before it gets here, or it would read and
// drive turret 2.
uint64_t TurretBit(int turret) { return turret == 1 ? ACC_TURRET1 : ACC_TURRET2; }
uint64_t ShutterBit(int turret) { return turret == 1 ? ACC_TURRET_SHUTTER1 : ACC_TURRET_SHUTTER2; }

// Handing back a pointer to member lets one piece of code read the unit's place from the snapshot
// and write the same field of the request.
int32_t QmcData::*TurretField(int turret) { return turret == 1 ? &QmcData::iTurret1Pos : &QmcData::iTurret2Pos; }
int32_t QmcData::*ShutterField(int turret) {
  return turret == 1 ? &QmcData::iTurret1Shutter : &QmcData::iTurret2Shutter;
}
int32_t QmcData::*BarrierField(int wheel) { return wheel == 1 ? &QmcData::iBarrier1 : &QmcData::iBarrier2; }
// The bit has to belong to the same unit as the field from TurretField, since Drive sets the bit
// and writes the field as a pair.
int TurretDataBit(int turret) { return turret == 1 ? KA7_DATA_BIT_TURRET1POS : KA7_DATA_BIT_TURRET2POS; }
int ShutterDataBit(int turret) { return turret == 1 ? KA7_DATA_BIT_TURRET1SHUTTER : KA7_DATA_BIT_TURRET2SHUTTER; }
int BarrierDataBit(int wheel) { return wheel == 1 ? KA7_DATA_BIT_BARRIER1 : KA7_DATA_BIT_BARRIER2; }

// Magnification in tenths. The lift lets a value a hair below a tenth count as
// it: the body reports 39.99995 for a 40x, which the snapshot keeps as 39.9999.
long MagTenths(double magnification) { return static_cast<long>(std::trunc(magnification * 10.0 + 0.005)); }

// "Not applicable": absent from the guide (mode 0) and nothing to do (mode 1).
bool NotApplicable(int mode) { return mode == 1; }

// Shapes of the common rules.
enum class Shape { State, Position };
// Where a state rule's target comes from.
enum class Target { One, Status };

// One row makes a rule both known and evaluated, because IsKnownRule and EvalHwRule walk the same
// table. It adds no automatic operation: that needs a case in BuildAutoOperation and an entry in
// IsKnownAutoOperation.
struct StateRow {
  int code;
  uint64_t accessory;
  int32_t QmcData::*field;
  // Target::One compares the field with 1 and ignores the frame's Status.
  Target target;
};

// Rules that compare one unit's field with a fixed value or the frame's Status.
constexpr StateRow kStateRules[] = {
    {1020, ACC_LIGHTPATH, &QmcData::iLightPath, Target::One},
    {1021, ACC_EYEPIECE_CAMERAPORT, &QmcData::iTubeBaseCamPort, Target::One},
    {1033, ACC_DIA_LAMP, &QmcData::iDIALampSwitch, Target::Status},
    {1034, ACC_DIC_POLARIZER, &QmcData::iDICPolarizer, Target::Status},
    {1035, ACC_BERTRAND_LENS, &QmcData::iBertrandLens, Target::Status},
    {1038, ACC_DIC_PRISM, &QmcData::iDICPrism, Target::Status},
    {1078, ACC_DIC_PRISM, &QmcData::iDICPrism, Target::Status},
    {1039, ACC_OPTZOOM, &QmcData::iZoom, Target::Status},
    {1041, ACC_FERVOLUX, &QmcData::iFervoluxShutter, Target::Status},
    {1059, ACC_ANALYZER_SLOT, &QmcData::iAnalyzer, Target::Status},
    {1064, ACC_SHUTTER_DIA, &QmcData::iShutterDIA, Target::Status},
    {kRuleEpiShutter, ACC_SHUTTER_EPI, &QmcData::iShutterEpi, Target::Status},
    {kRuleWorkWithBertrandLens, ACC_BERTRAND_LENS, &QmcData::iBertrandLens, Target::Status},
};

// Rules that put one unit at a position the engine finds.
struct PositionRow {
  int code;
  uint64_t accessory;
  int32_t QmcData::*field;
  // Returns a zero-based index, negative when no position fits. The body's fields count from 1, so
  // PositionRule adds one before comparing.
  int (*finder)(const CAutoMode&);
};

// The finders run at evaluation time, so a row such as 1008 follows the objective choice in force
// at that moment.
const PositionRow kPositionRules[] = {
    {1006, ACC_NOSEPIECE, &QmcData::iNosepiece, [](const CAutoMode& m) { return m.FindObjectiveByMag(40, 40); }},
    {1007, ACC_NOSEPIECE, &QmcData::iNosepiece, [](const CAutoMode& m) { return m.FindFocusingObjective(); }},
    {1008, ACC_NOSEPIECE, &QmcData::iNosepiece, [](const CAutoMode& m) { return m.ObjectiveChoice; }},
    {1082, ACC_NOSEPIECE, &QmcData::iNosepiece, [](const CAutoMode& m) { return m.FindObjectiveByMag(10, 10); }},
    {1009, ACC_CONDENSER, &QmcData::iCondenser,
     [](const CAutoMode& m) { return m.FindPhaseRingCondenserForNosepiece(); }},
    {1023, ACC_CONDENSER, &QmcData::iCondenser,
     [](const CAutoMode& m) {
       // A position named for ND wins over an open one, even when the open one stands earlier in
       // the condenser. The automatic operation 1023 repeats this order, so the check and the
       // drive agree on the target.
       const int nd = m.FindCondenserPositionContaining(QStringLiteral("ND"));
       return nd >= 0 ? nd : m.FindCondenserPositionContaining(QStringLiteral("OPEN"));
     }},
    {1080, ACC_CONDENSER, &QmcData::iCondenser,
     [](const CAutoMode& m) { return m.FindModulationCondenser(m.ObjectiveChoice); }},
};

// In mode 0 the answer means "this frame concerns the equipment", in mode 1 "nothing is left to
// do". An unmounted unit (-1) therefore gives false and then true. A mounted one is compared in
// mode 1 alone.
bool StateRule(int c, int mode, int32_t field, int32_t target, uint8_t& mismatch) {
  if (c == -1) return NotApplicable(mode);
  if (mode == 0) return true;
  // A manual unit is never taken as set, even when the field happens to equal the target, and
  // mismatch stays 0. The flag is thus raised just for a unit whose reported state was compared
  // and found different.
  if (c == emmsManual) return false;
  if (field == target) return true;
  mismatch = 1;
  return false;
}

// The target is a zero-based index while the field counts from 1: target 2 is reached when the
// field reads 3. The modes and the -1 case work as in StateRule.
bool PositionRule(int c, int mode, int32_t field, int target, uint8_t& mismatch) {
  if (c == -1) return NotApplicable(mode);
  if (mode == 0) return true;
  // Tested before the control mode, so a target that was not found is reported as a mismatch for a
  // manual unit too.
  if (target < 0) {
    mismatch = 1;
    return false;
  }
  if (c > 1) return false;
  if (field == target + 1) return true;
  mismatch = 1;
  return false;
}

// The epi LED channel `choice` (0..3) is on and every other channel that
// the body reports is off.
bool EpiLedLitAlone(const QmcData& d, int choice) {
  // A negative entry means that the body does not report the channel, and it is passed over. With
  // choice 1, the switches {0, 1, -1, 0} pass, while {1, 1, -1, 0} fail at channel 0.
  for (int c = 0; c < 4; ++c)
    if (d.iEpiLedSwitch[c] >= 0 && (d.iEpiLedSwitch[c] == 1) != (c == choice)) return false;
  return true;
}

// Guards the use of the choice as a channel number; a negative value stands for no light source
// chosen yet.
bool EpiLedChoiceValid(int choice) { return choice >= 0 && choice < 4; }

// A lamp switched on at 0 % gives no light.
bool DiaLampLit(const QmcData& d) { return d.iDIALampSwitch == 1 && d.iDIALampPos > 0; }

// Change request: the unit must be motorized and not at its target yet.
bool Drive(int control, int32_t current, int32_t target, int bit, int32_t QmcData::*field, bool fill,
           QmcData& request) {
  // The result says whether a move is needed, and it is the same with and without fill. A caller
  // can therefore ask first with fill off and leave the request untouched.
  if (control != emmsMotorized || current == target) return false;
  if (fill) {
    // The bit is added to the mask rather than assigned, so several calls can gather moves of
    // different units in one request.
    request.uiDataUsageMask |= Bit(bit);
    request.*field = target;
  }
  return true;
}

}  // namespace

// Known means that the guide may use the code, not that it has a hardware test: 1002, for example,
// is listed here but has no case of its own and ends in the default of EvalSpecialRule.
bool CAutoMode::IsKnownRule(int code) {
  static const int kOthers[] = {0,    1,    2,    3,    4,    5,    1001, 1002, 1012, 1013, 1014, 1015, 1016, 1022,
                                1025, 1026, 1037, 1040, 1043, 1044, 1047, 1048, 1049, 1050, 1051, 1052, 1053, 1054, 1055,
                                1056, 1057, 1060, 1061, 1062, 1063, 1065, 1066, 1067, 1068, 1070, 1071, 1072, 1073,
                                1075, 1077, 1079, 1081, 1083, 1084, 1085, 1090, 1091, 1092, 1093, 1094, 1095, 1096,
                                1097, 1098, 1099, kRuleSideBarriersOpen, kRuleEpiLightOff};
  // The tables are searched as well as the list, so a new table row needs no second entry in
  // kOthers.
  for (const StateRow& row : kStateRules)
    if (row.code == code) return true;
  for (const PositionRow& row : kPositionRules)
    if (row.code == code) return true;
  return std::find(std::begin(kOthers), std::end(kOthers), code) != std::end(kOthers);
}

// These are codes of a frame's AfterSeq, a separate set from the HW_Rule1 codes of IsKnownRule.
// The list is kept by hand beside the switch in BuildAutoOperation, so the two have to be changed
// together.
bool CAutoMode::IsKnownAutoOperation(int code) {
  static const int kCodes[] = {0,    1006, 1007, 1008, 1009, 1020, 1022, 1023, 1025, 1026, 1033, 1036, 1037,
                               1040, 1041, 1062, 1064, 1065, 1066, 1067, 1068, 1070, 1075, 1079, 1080,
                               1081, 1082, 1083, 1091, 1093, 1094, kRuleSideBarriersOpen,
                               kRuleEpiLightOff};
  return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

// ---------------------------------------------------------------- searches

int CAutoMode::FindObjectiveByMag(int low, int high) const {
  // Both limits are inclusive and compared in tenths. For 40 to 40 a stored 39.9999 becomes
  // 399.999 + 0.005 = 400.004, is cut to 400 and matches. The first matching position wins, and -1
  // means none.
  const bool skipFifth = Equipment().NoFifthNosepiecePosition();
  for (int i = 0; i < 6; ++i) {
    // The fifth position is passed over instead of being removed from the numbering, so index 5
    // still means the sixth place on the nosepiece.
    if (skipFifth && i == 4) continue;
    const long m = MagTenths(Snapshot.ObjectiveMags[i]);
    if (low * 10L <= m && m <= high * 10L) return i;
  }
  return -1;
}

int CAutoMode::FindFocusingObjective() const {
  // The order of magnifications decides, not the order on the nosepiece: with a 40x in the first
  // place and a 10x in the third, the result is index 2.
  for (int mag : {10, 20, 40}) {
    const int i = FindObjectiveByMag(mag, mag);
    if (i >= 0) return i;
  }
  return -1;
}

int CAutoMode::FindTurretPositionByName(int turret, const QString& name) const {
  // The turret is zero-based here, unlike in the rules, which is why callers pass turret - 1.
  if (turret < 0 || turret > 1) return -1;
  const bool open = name == QLatin1String("OPEN");
  for (int i = 0; i < 6; ++i) {
    // The names lie in one flat list, six to a turret: the third position of the second turret is
    // 6 * 1 + 2 = 8. A search for OPEN also accepts "Empty"; other names have to match exactly.
    const QString& n = Snapshot.TurretNames.names[6 * turret + i];
    if (n == name || (open && (n == QLatin1String("OPEN") || n == QLatin1String("Empty")))) return i;
  }
  return -1;
}

int CAutoMode::FindCondenserPositionContaining(const QString& text) const {
  // A part of the name is enough and case matters. The first hit wins, so the caller's text has to
  // be specific enough to tell the positions apart.
  for (int i = 0; i < 8; ++i)
    if (Snapshot.CondenserNames[i].contains(text)) return i;
  return -1;
}

int CAutoMode::FindAnalyzerPosition(int turret) const {
  // A mounted analyzer slot rules out the turret cubes as the wanted analyzer, so the search ends
  // with -1 even if a turret holds one. TurretAnalyzerOrOpenRule relies on this to send such
  // turrets to open.
  if (Equipment().ControlMode(ACC_ANALYZER_SLOT) != -1) return -1;
  const int i = FindTurretPositionByName(turret, QStringLiteral("ANALY"));
  // ANALY_L1 is tried only after the whole turret has been searched for ANALY, so a plain analyzer
  // wins wherever it sits.
  return i >= 0 ? i : FindTurretPositionByName(turret, QStringLiteral("ANALY_L1"));
}

// Returns a zero-based position from the list of band names, or -1. Asking for OPEN accepts every
// name that IsOpenName takes as open; a band has to match letter for letter.
int CAutoMode::FindBandBarrierPosition(const QString& name) const {
  const bool open = name == QLatin1String("OPEN");
  for (int i = 0; i < 8; ++i) {
    const QString& n = Snapshot.BandBarrierBands.names[i];
    if (n == name || (open && IsOpenName(n))) return i;
  }
  return -1;
}

int CAutoMode::FindTypedBarrierPosition(int type, const QString& name) const {
  int list = -1;
  // Wheel 1 wins when both wheels have the wanted type. Rule 1081 and its automatic operation
  // choose their wheel in the same order, so the name list read here belongs to the wheel whose
  // field they compare or set.
  if (Equipment().BarrierType(1) == type)
    list = kNameBarrier1;
  else if (Equipment().BarrierType(2) == type)
    list = kNameBarrier2;
  if (list < 0) return -1;
  const bool open = name == QLatin1String("OPEN");
  for (int i = 0; i < 8; ++i) {
    const QString& n = Snapshot.MetaData.sPositionName[list][i].sName;
    if (n == name || (open && IsOpenName(n))) return i;
  }
  return -1;
}

// At most two wheels are filled in, so the third entry stays 0 and ends the callers' loops. Used
// entries are packed to the front: if just wheel 2 qualifies, the result is {2, 0, 0}.
std::array<int, 3> CAutoMode::SideBarrierWheels() const {
  std::array<int, 3> wheels{0, 0, 0};
  int n = 0;
  for (int wheel : {1, 2}) {
    const int type = Equipment().BarrierType(wheel);
    // A wheel a step of the user's own turns is left to that step.
    if ((type == 1 || type == 2) && !(UserClaimedUnits() & Bit(BarrierDataBit(wheel)))) wheels[n++] = wheel;
  }
  return wheels;
}

// Searches the names of the given wheel whatever its type, whereas FindTypedBarrierPosition finds
// the wheel from a type first.
int CAutoMode::OpenBarrierPosition(int wheel) const {
  const int list = wheel == 1 ? kNameBarrier1 : kNameBarrier2;
  for (int i = 0; i < 8; ++i)
    if (IsOpenName(Snapshot.MetaData.sPositionName[list][i].sName)) return i;
  return -1;
}

// The position holds index pairs: p[1] and p[0] for group and frame of the scenario, p[3] and p[2]
// for a sub route, p[5] and p[4] for a hint. The result points into Model, so it must not be kept
// across a change of the model's lists; an index out of range gives null.
const WizardFrame* CAutoMode::FrameAt(const FramePosition& p) const {
  if (!Model) return nullptr;
  // The group has to come in by reference, because the address of one of its frames is returned
  // and a copy would be gone by then.
  auto at = [](const WizardGroup& g, int frame) -> const WizardFrame* {
    return frame >= 0 && frame < g.Frames.size() ? &g.Frames[frame] : nullptr;
  };
  // The scenario page counts when neither a sub route nor a hint is set.
  if (p[5] < 0 && p[3] < 0) {
    const int slot = Snapshot.ScenarioIndex;
    if (slot < 0 || slot >= Model->Scenarios.size()) return nullptr;
    const ScenarioRoot& root = Model->Scenarios[slot];
    if (p[1] < 0 || p[1] >= root.Groups.size()) return nullptr;
    return at(root.Groups[p[1]], p[0]);
  }
  // When both a sub route and a hint are set, p[7] decides: 1 selects the hint, any other value
  // the sub route.
  if (p[3] >= 0 && p[7] != 1) {
    if (p[3] >= Model->SubRoutes.size()) return nullptr;
    return at(Model->SubRoutes[p[3]], p[2]);
  }
  if (p[5] < 0) return nullptr;
  // Hints are found by name, not by place in the list: p[5] = 3 looks for the group "Hint3".
  const QString name = QStringLiteral("Hint%1").arg(p[5]);
  for (const WizardGroup& g : Model->HintRoutes)
    if (g.Name == name) return at(g, p[4]);
  return nullptr;
}

// ---------------------------------------------------------------- helpers

int CAutoMode::UpperTurret() const { return Snapshot.MetaData.iControlMode[kCtlTurretPlacement] == 1 ? 1 : 2; }

// 1 or 2 when exactly one filter turret is mounted, else 0.
int CAutoMode::OnlyTurret() const {
  const bool t1 = Equipment().ControlMode(ACC_TURRET1) != -1;
  const bool t2 = Equipment().ControlMode(ACC_TURRET2) != -1;
  // Equal flags mean both turrets or neither, and in both cases there is no single turret to speak
  // of.
  if (t1 == t2) return 0;
  return t1 ? 1 : 2;
}

// The pointer leads into the snapshot's metadata, so it follows the snapshot's lifetime. Callers
// have to test for null, which stands for no choice or one beyond the six positions.
const QmcObjective* CAutoMode::ChosenObjective() const {
  if (ObjectiveChoice < 0 || ObjectiveChoice > 5) return nullptr;
  return &Snapshot.MetaData.sObjective[ObjectiveChoice];
}

// Returns 0.0 without a valid choice. Rule 1084 would count that as a low magnification, so it
// tests for a missing choice before it asks.
double CAutoMode::ChosenObjectiveMag() const {
  return ObjectiveChoice >= 0 && ObjectiveChoice < 7 ? Snapshot.ObjectiveMags[ObjectiveChoice] : 0.0;
}

bool CAutoMode::TurretOpenRule(int turret, int mode, uint8_t& mismatch, int& control) const {
  const int c = Equipment().ControlMode(TurretBit(turret));
  // Set before the first return, so the caller learns the turret's control mode even when the
  // frame does not apply.
  control = c;
  if (c == -1) return NotApplicable(mode);
  if (mode == 0) return true;
  // Asked before PositionRule, so a turret the equipment already takes as open counts as done even
  // if it is manual or has no position named OPEN.
  if (Equipment().TurretOpenNow(turret)) return true;
  return PositionRule(c, mode, Snapshot.Data.*TurretField(turret),
                      FindTurretPositionByName(turret - 1, QStringLiteral("OPEN")), mismatch);
}

// The target is the zero-based cube choice. A negative one, with no cube chosen, is a mismatch in
// mode 1 and leaves the page standing.
bool CAutoMode::TurretCubeRule(int turret, int target, int mode, uint8_t& mismatch, int& control) const {
  const int c = Equipment().ControlMode(TurretBit(turret));
  control = c;
  return PositionRule(c, mode, Snapshot.Data.*TurretField(turret), target, mismatch);
}

bool CAutoMode::TurretAnalyzerRule(int turret, int mode, uint8_t& mismatch, int& control) const {
  const int c = Equipment().ControlMode(TurretBit(turret));
  control = c;
  if (c == -1) return NotApplicable(mode);
  if (mode == 0) return true;
  if (Equipment().TurretAnalyzerNow(turret)) return true;
  const int index = FindAnalyzerPosition(turret - 1);
  // Without an analyzer position there is nothing to turn to, so the page counts as done. This
  // differs from PositionRule, where a missing target is a mismatch.
  if (index < 0) return true;
  if (c == emmsManual) return false;
  if (Snapshot.Data.*TurretField(turret) == index + 1) return true;
  mismatch = 1;
  return false;
}

bool CAutoMode::TurretCubeInPath(int turret) const {
  return Equipment().ControlMode(TurretBit(turret)) != -1 && Equipment().TurretAnalyzerNow(turret);
}

// True when this turret's cube is the single analyzer in the light: the other turret must not have
// one in, and the slot must be absent or not stand at 1. Turning this cube away would then leave
// no analyzer in the path.
bool CAutoMode::TurretCubeIsTheAnalyzer(int turret) const {
  return TurretCubeInPath(turret) && !TurretCubeInPath(turret == 1 ? 2 : 1) &&
         !(Equipment().ControlMode(ACC_ANALYZER_SLOT) != -1 && Snapshot.Data.iAnalyzer == 1);
}

bool CAutoMode::TurretAnalyzerOrOpenRule(int turret, int mode, uint8_t& mismatch, int& control) const {
  // An analyzer position settles the choice. It is not found when the analyzer slot is mounted, so
  // turrets beside a slot go on to the open rule below.
  if (FindAnalyzerPosition(turret - 1) >= 0) return TurretAnalyzerRule(turret, mode, mismatch, control);
  // With the analyzer slot the turret belongs open, unless its cube is the
  // one analyzer in the path, as the DIC check takes it.
  if (mode == 1 && TurretCubeIsTheAnalyzer(turret)) {
    control = Equipment().ControlMode(TurretBit(turret));
    return true;
  }
  return TurretOpenRule(turret, mode, mismatch, control);
}

// ---------------------------------------------------------------- rules

bool CAutoMode::EvalHwRule(const WizardFrame& frame, int mode, uint8_t& mismatch, int& control) {
  // Only mismatch is reset here. The control value is written when a unit is looked at, so the
  // caller has to preset it, as BuildAutoOperation does with -1.
  mismatch = 0;
  // A unit a step of the user's own sets is the user's in this guide.
  if (ClaimedByUser(frame)) return NotApplicable(mode);
  const int code = frame.HW_Rule1;
  const QmcData& d = Snapshot.Data;
  const GuideEquipment& e = Equipment();

  for (const StateRow& row : kStateRules) {
    if (row.code != code) continue;
    const int c = e.ControlMode(row.accessory);
    control = c;
    // With a Status of -1 the page is never passed over. The plain comparison would take a field
    // that also reads -1 as having reached its target.
    if (code == 1034 && mode == 1 && c != -1 && frame.Status == -1) return false;
    // The analyzer asked in: a turret's analyzer cube in the path does as
    // well, as the DIC check takes it (the turret pages take out a second).
    if (code == 1059 && mode == 1 && c != -1 && frame.Status == 1 && (TurretCubeInPath(1) || TurretCubeInPath(2)))
      return true;
    // The frame's Status is the wanted value unless the row fixes it to 1.
    return StateRule(c, mode, d.*row.field, row.target == Target::One ? 1 : frame.Status, mismatch);
  }
  for (const PositionRow& row : kPositionRules) {
    if (row.code != code) continue;
    const int c = e.ControlMode(row.accessory);
    control = c;
    // The finder runs before the call in both modes, so it must be free of side effects; mode 0
    // then ignores its result.
    return PositionRule(c, mode, d.*row.field, row.finder(*this), mismatch);
  }
  return EvalSpecialRule(frame, code, mode, mismatch, control);
}

// Takes the codes that fit neither table, since they choose their unit from the frame or from
// earlier choices. Two of them, 1047 and 1060, also store a choice in mode 1, so evaluating a rule
// can change the guide's state.
bool CAutoMode::EvalSpecialRule(const WizardFrame& frame, int code, int mode, uint8_t& mismatch, int& control) {
  const QmcData& d = Snapshot.Data;
  const QmcMetaData& meta = Snapshot.MetaData;
  const GuideEquipment& e = Equipment();
  // H_ID carries two numbers: 105019 splits into unit 19 and variant 105.
  const int unit = frame.H_ID % 1000;
  const int variant = frame.H_ID / 1000;
  const int a = AttachmentChoice;

  switch (code) {
    case kRuleBaFilterChoice: {
      const bool applies = e.BarrierType(1) == kBandBarrierType || e.BarrierType(2) == kBandBarrierType;
      // With a band wheel mounted the page applies in mode 0 and is not done in mode 1, so the
      // user gets to make the choice.
      return mode == 0 ? applies : !applies;
    }
    case kRuleTurretOpen:
    case kRuleTurretAnalyzer:
    case kRuleTurretAnalyzerOrOpen: {
      int turret = 0;
      // With an analyzer slot the turrets are not asked for an analyzer. The combined rule passes
      // this line, because it still has to bring the turrets to open.
      if (code == kRuleTurretAnalyzer && e.ControlMode(ACC_ANALYZER_SLOT) != -1) return NotApplicable(mode);
      if (unit == kUnitUpperTurret) {
        turret = UpperTurret();
      } else if (unit == kUnitLowerTurret) {
        turret = LowerTurret();
        // One analyzer is enough: once the upper turret has a position for it, the lower one is
        // not asked.
        if (code == kRuleTurretAnalyzer && FindAnalyzerPosition(UpperTurret() - 1) >= 0) return NotApplicable(mode);
      } else if (unit == kUnitOnlyTurret) {
        turret = OnlyTurret();
        if (turret == 0) return NotApplicable(mode);
      } else {
        // A frame with another unit number answers false in both modes.
        return false;
      }
      if (code == kRuleTurretOpen) return TurretOpenRule(turret, mode, mismatch, control);
      if (code == kRuleTurretAnalyzer) return TurretAnalyzerRule(turret, mode, mismatch, control);
      // The upper turret supplies the analyzer here, so the lower one has to stand open even if it
      // holds an analyzer of its own.
      if (unit == kUnitLowerTurret && FindAnalyzerPosition(UpperTurret() - 1) >= 0)
        return TurretOpenRule(turret, mode, mismatch, control);
      return TurretAnalyzerOrOpenRule(turret, mode, mismatch, control);
    }
    case 1025:
    case 1026: {
      // Before an attachment is chosen the page applies but cannot be done.
      if (a == -1) return mode == 0;
      if (a < 0 || a > 5) return false;
      // Attachments 0 to 2 use the upper turret and 3 to 5 the lower one; the other turret has to
      // be open. For attachment 4, rule 1025 wants the chosen cube in the lower turret and rule
      // 1026 wants the upper turret open.
      const bool upperAttachment = a <= 2;
      if (code == 1025) {
        const int t = LowerTurret();
        return upperAttachment ? TurretOpenRule(t, mode, mismatch, control)
                               : TurretCubeRule(t, FilterCubeChoice, mode, mismatch, control);
      }
      const int t = UpperTurret();
      return upperAttachment ? TurretCubeRule(t, FilterCubeChoice, mode, mismatch, control)
                             : TurretOpenRule(t, mode, mismatch, control);
    }
    case 1040: {
      int turret = 0;
      if (unit == 6 || unit == 123 || unit == 125) {
        turret = UpperTurret();
      } else if (unit == 7 || unit == 124 || unit == 126) {
        turret = LowerTurret();
      } else if (unit == 19 || unit == 20) {
        const bool s1 = e.ControlMode(ACC_TURRET_SHUTTER1) != -1;
        const bool s2 = e.ControlMode(ACC_TURRET_SHUTTER2) != -1;
        // Units 19 and 20 stand for the only turret shutter, so two shutters or none make the
        // frame not applicable.
        if (s1 == s2) return NotApplicable(mode);
        turret = s1 ? 1 : 2;
      } else {
        return NotApplicable(mode);
      }
      const int c = e.ControlMode(ShutterBit(turret));
      control = c;
      return StateRule(c, mode, d.*ShutterField(turret), frame.Status, mismatch);
    }
    case 1047: {
      // Leaves before the search below, because asking whether the page applies must not change
      // the attachment choice.
      if (mode == 0) return true;
      IlluminatorEntry entries[6];
      const int tiers = e.IlluminatorList(0, entries, true, true);
      if (tiers == 0) return false;
      int mounted = -1, count = 0;
      for (int i = 0; i < 6; ++i)
        if (entries[i].mounted) {
          mounted = i;
          ++count;
        }
      // With exactly one mounted entry there is nothing to choose, so it is taken over and the
      // page passed. With several the user decides.
      if (count != 1) return false;
      AttachmentChoice = mounted;
      return true;
    }
    case 1060: {
      if (mode == 0) return true;
      const QmcObjective* o = ChosenObjective();
      if (!o) return false;
      // The objective can name two DIC types, each with its own prism. The index of the usable
      // pair, 0 or 1, becomes DicSliderChoice, which rule 1079 reads later.
      const int types[2] = {GetObjectiveDICType(*o), GetObjectiveDICType2(*o)};
      const QString prisms[2] = {ConvertRomanSuffixToDisp(o->sDICPrism), ConvertRomanSuffixToDisp(o->sDICPrism2)};
      int usable = -1, count = 0;
      for (int i = 0; i < 2; ++i) {
        // A pair counts if its type is 1 to 3, the condenser has a position for it and a prism is
        // named. With types {0, 2} and the second pair complete, count is 1 and the choice becomes
        // 1.
        if (types[i] < 1 || types[i] > 3 || e.CondenserDICPosition(types[i]) <= 0 || prisms[i].isEmpty()) continue;
        usable = i;
        ++count;
      }
      if (count != 1) return false;
      DicSliderChoice = usable;
      return true;
    }
    case 1062:
    case 1068: {
      const bool w1 = e.BarrierType(1) == kBandBarrierType, w2 = e.BarrierType(2) == kBandBarrierType;
      // The rule needs exactly one band wheel; with two or none it is not applicable.
      if (w1 == w2) return NotApplicable(mode);
      if (mode == 0) return true;
      const int wheel = w1 ? 1 : 2;
      int target = BaFilterChoice;
      if (code == 1062) {
        // A wheel the equipment takes as open is enough for 1062, whatever its position is called.
        // Rule 1068 wants the chosen band itself and skips this test.
        if (e.BarrierOpenNow(wheel)) return true;
        target = FindBandBarrierPosition(QStringLiteral("OPEN"));
      }
      if (target < 0 || d.*BarrierField(wheel) != target + 1) {
        mismatch = 1;
        return false;
      }
      return true;
    }
    case 1065: {
      if (a == -1) return mode == 0;
      if (a < 0 || a > 5) return true;
      const int tier = a <= 2 ? 0 : 1;
      if (!e.MainBranchDriven(tier)) return NotApplicable(mode);
      const int side = meta.iControlMode[kCtlBranchPlacement];
      if (side != 1 && side != 2) return NotApplicable(mode);
      // The placement value swaps the two branches. With side 1, attachment 1 (tier 0) gives
      // branch 1 and attachment 4 gives branch 2; with side 2 it is the other way round. The
      // automatic operation uses the same formula.
      const int branch = (tier == 0) == (side == 1) ? 1 : 2;
      const int c = e.ControlMode(branch == 1 ? ACC_MOSA_MAIN_BRANCH1 : ACC_MOSA_MAIN_BRANCH2);
      control = c;
      if (c == -1) return NotApplicable(mode);
      if (mode == 0) return true;
      // Variant 105 passes over a motorized branch, and 106 passes over a branch that is not
      // motorized. What remains is compared with the frame's Status below.
      if (variant == 105) {
        if (c == emmsManual) return false;
        if (c == emmsMotorized) return true;
      } else if (variant == 106) {
        if (c != emmsMotorized) return true;
      } else if (c > 1) {
        return false;
      }
      if ((branch == 1 ? d.iMosaMainBranch1 : d.iMosaMainBranch2) == frame.Status) return true;
      mismatch = 1;
      return false;
    }
    case 1066: {
      if (meta.iControlMode[kCtlMosaSub] != 1) return NotApplicable(mode);
      if (mode == 0) return true;
      if (a < 0 || a > 5) return false;
      // Attachments 0 and 3 do not depend on the sub branch.
      if (a == 0 || a == 3) return true;
      const int sub = meta.iControlMode[kCtlSubBranchHost];
      const int main = meta.iControlMode[kCtlBranchPlacement];
      if (a == 1 || a == 2) {
        // The sub branch matters only when it sits on the main branch that serves the chosen
        // attachment. With attachment 1, sub 1 and main 2 it sits on the other one and the page is
        // done; with main 1 its position is compared.
        if ((sub == 1 && main == 2) || (sub != 1 && main == 1)) return true;
      } else if ((sub == 1 && main == 1) || (sub != 1 && main == 2)) {
        return true;
      }
      // The position repeats by tier: attachments 1 and 4 need 2, attachments 2 and 5 need 1.
      const int need = (a == 1 || a == 4) ? 2 : 1;
      if (d.iMosaSubBranch == need) return true;
      mismatch = 1;
      return false;
    }
    case 1067: {
      const int t = OnlyTurret();
      if (t == 0) return NotApplicable(mode);
      return TurretCubeRule(t, FilterCubeChoice, mode, mismatch, control);
    }
    case 1075: {
      // Choices 0 and 4 share light path 1. Rule 1077 tells them apart by the camera port of the
      // tube base.
      static constexpr int kPorts[5] = {1, 2, 3, 4, 1};
      // A port choice outside the five ports is taken as the first port.
      const int port = kPorts[PortChoice >= 0 && PortChoice < 5 ? PortChoice : 0];
      const int c = e.ControlMode(ACC_LIGHTPATH);
      control = c;
      if (c == -1) return NotApplicable(mode);
      if (mode == 0) return true;
      if (c == emmsManual) return false;
      // A nonzero Status names the one port the frame was written for; with a different port
      // chosen there is nothing to do.
      if (frame.Status != 0 && frame.Status != port) return true;
      if (d.iLightPath == port) return true;
      mismatch = 1;
      return false;
    }
    case 1077: {
      const int c = e.ControlMode(ACC_EYEPIECE_CAMERAPORT);
      control = c;
      if (c == -1) return NotApplicable(mode);
      if (mode == 0) return true;
      if (c == emmsManual) return false;
      // Only port choices 0 and 4 depend on the tube's camera port: choice 0 needs it at 1, choice
      // 4 at 0. A frame limited by its Status counts ports from 1, so choice 4 is Status 5.
      if (PortChoice != 0 && PortChoice != 4) return true;
      if (frame.Status != 0 && frame.Status != PortChoice + 1) return true;
      if (d.iTubeBaseCamPort == (PortChoice == 0 ? 1 : 0)) return true;
      mismatch = 1;
      return false;
    }
    case 1079: {
      const int c = e.ControlMode(ACC_CONDENSER);
      control = c;
      if (c == -1) return NotApplicable(mode);
      const QmcObjective* o = ChosenObjective();
      // Without a chosen objective there is no DIC type to look for, and the page counts as done.
      if (mode == 0 || !o) return true;
      const QString text = DicSliderChoice == 0 ? o->sDICType : DicSliderChoice == 1 ? o->sDICType2 : QString();
      const int target = FindCondenserPositionContaining(text);
      // Comes before the manual test, so a condenser without the wanted position is reported as a
      // mismatch however it is operated.
      if (target < 0) {
        mismatch = 1;
        return false;
      }
      if (c == emmsManual) return false;
      if (d.iCondenser == target + 1) return true;
      mismatch = 1;
      return false;
    }
    case 1081: {
      const int t1 = e.BarrierType(1), t2 = e.BarrierType(2);
      const bool sideWheels = t1 == 1 || t1 == 2 || t2 == 1 || t2 == 2;
      if (mode == 0) return sideWheels;
      if (!sideWheels) return true;
      if (PortChoice != 1 && PortChoice != 3) return true;
      if (frame.Status != 0 && frame.Status != PortChoice + 1) return true;
      // The port fixes the type of wheel: choice 3 needs type 1 and choice 1 needs type 2. Other
      // choices have left above, and a type that is not mounted is done at once.
      const int type = PortChoice == 3 ? 1 : 2;
      const int wheel = t1 == type ? 1 : t2 == type ? 2 : 0;
      if (wheel == 0) return true;
      if (e.BarrierOpenNow(wheel)) return true;
      const int open = FindTypedBarrierPosition(type, QStringLiteral("OPEN"));
      if (open >= 0 && d.*BarrierField(wheel) == open + 1) return true;
      mismatch = 1;
      return false;
    }
    case kRuleEpiLightOff: {
      const int led = e.ControlMode(ACC_EPI_LED), brisa = e.ControlMode(ACC_BRISA);
      control = led != -1 ? led : brisa;
      if (led == -1 && brisa == -1) return NotApplicable(mode);
      if (mode == 0) return true;
      // A source that is not mounted is left out, so leftover switch values of absent equipment
      // cannot hold the page.
      if ((led != -1 && AnyEpiLedSwitchOn(d)) || (brisa != -1 && AnyBrisaSwitchOn(d))) {
        mismatch = 1;
        return false;
      }
      return true;
    }
    case kRuleSideBarriersOpen: {
      const std::array<int, 3> wheels = SideBarrierWheels();
      if (wheels[0] == 0) return NotApplicable(mode);
      if (mode == 0) return true;
      // Stops at the first wheel that is not open, so control then describes the wheel that holds
      // the page. The loop ends at the 0 that SideBarrierWheels leaves behind the last wheel.
      for (int i = 0; wheels[i] != 0; ++i) {
        const int wheel = wheels[i];
        const int c = e.ControlMode(wheel == 1 ? ACC_BARRIER1 : ACC_BARRIER2);
        control = c;
        if (e.BarrierOpenNow(wheel)) continue;
        if (c == emmsManual) return false;
        const int open = OpenBarrierPosition(wheel);
        if (open < 0 || d.*BarrierField(wheel) != open + 1) {
          mismatch = 1;
          return false;
        }
      }
      return true;
    }
    case 1083: {
      const int c = e.ControlMode(ACC_EYEPIECE_TUBEBASE);
      control = c;
      if (c == -1 || e.TubeBaseKind() != 1) return NotApplicable(mode);
      if (mode == 0) return true;
      if (c == emmsManual) return false;
      if (d.iTubeBaseTurret == 1) return true;
      mismatch = 1;
      return false;
    }
    case 1084:
    case 1085: {
      // Without a chosen objective both pages answer true in both modes.
      if (ObjectiveChoice < 0) return true;
      if (e.ControlMode(ACC_NOSEPIECE) == -1) return NotApplicable(mode);
      const long m = MagTenths(ChosenObjectiveMag());
      // Rule 1084 is for 20x and below, 1085 for 40x and above. A 25x gives 250 tenths and belongs
      // to neither, so both pages are passed over.
      const bool applies = code == 1084 ? m <= 200 : m >= 400;
      return applies ? mode == 0 : NotApplicable(mode);
    }
    case 1091:
    case 1092: {
      const int c = e.ControlMode(ACC_NOSEPIECE);
      control = c;
      if (c == -1) return NotApplicable(mode);
      if (mode == 0) return true;
      const int target = code == 1091 ? FindFocusingObjective() : ObjectiveChoice;
      if (target < 0) return false;
      // The objective counts as in place if the body reports the position or if it was marked,
      // which also serves a nosepiece whose control mode does not allow the comparison. Neither
      // failure raises mismatch.
      return (c < 2 && d.iNosepiece == target + 1) || e.NosepiecePositionMarked(target);
    }
    case 1095:
    case 1097: {
      const bool chosen = ObjectiveChoice >= 0;
      const bool short_ = chosen && !e.CondenserNASufficient(ObjectiveChoice);
      // With an objective chosen exactly one of the two pages applies: 1097 when the condenser's
      // aperture falls short, 1095 when it suffices. Without a choice both apply.
      const bool applies = code == 1095 ? !short_ : (short_ || !chosen);
      return applies ? mode == 0 : NotApplicable(mode);
    }
    case 1096: {
      const int c = e.ControlMode(ACC_BERTRAND_LENS);
      control = c;
      const bool r = StateRule(c, mode, d.iBertrandLens, frame.Status, mismatch);
      // The lens state is settled first: a lens already as asked passes the page, and an absent
      // one hides it. Only then does the aperture decide, and a condenser that falls short makes
      // the page not applicable.
      if (mode == 1 && r) return true;
      if (mode == 0 && !r) return false;
      const bool short_ = ObjectiveChoice >= 0 && !e.CondenserNASufficient(ObjectiveChoice);
      return short_ ? NotApplicable(mode) : mode == 0;
    }
    case kRuleEpiLedLit: {
      const int c = e.ControlMode(ACC_EPI_LED);
      control = c;
      if (c == -1) return NotApplicable(mode);
      if (mode == 0) return true;
      // No light source chosen yet: nothing to compare with.
      if (!EpiLedChoiceValid(EpiPathChoice) || c == emmsManual) return false;
      if (EpiLedLitAlone(d, EpiPathChoice)) return true;
      mismatch = 1;
      return false;
    }
    case kRuleDiaLampLit: {
      const int c = e.ControlMode(ACC_DIA_LAMP);
      control = c;
      if (c == -1) return NotApplicable(mode);
      if (mode == 0) return true;
      if (c == emmsManual) return false;
      if (DiaLampLit(d)) return true;
      mismatch = 1;
      return false;
    }
    case 1098: {
      const int c = e.ControlMode(ACC_ZSTAGE);
      control = c;
      // The escape state is asked of a motorized Z stage alone; with other control modes the frame
      // does not apply.
      if (c != emmsMotorized) return NotApplicable(mode);
      if (mode == 0) return true;
      if (d.iZEscape == frame.Status) return true;
      mismatch = 1;
      return false;
    }
    default:
      // Selection and information frames, and every unknown code: shown, never skipped.
      return mode == 0;
  }
}

// ---------------------------------------------------------------- automatic operation

bool CAutoMode::TurretMove(int turret, int target, bool fill, QmcData& request) const {
  // Has to come before the step to a one-based position, or a search that found nothing (-1) would
  // be sent as position 0.
  if (target < 0) return false;
  return Drive(Equipment().ControlMode(TurretBit(turret)), Snapshot.Data.*TurretField(turret), target + 1,
               TurretDataBit(turret), TurretField(turret), fill, request);
}

// A turret that already stands at any open position is left alone, even if the search by name
// would find a different one first.
bool CAutoMode::TurretToOpen(int turret, bool fill, QmcData& request) const {
  if (Equipment().TurretPositionOpen(turret, Snapshot.Data.*TurretField(turret))) return false;
  return TurretMove(turret, FindTurretPositionByName(turret - 1, QStringLiteral("OPEN")), fill, request);
}

// False means that no move would be made: the analyzer is in, no position has it, or the turret is
// not motorized.
bool CAutoMode::TurretToAnalyzer(int turret, bool fill, QmcData& request) const {
  if (Equipment().TurretAnalyzerNow(turret)) return false;
  return TurretMove(turret, FindAnalyzerPosition(turret - 1), fill, request);
}

// The result tells whether there is something to start. With fill off nothing is written to the
// request, so the same call serves as a question and as the preparation of the move; with
// checkFirst a frame already satisfied gives false.
bool CAutoMode::BuildAutoOperation(const FramePosition& position, bool checkFirst, bool fill, QmcData& request) {
  if (!Model) return false;
  const WizardFrame* found = FrameAt(position);
  if (!found) return false;
  // The last page that names what is still to do sets it with the check's own Start.
  if (!EndState.Holds() && IsEndPosition(position)) return EndAutoOperation(fill, request);
  const WizardFrame& frame = *found;
  // The frame's own group says which objective and port it drives to.
  const KeepChoices keep{*this};
  // Has to run before the rule check and the switch, because both read the choices it sets.
  UseFrameChoices(position[1], frame);
  if (checkFirst) {
    // A frame without an automatic operation answers true here and leaves the request as it was.
    if (frame.AfterSeq == 0) return true;
    uint8_t mismatch = 0;
    int control = -1;
    // Mode 1 asks whether the work is done already. The mismatch and control values are needed for
    // the call and then dropped.
    if (EvalHwRule(frame, 1, mismatch, control)) return false;
    if (CheckAccessoryByHid(frame, 1)) return false;
  }

  const QmcData& d = Snapshot.Data;
  const GuideEquipment& e = Equipment();
  const int unit = frame.H_ID % 1000;
  const int a = AttachmentChoice;
  // Takes a zero-based index straight from a search; a negative one stops before Drive, so a
  // failed search moves nothing.
  auto nosepiece = [&](int index) {
    return index >= 0 && Drive(e.ControlMode(ACC_NOSEPIECE), d.iNosepiece, index + 1, KA7_DATA_BIT_NOSEPIECE,
                               &QmcData::iNosepiece, fill, request);
  };
  auto condenser = [&](int index) {
    return index >= 0 && Drive(e.ControlMode(ACC_CONDENSER), d.iCondenser, index + 1, KA7_DATA_BIT_CONDENSER,
                               &QmcData::iCondenser, fill, request);
  };
  auto state = [&](uint64_t accessory, int32_t QmcData::*field, int32_t target, int bit) {
    return Drive(e.ControlMode(accessory), d.*field, target, bit, field, fill, request);
  };
  // The barrier wheels are driven without a control-mode test.
  auto barrier = [&](int wheel, int target) {
    // Wheel 0 stands for no wheel and is refused first, since BarrierField would turn it into
    // wheel 2.
    if (wheel == 0 || target < 0 || d.*BarrierField(wheel) == target + 1) return false;
    if (fill) {
      request.uiDataUsageMask |= Bit(BarrierDataBit(wheel));
      request.*BarrierField(wheel) = target + 1;
    }
    return true;
  };
  auto bandWheel = [&]() {
    const bool w1 = e.BarrierType(1) == kBandBarrierType, w2 = e.BarrierType(2) == kBandBarrierType;
    return w1 ? 1 : w2 ? 2 : 0;
  };
  auto tierTurret = [&]() {
    if (unit == kUnitUpperTurret) return UpperTurret();
    if (unit == kUnitLowerTurret) return LowerTurret();
    // Turret 2 is named whenever turret 1 is not motorized. That needs no further test, because
    // Drive refuses a turret that is not motorized.
    if (unit == kUnitOnlyTurret) return e.ControlMode(ACC_TURRET1) == emmsMotorized ? 1 : 2;
    return 0;
  };

  // The switch goes by AfterSeq, not by HW_Rule1, so the same number can mean one thing to the
  // check and another to the drive.
  switch (frame.AfterSeq) {
    case 1006: return nosepiece(FindObjectiveByMag(40, 40));
    case 1082: return nosepiece(FindObjectiveByMag(10, 10));
    case 1007: return nosepiece(FindFocusingObjective());
    case 1008: return nosepiece(ObjectiveChoice);
    case 1009: return condenser(FindPhaseRingCondenserForNosepiece());
    case 1020: return state(ACC_LIGHTPATH, &QmcData::iLightPath, 1, KA7_DATA_BIT_LIGHTPATH);
    case kRuleTurretOpen: {
      const int t = tierTurret();
      return t != 0 && TurretToOpen(t, fill, request);
    }
    case 1023: {
      const int nd = FindCondenserPositionContaining(QStringLiteral("ND"));
      return condenser(nd >= 0 ? nd : FindCondenserPositionContaining(QStringLiteral("OPEN")));
    }
    case 1025:
    case 1026: {
      if (a < 0 || a > 5) return false;
      const bool upperAttachment = a <= 2;
      const int t = frame.AfterSeq == 1025 ? LowerTurret() : UpperTurret();
      // A turret opens when the chosen attachment belongs to the other tier. For attachment 4,
      // 1025 gives true == false, so the lower turret gets the cube; 1026 gives false == false, so
      // the upper one opens.
      const bool toOpen = (frame.AfterSeq == 1025) == upperAttachment;
      return toOpen ? TurretToOpen(t, fill, request) : TurretMove(t, FilterCubeChoice, fill, request);
    }
    case 1033: return state(ACC_DIA_LAMP, &QmcData::iDIALampSwitch, frame.Status, KA7_DATA_BIT_DIALAMP_SWITCH);
    case kRuleDiaLampLit: {
      // A lamp switched on at 0 % is not lit, so it still gets a request although its switch is
      // already at 1.
      if (e.ControlMode(ACC_DIA_LAMP) != emmsMotorized || DiaLampLit(d)) return false;
      if (fill) {
        // A level the user set is kept; only a lamp at 0 % gets the working level.
        request.uiDataUsageMask |= Bit(KA7_DATA_BIT_DIALAMP_SWITCH);
        request.iDIALampSwitch = 1;
        if (d.iDIALampPos <= 0) {
          request.uiDataUsageMask |= Bit(KA7_DATA_BIT_DIALAMP_POS);
          request.iDIALampPos = kDiaLampWorkingPercent;
        }
      }
      return true;
    }
    case 1040: {
      int t = 0;
      if (unit == 6 || unit == 123 || unit == 125)
        t = UpperTurret();
      else if (unit == 7 || unit == 124 || unit == 126)
        t = LowerTurret();
      else if (unit == 19)
        t = e.ControlMode(ACC_TURRET_SHUTTER1) == emmsMotorized ? 1 : 2;
      else
        return false;
      return state(ShutterBit(t), ShutterField(t), frame.Status, ShutterDataBit(t));
    }
    case 1041:
      return state(ACC_FERVOLUX, &QmcData::iFervoluxShutter, frame.Status, KA7_DATA_BIT_FERVOLUX_SHUTTER);
    case 1062: {
      const int w = bandWheel();
      // Asked first because the wheel may stand at another open position than the one the search
      // finds, and it should not turn for that.
      if (w == 0 || e.BarrierOpenNow(w)) return false;
      return barrier(w, FindBandBarrierPosition(QStringLiteral("OPEN")));
    }
    case 1064: return state(ACC_SHUTTER_DIA, &QmcData::iShutterDIA, frame.Status, KA7_DATA_BIT_SHUTTER_DIA);
    case kRuleEpiShutter:
      return state(ACC_SHUTTER_EPI, &QmcData::iShutterEpi, frame.Status, KA7_DATA_BIT_SHUTTER_EPI);
    case kRuleEpiLedLit: {
      if (e.ControlMode(ACC_EPI_LED) != emmsMotorized || !EpiLedChoiceValid(EpiPathChoice)) return false;
      if (EpiLedLitAlone(d, EpiPathChoice)) return false;
      if (fill) {
        // Every channel in one request: the chosen one on, the others off.
        request.uiDataUsageMask |= Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH);
        request.iEpiLedUnit = 0;
        // A channel the body does not report keeps its negative value instead of being given a
        // switch state.
        for (int c = 0; c < 4; ++c)
          request.iEpiLedSwitch[c] = d.iEpiLedSwitch[c] < 0 ? d.iEpiLedSwitch[c] : (c == EpiPathChoice ? 1 : 0);
      }
      return true;
    }
    case 1065: {
      if (a < 0 || a > 5) return false;
      const int side = Snapshot.MetaData.iControlMode[kCtlBranchPlacement];
      if (side != 1 && side != 2) return false;
      const int branch = (a <= 2) == (side == 1) ? 1 : 2;
      return branch == 1 ? state(ACC_MOSA_MAIN_BRANCH1, &QmcData::iMosaMainBranch1, frame.Status,
                                 KA7_DATA_BIT_MOSA_MAIN_BRANCH1)
                         : state(ACC_MOSA_MAIN_BRANCH2, &QmcData::iMosaMainBranch2, frame.Status,
                                 KA7_DATA_BIT_MOSA_MAIN_BRANCH2);
    }
    case 1066: {
      if (Snapshot.MetaData.iControlMode[kCtlMosaSub] != 1) return false;
      int target = 0;
      if (a == 1 || a == 4)
        target = 2;
      else if (a == 2 || a == 5)
        target = 1;
      else
        return false;
      // The control mode is passed as a constant because the metadata test above has already
      // settled that the sub branch can be driven.
      return Drive(emmsMotorized, d.iMosaSubBranch, target, KA7_DATA_BIT_MOSA_SUB_BRANCH, &QmcData::iMosaSubBranch,
                   fill, request);
    }
    case 1067: {
      const int t = e.ControlMode(ACC_TURRET1) == emmsMotorized ? 1 : 2;
      return TurretMove(t, FilterCubeChoice, fill, request);
    }
    case 1068: return barrier(bandWheel(), BaFilterChoice);
    case 1075: {
      // Choice 4 is folded onto 0 and so sets light path 1, as in the table of rule 1075; choice 3
      // sets light path 4.
      const int choice = PortChoice == 4 ? 0 : PortChoice;
      if (choice < 0 || choice > 4) return false;
      return state(ACC_LIGHTPATH, &QmcData::iLightPath, choice + 1, KA7_DATA_BIT_LIGHTPATH);
    }
    case 1079: {
      const QmcObjective* o = ChosenObjective();
      if (!o) return false;
      const QString text = DicSliderChoice == 0 ? o->sDICType : DicSliderChoice == 1 ? o->sDICType2 : QString();
      return condenser(FindCondenserPositionContaining(text));
    }
    case 1080: return condenser(FindModulationCondenser(ObjectiveChoice));
    case 1081: {
      if (PortChoice != 1 && PortChoice != 3) return false;
      const int type = PortChoice == 3 ? 1 : 2;
      const int w = e.BarrierType(1) == type ? 1 : e.BarrierType(2) == type ? 2 : 0;
      if (w == 0 || e.BarrierOpenNow(w)) return false;
      return barrier(w, FindTypedBarrierPosition(type, QStringLiteral("OPEN")));
    }
    case 1083:
      return state(ACC_EYEPIECE_TUBEBASE, &QmcData::iTubeBaseTurret, 1, KA7_DATA_BIT_TUBEBASE_TURRET);
    case kRuleEpiLightOff: {
      const bool led = e.ControlMode(ACC_EPI_LED) == emmsMotorized && AnyEpiLedSwitchOn(d);
      const bool brisa = e.ControlMode(ACC_BRISA) == emmsMotorized && AnyBrisaSwitchOn(d);
      // The two sources are filled in independently, so one request can switch off both.
      if (fill && led) {
        request.uiDataUsageMask |= Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH);
        request.iEpiLedUnit = 0;
        for (int c = 0; c < 4; ++c) request.iEpiLedSwitch[c] = d.iEpiLedSwitch[c] < 0 ? d.iEpiLedSwitch[c] : 0;
      }
      if (fill && brisa) {
        request.uiDataUsageMask |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
        for (int c = 0; c < 4; ++c) request.iBrisaSwitch[c] = 0;
      }
      return led || brisa;
    }
    case kRuleSideBarriersOpen: {
      // Both wheels in one request, so that one answer of the body settles the page.
      const std::array<int, 3> wheels = SideBarrierWheels();
      bool any = false;
      for (int i = 0; wheels[i] != 0; ++i) {
        const int wheel = wheels[i];
        if (e.BarrierOpenNow(wheel)) continue;
        const int open = OpenBarrierPosition(wheel);
        // A wheel without an open position is passed over, and the other one can still be moved.
        if (open < 0) continue;
        // The operator |= evaluates its right side even when any is already true, so the second
        // wheel is filled in too. A short-circuit || would drop it.
        any |= Drive(e.ControlMode(wheel == 1 ? ACC_BARRIER1 : ACC_BARRIER2), d.*BarrierField(wheel), open + 1,
                     BarrierDataBit(wheel), BarrierField(wheel), fill, request);
      }
      return any;
    }
    case 1091: {
      // As an operation, 1091 sets the Z escape, while the rule 1091 looks at the nosepiece. The
      // current state is not compared, so a motorized stage gets the request each time.
      if (e.ControlMode(ACC_ZSTAGE) != emmsMotorized) return false;
      if (fill) {
        request.uiDataUsageMask |= Bit(KA7_DATA_BIT_ZESCAPE);
        request.iZEscape = frame.Status;
      }
      return true;
    }
    case kRuleTurretAnalyzer: {
      const int t = tierTurret();
      return t != 0 && TurretToAnalyzer(t, fill, request);
    }
    case kRuleTurretAnalyzerOrOpen: {
      QmcData probe;
      // A trial run with fill off: it tells whether a move to the analyzer would be made and
      // leaves probe unwritten.
      auto analyzerPossible = [&](int t) { return TurretToAnalyzer(t, false, probe); };
      if (unit == kUnitUpperTurret || unit == kUnitOnlyTurret) {
        const int t = tierTurret();
        return analyzerPossible(t) ? TurretToAnalyzer(t, fill, request) : TurretToOpen(t, fill, request);
      }
      if (unit == kUnitLowerTurret) {
        const int lower = LowerTurret();
        // If the upper turret would turn to its analyzer, the lower one has to open; otherwise the
        // lower one may supply the analyzer itself.
        if (analyzerPossible(UpperTurret())) return TurretToOpen(lower, fill, request);
        return analyzerPossible(lower) ? TurretToAnalyzer(lower, fill, request) : TurretToOpen(lower, fill, request);
      }
      return false;
    }
    default:
      return false;
  }
}

// The step engine object, its equipment snapshot, the name getters and the
// selections.
#include "CAutoMode.h"

#include <algorithm>

#include "AccessoryMask.h"
#include "CFilterData.h"
#include "GuideEquipment.h"
#include "ObjectiveQueries.h"

namespace {

// Six significant digits without trailing zeros: 40.0 gives "40" and 2.5 gives "2.5".
QString GFormat(double value) { return QString::number(value, 'g', 6); }

// Positions of a device range that fall inside a table of `size` entries; a
// range the body reports wider than our tables is cut to them.
void ClampRange(const int32_t range[2], int size, int& first, int& last) {
  // Positions count from 1 while the tables count from 0, hence the p - 1 in the callers. A range
  // of {0, 0} comes out as first 1, last 0, so their loops run zero times.
  first = std::max(1, range[0]);
  last = std::min(size, range[1]);
}

const QString kError = QStringLiteral("Error");

}  // namespace

void FilterNameBand(const QString& s, double& lower, double& upper) {
  if (s.size() > 5 && s.at(5) == QLatin1Char('-')) {
    lower = s.mid(2, 3).toDouble();
    upper = s.mid(6, 3).toDouble();
  } else if (s.size() > 5) {
    const double centre = s.mid(2, 3).toDouble();
    const double width = s.mid(6, 2).toDouble();
    lower = centre - width / 2;
    upper = centre + width / 2;
  } else {
    lower = s.mid(2, 3).toDouble();
    upper = 900.0;
  }
}

CAutoMode::CAutoMode() : equipment_(&LiveGuideEquipment()) { CFilterData::Instance().Init(); }

CAutoMode::~CAutoMode() {
  // The engine owns Model unless ModelBorrowed is set. Whoever lends a model that is deleted
  // elsewhere must set the flag, or it is deleted twice.
  if (!ModelBorrowed) delete Model;
}

void CAutoMode::SetEquipment(const GuideEquipment* equipment) {
  equipment_ = equipment ? equipment : &LiveGuideEquipment();
}

// Copies the raw data, then derives the lookup tables from it. ScenarioIndex and the AutoOperation
// fields are not touched, so a new snapshot keeps the guide in progress.
void CAutoMode::TakeEquipmentSnapshot(uint64_t accessoryMask, const QmcMetaData& meta, const QmcData& data) {
  EquipmentSnapshot& s = Snapshot;
  s.MetaData = meta;  // QList copies: the catalogue lists are our own
  s.Data = data;
  s.AccessoryMask = accessoryMask;

  int first = 0, last = 0;
  ClampRange(meta.iPosRange[kRangeNosepiece], 7, first, last);
  for (int p = first; p <= last; ++p) {
    const int i = p - 1;
    const QmcObjective& o = meta.sObjective[i];
    s.ObjectiveTexts[i] = o.sDisplay;
    s.ObjectiveImmersions[i] = o.sImmersion;
    s.ObjectivePartCodes[i] = o.sPartCode;
    s.ObjectiveNaTexts[i] = QStringLiteral("/%1").arg(o.dNA, 0, 'g', 6);
    s.ObjectiveDicTypes[i] = GetObjectiveDICType(o);
    const QString mag = GFormat(o.dMagnification);
    // The number is read back from its six-digit text, so it agrees with the text shown. A
    // magnification under 0.01 is stored as -1.
    s.ObjectiveMags[i] = o.dMagnification < 0.01 ? -1.0 : mag.toDouble();
    s.ObjectiveMagTexts[i] = mag + QLatin1Char('x');
    const uint32_t f = o.uiFlags;
    s.ObjectiveFlag0[i] = f & 1;
    s.ObjectiveFlag1[i] = (f >> 1) & 1;
    // Bits 2 and 3 count only when the objective also has a phase ring or a DIC type. Flags of 12
    // on an objective with a DIC type but no ring give phase 0 and DIC 1. The other four bits are
    // stored as they are.
    s.ObjectivePhase[i] = (GetObjectivePhaseRing(o) != 0 && (f & 4)) ? 1 : 0;
    s.ObjectiveDic[i] = (GetObjectiveDICType(o) != 0 && (f & 8)) ? 1 : 0;
    s.ObjectiveFlag4[i] = (f >> 4) & 1;
    s.ObjectiveFlag5[i] = (f >> 5) & 1;
  }

  auto turretName = [](const QString& name) {
    return name.contains(QLatin1String("-----")) ? QStringLiteral("-----") : name;
  };
  ClampRange(meta.iPosRange[kRangeTurret1], 6, first, last);
  for (int p = first; p <= last; ++p) s.TurretNames.names[p - 1] = turretName(meta.sPositionName[kNameTurret1][p - 1].sName);
  // Both turrets share one table of twelve: turret 1 fills entries 0 to 5, turret 2 entries 6 to
  // 11. Turret2PositionName relies on the same offset.
  ClampRange(meta.iPosRange[kRangeTurret2], 6, first, last);
  for (int p = first; p <= last; ++p)
    s.TurretNames.names[6 + p - 1] = turretName(meta.sPositionName[kNameTurret2][p - 1].sName);

  for (int i = 0; i < 6; ++i) {
    const QString& name = meta.sPositionName[kNameBarrier1][i].sName;
    s.Barrier1Bands.names[i] = name;
    FilterNameBand(name, s.Barrier1Bands.rows[0][i], s.Barrier1Bands.rows[1][i]);
  }

  const GuideEquipment& e = Equipment();
  const int type1 = e.BarrierType(1), type2 = e.BarrierType(2);
  // Wheel 1 wins when both are band-coded. The limits go to rows 2 and 3 here, whereas
  // Barrier1Bands uses rows 0 and 1.
  if (type1 == kBandBarrierType || type2 == kBandBarrierType) {
    const int list = type1 == kBandBarrierType ? kNameBarrier1 : kNameBarrier2;
    for (int i = 0; i < 7; ++i) {
      const QString& name = meta.sPositionName[list][i].sName;
      s.BandBarrierBands.names[i] = name;
      FilterNameBand(name, s.BandBarrierBands.rows[2][i], s.BandBarrierBands.rows[3][i]);
    }
  }

  for (int i = 0; i < 8; ++i) {
    s.CondenserNames[i] = meta.sPositionName[kNameCondenser][i].sName;
    s.CondenserNumbers[i] = i + 1;
  }
}

// Takes an index from 0 and returns the index from 0 of the first condenser position whose name
// contains the objective's sVrex text, or -1.
int CAutoMode::FindModulationCondenser(int objective) const {
  if (objective < 0 || objective > 7) return -1;
  const QString& t = Snapshot.MetaData.sObjective[objective].sVrex;
  int first = 0, last = 0;
  ClampRange(Snapshot.MetaData.iPosRange[kRangeCondenser], 8, first, last);
  for (int p = first; p <= last; ++p)
    if (Snapshot.MetaData.sPositionName[kNameCondenser][p - 1].sName.contains(t)) return p - 1;
  return -1;
}

// Unlike FindModulationCondenser, the name must equal the ring text exactly; a longer name that
// merely contains it is no match.
int CAutoMode::FindPhaseRingCondenser(int objective) const {
  if (objective < 0 || objective > 7) return -1;
  const QString& t = Snapshot.MetaData.sObjective[objective].sPhaseRing;
  int first = 0, last = 0;
  ClampRange(Snapshot.MetaData.iPosRange[kRangeCondenser], 8, first, last);
  for (int p = first; p <= last; ++p)
    if (Snapshot.MetaData.sPositionName[kNameCondenser][p - 1].sName == t) return p - 1;
  return -1;
}

int CAutoMode::FindPhaseRingCondenserForNosepiece() const {
  const int n = Snapshot.Data.iNosepiece;
  // iNosepiece counts from 1, so position 3 looks up objective index 2. Values below 1 name no
  // objective.
  if (n < 1) return -1;
  return FindPhaseRingCondenser(n - 1);
}

// Positions above the tables' size answer "Error" like those below 1.
QString CAutoMode::Turret1PositionName(int position) const {
  if (position < 1 || position > 6) return kError;
  return Snapshot.TurretNames.names[position - 1];
}

QString CAutoMode::Turret2PositionName(int position) const {
  if (position < 1 || position > 6) return kError;
  return Snapshot.TurretNames.names[6 + position - 1];
}

QString CAutoMode::Barrier1PositionName(int position) const {
  if (position < 1 || position > 8) return kError;
  // Read from the metadata because Barrier1Bands is filled for the first six positions only, while
  // eight are accepted here.
  return Snapshot.MetaData.sPositionName[kNameBarrier1][position - 1].sName;
}

QString CAutoMode::Barrier2PositionName(int position) const {
  if (position < 1 || position > 8) return kError;
  return Snapshot.MetaData.sPositionName[kNameBarrier2][position - 1].sName;
}

QString CAutoMode::TubeBasePositionName(int position) const {
  if (position < 1 || position > 8) return kError;
  return Snapshot.MetaData.sPositionName[kNameExPhase][position - 1].sName;
}

QString CAutoMode::CondenserPositionName(int position) const {
  // Tested before the range, so with control mode -1 even an invalid position answers an empty
  // text instead of "Error".
  if (Equipment().ControlMode(ACC_CONDENSER) == -1) return QString();
  if (position < 1 || position > 8) return kError;
  return Snapshot.CondenserNames[position - 1];
}

// Answers an empty text, not "Error", for a bad position. Series "Plan", immersion "Oil" and
// magnification 60 give "Plan Oil 60x".
QString CAutoMode::ObjectiveSummary(int position) const {
  if (Equipment().ControlMode(ACC_NOSEPIECE) == -1 || position < 1 || position > 8) return QString();
  const QmcObjective& o = Snapshot.MetaData.sObjective[position - 1];
  return o.sSeries + QLatin1Char(' ') + o.sImmersion + QLatin1Char(' ') + GFormat(o.dMagnification) +
         QLatin1Char('x');
}

// ChoosesObjective and RecordSelection both depend on this list, so a code added here also starts
// to write ObjectiveChoices.
bool CAutoMode::IsObjectiveChoiceRule(int ruleCode) {
  switch (ruleCode) {
    case 1001: case 1043: case 1044: case 1071: case 1072: case 1073: return true;
    default: return false;
  }
}

bool CAutoMode::ChoosesObjective(int entry) const {
  const int slot = Snapshot.ScenarioIndex;
  if (!Model || slot < 0 || slot >= Model->Scenarios.size()) return false;
  for (const WizardGroup& g : Model->Scenarios[slot].Groups)
    for (const WizardFrame& f : g.Frames)
      if (IsObjectiveChoiceRule(f.HW_Rule1) && f.KeyFrame == entry + 1) return true;
  return false;
}

// Looks through the guide at ScenarioIndex alone and compares only HW_Rule1. Without a model or
// with an index outside it, the answer is false.
bool CAutoMode::AsksFor(std::initializer_list<int> rules) const {
  const int slot = Snapshot.ScenarioIndex;
  if (!Model || slot < 0 || slot >= Model->Scenarios.size()) return false;
  for (const WizardGroup& g : Model->Scenarios[slot].Groups)
    for (const WizardFrame& f : g.Frames)
      if (std::find(rules.begin(), rules.end(), f.HW_Rule1) != rules.end()) return true;
  return false;
}

// Button codes carry the choice as 400 plus its index, so 402 stores 2. The key frame matters only
// for the objective and port lists; the other rules keep a single value. The result is true even
// for a rule that stores nothing.
bool CAutoMode::RecordSelection(int keyFrame, int ruleCode, int code) {
  const int index = code - 400;
  auto store = [keyFrame, index](QList<int32_t>& list, int32_t filler) {
    // A selection frame without a key frame has no entry to write.
    if (keyFrame < 1) return;
    while (list.size() < keyFrame) list.append(filler);
    // The list has been padded up to the key frame by now. Key frame 3 with index 2 on an empty
    // objective list leaves -1, -1, 2. The fillers match the defaults of ObjectiveChoice (-1) and
    // PortChoice (0).
    list[keyFrame - 1] = index;
  };
  if (IsObjectiveChoiceRule(ruleCode)) store(ObjectiveChoices, -1);
  switch (ruleCode) {
    case 1002: store(PortChoices, 0); break;
    case 1012: TierChoice = index; break;
    case 1013: case 1050: FilterCubeChoice = index; break;
    case 1014: case 1051: FilterCube2Choice = index; break;
    case 1015: Barrier1Choice = index; break;
    case kRuleBaFilterChoice: BaFilterChoice = index; break;
    case 1047: AttachmentChoice = index; break;
    case 1048: EpiPathChoice = index; break;
    case 1099: EpiPath2Choice = index; break;
    case 1053: Choice1053 = index; break;
    case 1054: Choice1054 = index; break;
    case 1055: Choice1055 = index; break;
    case 1056: Choice1056 = index; break;
    case 1057: Choice1057 = index; break;
    case 1060: DicSliderChoice = index; break;
    default: break;
  }
  return true;
}

// Objective 2 comes before objective 1 in the parameters, and all are plain ints, so the compiler
// will not notice a swap. Choices not passed in, such as TierChoice and DicSliderChoice, keep
// their values.
void CAutoMode::SetRuleValues(int objective2, int objective1, int port, int attachment, int selection1048,
                              int selection1099, int filterCube, int selection1014, int baFilter) {
  while (ObjectiveChoices.size() < 2) ObjectiveChoices.append(-1);
  ObjectiveChoices[0] = objective1;
  ObjectiveChoices[1] = objective2;
  // RecordSelection takes 400 off again, so port 1 travels as 401 and lands as 1 in the first
  // entry of PortChoices.
  RecordSelection(1, 1002, port + 400);
  AttachmentChoice = attachment;
  EpiPathChoice = selection1048;
  EpiPath2Choice = selection1099;
  FilterCubeChoice = filterCube;
  FilterCube2Choice = selection1014;
  BaFilterChoice = baFilter;
  DyeChosen = 1;
}

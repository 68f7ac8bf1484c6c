// The instruction text of a frame view: the frame's message with the position
// the unit is to be set to, its name and the unit's current address, the texts
// of custom-guide frames, and the note that a step already holds.
#include <cmath>

#include "AccessoryMask.h"
#include "CAutoMode.h"
#include "FilterQueries.h"
#include "GuideEquipment.h"

// Puts value in place of the lowest numbered mark, wherever it occurs, and leaves higher marks for
// the next call: "%2 of %3" filled with "OPEN" becomes "OPEN of %3". Nested calls therefore fill
// the marks in order, and a text without marks comes back unchanged.
QString FillGuideText(const QString& text, const QString& value) {
  // A mark has at most two digits, so 100 can never be a real number and stands for no mark found.
  // %0 is not counted as a mark.
  int lowest = 100;
  for (int i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != QLatin1Char('%') || !text[i + 1].isDigit()) continue;
    int n = text[i + 1].digitValue();
    // Takes in a second digit, so that "%12" is read as mark 12 and not as mark 1 followed by a 2.
    if (i + 2 < text.size() && text[i + 2].isDigit()) n = n * 10 + text[i + 2].digitValue();
    if (n > 0 && n < lowest) lowest = n;
  }
  if (lowest == 100) return text;
  // The first percent sign stays as it is and arg replaces the %1 after it, so a lowest of 3 gives
  // the mark "%3".
  const QString mark = QStringLiteral("%%1").arg(lowest);
  QString out;
  for (int i = 0; i < text.size();) {
    // The look at the next character keeps "%1" from matching the front of "%12", which would
    // otherwise turn into the value followed by a 2.
    if (text.mid(i, mark.size()) == mark && !(i + mark.size() < text.size() && text[i + mark.size()].isDigit())) {
      out += value;
      i += static_cast<int>(mark.size());
    } else {
      out += text[i++];
    }
  }
  return out;
}

namespace {

QString Fill(const QString& text, const QString& value) { return FillGuideText(text, value); }
QString Fill(const QString& text, int value) { return Fill(text, QString::number(value)); }

bool IsEmptyMark(const QString& text) { return text == QLatin1String("Empty") || text == QLatin1String("Empty@"); }

// Gives a wavelength range as text: 450 and 490 become "450-490". A high of 9999 means no upper
// limit, so 505 and 9999 become "505-". A low of 0 or less, or above 900, gives "N/A" whatever
// high is.
QString Band(double low, double high) {
  if (low <= 0 || low > 900) return QStringLiteral("N/A");
  const QString l = QString::number(low, 'g', 6);
  if (high == 9999) return l + QLatin1Char('-');
  return l + QLatin1Char('-') + QString::number(high, 'g', 6);
}

}  // namespace

QString GuideFill(const QString& text, const QString& value) { return Fill(text, value); }

QString CAutoMode::BandText(double low, double high) { return Band(low, high); }

// The result says whether the unit is one that has named positions, not whether a name was found.
// For a missing turret or wheel, or a port without a barrier type, it is true and text is left as
// passed in, so callers pass an empty string. Position p counts from 1.
bool CAutoMode::PositionNameByUnit(int u, int p, QString& text) const {
  const GuideEquipment& e = Equipment();
  switch (u) {
    case 3: case 129: case 130: case 131: case 212: case 213: text = CondenserPositionName(p); return true;
    // UpperTurret() settles both tiers. If it gives 2, position 3 of the upper unit is named by
    // Turret2PositionName and position 3 of the lower unit by Turret1PositionName.
    case kUnitUpperTurret: text = UpperTurret() == 1 ? Turret1PositionName(p) : Turret2PositionName(p); return true;
    case kUnitLowerTurret: text = UpperTurret() == 1 ? Turret2PositionName(p) : Turret1PositionName(p); return true;
    case 11: text = Barrier2PositionName(p); return true;
    case 13: case 105: case 106: case 107: case 136: case 137: case 138: case 176: text = ObjectiveSummary(p); return true;
    case kUnitOnlyTurret: {
      const int t = OnlyTurret();
      if (t == 1) text = Turret1PositionName(p);
      if (t == 2) text = Turret2PositionName(p);
      return true;
    }
    case 171:
      if (e.BarrierType(1) == kBandBarrierType) text = Barrier1PositionName(p);
      else if (e.BarrierType(2) == kBandBarrierType) text = Barrier2PositionName(p);
      return true;
    case 172: {
      // The same pairing as for rule 1081: port 1 goes with barrier type 2, port 3 with type 1.
      // Any other port leaves the name empty.
      const int type = PortChoice == 1 ? 2 : PortChoice == 3 ? 1 : 0;
      if (type == 0) return true;
      if (e.BarrierType(1) == type) text = Barrier1PositionName(p);
      else if (e.BarrierType(2) == type) text = Barrier2PositionName(p);
      return true;
    }
    default: return false;
  }
}

// i counts from 0 and the text from 1, so an i of 2 is shown as position 3. A negative i is how
// the Find calls say that nothing fits, and the frame's error text is shown instead.
void CAutoMode::ComposePositionMessage(int i, FrameView& v, const WizardFrame& f) const {
  if (i < 0) {
    v.message = GuideText(f.ErrorMessage);
    return;
  }
  const int p = i + 1;
  QString name;
  const QString m = Fill(GuideText(f.Message), p);
  // A known unit without a name still fills the second mark, with empty text, so no bare mark is
  // left on the page.
  v.message = PositionNameByUnit(f.H_ID % 1000, p, name) ? Fill(m, name) : m;
}

// Does the same as ComposePositionMessage but also hands on the unit's current address. The result
// of the name search is not needed: an unknown unit leaves name empty, and the empty text is
// filled in.
void CAutoMode::ComposeUnitMessage(int i, FrameView& v, const WizardFrame& f, int current) {
  QString name;
  if (i >= 0) PositionNameByUnit(f.H_ID % 1000, i + 1, name);
  ComposeAddressMessage(i, v, f, current, name);
}

void CAutoMode::ComposeAddressMessage(int i, FrameView& v, const WizardFrame& f, int current, const QString& name) {
  if (i < 0) {
    v.message = GuideText(f.ErrorMessage);
    return;
  }
  // The message's marks are filled in a fixed order: wanted position, its name, then the current
  // address below. A translated text has to number its marks that way.
  QString t = Fill(Fill(GuideText(f.Message), i + 1), name);
  uint8_t mismatch = 0;
  int c = -1;
  const uint8_t keep = Mismatch;
  // Called only to learn c. Mismatch is saved before and put back after, so that composing a text
  // does not change the state of the guide.
  EvalHwRule(f, 0, mismatch, c);
  Mismatch = keep;
  // With body model 2, or another c than 0 or 1, the address is not filled in.
  if (Equipment().BodyModel() != 2 && (c == 0 || c == 1)) t = Fill(t, current);
  // A unit that does not report its address shows no "current address" phrase.
  const QString phrase = GuideText(QStringLiteral("ASS0005"));
  // The phrase is looked for as ASS0005 gives it. If it carries the mark for the address, a filled
  // one no longer matches and stays in the message, and an unfilled one is cut out together with
  // its mark.
  if (!phrase.isEmpty() && t.indexOf(phrase) > 0) t.remove(phrase);
  v.message = t;
}

// Here an empty name leaves the message as it is, marks included, unlike ComposePositionMessage,
// which fills them with empty text.
void CAutoMode::ComposeNamedMessage(const QString& name, FrameView& v, const WizardFrame& f) const {
  const QString m = GuideText(f.Message);
  v.message = name.isEmpty() ? m : Fill(m, name);
}

// Finds the wanted position for the frame's rule from the choices made so far and hands it to one
// of three helpers: U adds the current address, P does without it, and A takes a name given by the
// case. Some cases leave v.message alone when their unit is not there, so the view keeps the text
// it came with.
void CAutoMode::BuildFrameView(FrameView& v, const WizardFrame& f) {
  const QmcData& d = Snapshot.Data;
  const GuideEquipment& e = Equipment();
  const int u = f.H_ID % 1000;
  const QString M = GuideText(f.Message);
  const int a = AttachmentChoice;
  auto U = [&](int i, int current) { ComposeUnitMessage(i, v, f, current); };
  auto P = [&](int i) { ComposePositionMessage(i, v, f); };
  auto A = [&](int i, int current, const QString& name) { ComposeAddressMessage(i, v, f, current, name); };
  auto turretPos = [&](int t) { return t == 1 ? d.iTurret1Pos : d.iTurret2Pos; };
  auto turretName = [&](int t, int p) { return t == 1 ? Turret1PositionName(p) : Turret2PositionName(p); };
  // Turrets are numbered 1 and 2 here, but FindTurretPositionByName counts them from 0.
  auto openOf = [&](int t) { return FindTurretPositionByName(t - 1, QStringLiteral("OPEN")); };
  auto tierTurret = [&]() {
    if (u == kUnitUpperTurret) return UpperTurret();
    if (u == kUnitLowerTurret) return LowerTurret();
    if (u == kUnitOnlyTurret) return OnlyTurret();
    return 0;
  };
  auto bandWheel = [&]() {
    return e.BarrierType(1) == kBandBarrierType ? 1 : e.BarrierType(2) == kBandBarrierType ? 2 : 0;
  };
  auto wheelPos = [&](int w) { return w == 1 ? d.iBarrier1 : d.iBarrier2; };

  switch (f.HW_Rule1) {
    case 1006: U(FindObjectiveByMag(40, 40), d.iNosepiece); break;
    case 1007: U(FindFocusingObjective(), d.iNosepiece); break;
    case 1008: case 1019: U(ObjectiveChoice, d.iNosepiece); break;
    case 1009: U(FindPhaseRingCondenser(ObjectiveChoice), d.iCondenser); break;
    case 1013:
    case 1014: {
      // Rule 1014 mirrors rule 1013. With TierChoice 0, rule 1013 gives ASS0001 and rule 1014
      // gives ASS0002; any choice other than 0 or 1 fills the mark with empty text.
      const int upperChoice = f.HW_Rule1 == 1013 ? 0 : 1;
      QString tier;
      if (TierChoice == upperChoice) tier = GuideText(QStringLiteral("ASS0001"));
      else if (TierChoice == 1 - upperChoice) tier = GuideText(QStringLiteral("ASS0002"));
      v.message = Fill(M, tier);
      break;
    }
    case 1018: P(FindTurretPositionByName(TierChoice, QStringLiteral("HM"))); break;
    case 1020: v.message = Fill(M, QStringLiteral("E100")); break;
    case 1021: v.message = Fill(M, QStringLiteral("Eye")); break;
    case kRuleTurretOpen: {
      const int t = tierTurret();
      if (u == kUnitUpperTurret || u == kUnitLowerTurret || u == kUnitOnlyTurret) {
        // Has to be tested before U, because turretPos takes any number other than 1 as the second
        // turret and would report its position for a turret that is not there.
        if (t == 0) v.message = M;
        else U(openOf(t), turretPos(t));
      }
      break;
    }
    case 1023: {
      const int nd = FindCondenserPositionContaining(QStringLiteral("ND"));
      // A position with ND is preferred and OPEN is the second choice. If the condenser has
      // neither, the index is -1 and U shows the error text.
      U(nd >= 0 ? nd : FindCondenserPositionContaining(QStringLiteral("OPEN")), d.iCondenser);
      break;
    }
    case 1024: U(FindObjectiveByMag(4, 20), d.iNosepiece); break;
    case 1025: case 1074: {
      const int t = LowerTurret();
      // Choices 0 to 2 want this turret open and 3 to 5 want the filter cube in it; rule 1026 is
      // the reverse for the upper turret. With choice 4 and FilterCubeChoice 2, this rule asks for
      // position 3 of the lower turret and rule 1026 for OPEN in the upper one.
      if (a >= 0 && a <= 2) A(openOf(t), turretPos(t), QStringLiteral("OPEN"));
      else if (a >= 3 && a <= 5) A(FilterCubeChoice, turretPos(t), turretName(t, FilterCubeChoice + 1));
      else v.message = M;
      break;
    }
    case 1026: {
      const int t = UpperTurret();
      if (a >= 0 && a <= 2) A(FilterCubeChoice, turretPos(t), turretName(t, FilterCubeChoice + 1));
      else if (a >= 3 && a <= 5) A(openOf(t), turretPos(t), QStringLiteral("OPEN"));
      else v.message = M;
      break;
    }
    case 1027: P(Barrier1Choice); break;
    case 1028: P(BaFilterChoice); break;
    case 1029: {
      // Cutting to tenths gives each magnification a narrow window: 10.5 becomes 105 and takes M1,
      // 20 becomes 200 and takes M2. A 25 becomes 250, fits no window, and leads to the error text
      // through -1.
      const int m = static_cast<int>(std::trunc(ChosenObjectiveMag() * 10));
      const char* key = m >= 100 && m <= 109 ? "M1" : m >= 200 && m <= 209 ? "M2" : m >= 400 && m <= 409 ? "M3" : nullptr;
      P(key ? FindCondenserPositionContaining(QString::fromLatin1(key)) : -1);
      break;
    }
    case 1030: U(FindCondenserPositionContaining(QStringLiteral("OPEN")), d.iCondenser); break;
    case 1031: P(FindTurretPositionByName(0, QStringLiteral("ANALY"))); break;
    case 1042: P(FindObjectiveByMag(4, 20)); break;
    // The ex band goes into the lower mark and the em band into the next, because the inner call
    // fills first.
    case 1052: v.message = Fill(Fill(M, Band(v.dye.exLow, v.dye.exHigh)), Band(v.dye.emLow, v.dye.emHigh)); break;
    case 1062: {
      const int w = bandWheel();
      if (w != 0) U(FindBandBarrierPosition(QStringLiteral("OPEN")), wheelPos(w));
      break;
    }
    case 1063: {
      int i = FindObjectiveByMag(10, 10);
      if (i < 0) i = FindObjectiveByMag(20, 20);
      if (i < 0) i = FindObjectiveByMag(40, 40);
      // The index is checked against 0 to 6 before it is used on the snapshot's objective lists.
      // When none of 10, 20 or 40 is fitted, U with -1 gives the error text.
      if (i < 0 || i > 6) U(-1, d.iNosepiece);
      else v.message = Fill(M, Snapshot.ObjectiveImmersions[i] + Snapshot.ObjectiveMagTexts[i] + Snapshot.ObjectiveNaTexts[i]);
      break;
    }
    case 1065:
      if (u == 182 || u == 183) {
        if (a >= 0 && a <= 2) v.message = Fill(M, GuideText(QStringLiteral("ASS0003")));
        else if (a >= 3 && a <= 5) v.message = Fill(M, GuideText(QStringLiteral("ASS0004")));
        else v.message = GuideText(f.ErrorMessage);
      }
      break;
    case 1066: {
      if (a < 0 || a > 5) {
        v.message = GuideText(f.ErrorMessage);
        break;
      }
      static const char* const kWays[] = {"Any", "In", "Out"};
      // The six choices are two runs of the same three ways: choice 4 gives remainder 1 and so
      // "In", and since it is above 2 the second text is ASS0004.
      QString t = Fill(M, QString::fromLatin1(kWays[a % 3]));
      if (f.H_ID == 170) t = Fill(t, GuideText(QString::fromLatin1(a <= 2 ? "ASS0003" : "ASS0004")));
      v.message = t;
      break;
    }
    case 1067: {
      const int t = OnlyTurret();
      if (t == 0) v.message = M;
      else A(FilterCubeChoice, turretPos(t), turretName(t, FilterCubeChoice + 1));
      break;
    }
    case 1068: {
      const int w = bandWheel();
      if (w != 0) U(BaFilterChoice, wheelPos(w));
      break;
    }
    case 1070:
      v.message = Fill(Fill(M, EpiPathChoice + 1),
                       EpiPathChoice >= 0 && EpiPathChoice < 8 ? QString::number(Snapshot.MetaData.iLedWavelength[EpiPathChoice]) : QString());
      break;
    case 1075: {
      QString name;
      if (!PortChoices.isEmpty()) {
        // Only the first chosen port is named. Port 4 has a fixed name, which is tested before the
        // position table is asked.
        const int p = PortChoices[0];
        if (p == 4) name = QStringLiteral("E100");
        else if (p >= 0 && p < 8) name = Snapshot.MetaData.sPositionName[kNameLightPath][p].sName;
      }
      v.message = Fill(M, name);
      break;
    }
    case 1076:
      v.message = Fill(Fill(M, EpiPath2Choice + 1),
                       EpiPath2Choice >= 0 && EpiPath2Choice < 8 ? QString::number(Snapshot.MetaData.iLedWavelength2[EpiPath2Choice]) : QString());
      break;
    case 1077:
      if (PortChoice == 0) v.message = Fill(M, QStringLiteral("Eye"));
      else if (PortChoice >= 1 && PortChoice <= 5) v.message = Fill(M, QStringLiteral("DSC"));
      break;
    case 1078: {
      const QmcObjective* o = ChosenObjective();
      QString name;
      if (o && DicSliderChoice == 0) name = ConvertRomanSuffixToDisp(o->sDICPrism);
      if (o && DicSliderChoice == 1) name = ConvertRomanSuffixToDisp(o->sDICPrism2);
      // Covers both a missing objective and an objective without a prism name for the chosen
      // slider; either way there is nothing to name, so the error text is shown.
      v.message = name.isEmpty() ? GuideText(f.ErrorMessage) : Fill(M, name);
      break;
    }
    case 1079: {
      const QmcObjective* o = ChosenObjective();
      QString text;
      if (o && DicSliderChoice == 0) text = o->sDICType;
      if (o && DicSliderChoice == 1) text = o->sDICType2;
      U(FindCondenserPositionContaining(text), d.iCondenser);
      break;
    }
    case 1080: U(FindModulationCondenser(ObjectiveChoice), d.iCondenser); break;
    case 1081: {
      if (PortChoice != 1 && PortChoice != 3) break;
      const int type = PortChoice == 3 ? 1 : 2;
      const int w = e.BarrierType(1) == type ? 1 : e.BarrierType(2) == type ? 2 : 0;
      if (w != 0) U(FindTypedBarrierPosition(type, QStringLiteral("OPEN")), wheelPos(w));
      break;
    }
    case 1082: U(FindObjectiveByMag(10, 10), d.iNosepiece); break;
    case kRuleWorkWithBertrandLens: {
      // While the lens is not there the page says what its work needs first.
      uint8_t mismatch = 0;
      int c = -1;
      const bool there = EvalHwRule(f, 1, mismatch, c);
      // The error text needs three things: the rule does not hold, the test reported a mismatch,
      // and the frame has such a text. In any other case the normal message stays.
      v.message = !there && mismatch && !f.ErrorMessage.isEmpty() ? GuideText(f.ErrorMessage) : M;
      break;
    }
    case kRuleTurretAnalyzer:
    case kRuleTurretAnalyzerOrOpen: {
      int t = 0;
      if (u == kUnitUpperTurret) t = UpperTurret();
      else if (u == kUnitLowerTurret) t = LowerTurret();
      else if (u == kUnitOnlyTurret)
        t = e.ControlMode(ACC_TURRET1) != -1 ? 1 : e.ControlMode(ACC_TURRET2) != -1 ? 2 : 0;
      if (t == 0) break;
      auto analyzerOf = [&](int turret) {
        const int i = FindTurretPositionByName(turret - 1, QStringLiteral("ANALY"));
        return i >= 0 ? i : FindTurretPositionByName(turret - 1, QStringLiteral("ANALY_L1"));
      };
      int i = analyzerOf(t);
      if (f.HW_Rule1 == kRuleTurretAnalyzerOrOpen) {
        // This rule wants the analyzer in one place only. The turret is sent to OPEN if the body
        // has an analyzer slot, if the upper turret already holds an analyzer while the lower one
        // is being set, or if this turret has none itself.
        const bool slot = e.ControlMode(ACC_ANALYZER_SLOT) != -1;
        const bool upperHas = u == kUnitLowerTurret && analyzerOf(UpperTurret()) >= 0;
        if (slot || upperHas || i < 0) i = openOf(t);
      }
      U(i, turretPos(t));
      break;
    }
    default:
      v.message = IsEmptyMark(M) ? QString() : M;
      break;
  }
}

void CAutoMode::BuildMessage(FrameView& v, const WizardFrame& f) {
  if (f.IsModification == 1)
    BuildUserFrameView(v, f);
  else
    BuildFrameView(v, f);
}

// The order of each list is part of the data: a frame keeps its choice as an index, so kind 24
// with ComboValue 2 means R100 and shows ASS0042. Reordering a list would change what existing
// frames ask for. A kind without a list gives an empty one, which BuildUserFrameView takes as not
// being a status step.
QList<SensorStatusChoice> SensorStatusChoices(int kind) {
  switch (kind) {
    case 19: return {{"OPEN", "ASS0030"}, {"CLOSE", "ASS0031"}};
    case 20: return {{"OPEN", "ASS0032"}, {"CLOSE", "ASS0033"}};
    case 21: return {{"OPEN", "ASS0034"}, {"CLOSE", "ASS0035"}};
    case 22: return {{"OPEN", "ASS0036"}, {"CLOSE", "ASS0037"}};
    case 23: return {{"IN", "ASS0038"}, {"OUT", "ASS0039"}};
    case 24: return {{"EYE", "ASS0040"}, {"L100", "ASS0041"}, {"R100", "ASS0042"}, {"B", "ASS0043"}};
    case 25: return {{"IN", "ASS0044"}, {"OUT", "ASS0045"}};
    case 26: return {{"IN", "ASS0046"}, {"OUT", "ASS0047"}};
    case 27: return {{"1x", "ASS0048"}, {"1.5x", "ASS0049"}};
    case 28: return {{"SIDE", "ASS0050"}, {"EYE", "ASS0051"}};
    case 29: return {{"IN", "ASS0052"}, {"OUT", "ASS0053"}};
    case 30: return {{"On", "ASS0054"}, {"Off", "ASS0055"}};
    default: return {};
  }
}

// Tries the sources of text in turn: the user's own message, the words for a status, then the
// sentence for a unit's position. It returns false only without a model; true does not promise a
// new text, since a status index out of range or a step without a unit leaves v.message alone.
bool CAutoMode::BuildUserFrameView(FrameView& v, const WizardFrame& f) {
  if (!Model) return false;
  const QString M = GuideText(f.Message);
  if (f.ManualMessage == 1) {
    v.message = IsEmptyMark(M) ? QString() : M;
    return true;
  }
  // A sensor step keeps only the chosen detail as its message ("4", "OPEN"):
  // the page says in words what to set instead.
  const UserTarget t = UserFrameTarget(f);
  const QList<SensorStatusChoice> statuses = SensorStatusChoices(t.kind);
  if (!statuses.isEmpty()) {
    if (f.ComboValue >= 0 && f.ComboValue < statuses.size())
      v.message = GuideText(QString::fromLatin1(statuses[f.ComboValue].textId));
    return true;
  }
  if (t.unit == UserUnit::None) return true;
  if (t.index < 0) {
    // Nothing on this body answers the step: the frame's own error text, else
    // the step's detail as the editor named it.
    QString detail = f.ComboValueString;
    CustomAccessory accessory;
    // ComboRule is checked against the accessory's rules before it is used. If the accessory or
    // its caption cannot be found, detail stays the plain ComboValueString.
    if (Model->GetCustomAccessory(f.ComboAccessory, accessory) && f.ComboRule >= 0 && f.ComboRule < accessory.Rules.size()) {
      const QString caption = GuideText(accessory.Rules[f.ComboRule].LangMsgID);
      if (!caption.isEmpty()) detail = Fill(caption, f.ComboValueString);
    }
    const QString E = GuideText(f.ErrorMessage);
    v.message = E.isEmpty() ? Fill(GuideText(QStringLiteral("XCS0013")), detail) : E;
    return true;
  }
  // Each unit's two sentences (with the position's name, and without) and its last position.
  int sentence = 0, last = 0;
  QString (CAutoMode::*nameOf)(int) const = nullptr;
  switch (t.unit) {
    case UserUnit::Nosepiece: sentence = 1, last = 6, nameOf = &CAutoMode::ObjectiveSummary; break;
    case UserUnit::Condenser: sentence = 3, last = 8, nameOf = &CAutoMode::CondenserPositionName; break;
    case UserUnit::Turret1: sentence = 5, last = 6, nameOf = &CAutoMode::Turret1PositionName; break;
    case UserUnit::Turret2: sentence = 7, last = 6, nameOf = &CAutoMode::Turret2PositionName; break;
    case UserUnit::Barrier1: sentence = 9, last = 8, nameOf = &CAutoMode::Barrier1PositionName; break;
    case UserUnit::Barrier2: sentence = 11, last = 8, nameOf = &CAutoMode::Barrier2PositionName; break;
    case UserUnit::None: return true;
  }
  const int p = t.index + 1;
  // A position past the unit's last one is not asked for its name. Position 7 of the nosepiece,
  // where last is 6, therefore gets the sentence without a name.
  const QString name = p <= last ? (this->*nameOf)(p).trimmed() : QString();
  // Sentences come in pairs, the odd number with a name and the next one without. The condenser
  // starts at 3, so a named position uses XCS0003 and an unnamed one XCS0004; the number is padded
  // to four digits.
  const QString key = QStringLiteral("XCS%1").arg(sentence + (name.isEmpty() ? 1 : 0), 4, 10, QLatin1Char('0'));
  v.message = Fill(Fill(GuideText(key), p), name);
  return true;
}

// Builds the message of the page at the given position again and adds the note to its end. The
// position holds three pairs of frame and route: 2 and 3 for a sub-route, 4 and 5 for a hint, 0
// and 1 for the main route. A negative route index means that the pair is not in use, and a
// sub-route goes before a hint.
void CAutoMode::AppendDoneNote(const FrameView& at, FrameView& v) {
  if (!Model) return;
  const FramePosition& p = at.position;
  WizardFrame f;
  if (p[3] >= 0) {
    Model->GetSubRouteFrame(p[3], p[2], f);
    f.InSubRoute = 1;
  } else if (p[5] >= 0) {
    Model->GetHintFrame(p[5], p[4], f);
    f.InHintRoute = 1;
  } else {
    Model->GetFrame(Snapshot.ScenarioIndex, p[1], p[0], f);
  }
  BuildMessage(v, f);
  v.message += GuideText(QStringLiteral("ASS0007"));
  // Set together with the note text; ShowEndVerdict puts it back to 0 when it replaces the whole
  // message.
  v.noteFlag = 1;
}

// The view of one frame for the guide screens: its buttons and the step code
// each sends, the selection buttons of selection frames, the summary values,
// pictures, navigation buttons, the dye of the spectrum graph and the kind of
// operation the step is.
#include <algorithm>
#include <optional>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "CAutoMode.h"

#include "FrameViewCopy.h"
#include "CFilterData.h"
#include "FilterQueries.h"
#include "GuideEquipment.h"
#include "LogWriter.h"
#include "ObjectiveQueries.h"
#include "PositionNames.h"
#include "SystemRequests.h"

namespace {

// The function-local static is built on first use, so a source can be set even while other statics
// are still being initialised. The returned reference lets SetGuideTextSource replace the stored
// function.
std::function<QString(const QString&)>& TextSource() {
  static std::function<QString(const QString&)> source;
  return source;
}

const QString kBlank = QStringLiteral(" ");

QString TypeName(int type) { return QStringLiteral("Type%1").arg(type); }

void Spect(const QString& text) { g_LogWriter.writeLine(QStringLiteral("[[SPECT]] ") + text, 2); }

QString Bands(double a, double b, double c, double d, double e, double f) {
  return QString::asprintf("EX=%5.1f,%5.1f DM=%5.1f,%5.1f BA=%5.1f,%5.1f", a, b, c, d, e, f);
}

// A picture name: "Empty" means none.
QString Picture(const QString& name) { return name == QLatin1String("Empty") ? QString() : name; }

// Clears the selection, so callers mark the chosen button only after making it. It leaves done,
// marked, label2 and icon as the slot has them; callers that want to keep the slot's kind pass it
// back in.
void MakeButton(ButtonSlot& b, int code, const QString& label, bool shown, int kind) {
  b.code = code;
  b.label = label;
  b.shown = shown ? 1 : 0;
  b.selected = 0;
  b.kind = kind;
}

}  // namespace

// Affects only texts fetched from now on; labels already copied into a view stay. An empty
// function makes GuideText return the ids themselves.
void SetGuideTextSource(std::function<QString(const QString& id)> source) { TextSource() = std::move(source); }

QString GuideText(const QString& id) {
  const auto& source = TextSource();
  return source ? source(id) : id;
}

// ---------------------------------------------------------------- filter bands

bool CAutoMode::FilterWorkGet(double& exLow, double& exHigh, double& emLow, double& emHigh) const {
  // Combines up to three sources into one excitation and one emission window: the chosen barrier
  // filter, the bands parsed from the cube's description, and the filter table. Without a cube
  // choice from 0 to 7 it returns false with all four limits at 0, which the dye frame relies on
  // because it ignores the result.
  Spect(QStringLiteral("CAutoMode::FilterWorkGet IN"));
  exLow = exHigh = emLow = emHigh = 0.0;
  if (FilterCubeChoice < 0 || FilterCubeChoice > 7) {
    Spect(QStringLiteral("CAutoMode::FilterWorkGet OUT  not sel filter"));
    return false;
  }
  const GuideEquipment& e = Equipment();
  const CFilterData& table = CFilterData::Instance();
  // Here and for the cube bands below, a negative value means no limit is known, and the merge at
  // the end skips it.
  double wLow = -1.0, wHigh = -1.0;
  const bool baChosen = BaFilterChoice >= 0 && BaFilterChoice < 7;
  bool haveWheel = false;
  if ((e.BarrierType(1) == kBandBarrierType || e.BarrierType(2) == kBandBarrierType) && baChosen) {
    wLow = Snapshot.BandBarrierBands.rows[2][BaFilterChoice];
    wHigh = Snapshot.BandBarrierBands.rows[3][BaFilterChoice];
    haveWheel = wLow >= 1e-6 || wHigh >= 1e-6;
  }
  // The table is asked by the barrier filter's name when no band barrier is mounted or its stored
  // edges are both practically zero.
  if (!haveWheel && baChosen) {
    const QString name = Snapshot.BandBarrierBands.names[BaFilterChoice];
    Spect(QStringLiteral("GetSpectrum BA Name %1").arg(name));
    int exL = 0, exH = 0, emL = 0, emH = 0, dmL = 0, dmH = 0;
    if (table.GetSpectrum(name, true, exL, exH, emL, emH, dmL, dmH)) {
      wLow = emL;
      wHigh = emH;
      Spect(QString::asprintf("GetSpectrum get BA=%5.1f,%5.1f", wLow, wHigh));
    } else {
      Spect(QStringLiteral("GetSpectrum BA   NONE..."));
    }
  }

  const int tier = Snapshot.MetaData.iControlMode[kCtlTurretPlacement];
  const bool upperAttachment = AttachmentChoice < 3;
  // Attachments 0 to 2 and 3 to 5 belong to different tiers, and the placement mode tells which
  // tier turret 1 is on. With tier 1, attachment 1 gives turret 1 and attachment 4 gives turret 2;
  // with tier 2 it is the other way round. GetSelectionTexts and the cube selection frames use the
  // same rule, so change them together.
  const int turret = (upperAttachment && tier == 1) || (!upperAttachment && tier == 2) ? 1 : 2;
  const QmcPositionName& position =
      Snapshot.MetaData.sPositionName[turret == 1 ? kNameTurret1 : kNameTurret2][FilterCubeChoice];
  const QString& longName = position.sDescription;
  Spect(QStringLiteral("ParseTurretLongName LongName %1").arg(longName));
  double exL = -1, exH = -1, dmL = -1, dmH = -1, baL = -1, baH = -1;
  bool parsed = false;
  if (ParseTurretLongName(longName, exL, exH, dmL, dmH, baL, baH)) {
    Spect(QStringLiteral("ParseTurretLongName ") + Bands(exL, exH, dmL, dmH, baL, baH));
    // A description can parse and still hold no band. It counts only if at least one lower edge is
    // above zero; otherwise the filter table is used instead.
    if (exL >= 1e-6 || dmL >= 1e-6 || baL >= 1e-6) {
      Spect(QStringLiteral("ParseTurretLongName  ") + Bands(exL, exH, dmL, dmH, baL, baH));
      parsed = true;
      // A part the description leaves blank ("-----" reads as 0 to 0) is no
      // limit; the filter table gives the emission band it does not name.
      for (double* v : {&exL, &exH, &dmL, &dmH, &baL, &baH})
        if (*v < 1e-6) *v = -1;
      int a = 0, b = 0, c = 0, d = 0, f = 0, g = 0;
      if (baL < 0 && baH < 0 &&
          (table.GetSpectrum(longName, false, a, b, c, d, f, g) || table.GetSpectrum(position.sName, false, a, b, c, d, f, g))) {
        baL = c, baH = d;
        Spect(QStringLiteral("GetSpectrum emission ") + Bands(exL, exH, dmL, dmH, baL, baH));
      }
    }
  }
  // The failed or empty parse may have left values in these variables, so all six go back to "no
  // limit" before the table is asked, first by the long name and then by the short one.
  if (!parsed) {
    exL = exH = dmL = dmH = baL = baH = -1;
    int a = 0, b = 0, c = 0, d = 0, f = 0, g = 0;
    Spect(QStringLiteral("GetSpectrum LongName %1").arg(longName));
    bool found = table.GetSpectrum(longName, false, a, b, c, d, f, g);
    if (!found) {
      Spect(QStringLiteral("GetSpectrum ShortName %1").arg(position.sName));
      found = table.GetSpectrum(position.sName, false, a, b, c, d, f, g);
    }
    if (found) {
      // The table returns excitation, emission, then dichroic, while the variables here run
      // excitation, dichroic, barrier; hence the crossed assignment.
      exL = a, exH = b, baL = c, baH = d, dmL = f, dmH = g;
      Spect(QStringLiteral("  ") + Bands(exL, exH, dmL, dmH, baL, baH));
    } else {
      Spect(QStringLiteral("GetSpectrum   NONE..."));
    }
  }

  // The emission window is the overlap of all known limits: the highest lower edge and the lowest
  // upper edge. With dmL 505, baL 510 and wLow 515, emLow rises to 515; with dmH unknown, baH 550
  // and wHigh 600, emHigh drops from 9999 to 550. The barrier filter does not touch the excitation
  // window.
  exLow = exL > 0 ? exL : 0.0;
  exHigh = exH >= 0 ? exH : 9999.0;
  emLow = dmL > 0 ? dmL : 0.0;
  for (double raise : {baL, wLow})
    if (raise >= 0 && raise >= emLow) emLow = raise;
  emHigh = dmH >= 0 ? dmH : 9999.0;
  for (double lower : {baH, wHigh})
    if (lower >= 0 && lower <= emHigh) emHigh = lower;
  Spect(QStringLiteral("CAutoMode::FilterWorkGet OUT"));
  return true;
}

// ---------------------------------------------------------------- view assembly

void CAutoMode::AssembleView(FrameView& v, const WizardFrame& f) {
  // Runs first because the selection frames 1047, 1053 and 1055 set DioramaFlags while their
  // buttons are built, and the diorama type below reads those flags.
  BuildFrameButtons(v, f);

  // The frame's own fields.
  ItemFromAccessoryRecord(v, f, Model);

  // Placed after the record's fields are taken over, so that nothing they set can turn live on
  // while the light path is not 1.
  if (Snapshot.Data.iLightPath != 1) v.live = 0;
  BuildMessage(v, f);
  // Zero in the frame means it names no area of its own, and the view keeps what it has; the
  // diorama type below works the same way.
  if (f.AccessoryArea != 0) v.accessoryArea = f.AccessoryArea;
  if (f.DioramaType != 0) {
    v.dioramaType = f.DioramaType;
    // Type 4 stands for either tier and is narrowed to what is mounted: flags 1,0 give type 2 and
    // flags 0,1 give type 3. With both or neither set it stays 4.
    if (f.DioramaType == 4) {
      if (DioramaFlags[0] == 1 && DioramaFlags[1] == 0) v.dioramaType = 2;
      if (DioramaFlags[0] == 0 && DioramaFlags[1] == 1) v.dioramaType = 3;
    }
  }
  v.image = Picture(f.Image);
  v.subImage = Picture(f.SubImage);
  v.floatImage = Picture(f.FloatImage);
  v.dioramaImage = Picture(f.DioramaImage);
  v.operationKind = GetOperationKind(v, f);
}

// Code 100 + i is what StepWithAutoPass recognises as a group jump (100 to 199). A scenario
// without blocks still returns true with a count of 0; only a missing model fails.
bool CAutoMode::BuildBlockButtons(FrameView& v) const {
  if (!Model) return false;
  const int slot = Snapshot.ScenarioIndex;
  v.blockCount = std::clamp(Model->GetBlockCount(slot), 0, static_cast<int>(FrameView::kBlockSlots));
  for (int i = 0; i < v.blockCount; ++i)
    MakeButton(v.blockButtons[i], 100 + i, GuideText(Model->GetBlockLangId(slot, i)), true, 5);
  return true;
}

// The button type picks the text list and the row of buttons it fills, and with that the base of
// the step codes: 200 for choices, 300 for tips, 400 for frame buttons. The frame's rule may then
// replace or hide frame buttons, and a second type may add value lines.
bool CAutoMode::BuildFrameButtons(FrameView& v, const WizardFrame& f) {
  if (!Model) return false;
  enum class Group { None, Choice, Tips, Frame };
  Group group = Group::Frame;
  QString type;
  int marked = -1;
  bool allNext = false;
  const bool bodyE = Equipment().BodyModel() == 0;
  switch (f.BtnType) {
    // Type 1 clears the frame buttons, whereas type 8 leaves them to the selection rule, which is
    // why BuildChoiceButtons is also called for it below.
    case 1: v.frameCount = 0; group = Group::None; break;
    case 8: group = Group::None; break;
    case 2: case 19: type = TypeName(f.BtnType); group = Group::Choice; break;
    case 3: type = TypeName(3); group = f.InHintRoute ? Group::Choice : Group::Frame; break;
    case 9: type = TypeName(9); group = Group::Tips; break;
    // Each button of this type sends 502, the code of Next, so the answers differ in text only.
    case 45: type = TypeName(45); group = Group::Choice; allNext = true; break;
    // On body model 0 one button of these types is marked: the first for type 29, the second for
    // the group below. On other bodies none is.
    case 29: type = TypeName(29); marked = bodyE ? 0 : -1; break;
    case 12: case 13: case 15: case 46: type = TypeName(f.BtnType); marked = bodyE ? 1 : -1; break;
    default: type = TypeName(f.BtnType); break;
  }
  if (!type.isEmpty()) {
    const int n = Model->GetBtnTypeStringCount(type);
    // The marked button takes no place in the layout. Rows hold five buttons, up to four rows: 16
    // texts with one marked give m = 15 and three rows, while 16 unmarked ones give four.
    const int m = n - (marked >= 0 ? 1 : 0);
    v.buttonRows = m > 15 ? 4 : m > 10 ? 3 : m > 5 ? 2 : 1;
    ButtonSlot* buttons = v.frameButtons;
    int32_t* count = &v.frameCount;
    int capacity = FrameView::kFrameSlots;
    int base = 400;
    if (group == Group::Choice) {
      buttons = v.choiceButtons, count = &v.choiceCount, capacity = FrameView::kChoiceSlots, base = 200;
    } else if (group == Group::Tips) {
      buttons = v.tipsButtons, count = &v.tipsCount, capacity = FrameView::kTipsSlots, base = 300;
    }
    // More texts than buttons: the extra ones have no button.
    *count = std::min(n, capacity);
    for (int i = 0; i < *count; ++i) {
      MakeButton(buttons[i], allNext ? 502 : base + i, GuideText(Model->GetBtnTypeString(type, i)), true, buttons[i].kind);
      buttons[i].marked = i == marked ? 1 : 0;
    }
  }
  // The order matters: the selection rules remake or adjust the buttons just built, and the second
  // labels come last because MakeButton would clear the selection they set.
  if (f.HW_Rule1 != 0 || f.BtnType == 8) BuildChoiceButtons(v, f.HW_Rule1, f);
  v.arrangement = f.BtnArrangement == 1 ? 1 : 0;
  if (f.BtnType2nd != 0) FillSecondLabels(v, f.BtnType2nd);
  return true;
}

// List 2 reads the second wavelength table, and any other number reads the first. An index outside
// 0 to 7, such as -1 for no choice, gives an empty text.
QString CAutoMode::LedText(int list, int index) const {
  if (index < 0 || index > 7) return QString();
  const int32_t* leds = list == 2 ? Snapshot.MetaData.iLedWavelength2 : Snapshot.MetaData.iLedWavelength;
  return QStringLiteral("%1 nm").arg(leds[index]);
}

void CAutoMode::FillSecondLabels(FrameView& v, int b) const {
  const QString type = TypeName(b);
  for (int i = 0; i < std::min<int>(v.frameCount, FrameView::kFrameSlots); ++i)
    v.frameButtons[i].label2 = GuideText(Model->GetBtnTypeString(type, i));

  // Value line of a summary button; none: not chosen. The summary follows
  // the guide's choices, so a choice not made there is one the guide does
  // not make (the bright-field guide's objective for adjustment): its row is
  // left out rather than shown empty.
  using Value = std::optional<QString>;
  // Sets one summary row. A value that is present counts as chosen even when its text is empty;
  // only nullopt marks the row to be left out. blankSecond overwrites the second label filled in
  // above, so this must run after that loop.
  auto value = [&v](int i, const Value& text, bool blankSecond) {
    ButtonSlot& bt = v.frameButtons[i];
    const bool made = text.has_value();
    bt.value = made ? *text : kBlank;
    bt.selected = made ? 1 : 0;
    if (!made) bt.marked = 1;
    if (blankSecond) bt.label2 = kBlank;
  };
  auto objective = [this](int entry) -> Value {
    // Entry 0 needs only a valid choice. Later entries must also be chosen by a page of this
    // guide, the same test GetSelectionTexts applies, so a preset objective does not show up as a
    // decision of the user.
    if (ObjectiveChoices.size() <= entry || (entry > 0 && !ChoosesObjective(entry))) return std::nullopt;
    const int e = ObjectiveChoices[entry];
    if (e < 0 || e > 6) return std::nullopt;
    return QStringLiteral("%1x").arg(static_cast<long>(Snapshot.ObjectiveMags[e] * 10) / 10);
  };
  auto attachment = [this](int c) -> Value {
    if (c < 0) return std::nullopt;
    return GuideText(Model->GetBtnTypeString(TypeName(33), c));
  };
  // A choice from the second LED list wins over one from the first; frame 1052 takes its dye
  // wavelength in the same order.
  auto led = [this]() -> Value {
    if (EpiPath2Choice >= 0 && EpiPath2Choice < 8) return LedText(2, EpiPath2Choice);
    if (EpiPathChoice >= 0 && EpiPathChoice < 8) return LedText(1, EpiPathChoice);
    return std::nullopt;
  };
  auto dye = [this]() -> Value {
    if (DyeChosen != 1) return std::nullopt;
    return ChosenDye.name;
  };
  // Choices count from 0 and the position name getters from 1, so choice 2 asks for position 3.
  auto name = [](int c, QString (CAutoMode::*getter)(int) const, const CAutoMode* self) -> Value {
    if (c < 0) return std::nullopt;
    return (self->*getter)(c + 1);
  };

  switch (b) {
    case 23: {
      value(0, objective(0), false);
      value(1, objective(1), false);
      Value port;
      if (!PortChoices.isEmpty()) {
        // Port 4 is the side port, which the selection frame 1002 also labels with a fixed text;
        // the other ports take their names from the light path list. An index outside 0 to 7
        // leaves the row out.
        const int p = PortChoices[0];
        if (p == 4)
          port = QStringLiteral("Side");
        else if (p >= 0 && p < 8)
          port = Snapshot.MetaData.sPositionName[kNameLightPath][p].sName;
      }
      value(2, port, true);
      break;
    }
    // Both summaries share the LED and dye rows. Type 32 reads its first attachment from the
    // choice of frame 1055 and adds two rows for the choices of frames 1053 and 1054.
    case 24:
    case 32:
      value(0, attachment(b == 24 ? AttachmentChoice : Choice1055), true);
      value(1, led(), true);
      value(2, dye(), true);
      if (b == 32) {
        value(3, attachment(Choice1053), false);
        value(4, Choice1054 >= 0 && Choice1054 < 8 ? Value(QString::number(Snapshot.MetaData.iLedWavelength[Choice1054]))
                                                   : std::nullopt,
              true);
      }
      break;
    case 25:
    case 35:
      value(0, name(FilterCubeChoice, &CAutoMode::Turret1PositionName, this), b == 25);
      value(1, name(FilterCube2Choice, &CAutoMode::Turret2PositionName, this), b == 25);
      value(2, name(BaFilterChoice, &CAutoMode::Barrier2PositionName, this), true);
      // Only type 35 has these two further rows, for the cube choices of frames 1056 and 1057. It
      // also keeps the second labels that type 25 blanks on its first two rows.
      if (b == 35) {
        value(3, name(Choice1056, &CAutoMode::Turret1PositionName, this), false);
        value(4, name(Choice1057, &CAutoMode::Turret2PositionName, this), false);
      }
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- selection frames

void CAutoMode::BuildChoiceButtons(FrameView& v, int r, const WizardFrame& f) {
  Q_UNUSED(f);
  const GuideEquipment& e = Equipment();
  const QmcMetaData& meta = Snapshot.MetaData;
  // Remakes frame buttons 0..count-1 as selection buttons.
  auto remake = [&v](int count, int rows, auto labelAndShown) {
    v.frameCount = count;
    v.buttonRows = rows;
    for (int i = 0; i < count; ++i) {
      // Label and visibility come from the callback, which may leave shown alone to show the
      // button. A hidden button keeps its index, so code 400 + i still names entry i of the list
      // behind it. label2 is not touched, and callers set it afterwards.
      ButtonSlot& b = v.frameButtons[i];
      QString label;
      bool shown = true;
      labelAndShown(i, label, shown);
      MakeButton(b, 400 + i, label, shown, 2);
    }
  };
  // Ignores -1, the value of a choice not made yet, and must follow remake, which clears the
  // selection.
  auto select = [&v](int choice) {
    if (choice >= 0 && choice < FrameView::kFrameSlots) v.frameButtons[choice].selected = 1;
  };

  switch (r) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      for (int i = 0; i < std::min<int>(v.frameCount, FrameView::kFrameSlots); ++i) v.frameButtons[i].kind = 2;
      if (r == 1 && Snapshot.ScenarioIndex == 1 && !ObjectiveChoices.isEmpty() && ObjectiveChoices[0] >= 0 &&
          ObjectiveChoices[0] < 7) {
        // In scenario 1, a dry objective below 40x serves for observation too: the second button
        // goes and the objective is entered as choice 1. A 20x dry objective at position 2 gives
        // choices 2 and 2, while a 20x oil or a 40x one keeps the button. Building this view
        // therefore changes the guide's choices, not just the display.
        const int c = ObjectiveChoices[0];
        const QString& imm = Snapshot.ObjectiveImmersions[c];
        if (Snapshot.ObjectiveMags[c] <= 39.999 && imm != QLatin1String("Oil") && imm != QLatin1String("WI")) {
          v.frameButtons[1].shown = 0;
          while (ObjectiveChoices.size() < 2) ObjectiveChoices.append(-1);
          ObjectiveChoices[1] = c;
        } else {
          v.frameButtons[1].shown = 1;
        }
      }
      break;
    }
    case 1001: case 1043: case 1044: case 1071: case 1072: case 1073: {
      // Only rule 1001 needs the accepted phase rings, so the other rules skip the query. The
      // objective's ring name is put in upper case before it is looked up, so the list must hold
      // upper-case names.
      const QStringList rings = r == 1001 ? e.AcceptedPhaseRings() : QStringList();
      remake(6, 3, [&](int i, QString& label, bool& shown) {
        const QmcObjective& o = meta.sObjective[i];
        label = Snapshot.ObjectiveMagTexts[i] + Snapshot.ObjectiveNaTexts[i];
        // A magnification of 0 means there is no objective to offer at this position. The rule
        // then adds its own demand on the objective, and for some rules also a matching condenser
        // element.
        const bool present = Snapshot.ObjectiveMags[i] > 0;
        switch (r) {
          case 1043: shown = present && Snapshot.ObjectiveDic[i] == 1 && e.HasCondenserForEither(o.sDICType, o.sDICType2); break;
          case 1044: shown = present && Snapshot.ObjectiveFlag0[i] == 1; break;
          case 1071: shown = present && Snapshot.ObjectiveFlag1[i] == 1; break;
          case 1072:
            shown = present && Snapshot.ObjectiveFlag5[i] == 1 && e.HasCondenserForObjective(o.sDICType, o.sDICType2);
            break;
          case 1073: shown = present && Snapshot.ObjectiveFlag4[i] == 1 && e.HasCondenserFor(o.sVrex); break;
          default:
            shown = Snapshot.ObjectivePhase[i] == 1 && e.HasCondenserFor(o.sPhaseRing) &&
                    rings.contains(o.sPhaseRing.toUpper());
            break;
        }
      });
      for (int i = 0; i < 6; ++i) v.frameButtons[i].label2 = Snapshot.ObjectiveImmersions[i];
      // Must come after remake, which decides visibility from the objective data alone and could
      // show the fifth button again.
      if (e.NoFifthNosepiecePosition()) v.frameButtons[4].shown = 0;
      select(ObjectiveChoice);
      break;
    }
    case 1002: {
      remake(5, 3, [&](int i, QString& label, bool& shown) {
        // The light path list names the first four ports; the fifth button is the side port with a
        // fixed text. The third port depends on the bottom unit's status bit and the fifth on the
        // tube base kind.
        label = i < 4 ? meta.sPositionName[kNameLightPath][i].sName : QStringLiteral("Side");
        if (i == 2) shown = (e.StatusByte(GuideEquipment::StatusIndex(1, ka7::status::page1::BottomUnit)) & 1) != 0;
        if (i == 4) shown = e.TubeBaseKind() == 1 || e.TubeBaseKind() == 2;
      });
      select(PortChoice);
      break;
    }
    case 1012:
      // The choice between turrets makes sense only with both there, so a control mode of -1 for
      // either one removes the buttons.
      if (e.ControlMode(ACC_TURRET1) == -1 || e.ControlMode(ACC_TURRET2) == -1) v.frameCount = 0;
      break;
    case kRuleBaFilterChoice:
      remake(7, 4, [&](int i, QString& label, bool& shown) {
        label = Snapshot.BandBarrierBands.names[i];
        shown = !label.isEmpty();
      });
      select(BaFilterChoice);
      break;
    case 1047: case 1053: case 1055: {
      IlluminatorEntry entries[6];
      // The result tells which tiers carry an illuminator: 1 for the one with buttons 0 to 2, 2
      // for the one with buttons 3 to 5, 3 for both.
      const int t = e.IlluminatorList(r == 1053 ? 1 : 0, entries, true, false);
      remake(6, 3, [&](int i, QString& label, bool& shown) {
        label = entries[i].name;
        shown = entries[i].mounted;
      });
      // Modules of both tiers may carry the same name: each button says its
      // tier and place too, where no picture stands beside it (a phone).
      for (int i = 0; i < 6; ++i) v.frameButtons[i].label2 = GuideText(Model->GetBtnTypeString(TypeName(33), i));
      // AssembleView reads these flags to settle diorama type 4. With t = 2 they become 0 and 1,
      // giving type 3; buttons 0 to 2 lose their codes and buttons 3 to 5 keep 403 to 405.
      DioramaFlags[0] = (t == 1 || t == 3) ? 1 : 0;
      DioramaFlags[1] = (t == 2 || t == 3) ? 1 : 0;
      if (t != 1 && t != 3)
        for (int i = 0; i < 3; ++i) v.frameButtons[i].code = -1;
      if (t != 2 && t != 3)
        for (int i = 3; i < 6; ++i) v.frameButtons[i].code = -1;
      select(r == 1047 ? AttachmentChoice : r == 1053 ? Choice1053 : Choice1055);
      break;
    }
    case 1048: case 1054: case 1099: {
      remake(4, 2, [&](int i, QString& label, bool&) { label = QStringLiteral("LED%1").arg(i + 1); });
      // Only rule 1099 chooses from the second LED list; 1048 and 1054 share the first and differ
      // in which choice they mark.
      for (int i = 0; i < 4; ++i) v.frameButtons[i].label2 = LedText(r == 1099 ? 2 : 1, i);
      select(r == 1048 ? EpiPathChoice : r == 1054 ? Choice1054 : EpiPath2Choice);
      break;
    }
    case 1049:
      v.dyeFrameKind = 1;
      v.dye.set = 1;
      v.dye.wavelength = 488;
      // Brings back the values of a dye chosen earlier, so that returning to this frame does not
      // lose them.
      if (DyeChosen == 1) std::copy(std::begin(ChosenDye.value), std::end(ChosenDye.value), v.dye.value);
      break;
    case 1050: case 1056: {
      const int tier = meta.iControlMode[kCtlTurretPlacement];
      const bool upper = AttachmentChoice < 3;
      // The tier rule of FilterWorkGet: k is the turret that serves the chosen attachment.
      const int k = (upper && tier == 1) || (!upper && tier == 2) ? 1 : 2;
      remake(6, 3, [&](int i, QString& label, bool& shown) {
        const int p = i + 1;
        // The names lie six to a turret, so turret 2 with i = 3 reads entry 9. Turret positions
        // themselves count from 1, hence p. An unnamed or open position, or one that now holds an
        // analyzer, is not offered.
        label = Snapshot.TurretNames.names[6 * (k - 1) + i];
        shown = !label.isEmpty() && !e.TurretPositionOpen(k, p) && !ContainsAnalyzer(e.LiveTurretPositionName(k, p));
      });
      select(r == 1050 ? FilterCubeChoice : Choice1056);
      break;
    }
    case 1051: case 1057:
      // The names of the second turret start at entry 6. Unlike frames 1050 and 1056, all six are
      // shown whatever their position holds.
      remake(6, 3, [&](int i, QString& label, bool&) { label = Snapshot.TurretNames.names[6 + i]; });
      select(r == 1051 ? FilterCube2Choice : Choice1057);
      break;
    case 1052: {
      // This frame shows the dye against the chosen light and filters. The wavelength comes from
      // the chosen LED and stays as the view has it when none is chosen; the filter windows come
      // from FilterWorkGet.
      v.dyeFrameKind = 2;
      v.dye.set = 0;
      if (EpiPath2Choice >= 0 && EpiPath2Choice < 8)
        v.dye.wavelength = meta.iLedWavelength2[EpiPath2Choice];
      else if (EpiPathChoice >= 0 && EpiPathChoice < 8)
        v.dye.wavelength = meta.iLedWavelength[EpiPathChoice];
      FilterWorkGet(v.dye.exLow, v.dye.exHigh, v.dye.emLow, v.dye.emHigh);
      if (DyeChosen == 1) std::copy(std::begin(ChosenDye.value), std::end(ChosenDye.value), v.dye.value);
      break;
    }
    case 1060: {
      // Without a chosen objective both prism names are empty and both sliders stay hidden. The
      // slots are filled by hand instead of through MakeButton so that their kind is kept.
      const QmcObjective* o = ChosenObjective();
      const QString names[2] = {o ? ConvertRomanSuffixToDisp(o->sDICPrism) : QString(),
                                o ? ConvertRomanSuffixToDisp(o->sDICPrism2) : QString()};
      for (int i = 0; i < 2; ++i) {
        ButtonSlot& b = v.frameButtons[i];
        b.code = 400 + i;
        b.label = names[i];
        b.shown = names[i].isEmpty() ? 0 : 1;
        b.selected = 0;
      }
      // Its frame (button type 8) brings no buttons of its own: without a
      // count of two the two sliders would never be laid out and the page
      // would offer no way on.
      if (v.frameCount < 2) {
        v.frameCount = 2;
        v.buttonRows = std::max<int32_t>(v.buttonRows, 1);
      }
      select(DicSliderChoice);
      break;
    }
    case 1061:
      // The second button needs both a 10x and a 40x objective; a negative index means none was
      // found.
      if (FindObjectiveByMag(10, 10) < 0 || FindObjectiveByMag(40, 40) < 0) v.frameButtons[1].shown = 0;
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- operation kind and navigation

int CAutoMode::GetOperationKind(const FrameView& v, const WizardFrame& f) {
  // Returns -1 on a manual body, 2 when the step can be carried out automatically, 1 when the part
  // it concerns is motorized or intelligent, and 0 when the user acts by hand. The checks run in
  // that order, so an automatic operation wins over the rule-based answers.
  const GuideEquipment& e = Equipment();
  if (e.BodyModel() == 2) return -1;
  QmcData unused;
  if (BuildAutoOperation(v.position, false, false, unused)) return 2;
  const int r = f.HW_Rule1;
  // For the polarizer only these two modes decide here; any other mode goes on to the general
  // checks below.
  if (r == 1034) {
    const int c = e.ControlMode(ACC_DIC_POLARIZER);
    if (c == emmsManual) return 0;
    if (c == emmsIntelligent) return 1;
  }
  static constexpr int kChoiceFrames[] = {0,    1001, 1002, 1016, 1043, 1044, 1047, 1048,
                                          1049, 1050, 1052, 1063, 1071, 1072, 1073, 1099};
  if (std::find(std::begin(kChoiceFrames), std::end(kChoiceFrames), r) != std::end(kChoiceFrames)) return 0;
  uint8_t mismatch = 0;
  int c = -1;
  // Called only for the control mode it reports through c; whether the rule holds does not matter
  // here. If the rule sets none, c stays -1 and the step counts as manual.
  EvalHwRule(f, 0, mismatch, c);
  return (c == emmsIntelligent || c == emmsMotorized) ? 1 : 0;
}

void CAutoMode::AddHelpButton(FrameView& v) const {
  // The code follows the slot: after one Tips button, Help becomes the second and sends 301. Each
  // call adds another button while there is room, so StepFinish should run once per view;
  // ShowWayOn runs it on a copy for that reason.
  const int k = std::max(0, v.tipsCount);
  // Two Tips texts fill both buttons; the Help button then has none and is left out.
  if (k >= FrameView::kTipsSlots || !Model) return;
  MakeButton(v.tipsButtons[k], 300 + k, GuideText(Model->GetBtnTypeString(TypeName(30), 0)), true, v.tipsButtons[k].kind);
  v.tipsCount = k + 1;
}

bool CAutoMode::HasPageBefore(const FramePosition& p, const WizardFrame& f) {
  if (p[5] >= 0 || p[3] >= 0 || f.ObservationStart == 1) return false;
  // Back goes PrevStep frames back, to the group's first frame at least, and
  // from a group's first frame into the group before.
  return p[1] > 0 || p[0] > 0;
}

// Later steps override earlier ones: both buttons start out shown, then the frame's flags apply,
// then its rule, then the hint handling. A frame flagged as observation start thus still gets Back
// if its rule is 1016.
bool CAutoMode::StepFinish(FrameView& v) const {
  if (!Model) return true;
  const QString nav = TypeName(26);
  const int icons = Model->GetBtnTypeIconCount(nav);
  ButtonSlot& back = v.navigationButtons[0];
  ButtonSlot& next = v.navigationButtons[1];
  MakeButton(back, 501, GuideText(Model->GetBtnTypeString(nav, 0)), true, back.kind);
  if (icons >= 1) {
    back.kind = 6;
    back.icon = Model->GetBtnTypeIcon(nav, 0);
  }
  MakeButton(next, 502, GuideText(Model->GetBtnTypeString(nav, 1)), true, next.kind);
  if (icons >= 2) {
    next.kind = 6;
    next.icon = Model->GetBtnTypeIcon(nav, 1);
  }
  v.navigationCount = 2;

  const FramePosition& p = v.position;
  // Stands in when no frame can be read, so the code below needs no null checks and the buttons
  // keep their defaults. It is static because f refers to it.
  static const WizardFrame kNone;
  const WizardFrame* read = nullptr;
  // Picks the frame on screen: the main one when neither a hint nor a sub-route is open, the hint
  // when it is open alone or on top of a sub-route (p[7] is 1), and otherwise the sub-route frame.
  if (p[5] < 0 && p[3] < 0) {
    read = FrameAt(p);
  } else if (p[3] < 0 || p[7] == 1) {
    if (p[5] >= 0) {
      FramePosition hint = p;
      hint[3] = -1;  // read the hint frame even when a sub-route lies underneath
      read = FrameAt(hint);
    }
  } else {
    read = FrameAt(p);
  }
  const WizardFrame& f = read ? *read : kNone;

  if (f.ObservationStart == 1) back.shown = 0;
  if (f.ObservationEnd == 1) next.shown = 0;
  if (f.Hint != 0) AddHelpButton(v);
  if (f.BtnType == 2 || f.BtnType == 3 || f.BtnType == 19) next.shown = 0;

  // Turns Next into the start button by text and look only; it still sends 502. The icon is
  // cleared because it belongs to the plain Next.
  auto relabelStart = [&]() {
    next.label = GuideText(Model->GetBtnTypeString(TypeName(27), 1));
    next.icon.clear();
    next.kind = 3;
  };
  bool blocksHidden = false;
  switch (f.HW_Rule1) {
    case 1001: case 1012: case 1013: case 1014: case 1015: case 1043: case 1044: case 1051: case 1053:
    case 1054: case 1055: case 1056: case 1057: case 1071: case 1072: case 1073:
      // A choice moves the guide on by itself; Back stays for a choice that
      // follows another page of the guide (the objective after the cube).
      back.shown = HasPageBefore(p, f) ? 1 : 0;
      next.shown = 0;
      blocksHidden = true;
      break;
    // The first selection page has nothing to go back to but can be left with Next, which becomes
    // the start button if the frame also ends the selection.
    case 1:
      back.shown = 0;
      next.shown = 1;
      blocksHidden = true;
      if (f.End) relabelStart();
      break;
    case 2: case 3: case 4: case 5:
      back.shown = next.shown = 1;
      blocksHidden = true;
      break;
    // Unlike the choices above, these show Back without asking HasPageBefore.
    case 1016: case 1047: case 1048: case 1050: case 1099:
      back.shown = 1;
      next.shown = 0;
      blocksHidden = true;
      break;
    case 1049:
      blocksHidden = true;
      // The dye page sends 504 instead of 502, so leaving it is a step of its own rather than a
      // plain Next.
      next.code = 504;
      next.label = GuideText(Model->GetBtnTypeString(TypeName(28), 1));
      next.icon.clear();
      break;
    case 1052:
      back.shown = next.shown = 1;
      // Only outside a hint is this the last page before the start; inside one, the blocks and the
      // plain Next stay.
      if (p[5] == -1) {
        blocksHidden = true;
        relabelStart();
      }
      break;
    case 1060: case 1090:
      back.shown = 1;
      next.shown = 0;
      break;
    case 1002:
      next.shown = 0;
      break;
    default:
      break;
  }
  // While choices are still being made the user cannot jump ahead to another block; the first
  // block button stays.
  if (blocksHidden)
    for (int i = 1; i < std::min<int>(v.blockCount, FrameView::kBlockSlots); ++i) v.blockButtons[i].shown = 0;
  // Comes after the rules, since the dye page sets its own code for Next and would otherwise undo
  // this.
  if (f.HideProgress == 1) back.code = next.code = -1;

  if (p[5] < 0 && p[3] < 0) return true;
  bool onHint = false;
  if (p[7] == 1) {
    if (p[5] >= 0) {
      onHint = true;
    } else {
      // Marked as showing a hint, but no hint route is set: the sub-route frame is read with the
      // mark cleared, just to see whether it offers Help.
      FramePosition sub = p;
      sub[7] = 0;
      const WizardFrame* s = FrameAt(sub);
      if (s && s->Hint != 0) AddHelpButton(v);
      return true;
    }
  } else if (p[3] >= 0) {
    return true;
  } else if (p[5] >= 0) {
    onHint = true;
  }
  if (onHint) {
    // Hints hide both buttons unless the view's button type is 1, whatever the rule decided above.
    // The listed types then get Back again, so this order must stay.
    if (v.buttonType != 1) back.shown = next.shown = 0;
    static constexpr int kBackTypes[] = {12, 13, 15, 29, 46, 47, 48};
    if (std::find(std::begin(kBackTypes), std::end(kBackTypes), f.BtnType) != std::end(kBackTypes)) back.shown = 1;
  }
  return true;
}

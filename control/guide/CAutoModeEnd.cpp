// The guide's last page: what it takes for a guide to be done. The check mode's
// verdict of the guide's method judges the body as it is, so that the guide
// and the check never disagree; the steps of the user's own and every page
// the user jumped over count as well.
#include <algorithm>

#include "AccessoryTable.h"
#include "CAutoMode.h"
#include "GuideEquipment.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "RecordMerge.h"

namespace {

using ka7::Bit;

// The method of a guide as its name says it: a user's copy keeps the name
// of the guide it copies.
int MethodOfName(const QString& langId) {
  // Ids can share a method: XOB0001 and XOB0101 both give 1. The entries stand in the same order
  // as kFixedMethods below, six guides and then four adjustments, so a method changed in one table
  // has to be changed in the other.
  static const struct {
    const char* id;
    int method;
  } kNames[] = {{"XOB0001", 1},  {"XOB0002", 4},  {"XOB0003", 8},  {"XOB0004", 2},  {"XOB0005", 16},
                {"XOB0006", 32}, {"XOB0101", 1},  {"XOB0102", 4},  {"XOB0103", 8},  {"XOB0104", 16}};
  for (const auto& n : kNames)
    if (langId == QLatin1String(n.id)) return n.method;
  // A name outside the table gives -1, which fails JudgeEnd's test for a method above 0. Such a
  // guide gets no verdict marks, and only the user's own steps are listed on its last page.
  return -1;
}

// The fixed guides in slot order: bright field, phase contrast, DIC,
// epi-fluorescence, Vrex, IMSI, then the adjustments of bright field (Köhler),
// phase contrast (the rings), DIC (its orientation) and Vrex.
constexpr int kFixedMethods[10] = {1, 4, 8, 2, 16, 32, 1, 4, 8, 16};
// EndMethod uses this as the bound for kFixedMethods, so it has to stay equal to the length of
// that array.
constexpr int kFixedSlots = 10;

// Packs a page into one number: group 2, frame 15 becomes 2015. Keys are unique only while a group
// has fewer than 1000 frames, since group 2, frame 1000 and group 3, frame 0 would both be 3000.
int SeenKey(int group, int frame) { return group * 1000 + frame; }

// A unit's name in the guide's language (the accessory table's key is its
// text id), else as the program names it.
QString UnitName(uint64_t unit) {
  InitAccessoryTable();
  const AccessoryRow* rows = AccessoryTable();
  for (int i = 0; i < kAccessoryTableRows; ++i)
    if (rows[i].bit == unit) {
      // GuideText giving back the key itself is taken as having no text for it. The search then
      // goes on to a later row with the same bit, and at last to GetAccessoryName.
      const QString text = GuideText(rows[i].key);
      if (!text.isEmpty() && text != rows[i].key) return text;
    }
  return GetAccessoryName(unit);
}

}  // namespace

// Slots 0 to 9 read their method from the fixed table. For another slot the model's observation
// names are searched for the entry with that enumValue, and its LangID goes through MethodOfName,
// so a copy that keeps the name XOB0002 is judged as method 4.
ObservationMethod CAutoMode::EndMethod() const {
  ObservationMethod m;
  const int slot = Snapshot.ScenarioIndex;
  if (slot >= 0 && slot < kFixedSlots) {
    m.method = kFixedMethods[slot];
  } else if (Model) {
    // The loop does not stop at a match, so the last entry with the slot's enumValue decides.
    // Without a match m.method keeps the value it was created with.
    for (const ObservationNameEntry& e : Model->ObservationNames)
      if (e.enumValue == slot) m.method = MethodOfName(e.LangID);
  }
  // The DIC slider the guide chose names the objective's DIC text the
  // condenser must match; fluorescence is judged on the epi module the guide
  // chose, or the check mode's own without a choice.
  m.dicVariant = m.method == 8 && DicSliderChoice == 1 ? 1 : 0;
  m.epiSetting = AttachmentChoice >= 0 && AttachmentChoice <= 5 ? AttachmentChoice : EpiLightPathSetting(1);
  m.assistCameraOpen = Equipment().Ask(GuideQuery::AssistCameraOpen) != 0;
  return m;
}

// Index 1 of a position is the group and index 0 the frame in it. With 5 blocks only group 4 can
// qualify, and the frame there must carry End == 1 as well, so being in the last group is not
// enough.
bool CAutoMode::IsEndPosition(const FramePosition& p) const {
  if (!Model || !OnMain(p)) return false;
  const int slot = Snapshot.ScenarioIndex;
  const int blocks = Model->GetBlockCount(slot);
  if (blocks <= 0 || p[1] != blocks - 1) return false;
  const WizardFrame* f = FrameAt(p);
  return f && f->End == 1;
}

// Pages off the main route are not recorded. The keys carry no scenario, so the set means
// something only for the guide being walked.
void CAutoMode::See(const FramePosition& p) {
  if (OnMain(p) && p[0] >= 0 && p[1] >= 0) Seen.insert(SeenKey(p[1], p[0]));
}

bool CAutoMode::WasSeen(int group, int frame) const { return Seen.contains(SeenKey(group, frame)); }

// A user's frame whose target has kind 0 is not judged by JudgeEnd and does not enter
// leftUserSteps_.
bool CAutoMode::IsUserSensorStep(const WizardFrame& f) const {
  return f.IsModification == 1 && UserFrameTarget(f).kind != 0;
}

// Builds the mask of units that the user's own steps speak for, anew from all frames of the
// scenario. ClaimedByUser and JudgeEnd read only the stored mask, so this has to run again when
// the scenario or its frames change.
void CAutoMode::RefreshUserClaims() {
  claimedUnits_ = 0;
  if (!Model) return;
  const int slot = Snapshot.ScenarioIndex;
  // The mask is already cleared here, so a slot outside the list leaves no claims over from the
  // guide before.
  if (slot < 0 || slot >= Model->Scenarios.size()) return;
  for (const WizardGroup& g : Model->Scenarios[slot].Groups)
    for (const WizardFrame& f : g.Frames) {
      if (f.IsModification != 1) continue;
      const UserTarget t = UserFrameTarget(f);
      switch (t.unit) {
        case UserUnit::Nosepiece: claimedUnits_ |= Bit(KA7_DATA_BIT_NOSEPIECE); break;
        case UserUnit::Condenser: claimedUnits_ |= Bit(KA7_DATA_BIT_CONDENSER); break;
        case UserUnit::Turret1: claimedUnits_ |= Bit(KA7_DATA_BIT_TURRET1POS); break;
        case UserUnit::Turret2: claimedUnits_ |= Bit(KA7_DATA_BIT_TURRET2POS); break;
        case UserUnit::Barrier1: claimedUnits_ |= Bit(KA7_DATA_BIT_BARRIER1); break;
        case UserUnit::Barrier2: claimedUnits_ |= Bit(KA7_DATA_BIT_BARRIER2); break;
        case UserUnit::None: break;
      }
      // The kind is looked at as well as the unit, because a shutter, Bertrand lens or analyzer
      // step is told by its kind. The bits are ORed, so two steps on the same unit leave one
      // claim, and a kind not listed adds none.
      switch (t.kind) {
        case 19: claimedUnits_ |= Bit(KA7_DATA_BIT_SHUTTER_DIA); break;
        case 20: claimedUnits_ |= Bit(KA7_DATA_BIT_SHUTTER_EPI); break;
        case 23: claimedUnits_ |= Bit(KA7_DATA_BIT_BERTRAND_LENS); break;
        case 26: claimedUnits_ |= Bit(KA7_QMC_BIT_ANALYZER); break;
        default: break;
      }
    }
}

// A guide's own frame counts as claimed only if all the units it is about are claimed. With
// nosepiece and condenser claimed, a condenser frame is; a kRuleEpiLightOff frame is not, since it
// also covers the Brisa switch, which RefreshUserClaims never sets.
bool CAutoMode::ClaimedByUser(const WizardFrame& f) const {
  if (claimedUnits_ == 0 || f.IsModification == 1) return false;
  const uint64_t units = FrameUnits(f);
  // The test against 0 is needed: FrameUnits gives 0 for a rule it ties to no unit, and 0 would
  // pass the subset test, so each such frame would count as claimed.
  return units != 0 && (units & ~claimedUnits_) == 0;
}

// Collects two separate kinds of open work: marks from the check mode's verdict on the method, and
// positions of user steps that do not hold. With auto operation off, on a manual body or at an
// auto shot level other than 0 the verdict is returned as created, with nothing looked at.
CAutoMode::EndVerdict CAutoMode::JudgeEnd() {
  EndVerdict v;
  if (!Model || !AutoOperationOn() || IsManualBody() || GuideAutoShotLevel() != 0) return v;
  const GuideEquipment& e = Equipment();
  const ObservationMethod m = EndMethod();
  if (m.method > 0) {
    // Claimed units are taken out because a user's step may ask for another position than the
    // method does. With both judged, the end could never be reached; the step loop below answers
    // for these units instead.
    v.marks = e.MethodVerdict(m).Marks() & ~claimedUnits_;
    if (v.marks != 0) {
      v.preparation = e.MethodPreparation(m);
      for (int bit = 0; bit < 64; ++bit) {
        const uint64_t unit = UnitOfVerdictBit(bit);
        // A mark is settable only if the preparation carries a value for it, the bit has a unit
        // and that unit is motorized. A marked condenser that is turned by hand stays in marks and
        // gets its line on the page, but EndAutoOperation leaves it out of the request.
        if ((v.marks & Bit(bit)) && (v.preparation.uiDataUsageMask & Bit(bit)) && unit != 0 &&
            e.ControlMode(unit) == emmsMotorized)
          v.settable |= Bit(bit);
      }
    }
  }
  // Each step of the user's own that the body can answer and does not.
  const int slot = Snapshot.ScenarioIndex;
  const KeepChoices keep{*this};
  for (int g = 0; g < Model->GetBlockCount(slot); ++g)
    for (int f = 0; f < Model->GetFrameCount(slot, g); ++f) {
      WizardFrame F;
      Model->GetFrame(slot, g, f, F);
      if (!IsUserSensorStep(F)) continue;
      UseFrameChoices(g, F);
      uint8_t mismatch = 0;
      int control = -1;
      // The same three tests stand in FindEndPending: a step that fails one of them is not asked
      // for on this body and so cannot keep the guide open.
      if (!EvalHwRule(F, 0, mismatch, control) || CheckFrameSkipCode(F) || !CheckAccessoryByHid(F, 0)) continue;
      // A step whose unit the body does not have is passed over, for otherwise the last page would
      // go on listing it whatever the user sets.
      if (!UserStepCanHold(F) || UserFrameHolds(F)) continue;
      FramePosition p;
      // Index 0 takes the frame and index 1 the group, the reverse of the argument order of
      // GetFrame.
      p[0] = f;
      p[1] = g;
      p[6] = 0;
      p[7] = 0;
      v.userSteps << p;
    }
  return v;
}

// ControlMode -1 is taken as the unit not being there. A step with a unit is settled in the first
// switch and also needs a position index of 0 or more; the kind is asked only for UserUnit::None.
// A kind outside the four, such as 27, gives false, so JudgeEnd never lists that step.
bool CAutoMode::UserStepCanHold(const WizardFrame& f) const {
  const UserTarget t = UserFrameTarget(f);
  const GuideEquipment& e = Equipment();
  switch (t.unit) {
    case UserUnit::Nosepiece: return t.index >= 0 && e.ControlMode(ACC_NOSEPIECE) != -1;
    case UserUnit::Condenser: return t.index >= 0 && e.ControlMode(ACC_CONDENSER) != -1;
    case UserUnit::Turret1: return t.index >= 0 && e.ControlMode(ACC_TURRET1) != -1;
    case UserUnit::Turret2: return t.index >= 0 && e.ControlMode(ACC_TURRET2) != -1;
    case UserUnit::Barrier1: return t.index >= 0 && e.ControlMode(ACC_BARRIER1) != -1;
    case UserUnit::Barrier2: return t.index >= 0 && e.ControlMode(ACC_BARRIER2) != -1;
    case UserUnit::None: break;
  }
  switch (t.kind) {
    case 19: return e.ControlMode(ACC_SHUTTER_DIA) != -1;
    case 20: return e.ControlMode(ACC_SHUTTER_EPI) != -1;
    case 23: return e.ControlMode(ACC_BERTRAND_LENS) != -1;
    case 26: return e.ControlMode(ACC_ANALYZER_SLOT) != -1;
    default: return false;
  }
}

// Runs two searches over the pages before the end and gives back the earlier find; when both come
// up empty it returns false and leaves found untouched. Model is used without a test, so the
// caller has to check it first, as SettleEnd does.
bool CAutoMode::FindEndPending(const FrameView& end, const QList<FramePosition>& skip, FramePosition& found) {
  const int slot = Snapshot.ScenarioIndex;
  // Only group and frame are compared, so skip may hold main-route positions only. SettleEnd sees
  // to that with its OnMain test.
  auto skipped = [&](int g, int f) {
    return std::any_of(skip.begin(), skip.end(), [&](const FramePosition& s) { return s[1] == g && s[0] == f; });
  };
  // The pending search from the last page: a page whose unit the body
  // reports in another state than the page asks.
  FramePosition pending;
  const bool hasPending = FindPendingMainFrame(end, pending, &skip);
  // The first page never seen on this walk (the user jumped over it) that
  // does not hold; a condition page and a page of the user's own work count
  // only once seen.
  FramePosition unseen;
  bool hasUnseen = false;
  {
    const KeepChoices keep{*this};
    const FramePosition& e = end.position;
    for (int g = 0; g <= e[1] && !hasUnseen; ++g)
      for (int f = 0; f < Model->GetFrameCount(slot, g) && !hasUnseen; ++f) {
        // The end page itself and what follows it are left out. With the end at group 4, frame 2,
        // the scan covers groups 0 to 3 in full and then frames 0 and 1 of group 4.
        if (g == e[1] && f >= e[0]) break;
        if (WasSeen(g, f) || skipped(g, f)) continue;
        WizardFrame F;
        Model->GetFrame(slot, g, f, F);
        UseFrameChoices(g, F);
        uint8_t mismatch = 0;
        int control = -1;
        if (!EvalHwRule(F, 0, mismatch, control) || CheckFrameSkipCode(F) || !CheckAccessoryByHid(F, 0)) continue;
        // For a condition rule holds stays false without any test, so such a page is found while
        // unseen even if its condition would pass just now. For other guide pages either the
        // hardware rule or the accessory check is enough.
        bool holds = false;
        if (F.IsModification == 1)
          holds = UserFrameHolds(F);
        else if (!IsConditionRule(F.HW_Rule1))
          holds = EvalHwRule(F, 1, mismatch, control) || CheckAccessoryByHid(F, 1);
        if (holds) continue;
        unseen = FramePosition{};
        unseen[0] = f;
        unseen[1] = g;
        unseen[6] = 0;
        unseen[7] = 0;
        // Ends both loops. The scan runs in page order, so the first find is also the earliest.
        hasUnseen = true;
      }
  }
  if (!hasPending && !hasUnseen) return false;
  auto before = [](const FramePosition& a, const FramePosition& b) {
    return a[1] < b[1] || (a[1] == b[1] && a[0] < b[0]);
  };
  // An unseen page at group 1, frame 5 goes before a pending one at group 2, frame 0, because the
  // group is compared first. If both searches found the same page, pending is taken, which is the
  // same position.
  if (hasPending && hasUnseen)
    found = before(unseen, pending) ? unseen : pending;
  else
    found = hasPending ? pending : unseen;
  return true;
}

// Runs once next has been worked out, and acts only if next is the end page. That page is then
// either replaced by an earlier one still to be done, or kept and given the verdict as its
// message.
void CAutoMode::SettleEnd(const FrameView& current, int code, FrameView& next, bool sent) {
  if (!IsEndPosition(next.position)) return;
  if (!Model || !AutoOperationOn() || IsManualBody() || GuideAutoShotLevel() != 0) {
    // EndAutoOperation reads EndState later on, so a settable mask left from an earlier judgement
    // would still be offered as a change if it were not cleared here.
    EndState = EndVerdict{};
    return;
  }
  if (sent) {
    // The change goes to the body first; the wizard steps again once the
    // body has answered, and judges the end then. Meanwhile what was still
    // to do stays said.
    if (!EndState.Holds()) ShowEndVerdict(next);
    return;
  }
  // The page the user just went on from is not sent back to at once: what
  // it still wants is said on the last page instead. A step of the user's own
  // gone on from stays with the end for the rest of the walk, so that two
  // steps that do not hold never send the user from one to the other.
  QList<FramePosition> skip;
  // Under other codes the page being left is not spared, and the search may lead straight back to
  // it.
  if ((code == 502 || code == 504 || code == 506) && OnMain(current.position)) {
    skip << current.position;
    WizardFrame left;
    const bool known = std::any_of(leftUserSteps_.begin(), leftUserSteps_.end(), [&](const FramePosition& p) {
      return p[1] == current.position[1] && p[0] == current.position[0];
    });
    // skip is made anew on each call, so an ordinary page is spared just this once, while a user's
    // step goes into leftUserSteps_ and is spared on later calls too. JudgeEnd takes no skip list,
    // so the step is still reported on the last page. The known test keeps the list free of
    // duplicates.
    if (!known && ReadFrameAt(current.position, left) && IsUserSensorStep(left)) leftUserSteps_ << current.position;
  }
  skip << leftUserSteps_;
  FramePosition found;
  if (FindEndPending(next, skip, found)) {
    // The end page has to be copied before next is reset and filled with the found page, because
    // ResumeView needs it as the place to return to.
    const FrameView end = next;
    FrameView at;
    at.position = found;
    next.Reset();
    QmcData none;
    StepView(at, -1, next, none);
    ResumeFlag = 1;
    ResumeView = end;
    if (JudgeFrame(found) == Verdict::Differs) HidePendingNext(next);
    // Taken from next after StepView has filled it, so that it is the position of the view really
    // handed back.
    LastPosition = next.position;
    EndState = EndVerdict{};
    return;
  }
  // Reached only when no earlier page is left to go to, so whatever is still open has to be said
  // on the last page.
  EndState = JudgeEnd();
  if (!EndState.Holds()) ShowEndVerdict(next);
}

// Puts one marked unit into words: first a sentence for its kind of unit, then a frame around it
// that depends on how the unit is driven. EndState must come from JudgeEnd, since the target
// positions are read from its preparation and the choice of frame from its settable mask.
QString CAutoMode::EndMarkLine(int bit) const {
  const uint64_t unit = UnitOfVerdictBit(bit);
  const QString name = UnitName(unit);
  const QmcData& d = Snapshot.Data;
  const QmcData& r = EndState.preparation;
  auto text = [&](const char* key) { return FillGuideText(GuideText(QString::fromLatin1(key)), name); };
  // Where the check's Start would turn the unit, by the position's name.
  auto turnTo = [&](int32_t QmcData::*field, QString (CAutoMode::*nameOf)(int) const) {
    // The field of the preparation counts only if its usage bit is set. Without the bit, or with a
    // blank position name, the general sentence XGV0010 is used, which needs no target.
    const QString target = (r.uiDataUsageMask & Bit(bit)) ? (this->*nameOf)(r.*field).trimmed() : QString();
    if (target.isEmpty()) return text("XGV0010");
    // The order of filling matters: text() has put the unit's name into the lowest mark, so the
    // target goes into the next one.
    return FillGuideText(text("XGV0009"), target);
  };
  // For a two-state unit the present state picks the sentence. The unit is marked because that
  // state is wrong, so the state wanted is the other one and needs no look at the preparation.
  auto inOut = [&](int32_t value) { return text(value != 0 ? "XGV0004" : "XGV0003"); };
  auto onOff = [&](bool on) { return text(on ? "XGV0006" : "XGV0005"); };
  auto openClose = [&](int32_t value) { return text(value != 0 ? "XGV0008" : "XGV0007"); };
  QString line;
  switch (bit) {
    case KA7_DATA_BIT_NOSEPIECE: line = text("XGV0011"); break;
    case KA7_DATA_BIT_TURRET1POS: line = turnTo(&QmcData::iTurret1Pos, &CAutoMode::Turret1PositionName); break;
    case KA7_DATA_BIT_TURRET2POS: line = turnTo(&QmcData::iTurret2Pos, &CAutoMode::Turret2PositionName); break;
    case KA7_DATA_BIT_CONDENSER: line = turnTo(&QmcData::iCondenser, &CAutoMode::CondenserPositionName); break;
    case KA7_DATA_BIT_BARRIER1: line = turnTo(&QmcData::iBarrier1, &CAutoMode::Barrier1PositionName); break;
    case KA7_DATA_BIT_BARRIER2: line = turnTo(&QmcData::iBarrier2, &CAutoMode::Barrier2PositionName); break;
    case KA7_DATA_BIT_TUBEBASE_TURRET:
      line = turnTo(&QmcData::iTubeBaseTurret, &CAutoMode::TubeBasePositionName);
      break;
    case KA7_DATA_BIT_TURRET1SHUTTER: line = openClose(d.iTurret1Shutter); break;
    case KA7_DATA_BIT_TURRET2SHUTTER: line = openClose(d.iTurret2Shutter); break;
    case KA7_DATA_BIT_SHUTTER_EPI: line = openClose(d.iShutterEpi); break;
    case KA7_DATA_BIT_SHUTTER_DIA: line = openClose(d.iShutterDIA); break;
    case KA7_DATA_BIT_FERVOLUX_SHUTTER: line = openClose(d.iFervoluxShutter); break;
    case KA7_DATA_BIT_DIALAMP_SWITCH: line = onOff(d.iDIALampSwitch == 0); break;
    case KA7_DATA_BIT_EPILED_SWITCH: {
      bool any = false;
      // One channel at 1 is enough: with 0, 1, 0 any becomes true and onOff(false) picks XGV0005;
      // with no channel at 1 it is XGV0006.
      for (int32_t s : d.iEpiLedSwitch) any |= s == 1;
      line = onOff(!any);
      break;
    }
    case KA7_QMC_BIT_BRISA_SWITCH: {
      bool any = false;
      for (int32_t s : d.iBrisaSwitch) any |= s == 1;
      line = onOff(!any);
      break;
    }
    case KA7_DATA_BIT_DIC_PRISM: line = inOut(d.iDICPrism); break;
    case KA7_DATA_BIT_DIC_POLARIZER: line = inOut(d.iDICPolarizer); break;
    case KA7_QMC_BIT_ANALYZER: line = inOut(d.iAnalyzer); break;
    case KA7_DATA_BIT_BERTRAND_LENS: line = inOut(d.iBertrandLens); break;
    case KA7_DATA_BIT_ZESCAPE: line = text("XGV0012"); break;
    default: line = text("XGV0010"); break;
  }
  const int control = Equipment().ControlMode(unit);
  // Asked before the control mode. A motorized unit that is not settable, for example because the
  // preparation has no value for it, falls through both tests and gets the bare sentence.
  if (EndState.settable & Bit(bit)) return FillGuideText(GuideText(QStringLiteral("XGV0013")), line);
  if (control == emmsIntelligent || control == emmsManual)
    return FillGuideText(GuideText(QStringLiteral("XGV0014")), line);
  return line;
}

// Replaces the page's message by a list built from EndState: a heading, the user's steps, the
// marks in bit order, and a closing line if something is settable. Model is needed for the button
// text, so the caller must have checked it.
void CAutoMode::ShowEndVerdict(FrameView& view) {
  QStringList lines{GuideText(QStringLiteral("XGV0001"))};
  {
    const KeepChoices keep{*this};
    for (const FramePosition& p : EndState.userSteps) {
      WizardFrame f;
      ReadFrameAt(p, f);
      UseFrameChoices(p[1], f);
      FrameView step;
      // The view is a scratch one: only its message is used, set into XGV0002 as one line of the
      // list.
      BuildUserFrameView(step, f);
      lines << FillGuideText(GuideText(QStringLiteral("XGV0002")), step.message);
    }
  }
  for (int bit = 0; bit < 64; ++bit)
    if (EndState.marks & Bit(bit)) lines << EndMarkLine(bit);
  if (EndState.settable != 0) lines << GuideText(QStringLiteral("XGV0015"));
  view.message = lines.join(QLatin1Char('\n'));
  view.noteFlag = 0;
  ButtonSlot& b = WayOn(view);
  b.shown = 0;
  b.done = 0;
  if (EndState.settable != 0) {
    view.extendCode = 3;
    view.extendText = GuideText(Model->GetButtonString(QStringLiteral("Type3"), 0));
  } else if (view.extendCode == 3) {
    // Only a 3 is taken back here, so that the button does not outlast the last settable unit; any
    // other extend code on the page is kept.
    view.extendCode = 0;
  }
}

// With fill false this only answers whether there is a change to offer, and request is not
// touched.
bool CAutoMode::EndAutoOperation(bool fill, QmcData& request) const {
  if (EndState.settable == 0) return false;
  if (fill) {
    uint64_t mask = EndState.settable;
    // The epi LED channels go with the channel the preparation selects.
    if (mask & Bit(KA7_DATA_BIT_EPILED_SWITCH)) mask |= EndState.preparation.uiDataUsageMask & Bit(KA7_DATA_BIT_EPILED_UNIT);
    QmcData change = EndState.preparation;
    // Cuts the preparation down to the marked motorized units, so that values for units that are
    // already right, or are set by hand, do not get into the request. The bits request had before
    // are kept by the OR below.
    change.uiDataUsageMask &= mask;
    MergeQmcData(request, change);
    request.uiDataUsageMask |= change.uiDataUsageMask;
  }
  return true;
}

// Tells by HW_Rule1 which units a guide's frame is about, as data bits. 0 means that no unit can
// be named, and ClaimedByUser then leaves the frame in the guide. Some rules depend on the choices
// made so far, so the answer can change during a walk.
uint64_t CAutoMode::FrameUnits(const WizardFrame& f) const {
  const GuideEquipment& e = Equipment();
  // Only the last three digits name the unit: an H_ID of 1013 and one of 13 both give 13.
  const int unit = f.H_ID % 1000;
  auto turret = [](int t) { return t == 1 ? Bit(KA7_DATA_BIT_TURRET1POS) : t == 2 ? Bit(KA7_DATA_BIT_TURRET2POS) : 0; };
  auto shutter = [](int t) {
    return t == 1 ? Bit(KA7_DATA_BIT_TURRET1SHUTTER) : t == 2 ? Bit(KA7_DATA_BIT_TURRET2SHUTTER) : 0;
  };
  auto wheel = [](int w) { return w == 1 ? Bit(KA7_DATA_BIT_BARRIER1) : w == 2 ? Bit(KA7_DATA_BIT_BARRIER2) : 0; };
  auto tierTurret = [&]() {
    if (unit == kUnitUpperTurret) return UpperTurret();
    if (unit == kUnitLowerTurret) return LowerTurret();
    if (unit == kUnitOnlyTurret) return OnlyTurret();
    return 0;
  };
  switch (f.HW_Rule1) {
    case 1006: case 1007: case 1008: case 1082: case 1091: case 1092: return Bit(KA7_DATA_BIT_NOSEPIECE);
    case 1009: case 1023: case 1079: case 1080: return Bit(KA7_DATA_BIT_CONDENSER);
    case 1020: case 1075: return Bit(KA7_DATA_BIT_LIGHTPATH);
    case 1021: case 1077: return Bit(KA7_DATA_BIT_TUBEBASE_CAMPORT);
    case kRuleTurretOpen: case kRuleTurretAnalyzer: case kRuleTurretAnalyzerOrOpen: return turret(tierTurret());
    case 1025: return turret(LowerTurret());
    case 1026: return turret(UpperTurret());
    case 1067: return turret(OnlyTurret());
    case 1033: case kRuleDiaLampLit: return Bit(KA7_DATA_BIT_DIALAMP_SWITCH);
    case 1034: return Bit(KA7_DATA_BIT_DIC_POLARIZER);
    case 1035: case 1096: return Bit(KA7_DATA_BIT_BERTRAND_LENS);
    case 1038: case 1078: return Bit(KA7_DATA_BIT_DIC_PRISM);
    case 1039: return Bit(KA7_DATA_BIT_ZOOM);
    case 1040: {
      if (unit == 6 || unit == 123 || unit == 125) return shutter(UpperTurret());
      if (unit == 7 || unit == 124 || unit == 126) return shutter(LowerTurret());
      // Units 19 and 20 get a bit only if exactly one of the two turret shutters is there. With
      // both or neither the shutter meant stays open, and the result is 0.
      const bool s1 = e.ControlMode(ACC_TURRET_SHUTTER1) != -1, s2 = e.ControlMode(ACC_TURRET_SHUTTER2) != -1;
      return (unit == 19 || unit == 20) && s1 != s2 ? shutter(s1 ? 1 : 2) : 0;
    }
    case 1041: return Bit(KA7_DATA_BIT_FERVOLUX_SHUTTER);
    case 1059: return Bit(KA7_QMC_BIT_ANALYZER);
    case 1064: return Bit(KA7_DATA_BIT_SHUTTER_DIA);
    case kRuleEpiShutter: return Bit(KA7_DATA_BIT_SHUTTER_EPI);
    case kRuleEpiLedLit: return Bit(KA7_DATA_BIT_EPILED_SWITCH);
    case kRuleEpiLightOff: return Bit(KA7_DATA_BIT_EPILED_SWITCH) | Bit(KA7_QMC_BIT_BRISA_SWITCH);
    case 1062: case 1068: {
      // As with the shutters, the band barrier is named only if just one wheel carries that type.
      const bool w1 = e.BarrierType(1) == kBandBarrierType, w2 = e.BarrierType(2) == kBandBarrierType;
      return w1 != w2 ? wheel(w1 ? 1 : 2) : 0;
    }
    case 1081: {
      if (PortChoice != 1 && PortChoice != 3) return 0;
      // Port 3 wants barrier type 1 and port 1 wants type 2. With type 1 on wheel 1 and type 2 on
      // wheel 2, port 1 therefore gives the second wheel.
      const int type = PortChoice == 3 ? 1 : 2;
      return wheel(e.BarrierType(1) == type ? 1 : e.BarrierType(2) == type ? 2 : 0);
    }
    case kRuleSideBarriersOpen: {
      uint64_t units = 0;
      // Both wheels can be of a side type, which gives two bits; the frame is then claimed only if
      // the user's steps claim both wheels.
      for (int w : {1, 2}) {
        const int type = e.BarrierType(w);
        if (type == 1 || type == 2) units |= wheel(w);
      }
      return units;
    }
    case 1065: {
      const int side = Snapshot.MetaData.iControlMode[kCtlBranchPlacement];
      if (AttachmentChoice < 0 || AttachmentChoice > 5 || (side != 1 && side != 2)) return 0;
      // Choices 0 to 2 with side 1 and choices 3 to 5 with side 2 give branch 1, the two crossed
      // cases branch 2. Choice 4 with side 1 compares false with true and so gives branch 2.
      return (AttachmentChoice <= 2) == (side == 1) ? Bit(KA7_DATA_BIT_MOSA_MAIN_BRANCH1)
                                                    : Bit(KA7_DATA_BIT_MOSA_MAIN_BRANCH2);
    }
    case 1066: return Bit(KA7_DATA_BIT_MOSA_SUB_BRANCH);
    case 1083: return Bit(KA7_DATA_BIT_TUBEBASE_TURRET);
    case 1098: return Bit(KA7_DATA_BIT_ZESCAPE);
    default: return 0;
  }
}

// What the guide screens call for each button: one step with automatic passes
// and the jump back to an unfinished frame, the resume view that brings the
// user back afterwards, the AutoShot walks, progress and frame numbering.
#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "CAutoMode.h"
#include "GuideEquipment.h"
#include "MicSendService.h"

namespace {

// The link selector is negative when the program runs without a body link;
// the done marks then stay as the view has them.
bool LinkSelected() { return g_appConfig.port >= 0; }

}  // namespace

bool CAutoMode::IsManualBody() const { return Equipment().BodyModel() == 2; }

ButtonSlot& CAutoMode::WayOn(FrameView& view) {
  const FramePosition& p = view.position;
  return (p[5] >= 0 && (p[7] == 0 || p[7] == 1)) ? view.choiceButtons[0] : view.navigationButtons[1];
}

CAutoMode::Verdict CAutoMode::JudgeFrame(const FramePosition& position) {
  if (!Model || IsManualBody()) return Verdict::Unknown;
  WizardFrame f;
  ReadFrameAt(position, f);
  if (f.IsModification == 1) return UserFrameHolds(f) ? Verdict::Holds : Verdict::Unknown;
  // Judged with the objective and port of the frame's own group.
  const KeepChoices keep{*this};
  UseFrameChoices(position[1], f);
  uint8_t mismatch = 0;
  int control = -1;
  // A frame that does not concern the mounted equipment has nothing to judge.
  if (!EvalHwRule(f, 0, mismatch, control)) return Verdict::Unknown;
  control = -1;
  if (EvalHwRule(f, 1, mismatch, control) || CheckFrameSkipCode(f) || CheckAccessoryByHid(f, 1))
    return IsConditionRule(f.HW_Rule1) ? Verdict::Allows : Verdict::Holds;
  return mismatch ? Verdict::Differs : Verdict::Unknown;
}

void CAutoMode::ShowUndone(FrameView& view, bool noted, bool differs) {
  if (noted) {
    WizardFrame f;
    ReadFrameAt(view.position, f);
    BuildMessage(view, f);
  }
  view.noteFlag = 0;
  ButtonSlot& b = WayOn(view);
  b.done = 0;
  if (differs && AutoOperationOn() && LinkSelected()) b.shown = 0;
}

void CAutoMode::ShowWayOn(FrameView& view) {
  ButtonSlot& b = WayOn(view);
  // A view kept from earlier may still hold its Next back; the page's own
  // buttons say whether it has one.
  if (!b.shown && &b == &view.navigationButtons[1]) {
    FrameView own = view;
    StepFinish(own);
    b.shown = own.navigationButtons[1].shown;
  }
}

void CAutoMode::HidePendingNext(FrameView& next) {
  if (!LinkSelected()) return;
  const FramePosition& p = next.position;
  ButtonSlot& b = WayOn(next);
  WizardFrame f;
  ReadFrameAt(p, f);
  // A step of the user's own keeps the way on it has when it is first shown:
  // the guide has no Auto for it, and its end waits for it instead.
  if (!IsUserSensorStep(f)) b.shown = 0;
  b.done = 0;
  QmcData probe;
  if (next.extendCode == 3 && !BuildAutoOperation(p, true, false, probe)) next.extendCode = 0;
}

bool CAutoMode::StepMain(const FrameView& current, int code, FrameView& next, QmcData& request) {
  // A new walk has seen nothing yet.
  if (current.position[0] == -1) {
    Seen.clear();
    leftUserSteps_.clear();
    EndState = EndVerdict{};
  }
  RefreshUserClaims();
  StepOnce(current, code, next, request);
  SettleEnd(current, code, next, request.uiDataUsageMask != 0);
  See(next.position);
  return true;
}

bool CAutoMode::StepOnce(const FrameView& current, int code, FrameView& next, QmcData& request) {
  // 1. Start of a guide.
  if (current.position[0] == -1) {
    next.position[0] = 0;
    next.position[1] = 0;
    if (!BuildBlockButtons(next)) return true;
    next.blockButtons[0].selected = 1;
    StepFinish(next);
    next.navigationButtons[0].shown = 0;
    FrameView seed = next;
    if (BuildMainView(seed, -1, next)) BuildAutoOperation(next.position, true, true, request);
    LastPosition = next.position;
    return true;
  }
  // 2. A refresh with automatic operation looks for an unfinished frame first.
  if (AutoOperationOn() && code == -1 && !IsManualBody()) {
    if (ResumeCheck(current, code, next, request)) return true;
  }
  // 3. Next or Auto brings the user back to where a jump took them from.
  if ((code == 502 || code == 506) && ResumeFlag && FrameView::PositionDiffers(ResumeView.position, current.position) &&
      !IsManualBody()) {
    next = ResumeView;
    request.uiDataUsageMask = 0;
    LastPosition = next.position;
    ResumeFlag = 0;
    BuildAutoOperation(current.position, true, true, request);
    const FrameView reference = ResumeView;
    SettleView(next, reference, code, request);
    return true;
  }
  // 4. A plain step.
  ResumeFlag = 0;
  if (StepWithAutoPass(current, code, next, request)) return true;
  SettleView(next, current, code, request);
  // 5. Back first looks for an earlier frame that is still unfinished.
  if (code == 501) {
    const FrameView back = next;
    next.Reset();
    if (!FindPendingFrame(back, code, next, request)) {
      next = back;
    } else {
      if (ResumeFlag == 0) {
        ResumeFlag = 1;
        ResumeView = back;
      }
      HidePendingNext(next);
    }
  }
  LastPosition = next.position;
  return true;
}

bool CAutoMode::StepWithAutoPass(const FrameView& current, int code, FrameView& next, QmcData& request) {
  StepView(current, code, next, request);
  const FramePosition first = next.position;
  // Pages the step itself leaves out (a longer step or a jump of the page's
  // own) are the guide's choice, not the user's: passed on this walk.
  const bool groupJump = code >= 100 && code <= 199;
  if (!groupJump && code != 501 && code != 505 && OnMain(current.position) && OnMain(first) &&
      first[1] == current.position[1])
    for (int f = current.position[0] + 1; f < first[0]; ++f) {
      FramePosition between = first;
      between[0] = f;
      See(between);
    }
  FrameView work;
  if (AutoOperationOn()) {
    work = next;
    Mismatch = 0;
    // Each pass moves at least one frame; a scenario has no more frames than this.
    for (int guard = 0; guard < 10000 && code != -1 && CanPassFrame(work); ++guard) {
      // Passed because it holds: done on this walk.
      See(work.position);
      int pass = 502;
      if (code == 501) pass = 501;
      else if (code == 200 && (next.position[3] < 0 || next.position[7] == 1)) pass = 200;
      const FramePosition before = work.position;
      next.Reset();
      StepView(work, pass, next, request);
      work = next;
      Mismatch = 0;
      // At the first or the last frame a step goes nowhere; stop there.
      if (work.position == before) break;
    }
    // Whether the page the passes stopped on holds; the search below judges
    // other pages and must not change the answer.
    const uint8_t stopped = Mismatch;
    if ((current.position[3] >= 0 || current.position[5] >= 0) && OnMain(first) && !IsManualBody()) {
      const FrameView copy = next;
      FrameView found;
      if (FindPendingFrame(copy, code, found, request)) {
        next = found;
        ResumeFlag = 1;
        ResumeView = copy;
        next.navigationButtons[1].shown = 0;
        next.navigationButtons[1].done = 0;
        SettleView(next, ResumeView, code, request);
        return true;
      }
    }
    Mismatch = stopped;
    if (Mismatch && LinkSelected()) {
      const FramePosition& p = next.position;
      if (p[5] >= 0 && p[3] < 0) next.choiceButtons[0].shown = 0;
      else next.navigationButtons[1].shown = 0;
      ResumeFlag = 1;
      ResumeView = work;
    }
  }
  return false;
}

bool CAutoMode::ResumeCheck(const FrameView& current, int code, FrameView& next, QmcData& request) {
  const FrameView from = ResumeFlag ? ResumeView : current;
  FrameView found;
  // Searched from the view to return to, a page further on than the one on
  // screen waits until the user is back there (the page on screen may need
  // it so, as the centring of the rings needs the Bertrand lens in).
  auto furtherOn = [&](const FramePosition& p) {
    const FramePosition& c = current.position;
    return ResumeFlag && OnMain(p) && OnMain(c) && (p[1] > c[1] || (p[1] == c[1] && p[0] > c[0]));
  };
  if (FindPendingFrame(from, code, found, request) && !furtherOn(found.position)) {
    next = found;
    if (ResumeFlag == 0) {
      ResumeFlag = 1;
      ResumeView = current;
    }
    HidePendingNext(next);
    return true;
  }
  if (ResumeFlag == 0) return false;
  next = current;
  UseChoicesAt(next.position);
  next.noteFlag = 0;
  LastPosition = next.position;
  const FramePosition& p = next.position;
  if (p[5] < 0) {
    // Kept while the view to return to lies further on in the guide: a later
    // group counts whatever its frame number (the frame number alone would
    // lose the way back from a page of an earlier group).
    const FramePosition& r = ResumeView.position;
    if (!(r[1] > p[1] || (r[1] == p[1] && r[0] > p[0]))) ResumeFlag = 0;
  } else if (!(ResumeView.position[4] > p[4])) {
    ResumeFlag = 0;
  }
  // Nothing earlier waits: the page itself says whether it is done, judged
  // on its own frame (the search passes over some frames, the current one
  // among them).
  const Verdict verdict = JudgeFrame(p);
  WizardFrame f;
  ReadFrameAt(p, f);
  ButtonSlot& b = WayOn(next);
  if (verdict == Verdict::Holds) {
    b.shown = 1;
    b.done = 1;
    AppendDoneNote(current, next);
  } else if (verdict == Verdict::Allows) {
    ShowUndone(next, true, false);
    ShowWayOn(next);
  } else {
    ShowUndone(next, current.noteFlag != 0 || IsConditionRule(f.HW_Rule1), verdict == Verdict::Differs);
    // A page that cannot be judged keeps its way on.
    if (verdict == Verdict::Unknown) b.shown = 1;
  }
  QmcData probe;
  if (next.extendCode == 3 && !BuildAutoOperation(p, true, false, probe)) next.extendCode = 0;
  if (Snapshot.Data.iLightPath != 1) next.live = 0;
  return true;
}

void CAutoMode::SettleView(FrameView& next, const FrameView& reference, int code, QmcData& request) {
  // A view kept from earlier (the resume view) works with its own group's choices.
  UseChoicesAt(next.position);
  const bool noted = next.noteFlag != 0;
  next.noteFlag = 0;
  WizardFrame f;
  ReadFrameAt(next.position, f);
  const uint64_t mask = Snapshot.AccessoryMask;
  QmcData probe;
  switch (next.extendCode) {
    case 1:
      if (Snapshot.MetaData.iControlMode[10] != 1) next.extendCode = 0;
      break;
    case 2:
      if ((f.H_ID == 161 && !(mask & ACC_EPI_LED)) || (f.H_ID == 162 && !(mask & ACC_FERVOLUX)) ||
          (f.H_ID == 215 && !(mask & ACC_BRISA)))
        next.extendCode = 0;
      break;
    case 3: {
      const QString error = GuideText(f.ErrorMessage);
      if (!BuildAutoOperation(next.position, false, false, probe) ||
          (!f.ErrorMessage.isEmpty() && !error.isEmpty() && next.message.contains(error)))
        next.extendCode = 0;
      break;
    }
    default: break;
  }
  // On the page it was built for, the view tells whether the body is now as
  // the page asks: the done note and the way on only while it is.
  if (SameFrame(next.position, reference.position)) {
    const Verdict verdict = JudgeFrame(next.position);
    // A condition page's text follows the body (what its work needs first).
    const bool condition = IsConditionRule(f.HW_Rule1);
    switch (verdict) {
      case Verdict::Holds:
        AppendDoneNote(reference, next);
        WayOn(next).done = 1;
        ShowWayOn(next);
        break;
      case Verdict::Allows:
        ShowUndone(next, true, false);
        ShowWayOn(next);
        break;
      case Verdict::Differs:
      case Verdict::Unknown:
        // Kept from earlier, a view may still carry a done note.
        ShowUndone(next, noted || condition, verdict == Verdict::Differs);
        break;
    }
  }
  if (code != 502 && code != 506) request.uiDataUsageMask = 0;
  if (Snapshot.Data.iLightPath != 1) next.live = 0;
}

bool CAutoMode::StepSubRoot(const FramePosition& cp, FrameView& next) {
  if (cp[2] == -1) {
    next.position[2] = next.position[3] = 0;
    if (!BuildBlockButtons(next)) return false;
    next.blockButtons[0].selected = 1;
    FramePosition start = next.position;
    if (!BuildSubRouteWalkView(start, next, true)) return false;
    StepFinish(next);
    next.navigationButtons[0].shown = 0;
    return true;
  }
  if (!BuildBlockButtons(next)) return false;
  if (!BuildSubRouteWalkView(cp, next, false)) return false;
  const int block = next.position[1];
  if (block >= 0 && block < FrameView::kBlockSlots) next.blockButtons[block].selected = 1;
  StepFinish(next);
  return true;
}

bool CAutoMode::StepHint(const FramePosition& cp, FrameView& next) {
  if (cp[4] == -1) {
    next.position[4] = next.position[5] = 0;
    if (!BuildBlockButtons(next)) return false;
    next.blockButtons[0].selected = 1;
    FramePosition start = next.position;
    if (!BuildHintWalkView(start, next, true)) return false;
    StepFinish(next);
    next.navigationButtons[0].shown = 0;
    return true;
  }
  if (!BuildBlockButtons(next)) return false;
  if (!BuildHintWalkView(cp, next, false)) return false;
  const int block = next.position[1];
  if (block >= 0 && block < FrameView::kBlockSlots) next.blockButtons[block].selected = 1;
  StepFinish(next);
  return true;
}

bool CAutoMode::GetProgressInfo(const FramePosition& p, int& count, int& index, int& kind, QString& title) const {
  if (!Model) return false;
  const int slot = Snapshot.ScenarioIndex;
  const bool automatic = AutoOperationOn();
  if (OnMain(p)) {
    if (automatic) {
      count = Model->GetGroupApplicableCount(slot, p[1]);
      index = Model->GetFrameApplicableNo(slot, p[1], p[0]) - 1;
    } else {
      count = Model->GetFrameCount(slot, p[1]);
      index = p[0];
    }
    kind = 1;
    title.clear();
    return true;
  }
  WizardFrame f;
  ReadFrameAt(p, f);
  const QString own = GuideText(f.Title);
  const bool titled = !f.Title.isEmpty() && !own.isEmpty() && own != QLatin1String("Title");
  if (p[3] < 0 || p[7] == 1) {
    if (p[5] < 0) return false;
    count = Model->GetHintFrameCount(p[5]);
    index = p[4];
    kind = 3;
    title = QStringLiteral("Help");
    if (titled && p[7] != 1) title = own;
    else count = 1;
    return true;
  }
  const int frames = Model->GetSubRouteFrameCount(p[3]);
  if (automatic) {
    count = Model->GetSubRouteApplicableCount(p[3]);
    index = Model->GetSubRouteFrameApplicableNo(p[3], p[2] >= frames ? frames - 1 : p[2]) - 1;
  } else {
    count = frames;
    index = p[2];
  }
  kind = 2;
  title = titled ? own : QStringLiteral("Tips");
  return true;
}

void CAutoMode::GetHintRouteName(QString& text, const FramePosition& p) const {
  text = Model ? Model->GetHintRouteName(p[5]) : QString();
}

void CAutoMode::GetSubRouteName(QString& text, const FramePosition& p) const {
  text = Model ? Model->GetSubRouteName(p[3]) : QString();
}

bool CAutoMode::GetSelectionTexts(QString& objectives, QString& filters) const {
  objectives.clear();
  filters.clear();
  auto mag = [this](int entry) {
    const int n = ObjectiveChoices[entry];
    return n >= 0 && n < 7 ? Snapshot.ObjectiveMagTexts[n] : QString();
  };
  // The objective to adjust with, then the one to observe with; an objective
  // to adjust with that no page of this guide chooses is a preset, left out,
  // and one that is also the objective to observe with is named once.
  if (!ObjectiveChoices.isEmpty()) objectives = mag(0);
  if (ObjectiveChoices.size() >= 2 && ChoosesObjective(1) && mag(1) != objectives)
    objectives = mag(1) + QLatin1Char(',') + objectives;
  // A filter cube or a barrier filter that no page of this guide chooses is
  // a custom guide's preset too: left out.
  const GuideEquipment& e = Equipment();
  if (FilterCubeChoice >= 0 && AttachmentChoice >= 0 && AsksFor({1013, 1050})) {
    const int tier = Snapshot.MetaData.iControlMode[kCtlTurretPlacement];
    const bool first = (AttachmentChoice < 3 && tier == 1) || (AttachmentChoice >= 3 && tier == 2);
    filters = first ? Turret1PositionName(FilterCubeChoice + 1) : Turret2PositionName(FilterCubeChoice + 1);
  }
  if (BaFilterChoice >= 0 && AsksFor({kRuleBaFilterChoice})) {
    QString name;
    if (e.BarrierType(1) == kBandBarrierType) name = Barrier1PositionName(BaFilterChoice + 1);
    else if (e.BarrierType(2) == kBandBarrierType) name = Barrier2PositionName(BaFilterChoice + 1);
    if (!name.isEmpty()) {
      if (!filters.isEmpty()) filters += QLatin1Char(',');
      filters += name;
    }
  }
  return !objectives.isEmpty() || !filters.isEmpty();
}

bool CAutoMode::CountApplicableFrames() {
  if (!Model) return false;
  RefreshUserClaims();
  const int slot = Snapshot.ScenarioIndex;
  const bool manual = IsManualBody();
  uint8_t mismatch = 0;
  auto counts = [&](const WizardFrame& f) {
    if (GuideAutoShotLevel() != 0) return true;
    int c = -1;
    if (!manual && !EvalHwRule(f, 0, mismatch, c)) return false;
    if (CheckFrameSkipCode(f)) return false;
    return CheckAccessoryByHid(f, 0);
  };
  if (slot >= 0 && slot < Model->Scenarios.size()) {
    for (int g = 0; g < Model->Scenarios[slot].Groups.size(); ++g) {
      int n = 0;
      for (int f = 0; f < Model->GetFrameCount(slot, g); ++f) {
        WizardFrame frame;
        Model->GetFrame(slot, g, f, frame);
        if (counts(frame)) Model->SetFrameApplicableNo(slot, g, f, ++n);
      }
      Model->SetGroupApplicableCount(slot, g, n);
    }
  }
  for (int r = 0; r < Model->GetSubRouteCount(); ++r) {
    int n = 0;
    for (int f = 0; f < Model->GetSubRouteFrameCount(r); ++f) {
      WizardFrame frame;
      Model->GetSubRouteFrame(r, f, frame);
      frame.InSubRoute = 1;
      if (counts(frame)) Model->SetSubRouteFrameApplicableNo(r, f, ++n);
    }
    Model->SetSubRouteApplicableCount(r, n);
  }
  Mismatch = mismatch;
  return true;
}

int SendGuideRequest(const QmcData& request) {
  if (request.uiDataUsageMask == 0) return 0;
  int sent = 0;
  SendInTurn([&](BodyQueue& frames) { sent = frames.Data(request); }).AsUsersSend();
  return sent;
}

// Stepping rules of the step engine: the position of the next frame for a
// step code, the choices recorded on the way, and the two tests that move on
// without the user (a frame that may be passed, and an earlier frame that is
// still unfinished).
#include <algorithm>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "CAutoMode.h"
#include "GuideEquipment.h"

namespace {

// One level for the whole process, not a member of CAutoMode. Any value but 0 makes
// FindPendingFrame and CanPassFrame return false at once, so frames are then neither passed nor
// reopened by themselves.
int g_autoShotLevel = 0;

// Copies only the listed slots of a position and leaves the others as they are, so what a branch
// omits keeps the value seeded before it.
void Copy(FramePosition& to, const FramePosition& from, std::initializer_list<int> values) {
  for (int i : values) to[i] = from[i];
}

}  // namespace

int GuideAutoShotLevel() { return g_autoShotLevel; }
void SetGuideAutoShotLevel(int level) { g_autoShotLevel = level; }

namespace {

// The frame read there, or an empty frame: a position outside the scenario
// shows nothing but the navigation buttons.
struct Reader {
  // A reference to the engine, so a Reader must not outlive it; BuildMainView makes one on its
  // stack for a single step.
  const CAutoMode& m;
  WizardFrame Main(int group, int frame) const {
    WizardFrame f;
    if (m.Model) m.Model->GetFrame(m.Snapshot.ScenarioIndex, group, frame, f);
    return f;
  }
  WizardFrame Sub(int route, int frame) const {
    WizardFrame f;
    // The route flag is set only when the frame was really read. NavigateByCode and BuildMainView
    // tell by these flags which route a frame lies on, so a failed read counts as a main frame.
    if (m.Model && m.Model->GetSubRouteFrame(route, frame, f)) f.InSubRoute = 1;
    return f;
  }
  WizardFrame Hint(int number, int frame) const {
    WizardFrame f;
    if (m.Model && m.Model->GetHintFrame(number, frame, f)) f.InHintRoute = 1;
    return f;
  }
};

}  // namespace

bool CAutoMode::StepView(const FrameView& current, int code, FrameView& next, QmcData& request) {
  // Stored before the next view is built, so the dye is already in place when BuildMainView
  // assembles it.
  if (current.dyeFrameKind != 0 && code == 504) {
    ChosenDye = current.dye;
    DyeChosen = 1;
  }
  if (!BuildBlockButtons(next)) return false;
  if (!BuildMainView(current, code, next)) return false;
  // The operation is built for the frame being left, not for the one coming up, and only for code
  // 506. Body model 2 is the manual body, which gets none.
  if (code == 506 && Equipment().BodyModel() != 2) BuildAutoOperation(current.position, true, true, request);
  // The group is known only once BuildMainView has set next.position, so the button made earlier
  // by BuildBlockButtons is marked here.
  const int block = next.position[1];
  if (block >= 0 && block < FrameView::kBlockSlots) next.blockButtons[block].selected = 1;
  return StepFinish(next);
}

// Slots of a position: 0 and 1 are frame and group of the main route, 2 and 3 frame and number of
// a sub route, 4 and 5 the same for a hint route; -1 means not open. Slot 7 tells how routes are
// stacked: 0 no stacking, 1 a hint over a sub route, 2 a sub route over a hint, 3 a sub route over
// a hint over another sub route, whose frame and number wait in slots 8 and 9.
bool CAutoMode::BuildMainView(const FrameView& current, int code, FrameView& next) {
  if (!Model) return false;
  const Reader read{*this};
  const FramePosition& cp = current.position;
  FramePosition& np = next.position;
  WizardFrame C;
  ReadFrameAt(cp, C);

  // Seed the next position from the route the current frame lies on.
  if (!OnMain(cp)) {
    // The seed holds what lies under the route on top: the main frame in mode 0, the hint in modes
    // 2 and 3, the sub route in mode 1. A branch that opens or steps nothing thus falls back to
    // that outer route.
    if (cp[7] == 0) {
      Copy(np, cp, {0, 1});
    } else if (cp[7] == 2 || cp[7] == 3) {
      Copy(np, cp, {0, 1, 4, 5, 8, 9});
      np[7] = cp[7] == 3 ? 3 : 2;
    } else {
      Copy(np, cp, {0, 1, 2, 3});
      np[7] = 1;
    }
  }

  WizardFrame N;
  const bool curHint = cp[5] >= 0, curSub = cp[3] >= 0;
  // Goes on as code 502 would, so NextStep, End and the way out of a sub route are handled by
  // NavigateByCode alone.
  auto asType1 = [&] {
    NavigateByCode(current, 502, C, next);
    if (!C.InSubRoute) N = read.Main(np[1], np[0]);
    else if (np[3] >= 0) N = read.Sub(np[3], np[2]);
    else N = read.Main(np[1], np[0]);
  };
  auto asRefresh = [&] {
    np = cp;
    N = C;
  };
  // ApplyFuncButton may open a route without recording how it is stacked. That is settled here by
  // comparing with the current frame: a sub route opened from a hint gives mode 2, a hint opened
  // from a sub route mode 1. Later steps need it to find the way back.
  auto funcWithFixUp = [&] {
    ApplyFuncButton(current, code, C, next);
    if (curHint && !curSub && np[3] >= 0) np[7] = 2;
    if (curSub && !curHint && np[5] >= 0) np[7] = 1;
    if (np[5] >= 0) {
      if (C.HintToSub == 1 && np[3] >= 0 && np[7] != 1) N = read.Sub(np[3], np[2]);
      else N = read.Hint(np[5], np[4]);
    } else if (np[3] >= 0) {
      N = read.Sub(np[3], np[2]);
    } else {
      N = read.Main(np[1], np[0]);
    }
  };

  // Draws the current frame again without moving; FindPendingFrame uses this to show the frame it
  // found.
  if (code == -1) {
    asRefresh();
  } else if (code >= 400 && code <= 498) {
    switch (C.BtnType) {
      case 1: asType1(); break;
      case 2:
        // In this type the first button opens the sub route named by SubRoot at its frame 0, the
        // second goes on past it, and further ones only redraw.
        if (code == 400) {
          Copy(np, cp, {0, 1});
          np[3] = Model->FindSubRoute(C.SubRoot);
          np[2] = 0;
          N = read.Sub(np[3], 0);
        } else if (code == 401) {
          asType1();
        } else {
          asRefresh();
        }
        break;
      case 3: case 4: case 5: case 6: case 7: funcWithFixUp(); break;
      case 8: case 10: case 37:
        RecordSelection(C.KeyFrame, C.HW_Rule1, code);
        asType1();
        break;
      default:
        RecordSelection(C.KeyFrame, C.HW_Rule1, code);
        funcWithFixUp();
        break;
    }
  } else if (code >= 100 && code <= 199) {
    // A group button: 103 goes to frame 0 of group 3. Any open sub or hint route is dropped with
    // its stacking mode, otherwise the next step would return into it.
    np[1] = code - 100;
    np[0] = 0;
    np[2] = np[3] = np[4] = np[5] = -1;
    np[7] = 0;
    N = read.Main(np[1], 0);
  } else if (code >= 500 && code <= 599) {
    NavigateByCode(current, code, C, next);
    if (np[5] < 0 && np[3] < 0) N = read.Main(np[1], np[0]);
    else if (np[7] == 0) N = np[3] >= 0 ? read.Sub(np[3], np[2]) : read.Hint(np[5], np[4]);
    else if ((np[7] == 2 || np[7] == 3) && np[3] >= 0) N = read.Sub(np[3], np[2]);
    else if (np[5] >= 0) N = read.Hint(np[5], np[4]);
  } else if (code >= 300 && code <= 399) {
    // The help button follows the frame's own buttons. Only type 9 has buttons in this range, so
    // there its code is 300 plus their number: with four strings, 300 to 303 are choices and 304
    // is help. For other types help is 300 itself.
    const int help = C.BtnType != 9 ? 300 : 300 + Model->GetBtnTypeStringCount(QStringLiteral("Type9"));
    if (code == help) {
      Copy(np, cp, {0, 1, 2, 3});
      // Only the last three digits of Hint name the route, so 2005 opens hint route 5.
      np[5] = C.Hint % 1000;
      np[4] = 0;
    } else {
      // Codes 300 and up share the Func list with 400 and up: 302 becomes 402, which is entry 2.
      ApplyFuncButton(current, code + 100, C, next);
    }
    if (np[5] < 0 && np[3] < 0) {
      N = read.Main(np[1], np[0]);
    } else {
      // The mode is worked out afresh from which routes were open before and which are now. It
      // must be set before the read below, which takes the hint frame in mode 1.
      np[7] = 0;
      const bool resHint = np[5] >= 0, resSub = np[3] >= 0;
      if ((!curHint && curSub && resHint) || (cp[7] == 1 && (OnMain(cp) || (curHint && curSub)))) np[7] = 1;
      if (curHint && !curSub && resSub) np[7] = 2;
      N = (np[5] >= 0 || np[7] == 1) ? read.Hint(np[5], np[4]) : read.Sub(np[3], np[2]);
    }
  } else if (code >= 200 && code <= 299) {
    // The 200 range is mapped onto the same Func list: 203 becomes 403, entry 3.
    ApplyFuncButton(current, code + 200, C, next);
    if (np[5] < 0 && np[3] < 0) {
      N = read.Main(np[1], np[0]);
    } else if (np[3] < 0) {
      N = read.Hint(np[5], np[4]);
    } else if (cp[7] == 1) {
      if (np[5] >= 0) {
        N = read.Hint(np[5], np[4]);
      } else {
        N = read.Sub(np[3], np[2]);
        np[7] = 0;
      }
    } else {
      N = read.Sub(np[3], np[2]);
    }
  }

  // The objective and port the next frame works with.
  UseFrameChoices(np[1], N);
  AssembleView(next, N);
  return true;
}

// In group 0 the objective comes from the frame: KeyFrame counts from 1, so 2 takes
// ObjectiveChoices[1], and a key outside the list gives -1. Later groups take it from their block
// key instead, in UseBlockChoices.
void CAutoMode::UseFrameChoices(int group, const WizardFrame& frame) {
  const auto objectives = ObjectiveChoices.size();
  if (group == 0)
    ObjectiveChoice = frame.KeyFrame >= 1 && frame.KeyFrame <= objectives ? ObjectiveChoices[frame.KeyFrame - 1] : -1;
  UseBlockChoices(group);
}

void CAutoMode::UseChoicesAt(const FramePosition& position) {
  WizardFrame frame;
  ReadFrameAt(position, frame);
  UseFrameChoices(position[1], frame);
}

// Key 1 of a group names its objective and key 2 its port, both counted from 1. A key outside the
// list leaves the previous choice standing, so the result can depend on the group visited before;
// searches that visit many groups therefore restore the choices afterwards.
void CAutoMode::UseBlockChoices(int group) {
  if (!Model) return;
  const int slot = Snapshot.ScenarioIndex;
  const auto objectives = ObjectiveChoices.size();
  if (group > 0 && objectives > 0) {
    const int k = Model->GetBlockKey(slot, group, 1);
    if (k >= 1 && k <= objectives) ObjectiveChoice = ObjectiveChoices[k - 1];
  }
  if (group >= 0 && !PortChoices.isEmpty()) {
    const int k = Model->GetBlockKey(slot, group, 2);
    if (k >= 1 && k <= PortChoices.size()) PortChoice = PortChoices[k - 1];
  }
}

// Moves next.position one step back (501, 505) or forward (502, 504, 506) on the route C lies on;
// any other code leaves it untouched. Only the position changes here, the caller reads the frame.
// C must be the frame at current.position, as its step sizes and End flag decide the move.
bool CAutoMode::NavigateByCode(const FrameView& current, int code, const WizardFrame& C, FrameView& next) {
  const FramePosition& cp = current.position;
  FramePosition& np = next.position;
  // Closes the sub route on top. In mode 3 the outer sub route is taken back from slots 8 and 9
  // and the hint lies over it again, hence mode 1; otherwise no stacking is left.
  auto leaveSubRoute = [&] {
    np[2] = np[3] = -1;
    if (cp[7] == 3) {
      np[7] = 1;
      np[3] = cp[9];
      np[2] = cp[8];
      np[8] = np[9] = -1;
    } else {
      np[7] = 0;
    }
  };
  const bool back = code == 501 || code == 505;
  const bool forward = code == 502 || code == 504 || code == 506;
  if (!back && !forward) return true;
  // A step of 0 or less counts as 1, so a frame without step sizes still moves.
  const int prev = std::max(1, C.PrevStep), step = std::max(1, C.NextStep);

  if (C.InSubRoute) {
    np = cp;
    if (back) {
      np[2] = cp[2] - prev;
      if (np[2] < 0) leaveSubRoute();
    } else if (!C.End) {
      np[2] = cp[2] + step;
    } else {
      Copy(np, cp, {0, 1});
      // A finished sub route opened from the main route goes on behind the frame that opened it:
      // from main frame 4 to frame 5. If a hint is still open, the main frame stays and the hint
      // is shown again. Stepping back out of frame 0 does not advance, so frame 4 itself returns.
      if (np[5] < 0) np[0] = cp[0] + 1;
      leaveSubRoute();
    }
    return true;
  }
  if (C.InHintRoute) {
    np = cp;
    if (back) {
      np[4] = cp[4] - prev;
      if (np[4] < 0) {
        if (!C.Func.isEmpty())
          ApplyFuncButton(current, 399 + static_cast<int>(C.Func.size()), C, next);
        else
          np[4] = 0;  // a route without buttons stays on its first frame
      }
    } else if (C.End) {
      np[4] = np[5] = -1;
      np[7] = 0;
    } else {
      np[4] = cp[4] + step;
    }
    return true;
  }
  // Main route.
  const int slot = Snapshot.ScenarioIndex;
  if (back) {
    np[1] = cp[1];
    np[0] = cp[0] - prev;
    // A back step that passes the start of a group lands on the last frame of the group before it,
    // however far it overshot. In group 0 there is nothing earlier, so it stops at frame 0.
    if (np[0] < 0) {
      if (cp[1] <= 0) {
        np[0] = 0;
      } else {
        np[1] = cp[1] - 1;
        np[0] = std::max(0, Model->GetFrameCount(slot, np[1]) - 1);
        WizardFrame last;
        if (np[1] == 0 && Model->GetFrame(slot, 0, np[0], last) && !last.End && !last.JumpData.isEmpty())
          np[0] = std::max(0, np[0] - last.JumpData.first());
      }
    }
  } else if (!C.End) {
    np[1] = cp[1];
    np[0] = cp[0] + step;
  } else if (cp[1] >= Model->GetBlockCount(slot) - 1) {
    np[1] = cp[1];
    np[0] = cp[0];
  } else {
    np[1] = cp[1] + 1;
    np[0] = 0;
  }
  return true;
}

// Turns a Func entry into a position. The thousands digit is the kind, the last three digits the
// argument and what stands above 10000 the start frame: 21005 is kind 1, hint route 5, frame 2.
// Kind 0 closes or advances a route, 2 opens the sub route, 3 jumps, 4 goes back on the main
// route.
bool CAutoMode::ApplyFuncButton(const FrameView& current, int code, const WizardFrame& C, FrameView& next) {
  const FramePosition& cp = current.position;
  FramePosition& np = next.position;
  const int index = code - 400;
  const bool has = index >= 0 && index < C.Func.size();
  // A button beyond the frame's Func list acts as one without Func entries.
  const int v = has ? C.Func[index] : 0;
  const int t = has ? (v / 1000) % 10 : 4;
  const int low = v % 1000, high = v / 10000;
  if (C.Func.isEmpty() || t == 4) {
    Copy(np, cp, {0, 1, 2, 3, 4, 5});
    // Here the first jump is a distance to go back: from frame 7 a jump of 3 leads to frame 4, and
    // never below 0.
    if (!C.JumpData.isEmpty()) np[0] = std::max(0, np[0] - C.JumpData.first());
    return true;
  }
  switch (t) {
    case 1:
      Copy(np, cp, {0, 1, 2, 3, 7});
      np[5] = low;
      np[4] = high;
      break;
    case 0:
      Copy(np, cp, {0, 1, 2, 3, 4, 5, 7});
      if (v == 0) {
        // Entry 0 closes the route on top: in mode 1 the hint, leaving the sub route open; in mode
        // 2 the sub route, leaving the hint open; in mode 0 whatever is open, back to the main
        // route.
        switch (cp[7]) {
          case 0: np[2] = np[3] = np[4] = np[5] = -1; break;
          case 1: np[4] = np[5] = -1; np[7] = 0; break;
          case 2: np[2] = np[3] = -1; np[7] = 0; break;
          case 3: np[7] = 0; break;
          default: break;
        }
      } else if (v == 1) {
        if (np[4] >= 0) ++np[4];
        else if (np[2] >= 0) ++np[2];
        else {
          ++np[0];
          if (C.End) {
            np[0] = 0;
            ++np[1];
          }
        }
      } else if (v == 2) {
        np[4] = np[5] = -1;
      }
      break;
    case 2:
      Copy(np, cp, {0, 1, 2, 3, 4, 5});
      if (low == 1) {
        np[3] = Model ? Model->FindSubRoute(C.SubRoot) : -1;
        np[2] = 0;
        // A sub route opened from a hint that already lies over another one needs slots 2 and 3
        // for itself, so the outer one is saved in 8 and 9 for leaveSubRoute.
        if (cp[7] == 1) {
          np[7] = 3;
          np[9] = cp[3];
          np[8] = cp[2];
        }
      }
      break;
    case 3: {
      Copy(np, cp, {0, 1, 2, 3, 4, 5});
      const int j = index < C.JumpData.size() ? C.JumpData[index] : 0;
      // This is the slot to move, not a frame: 2, 4 or 0, for the frame of the route on top. The
      // jump is added with its sign, so unlike kind 4 a negative value goes back.
      int value;
      if (cp[7] == 2 || cp[7] == 3) value = np[2] >= 0 ? 2 : np[4] >= 0 ? 4 : 0;
      else value = np[4] >= 0 ? 4 : np[2] >= 0 ? 2 : 0;
      np[value] = std::max(0, np[value] + j);
      break;
    }
    default: break;
  }
  return true;
}

// Walks through all hint routes one after another without regard to buttons. With enter set, the
// given position itself is shown; otherwise the next frame, or frame 0 of the next route. False
// means the last route is finished, and both hint slots are then -1.
bool CAutoMode::BuildHintWalkView(const FramePosition& cp, FrameView& next, bool enter) {
  if (!Model) return false;
  FramePosition& np = next.position;
  np = cp;
  if (!enter) {
    if (cp[4] + 1 >= Model->GetHintFrameCountAt(cp[5])) {
      np[5] = cp[5] + 1;
      np[4] = 0;
      if (np[5] >= Model->GetHintRouteCount()) {
        np[4] = np[5] = -1;
        return false;
      }
    } else {
      np[4] = cp[4] + 1;
    }
  }
  WizardFrame N;
  if (Model->GetHintFrameAt(np[5], np[4], N)) N.InHintRoute = 1;
  AssembleView(next, N);
  return true;
}

bool CAutoMode::BuildSubRouteWalkView(const FramePosition& cp, FrameView& next, bool enter) {
  if (!Model) return false;
  FramePosition& np = next.position;
  np = cp;
  if (!enter) {
    WizardFrame here;
    // A route ends at its End frame even if more frames follow, at its last frame, or when the
    // current frame cannot be read, so the walk cannot stall on a bad position.
    const bool atEnd = !Model->GetSubRouteFrame(cp[3], cp[2], here) || here.End == 1 ||
                       cp[2] + 1 >= Model->GetSubRouteFrameCount(cp[3]);
    if (atEnd) {
      np[3] = cp[3] + 1;
      np[2] = 0;
      if (np[3] >= Model->GetSubRouteCount()) {
        np[2] = np[3] = -1;
        return false;
      }
    } else {
      np[2] = cp[2] + 1;
    }
  }
  WizardFrame N;
  if (Model->GetSubRouteFrame(np[3], np[2], N)) N.InSubRoute = 1;
  AssembleView(next, N);
  return true;
}

// ---------------------------------------------------------------- pending frames

bool CAutoMode::FindPendingFrame(const FrameView& from, int code, FrameView& next, QmcData& request) {
  if (GuideAutoShotLevel() != 0) return false;
  const FramePosition& p = from.position;
  FramePosition found;
  bool hit = false;
  // The steps of the user's own left to the end stay with it; Back still
  // shows them.
  if (p[5] < 0 && p[3] < 0) hit = FindPendingMainFrame(from, found, code == 501 ? nullptr : &leftUserSteps_);
  else if (p[3] < 0) hit = FindPendingHintFrame(from, found);
  else hit = FindPendingSubRouteFrame(from, found);
  if (!hit) return false;
  FrameView at;
  at.position = found;
  // The unfinished frame itself is shown (a step with the caller's code would
  // move on from it: Back would show the frame before it).
  StepView(at, -1, next, request);
  // A redraw with code -1 builds no operation, and the mask is cleared so that nothing left in the
  // request is marked as used.
  request.uiDataUsageMask = 0;
  LastPosition = next.position;
  return true;
}

// Mode-1 tests of a frame: true when it holds (nothing is pending there).
namespace {

struct PendingTest {
  CAutoMode& m;
  bool manual;
  // Applicability in mode 0.
  bool Applies(const WizardFrame& f) const {
    if (GuideAutoShotLevel() != 0) return true;
    if (!manual) {
      uint8_t mismatch = 0;
      int c = -1;
      if (!m.EvalHwRule(f, 0, mismatch, c)) return false;
    }
    return !m.CheckFrameSkipCode(f) && m.CheckAccessoryByHid(f, 0);
  }
  // Callers clear m.Mismatch first: a frame is pending only if this returns false and the flag was
  // raised. A rule that fails without raising it does not stop the user.
  bool Holds(const WizardFrame& f, bool custom) const {
    if (custom && f.IsModification == 1) {
      // A custom frame that does not hold is pending like a rule that does not.
      const bool holds = m.UserFrameHolds(f);
      m.Mismatch = holds ? 0 : 1;
      return holds;
    }
    if (!manual) {
      int c = -1;
      if (m.EvalHwRule(f, 1, m.Mismatch, c)) return true;
    }
    return m.CheckFrameSkipCode(f) || m.CheckAccessoryByHid(f, 1);
  }
  // Frames `from` down to `lower` of one route, each read by `read`: of those
  // that do not hold and say why, the first in the route's order (the pending
  // one), or -1. Skipped frames, condition pages and a repeated H_ID are passed
  // over; `lastIndex` is the last one read.
  template <typename Read>
  int WalkBack(int from, int lower, int* lastIndex, Read read) const {
    QList<int> seen;
    int pending = -1;
    for (int i = from; i >= lower; --i) {
      WizardFrame F;
      read(i, F);
      *lastIndex = i;
      if (F.FrameSkip == 999 || F.OneTime == 1) continue;
      if (F.H_ID != 0) {
        // Walking backwards, the latest frame of an H_ID comes first and settles it, even when it
        // holds. If frames 5 and 2 share an id, frame 2 is not judged again.
        if (seen.contains(F.H_ID)) continue;
        seen.append(F.H_ID);
      }
      if (CAutoMode::IsConditionRule(F.HW_Rule1)) continue;
      m.Mismatch = 0;
      if (Holds(F, false)) continue;
      // No break here: a lower index overwrites a higher one, so the earliest pending frame
      // remains.
      if (m.Mismatch) pending = i;
    }
    return pending;
  }
};

}  // namespace

bool CAutoMode::FindPendingMainFrame(const FrameView& from, FramePosition& found, const QList<FramePosition>* skip) {
  if (!Model) return false;
  const FramePosition& p = from.position;
  const PendingTest test{*this, Equipment().BodyModel() == 2};
  WizardFrame C;
  ReadFrameAt(p, C);
  const int slot = Snapshot.ScenarioIndex;
  // Each frame is judged with the objective and port of its own group (the
  // adjustment groups of a guide may work with another objective than the
  // observation groups); the engine's own choices are given back afterwards.
  const KeepChoices keep{*this};
  // The walk goes back from `from` over every group, so that a unit asked for
  // again by a later page (the same H_ID) is judged by that page alone: the
  // objective swung in for observing does not make the adjustment group's
  // objective page pending. Of the frames that do not hold, the first in the
  // guide's order is the pending one.
  QList<int> seen;
  int foundGroup = -1, foundFrame = -1;
  int lastGroup = -1;
  for (int g = p[1]; g >= 0; --g) {
    const int last = g == p[1] ? p[0] : Model->GetFrameCount(slot, g) - 1;
    // A group searched from its frame 0 (or a group of one frame) has nothing
    // pending; its frames still count as asked for later.
    const bool searched = last >= 1;
    if (searched && lastGroup < 0) lastGroup = g;
    bool closed = false;
    bool first = true;
    for (int f = last; f >= 0; --f) {
      WizardFrame F;
      Model->GetFrame(slot, g, f, F);
      // Must come before Applies and Holds, as both are judged with the objective and port set
      // here.
      UseFrameChoices(g, F);
      const bool wasFirst = first;
      first = false;
      if (!test.Applies(F)) continue;
      // Code 970 on the frame the search starts from shuts off the rest of its group, itself
      // included. Earlier groups are still searched, since the flag is made anew for each.
      if (g == p[1] && wasFirst && F.FrameSkip == 970) closed = true;
      if (closed) continue;
      if (F.FrameSkip == 999 || F.OneTime == 1 || F.End == 1) continue;
      const bool sameInner = g == p[1] && F.InnerGroup == C.InnerGroup;
      // A 980 frame counts only inside the current inner group, and its H_ID is not noted. A 998
      // frame has the same limit, but its H_ID is noted first and so still covers earlier frames.
      if (F.FrameSkip == 980) {
        if (!sameInner) continue;
      } else {
        if (F.H_ID != 0) {
          if (seen.contains(F.H_ID)) continue;
          seen.append(F.H_ID);
        }
        if (F.FrameSkip == 998 && !sameInner) continue;
      }
      if (!searched || F.FrameSkip == 3001 || IsConditionRule(F.HW_Rule1)) continue;
      // Tested after the H_ID was noted, so a step left to the user still covers earlier frames
      // asking for the same unit.
      if (skip && std::any_of(skip->begin(), skip->end(), [&](const FramePosition& s) { return s[1] == g && s[0] == f; }))
        continue;
      Mismatch = 0;
      if (test.Holds(F, true)) continue;
      if (Mismatch) {
        foundGroup = g;
        foundFrame = f;
      }
    }
  }
  if (foundGroup >= 0) {
    found = FramePosition{};
    found[0] = foundFrame;
    found[1] = foundGroup;
    found[6] = 0;
    found[7] = 0;
    return true;
  }
  // The search ended on frame 0 of the last group it looked at.
  if (ResumeFlag && lastGroup >= 0 && ResumeView.position[1] == lastGroup && ResumeView.position[0] == 0) ResumeFlag = 0;
  return false;
}

bool CAutoMode::FindPendingHintFrame(const FrameView& from, FramePosition& found) {
  if (!Model) return false;
  const FramePosition& p = from.position;
  const PendingTest test{*this, Equipment().BodyModel() == 2};
  int lastIndex = -1;
  const int i = test.WalkBack(p[4], 0, &lastIndex, [&](int k, WizardFrame& F) {
    if (Model->GetHintFrame(p[5], k, F)) F.InHintRoute = 1;
  });
  if (i >= 0) {
    found = p;
    found[4] = i;
    return true;
  }
  // Nothing is pending down to the last frame read; if the stored resume view is that very frame,
  // there is no longer a reason to return to it.
  if (ResumeFlag && ResumeView.position[5] == p[5] && ResumeView.position[4] == lastIndex) ResumeFlag = 0;
  return false;
}

bool CAutoMode::FindPendingSubRouteFrame(const FrameView& from, FramePosition& found) {
  if (!Model) return false;
  const FramePosition& p = from.position;
  const PendingTest test{*this, Equipment().BodyModel() == 2};
  WizardFrame at;
  Model->GetSubRouteFrame(p[3], p[2], at);
  int lower = 0;
  if (at.FrameSkip == 997) lower = p[2];
  else if (at.FrameSkip >= 901 && at.FrameSkip <= 904) lower = std::max(0, p[2] - (at.FrameSkip - 900));
  int lastIndex = -1;
  const int i = test.WalkBack(p[2], lower, &lastIndex, [&](int k, WizardFrame& F) {
    if (Model->GetSubRouteFrame(p[3], k, F)) F.InSubRoute = 1;
  });
  if (i >= 0) {
    found = p;
    found[2] = i;
    return true;
  }
  if (ResumeFlag && ResumeView.position[3] == p[3] && ResumeView.position[2] == lastIndex) ResumeFlag = 0;
  return false;
}

// True means the frame is not needed. For 3001 that is an objective whose immersion is neither Oil
// nor WI; without a chosen objective the frame is kept. For 3002 it is enough that one of the two
// turrets reports mode -1.
bool CAutoMode::CheckFrameSkipCode(const WizardFrame& f) const {
  if (f.FrameSkip == 3001) {
    if (ObjectiveChoice < 0 || ObjectiveChoice > 6) return false;
    const QString& im = Snapshot.ObjectiveImmersions[ObjectiveChoice];
    return im != QLatin1String("Oil") && im != QLatin1String("WI");
  }
  if (f.FrameSkip == 3002)
    return Equipment().ControlMode(ACC_TURRET1) == -1 || Equipment().ControlMode(ACC_TURRET2) == -1;
  return false;
}

// More than a query: it also updates Mismatch, TierChoice and TurretPairFlag. The order of the
// tests matters, as special skip codes and condition pages are answered before the general
// hardware rule could pass them.
bool CAutoMode::CanPassFrame(const FrameView& view) {
  if (GuideAutoShotLevel() != 0 || !Model) return false;
  const FramePosition& p = view.position;
  WizardFrame F;
  ReadFrameAt(p, F);
  const GuideEquipment& e = Equipment();
  if (F.FrameSkip == 3001) return CheckFrameSkipCode(F);
  if (F.FrameSkip == 3002) {
    if (e.ControlMode(ACC_TURRET1) == -1 || e.ControlMode(ACC_TURRET2) == -1) {
      TierChoice = 0;
      TurretPairFlag = 0;
      return true;
    }
    // Remembered for a later 3003 frame, which is passed while this flag is 0. A 3002 frame with
    // both turrets present is not passed here but goes on to the tests below.
    TurretPairFlag = 1;
  }
  if (F.FrameSkip == 3003 && TurretPairFlag == 0) return true;
  // A condition page is shown on every walk (its work is the user's); the
  // mismatch flag still tells whether it may go on.
  if (IsConditionRule(F.HW_Rule1)) {
    int c = -1;
    if (e.BodyModel() != 2) EvalHwRule(F, 1, Mismatch, c);
    return false;
  }
  if (AutoOperationOn() && F.AfterSeq != 0 && e.ControlMode(ACC_NOSEPIECE) == emmsIntelligent) {
    int target = -2;
    switch (F.AfterSeq) {
      case 1004: case 1006: target = FindObjectiveByMag(40, 40); break;
      case 1007: target = FindFocusingObjective(); break;
      case 1008: case 1032: target = ObjectiveChoice; break;
      case 1082: target = FindObjectiveByMag(10, 10); break;
      default: break;
    }
    // The target is an index from 0 while the nosepiece reports positions from 1, so target 2 is
    // reached at position 3. The start value -2 and a failed search stay below 0 and pass nothing.
    if (target >= 0 && Snapshot.Data.iNosepiece == target + 1) return true;
  }
  if (F.IsModification == 1) return UserFrameHolds(F);
  int c = -1;
  if (e.BodyModel() == 2) {
    // The manual body reports no positions: only the first block's frames are asked, in mode 0.
    uint8_t ignored = 0;
    if (OnMain(p) && p[1] == 0 && EvalHwRule(F, 0, ignored, c)) return true;
  } else if (EvalHwRule(F, 1, Mismatch, c)) {
    return true;
  }
  return CheckFrameSkipCode(F) || CheckAccessoryByHid(F, 1);
}

// Translates the rule of a custom frame into a unit and an index from 0, or -1 when no position
// fits. Kinds without a case here keep no unit; UserFrameHolds judges some of them by ComboValue.
CAutoMode::UserTarget CAutoMode::UserFrameTarget(const WizardFrame& f) const {
  UserTarget t;
  if (!Model || f.ManualMessage == 1) return t;
  CustomAccessory accessory;
  if (!Model->GetCustomAccessory(f.ComboAccessory, accessory) || f.ComboRule < 0 || f.ComboRule >= accessory.Rules.size())
    return t;
  t.kind = accessory.Rules[f.ComboRule].Type;
  const QString& s = f.ComboValueString;
  bool number = false;
  const int value = s.trimmed().toInt(&number);
  // An address names the position itself (from 1).
  const int address = number && value >= 1 ? value - 1 : -1;
  auto firstMag = [&]() {
    for (int i = 0; i < 7; ++i)
      if (static_cast<int>(Snapshot.ObjectiveMags[i]) == value && Snapshot.ObjectiveMags[i] > 0) return i;
    return -1;
  };
  auto firstImmersion = [&]() {
    for (int i = 0; i < 6; ++i)
      if (Snapshot.ObjectiveImmersions[i] == s) return i;
    return -1;
  };
  using U = UserUnit;
  auto aim = [&t](UserUnit unit, int index) {
    t.unit = unit;
    t.index = index;
  };
  switch (t.kind) {
    case 1: aim(U::Nosepiece, ObjectiveChoice); break;
    case 2: aim(U::Nosepiece, number ? firstMag() : -1); break;
    case 3: aim(U::Nosepiece, firstImmersion()); break;
    case 4: aim(U::Nosepiece, address); break;
    case 5: aim(U::Condenser, FindPhaseRingCondenserForNosepiece()); break;
    case 6: aim(U::Condenser, FindCondenserPositionContaining(s)); break;
    case 7: aim(U::Condenser, address); break;
    // FilterCubeChoice belongs to the turret named by TierChoice, FilterCube2Choice to the other
    // one. Kind 11 is the mirror image, so the two must be changed together.
    case 8: aim(U::Turret1, TierChoice == 0 ? FilterCubeChoice : FilterCube2Choice); break;
    case 9: aim(U::Turret1, address); break;
    case 10: aim(U::Turret1, FindTurretPositionByName(0, s)); break;
    case 11: aim(U::Turret2, TierChoice == 1 ? FilterCubeChoice : FilterCube2Choice); break;
    case 12: aim(U::Turret2, address); break;
    case 13: aim(U::Turret2, FindTurretPositionByName(1, s)); break;
    case 14: aim(U::Barrier1, Barrier1Choice); break;
    case 15: aim(U::Barrier1, address); break;
    case 16: aim(U::Barrier2, BaFilterChoice); break;
    // By its address, as the EX wheel's step (kind 15): mounted alone says
    // nothing of where the wheel stands.
    case 17: aim(U::Barrier2, address); break;
    case 18: aim(U::Barrier2, FindBandBarrierPosition(s)); break;
    default: break;
  }
  return t;
}

bool CAutoMode::UserFrameHolds(const WizardFrame& f) const {
  const UserTarget t = UserFrameTarget(f);
  if (t.kind == 0) return false;
  const QmcData& d = Snapshot.Data;
  const GuideEquipment& e = Equipment();
  // A unit in mode -1 does not hold whatever position it reports, so its frame stays open.
  auto atPos = [&](uint64_t bit, int32_t pos, int position) { return e.ControlMode(bit) != -1 && pos == position; };
  auto at = [&](uint64_t bit, int32_t pos) { return t.index >= 0 && atPos(bit, pos, t.index + 1); };
  switch (t.unit) {
    case UserUnit::Nosepiece: return at(ACC_NOSEPIECE, d.iNosepiece);
    case UserUnit::Condenser: return at(ACC_CONDENSER, d.iCondenser);
    case UserUnit::Turret1: return at(ACC_TURRET1, d.iTurret1Pos);
    case UserUnit::Turret2: return at(ACC_TURRET2, d.iTurret2Pos);
    case UserUnit::Barrier1: return at(ACC_BARRIER1, d.iBarrier1);
    case UserUnit::Barrier2: return at(ACC_BARRIER2, d.iBarrier2);
    case UserUnit::None: break;
  }
  switch (t.kind) {
    // The two shutters expect 1 for ComboValue 0 and otherwise 0, while the Bertrand lens and the
    // analyzer expect 1 and otherwise 2.
    case 19: return atPos(ACC_SHUTTER_DIA, d.iShutterDIA, f.ComboValue == 0 ? 1 : 0);
    case 20: return atPos(ACC_SHUTTER_EPI, d.iShutterEpi, f.ComboValue == 0 ? 1 : 0);
    case 23: return atPos(ACC_BERTRAND_LENS, d.iBertrandLens, f.ComboValue == 0 ? 1 : 2);
    case 26: return atPos(ACC_ANALYZER_SLOT, d.iAnalyzer, f.ComboValue == 0 ? 1 : 2);
    default: return false;
  }
}

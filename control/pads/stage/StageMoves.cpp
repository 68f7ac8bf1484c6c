#include "StageMoves.h"

#include "CameraField.h"
#include "DrivingState.h"
#include "LightRequests.h"
#include "MicSendService.h"
#include "NamePredicates.h"
#include "PadActions.h"
#include "PadHost.h"
#include "PadTexts.h"
#include "ProcessFlags.h"
#include "QmcMetaData.h"
#include "QmcRecords.h"
#include "StageRequests.h"
#include "SystemRequests.h"
#include "MsgBoxRules.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace pads {

namespace {
constexpr double kFastSwipeFactor = 2.0;
constexpr int kFastSwipeMs = 50;
constexpr int kFocusOffsetStep = 100;
// The usage bits of the axes X, Y, Z and the focus offset.
constexpr uint64_t kAxisBits[4] = {0x2, 0x4, 0x1, 0x20000};

int32_t Axis(const QmcData& r, int axis) {
  switch (axis) {
    case 0: return r.iXPos;
    case 1: return r.iYPos;
    case 2: return r.iZPos;
    default: return r.iZLKOffset;
  }
}
void SetAxis(QmcData& r, int axis, int32_t v) {
  switch (axis) {
    case 0: r.iXPos = v; break;
    case 1: r.iYPos = v; break;
    case 2: r.iZPos = v; break;
    default: r.iZLKOffset = v; break;
  }
}
// The upper bound first; the lower bound wins when lo > hi (as the builders).
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::max(lo, std::min(hi, v)); }

// Texts from the language table may carry the line feed as the two characters "\n".
QStringList SplitLines(QString text) {
  text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  return text.split(QLatin1Char('\n'));
}

// A length on an axis as the info area shows it: X and Y come in 0.1 um, Z
// in 0.01 um.
QString Length(int axis, int64_t v) {
  return axis == 2 ? QString::number(double(v) / 100.0, 'f', 2) + QStringLiteral("um")
                   : QString::number(double(v) / 10.0, 'f', 1) + QStringLiteral("um");
}

// Where the stage's limits cut short what swipes asked, one line per axis of
// `stage` (the axes sent), under a first line; empty when nothing was cut.
QString LimitCut(const StageMoves::Aim& aim, const int32_t (&t)[4], uint64_t stage) {
  static const char* const kNames[3] = {"X", "Y", "Z"};
  QStringList lines;
  for (int a = 0; a < 3; ++a) {
    if (!(stage & kAxisBits[a]) || !(aim.withinSoftLimits & kAxisBits[a])) continue;
    const int64_t made = int64_t(t[a]) - aim.base[a];
    if (made == aim.step[a]) continue;
    lines << PadText("XYZ_MSG_LIMIT_CUT_AXIS", "%1: moved %2 of the %3 asked.")
                 .arg(QLatin1String(kNames[a]), Length(a, made), Length(a, aim.step[a]));
  }
  if (lines.isEmpty()) return {};
  lines.prepend(PadText("XYZ_MSG_LIMIT_CUT", "The stage stopped at its limit."));
  return lines.join(QLatin1Char('\n'));
}

// What became of a move of the page's: a refusal (another host moving the
// stage) is said, and `cut` once the body has answered the move. One that
// went out not at all is said by its send.
MoveFollow SayWhatBecameOf(QString cut) {
  return [cut = std::move(cut)](const SendEnd& end) {
    QString text;
    if (end.outcome == SendOutcome::kRefused) text = PadText("SND_MSG_REFUSED", "The microscope refused the request.");
    else if (end.outcome == SendOutcome::kAnswered) text = cut;
    if (text.isEmpty()) return;
    if (PadHost* h = GetPadHost()) h->ShowMessageModeless(text, kMsgOk, nullptr);
  };
}
}  // namespace

StageMoves::StageMoves() {
  InitQmcData(sTrackStart);
  sTrackStart.iZPos = sTrackStart.iXPos = sTrackStart.iYPos = sTrackStart.iZLKOffset = 0;
  InitQmcData(sPendingMove);
  sPendingMove.uiDataUsageMask = 0;
}

bool StageMoves::FocusOffsetMode() { return g_sData.iZLKSwitch != 2; }

double StageMoves::PageStepWidth(bool fast) {
  return fast ? CameraFieldWidth() * kFastSwipeFactor : CameraFieldWidth();
}

void StageMoves::TrackStart(bool vertical) {
  if (!AnyAxis()) return;
  if (vertical) {
    sTrackStart.iZPos = g_sData.iZPos;
    sTrackStart.iZLKOffset = g_sData.iZLKOffset;
  } else {
    sTrackStart.iXPos = g_sData.iXPos;
    sTrackStart.iYPos = g_sData.iYPos;
  }
  // A drag begun while the stage is on its way starts where it is going.
  sDragStart = StartingAim(vertical ? (kBitsZ | kBitsFocusOffset) : kBitsXY);
  for (int a = 0; a < 4; ++a)
    if ((sDragStart.bits & kAxisBits[a]) && !(sDragStart.fromArrival & kAxisBits[a]))
      SetAxis(sTrackStart, a, Target(sDragStart, a, sDragStart.base[a]));
}

void StageMoves::TrackXY(QPoint diff, bool vertical) {
  if (!AnyAxis()) return;
  if (vertical) {
    TrackZ(diff);
    return;
  }
  // Dragging down lowers Y.
  const int64_t steps[4] = {ToTenths(CameraFieldWidth() * diff.x() / 100.0),
                            ToTenths(-CameraFieldHeight() * diff.y() / 100.0), 0, 0};
  Ask(DragAim(kBitsXY, steps));
}

void StageMoves::TrackZ(QPoint diff) {
  if (!AnyAxis()) return;
  const int dy = diff.y();
  if (!FocusOffsetMode()) {
    // The full height of the pad is twice the depth of field; up raises Z.
    const int64_t steps[4] = {0, 0, ToHundredths(-(2.0 * GetDepthOfField() * dy) / 100.0), 0};
    Ask(DragAim(kBitsZ, steps));
  } else {
    const int64_t steps[4] = {0, 0, 0, -dy};
    Ask(DragAim(kBitsFocusOffset, steps));
  }
}

void StageMoves::DepthSwipe(int direction) {
  if (!AnyAxis()) return;
  const int sign = direction == 3 ? 1 : direction == 4 ? -1 : 0;
  // Swipes made while the body is busy add up.
  if (!FocusOffsetMode()) {
    Aim aim = StartingAim(kBitsZ);
    aim.step[2] += ToHundredths(sign * GetDepthOfField());
    aim.withinSoftLimits |= kBitsZ;
    Ask(aim);
  } else {
    Aim aim = StartingAim(kBitsFocusOffset);
    aim.step[3] += sign * kFocusOffsetStep;
    Ask(aim);
  }
}

void StageMoves::PageSwipe(int direction, int timeMs) {
  if (!AnyAxis() || direction < 1 || direction > 8) return;
  const double w = PageStepWidth(timeMs <= kFastSwipeMs);
  const double h = CameraFieldHeight();
  //                         -   left right up  down  ul   ur   dl   dr
  static const int kX[9] = {0, -1, 1, 0, 0, -1, 1, -1, 1};
  static const int kY[9] = {0, 0, 0, 1, -1, 1, 1, -1, -1};
  Aim aim = StartingAim(kBitsXY);
  aim.step[0] += ToTenths(kX[direction] * w);
  aim.step[1] += ToTenths(kY[direction] * h);
  aim.withinSoftLimits |= kBitsXY;
  Ask(aim);
}

int32_t StageMoves::Target(const Aim& aim, int a, int32_t base) {
  const int32_t v = int32_t(std::clamp<int64_t>(int64_t(base) + aim.step[a], std::numeric_limits<int32_t>::min(),
                                                std::numeric_limits<int32_t>::max()));
  if (!(aim.withinSoftLimits & kAxisBits[a])) return v;
  // As a relative move: the soft limits first, then the travel range.
  const QmcMetaData& m = g_sMetaData;
  switch (a) {
    case 0: return Clamp(Clamp(v, m.iXSoftLimit[0], m.iXSoftLimit[1]), m.iXRange[0], m.iXRange[1]);
    case 1: return Clamp(Clamp(v, m.iYSoftLimit[0], m.iYSoftLimit[1]), m.iYRange[0], m.iYRange[1]);
    case 2: return Clamp(Clamp(v, m.iZSoftLimit[0], m.iZSoftLimit[1]), m.iZRange[0], m.iZRange[1]);
    default: return v;
  }
}

StageMoves::Aim StageMoves::StartingAim(uint64_t bits) {
  const bool busy = !IsCommandQueueIdle();
  // Nothing under way: the status pages show where the stage is.
  if (!busy) sUnderWay = {};
  Aim aim;
  aim.bits = bits;
  for (int a = 0; a < 4; ++a) {
    const uint64_t bit = kAxisBits[a];
    if (!(bits & bit)) continue;
    if (sWaiting.bits & bit) {
      aim.base[a] = sWaiting.base[a];
      aim.step[a] = sWaiting.step[a];
      aim.fromArrival |= sWaiting.fromArrival & bit;
      aim.withinSoftLimits |= sWaiting.withinSoftLimits & bit;
    } else if (busy) {
      aim.fromArrival |= bit;
    } else {
      aim.base[a] = Axis(g_sData, a);
    }
  }
  return aim;
}

StageMoves::Aim StageMoves::DragAim(uint64_t bits, const int64_t (&steps)[4]) const {
  Aim aim;
  aim.bits = bits;
  for (int a = 0; a < 4; ++a) {
    const uint64_t bit = kAxisBits[a];
    if (!(bits & bit)) continue;
    if (sDragStart.fromArrival & bit) {
      aim.fromArrival |= bit;
      aim.step[a] = sDragStart.step[a] + steps[a];
      aim.withinSoftLimits |= sDragStart.withinSoftLimits & bit;
    } else {
      aim.base[a] = Axis(sTrackStart, a);
      aim.step[a] = steps[a];
    }
  }
  return aim;
}

void StageMoves::Ask(const Aim& aim) {
  for (int a = 0; a < 4; ++a) {
    if (!(aim.bits & kAxisBits[a])) continue;
    sWaiting.base[a] = aim.base[a];
    sWaiting.step[a] = aim.step[a];
  }
  sWaiting.fromArrival = (sWaiting.fromArrival & ~aim.bits) | aim.fromArrival;
  sWaiting.withinSoftLimits = (sWaiting.withinSoftLimits & ~aim.bits) | aim.withinSoftLimits;
  sWaiting.bits |= aim.bits;
  if (sWaiting.fromArrival == 0) {
    SendWaiting();
  } else {
    // Where it starts is known once the running command has completed.
    sPendingMove.uiDataUsageMask = sWaiting.bits;
  }
}

void StageMoves::SendWaiting() {
  int32_t t[4] = {};
  for (int a = 0; a < 4; ++a) t[a] = Target(sWaiting, a, sWaiting.base[a]);
  const uint64_t stage = sWaiting.bits & kBitsXYZ;
  // The stage's axes go first; a focus offset that also waits goes after them.
  uint64_t bits = kBitsFocusOffset;
  if (stage == kBitsXYZ) bits = kBitsXYZ;
  else if (stage & kBitsXY) bits = kBitsXY;
  else if (stage == kBitsZ) bits = kBitsZ;
  MoveFollow follow = SayWhatBecameOf(LimitCut(sWaiting, t, bits & kBitsXYZ));
  switch (bits) {
    case kBitsXYZ: MakeXYZMoveRequest(sPendingMove, t[0], t[1], t[2], true, std::move(follow)); break;
    case kBitsXY: MakeXYMoveRequest(sPendingMove, t[0], t[1], true, std::move(follow)); break;
    case kBitsZ: MakeZMoveRequest(sPendingMove, t[2], true, std::move(follow)); break;
    default: MakeFocusOffsetRequest(sPendingMove, t[3], std::move(follow)); break;
  }
  KeepPendingMove(bits);
}

void StageMoves::KeepPendingMove(uint64_t bits) {
  if (IsOfflineOrManualBody()) {
    // The builder wrote the records; nothing waits.
    sWaiting = {};
    sPendingMove.uiDataUsageMask = 0;
    if (onRecordsChanged) onRecordsChanged();
    return;
  }
  // An accepted request is on its way: keeping it would send it a second
  // time. The stage is at its targets once the body acknowledges it.
  if (sPendingMove.uiDataUsageMask != 0) {
    for (int a = 0; a < 4; ++a) {
      const uint64_t bit = kAxisBits[a];
      if (!(bits & bit)) continue;
      sUnderWay.base[a] = Axis(sPendingMove, a);
      sWaiting.base[a] = 0;
      sWaiting.step[a] = 0;
    }
    sUnderWay.bits |= bits;
    sWaiting.bits &= ~bits;
    sWaiting.fromArrival &= ~bits;
    sWaiting.withinSoftLimits &= ~bits;
    sPendingMove.uiDataUsageMask = sWaiting.bits;
    return;
  }
  // A refused one waits for the running command, toward the targets the
  // builder clamped, unless the body is locked (it would be refused again)
  // or nothing is under way: then it was not dropped for a busy body, and
  // nothing would send it.
  if (!PadActions::BodyLocked() && !IsCommandQueueIdle()) {
    for (int a = 0; a < 4; ++a) {
      const uint64_t bit = kAxisBits[a];
      if (!(bits & bit)) continue;
      sWaiting.base[a] = Axis(sPendingMove, a);
      sWaiting.step[a] = 0;
    }
    sWaiting.bits |= bits;
    sWaiting.fromArrival &= ~bits;
    sWaiting.withinSoftLimits &= ~bits;
  } else {
    sWaiting = {};
  }
  // A move dropped while the body is busy waits for its turn; one that a
  // locked body or no body took nothing of is said by its send.
  sPendingMove.uiDataUsageMask = sWaiting.bits;
}

void StageMoves::CheckMoveRetry(bool isAck) {
  // Where the stage has arrived: at the targets of the page's move that the
  // body acknowledged, else where the status pages show it.
  int32_t arrived[4] = {};
  for (int a = 0; a < 4; ++a)
    arrived[a] = isAck && (sUnderWay.bits & kAxisBits[a]) ? sUnderWay.base[a] : Axis(g_sData, a);
  if (IsCommandQueueIdle()) sUnderWay = {};
  // A drag begun while the stage was on its way goes on from there.
  for (int a = 0; a < 4; ++a)
    if (sDragStart.fromArrival & kAxisBits[a]) SetAxis(sTrackStart, a, Target(sDragStart, a, arrived[a]));
  sDragStart = {};
  if (sWaiting.bits == 0) {
    sPendingMove.uiDataUsageMask = 0;
    return;
  }
  for (int a = 0; a < 4; ++a)
    if (sWaiting.fromArrival & kAxisBits[a]) sWaiting.base[a] = arrived[a];
  sWaiting.fromArrival = 0;
  SendWaiting();
  // Refused again while the queue is still busy: it keeps waiting for the
  // next completion instead of being lost; with nothing under way nothing
  // would send it (why it was refused is said).
  if (sWaiting.bits != 0 && IsCommandQueueIdle()) {
    sWaiting = {};
    sPendingMove.uiDataUsageMask = 0;
  }
}

void StageMoves::Forget() {
  if (sWaiting.bits != 0)
    ModelLog(QStringLiteral("StageMoves: the connection ended; the step that waited for its command is dropped"), 1);
  sWaiting = {};
  sUnderWay = {};
  sDragStart = {};
  sPendingMove.uiDataUsageMask = 0;
}

bool StageMoves::IsCommandQueueIdle() {
  PadHost* h = GetPadHost();
  return !h || !h->IsLinkBusy();
}

QStringList StageMoves::MovePrompt(const MemoryXYZ& t, int screenType) {
  if (t.iPosKind < 0 || t.iPosKind > 2) return {};
  static const char* const kTitles[3] = {"Move XYZ", "Move XY", "Move Z"};
  QStringList lines{QString::fromLatin1(kTitles[t.iPosKind])};
  const bool small = screenType >= 2;
  if (t.iPosKind == 0 && small) {
    MemoryXYZ xy = t, z = t;
    xy.iPosKind = 1;
    z.iPosKind = 2;
    QString a, b;
    FormatMemoryXYZ(xy, a, 1);
    FormatMemoryXYZ(z, b, 1);
    lines << a << b;
  } else {
    QString text;
    FormatMemoryXYZ(t, text, 1);
    lines << text;
  }
  const QmcMetaData& m = g_sMetaData;
  const bool noXYLimit = m.iXSoftLimit[0] == m.iXRange[0] && m.iXSoftLimit[1] == m.iXRange[1] &&
                         m.iYSoftLimit[0] == m.iYRange[0] && m.iYSoftLimit[1] == m.iYRange[1];
  const bool noZLimit = m.iZSoftLimit[1] == m.iZRange[1];
  const bool warn = (t.iPosKind == 1 && noXYLimit) || (t.iPosKind == 2 && noZLimit) ||
                    (t.iPosKind == 0 && (noXYLimit || noZLimit));
  if (warn)
    lines << (small ? SplitLines(PadText("XYZ_MSG_0003",
                                         "Please make sure the objective lens\nand the stage does not come into\ncontact."))
                    : SplitLines(PadText("XYZ_MSG_0001",
                                         "Please make sure the objective lens\nand the stage does not come into contact.")));
  return lines;
}

bool StageMoves::MoveToPosition(const MemoryXYZ& t) {
  if (!AnyAxis() || t.iPosKind < 0 || t.iPosKind > 2) return false;
  PadHost* h = GetPadHost();
  if (!h) return false;
  const QStringList lines = MovePrompt(t, g_iScreenType);
  if (h->ShowMessage(lines.join(QLatin1Char('\n')), kMsgYes | kMsgCancel) != kMsgYes) return false;
  bool busy = true;
  if (g_sData.iZEscape != 0 && (t.iPosKind == 0 || t.iPosKind == 2)) {
    busy = false;
    SetZEscape(10);
  } else if (!IsCommandQueueIdle()) {
    h->ShowMessageModeless(
        PadText("XYZ_MSG_0008", "Last move has not been completed. Please wait a while and try again."), kMsgOk,
        nullptr);
    return false;
  }
  uint64_t bits = kBitsZ;
  switch (t.iPosKind) {
    case 0: MakeXYZMoveRequest(sPendingMove, t.iX, t.iY, t.iZ, busy, SayWhatBecameOf({})); bits = kBitsXYZ; break;
    case 1: MakeXYMoveRequest(sPendingMove, t.iX, t.iY, busy, SayWhatBecameOf({})); bits = kBitsXY; break;
    default: MakeZMoveRequest(sPendingMove, t.iZ, busy, SayWhatBecameOf({})); break;
  }
  KeepPendingMove(bits);
  return true;
}

}  // namespace pads

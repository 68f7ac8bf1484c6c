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

namespace pads {

namespace {
constexpr double kFastSwipeFactor = 2.0;
constexpr int kFastSwipeMs = 50;
constexpr int kFocusOffsetStep = 100;

// Texts from the language table may carry the line feed as the two characters "\n".
QStringList SplitLines(QString text) {
  text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
  return text.split(QLatin1Char('\n'));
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
}

void StageMoves::TrackXY(QPoint diff, bool vertical) {
  if (!AnyAxis()) return;
  if (vertical) {
    TrackZ(diff);
    return;
  }
  const int x = sTrackStart.iXPos + ToTenths(CameraFieldWidth() * diff.x() / 100.0);
  // Dragging down lowers Y.
  const int y = sTrackStart.iYPos + ToTenths(-CameraFieldHeight() * diff.y() / 100.0);
  MakeXYMoveRequest(sPendingMove, x, y, true);
  KeepPendingMove(kBitsXY);
}

void StageMoves::TrackZ(QPoint diff) {
  if (!AnyAxis()) return;
  const int dy = diff.y();
  if (!FocusOffsetMode()) {
    // The full height of the pad is twice the depth of field; up raises Z.
    const int z = sTrackStart.iZPos + ToHundredths(-(2.0 * GetDepthOfField() * dy) / 100.0);
    MakeZMoveRequest(sPendingMove, z, true);
    KeepPendingMove(kBitsZ);
  } else {
    MakeFocusOffsetRequest(sPendingMove, sTrackStart.iZLKOffset - dy);
    KeepPendingMove(kBitsFocusOffset);
  }
}

void StageMoves::DepthSwipe(int direction) {
  if (!AnyAxis()) return;
  const int sign = direction == 3 ? 1 : direction == 4 ? -1 : 0;
  if (!FocusOffsetMode()) {
    MakeRelativeZMoveRequest(sPendingMove, sign * GetDepthOfField(), true);
    KeepPendingMove(kBitsZ);
    if (sPendingMove.uiDataUsageMask != 0) sPendingStep = {true, true, 0, 0, sign * GetDepthOfField()};
  } else {
    // Steps from the offset the body reports, so that repeated swipes add up.
    MakeFocusOffsetRequest(sPendingMove, g_sData.iZLKOffset + sign * kFocusOffsetStep);
    KeepPendingMove(kBitsFocusOffset);
  }
}

void StageMoves::PageSwipe(int direction, int timeMs) {
  if (!AnyAxis() || direction < 1 || direction > 8) return;
  const double w = PageStepWidth(timeMs <= kFastSwipeMs);
  const double h = CameraFieldHeight();
  //                         -   left right up  down  ul   ur   dl   dr
  static const int kX[9] = {0, -1, 1, 0, 0, -1, 1, -1, 1};
  static const int kY[9] = {0, 0, 0, 1, -1, 1, 1, -1, -1};
  MakeRelativeXYMoveRequest(sPendingMove, kX[direction] * w, kY[direction] * h, true);
  KeepPendingMove(kBitsXY);
  if (sPendingMove.uiDataUsageMask != 0) sPendingStep = {true, false, kX[direction] * w, kY[direction] * h, 0};
}

void StageMoves::KeepPendingMove(uint64_t bits) {
  sPendingStep = {};
  if (IsOfflineOrManualBody()) {
    // The builder wrote the records; nothing waits.
    sPendingMove.uiDataUsageMask = 0;
    if (onRecordsChanged) onRecordsChanged();
    return;
  }
  // An accepted request is on its way: keeping it would send it a second
  // time. A refused one waits for the running command, unless the body is
  // locked (it would be refused again).
  if (sPendingMove.uiDataUsageMask != 0) {
    sPendingMove.uiDataUsageMask = 0;
    return;
  }
  // A move dropped while the body is busy waits for its turn; one that a
  // locked body or no body took nothing of is said by its send.
  if (!PadActions::BodyLocked()) sPendingMove.uiDataUsageMask = bits;
}

void StageMoves::CheckMoveRetry() {
  if (sPendingMove.uiDataUsageMask == 0) return;
  MicSendService* s = GetMicSendService();
  int sent = 0;
  if (sPendingStep.active && s) {
    // The step goes from the position the body shows now.
    const uint64_t bits = sPendingMove.uiDataUsageMask;
    if (sPendingStep.depth)
      MakeRelativeZMoveRequest(sPendingMove, sPendingStep.dz, true);
    else
      MakeRelativeXYMoveRequest(sPendingMove, sPendingStep.dx, sPendingStep.dy, true);
    sent = sPendingMove.uiDataUsageMask != 0 ? 1 : 0;
    sPendingMove.uiDataUsageMask = bits;
  } else if (s) {
    SendToBody([&](BodyQueue& frames) { sent = frames.Data(sPendingMove, true); }).AsUsersSend();
  }
  // Refused again (the queue is still busy): it keeps waiting for the next
  // completion instead of being lost; a locked body or no link drops it.
  if (sent >= 1 || !s || PadActions::BodyLocked() || IsCommandQueueIdle()) {
    sPendingMove.uiDataUsageMask = 0;
    sPendingStep = {};
  }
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
    case 0: MakeXYZMoveRequest(sPendingMove, t.iX, t.iY, t.iZ, busy); bits = kBitsXYZ; break;
    case 1: MakeXYMoveRequest(sPendingMove, t.iX, t.iY, busy); bits = kBitsXY; break;
    default: MakeZMoveRequest(sPendingMove, t.iZ, busy); break;
  }
  KeepPendingMove(bits);
  return true;
}

}  // namespace pads

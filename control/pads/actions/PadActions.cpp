/*
 * Turns taps on pad items, and the closing of their popups, into requests to the body or changes
 * of g_sData. The switch and undo paths build a record whose uiDataUsageMask flags the fields that
 * count; Online() then decides whether it is queued, leaving g_sData alone, or the values go
 * straight into g_sData. Undo relies on order: TakeSnapshot as a popup opens, the Note methods
 * before a user's change reaches g_sData, then the matching Closed method, where index 0 puts the
 * old values back. Captures run apart from this, on a busy flag and a counter shared by Tap,
 * FinishCapture and CancelCaptures.
 */
#include "PadActions.h"

#include "LightRequests.h"
#include "ModelLog.h"
#include "MicSendService.h"
#include "DrivingState.h"
#include "PadItems.h"
#include "PositionPredicates.h"
#include "QmcDedicated.h"
#include "RecordMerge.h"
#include "SystemRequests.h"
#include "MaskBit.h"
#include "Ka7UsageBits.h"

namespace pads {
namespace {

using ka7::Bit;

// Through the one send: nothing goes out while the body works on an earlier
// send, and what became of the record is said to the user (a refusal too).
// True when the record was queued for the body.
bool Send(const QmcData& record) {
  // Stays false unless the callback runs and Data returns more than 0, so a refused send and a
  // record that was not queued look the same to the caller.
  bool queued = false;
  SendToBody([&](BodyQueue& frames) { queued = frames.Data(record) > 0; }).Said();
  return queued;
}

// Gives the address of the switch inside the record passed in, so Toggle can use one code for both
// the live state and the outgoing record. Toggle does not test for null: a code added to its cases
// in Tap needs a line here too.
int32_t* ToggleField(QmcData& d, int code) {
  switch (code) {
    case 8: return &d.iTurret1Shutter;
    case 10: return &d.iTurret2Shutter;
    case 16: return &d.iShutterDIA;
    case 17: return &d.iDIALampSwitch;
    case 20: return &d.iShutterEpi;
    case 23: return &d.iFervoluxShutter;
    default: return nullptr;
  }
}

void Log(const QString& line) { ModelLog(line, 1); }

QString Four(const int32_t (&v)[4]) {
  return QStringLiteral("%1,%2,%3,%4").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]);
}

// Taking references to arrays of exactly four lets the compiler reject any other length.
bool Differs(const int32_t (&a)[4], const int32_t (&b)[4]) {
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i]) return true;
  return false;
}

void Copy4(int32_t (&to)[4], const int32_t (&from)[4]) {
  for (int i = 0; i < 4; ++i) to[i] = from[i];
}

}  // namespace

PadActions::PadActions() {
  InitQmcData(epiLedMemory);
  InitQmcData(brisaMemory);
  // With no earlier switch-off to remember, the first switch-on from memory lights all four.
  for (int32_t& s : brisaMemory.iBrisaSwitch) s = 1;
  InitQmcData(snapshot_);
}

bool PadActions::BodyLocked() { return g_sDedicated.iSet0224 != 0; }

bool PadActions::Online() { return !IsOfflineOrManualBody(); }

// Returns 0 for an item without a popup of its own, which Tap reads as false. Item 19 is left out
// because it opens one only while iZEscape is not 0.
int PadActions::PopupOfItem(int code) {
  switch (code) {
    case 5: case 6: case 7: case 9: case 11: case 12: case 13: case 14:
    case 18: case 22: case 24: case 25: case 26: case 72:
      return code;
    default:
      return 0;
  }
}

// The order of the tests matters. Display-only and out-of-range taps return the default outcome
// even on a locked body, and the lock comes before the popups, so a locked body opens none and
// takes no capture either.
TapOutcome PadActions::Tap(int code, bool displayOnly) {
  TapOutcome out;
  if (displayOnly || code < kFirstItem || code > kLastItem) return out;
  if (BodyLocked()) {
    out.kind = TapOutcome::Locked;
    return out;
  }
  if (const int popup = PopupOfItem(code)) {
    out.kind = TapOutcome::OpenPopup;
    out.popup = popup;
    return out;
  }
  switch (code) {
    case 8: case 10: case 16: case 17: case 20: case 23:
      return Toggle(code);
    case 19:
      // A value other than 0 opens the popup whose answer goes to RefocusAnswered; from 0 the
      // escape is requested at once.
      if (g_sData.iZEscape != 0) {
        out.kind = TapOutcome::OpenPopup;
        out.popup = 19;
        return out;
      }
      SetZEscape(1);
      out.kind = Online() ? TapOutcome::Sent : TapOutcome::Written;
      out.refresh = {19};
      return out;
    case 21: return EpiLedSwitch();
    case 71: return BrisaSwitch();
    case 30:
      // Cleared on every capture tap, so it is true only after the tap that has to start the
      // camera. cameraStartedForCapture keeps that fact until the last capture is done.
      startCamera_ = false;
      if (!cameraOpen) return out;
      // A tap during a running capture is only counted, and FinishCapture works the count off.
      if (captureBusy) {
        ++capturesWaiting;
        out.kind = TapOutcome::Capture;
        return out;
      }
      captureBusy = true;
      if (!cameraStreaming && !cameraStartedForCapture) {
        cameraStartedForCapture = true;
        startCamera_ = true;
      }
      out.kind = TapOutcome::Capture;
      return out;
    default:
      // Codes that reach this point outside 33 to 70 return the default outcome.
      if (code >= 33 && code <= 70) {
        SendRemoteButtonCommand(FunctionIdOfButton(code), 0, functionEnded);
        out.kind = TapOutcome::Function;
      }
      return out;
  }
}

// Any value other than 0 counts as on, so 1 and -1 both become 0. With iDIALampSwitch at 1, a tap
// on 17 while online sends a record with 0 and leaves g_sData at 1; offline it writes 0 and lists
// 17 and 18 for refresh.
TapOutcome PadActions::Toggle(int code) {
  TapOutcome out;
  const PadItem* item = FindPadItem(code);
  int32_t* live = ToggleField(g_sData, code);
  const int32_t next = *live == 0 ? 1 : 0;
  if (Online()) {
    QmcData record;
    InitQmcData(record);
    record.uiDataUsageMask = Bit(item->dataBit);
    *ToggleField(record, code) = next;
    Send(record);
    // Returned whether or not the record was queued, since Send itself tells the user of a
    // refusal.
    out.kind = TapOutcome::Handed;
    return out;
  }
  *live = next;
  out.kind = TapOutcome::Written;
  out.refresh = {code};
  if (code == 17) out.refresh << 18;
  if (code == 23) out.refresh << 24;
  return out;
}

// One item serves four channels. With switches 1,0,1,0 a tap stores that pattern and asks for
// 0,0,0,0; the next tap from all off asks for 1,0,1,0 again.
TapOutcome PadActions::EpiLedSwitch() {
  TapOutcome out;
  QmcData record;
  InitQmcData(record);
  record.uiDataUsageMask = Bit(KA7_DATA_BIT_EPILED_SWITCH) | Bit(KA7_DATA_BIT_EPILED_UNIT);
  record.iEpiLedUnit = 0;
  if (AnyEpiLedSwitchOn(g_sData)) {
    // Stored before the send is known to succeed. If it is refused, the LEDs are still on in
    // g_sData and the next tap stores the pattern again.
    Copy4(epiLedMemory.iEpiLedSwitch, g_sData.iEpiLedSwitch);
    Log(QStringLiteral("### EPI LED On to Off. ") + Four(epiLedMemory.iEpiLedSwitch));
    for (int32_t& s : record.iEpiLedSwitch) s = 0;
  } else {
    Log(QStringLiteral("### EPI LED Off to On. ") + Four(epiLedMemory.iEpiLedSwitch));
    Copy4(record.iEpiLedSwitch, epiLedMemory.iEpiLedSwitch);
  }
  if (Online()) {
    // A switch not sent is said by the send, never lost without a word.
    if (!Send(record)) Log(QStringLiteral("### EPI LED switch not sent."));
    out.kind = TapOutcome::Handed;
    return out;
  }
  // The mirror takes the switches as the body would, its channel with them.
  MergeRequestIntoState(g_sData, record);
  out.kind = TapOutcome::Written;
  out.refresh = {21, 22};
  return out;
}

TapOutcome PadActions::BrisaSwitch() {
  TapOutcome out;
  QmcData record;
  InitQmcData(record);
  record.uiDataUsageMask = Bit(KA7_QMC_BIT_BRISA_SWITCH);
  // Offline the target is g_sData itself, so the switches must be copied to memory before they are
  // zeroed below, or the pattern would be lost.
  int32_t (&target)[4] = Online() ? record.iBrisaSwitch : g_sData.iBrisaSwitch;
  if (AnyBrisaSwitchOn(g_sData)) {
    Copy4(brisaMemory.iBrisaSwitch, g_sData.iBrisaSwitch);
    for (int32_t& s : target) s = 0;
  } else if (g_sDedicated.iSet1238 == 1) {
    Copy4(target, brisaMemory.iBrisaSwitch);
  } else {
    for (int32_t& s : target) s = 1;
  }
  if (Online()) {
    if (!Send(record)) Log(QStringLiteral("### LED illuminator switch not sent."));
    out.kind = TapOutcome::Handed;
    return out;
  }
  out.kind = TapOutcome::Written;
  out.refresh = {71, 72};
  return out;
}

namespace {
// Sends the restoring record when something differs and a body is driven;
// otherwise merges it into g_sData.
void Restore(const QmcData& record, void (*write)(const QmcData&)) {
  // With nothing flagged there is nothing to undo, and the body is not occupied by an empty send.
  // The write argument is a plain function pointer, so the lambdas passed in cannot capture and
  // must work from the record alone.
  if (record.uiDataUsageMask == 0) return;
  if (PadActions::Online()) {
    Send(record);
  } else {
    write(record);
  }
}
}  // namespace

QList<int> PadActions::LampPopupClosed(int index) {
  if (index == 0) {
    // What changed otherwise while the popup was open (another host, the
    // body's panel) stays as it is.
    QmcData r;
    InitQmcData(r);
    // The value is present only if NoteLampUserChange recorded it. A lamp switched and then
    // switched back equals its old value and is not sent.
    if (lampSwitchBefore_ && *lampSwitchBefore_ != g_sData.iDIALampSwitch) {
      r.uiDataUsageMask |= Bit(KA7_DATA_BIT_DIALAMP_SWITCH);
      r.iDIALampSwitch = *lampSwitchBefore_;
    }
    if (lampLevelBefore_ && *lampLevelBefore_ != g_sData.iDIALampPos) {
      r.uiDataUsageMask |= Bit(KA7_DATA_BIT_DIALAMP_POS);
      r.iDIALampPos = *lampLevelBefore_;
    }
    Restore(r, [](const QmcData& x) {
      if (x.uiDataUsageMask & Bit(KA7_DATA_BIT_DIALAMP_SWITCH)) g_sData.iDIALampSwitch = x.iDIALampSwitch;
      if (x.uiDataUsageMask & Bit(KA7_DATA_BIT_DIALAMP_POS)) g_sData.iDIALampPos = x.iDIALampPos;
    });
  }
  return {17, 18};
}

QList<int> PadActions::FervoluxPopupClosed(int index) {
  if (index == 0) {
    QmcData r;
    InitQmcData(r);
    // Compared with the snapshot, not with a note of the user's change, so a level moved from
    // elsewhere while the popup was open is put back too.
    if (snapshot_.iFervoluxPos != g_sData.iFervoluxPos) r.uiDataUsageMask |= Bit(KA7_DATA_BIT_FERVOLUX_POS);
    r.iFervoluxPos = snapshot_.iFervoluxPos;
    Restore(r, [](const QmcData& x) { g_sData.iFervoluxPos = x.iFervoluxPos; });
  }
  return {24};
}

// Also drops the noted values, so those of an earlier popup cannot be restored by this one. It
// must run before the first Note call.
void PadActions::TakeSnapshot() {
  snapshot_ = g_sData;
  for (int c = 0; c < 4; ++c) {
    epiLedSwitchBefore_[c].reset();
    epiLedStepBefore_[c].reset();
  }
  lampLevelBefore_.reset();
  lampSwitchBefore_.reset();
}

// Renews only the epi LED part of the snapshot; values already noted stay.
void PadActions::TakeEpiLedSnapshot() {
  snapshot_.iEpiLedUnit = g_sData.iEpiLedUnit;
  Copy4(snapshot_.iEpiLedSwitch, g_sData.iEpiLedSwitch);
  Copy4(snapshot_.iEpiLedPos, g_sData.iEpiLedPos);
}

// Channels count from 1, and 0 is ignored. Only the first change is noted: a level going 20, 35,
// 50 keeps 20. It reads the live value, so it must be called before the new one is written.
void PadActions::NoteEpiLedUserChange(int channel, bool step) {
  if (channel < 1 || channel > 4) return;
  std::optional<int32_t>& before = step ? epiLedStepBefore_[channel - 1] : epiLedSwitchBefore_[channel - 1];
  if (!before) before = step ? g_sData.iEpiLedPos[channel - 1] : g_sData.iEpiLedSwitch[channel - 1];
}

void PadActions::NoteLampUserChange(bool level, bool switchToo) {
  if (level && !lampLevelBefore_) lampLevelBefore_ = g_sData.iDIALampPos;
  if (switchToo && !lampSwitchBefore_) lampSwitchBefore_ = g_sData.iDIALampSwitch;
}

QList<int> PadActions::EpiLedPopupClosed(int index) {
  if (index != 0) return {21, 22};
  bool touched = false;
  QmcData r;
  InitQmcData(r);
  r.iEpiLedUnit = 0;  // every channel
  // Starts from the live values, so an offline merge leaves channels that are not restored as they
  // are.
  Copy4(r.iEpiLedSwitch, g_sData.iEpiLedSwitch);
  Copy4(r.iEpiLedPos, g_sData.iEpiLedPos);
  int lastRestored = 0;
  for (int c = 0; c < 4; ++c) {
    const std::optional<int32_t>& sw = epiLedSwitchBefore_[c];
    const std::optional<int32_t>& step = epiLedStepBefore_[c];
    // Counts a change even if it was undone by hand, because it may still have moved the selected
    // channel.
    touched = touched || sw || step;
    // A channel gone (not there, or being read again) is left alone.
    const bool there = g_sData.iEpiLedSwitch[c] >= 0;
    const bool undoSwitch = there && sw && *sw >= 0 && *sw != g_sData.iEpiLedSwitch[c];
    const bool undoStep = there && step && *step != g_sData.iEpiLedPos[c];
    if (undoSwitch) {
      r.iEpiLedSwitch[c] = *sw;
      r.uiDataUsageMask |= Bit(KA7_DATA_BIT_EPILED_SWITCH);
    }
    if (undoStep) {
      r.iEpiLedPos[c] = *step;
      r.uiDataUsageMask |= Bit(KA7_DATA_BIT_EPILED_POS);
    }
    if (undoSwitch || undoStep) {
      lastRestored = c + 1;
    } else if (Online()) {
      // Left out as a channel not there: what the body holds of it now is
      // not the popup's doing (its panel, another host).
      r.iEpiLedSwitch[c] = -1;
    }
  }
  const int32_t found = snapshot_.iEpiLedUnit;
  // The earlier selection returns only if the user changed something, it was a single channel and
  // that channel is still there.
  const bool giveBack = touched && found >= 1 && found <= 4 && g_sData.iEpiLedSwitch[found - 1] >= 0;
  if (!Online()) {
    if (r.uiDataUsageMask != 0) MergeQmcData(g_sData, r);
    // The popup's switches selected their channels, as on a body.
    if (giveBack) g_sData.iEpiLedUnit = found;
    return {21, 22};
  }
  // One send: its second record would find the body at work on its first.
  QList<QmcData> records;
  if (r.uiDataUsageMask != 0) {
    r.uiDataUsageMask |= Bit(KA7_DATA_BIT_EPILED_UNIT);
    r.iEpiLedUnit = 0;
    records << r;
  }
  // The restore walks the channels it restores and stays on the last; the
  // popup's own selections are undone as well.
  const int32_t endsOn = lastRestored != 0 ? lastRestored : g_sData.iEpiLedUnit;
  if (giveBack && endsOn != found) {
    QmcData select;
    InitQmcData(select);
    select.uiDataUsageMask = Bit(KA7_DATA_BIT_EPILED_UNIT);
    select.iEpiLedUnit = found;
    Copy4(select.iEpiLedSwitch, g_sData.iEpiLedSwitch);
    records << select;
  }
  if (!records.isEmpty())
    SendToBody([&](BodyQueue& frames) {
      // The restoring record goes first, since it moves the selection that the second one sets.
      for (const QmcData& record : records) frames.Data(record);
    }).Said();
  return {21, 22};
}

QList<int> PadActions::BrisaPopupClosed(int index) {
  if (index == 0) {
    QmcData r;
    InitQmcData(r);
    // The four channels are judged together: 10,20,30,40 against a live 10,25,30,40 flags the
    // field and all four old values go back.
    if (Differs(snapshot_.iBrisaPos, g_sData.iBrisaPos)) r.uiDataUsageMask |= Bit(KA7_QMC_BIT_BRISA_POS);
    if (Differs(snapshot_.iBrisaSwitch, g_sData.iBrisaSwitch)) r.uiDataUsageMask |= Bit(KA7_QMC_BIT_BRISA_SWITCH);
    Copy4(r.iBrisaPos, snapshot_.iBrisaPos);
    Copy4(r.iBrisaSwitch, snapshot_.iBrisaSwitch);
    Restore(r, [](const QmcData& x) {
      if (x.uiDataUsageMask & Bit(KA7_QMC_BIT_BRISA_POS)) Copy4(g_sData.iBrisaPos, x.iBrisaPos);
      if (x.uiDataUsageMask & Bit(KA7_QMC_BIT_BRISA_SWITCH)) Copy4(g_sData.iBrisaSwitch, x.iBrisaSwitch);
    });
  }
  return {71, 72};
}

QList<int> PadActions::RefocusAnswered(int index) {
  // Any answer other than 1 or 2 leaves the escape as it is.
  if (index == 1) SetZEscape(10);
  if (index == 2) SetZEscape(0);
  return {19};
}

// The leading :: reaches the free function; without it the name would find this one-argument
// member.
bool PadActions::PasswordMatches(const QString& entered) { return ::PasswordMatches(entered, g_sDedicated.sPassword); }

// Returns true only when the last capture is done and the camera had been started for it. After
// three quick taps two are waiting, so the first two calls return false with captureBusy still
// set, and the third clears it.
bool PadActions::FinishCapture() {
  if (capturesWaiting > 0) {
    --capturesWaiting;
    return false;
  }
  captureBusy = false;
  startCamera_ = false;
  if (!cameraStartedForCapture) return false;
  cameraStartedForCapture = false;
  return true;
}

bool PadActions::CancelCaptures() {
  // Emptied first, so that FinishCapture ends the run instead of counting one down.
  capturesWaiting = 0;
  return FinishCapture();
}

}  // namespace pads

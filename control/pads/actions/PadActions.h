#pragma once
// What a tap on a pad button and the results of its light popups do to the
// body, without any widget: toggles and light switches become data change
// records handed to the main window's send service while a body is driven,
// and are written straight into g_sData otherwise (the program's own
// simulation, or the manual body). The pad base holds one of these.
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "QmcData.h"
#include "SendOutcome.h"

namespace pads {

struct TapOutcome {
  enum Kind {
    Ignored,       // display-only, unknown code: nothing happened
    Locked,        // the body is locked by another host: nothing happened, the user is told
    OpenPopup,     // the item's popup is to be opened (`popup`)
    Sent,          // a record went to the send service
    Handed,        // a record went to the one send, which says its end itself (a refusal too)
    Written,       // g_sData changed here; refresh `refresh`
    Capture,       // a capture started (see PadActions::StartCamera)
    Function,      // a programmable or user function ran
  };
  Kind kind = Ignored;
  int popup = 0;
  QList<int> refresh;
};

class PadActions {
 public:
  PadActions();

  // The body's lock flag (dedicated record) is set.
  static bool BodyLocked();
  // A change goes to the body (not the program's simulation, not the manual body).
  static bool Online();

  // Everything but the Mode button (74): the lock, display-only and code range
  // checks, then the item's action.
  TapOutcome Tap(int code, bool displayOnly);
  // The shared popup a tap on item `code` opens; 0 for an item without one.
  static int PopupOfItem(int code);

  // Copy of g_sData when a light or turret popup opens.
  void TakeSnapshot();
  // The epi LED channels of the copy taken again, once the epi LED popup has
  // read them from the body: Cancel gives back what the popup read.
  void TakeEpiLedSnapshot();
  // The user is about to change a channel's switch (step false) or step in
  // the epi LED popup: the value it has now is what Cancel gives back.
  void NoteEpiLedUserChange(int channel, bool step);
  // The same for the dia lamp popup: its level, and its switch where the
  // level switches the lamp on.
  void NoteLampUserChange(bool level, bool switchToo);
  const QmcData& Snapshot() const { return snapshot_; }

  // Cancel (index 0) of the light popups restores the snapshot, sending only
  // what differs (of the epi LED, only the channels that differ); every index
  // answers the buttons to refresh. The lamp's Cancel gives back only what
  // the user changed in the popup, as the epi LED's does.
  QList<int> LampPopupClosed(int index);
  QList<int> FervoluxPopupClosed(int index);
  // The epi LED's Cancel undoes only what the user did in the popup, and then
  // selects again the channel selected when the popup had read the channels.
  QList<int> EpiLedPopupClosed(int index);
  QList<int> BrisaPopupClosed(int index);
  // Refocus question: 1 "No" releases the escape, 2 "Move" returns to focus.
  QList<int> RefocusAnswered(int index);

  // Settings password: true when the entered text is the body's password.
  static bool PasswordMatches(const QString& entered);

  // Hears the end of a function button's own send (Tap, codes 33-70): the
  // page says a refusal of it, and of nothing else.
  std::function<void(const SendEnd&)> functionEnded;

  // Capture: a tap while one is in progress is taken as well: it waits for
  // the frame after the one the capture in progress takes.
  bool captureBusy = false;
  int capturesWaiting = 0;
  bool cameraStartedForCapture = false;
  // Set by Tap(30) when the camera must be started for a single shot.
  bool StartCamera() const { return startCamera_; }
  // A frame was saved (or failed): the next waiting capture goes on, else the
  // flag is cleared; true when the camera that was started for the captures
  // is to be stopped.
  bool FinishCapture();
  // The camera failed: no capture goes on. As FinishCapture.
  bool CancelCaptures();
  // Set by the page: whether the assist camera is open and already streaming.
  bool cameraOpen = false;
  bool cameraStreaming = false;

  QmcData epiLedMemory;
  QmcData brisaMemory;

 private:
  TapOutcome Toggle(int code);
  TapOutcome EpiLedSwitch();
  TapOutcome BrisaSwitch();
  // Sends the record while online; writes nothing then. Returns true when sent.
  QmcData snapshot_;
  // Per epi LED channel, the switch and step before the user first changed
  // them in the popup; empty: the user left them.
  std::optional<int32_t> epiLedSwitchBefore_[4];
  std::optional<int32_t> epiLedStepBefore_[4];
  std::optional<int32_t> lampLevelBefore_;
  std::optional<int32_t> lampSwitchBefore_;
  bool startCamera_ = false;
};

}  // namespace pads

// The pads' side of the observation modes and of the check mode: the
// selection, the Mode and Check buttons, the two list dialogs, the mode
// editor's results, the error badges and the positions a turret popup marks.
#include <QScrollArea>

#include <utility>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "DesignCustom.h"
#include "DialogMode.h"
#include "DrivingState.h"
#include "FormRemoconBase.h"
#include "ListSettings.h"
#include "MicSendService.h"
#include "ModeSelection.h"
#include "ModelLog.h"
#include "MsgBoxRules.h"
#include "ObservationModes.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadLayouts.h"
#include "PadListDialogs.h"
#include "PadTexts.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "QmcMetaData.h"
#include "QmcModeData.h"
#include "RecordMerge.h"
#include "Settings.h"
#include "SharedPopups.h"
#include "FilterQueries.h"
#include "TurretQueries.h"
#include "PopupGeometry.h"
#include "SettingsNotWritten.h"

using namespace pads;

// The selection is a pair, selectedModePage and selectedModeIndex, and this is the one test of it.
// Body modes run from 0 to 7, tablet modes up to the present length of the list, so an index left
// behind by a shorter list counts as nothing selected: with 3 tablet modes, index 3 is no
// selection. Other methods index sEntry and tabletModes on the strength of this test alone.
bool FormRemoconBase::IsModeSelected() const {
  if (selectedModeIndex < 0) return false;
  if (selectedModePage == 0) return selectedModeIndex <= 7;
  return selectedModePage == 1 && selectedModeIndex < g_appConfig.tabletModes.size();
}

// A mode chosen earlier does not survive showing the page again. The index goes first, so that
// UpdateModeButton takes its branch for nothing selected.
void FormRemoconBase::OnPageShown() {
  if (!IsModeSelected()) return;
  selectedModeIndex = -1;
  UpdateModeButton();
  // UpdateModeButton sets no marks when nothing is selected, so the old ones have to be taken off
  // here.
  MarkDeviations(0);
  RebuildButtons();
}

// Returns whether there was a valid selection to drop. With `refresh` false the caller has to
// rebuild the buttons itself.
bool FormRemoconBase::ClearModeSelection(bool refresh) {
  if (!IsModeSelected()) return false;
  selectedModeIndex = -1;
  UpdateModeButton();
  MarkDeviations(0);
  if (refresh) RebuildButtons();
  return true;
}

// 0 means either that no mode is selected or that nothing deviates from it; a caller that must
// tell these apart asks IsModeSelected first.
uint64_t FormRemoconBase::GetModeDifference() const {
  if (!IsModeSelected()) return 0;
  if (selectedModePage == 0) return GetModeDifferenceMask(g_sMode.sEntry[selectedModeIndex], g_sData);
  return CompareModeEntry(g_appConfig.tabletModes[selectedModeIndex].check, g_sData, g_sMetaData);
}

// The layout is adjusted even on a page without a Mode button. With a mode selected the deviation
// marks are renewed too; without one only the colour changes, and whoever dropped the selection
// clears the marks with MarkDeviations(0).
void FormRemoconBase::UpdateModeButton() {
  AdjustLayoutForMode();
  DesignBase* mode = manage.find(QStringLiteral("ModeButton"));
  if (!mode) return;
  if (IsModeSelected()) {
    const uint64_t diff = GetModeDifference();
    mode->textColor = ModeButtonColor(true, diff);
    mode->update();
    MarkDeviations(diff);
  } else {
    mode->textColor = kNothingSelected;
    mode->update();
  }
}

// Without a selected mode the marks are left alone, since they may come from the check mode (see
// onChangeErrorAcc).
void FormRemoconBase::MarkModeDeviations() {
  if (IsModeSelected()) MarkDeviations(GetModeDifference());
}

// Refilling the list also resets editIndex to -1, so this must not reach FillModeList while
// editIndex is still needed; lastOpened is what holds it back.
void FormRemoconBase::RefreshModeList() {
  UpdateModeButton();
  if (lastOpened == kModeListCode) FillModeList();
}

// Builds the rows of the tab in listPageShown from nothing. Each row's value is the number of its
// mode, and the click handlers read that value back, not the row number.
void FormRemoconBase::FillModeList() {
  DialogModeList* d = modeList_;
  if (!d) return;
  const bool wasOn = d->updatesEnabled();
  // Painting stops while the rows are replaced; the last line of the method restores the state
  // found here.
  if (wasOn && updatesEnabled()) d->setUpdatesEnabled(false);
  d->ClearItems();
  if (listPageShown == 1) {
    const TabletModeList& modes = g_appConfig.tabletModes;
    for (int i = 0; i < modes.size(); ++i) d->AddRow(modes[i].name, i);
    if (g_appConfig.testSupportReloadEpiLed) ReadEpiLedChannels();
  } else {
    for (const ModeRow& row : BodyModeRows()) {
      d->AddRow(row.text, row.value, row.noDevice ? 1 : 0, row.functionMarks);
      // The colour is no argument of AddRow, so it is set on the last entry, the row just added.
      d->colours.last() = row.color;
    }
  }
  // An index from the previous filling may belong to the other tab or to a changed list.
  editIndex = -1;
  // The chosen mode is marked on its page, and a third button drops it.
  const bool chosen = IsModeSelected();
  // The row is found by its value, and only when the selected mode belongs to the tab shown;
  // otherwise no row is ticked.
  if (chosen && selectedModePage == listPageShown)
    for (int r = 0; r < d->RowCount(); ++r)
      if (d->values.value(r).toInt() == selectedModeIndex) d->SetCheckedOnly(r);
  // The order fixes the indexes listRemoconClicked receives: 0 Close, 1 Add, 2 Deselect.
  QStringList buttons{PadText("SET_BTN_CLOSE", "Close"), PadText("LST_BTN_ADD", "Add")};
  if (chosen) buttons << PadText("PAD_BTN_DESELECT", "Deselect");
  d->SetButtonTexts(buttons);
  // The dialog counts its tabs from 1: page 0 is tab 1, page 1 is tab 2. listRemoconPageChanged
  // turns that back.
  d->Layout(listPageShown == 1 ? 2 : 1);
  // Adding is for tablet modes only, and only while there is room. SaveEditedCustomMode checks the
  // limit once more when the mode is saved.
  d->SetButtonEnabled(1, listPageShown == 1 && g_appConfig.tabletModes.size() < kMaxTabletModes);
  d->setUpdatesEnabled(wasOn);
}

bool FormRemoconBase::ShowOwnList(int code) {
  if (code != kModeListCode && code != kCheckListCode) {
    // Close: both lists go.
    if (modeList_) modeList_->hide();
    if (checkList_) checkList_->hide();
    return false;
  }
  if (auto* ghost = manage.find(QStringLiteral("Ghost"))) ghost->show();
  // Both lists report to the same slots, which tell them apart by lastOpened alone, so it has to
  // be set for each opening.
  lastOpened = code;
  followUp = -1;
  if (code == kModeListCode) {
    // The main window's shared list when there is one, else the page's own.
    SharedPopupHost* shared = GetSharedPopupHost();
    // The cast gives null when the host hands out nothing or a popup of another class; then the
    // page falls back on its own list, made once and kept as its child.
    DialogModeList* list = shared ? qobject_cast<DialogModeList*>(shared->PrepareSubDialog(kModeListCode)) : nullptr;
    if (!list) {
      if (!ownModeList_) ownModeList_ = new DialogModeList(this);
      list = ownModeList_;
    }
    modeList_ = list;
    // The same list object comes back at later openings. Without dropping the earlier connections
    // to this page, one tap would run each slot several times.
    disconnect(modeList_, nullptr, this, nullptr);
    connect(modeList_, &DialogBase::PressedPopupButton, this, &FormRemoconBase::listRemoconClicked);
    connect(modeList_, &DialogList::TapAndHoldPopupButton, this, &FormRemoconBase::listRemoconTapAndHold);
    // Queued, because the slot clears and refills the very list that emits the signal; it runs
    // after the list has finished its own handling.
    connect(modeList_, &DialogList::pageChanged, this, &FormRemoconBase::listRemoconPageChanged, Qt::QueuedConnection);
    modeList_->microscopeTabEnabled = ExecType != kExecAssistGuide;
    // The microscope tab is disabled in this mode, so the page must be moved off it before the
    // rows are filled.
    if (ExecType == kExecAssistGuide) listPageShown = 1;
    FillModeList();
    modeList_->MovePopupTo(kPlaceRightCentre);
    modeList_->show();
    modeList_->raise();
    return true;
  }
  PrepareCheckList();
  checkList_->MovePopupTo(kPlaceRightCentre);
  checkList_->show();
  return true;
}

// The dialog and its connections are made once; the rows are rebuilt at each opening, as which
// modes are available can change in between.
void FormRemoconBase::PrepareCheckList() {
  if (!checkList_) {
    checkList_ = new DialogCheckList(this);
    connect(checkList_, &DialogBase::PressedPopupButton, this, &FormRemoconBase::listRemoconClicked);
    connect(checkList_, &DialogList::selectChanged, this, &FormRemoconBase::listRemoconSelectChanged);
    connect(checkList_, &DialogList::subButtonClicked, this, &FormRemoconBase::listRemoconSubButtonClicked);
  }
  checkList_->ClearItems();
  for (const CheckRow& row : CheckModeRows()) {
    const bool available = checkMode.IsModeAvailable(uint32_t(row.bit), uint8_t(row.variant));
    checkList_->AddRow(row.text, row.value, available ? 0 : 1, 0, row.bit == 2 ? kSubSetting : 0);
  }
  if (g_appConfig.testSupportReloadEpiLed) ReadEpiLedChannels();
  checkList_->Layout(-1);
  // No row is ticked yet, so there is nothing to confirm; listRemoconSelectChanged enables the
  // button once one is.
  checkList_->SetButtonEnabled(1, false);
}

void FormRemoconBase::ReadEpiLedChannels() {
  // A reading the list asks for, not a send of the user's: while the body
  // works, or another host locks it, nothing goes out and the list compares
  // with what the program has.
  if (GetMicSendService()) SendToBody([](BodyQueue& frames) { frames.EpiLedReload(); }).Then(this, {});
}

void FormRemoconBase::listRemoconSelectChanged(int) {
  if (lastOpened != kCheckListCode || !checkList_) return;
  checkList_->SetButtonEnabled(1, LastCheckedValue(*checkList_) >= 0);
}

void FormRemoconBase::listRemoconSubButtonClicked(int, int) {
  if (lastOpened == kCheckListCode) ShowAccDialog(kEpiPathSettingCode);
}

// Button 1 takes over the chosen setting; any other button leaves it as it was and only goes back
// to the check list.
void FormRemoconBase::checkFlSettingDialogClicked(int index, int selected) {
  if (index == 1) {
    g_appConfig.checkModeEpiLightpath[0] = selected;
    ModelLog(QStringLiteral("### DialogCheckFlSetting selected=%1").arg(selected), 1);
    // A running check judges the epi path by the setting: judge it again.
    RecheckCheckMode();
  }
  // The opener closes the dialog in both cases; the check list comes back.
  if (PadHost* h = GetPadHost()) h->ClosePopups();
  ShowAccDialog(kCheckListCode);
}

// Sets followUp to -2 where the list has to stay open; listRemoconClicked tests for that after the
// call. A mode that was sent leaves followUp alone, and its end is reported through `then`.
void FormRemoconBase::ChooseBodyModeRow(int mode, std::function<void(const SendEnd&)> then) {
  PadHost* h = GetPadHost();
  switch (ChooseBodyMode(mode, h && h->IsLinkBusy(), this, then)) {
    case BodyModeChoice::Inert:
      // A mode that sets nothing is not run; the list stays open.
      selectedModeIndex = -1;
      followUp = -2;
      return;
    case BodyModeChoice::Busy:
      if (h) h->ShowMessageModeless(PadText("REM_MSG_0003", "Still sending Mode settings."), kMsgOk, nullptr);
      // Nothing was sent, so no answer will ever call `then`; the refusal is reported here, before
      // the method returns, and the caller can restore the earlier mark.
      if (then) then(SendEnd::NotSent(NotSentBecause::kBusy));
      followUp = -2;
      return;
    case BodyModeChoice::Sent:
      // Said by the mode's send.
      return;
    default:
      break;
  }
}

// Example: mode 2 was marked, then 5 was chosen on the same page and not taken; the call with (0,
// 5, 0, 2) marks 2 again. Had the user gone on to mode 6 before the answer came, the first test
// would leave 6 standing.
void FormRemoconBase::TakeBackModeChoice(int page, int index, int beforePage, int beforeIndex) {
  // Chosen again or dropped since: that stands.
  if (!IsModeSelected() || selectedModePage != page || selectedModeIndex != index) return;
  selectedModePage = beforePage;
  selectedModeIndex = beforeIndex;
  // The earlier mode may be gone by now, for example a tablet mode deleted while the send was
  // under way; an index no longer valid becomes a plain -1.
  if (!IsModeSelected()) selectedModeIndex = -1;
  UpdateModeButton();
  if (!IsModeSelected()) MarkDeviations(0);
  // The list, still open, ticks what is marked.
  if (lastOpened != kModeListCode || !modeList_ || !modeList_->isVisible()) return;
  // Stays -1 when nothing is marked or the marked mode is on the other tab; the loop below then
  // unticks every row it finds.
  int row = -1;
  if (IsModeSelected() && selectedModePage == listPageShown)
    for (int r = 0; r < modeList_->RowCount(); ++r)
      if (modeList_->values.value(r).toInt() == selectedModeIndex) row = r;
  modeList_->SetCheckedOnly(row);
  // The drawn buttons carry a checked flag of their own, which has to follow the list's selection.
  for (int r = 0; r < modeList_->RowCount(); ++r)
    if (auto* item = FindDesign<DesignButton>(modeList_->design, QStringLiteral("ListItem%1").arg(r))) {
      item->checked = r == row;
      item->update();
    }
}

// `index` must be valid; listRemoconClicked has checked it. The mode goes out in one of three
// ways: its LED part first and the rest after the answer, merged directly into g_sData without a
// body to ask, or as a single send. `then` is called only if something is sent.
void FormRemoconBase::ChooseCustomModeRow(int index, std::function<void(const SendEnd&)> then) {
  const CustomCheck& check = g_appConfig.tabletModes[index].check;
  const uint64_t acc = ActiveAccessoryMask();
  // A new choice drops whatever an earlier custom mode still had to send.
  pendingCustomMode = false;
  MicSendService* s = GetMicSendService();
  if (!g_bOffline && g_iBodyModel != 2 && g_appConfig.testSupportReloadEpiLed) {
    QmcData led;
    InitQmcData(led);
    // When the rule finds no LED part to send first, the code falls through to the single send
    // below.
    if (ApplyModeEpiLedRule(check, acc, g_sData, led) && s) {
      // The LED record and the reading of every channel after it are one
      // send: refused as one, or sent as one. The rest follows the answer; a
      // part that never reached the body ends the mode here.
      SendToBody([&led](BodyQueue& frames) {
        frames.Data(led);
        frames.EpiLedReload();
      }).AsUsersSend(this, [this, then](const SendEnd& end) {
        if (end.outcome == SendOutcome::kLost || end.outcome == SendOutcome::kNotSent) OnSendLost();
        if (then) then(end);
      });
      pendingCustomMode = true;
      followUp = -2;  // the list stays until the acknowledgement
      return;
    }
  }
  QmcData request;
  MakeDataFromMode(check, request, acc, g_sData, g_sMetaData);
  // No acknowledgement will come, so the request is written straight into the program's state.
  // Otherwise an empty usage mask means that the mode sets nothing and no send is made.
  if (IsOfflineOrManualBody())
    MergeRequestIntoState(g_sData, request);
  else if (request.uiDataUsageMask != 0)
    // The one send: refused with words while the body works, said at its end.
    SendToBody([&](BodyQueue& frames) { frames.Data(request); }).AsUsersSend(this, std::move(then), true);
}

// Serves the buttons of both lists. In the mode list 1002 runs the ticked mode, 1003 edits it, 1
// adds, 2 deselects, and the rest just close. followUp steers the end: -1 closes the list, -2
// keeps it open, another value is the dialog to open after closing.
void FormRemoconBase::listRemoconClicked(int index) {
  if (lastOpened == kCheckListCode) {
    if (index == 1 && checkList_) {
      const int v = LastCheckedValue(*checkList_);
      // The ticked value is looked up in the rows again; without a match the check mode stays as
      // it was.
      for (const CheckRow& row : CheckModeRows())
        if (row.value == v) {
          checkMode.SetMode(uint32_t(row.bit), uint8_t(row.variant));
          if (IsOfflineOrManualBody())
            for (int code = 5; code <= 26; ++code) UpdateButton(code);
          break;
        }
      RebuildButtons();
      UpdateCheckButton();
    }
    ShowSubDialog(false, kNoSubDialog);
    return;
  }
  if (lastOpened != kModeListCode || !modeList_) return;
  followUp = -1;
  const int v = LastCheckedValue(*modeList_);
  switch (index) {
    case 1:
      if (listPageShown != 1) break;
      // -1 is no valid index, which makes SaveEditedCustomMode append instead of replace.
      editIndex = -1;
      followUp = kModeEditorCode;
      break;
    case 1003:
      // Body modes just written cannot be edited until the body has them.
      if (listPageShown == 0 && modeTimer.isValid() && modeTimer.elapsed() < 1000) return;
      editIndex = v;
      followUp = kModeEditorCode;
      break;
    case 1002: {
      // A mode the body does not take is not marked: what was marked before is again.
      const int beforePage = selectedModePage;
      // An index that is no longer valid is remembered as -1, so that taking the choice back
      // cannot revive it.
      const int beforeIndex = IsModeSelected() ? selectedModeIndex : -1;
      selectedModePage = listPageShown;
      selectedModeIndex = v;
      ModelLog(QStringLiteral("###### listRemoconClicked! run:%1").arg(index), 1);
      if (IsModeSelected()) {
        // Page and index are captured by value: when the answer arrives, the members may already
        // hold another choice, and TakeBackModeChoice compares the two.
        auto takeBack = [this, page = selectedModePage, v, beforePage, beforeIndex](const SendEnd& end) {
          if (!end.Taken()) TakeBackModeChoice(page, v, beforePage, beforeIndex);
        };
        if (selectedModePage == 0) ChooseBodyModeRow(v, takeBack);
        else ChooseCustomModeRow(v, takeBack);
        if (followUp == -2) {
          // The list stays open.
          followUp = -1;
          // The selection may have been dropped or taken back during the call, so the button is
          // coloured from what it is now.
          UpdateModeButton();
          return;
        }
      }
      UpdateModeButton();
      break;
    }
    case 2:
      // Deselect: the mode stays as it is on the body; the pads stop comparing.
      ClearModeSelection(true);
      break;
    default:
      // Close (0): nothing to do but close.
      break;
  }
  // Kept across the closing and put back afterwards, so that nothing done to followUp while
  // closing can lose the editor.
  const int next = followUp;
  ShowSubDialog(false, kNoSubDialog);
  if (next != -1) {
    followUp = next;
    ShowAccDialog(next);
  }
}

// Holding a tablet mode's row asks whether to delete it; on the body tab it only clears the tick.
// editIndex carries the mode to listRemoconMessageBoxResult.
void FormRemoconBase::listRemoconTapAndHold(int index) {
  if (lastOpened != kModeListCode || !modeList_) return;
  modeList_->ClearSelection();
  if (listPageShown != 1) return;
  // A row number out of range gives -1 and ends here.
  const int v = modeList_->values.value(index, -1).toInt();
  if (v < 0 || v >= g_appConfig.tabletModes.size()) return;
  editIndex = v;
  ShowSubDialog(false, kNoSubDialog);
  // With lastOpened off the mode list, RefreshModeList does not refill it while the question is
  // open. A refill would set editIndex to -1, and OK would then delete nothing.
  lastOpened = kNoSubDialog;
  messageFor = kModeListCode;
  if (PadHost* h = GetPadHost())
    h->ShowMessageModeless(PadTextArg("REM_MSG_0021", "Delete %1 ?", g_appConfig.tabletModes[v].name),
                           kMsgOk | kMsgCancel, this);
}

// Whatever the answer, the list is opened again; only OK with a still valid editIndex deletes.
void FormRemoconBase::listRemoconMessageBoxResult(int iCode) {
  messageFor = 0;
  TabletModeList& modes = g_appConfig.tabletModes;
  if (iCode == kMsgOk && editIndex >= 0 && editIndex < modes.size()) {
    // A selected custom mode behind the deleted one moves up with it.
    if (selectedModePage == 1 && selectedModeIndex == editIndex) selectedModeIndex = -1;
    else if (selectedModePage == 1 && selectedModeIndex > editIndex) --selectedModeIndex;
    modes.removeAt(editIndex);
    SaveTellingTheUser([] { SaveCustomCheck(GetIniFilePath()); });
  }
  editIndex = -1;
  ShowSubDialog(true, kModeListCode);
}

void FormRemoconBase::listRemoconPageChanged(int index) {
  if (lastOpened != kModeListCode) return;
  const int page = index == 1 ? 0 : 1;
  // A report of the tab already shown must not refill the list, which would lose the user's tick.
  if (page == listPageShown) return;
  listPageShown = page;
  editIndex = -1;
  FillModeList();
}

bool FormRemoconBase::SaveEditedCustomMode(const TabletModeEntry& entry) {
  if (entry.name.trimmed().isEmpty()) {
    if (PadHost* h = GetPadHost()) h->ShowMessage(PadText("REM_MSG_0022", "Please enter the name."), kMsgOk);
    return false;
  }
  TabletModeList& modes = g_appConfig.tabletModes;
  if (editIndex < 0 || editIndex >= modes.size()) {
    // The limit applies to appending only; an existing mode can still be replaced in a full list.
    if (modes.size() >= kMaxTabletModes) {
      ModelLog(QStringLiteral("FormRemoconBase: the list holds %1 modes already; not added").arg(modes.size()), 1);
      return false;
    }
    modes.append(entry);
    // The new mode now has an index, so saving again replaces it and does not add a second one.
    editIndex = int(modes.size()) - 1;
  } else {
    modes[editIndex] = entry;
  }
  SaveTellingTheUser([] { SaveCustomCheck(GetIniFilePath()); });
  return true;
}

void FormRemoconBase::TellIfModesNotKept() {
  // The default start mode keeps no tablet modes in the settings file: the
  // user learns it when saving the first one, not after the next start.
  if (IsSaverEnabled(SettingsSaver::CustomCheck) || IniEdited || toldModesNotKept_) return;
  toldModesNotKept_ = true;
  if (PadHost* h = GetPadHost())
    h->ShowMessageModeless(PadText("PAD_MSG_MODES_NOT_KEPT",
                                   "Tablet modes are kept only until the program ends in this start mode.\n"
                                   "Start Ka7Control with /Unlimited to keep them."),
                           kMsgOk, nullptr);
}

// Without a body to ask, the entry goes straight into g_sMode. Otherwise it is only sent, and
// g_sMode is left untouched here.
bool FormRemoconBase::SaveEditedBodyMode(const QmcModeEntry& entry) {
  if (entry.sName.trimmed().isEmpty()) {
    if (PadHost* h = GetPadHost()) h->ShowMessage(PadText("REM_MSG_0022", "Please enter the name."), kMsgOk);
    return false;
  }
  if (editIndex < 0 || editIndex > 7) return false;
  QmcModeData record;
  InitQmcModeData(record);
  record.sEntry[editIndex] = entry;  // the other entries' masks are 0: only this one is sent
  if (IsOfflineOrManualBody()) {
    g_sMode.sEntry[editIndex] = entry;
    return true;
  }
  // Started before the send, so that the one second listRemoconClicked waits covers the sending
  // too.
  modeTimer.start();
  if (GetMicSendService()) SendToBody([&record](BodyQueue& frames) { frames.Mode(record); }).AsUsersSend(this);
  return true;
}

void FormRemoconBase::OpenModeEditor(DialogMode* editor) {
  if (!editor) return;
  editor->SetTablet(listPageShown == 1);
  editor->Layout(editIndex);
  editor->MovePopupTo(kPlaceRightCentre);
  editor->show();
  editor->raise();
}

void FormRemoconBase::modeEditorClicked(DialogMode* editor, int index) {
  if (index == 1 && editor) {
    if (!editor->CheckName()) return;
    bool saved = false;
    // Stays empty when the body mode's number is outside 0 to 7; the test below then keeps the
    // editor open, just as for a blank name.
    QString name;
    if (editor->IsTablet()) {
      const TabletModeEntry entry = editor->CollectTabletMode();
      name = entry.name;
      saved = SaveEditedCustomMode(entry);
    } else {
      const QmcModeData record = editor->CollectMicroscopeMode();
      const int i = editor->ModeIndex();
      if (i >= 0 && i <= 7) {
        name = record.sEntry[i].sName;
        saved = SaveEditedBodyMode(record.sEntry[i]);
      }
    }
    // A name of blanks only is refused like an empty one: the editor stays.
    if (!saved && name.trimmed().isEmpty()) return;
    // The mode just saved may be the selected one, whose comparison with the present state has
    // then changed.
    if (saved) UpdateModeButton();
    // Read before the editor closes; the message has to wait until after.
    const bool tablet = saved && editor->IsTablet();
    ShowSubDialog(false, kNoSubDialog);
    // Told once the editor has closed, which hides every shared popup.
    if (tablet) TellIfModesNotKept();
    return;
  }
  ShowSubDialog(false, kNoSubDialog);
}

void FormRemoconBase::modeDialogClicked(int index) {
  // The editor's own Save goes through SaveEditedCustomMode/SaveEditedBodyMode;
  // every other button brings the list back.
  if (index != 1) ShowSubDialog(false, kNoSubDialog);
}

// Returns false, with marks and buttons untouched, when Reset reports that it changed nothing.
bool FormRemoconBase::ResetCheckMode(bool refresh) {
  if (!checkMode.Reset()) return false;
  MarkDeviations(0);
  UpdateCheckButton();
  if (refresh) RebuildButtons();
  return true;
}

void FormRemoconBase::RecheckCheckMode() {
  if (checkMode.mode != -1) checkMode.Recheck();
}

// False is also the answer without a check mode and for codes that are no unit, such as 8 or 10,
// so false alone does not mean that the unit is unsuitable.
bool FormRemoconBase::IsCheckModeUnitValid(int code) const {
  if (checkMode.mode == -1) return false;
  switch (code) {
    case 5: return !checkMode.IsNosepieceUnsuitable();
    case 6: return !checkMode.IsCondenserUnsuitable();
    case 7: return !checkMode.IsTurret1Unsuitable();
    case 9: return !checkMode.IsTurret2Unsuitable();
    case 11: return !checkMode.IsBarrier1Unsuitable();
    case 12: return !checkMode.IsBarrier2Unsuitable();
    case 13: return !checkMode.IsLightPathUnsuitable();
    case 14: return !checkMode.IsTubeBaseUnsuitable();
    default: return false;
  }
}

namespace {
// Gives the index into checkMode.lists, or -1 for an item the check mode does not judge. The codes
// match those in IsCheckModeUnitValid and PositionOf; a change to one set concerns the others.
int UnitOfItem(int code) {
  switch (code) {
    case 5: return CheckMode::kNosepiece;
    case 6: return CheckMode::kCondenser;
    case 7: return CheckMode::kTurret1;
    case 9: return CheckMode::kTurret2;
    case 11: return CheckMode::kBarrier1;
    case 12: return CheckMode::kBarrier2;
    case 13: return CheckMode::kLightPath;
    case 14: return CheckMode::kTubeBase;
    default: return -1;
  }
}

// A template because body mode entries and custom checks are different types with the same field
// names. Callers take 0 or less as no position set.
template <typename Entry>
int PositionOf(const Entry& e, int code) {
  switch (code) {
    case 5: return e.iNosepiece;
    case 6: return e.iCondenser;
    case 7: return e.iTurret1Pos;
    case 9: return e.iTurret2Pos;
    case 11: return e.iBarrier1;
    case 12: return e.iBarrier2;
    case 13: return e.iLightPath;
    case 14: return e.iTubeBaseTurret;
    default: return 0;
  }
}
// A custom mode may name a position by its filter or module name instead.
int CustomCheckPosition(const CustomCheck& c, int code) {
  // A number wins over a name: with iTurret1Pos 3 the name in sTurret1 is not looked at, with 0 it
  // is searched for. Items 5 and 13 have no name to fall back on.
  if (const int p = PositionOf(c, code); p > 0) return p;
  switch (code) {
    case 6: return c.sCondenser.isEmpty() ? 0 : FindCondenserPosition(c.sCondenser);
    case 7: return c.sTurret1.isEmpty() ? 0 : FindTurret1Position(c.sTurret1);
    case 9: return c.sTurret2.isEmpty() ? 0 : FindTurret2Position(c.sTurret2);
    case 11: return c.sBarrier1.isEmpty() ? 0 : FindBarrier1Position(c.sBarrier1);
    case 12: return c.sBarrier2.isEmpty() ? 0 : FindBarrier2Position(c.sBarrier2);
    case 14: return c.sTubeBaseTurret.isEmpty() ? 0 : FindExphPosition(c.sTubeBaseTurret);
    default: return 0;
  }
}
}  // namespace

// These are the positions the method rules out, not those it allows. An empty list can also mean
// that no check mode is set or that the item has no unit.
QList<int> FormRemoconBase::CheckModePositions(int code) const {
  const int unit = UnitOfItem(code);
  if (!IsCheckModeSet() || unit < 0) return {};
  return checkMode.lists[unit];
}

// Gathers the selected mode's position and the positions the check mode allows, then leaves the
// decision to the rule of the same name in pads.
QList<int> FormRemoconBase::ModePositionsForItem(int code) const {
  const int range = PosRangeOfTurretItem(code);
  if (range < 0) return {};
  int modePosition = 0;
  if (IsModeSelected()) {
    if (selectedModePage == 0) modePosition = PositionOf(g_sMode.sEntry[selectedModeIndex], code);
    else modePosition = CustomCheckPosition(g_appConfig.tabletModes[selectedModeIndex].check, code);
    // A selected mode that says nothing about this item marks nothing, even when a check mode is
    // set.
    if (modePosition <= 0) return {};
  }
  // The check-mode object lists the positions the method does not allow.
  QList<int> allowed;
  const int32_t* r = g_sMetaData.iPosRange[range];
  const QList<int> unsuitable = CheckModePositions(code);
  // Both ends of the range count. Example: range 1 to 6 with 2 and 5 unsuitable gives 1, 3, 4, 6;
  // without a check mode all six are allowed.
  for (int p = r[0]; p <= r[1]; ++p)
    if (!unsuitable.contains(p)) allowed << p;
  // The namespace must be written out: inside this class the bare name finds the member function,
  // not the rule.
  return pads::ModePositionsForItem(code, IsModeSelected(), modePosition, IsCheckModeSet(), allowed, r[0], r[1]);
}

// The colour depends on both masks as well as on the mode, so this has to run when either changes.
// repaint draws at once, where update would wait for the event loop.
void FormRemoconBase::UpdateCheckButton() {
  DesignBase* b = manage.find(QStringLiteral("CheckButton"));
  if (!b) return;
  b->setText(CheckButtonCaption(checkMode.mode, checkMode.dicVariant), false);
  b->textColor = CheckButtonColor(checkMode.mode, checkMode.errorMask, checkMode.accessoryMask);
  b->repaint();
}

QStringList FormRemoconBase::CheckModeAdvice(int) const { return {}; }

// `mask` only decides whether to mark; the marks themselves come from both of the check mode's
// masks, so 0x20 and 0x80 mark 0xA0. A mask of 0 leaves the present marks in place.
void FormRemoconBase::onChangeErrorAcc(uint mask) {
  UpdateCheckButton();
  if (mask != 0 && IsCheckModeSet()) MarkDeviations(checkMode.errorMask | checkMode.accessoryMask);
}

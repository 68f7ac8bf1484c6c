// The stage page's lists: the memory dialog (positions stored in the body and
// in the program), the memory-kind, frame-rate and limit lists of the shared
// list dialog, and their answers.
#include "FormXYZ.h"

#include <QPointer>

#include "ActiveLink.h"
#include "AppConfig.h"
#include "DataFolders.h"
#include "DesignWidgets.h"
#include "DialogList.h"
#include "DrivingState.h"
#include "FrameStage.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "PadHost.h"
#include "PadItems.h"
#include "PadListDialogs.h"
#include "PadTexts.h"
#include "PopupGeometry.h"
#include "QmcRecords.h"
#include "SendEndText.h"
#include "Settings.h"
#include "SharedPopups.h"
#include "StoredPositions.h"
#include "MsgBoxRules.h"
#include "PopupGeometry.h"

using namespace pads;

namespace {
// CloseLists repeats 1029 and 1030 as literals for UpdateButton, so a change to the two limit
// codes here has to be made there too.
constexpr int kMemoryDialogCode = 1011;
constexpr int kMemoryKindList = 1012;
constexpr int kFrameRateList = 1015;
constexpr int kXYLimitList = 1029;
constexpr int kZLimitList = 1030;
constexpr int kOkCancel = kMsgOk | kMsgCancel;
constexpr quint64 kKindRowStyle = 0x2020500000000100ULL;

// Decides who opens a code: the codes named here go to this page's own openers, others to
// FormRemoconBase. A new list of the page has to be added here, or ShowSubDialog hands it to the
// base and OpenSharedList never sees it.
bool IsPageList(int code) {
  return code == kCustomSetListCode || code == kMemoryDialogCode || code == kMemoryKindList ||
         code == kFrameRateList || code == kXYLimitList || code == kZLimitList;
}

// Null without a popup host, and callers also allow for a host that has no such dialog.
DialogBase* Shared(int code) {
  SharedPopupHost* host = GetSharedPopupHost();
  return host ? host->GetSubDialog(code) : nullptr;
}

// Null too when the prepared dialog is of another class, since qobject_cast then gives null.
DialogList* PreparedList(int code) {
  SharedPopupHost* host = GetSharedPopupHost();
  return host ? qobject_cast<DialogList*>(host->PrepareSubDialog(code)) : nullptr;
}

// The user's entry or the body's slot the page works on; null outside.
MemoryXYZ* MemoryEntry(int page, int index) {
  // The pointer leads into the live list or the record mirror. Don't keep it across anything that
  // may store or delete, as a changed QList can leave it dangling.
  if (page == kMemoryUserPage) return index >= 0 && index < g_listMemoryXYZ.size() ? &g_listMemoryXYZ[index] : nullptr;
  return index >= 0 && index < kBodySlots ? &g_sDedicated.sStoredPos[index] : nullptr;
}

// Indexes count from 0 and names from 1: index 2 is "T3" on the user's page and "M3" on the
// body's. MemoryRows builds its names the same way, so titles and questions match the rows.
QString EntryName(int page, int index) {
  return (page == kMemoryUserPage ? QStringLiteral("T%1") : QStringLiteral("M%1")).arg(index + 1);
}
}  // namespace

void FormXYZ::ShowSubDialog(bool open, int code) {
  if (!open) {
    CloseLists();
    return;
  }
  if (IsPageList(code)) {
    OpenSubDialog(true, code);
    return;
  }
  FormRemoconBase::ShowSubDialog(open, code);
}

// Painting is held back while lists are swapped, and switched on again only if it was on at entry.
// A caller that had already turned it off therefore keeps it off.
void FormXYZ::OpenSubDialog(bool open, int code) {
  const bool wasOn = updatesEnabled();
  if (wasOn) setUpdatesEnabled(false);
  if (!open) {
    CloseLists();
  } else if (!IsPageList(code)) {
    if (DialogBase* memory = Shared(kMemoryDialogCode)) memory->hide();
    FormRemoconBase::ShowSubDialog(true, code);
  } else {
    // lastOpened routes the later answers to the right handler. A followUp left from an earlier
    // list is dropped, or the next close would open that one.
    lastOpened = code;
    followUp = -1;
    if (DesignBase* ghost = manage.find(QStringLiteral("Ghost"))) {
      ghost->show();
      ghost->raise();
    }
    if (code == kCustomSetListCode) OpenCustomSetList();
    else if (code == kMemoryDialogCode) OpenMemoryDialog();
    else OpenSharedList(code);
  }
  if (wasOn) setUpdatesEnabled(true);
}

// The one way out of the page's lists. It reads lastOpened and iOpenList before resetting them,
// hides the dialogs, redraws what the list may have changed and finally opens the list named by
// followUp, if there is one.
void FormXYZ::CloseLists() {
  // Has to come before iOpenList is reset. However the kind list is left, by OK, Cancel or a plain
  // close, the user returns to the memory dialog it was opened from.
  if (iOpenList == kMemoryKindList) followUp = kMemoryDialogCode;
  const bool limits = iOpenList == kXYLimitList || iOpenList == kZLimitList;
  iOpenList = -1;
  for (int code : {kSharedListPopup, kCustomSetListCode, kMemoryDialogCode})
    if (DialogBase* d = Shared(code)) d->hide();
  // Handlers that only step aside from the memory dialog, to the kind list or to the delete
  // question, set lastOpened to kNoSubDialog first. This is then false and no follow-up is sent
  // for a dialog that is about to come back.
  const bool fromMemory = lastOpened == kMemoryDialogCode;
  // The base hides its own lists, the cover and the main window's popups.
  FormRemoconBase::ShowSubDialog(false, kXyzCloseCode);
  if (limits) {
    UpdateButton(1029);
    UpdateButton(1030);
    UpdateInfoBody();
    UpdateInfoArea();
  }
  if (fromMemory) {
    update();
    // The follow-up of the positions stored in the dialog: it completes what
    // was sent, and waits its turn behind the body's work (the move recalled).
    if (GetMicSendService()) SendInTurn([](BodyQueue& frames) { frames.FollowUpCommands(); }).AsUsersSend(this);
  }
  lastOpened = kNoSubDialog;
  if (followUp >= 0) {
    // Copied and cleared before the call: if opening the next list led back into this method, a
    // followUp still set would open it a second time.
    const int next = followUp;
    followUp = -1;
    ShowAccDialog(next);
  }
}

void FormXYZ::OpenSharedList(int code) {
  DialogList* list = PreparedList(kSharedListPopup);
  if (!list) return;
  // One dialog serves the kind, frame-rate and limit lists. iOpenList is what tells
  // listDialogClicked, listDialogSelectChanged and CloseLists which of them it is showing.
  iOpenList = code;
  // Queued, because the handler hides the very dialog that emits the signal; it runs after the
  // emit has returned.
  connect(list, &DialogBase::PressedPopupButton, this, &FormXYZ::listDialogClicked, Qt::QueuedConnection);
  connect(list, &DialogList::TapAndHoldPopupButton, this, &FormXYZ::listDialogTapAndHold);
  connect(list, &DialogList::selectChanged, this, &FormXYZ::listDialogSelectChanged);
  list->SetButtonTexts({PadText("SET_BTN_CANCEL", "Cancel"), PadText("SET_BTN_OK", "OK")});
  list->rowDesignCode = 0x2020100000000100ULL | kListSingleChoiceBit;
  int preselected = -1;
  switch (code) {
    case kMemoryKindList: {
      const MemoryXYZ* entry = MemoryEntry(iMemoryPage, iMemoryIndex);
      list->SetTitleText(entry ? MemoryKindTitle(EntryName(iMemoryPage, iMemoryIndex), *entry) : QString());
      list->rowDesignCode = kKindRowStyle;
      list->AddRow(QStringLiteral("X, Y, Z"), 0);
      list->AddRow(QStringLiteral("X, Y"), 1);
      list->AddRow(QStringLiteral("Z"), 2);
      // The kind can serve as a row number only because the rows above stand in the order of their
      // values 0, 1, 2. A row put in between would check the wrong one.
      if (entry) preselected = entry->iPosKind;
      break;
    }
    case kFrameRateList: {
      list->SetTitleText(PadText("XYZ_ITM_0021", "Frame Rate"));
      const QList<double> rates = FrameRateChoices(g_appConfig.testCameraExtend);
      for (int i = 0; i < rates.size(); ++i) {
        list->AddRow(QString::number(rates[i], 'f', 1), rates[i]);
        // Compared as float, the type the setting is stored in. A stored rate that is not on
        // offer, such as 10.0 with the short list 1, 3, 5, leaves no row checked, and OK then
        // changes nothing.
        if (qFuzzyCompare(float(rates[i]), g_appConfig.acquisitionFrameRate)) preselected = i;
      }
      break;
    }
    case kXYLimitList:
      list->SetTitleText(PadText("XYZ_ITM_0006", "XY Limits"));
      // The second argument is the choice that ApplyXYLimitChoice switches on, not the row number:
      // the third row, "Clear Upper Left", gives 6.
      list->AddRow(PadText("XYZ_ITM_0013", "Set Upper Left"), 4);
      list->AddRow(PadText("XYZ_ITM_0014", "Set Lower Right"), 5);
      list->AddRow(PadText("XYZ_ITM_0015", "Clear Upper Left"), 6);
      list->AddRow(PadText("XYZ_ITM_0016", "Clear Lower Right"), 7);
      break;
    default:
      // From OpenSubDialog only kZLimitList gets this far. The values are the choices of
      // ApplyZLimitChoice, so the second row gives 3.
      list->SetTitleText(PadText("XYZ_ITM_0007", "Z Limit"));
      list->AddRow(PadText("XYZ_ITM_0017", "Set Upper"), 1);
      list->AddRow(PadText("XYZ_ITM_0018", "Clear Upper"), 3);
      break;
  }
  for (int r = 0; r < list->RowCount(); ++r) list->colours[r] = Qt::white;
  if (preselected >= 0) list->SetCheckedOnly(preselected);
  list->MovePopupTo(kPlaceRightCentre);
  list->Layout(0);
  list->show();
  list->raise();
  // The limit lists wait for a choice before OK.
  list->SetButtonEnabled(1, !(code == kXYLimitList || code == kZLimitList) || preselected >= 0);
}

void FormXYZ::listDialogSelectChanged(int) {
  if (lastOpened == kCustomSetListCode) {
    CustomSetSelectChanged();
    return;
  }
  auto* list = qobject_cast<DialogList*>(Shared(kSharedListPopup));
  // The kind and frame-rate lists keep the OK button that OpenSharedList enabled from the start;
  // only the limit lists tie it to a selection.
  if (!list || (iOpenList != kXYLimitList && iOpenList != kZLimitList)) return;
  list->SetButtonEnabled(1, LastCheckedValue(*list) >= 0 || !list->LastCheckedText().isEmpty());
}

// In the kind, frame-rate and limit lists a long press does nothing.
void FormXYZ::listDialogTapAndHold(int index) {
  if (lastOpened == kCustomSetListCode) AskDeleteSet(index);
}

void FormXYZ::listDialogClicked(int index) {
  if (lastOpened == kCustomSetListCode) {
    CustomSetClicked(index);
    return;
  }
  auto* list = qobject_cast<DialogList*>(Shared(kSharedListPopup));
  // Kept in a local because CloseLists sets iOpenList to -1, while ReportLimitResult needs to know
  // the list after the close.
  const int open = iOpenList;
  if (!list || open < 0) {
    CloseLists();
    return;
  }
  followUp = open == kMemoryKindList ? kMemoryDialogCode : -1;
  int row = -1;
  // Searches from the bottom, so the lowest checked row counts if several are checked; row stays
  // -1 when none is.
  for (int r = int(list->checked.size()) - 1; r >= 0 && row < 0; --r)
    if (list->checked[r]) row = r;
  const QVariant value = row >= 0 ? list->values.value(row) : QVariant();
  // A limit sent is the body's when it answers (its record follows the
  // answer); one it refused is said here, one it never had by its send. The
  // end is the limit's own: a refusal of other work is never said as its.
  const LimitEnd limitEnded = [page = QPointer<FormXYZ>(this)](const SendEnd& end) {
    if (!page || end.outcome != SendOutcome::kRefused) return;
    if (PadHost* h = GetPadHost()) h->ShowMessageModeless(SendEndWords(end, {}), kMsgOk, nullptr);
  };
  LimitOutcome limit;
  // Button 0 is Cancel, by the order given to SetButtonTexts. OK without a checked row carries an
  // invalid value and changes nothing either.
  if (index != 0 && value.isValid()) {
    switch (open) {
      case kMemoryKindList:
        if (iMemoryPage == kMemoryUserPage) ChangeUserKind(iMemoryIndex, value.toInt(), GetIniFilePath());
        else bodyMemory.ChangeKind(iMemoryIndex, value.toInt(), GetIniFilePath());
        break;
      case kFrameRateList:
        g_appConfig.acquisitionFrameRate = value.toFloat();
        RetranslateCameraArea();
        // The new rate takes effect when the camera starts again.
        if (ViewMode() == 0)
          if (PadHost* h = GetPadHost()) {
            h->ControlCamera(3);
            h->ControlCamera(0);
          }
        break;
      case kXYLimitList: limit = ApplyXYLimitChoice(value.toInt(), limitEnded); break;
      case kZLimitList: limit = ApplyZLimitChoice(value.toInt(), limitEnded); break;
      default: break;
    }
  }
  // The lists close first: the notice must outlive them.
  if (!limit.requested) {
    CloseLists();
    return;
  }
  const int follow = followUp;
  followUp = -1;
  CloseLists();
  ReportLimitResult(open, limit.result);
  followUp = follow;
}

void FormXYZ::ReportLimitResult(int list, int result) {
  if (result == 0) return;
  PadHost* h = GetPadHost();
  if (!h) return;
  h->ShowMessageModeless(list == kXYLimitList ? PadText("XYZ_MSG_0006", "Current position is out of XY limit range.")
                                              : PadText("XYZ_MSG_0007", "Current position is out of Z limit range."),
                         kMsgOk, nullptr);
}

// ---- the memory dialog ----

void FormXYZ::OpenMemoryDialog() {
  SharedPopupHost* host = GetSharedPopupHost();
  auto* dialog = host ? qobject_cast<DialogXYZList*>(host->PrepareSubDialog(kMemoryDialogCode)) : nullptr;
  if (!dialog) return;
  connect(dialog, &DialogBase::PressedPopupButton, this, &FormXYZ::memoryDialogClicked, Qt::QueuedConnection);
  connect(dialog, &DialogList::TapAndHoldPopupButton, this, &FormXYZ::memoryDialogTapAndHold, Qt::QueuedConnection);
  // Queued, since the handler rebuilds the rows with ClearItems; that happens after the dialog has
  // finished reporting its page.
  connect(dialog, &DialogList::pageChanged, this, &FormXYZ::memoryDialogSelectChanged, Qt::QueuedConnection);
  // The body keeps positions from firmware V1.21 on; before that only the program's list is offered.
  const bool bodySlots = ActiveFirmwareAtLeast(QStringLiteral("V1.21"));
  dialog->microscopeTabEnabled = bodySlots;
  // Has to precede FillMemoryDialog, which takes rows, layout and buttons from iMemoryPage and
  // would otherwise list body slots that the firmware doesn't offer.
  if (!bodySlots) iMemoryPage = kMemoryUserPage;
  dialog->MovePopupTo(kPlaceRightCentre);
  dialog->show();
  dialog->raise();
  FillMemoryDialog();
}

// Rebuilds the rows from the stored positions each time, so call it after a change to them. Each
// row carries its 0-based entry index as value, and the handlers get that index back from the
// marked or held row.
void FormXYZ::FillMemoryDialog() {
  auto* dialog = qobject_cast<DialogXYZList*>(Shared(kMemoryDialogCode));
  if (!dialog) return;
  dialog->ClearItems();
  for (const MemoryRow& row : MemoryRows(iMemoryPage)) {
    dialog->AddRow(row.text, row.value, row.empty ? 1 : 0);
    dialog->colours.last() = Qt::white;
  }
  // Layout takes 1 for the body's page and 2 for the user's, while iMemoryPage holds 0 and 1.
  // memoryDialogSelectChanged maps the dialog's numbers back.
  dialog->Layout(iMemoryPage == kMemoryBodyPage ? 1 : 2);
  // Button 1 stores and button 2 deletes all, as memoryDialogClicked reads them. With all four
  // body slots in use, 1 is off and 2 is on.
  dialog->SetButtonEnabled(1, MemoryHasRoom(iMemoryPage));
  dialog->SetButtonEnabled(2, MemoryHasEntries(iMemoryPage));
}

// Does nothing unless the memory dialog was the last list opened, so callers needn't check that
// themselves.
void FormXYZ::RefreshMemoryDialog() {
  if (lastOpened == kMemoryDialogCode) FillMemoryDialog();
}

void FormXYZ::memoryDialogSelectChanged(int page) {
  const int next = page == 1 ? kMemoryBodyPage : kMemoryUserPage;
  // A report of the page already shown stops here; refilling would throw away the marked row.
  if (next == iMemoryPage) return;
  iMemoryPage = next;
  FillMemoryDialog();
}

void FormXYZ::memoryDialogClicked(int index) {
  auto* dialog = qobject_cast<DialogXYZList*>(Shared(kMemoryDialogCode));
  followUp = -1;
  // Clicks arrive queued, so one can come in after the dialog has been left. It must not act on a
  // list that is no longer the current one.
  if (!dialog || lastOpened != kMemoryDialogCode) {
    CloseLists();
    return;
  }
  const int v = LastCheckedValue(*dialog);
  switch (index) {
    case 1:
      if (iMemoryPage == kMemoryUserPage) {
        StoreUserPosition(GetIniFilePath());
        TellIfPositionsNotKept();
      } else {
        bodyMemory.StoreCurrent();
      }
      iMemoryIndex = -1;
      FillMemoryDialog();
      return;
    case 2: {
      PadHost* h = GetPadHost();
      // Only an explicit Ok deletes: a box that could not be shown deletes nothing.
      if (!h || h->ShowMessage(PadText("XYZ_MSG_0010", "Delete all memorized XYZ?"), kOkCancel) != kMsgOk) return;
      if (iMemoryPage == kMemoryUserPage) DeleteAllUserPositions(GetIniFilePath());
      else bodyMemory.DeleteAll();
      FillMemoryDialog();
      return;
    }
    case 1002:
      // MoveToMarkedMemory finds its target through iMemoryPage and iMemoryIndex, so the index is
      // set just for this call. An index outside the page finds no entry and nothing moves. The
      // dialog stays open afterwards.
      iMemoryIndex = v;
      if (MoveToMarkedMemory()) UpdateInfoBody();
      iMemoryIndex = -1;
      dialog->ClearSelection();
      return;
    case 1003:
      iMemoryIndex = v;
      // Clearing lastOpened keeps CloseLists from sending the follow-up, and followUp makes it
      // open the kind list. iMemoryIndex must stay set: OpenSharedList needs it for the title and
      // the checked row, and listDialogClicked for the entry to change.
      lastOpened = kNoSubDialog;
      followUp = kMemoryKindList;
      CloseLists();
      return;
    default:
      CloseLists();
      return;
  }
}

bool FormXYZ::MoveToMarkedMemory() {
  const MemoryXYZ* entry = MemoryEntry(iMemoryPage, iMemoryIndex);
  // An empty slot is no target: its unset coordinates would send the stage to a range end.
  if (!entry || !HoldsPosition(*entry)) return false;
  // A copy, because MoveToPosition waits on a question to the user and the list behind the pointer
  // could change meanwhile.
  const MemoryXYZ target = *entry;
  // Pad and gauge show the target while the question is up. The marks are taken off again whether
  // the move was made or not.
  pad_->SetMarkedMemory(iMemoryPage, iMemoryIndex);
  gauge_->SetMarkedMemory(iMemoryPage, iMemoryIndex);
  UpdateIndicators();
  const bool moved = moves.MoveToPosition(target);
  pad_->SetMarkedMemory(-1, -1);
  gauge_->SetMarkedMemory(-1, -1);
  UpdateInfoBody();
  return moved;
}

void FormXYZ::memoryDialogTapAndHold(int index) {
  auto* dialog = qobject_cast<DialogXYZList*>(Shared(kMemoryDialogCode));
  if (dialog) dialog->ClearSelection();
  // An index without a row gives -1, for which MemoryEntry returns null, so the check below ends
  // the handler.
  const int v = dialog ? dialog->values.value(index, -1).toInt() : -1;
  const MemoryXYZ* entry = MemoryEntry(iMemoryPage, v);
  if (!entry || (iMemoryPage == kMemoryBodyPage && !HoldsPosition(*entry))) return;
  iMemoryIndex = v;
  lastOpened = kNoSubDialog;
  CloseLists();
  // The box is modeless, so its answer comes later through MessageBoxAnswered, which goes by
  // messageFor. iMemoryPage and iMemoryIndex have to keep naming the entry until then.
  messageFor = kMemoryDialogCode;
  if (PadHost* h = GetPadHost())
    h->ShowMessageModeless(PadTextArg("XYZ_MSG_0009", "Delete the memorized XYZ %1 ?", EntryName(iMemoryPage, v)),
                           kOkCancel, this);
}

// Either answer leads back to the memory dialog, which was closed to ask the question; only Ok
// deletes.
void FormXYZ::memoryDialogMessageBoxResult(int iCode) {
  messageFor = 0;
  if (iCode == kMsgOk) {
    if (iMemoryPage == kMemoryUserPage) DeleteUserPosition(iMemoryIndex, GetIniFilePath());
    else bodyMemory.DeleteSlot(iMemoryIndex);
  }
  iMemoryIndex = -1;
  ShowAccDialog(kMemoryDialogCode);
}

void FormXYZ::TellIfPositionsNotKept() {
  // The default start mode keeps no stored positions in the settings file:
  // the user learns it when storing the first one, not after the next start.
  if (IsSaverEnabled(SettingsSaver::Memory) || IniEdited || toldPositionsNotKept_) return;
  toldPositionsNotKept_ = true;
  if (PadHost* h = GetPadHost())
    h->ShowMessageModeless(PadText("PAD_MSG_POSITIONS_NOT_KEPT",
                                   "Stored positions are kept only until the program ends in this start mode.\n"
                                   "Start Ka7Control with /Unlimited to keep them."),
                           kMsgOk, nullptr);
}

void FormXYZ::MessageBoxAnswered(int code) {
  switch (messageFor) {
    case kMemoryDialogCode: memoryDialogMessageBoxResult(code); break;
    case kCustomSetListCode: listDialogMessageBoxResult(code); break;
    case kModeListCode: listRemoconMessageBoxResult(code); break;
    default: break;
  }
}

// The fields are cleared before anything is closed. CloseLists then finds no memory dialog to
// follow up, no limit list to redraw and no next list to open.
void FormXYZ::ResetState() {
  lastOpened = kNoSubDialog;
  selectedModeIndex = -1;
  editIndex = -1;
  editSetIndex = -1;
  followUp = -1;
  iOpenList = -1;
  iMemoryIndex = -1;
  // Closes nested lists one at a time. The guard ends the loop after eight rounds should a close
  // not bring nestedSubDialog below 0; the call after the loop closes what lay beneath.
  for (int guard = 0; nestedSubDialog >= 0 && guard < 8; ++guard) OpenSubDialog(false, kXyzCloseCode);
  OpenSubDialog(false, kXyzCloseCode);
}

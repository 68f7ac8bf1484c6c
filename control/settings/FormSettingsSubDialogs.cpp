// The sub-dialogs of the settings form: a tap on an item opens a list to
// choose from, a text entry, or one of the form's own dialogs over the dimmed
// form; the result slots write the choice into the item, run the item's apply
// step and close.
#include <QMetaObject>
#include <QRegularExpressionValidator>

#include <optional>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "BranchUnits.h"
#include "CustomControls.h"
#include "DialogChoiceLists.h"
#include "DialogEdit.h"
#include "DialogList.h"
#include "DialogMosaInit.h"
#include "EntryNotes.h"
#include "EntryRules.h"
#include "FormSettings.h"
#include "LogWriter.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "ObjectiveQueries.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "Settings.h"
#include "SettingsHost.h"
#include "SettingsParts.h"
#include "SharedPopups.h"
#include "SystemRequests.h"

using namespace settings;

namespace {

DialogBase* Existing(int code) { return Popups() ? Popups()->GetSubDialog(code) : nullptr; }

bool IsObjectiveItem(int code) { return code >= 4104 && code <= 4124 && (code - 4104) % 4 == 0; }
bool IsToggleItem(int code) { return code == 4262 || code == 4264 || code == 4265 || code == 4267; }

// The edit items whose entry the text entry takes.
bool IsEditItem(int code) {
  switch (code) {
    case 4027: case 4033: case 4039: case 4042: case 4043: case 4099: case 4227: case 4231: case 4248:
    case 4251: case 4252: case 4253: case 4254: case 4257: case 4307:
      return true;
    default:
      return code >= 4221 && code <= 4224;
  }
}

void Wipe(DialogEdit* edit) {
  if (!edit) return;
  // Overwritten before it is cleared, so that no copy of a password stays behind.
  edit->text.fill(QLatin1Char(' '));
  edit->text.clear();
  if (edit->lineEditor) {
    edit->lineEditor->setText(QString(edit->lineEditor->text().size(), QLatin1Char(' ')));
    edit->lineEditor->clear();
  }
}

}  // namespace

void FormSettings::showSubDialog(int code) { ShowSubDialog(true, code); }

void FormSettings::onSubDialogOpened(bool bOpened, int code) { nestedPopup_ = bOpened ? code : -1; }

void FormSettings::HideOwnDialogs() {
  for (DialogBase* dialog : findChildren<DialogBase*>(QString(), Qt::FindDirectChildrenOnly)) dialog->hide();
}

void FormSettings::FollowLockInOpenDialogs() {
  // The rows that go to the body at once are disabled under the lock; the
  // dialog of one keeps what was entered in it for the unlock.
  const QWidget* row = currentSubDialog_ > 0 ? Child(Name("subItem", currentSubDialog_)) : nullptr;
  const bool hold = row && !row->isEnabled() && LockedByAnotherHost();
  QList<DialogBase*> dialogs = findChildren<DialogBase*>(QString(), Qt::FindDirectChildrenOnly);
  for (int popup : {kSharedListPopup, kSharedEditPopup, kObjectiveListPopup, kPrgFuncListPopup, kCropPopup,
                    int(kEpiPathPopup)})
    if (DialogBase* d = Existing(popup)) dialogs << d;
  for (DialogBase* dialog : dialogs) {
    // A shared popup that sends at once serves another form now; the window holds it.
    if (dialog->holdWhileLocked) continue;
    if (hold && dialog->isVisible()) dialog->Hold(QStringLiteral("Locked"));
    else dialog->Release();
  }
}

void FormSettings::ShowSubDialog(bool show, int code) {
  DesignBase* ghost = manage_.find(QStringLiteral("Ghost"));
  if (!show) {
    // A popup the sub-dialog opened over itself closes first, alone.
    if (nestedPopup_ >= 0) {
      QObject* owner = nullptr;
      if (IsObjectiveItem(currentSubDialog_)) owner = Existing(kObjectiveListPopup);
      else if ((currentSubDialog_ >= 4322 && currentSubDialog_ <= 4341)) owner = Existing(kPrgFuncListPopup);
      else if (currentSubDialog_ == 4395) owner = OwnDialog(QStringLiteral("dialogImportSettings"));
      else if (currentSubDialog_ >= 4400 && currentSubDialog_ <= 4412) owner = OwnDialog(QStringLiteral("dialogFileTransfer"));
      else if (currentSubDialog_ == 4291 || currentSubDialog_ == 4292) owner = MosaInitDialog(currentSubDialog_ - 4290);
      // A filtered list closes its own popup; the form's dialogs do it through
      // this slot. Each reports the close.
      bool closed = false;
      if (auto* refine = qobject_cast<DialogRefineList*>(owner)) {
        refine->ShowSubDialog(false, -1);
        closed = true;
      } else {
        closed = owner && QMetaObject::invokeMethod(owner, "closeNestedPopup", Qt::DirectConnection);
      }
      if (!closed) nestedPopup_ = -1;
      if (closed) return;
    }
    if (ghost) ghost->hide();
    const int closing = currentSubDialog_;
    if (closing == 4041)
      if (SettingsHost* host = GetSettingsHost()) host->RequestJobARP(0);
    if (closing == 4400 || closing == 4402 || closing == 4411 || closing == 4412)
      if (QObject* transfer = OwnDialog(QStringLiteral("dialogFileTransfer")))
        QMetaObject::invokeMethod(transfer, "Stop", Qt::DirectConnection);
    currentSubDialog_ = 0;
    maintenanceAsk_ = 0;
    passwordAction_ = 0;
    for (int popup : {kSharedListPopup, kObjectiveListPopup, kPrgFuncListPopup, kCropPopup, int(kEpiPathPopup)})
      if (DialogBase* d = Existing(popup)) {
        if (d->isVisible()) disconnect(d, nullptr, this, nullptr);
        if (auto* refine = qobject_cast<DialogRefineList*>(d)) refine->HideAll();
        else d->hide();
      }
    if (auto* edit = qobject_cast<DialogEdit*>(Existing(kSharedEditPopup))) {
      edit->messages.clear();
      if (edit->password) Wipe(edit);
      if (edit->isVisible()) disconnect(edit, nullptr, this, nullptr);
      edit->hide();
    }
    HideOwnDialogs();
    FollowLockInOpenDialogs();
    return;
  }

  if (ghost) {
    ghost->show();
    ghost->raise();
  }
  currentSubDialog_ = code;
  if (code == kTabSystem || code == kTabFile) return;  // the maintenance question, opened by its asker
  // A setting whose change the body does not signal is read before the user
  // picks: the row, and the list while untouched, show what the body holds.
  ReadUnsignalledSettingOf(code);
  if (IsEditItem(code) || Item<CustomEditButton>("subItem", code)) {
    OpenEditDialog(code, code == 4033);
    return;
  }
  if (IsObjectiveItem(code)) {
    OpenObjectiveList(code);
    return;
  }
  if (code == 4291 || code == 4292) {
    OpenMosaInit(code);
    return;
  }
  if (code == 4029) {
    if (DialogBase* dialog = OwnDialog(QStringLiteral("dialogPasswordRegistration"))) {
      dialog->SetTitleText(SettingsText("SET_MSG_0017"));
      FitOwnDialog(dialog);
      dialog->MovePopupTo(kPlaceRightCentre);
      dialog->Layout(code);
      QMetaObject::invokeMethod(dialog, "SetOldPasswordEnabled", Qt::DirectConnection,
                                Q_ARG(bool, !g_sDedicated.sPassword.isEmpty()));
      dialog->show();
      dialog->raise();
    } else {
      ShowSubDialog(false, kCloseCode);
    }
    return;
  }
  if (code >= 4293 && OpenOtherTabSubDialog(code)) return;
  OpenListDialog(code);
}

void FormSettings::OpenListDialog(int code) {
  auto* list = Popups() ? qobject_cast<DialogList*>(Popups()->PrepareSubDialog(kSharedListPopup)) : nullptr;
  if (!list) {
    ShowSubDialog(false, kCloseCode);
    return;
  }
  if (QWidget* edit = Existing(kSharedEditPopup)) edit->hide();
  list->rowDesignCode = kChoiceRows;
  list->SetButtonTexts({SettingsText("SET_BTN_CANCEL"), SettingsText("SET_BTN_OK")});
  connect(list, &DialogBase::PressedPopupButton, this, &FormSettings::listDialogClicked);
  listTouched_ = false;
  connect(list, &DialogList::selectChanged, this, [this] { listTouched_ = true; });
  list->ClearItems();
  if (IsToggleItem(code)) {
    const bool toggle1 = code == 4262 || code == 4264;
    const bool second = code == 4264 || code == 4267;
    list->SetTitleText(SettingsText(toggle1 ? "SET_ITM_0060" : "SET_ITM_0061") +
                       (second ? QStringLiteral(" : 2") : QStringLiteral(" : 1")));
    const int stored = editDedicated.iSet1400[toggle1 ? 0 : 1][second ? 1 : 0];
    const int last = qMin(g_sMetaData.iPosRange[kRangeNosepiece][1], 8);
    int checkedRow = -1;
    for (int n = 1; n <= last; ++n) {
      list->AddRow(QStringLiteral("%1 : ").arg(n) + BuildObjectiveName(editMeta.sObjective[n - 1], true, true), n);
      list->colours.last() = Qt::white;
      if (n == stored) checkedRow = list->RowCount() - 1;
    }
    list->SetCheckedOnly(checkedRow);
  } else if (code == 4041) {
    SettingsHost* host = GetSettingsHost();
    const QList<NetworkDeviceInfo> found = host ? host->MicListEntries() : QList<NetworkDeviceInfo>();
    bool searchAgain = found.isEmpty();
    if (!found.isEmpty()) {
      MainWindowServices* w = GetMainWindowServices();
      searchAgain = w && w->ShowMessageBox({SettingsText("SET_MSG_0015"), SettingsText("SET_MSG_0016")},
                                          kMsgYes | kMsgNo) == kMsgYes;
    }
    if (!searchAgain) {
      list->SetTitleText(SettingsText("SET_MSG_0018"));
      for (int i = 0; i < found.size(); ++i) {
        list->AddRow(found.at(i).displayText(), i);
        list->colours.last() = Qt::white;
      }
      searchRowsFilled = true;
    } else {
      list->SetTitleText(SettingsText("SET_MSG_0022"));
      searchRowsFilled = false;
      ConnectSearchJob();
      if (host) host->RequestJobARP(5);
    }
  } else {
    QString title;
    if (DesignBase* caption = Skin("subLabel", code)) title = caption->GetText();
    // The log-file row has no caption; its list says what it lists (a fixed
    // English text, as the other maintenance rows).
    if (title.isEmpty() && code == 4410) title = QStringLiteral("Log Files");
    list->SetTitleText(title);
    if (auto* item = Item<CustomPushButton>("subItem", code)) {
      for (int r = 0; r < item->itemTexts.size(); ++r) {
        list->AddRow(item->itemTexts.at(r), item->itemValues.value(r));
        list->colours.last() = Qt::white;
      }
      list->SetCheckedOnly(item->currentIndex);
    }
  }
  list->MovePopupTo(kPlaceRightCentre);
  list->show();
  list->raise();
  list->Layout(-1);
}

void FormSettings::OpenEditDialog(int code, bool password) {
  const bool maintenance = code == kTabSystem || code == kTabFile || passwordAction_ != 0;
  auto* item = Item<CustomEditButton>("subItem", code);
  if (!maintenance && (!item || item->property("dimmed").toBool() || !item->isEnabled())) {
    if (DesignBase* ghost = manage_.find(QStringLiteral("Ghost"))) ghost->hide();
    currentSubDialog_ = 0;
    return;
  }
  auto* edit = Popups() ? qobject_cast<DialogEdit*>(Popups()->PrepareSubDialog(kSharedEditPopup)) : nullptr;
  if (!edit) {
    ShowSubDialog(false, kCloseCode);
    return;
  }
  if (QWidget* list = Existing(kSharedListPopup)) list->hide();
  if (DesignBase* ghost = manage_.find(QStringLiteral("Ghost"))) {
    ghost->show();
    ghost->raise();
  }
  currentSubDialog_ = code;
  edit->SetButtonTexts({SettingsText("SET_BTN_CANCEL"), SettingsText("SET_BTN_OK")});
  connect(edit, &DialogBase::PressedPopupButton, this, &FormSettings::editDialogClicked);
  QString title;
  if (maintenance) title = SettingsText("MNW_ITM_0003");
  else if (DesignBase* caption = Skin("subLabel", code == 4033 ? 4029 : code)) title = caption->GetText();
  edit->SetTitleText(title);
  const EntryRule rule = maintenance ? EntryRule::kNone : EntryRuleOf(code, IsUsbConnection());
  const int own = item ? item->property("maxLength").toInt() : 0;
  edit->maxLength = maintenance || password ? 8 : (own > 0 ? own : 260);
  // An entry that its rule judges at OK takes every key: a key filter that
  // drops one turns a typed "0.0001" into another NA and "abc" into none,
  // without a word. It holds one character more than the rule takes, so that
  // a text too long is refused, not cut.
  if (rule != EntryRule::kNone && own > 0) edit->maxLength = own + 1;
  edit->editFontSize = 48;
  edit->multiLine = false;
  edit->password = password || maintenance;
  edit->SetValidator(item && !maintenance && rule == EntryRule::kNone ? item->validator : nullptr);
  // A password never starts from anything shown.
  edit->text = edit->password ? QString() : (item ? item->text() : QString());
  // A validator refuses a key without a word: the entry says what it takes
  // (a name its length and characters, a number its range).
  edit->messages.clear();
  edit->refusal.clear();
  if (edit->password) edit->messages << SettingsText("SET_MSG_0114").arg(edit->maxLength);
  else if (rule != EntryRule::kNone) edit->messages = EntryRuleNotes(rule);
  else if (auto* v = item ? qobject_cast<const QRegularExpressionValidator*>(item->validator) : nullptr)
    edit->messages = entrynotes::NotesFor(v->regularExpression().pattern());
  // Laid out first: the note lines make it taller, and it is placed by its size.
  edit->Layout(code);
  edit->MovePopupTo(kPlaceRightQuarter);
  edit->show();
  edit->raise();
}

void FormSettings::OpenObjectiveList(int code) {
  // The objective list with its filters (112); without it the plain list
  // offers the same choices.
  auto* list = Popups() ? qobject_cast<DialogObjectiveList*>(Popups()->PrepareSubDialog(kObjectiveListPopup)) : nullptr;
  if (!list) {
    OpenListDialog(code);
    return;
  }
  for (int other : {kSharedListPopup, kSharedEditPopup})
    if (QWidget* d = Existing(other)) d->hide();
  connect(list, &DialogBase::PressedPopupButton, this, &FormSettings::objectiveListDialogClicked);
  connect(list, &DialogList::selectChanged, this, &FormSettings::objectiveDialogSelectChanged);
  connect(list, &DialogRefineList::subDialogOpened, this, &FormSettings::onSubDialogOpened);
  if (DesignBase* caption = Skin("subLabel", code)) list->SetTitleText(caption->GetText());
  list->MovePopupTo(kPlaceRightCentre);
  list->iSelectedValue = std::max(0, GetItemValue(code));
  list->ResetFilters();
  list->RebuildRows((code - 4104) / 4 + 1);
  list->show();
  list->raise();
  list->Layout(code);
}

void FormSettings::OpenMosaInit(int code) {
  const int branch = code - 4290;
  DialogMosaInit* dialog = MosaInitDialog(branch);
  if (!dialog) {
    ShowSubDialog(false, kCloseCode);
    return;
  }
  const bool sub = (ActiveAccessoryMask() & ACC_MOSA_SUB_BRANCH) != 0 && editMeta.iControlMode[kCtlSubBranchHost] == branch;
  const int initial = branch == 1 ? editDedicated.iSet1328 : editDedicated.iSet132C;
  int value = 2;
  if (initial == 2) value = 1;
  else if (sub) value = editDedicated.iSet1330 == 2 ? 2 : 3;
  dialog->MovePopupTo(kPlaceRightCentre);
  dialog->Layout(code);
  dialog->SetIntelliOff(editMeta.iControlMode[branch == 1 ? kCtlMosa1 : kCtlMosa2] != 0);
  dialog->SetSubBranch(sub);
  dialog->SetMirrored(branch == 1 ? IsMosaBranch1Usable() : IsMosaBranch2Usable());
  dialog->SetValue(value);
  dialog->SetModules(g_sData, editMeta, editDedicated);
  dialog->Refresh(true);
  dialog->show();
  dialog->raise();
}

void FormSettings::FollowOpenList() {
  auto* item = Item<CustomPushButton>("subItem", currentSubDialog_);
  auto* list = Popups() ? qobject_cast<DialogList*>(Popups()->GetSubDialog(kSharedListPopup)) : nullptr;
  if (!item || !list || !list->isVisible() || listTouched_ || list->RowCount() != item->itemValues.size()) return;
  list->SetCheckedOnly(item->currentIndex);
  for (int r = 0; r < list->RowCount(); ++r)
    if (auto* row = qobject_cast<DesignButton*>(list->design.find(QStringLiteral("ListItem%1").arg(r)))) {
      row->checked = r == item->currentIndex;
      row->update();
    }
}

bool FormSettings::ListResult(QVariant& value) const {
  auto* list = qobject_cast<DialogList*>(Existing(kSharedListPopup));
  if (!list) return false;
  for (int r = int(list->checked.size()) - 1; r >= 0; --r)
    if (list->checked.at(r)) {
      value = list->values.value(r);
      return true;
    }
  return false;
}

void FormSettings::ApplyByCode(int code) {
  if ((code >= 4021 && code <= 4043)) ApplyGeneralTabArea(code);
  else if (code >= 4080 && code <= 4102) ApplyConnectionTabArea(code);
  else if (code >= 4103 && code <= 4224) ApplyOpticalTabArea(code);
  else if (code >= 4225 && code <= 4257) ApplyOptionalTabArea(code);
  else if (code >= 4258 && code <= 4292) ApplyMovementTabArea(code);
  else if (code >= 4293 && code <= 4320) ApplyLinkTabArea(code);
  else if (code >= 4321 && code <= 4370) ApplyControllerTabArea(code);
  else if (code >= 4371 && code <= 4386) ApplyIndicatorTabArea(code);
  else if (code >= 4387 && code <= 4390) ApplyAssistCameraTabArea(code);
  else if (code >= 4391 && code <= 4393) ApplyIlluminatorTabArea(code);
}

void FormSettings::listDialogClicked(int index) {
  const int code = currentSubDialog_;
  if (index != 1) {
    ShowSubDialog(false, kCloseCode);
    return;
  }
  // Most lists carry numbers; the language lists carry names.
  QVariant chosenValue;
  const bool chosen = ListResult(chosenValue);
  const int value = chosenValue.toInt();
  if (code == 4041) {
    if (chosen) {
      FillSearchList();
      SettingsHost* host = GetSettingsHost();
      const QList<NetworkDeviceInfo> found = host ? host->MicListEntries() : QList<NetworkDeviceInfo>();
      if (value >= 0 && value < found.size()) {
        const NetworkDeviceInfo& entry = found.at(value);
        SetItemText(4039, entry.strAddress);
        // The name that microscope gave is shown when it is a valid name; it
        // is that microscope's, so nothing is marked to be sent for it.
        const QString name = entry.bNameRead ? AcceptablePeerName(entry.strModel) : QString();
        if (!name.isEmpty()) {
          editDedicated.sSystemName = name;
          SetItemText(4027, name);
        }
      }
    }
    ApplyGeneralTabArea(4041);
  } else if (code == 4410) {
    // The log file chosen opens in the viewer once the list has closed.
    SetItemValue(4410, chosen ? value : -1, -1);
    ShowSubDialog(false, kCloseCode);
    if (GetItemValue(4410) >= 0) ShowSubDialog(true, 4414);
    return;
  } else if (IsToggleItem(code)) {
    if (chosen)
      if (auto* b = qobject_cast<DesignButton*>(Skin("subItem", code))) b->setText(QString::number(value), true);
    ApplyMovementTabArea(code);
  } else {
    if (auto* item = Item<CustomPushButton>("subItem", code)) item->SetCurrentValue(chosen ? chosenValue : QVariant());
    if (IsObjectiveItem(code)) {
      objectiveListDialogClicked(1);
      return;
    }
    const int p1 = (code - 4144) / 3 + 1, p2 = (code - 4163) / 3 + 1;
    ApplyByCode(code);
    if (code >= 4144 && code <= 4159 && (code - 4144) % 3 == 0) RefreshTurret1Names(p1);
    if (code >= 4163 && code <= 4178 && (code - 4163) % 3 == 0) RefreshTurret2Names(p2);
  }
  ShowSubDialog(false, kCloseCode);
}

void FormSettings::objectiveListDialogClicked(int index) {
  const int code = currentSubDialog_;
  if (index == 1 && IsObjectiveItem(code)) {
    // The filtered list gives its last checked row; the plain one has put its
    // choice into the item already.
    auto* list = qobject_cast<DialogObjectiveList*>(Existing(kObjectiveListPopup));
    if (list && list->isVisible())
      if (auto* item = Item<CustomPushButton>("subItem", code)) {
        // Nothing ticked (the row shows what no list offers): it stays.
        const int row = list->LastCheckedRow();
        if (row >= 0) item->SetCurrentValue(list->values.value(row));
      }
    const int p = (code - 4104) / 4 + 1;
    ApplyOpticalTabArea(code);
    FillPrismChoices(p);
    SelectPrismName(p);
    ApplyOpticalTabArea(4106 + 4 * (p - 1));
  }
  ShowSubDialog(false, kCloseCode);
}

void FormSettings::objectiveDialogSelectChanged(int index) {
  Q_UNUSED(index);
  if (auto* list = qobject_cast<DialogObjectiveList*>(Existing(kObjectiveListPopup))) list->UpdateSelection();
}

void FormSettings::editDialogClicked(int index) {
  if (EditorResult(index)) return;
  const int code = currentSubDialog_;
  auto* edit = qobject_cast<DialogEdit*>(Existing(kSharedEditPopup));
  QString entered = edit ? edit->text : QString();
  if (edit && edit->password) Wipe(edit);
  if (code == kTabSystem || code == kTabFile) {
    const int tab = code;
    ShowSubDialog(false, kCloseCode);
    if (index == 1) {
      if (CurrentPasswordAccepted(entered)) UnlockMaintenance(tab);
      else if (MainWindowServices* w = GetMainWindowServices()) w->ShowMessage(SettingsText("REM_MSG_0004"), kMsgOk);
    }
    entered.fill(QLatin1Char(' '));
    return;
  }
  if (passwordAction_ != 0) {
    const int action = passwordAction_;
    ShowSubDialog(false, kCloseCode);
    if (index == 1) {
      if (CurrentPasswordAccepted(entered)) PasswordEditorAction(action);
      else if (MainWindowServices* w = GetMainWindowServices()) w->ShowMessage(SettingsText("SET_MSG_0038"), kMsgOk);
    }
    entered.fill(QLatin1Char(' '));
    return;
  }
  if (index == 1 && edit) {
    if (code == 4033) {
      // A blank or a comma cannot be part of the body's password: said, not dropped.
      if (!IsValidBodyPassword(entered) || entered.contains(QLatin1Char(' '))) {
        entered.fill(QLatin1Char(' '));
        ShowSubDialog(false, kCloseCode);
        if (MainWindowServices* w = GetMainWindowServices()) w->ShowMessage(SettingsText("SET_MSG_0105"), kMsgOk);
        return;
      }
      // The new password stays with the form; the row shows only dots.
      pendingPassword_.fill(QLatin1Char(' '));
      pendingPassword_ = entered;
      if (auto* item = Item<CustomEditButton>("subItem", 4033)) item->setText(QString(entered.size(), QChar(0x25CF)));
    } else if (auto* item = Item<CustomEditButton>("subItem", code)) {
      // A text the row cannot hold is refused under the entry, which stays
      // open with it to be corrected; nothing is taken.
      const std::optional<QString> taken = TakenEntryText(EntryRuleOf(code, IsUsbConnection()), entered);
      if (!taken) {
        edit->refusal = EntryRefusal(entered);
        edit->Layout(code);
        edit->MovePopupTo(kPlaceRightQuarter);
        edit->lineEditor->setFocus();
        return;
      }
      item->setText(*taken);
      ApplyByCode(code);
    }
  }
  entered.fill(QLatin1Char(' '));
  ShowSubDialog(false, kCloseCode);
}

void FormSettings::passwordDialogClicked(int index) {
  // The access-password dialog checks its entries and sends the new password
  // itself (SendSystemNameOrPassword); a refused entry keeps it open.
  if (index == 1)
    if (DialogBase* dialog = OwnDialog(QStringLiteral("dialogPasswordRegistration"))) {
      bool accepted = false;
      QMetaObject::invokeMethod(dialog, "Register", Qt::DirectConnection, Q_RETURN_ARG(bool, accepted));
      if (!accepted) return;
    }
  ShowSubDialog(false, kCloseCode);
}

void FormSettings::mosaInit1DialogClicked(int index) {
  if (index == 1) ApplyMovementTabArea(4291);
  ShowSubDialog(false, kCloseCode);
}

void FormSettings::mosaInit2DialogClicked(int index) {
  if (index == 1) ApplyMovementTabArea(4292);
  ShowSubDialog(false, kCloseCode);
}

// ---------------------------------------------------------------- the network search

void FormSettings::ConnectSearchJob() {
  SettingsHost* host = GetSettingsHost();
  JobARP* job = host ? host->SearchJob() : nullptr;
  if (!job) return;
  connect(job, &JobARP::findAddress, this, &FormSettings::findAddress,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  connect(job, &JobARP::jobCompleted, this, &FormSettings::jobArpCompleted,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  connect(job, &JobARP::jobProcessing, this, &FormSettings::jobArpProcessing,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

void FormSettings::FillSearchList() {
  if (searchRowsFilled) return;
  SettingsHost* host = GetSettingsHost();
  auto* list = qobject_cast<DialogList*>(Existing(kSharedListPopup));
  if (!host || !list) return;
  host->UpdateMicListName();
  const QList<NetworkDeviceInfo> found = host->MicListEntries();
  for (int i = 0; i < found.size(); ++i) {
    if (i < list->RowCount()) list->SetItem(i, found.at(i).displayText(), i, Qt::white);
    else {
      list->AddRow(found.at(i).displayText(), i);
      list->colours.last() = Qt::white;
    }
  }
  searchRowsFilled = true;
}

void FormSettings::findAddress(QString strAddress, QString strMacAddress, double dProgress) {
  Q_UNUSED(dProgress);
  SettingsHost* host = GetSettingsHost();
  auto* list = qobject_cast<DialogList*>(Existing(kSharedListPopup));
  if (currentSubDialog_ != 4041 || !host || !list) return;
  if (!host->AddMicList(strAddress, strMacAddress)) return;
  g_LogWriter.writeLine(QStringLiteral("### findAddress ") + strAddress + QLatin1Char(' ') + strMacAddress, 1);
  const QList<NetworkDeviceInfo> found = host->MicListEntries();
  if (found.isEmpty()) return;
  list->AddRow(found.last().displayText(), int(found.size()) - 1);
  list->colours.last() = Qt::white;
  list->Layout(-1);
}

void FormSettings::jobArpStarted(int iCode) { Q_UNUSED(iCode); }

void FormSettings::jobArpCompleted(int iCode, double dProgress) {
  Q_UNUSED(dProgress);
  auto* list = qobject_cast<DialogList*>(Existing(kSharedListPopup));
  if (currentSubDialog_ != 4041 || !list || iCode != 1) return;
  list->SetTitleText(SettingsText(list->RowCount() > 0 ? "SET_MSG_0018" : "SET_MSG_0019"));
  FillSearchList();
  list->Layout(-1);
}

void FormSettings::jobArpProcessing(int iComplete, int iTotal) {
  auto* list = qobject_cast<DialogList*>(Existing(kSharedListPopup));
  if (currentSubDialog_ != 4041 || !list || iTotal <= 0) return;
  list->SetTitleText(SettingsText("SET_MSG_0020").replace(QStringLiteral("%1"),
                                                          QString::number(int(iComplete * 100.0 / iTotal)) + QLatin1Char('%')));
  list->Layout(-1);
}

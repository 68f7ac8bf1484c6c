// The popups of the units that are not turrets: the two Mosa main branches,
// the LED illuminator, the epi LED and the fibre light source. Created once,
// opened over the pad that asks, refreshed while visible as the body's data
// change.
#include "MainWindow.h"

#include "ActiveLink.h"
#include "AccessoryMask.h"
#include "AppConfig.h"
#include "BranchUnits.h"
#include "DrivingState.h"
#include "FormRemoconBase.h"
#include "LogWriter.h"
#include "MainWindowTexts.h"
#include "MicSendService.h"
#include "MsgBoxRules.h"
#include "PopupRules.h"
#include "PadItems.h"
#include "PadTexts.h"
#include "QmcRecords.h"
#include "UnitPopups.h"
#include "PopupGeometry.h"

using pads::PadText;

namespace {
constexpr int kEpiLed = 22;
constexpr int kFervolux = 24;
constexpr int kBranch1 = 25;
constexpr int kBranch2 = 26;
constexpr int kBrisa = 72;

void Place(DialogBase* popup, int code, bool titleError) {
  // Laid out at creation: the title goes into its label.
  popup->SetTitle(pads::ItemTitle(code));
  popup->MovePopupTo(kPlaceRightCentre);
  popup->SetTitleError(titleError);
}
}  // namespace

void MainWindow::CreateUnitPopups() {
  const QStringList cancelOk{PadText("SET_BTN_CANCEL", "Cancel"), PadText("SET_BTN_OK", "OK")};
  auto add = [this](int code, DialogBase* popup, const QString& icon, const QStringList& captions) {
    popup->setObjectName(QStringLiteral("dialog%1").arg(code));
    popup->SetTitleIcon(icon);
    popup->SetButtonTexts(captions);
    popup->Layout(code);
    // What is tapped in them goes to the body at once.
    popup->holdWhileLocked = true;
    popup->hide();
    devicePopups_.insert(code, popup);
  };
  add(kEpiLed, new DialogEpiLed(this), SubDialogIcon(kEpiLed), cancelOk);
  add(kBrisa, new DialogBrisa(this), SubDialogIcon(kBrisa), cancelOk);
  add(kFervolux, new DialogFervolux(this), SubDialogIcon(kFervolux), cancelOk);
  const QStringList close{PadText("SET_BTN_CLOSE", "Close")};
  add(kBranch1, new DialogMosa(this), SubDialogIcon(kBranch1), close);
  add(kBranch2, new DialogMosa(this), SubDialogIcon(kBranch2), close);
}

bool MainWindow::OpenUnitPopup(DialogBase* popup, int code, FormRemoconBase* page) {
  const bool titleError = popupTitleErrors_.contains(code);
  if (auto* led = qobject_cast<DialogEpiLed*>(popup)) {
    connect(led, &DialogBase::PressedPopupButton, page, &FormRemoconBase::xpronoClicked);
    disconnect(led, &DialogEpiLed::userChangesChannel, nullptr, nullptr);
    connect(led, &DialogEpiLed::userChangesChannel, page,
            [page](int channel, bool step) { page->actions.NoteEpiLedUserChange(channel, step); });
    epiLedOpener_ = page;
    Place(led, code, titleError);
    const bool reload = !IsOfflineOrManualBody() && g_appConfig.testSupportReloadEpiLed;
    led->reloading = reload;
    led->UpdateData(true);
    led->show();
    led->raise();
    // The buttons stay off until the body has read its four channels again.
    if (reload) ReadEpiLedChannelsForPopup();
    return true;
  }
  if (auto* fibre = qobject_cast<DialogFervolux*>(popup)) {
    connect(fibre, &DialogBase::PressedPopupButton, page, &FormRemoconBase::xtuvaClicked);
    Place(fibre, code, titleError);
    fibre->UpdateData();
    fibre->show();
    fibre->raise();
    return true;
  }
  if (auto* brisa = qobject_cast<DialogBrisa*>(popup)) {
    connect(brisa, &DialogBase::PressedPopupButton, page, &FormRemoconBase::brisaClicked);
    Place(brisa, code, titleError);
    brisa->UpdateData();
    brisa->show();
    brisa->raise();
    return true;
  }
  if (auto* branch = qobject_cast<DialogMosa*>(popup)) {
    connect(branch, &DialogBase::PressedPopupButton, page, &FormRemoconBase::closeClicked);
    Place(branch, code, titleError);
    const int b = branch->Branch();
    branch->SetDrivable(g_sMetaData.iControlMode[b == 1 ? 7 : 8] != 0);
    branch->SetSubBranchPresent((ActiveAccessoryMask() & ACC_MOSA_SUB_BRANCH) != 0 && g_sMetaData.iControlMode[14] == b);
    branch->SetMirrored(b == 1 ? IsMosaBranch1Usable() : IsMosaBranch2Usable());
    branch->Refresh(true);
    branch->show();
    branch->raise();
    return true;
  }
  return false;
}

bool MainWindow::RefreshUnitPopup(DialogBase* popup) {
  if (auto* led = qobject_cast<DialogEpiLed*>(popup)) {
    led->UpdateData(false);
  } else if (auto* fibre = qobject_cast<DialogFervolux*>(popup)) {
    fibre->UpdateData();
  } else if (auto* brisa = qobject_cast<DialogBrisa*>(popup)) {
    brisa->UpdateData();
  } else if (auto* branch = qobject_cast<DialogMosa*>(popup)) {
    branch->Refresh(false);
  } else {
    return false;
  }
  return true;
}

void MainWindow::ReadEpiLedChannelsForPopup() {
  epiLedReadWaits_ = false;
  auto* led = qobject_cast<DialogEpiLed*>(devicePopups_.value(kEpiLed, nullptr));
  if (!led || !led->isVisible() || !led->reloading) return;
  // A reading behind the body's work would run unseen once the work ends:
  // it waits here, for as long as the popup waits for it.
  if (IsLinkBusy()) {
    epiLedReadWaits_ = true;
    return;
  }
  // A walk that goes out not at all (another host locks the body, none is
  // connected) or is lost leaves the popup on what the program has.
  SendToBody([](BodyQueue& frames) { frames.EpiLedReload(); }).Then(led, [led](const SendEnd& end) {
    if (!end.EditsStay() || !led->isVisible() || !led->reloading) return;
    led->reloading = false;
    led->UpdateData(true);
  });
}

void MainWindow::UnitPopupsCommandCompleted(bool isAck) {
  const QString refusal = popups::TakePopupRefusalKey(isAck);
  if (!refusal.isEmpty()) ShowMessageModeless(MainWindowText(refusal.toLatin1().constData()), kMsgOk);
  // The body's work that the reading waited for has ended: it goes now.
  if (epiLedReadWaits_) {
    ReadEpiLedChannelsForPopup();
    return;
  }
  // The epi LED's re-read has come back: its buttons work again.
  auto* led = qobject_cast<DialogEpiLed*>(devicePopups_.value(kEpiLed, nullptr));
  if (!led || !led->isVisible() || !led->reloading) return;
  led->reloading = false;
  // Cancel gives back what the popup has read, not what the program had
  // before (a change at the body's panel it had not seen among it).
  if (epiLedOpener_) epiLedOpener_->actions.TakeEpiLedSnapshot();
  led->UpdateData(true);
}

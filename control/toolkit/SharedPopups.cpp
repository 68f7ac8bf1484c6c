/*
 * Lends the same few popups to one user after another through a globally installed host. Preparing
 * a popup finds it by code, cuts the earlier users' connections and then empties it, so that
 * nothing of the last use shows or answers in the next.
 */
#include "SharedPopups.h"

#include "DialogEdit.h"
#include "DialogList.h"

namespace {
// A plain pointer without ownership: a host has to be uninstalled before it is destroyed.
SharedPopupHost* g_host = nullptr;
}  // namespace

void SetSharedPopupHost(SharedPopupHost* host) { g_host = host; }
SharedPopupHost* GetSharedPopupHost() { return g_host; }

void DropPopupUsers(DialogBase* popup) {
  if (!popup) return;
  // A hold was for the earlier user's taps.
  popup->Release();
  // A null receiver and slot match every connection to this signal, whoever made it.
  QObject::disconnect(popup, &DialogBase::PressedPopupButton, nullptr, nullptr);
  if (auto* list = qobject_cast<DialogList*>(popup)) {
    QObject::disconnect(list, &DialogList::selectChanged, nullptr, nullptr);
    QObject::disconnect(list, &DialogList::pageChanged, nullptr, nullptr);
    QObject::disconnect(list, &DialogList::TapAndHoldPopupButton, nullptr, nullptr);
    QObject::disconnect(list, &DialogList::subButtonClicked, nullptr, nullptr);
  }
  // The popups that open popups of their own report them by this signal.
  if (popup->metaObject()->indexOfSignal("subDialogOpened(bool,int)") >= 0)
    QObject::disconnect(popup, SIGNAL(subDialogOpened(bool,int)), nullptr, nullptr);
}

void ResetSharedPopup(DialogBase* popup) {
  if (!popup) return;
  // Comes first, so that signals sent while the popup is emptied no longer reach the earlier user.
  DropPopupUsers(popup);
  if (auto* list = qobject_cast<DialogList*>(popup)) {
    list->SetTitleText(QString());
    list->SetTitleIcon(QString());
    // The value of kDefaultListRows, which includes the single-choice bit.
    list->rowDesignCode = 0x2020100000000100ULL;
    list->subButtonMask = 0;
    list->rowsPassive = false;
    list->ClearItems();
  } else if (auto* edit = qobject_cast<DialogEdit*>(popup)) {
    edit->SetTitleText(QString());
    edit->labelText.clear();
    edit->SetValidator(nullptr);
    edit->ClearText();
    edit->lineEditor->clear();
  }
}

OwnedSharedPopups::OwnedSharedPopups(QWidget* parent) : list(parent), edit(parent) {
  for (DialogBase* d : {static_cast<DialogBase*>(&list), static_cast<DialogBase*>(&edit)}) {
    // Lets the popups be shown and laid out without appearing on the screen.
    d->setAttribute(Qt::WA_DontShowOnScreen);
    d->hide();
  }
}

DialogBase* OwnedSharedPopups::GetSubDialog(int code) const {
  if (code == kSharedListPopup) return const_cast<DialogList*>(&list);
  if (code == kSharedEditPopup) return const_cast<DialogEdit*>(&edit);
  return nullptr;
}

DialogBase* OwnedSharedPopups::PrepareSubDialog(int code) {
  DialogBase* d = GetSubDialog(code);
  // For a code other than 110 or 111 d is null, which the reset ignores.
  ResetSharedPopup(d);
  return d;
}

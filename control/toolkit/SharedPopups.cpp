#include "SharedPopups.h"

#include "DialogEdit.h"
#include "DialogList.h"

namespace {
SharedPopupHost* g_host = nullptr;
}  // namespace

void SetSharedPopupHost(SharedPopupHost* host) { g_host = host; }
SharedPopupHost* GetSharedPopupHost() { return g_host; }

void ResetSharedPopup(DialogBase* popup) {
  if (!popup) return;
  QObject::disconnect(popup, &DialogBase::PressedPopupButton, nullptr, nullptr);
  if (auto* list = qobject_cast<DialogList*>(popup)) {
    QObject::disconnect(list, &DialogList::selectChanged, nullptr, nullptr);
    QObject::disconnect(list, &DialogList::pageChanged, nullptr, nullptr);
    QObject::disconnect(list, &DialogList::TapAndHoldPopupButton, nullptr, nullptr);
    list->SetTitleText(QString());
    list->rowDesignCode = 0x2020100000000100ULL;
    list->ClearItems();
  } else if (auto* edit = qobject_cast<DialogEdit*>(popup)) {
    edit->SetTitleText(QString());
    edit->labelText.clear();
    edit->SetValidator(nullptr);
    edit->ClearText();
    edit->lineEditor->clear();
  }
}

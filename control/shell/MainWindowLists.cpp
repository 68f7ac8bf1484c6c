// The shared list popups: the mode list (74, also 83), the position list
// (1011), the display list (104), and the objective and program-function
// lists (112, 113) with their filters. Created once; the forms take them by
// code and wire them each time (PrepareSubDialog drops the earlier users).
#include "MainWindow.h"

#include "DialogChoiceLists.h"
#include "DialogModeList.h"
#include "PadTexts.h"
#include "DesignCode.h"

using pads::PadText;

namespace {}  // namespace

void MainWindow::CreateListPopups() {
  auto add = [this](int code, DialogBase* popup) {
    popup->setObjectName(QStringLiteral("dialog%1").arg(code));
    popup->hide();
    devicePopups_.insert(code, popup);
  };
  auto* modes = new DialogModeList(this);
  modes->rowDesignCode = kChoiceRows;
  add(74, modes);
  devicePopups_.insert(83, modes);
  // The mode editor serves both of its codes.
  if (DialogBase* editor = devicePopups_.value(82, nullptr)) devicePopups_.insert(103, editor);
  auto* display = new DialogDisplayList(this);
  display->SetButtonTexts({PadText("SET_BTN_CLOSE", "Close"), PadText("LST_BTN_EDIT", "Edit"),
                           PadText("LST_BTN_APPLY", "Apply")});
  display->rowDesignCode = 0x2020100000000100ULL;
  display->subButtonMask = 0;
  add(104, display);
  const QStringList cancelOk{PadText("SET_BTN_CANCEL", "Cancel"), PadText("SET_BTN_OK", "OK")};
  for (const auto& [code, list] : {std::pair<int, DialogRefineList*>{112, new DialogObjectiveList(this)},
                                   std::pair<int, DialogRefineList*>{113, new DialogPrgFuncList(this)}}) {
    list->SetButtonTexts(cancelOk);
    list->rowDesignCode = kChoiceRows;
    list->subButtonMask = 0;
    add(code, list);
  }
  add(1011, new DialogXYZList(this));
}

void MainWindow::ResetListPopup(DialogBase* popup, int code) {
  if (code != 112 && code != 113) return;
  if (auto* list = qobject_cast<DialogRefineList*>(popup)) {
    // A new user starts without the popups the last one left open.
    list->HideAll();
    list->SetTitleText(QString());
    list->ClearItems();
  }
}

void MainWindow::HideListPopups() {
  for (int code : {112, 113})
    if (auto* list = qobject_cast<DialogRefineList*>(devicePopups_.value(code, nullptr))) list->HideAll();
}

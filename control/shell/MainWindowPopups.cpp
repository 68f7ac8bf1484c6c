// The shared device popups of the main window: created once, handed to the
// pad that opens one, refreshed while visible and hidden with the others.
#include "MainWindow.h"

#include "AppConfig.h"
#include "DialogCheckFlSetting.h"
#include "DialogCrop.h"
#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogList.h"
#include "DialogMode.h"
#include "DialogPositionSettings.h"
#include "DialogLight.h"
#include "DialogTurret.h"
#include "DialogTurretList.h"
#include "FormRemoconBase.h"
#include "FormSettings.h"
#include "LogWriter.h"
#include "OpenPopup.h"
#include "PadListDialogs.h"
#include "PadItems.h"
#include "PadTexts.h"
#include "PopupGeometry.h"
#include "PopupRules.h"
#include "SharedPopups.h"

using pads::PadText;
using pads::StatusIconFor;

namespace {
constexpr int kLampCode = 18;
constexpr int kEpiPathCode = 125;
}  // namespace

void MainWindow::CreateDevicePopups() {
  popups::SetLinkBusyCheck([this] { return BodyAtWork(); });
  const bool phone = g_iScreenType >= 2;
  for (int code : popups::TurretItemCodes()) {
    DialogTurretBase* popup = phone ? static_cast<DialogTurretBase*>(new DialogTurretList(this))
                                    : static_cast<DialogTurretBase*>(new DialogTurret(this));
    popup->setObjectName(QStringLiteral("dialog%1").arg(code));
    popup->SetButtonTexts({PadText("SET_BTN_CLOSE", "Close")});
    popup->SetPositionCount(popups::FindTurretUnit(code)->positions);
    // A position tapped goes to the body at once.
    popup->holdWhileLocked = true;
    popup->hide();
    devicePopups_.insert(code, popup);
  }
  DialogLightBase* lamp = phone ? static_cast<DialogLightBase*>(new DialogLightList(this))
                                : static_cast<DialogLightBase*>(new DialogLight(this));
  lamp->setObjectName(QStringLiteral("dialog%1").arg(kLampCode));
  lamp->SetTitleIcon(SubDialogIcon(kLampCode));
  lamp->SetButtonTexts({PadText("SET_BTN_CANCEL", "Cancel"), PadText("SET_BTN_OK", "OK")});
  lamp->Layout(kLampCode);
  lamp->holdWhileLocked = true;
  lamp->hide();
  devicePopups_.insert(kLampCode, lamp);
  auto* epiPath = new DialogCheckFlSetting(this);
  epiPath->setObjectName(QStringLiteral("dialog%1").arg(kEpiPathCode));
  epiPath->SetButtonTexts({PadText("SET_BTN_CANCEL", "Cancel"), PadText("SET_BTN_OK", "OK")});
  epiPath->hide();
  devicePopups_.insert(kEpiPathCode, epiPath);
  // The camera's crop dialog for the settings form and the stage page.
  auto* crop = new DialogCrop(this);
  crop->setObjectName(QStringLiteral("dialog%1").arg(settings::kCropPopup));
  crop->SetButtonTexts({PadText("SET_BTN_CANCEL", "Cancel"), PadText("SET_BTN_OK", "OK")});
  crop->hide();
  devicePopups_.insert(settings::kCropPopup, crop);

  // The shared list and text entry that the mode editor's rows borrow.
  auto* list = new DialogList(this);
  list->setObjectName(QStringLiteral("dialog%1").arg(kSharedListPopup));
  list->hide();
  devicePopups_.insert(kSharedListPopup, list);
  auto* entry = new DialogEdit(this);
  entry->setObjectName(QStringLiteral("dialog%1").arg(kSharedEditPopup));
  entry->SetButtonTexts({PadText("SET_BTN_CANCEL", "Cancel"), PadText("SET_BTN_OK", "OK")});
  entry->hide();
  // One line high: the frame's own size would leave a box taller than the
  // window once its note lines are added.
  entry->Layout(0);
  entry->resize(entry->width(), entry->height() - entry->contentRect.height() + Scaled(60, DialogScale()));
  devicePopups_.insert(kSharedEditPopup, entry);
  auto* modeEditor = new DialogMode(this);
  modeEditor->setObjectName(QStringLiteral("dialog%1").arg(pads::kModeEditorCode));
  modeEditor->SetButtonTexts({PadText("SET_BTN_CANCEL", "Cancel"), PadText("SET_BTN_SAVE", "Save")});
  modeEditor->hide();
  devicePopups_.insert(pads::kModeEditorCode, modeEditor);
  CreatePositionDialogs();
  CreateUnitPopups();
  CreateListPopups();
  SetSharedPopupHost(this);
}

QString MainWindow::SubDialogIcon(int code) {
  switch (code) {
    case 5: return QStringLiteral("Nosepiece.png");
    case 6: return QStringLiteral("Condenser.png");
    case 7: return QStringLiteral("FL1.png");
    case 9: return QStringLiteral("FL2.png");
    case 11: return QStringLiteral("BA1.png");
    case 12: return QStringLiteral("BA2.png");
    case 13: return QStringLiteral("LightPath.png");
    case 14: return QStringLiteral("ExPh.png");
    case 18: return QStringLiteral("DIA_LED_Intensity.png");
    case 22: case 24: case 72: return QStringLiteral("Fervolux_Pos.png");
    case 25: return QStringLiteral("Mosa1.png");
    case 26: return QStringLiteral("Mosa2.png");
    default: return QString();
  }
}

void MainWindow::CreatePositionDialogs() {
  const QStringList cancelOk{PadText("SET_BTN_CANCEL", "Cancel"), PadText("SET_BTN_OK", "OK")};
  // The per-position settings a long press on a turret popup opens; they
  // borrow the shared list and text entry.
  const QList<QPair<int, DialogPositionBase*>> settings{{107, new DialogObjective(this)},
                                                        {108, new DialogFilter(this)},
                                                        {109, new DialogOptics(this)}};
  for (const auto& [code, dialog] : settings) {
    dialog->setObjectName(QStringLiteral("dialog%1").arg(code));
    dialog->SetButtonTexts(cancelOk);
    // Their OK goes to the body at once.
    dialog->holdWhileLocked = true;
    dialog->hide();
    devicePopups_.insert(code, dialog);
  }
}

DialogBase* MainWindow::PrepareSubDialog(int code) {
  if (code > 1011) return nullptr;
  DialogBase* popup = devicePopups_.value(code, nullptr);
  if (!popup) return nullptr;
  // The camera forms keep their wiring over the whole run.
  const bool keepUsers = ExecType == kExecAssistCamera || ExecType == kExecAssistGuide;
  if (!keepUsers) DropPopupUsers(popup);
  if (code == kSharedListPopup || code == kSharedEditPopup) ResetSharedPopup(popup);
  // The white-balance button is the settings form's: it sets it again each time.
  if (auto* crop = qobject_cast<DialogCrop*>(popup)) crop->whiteBalance = false;
  ResetListPopup(popup, code);
  return popup;
}

bool MainWindow::OpenPopup(int code, FormRemoconBase* page) {
  // The password question in front of the settings form.
  if (code == pads::kPasswordCode) return OpenSettingsPassword(page);
  DialogBase* popup = devicePopups_.value(code, nullptr);
  if (!popup || !page) {
    g_LogWriter.writeLine(QStringLiteral("MainWindow::OpenPopup(%1) no popup").arg(code), 2);
    return false;
  }
  // The earlier user's connections go first.
  DropPopupUsers(popup);
  if (auto* turret = qobject_cast<DialogTurretBase*>(popup)) {
    connect(turret, &DialogBase::PressedPopupButton, page, &FormRemoconBase::closeClicked);
    connect(turret, &DialogTurretBase::subDialogOpened, page,
            [page](bool opened, int nested) { page->nestedSubDialog = opened ? nested : -1; });
    popups::ShowTurretPopup(turret, code, pads::ItemTitle(code), StatusIconFor(code), popupTitleErrors_.contains(code),
                            page->ModePositionsForItem(code));
  } else if (auto* lamp = qobject_cast<DialogLightBase*>(popup)) {
    connect(lamp, &DialogBase::PressedPopupButton, page, &FormRemoconBase::diaLampClicked);
    disconnect(lamp, &DialogLightBase::userChangesLamp, nullptr, nullptr);
    connect(lamp, &DialogLightBase::userChangesLamp, page,
            [page](bool level, bool switchToo) { page->actions.NoteLampUserChange(level, switchToo); });
    popups::ShowLampPopup(lamp, code, pads::ItemTitle(code), popupTitleErrors_.contains(code));
  } else if (auto* epiPath = qobject_cast<DialogCheckFlSetting*>(popup)) {
    // The pads edit the Epi-FL check's setting (index 0) and read the choice on OK.
    connect(epiPath, &DialogBase::PressedPopupButton, page,
            [page, epiPath](int index) { page->checkFlSettingDialogClicked(index, epiPath->selectedValue); });
    epiPath->Prepare(PadText("REM_ITM_0014", "EPI Optical Path"), 0, g_appConfig.checkModeEpiLightpath[0]);
    epiPath->MovePopupTo(kPlaceRightCentre);
    epiPath->Layout(0);
    epiPath->show();
    epiPath->raise();
  } else if (auto* editor = qobject_cast<DialogMode*>(popup)) {
    connect(editor, &DialogBase::PressedPopupButton, page, [page, editor](int index) {
      page->modeEditorClicked(editor, index);
    });
    connect(editor, &DialogMode::subDialogOpened, page,
            [page](bool opened, int nested) { page->nestedSubDialog = opened ? nested : -1; });
    page->OpenModeEditor(editor);
  } else if (OpenUnitPopup(popup, code, page)) {
  } else {
    // The shared list and text entry open only from the popups that borrow them.
    return false;
  }
  return true;
}

void MainWindow::SetPopupTitleError(int code, bool on) {
  if (on) popupTitleErrors_.insert(code);
  else popupTitleErrors_.remove(code);
  if (DialogBase* popup = devicePopups_.value(code, nullptr)) popup->SetTitleError(on);
}

void MainWindow::RefreshPopup(int code) {
  DialogBase* popup = devicePopups_.value(code, nullptr);
  if (!popup || !popup->isVisible()) return;
  if (auto* turret = qobject_cast<DialogTurretBase*>(popup)) {
    turret->SetTitleIcon(StatusIconFor(code));
    turret->UpdatePositions();
  } else if (auto* lamp = qobject_cast<DialogLightBase*>(popup)) {
    lamp->LoadValue();
  } else {
    RefreshUnitPopup(popup);
  }
}

void MainWindow::HideDevicePopups() {
  HideListPopups();
  const bool keepUsers = ExecType == kExecAssistCamera || ExecType == kExecAssistGuide;
  for (DialogBase* popup : std::as_const(devicePopups_)) {
    if (!keepUsers) DropPopupUsers(popup);
    if (auto* turret = qobject_cast<DialogTurretBase*>(popup)) {
      // A list open in the settings dialog closes first, then the dialog.
      turret->ShowOpticsDialog(false, 0);
      turret->ShowOpticsDialog(false, 0);
    }
    popup->hide();
  }
}

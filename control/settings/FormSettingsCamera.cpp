// The Assist Camera and Illuminator tabs: the assist camera's frame rate,
// the folder its pictures go to and its crop rectangles (through the crop
// dialog over the live picture); the Brisa illuminator's mode and trigger.
#include <QRect>
#include <QScrollArea>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "AppConfig.h"
#include "CameraServices.h"
#include "CustomControls.h"
#include "DataFolders.h"
#include "DialogCrop.h"
#include "FormScale.h"
#include "FormSettings.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "Settings.h"
#include "SettingsHost.h"
#include "SettingsParts.h"
#include "SharedPopups.h"
#include "DesignCode.h"
#include "PopupGeometry.h"
#include "SettingsNotWritten.h"

using namespace settings;

namespace {

// With no camera service registered this reads as closed, so the rows that depend on it are greyed
// instead of a null pointer being followed.
bool CameraOpen() {
  CameraServices* camera = GetCameraServices();
  return camera && camera->IsAssistCameraOpen();
}

// The same test greys the folder row in RefreshAssistCameraTab and stops ApplyAssistCameraTabArea
// before the chooser, so both places must keep agreeing on it.
bool FolderFixed() { return ExecType == kExecDefault || ExecType == kExecQm88; }

// The list is evaluated when the tab is built: 1, 3 and 5 as a rule, with 10, 15 and 30 added
// under testCameraExtend.
QList<Choice> FrameRates() {
  QList<Choice> rates{{QStringLiteral("1.0"), 1.0}, {QStringLiteral("3.0"), 3.0}, {QStringLiteral("5.0"), 5.0}};
  if (g_appConfig.testCameraExtend)
    rates << Choice{QStringLiteral("10.0"), 10.0} << Choice{QStringLiteral("15.0"), 15.0}
          << Choice{QStringLiteral("30.0"), 30.0};
  return rates;
}

// Gives null when there is no popup host or the popup is not a DialogCrop, so callers test the
// result. Unlike OpenCropDialog it asks for the existing dialog through GetSubDialog and prepares
// nothing.
DialogCrop* CropDialog() {
  SharedPopupHost* popups = GetSharedPopupHost();
  return popups ? qobject_cast<DialogCrop*>(popups->GetSubDialog(kCropPopup)) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- Assist Camera

void FormSettings::BuildAssistCameraTabArea(QWidget* area, QScrollArea* clip) {
  AddGroupLabel(4387, QString(), area, clip);
  AddRowLabel(4388, QString(), area, clip);
  AddChoiceItem(4388, FrameRates(), area);
  AddRowLabel(4389, QString(), area, clip);
  AddButtonItem(4389, QString(), kTextLeftMiddle, area, clip);
  AddRowLabel(4390, QString(), area, clip);
  AddButtonItem(4390, QString(), kTextCentred, area, clip);
  AddGroupSeparator(4387, area, clip);
}

void FormSettings::LayoutAssistCameraTabArea() {
  int y = 0;
  PlaceGroupHeader(4387, y);
  PlaceAddressRows(4388, 4390, y);
  // Insets the folder text by S(8) on both sides. If S(8) is 8, a width of 100 leaves 84 for the
  // text; a width of 10 would give -6, which the max turns into 0.
  if (DesignBase* folder = Skin("subItem", 4389))
    folder->textRect = QRect(S(8), 0, std::max(0, folder->width() - 2 * S(8)), folder->height());
  PlaceGroupSeparator(4387, y);
  FinishTabLayout(kTabAssistCamera, y);
}

void FormSettings::RefreshAssistCameraTab() {
  SetItemValueFloat(4388, g_appConfig.acquisitionFrameRate, -1);
  QString folder = g_appConfig.cameraDestination;
  // Only the displayed text is replaced here; g_appConfig.cameraDestination keeps its value under
  // both fixed modes.
  if (ExecType == kExecQm88) folder = QStringLiteral("INT/Ka7AssistCam");
  else if (ExecType == kExecDefault) folder.clear();
  SetItemLabel(4389, folder);
  const bool open = CameraOpen();
  // Frame rate and crop need an open camera, while the folder row depends on the execution type
  // alone.
  SetItemEnabled(4388, open);
  SetItemEnabled(4390, open);
  SetItemEnabled(4389, !FolderFixed());
}

// A new frame rate only raises settingsChangedFlag, whereas a chosen folder is saved on the spot.
// The crop button's code 4390 falls through to the return, since its result arrives through
// cropDialogClicked.
void FormSettings::ApplyAssistCameraTabArea(int code) {
  if (code == 4388) {
    const float rate = GetItemVariant(4388).toFloat();
    // An invalid variant converts to 0.0, so without the validity test an empty selection would be
    // stored as a rate of zero.
    if (GetItemVariant(4388).isValid() && rate != g_appConfig.acquisitionFrameRate) {
      g_appConfig.acquisitionFrameRate = rate;
      settingsChangedFlag = true;
    }
    return;
  }
  if (code != 4389 || FolderFixed()) return;
  SettingsHost* host = GetSettingsHost();
  // A missing host gives an empty string, which then takes the same way out as a cancelled
  // chooser.
  const QString chosen = host ? host->ChooseFolder(g_appConfig.cameraDestination) : QString();
  if (chosen.isEmpty()) return;  // cancelled: nothing changes
  if (chosen != g_appConfig.cameraDestination) {
    g_appConfig.cameraDestination = chosen;
    settingsChangedFlag = true;
    cameraFolderChangedFlag = true;
    SetItemLabel(4389, chosen);
  }
  // The flag may already be up from an earlier frame rate change, so picking the same folder again
  // still writes those pending settings.
  if (settingsChangedFlag) {
    SaveTellingTheUser([] { SaveSystemSettings(GetIniFilePath()); });
    settingsChangedFlag = false;
  }
  // The flag drops before the folder is created, so a failure is reported once. The new path stays
  // in g_appConfig even then.
  if (cameraFolderChangedFlag) {
    cameraFolderChangedFlag = false;
    if (!MakePath(g_appConfig.cameraDestination))
      if (MainWindowServices* w = GetMainWindowServices()) w->ShowMessage(SettingsText("SET_MSG_0009"), kMsgOk);
  }
}

// The dialog must know which lens case applies before its rectangle is picked, and must have the
// rectangle before matchCropIndex runs. The result comes back through cropDialogClicked.
void FormSettings::OpenCropDialog() {
  SharedPopupHost* popups = GetSharedPopupHost();
  auto* crop = popups ? qobject_cast<DialogCrop*>(popups->PrepareSubDialog(kCropPopup)) : nullptr;
  if (!crop) {
    ShowSubDialog(false, kCloseCode);
    return;
  }
  // Started only once the dialog is at hand, so the early return above leaves the camera alone.
  // cropDialogClicked holds the matching stop.
  if (SettingsHost* host = GetSettingsHost()) host->ControlCamera(CAMERA_CONTROL_START);
  if (CameraServices* camera = GetCameraServices()) camera->ClearCameraOutputRect();
  connect(crop, &DialogBase::PressedPopupButton, this, &FormSettings::cropDialogClicked);
  // Its OK waits for Send, as the form's rows do: not held under a lock.
  crop->holdWhileLocked = false;
  crop->SetTitleText(SettingsText("SET_ITM_0097"));
  crop->bertrand = g_sData.iBertrandLens == 1;
  // Taken from the edit copy, so a crop that was accepted earlier but not yet sent shows up again
  // when the dialog is reopened.
  crop->cropRect = crop->bertrand ? editDedicated.rCropBertrand : editDedicated.rCrop;
  crop->matchCropIndex();
  crop->whiteBalance = true;
  crop->MovePopupTo(kPlaceCentred);
  crop->Layout(4390);
  crop->show();
  crop->raise();
}

// Every button stops the camera and closes the dialog, but only index 1 stores the rectangle.
void FormSettings::cropDialogClicked(int index) {
  if (SettingsHost* host = GetSettingsHost()) host->ControlCamera(CAMERA_CONTROL_STOP);
  DialogCrop* crop = CropDialog();
  const bool second = crop && crop->bertrand;
  // The lens case and the rectangle are copied out before ShowSubDialog closes the popup;
  // afterwards the pointer is only tested for null.
  const QRect chosen = crop ? crop->cropRect : QRect();
  ShowSubDialog(false, kCloseCode);
  if (index == 1 && crop) {
    (second ? editDedicated.rCropBertrand : editDedicated.rCrop) = chosen;
    // One mask bit covers both rectangles, whichever of the two was changed.
    editDedicated.uiDedicatedUsageMask |= QMC_DEDICATED_MASK_CROP;
  }
  // Needed after a cancel too, because OpenCropDialog cleared the output rectangle on the way in.
  if (CameraServices* camera = GetCameraServices()) camera->UpdateCameraOutputSize();
}

// Pictures that arrive while the crop dialog is not the current sub dialog are dropped.
void FormSettings::ForwardCameraImage(const QPixmap& picture) {
  if (currentSubDialog_ != 4390) return;
  if (DialogCrop* crop = CropDialog()) crop->setImage(picture);
}

void FormSettings::RefreshCropDialog() {
  if (currentSubDialog_ != 4390) return;
  if (DialogCrop* crop = CropDialog(); crop && crop->isVisible()) crop->UpdateBertrandLens();
}

// ---------------------------------------------------------------- Illuminator

void FormSettings::BuildIlluminatorTabArea(QWidget* area, QScrollArea* clip) {
  AddGroupLabel(4391, QString(), area, clip);
  AddRowLabel(4392, QString(), area, clip);
  AddChoiceItem(4392, {{QStringLiteral("Sync"), 0}, {QStringLiteral("Async"), 1}}, area);
  AddRowLabel(4393, QString(), area, clip);
  AddChoiceItem(4393, {{QStringLiteral("Disable"), 0}, {QStringLiteral("Enable"), 1}}, area);
  AddGroupSeparator(4391, area, clip);
}

void FormSettings::LayoutIlluminatorTabArea() {
  int y = 0;
  PlaceGroupHeader(4391, y);
  PlaceAddressRows(4392, 4393, y);
  PlaceGroupSeparator(4391, y);
  FinishTabLayout(kTabIlluminator, y);
}

void FormSettings::RefreshIlluminatorTabArea() {
  LayoutIlluminatorTabArea();
  SetItemValue(4392, editDedicated.iSet1238, 0);
  SetItemValue(4393, editDedicated.iSet123C, 0);
}

// Each row marks its own bit in the second usage mask. Choosing Async, for example, puts 1 into
// iSet1238 and sets only the 1238 bit; other codes change nothing.
void FormSettings::ApplyIlluminatorTabArea(int code) {
  if (code == 4392) {
    editDedicated.iSet1238 = GetItemValue(4392);
    editDedicated.uiDedicatedUsageMask2 |= QMC_DEDICATED_MASK2_1238;
  } else if (code == 4393) {
    editDedicated.iSet123C = GetItemValue(4393);
    editDedicated.uiDedicatedUsageMask2 |= QMC_DEDICATED_MASK2_123C;
  }
}

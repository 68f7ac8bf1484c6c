// The wizard's camera and crop dialogs: the camera's settings over its live
// picture, and the crop rectangle of the normal or the Bertrand view, which
// goes to the body as system data (offline and on the manual body it is only
// kept here).
#include "ActiveLink.h"
#include "AgUtilities.h"
#include "DialogCamera.h"
#include "DialogCrop.h"
#include "FormAssistWizard.h"
#include "FormScale.h"
#include "LanguageTable.h"
#include "MicSendService.h"
#include "PopupGeometry.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SendEndText.h"
#include "WizardHost.h"
#include "PopupGeometry.h"

namespace {

// The crop rectangle the dialog edits: the Bertrand one while the lens is in.
bool BertrandLensIn() { return g_sData.iBertrandLens == 1; }

}  // namespace

// Makes both dialogs once, hidden, as children of the wizard, which deletes them with itself. Both
// report to popupButtonClicked, which tells them apart by the shown flags and not by the sender.
void FormAssistWizard::MakeCameraDialogs() {
  cameraDialog_ = new DialogCamera(this);
  cameraDialog_->setObjectName(QStringLiteral("WizardCameraDialog"));
  cropDialog_ = new DialogCrop(this);
  cropDialog_->setObjectName(QStringLiteral("WizardCropDialog"));
  cropDialog_->guideLanguage = true;
  // Its buttons go to the body at once.
  cropDialog_->holdWhileLocked = true;
  for (DialogBase* d : {static_cast<DialogBase*>(cameraDialog_), static_cast<DialogBase*>(cropDialog_)}) {
    d->hide();
    connect(d, &DialogBase::PressedPopupButton, this, &FormAssistWizard::popupButtonClicked);
  }
}

DialogBase* FormAssistWizard::CameraDialog() const { return cameraDialog_; }
DialogBase* FormAssistWizard::CropDialog() const { return cropDialog_; }

void FormAssistWizard::OpenCameraDialog() {
  if (!cameraDialog_) return;
  // ShowDialogImage and popupButtonClicked go by this flag, not by the widget's visibility, so it
  // has to change together with show() and hide().
  cameraDialogShown_ = true;
  UpdatePageCover();
  DialogCamera* d = cameraDialog_;
  d->SetTitle(AssistText(QStringLiteral("ASS1016")));
  d->resize(S(820), S(546));
  d->SetButtonTexts({AssistText(QStringLiteral("SET_BTN_OK"))});
  d->SetBackColor(QColor(90, 70, 70));
  d->MovePopupTo(kPlaceCentred);
  if (WizardHost* host = GetWizardHost()) host->UpdateAssistCameraOverlay(true);
  d->Layout(0);
  d->show();
  d->raise();
}

void FormAssistWizard::CameraDialogResult(int) { HideCameraDialog(); }

void FormAssistWizard::HideCameraDialog() {
  if (cameraDialog_) cameraDialog_->hide();
  cameraDialogShown_ = false;
}

void FormAssistWizard::OpenCropDialog() {
  if (!cropDialog_) return;
  cropDialogShown_ = true;
  UpdatePageCover();
  DialogCrop* d = cropDialog_;
  d->SetTitle(AssistText(QStringLiteral("ASS1017")));
  d->SetButtonTexts({AssistText(QStringLiteral("SET_BTN_CANCEL")), AssistText(QStringLiteral("SET_BTN_OK"))});
  // CropDialogResult goes by this flag and not by the lens, so the rectangle is written back to
  // the view the dialog was editing.
  d->bertrand = BertrandLensIn();
  d->cropRect = d->bertrand ? g_sDedicated.rCropBertrand : g_sDedicated.rCrop;
  d->matchCropIndex();
  d->MovePopupTo(kPlaceCentred);
  WizardHost* host = GetWizardHost();
  if (host) {
    // The output rectangle stays cleared while the dialog is up; CropDialogResult, Leave and the
    // cover codes call UpdateCameraOutputSize when it closes.
    host->ClearCameraOutputRect();
    host->UpdateAssistCameraOverlay(true);
  }
  d->Layout(0);
  d->show();
  d->raise();
}

void FormAssistWizard::CropDialogResult(int index) {
  DialogCrop* d = cropDialog_;
  if (d) d->hide();
  cropDialogShown_ = false;
  // Indices follow the order of SetButtonTexts: 0 is cancel and 1 is OK.
  const bool chosen = index == 1 && d;
  const bool bertrand = chosen && d->bertrand;
  const QRect rect = chosen ? d->cropRect : QRect();
  // The values are captured by copy because this may run only at the body's answer, when the call
  // has returned and the dialog may hold another rectangle.
  auto take = [chosen, bertrand, rect] {
    if (!chosen) return;
    if (bertrand)
      g_sDedicated.rCropBertrand = rect;
    else
      g_sDedicated.rCrop = rect;
  };
  WizardHost* host = GetWizardHost();
  // Here no answer is awaited, so the choice is stored at once, before the host updates its output
  // size.
  if (g_bOffline || g_iBodyModel == 2) take();
  if (host) {
    host->UpdateCameraOutputSize();
    host->UpdateAssistCameraOverlay(true);
  }
  if (g_bOffline || g_iBodyModel == 2) return;
  // Cancel sends the rectangles as well: the body keeps what the program
  // shows. A choice is the program's once the body has answered it.
  QmcDedicated change = g_sDedicated;
  // The conditional selects the member to write: a Bertrand edit changes rCropBertrand, and rCrop
  // goes out as copied.
  if (chosen) (bertrand ? change.rCropBertrand : change.rCrop) = rect;
  // The copy brings its old mask bits along; both masks are set anew so that only the crop is
  // marked for this send.
  change.uiDedicatedUsageMask = QMC_DEDICATED_MASK_CROP;
  change.uiDedicatedUsageMask2 = 0;
  SendToBody([&change](BodyQueue& frames) { frames.Dedicated(change); })
      .Taking(take)
      .Then(nullptr, [](const SendEnd& end) {
        if (!end.Taken()) {
          SaySendEnd(end, {});
          return;
        }
        // The host is fetched again because the answer comes later, when the earlier pointer may
        // no longer hold.
        if (WizardHost* now = GetWizardHost()) {
          now->UpdateCameraOutputSize();
          now->UpdateAssistCameraOverlay(true);
        }
      });
}

bool FormAssistWizard::HideCropDialog() {
  // The state before hiding is returned, so that callers renew the camera output only when the
  // crop dialog was really open.
  const bool shown = cropDialogShown_;
  if (cropDialog_) cropDialog_->hide();
  cropDialogShown_ = false;
  return shown;
}

void FormAssistWizard::ShowDialogImage(const QPixmap& pixmap) {
  // A frame goes to one dialog at most, the camera dialog first; with neither up it is dropped.
  if (cameraDialogShown_ && cameraDialog_)
    cameraDialog_->setImage(pixmap);
  else if (cropDialogShown_ && cropDialog_)
    cropDialog_->setImage(pixmap);
}

void FormAssistWizard::checkBertrandLens() {
  if (cropDialogShown_ && cropDialog_) cropDialog_->UpdateBertrandLens();
}

void FormAssistWizard::refreshCropDialog() {
  if (!cropDialogShown_ || !cropDialog_) return;
  if (WizardHost* host = GetWizardHost()) host->ClearCameraOutputRect();
  DialogCrop* d = cropDialog_;
  d->bertrand = BertrandLensIn();
  // The stored rectangle replaces the one in the dialog, so a change not yet confirmed there is
  // lost.
  d->cropRect = d->bertrand ? g_sDedicated.rCropBertrand : g_sDedicated.rCrop;
  d->matchCropIndex();
  d->refreshCrop();
}

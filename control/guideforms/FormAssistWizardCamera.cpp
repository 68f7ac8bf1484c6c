// The wizard's camera and crop dialogs. This program has no assist-camera
// dialogs yet: the camera is never open, so their buttons never show.
#include "FormAssistWizard.h"

void FormAssistWizard::MakeCameraDialogs() {}
DialogBase* FormAssistWizard::CameraDialog() const { return nullptr; }
DialogBase* FormAssistWizard::CropDialog() const { return nullptr; }
void FormAssistWizard::OpenCameraDialog() {}
void FormAssistWizard::OpenCropDialog() {}
void FormAssistWizard::CameraDialogResult(int) { cameraDialogShown_ = false; }
void FormAssistWizard::CropDialogResult(int) { cropDialogShown_ = false; }
void FormAssistWizard::HideCameraDialog() { cameraDialogShown_ = false; }
bool FormAssistWizard::HideCropDialog() {
  const bool shown = cropDialogShown_;
  cropDialogShown_ = false;
  return shown;
}
void FormAssistWizard::ShowDialogImage(const QPixmap&) {}
void FormAssistWizard::checkBertrandLens() {}
void FormAssistWizard::refreshCropDialog() {}

// The stage page's camera: the live picture under the track pad in pad view.
#include "FormXYZ.h"

#include "FrameStage.h"

void FormXYZ::SetCameraImage(const QPixmap* picture) {
  if (actions.captureBusy && picture) {
    SaveCapture(*picture);
    return;
  }
  if (pad_ && (!picture || ViewMode() == 0)) pad_->SetBackgroundPixmap(picture);
  if (picture) SaveCapture(*picture);
}

void FormXYZ::UpdateCameraAreaButton() {}

void FormXYZ::RefreshCameraDialog() {}

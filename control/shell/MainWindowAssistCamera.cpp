// The assist-camera form (6000) in the main window: created with the window,
// fed by onReadyFrame, and switched to like every other form. Beside it the
// window owns the stage page's region-of-interest dialog.
#include "MainWindow.h"

#include "DialogCrop.h"
#include "FormAssistCamera.h"
#include "PadTexts.h"
#include "StreamReceiver.h"

MainWindow::FrontEndFactory MainWindow::frontEndFactory_;

void MainWindow::CreateCameraForm() {
  auto* form = new FormAssistCamera(ui->centralWidget);
  form->setObjectName(QStringLiteral("acWidget"));
  form->resize(size());
  form->hide();
  ui->acWidget = form;

  // The region-of-interest dialog is the shared crop popup (106) made with the device popups.
}

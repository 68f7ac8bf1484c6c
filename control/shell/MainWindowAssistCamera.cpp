// The assist-camera form (6000) in the main window: created with the window,
// fed by onReadyFrame, and switched to like every other form.
#include "MainWindow.h"

#include "FormAssistCamera.h"
#include "StreamReceiver.h"

MainWindow::FrontEndFactory MainWindow::frontEndFactory_;

void MainWindow::CreateCameraForm() {
  auto* form = new FormAssistCamera(ui->centralWidget);
  form->setObjectName(QStringLiteral("acWidget"));
  form->resize(size());
  form->hide();
  ui->acWidget = form;
}

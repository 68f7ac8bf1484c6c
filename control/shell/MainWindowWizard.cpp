// The guide wizard (form 3000) in the main window: made beside the assist
// guide form, entered afresh (or continued on return from the stage page),
// told when a command finished and when the body's state changed, and served
// the link state, the camera, its composed live frames and the window picture
// it asks for.
#include "MainWindow.h"

#include <QPixmap>

#include "FormAssistWizard.h"
#include "ImageCreater.h"
#include "LogWriter.h"
#include "MainWindowRules.h"
#include "WidgetMicroscopeBase.h"
#include "WizardHost.h"

namespace {

class MainWindowWizardHost : public WizardHost {
 public:
  explicit MainWindowWizardHost(MainWindow* window) : window_(window) {}
  ~MainWindowWizardHost() override {
    if (GetWizardHost() == this) SetWizardHost(nullptr);
  }

  int LinkState() const override {
    const WidgetMicroscopeBase* link = window_->ActiveLink();
    return link ? link->m_state : 0;
  }
  void ControlCamera(int code) override { window_->ControlCamera(code); }
  bool IsAssistCameraOpen() const override { return window_->IsAssistCameraOpen(); }
  bool IsAssistCameraStreaming() const override { return window_->IsAssistCameraStreaming(); }
  bool IsAssistCameraSimulated() const override { return window_->IsAssistCameraSimulated(); }
  void SetCamAutoGain(bool on) override { window_->SetCamAutoGain(on); }
  void UpdateAssistCameraOverlay(bool on) override { window_->UpdateWizardOverlay(on); }
  void UpdateCameraOutputSize() override { window_->UpdateCameraOutputSize(); }
  void ClearCameraOutputRect() override { window_->ClearCameraOutputRect(); }
  bool SaveMainWindowShot(const QString& path) override { return window_->grab().save(path); }

 private:
  MainWindow* window_;
};

}  // namespace

void MainWindow::CreateWizardForm() {
  wizardHost_ = std::make_unique<MainWindowWizardHost>(this);
  SetWizardHost(wizardHost_.get());
  auto* wizard = new FormAssistWizard(ui->centralWidget);
  wizard->setObjectName(QStringLiteral("awWidget"));
  wizard->resize(size());
  wizard->hide();
  ui->awWidget = wizard;
}

FormAssistWizard* MainWindow::WizardForm() const { return ui ? qobject_cast<FormAssistWizard*>(ui->awWidget) : nullptr; }

void MainWindow::EnterGuideWizard(int fromId) {
  FormAssistWizard* wizard = WizardForm();
  if (!wizard) return;
  // Back from the stage page the guide goes on where it was.
  if (fromId == mainwindow::kFormXyz)
    wizard->Refresh(-1);
  else
    wizard->start(true);
}

void MainWindow::WizardCommandCompleted() {
  if (FormAssistWizard* wizard = WizardForm()) wizard->onCommandCompleted();
}

void MainWindow::WizardSendLost() {
  if (FormAssistWizard* wizard = WizardForm()) wizard->onSendLost();
}

void MainWindow::WizardDataChanged() {
  if (iCurrentFormId != mainwindow::kFormAssistWizard) return;
  if (FormAssistWizard* wizard = WizardForm()) {
    wizard->checkBertrandLens();
    wizard->onMicDataChanged();
  }
}

void MainWindow::ShowWizardFrame(const uchar* raw) {
  FormAssistWizard* wizard = WizardForm();
  if (!wizard || !raw) return;
  const int effect = wizard->CurrentLiveEffect(true);
  const bool bertrand = wizard->IsBertrandView();
  const QPixmap& picture = ComposeCameraFrame(raw, wizard->LiveImageSize(), effect, bertrand, wizard->IsKohlerGuide());
  wizard->ShowImage(picture, effect, bertrand);
}

void MainWindow::UpdateWizardOverlay(bool on) {
  FormAssistWizard* wizard = WizardForm();
  if (!wizard || !pImageCreater) return;
  const int effect = on ? wizard->CurrentLiveEffect(true) : -1;
  const bool bertrand = on && wizard->IsBertrandView();
  pImageCreater->SetOutputSize(wizard->LiveImageSize());
  pImageCreater->SetEffectType(effect);
  pImageCreater->SetBertrandView(bertrand);
  pImageCreater->SetKohlerGuide(wizard->IsKohlerGuide());
  // The last frame again, with the page's mark.
  wizard->ShowImage(pImageCreater->CreateImage(), effect, bertrand);
}

// The equipment editor (form 5000) in the main window: created once,
// refreshed on every entry, laid out with the window, its popup hidden with
// the others, and told of received part codes while it shows. The editor
// starts from the settings form's edit copy when that form offers one. The
// custom observation editor goes to the assist guide form from here too.
#include "DialogObservation.h"
#include "EquipmentHost.h"
#include "FormAssistGuide.h"
#include "FormEquipment.h"
#include "FormSettings.h"
#include "MainWindow.h"
#include "MainWindowRules.h"
#include "WidgetMicroscopeBase.h"

using namespace mainwindow;

namespace {

class WindowEquipmentHost : public QObject, public EquipmentHost {
 public:
  explicit WindowEquipmentHost(MainWindow* window) : QObject(window), window_(window) {}
  ~WindowEquipmentHost() override {
    if (GetEquipmentHost() == this) SetEquipmentHost(nullptr);
  }
  QmcDedicated SettingsFormDedicated() const override {
    // The settings form's edit copy; the mirror when there is no such form.
    if (FormSettings* settings = window_->Settings()) return settings->editDedicated;
    return g_sDedicated;
  }
  void ApplyControlStateForItem(int item) override {
    if (WidgetMicroscopeBase* link = window_->ActiveLink()) link->m_protocol.ApplyControlStateForItem(item);
  }

 private:
  MainWindow* window_;
};

}  // namespace

void MainWindow::CreateEquipmentForm() {
  auto* form = new FormEquipment(ui->centralWidget);
  form->setObjectName(QStringLiteral("equipmentWidget"));
  form->resize(size());
  form->hide();
  ui->equipmentWidget = form;
  SetEquipmentHost(new WindowEquipmentHost(this));
  // The custom observation and group editor of the assist guide form.
  if (FormAssistGuide* guide = GuideForm()) {
    auto* editor = new DialogObservation(guide);
    editor->hide();
    guide->SetObservationEditor(editor, [](DialogBase* dialog) {
      if (auto* observation = qobject_cast<DialogObservation*>(dialog)) {
        observation->ResetSelection();
        observation->ReloadRules();
      }
    });
  }
}

FormEquipment* MainWindow::EquipmentForm() const {
  return ui ? qobject_cast<FormEquipment*>(ui->equipmentWidget) : nullptr;
}

void MainWindow::EquipmentShown(QWidget* incoming) {
  if (FormEquipment* form = EquipmentForm(); form && incoming == form) form->Refresh();
}

void MainWindow::EquipmentPartCodesReceived() {
  if (FormEquipment* form = EquipmentForm(); form && iCurrentFormId == kFormEquipment) form->OnDedicatedDataChanged();
}

// The settings form (form 4000) in the main window: created once, refreshed
// when it is shown or the link connects, told of received metadata and
// dedicated data while it shows, and served by the window's combined send,
// link and search services. Also the password question in front of it.
#include <QEventLoop>
#include <QTimer>

#include "DialogEdit.h"
#include "FormRemoconBase.h"
#include "FormSettings.h"
#include "LogWriter.h"
#include "MainWindow.h"
#include "MainWindowRules.h"
#include "MainWindowTexts.h"
#include "PadItems.h"
#include "PadTexts.h"
#include "PopupGeometry.h"
#include "RecordMerge.h"
#include "SettingsHost.h"
#include "Startup.h"
#include "StreamReceiver.h"
#include "WidgetMicroscopeBase.h"
#include "WidgetMicroscopeUSB.h"
#include "SharedPopups.h"

using namespace mainwindow;

namespace {

// What the settings form asks of the window, forwarded to it.
class WindowSettingsHost : public QObject, public SettingsHost {
 public:
  explicit WindowSettingsHost(MainWindow* window) : QObject(window), window_(window) {}
  ~WindowSettingsHost() override {
    if (GetSettingsHost() == this) SetSettingsHost(nullptr);
  }

  void TakeSentAsHeld(const QmcMetaData& meta, const QmcDedicated& dedicated, const QmcModeData& modes) override {
    window_->TakeSentAsHeld(meta, dedicated, modes);
  }
  void MicBoot() override { window_->MicBoot(); }
  void MicDisconnect() override { window_->MicDisconnect(); }
  int LinkState() const override {
    WidgetMicroscopeBase* link = window_->ActiveLink();
    return link ? link->m_state : 0;
  }
  bool UsbLinkInUse() const override {
    WidgetMicroscopeBase* link = window_->ActiveLink();
    return link && link == g_pMicUSB;
  }
  void AsTheBodyHoldsIt(QmcDedicated& record) const override { PartCodesAsTheBodyHolds(record); }
  bool ReadFromTheBody(uint64_t mask, uint64_t mask2) override {
    WidgetMicroscopeBase* link = window_->ActiveLink();
    return link && link->ReadDedicatedAgain(mask, mask2) > 0;
  }
  QList<QPair<int, int32_t>> RefusedCommands() const override {
    WidgetMicroscopeBase* link = window_->ActiveLink();
    return link ? link->m_refusedCommands : QList<QPair<int, int32_t>>{};
  }
  void RequestJobARP(int mode) override { window_->RequestJobARP(mode); }
  bool SearchRunning() const override { return window_->SearchJob().iMode != -1; }
  JobARP* SearchJob() override { return &window_->SearchJob(); }
  bool AddMicList(const QString& address, const QString& mac) override { return window_->AddMicList(address, mac); }
  QList<NetworkDeviceInfo> MicListEntries() const override { return window_->MicListEntries(); }
  void UpdateMicListName() override { window_->UpdateMicListName(); }
  void ControlCamera(int code) override { window_->ControlCamera(code); }
  void ReturnToCameraUnit() override { window_->ReturnToCameraUnit(); }
  void NotifyCameraUnitLanguage() override { window_->NotifyCameraUnitLanguage(); }
  QStringList CameraList() const override {
    // What the camera search found. A search still running is not waited
    // for: the window fills the list again when it ends.
    StreamReceiver* cameras = window_->CameraFrontEnd();
    if (!cameras || cameras->FindPending()) return {};
    return cameras->GetCameraList();
  }
  QString CameraInfoText() const override { return window_->GetCameraInfoText(); }
  QString CameraMacText() const override { return window_->GetCameraMacText(); }
  bool HasForm(int formId) const override { return window_->FormWidget(formId) != nullptr; }
  void Pause(int ms) override {
    // The links keep working meanwhile; the user's taps wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }

 private:
  MainWindow* window_;
};

void Wipe(DialogEdit* edit) {
  edit->text.fill(QLatin1Char(' '));
  edit->text.clear();
  if (edit->lineEditor) {
    edit->lineEditor->setText(QString(edit->lineEditor->text().size(), QLatin1Char(' ')));
    edit->lineEditor->clear();
  }
}

}  // namespace

void MainWindow::CreateSettingsForm() {
  auto* form = new FormSettings(ui->centralWidget);
  form->setObjectName(QStringLiteral("settingsWidget"));
  form->resize(size());
  form->hide();
  ui->settingsWidget = form;
  SetSettingsHost(new WindowSettingsHost(this));
}

FormSettings* MainWindow::Settings() const { return ui ? qobject_cast<FormSettings*>(ui->settingsWidget) : nullptr; }

void MainWindow::TakeSentAsHeld(const QmcMetaData& meta, const QmcDedicated& dedicated, const QmcModeData& modes) {
  WidgetMicroscopeBase* link = ActiveLink();
  if (!link || link->m_state != ebmConnected) return;
  // Taking the connection over again (a unit the Send moved) must not bring
  // back the values before it. What the body has no setting for is not taken.
  MicProtocol& p = link->m_protocol;
  QmcDedicated taken = dedicated;
  if (p.sDedicated.uiDedicatedUsageMask != 0 || p.sDedicated.uiDedicatedUsageMask2 != 0) {
    taken.uiDedicatedUsageMask &= p.sDedicated.uiDedicatedUsageMask;
    taken.uiDedicatedUsageMask2 &= p.sDedicated.uiDedicatedUsageMask2;
  }
  MergeQmcMetaData(p.sMetaData, meta);
  MergeQmcDedicated(p.sDedicated, taken);
  MergeQmcModeData(p.sMode, modes);
}

void MainWindow::SettingsSwitched(QWidget* incoming, QWidget* outgoing) {
  FormSettings* form = Settings();
  if (!form) return;
  // Leaving: whatever the form has open closes first.
  if (outgoing == form && incoming != form) form->CloseSubDialogs();
  if (incoming == form) form->RefreshFromMicroscope();
}

void MainWindow::SettingsRefreshIfShown() {
  if (FormSettings* form = Settings(); form && iCurrentFormId == kFormSettings) form->RefreshFromMicroscope();
}

void MainWindow::SettingsDedicatedReceived(const QmcDedicated& change) {
  FormSettings* form = Settings();
  if (!form) return;
  // Hidden, the form's edit copy still follows the body: the equipment editor
  // starts from it.
  if (iCurrentFormId != kFormSettings) {
    form->TakeReceivedDedicated(change);
    return;
  }
  form->OnDedicatedDataChanged(change, !takingConnection_);
  // The body's lock, its panels or the incubator changed: the form reads all
  // again, keeping what the user edited and has not sent yet. The lock alone
  // leaves an open dialog with what was entered in it (the form greys it
  // while it waits for the unlock); the panels change its rows.
  const bool reload1 = (change.uiDedicatedUsageMask & QMC_DEDICATED_MASK_0224) != 0;
  const bool reload2 = (change.uiDedicatedUsageMask2 & QMC_DEDICATED_MASK2_PANELS) != 0;
  const bool reload3 = (change.uiDedicatedUsageMask2 & QMC_DEDICATED_MASK2_REGISTER90) != 0;
  for (bool reload : {reload1, reload2, reload3})
    if (reload) {
      if (reload2 || reload3) form->CloseSubDialogs();
      form->RefreshFromMicroscope(true);
    }
}

void MainWindow::SettingsMetaDataReceived(const QmcMetaData& change) {
  if (FormSettings* form = Settings(); form && iCurrentFormId == kFormSettings) form->OnMetaDataChanged(change);
}

bool MainWindow::OpenSettingsPassword(FormRemoconBase* page) {
  auto* edit = qobject_cast<DialogEdit*>(PrepareSubDialog(kSharedEditPopup));
  if (!edit || !page) return false;
  edit->SetButtonTexts({pads::PadText("SET_BTN_CANCEL", "Cancel"), pads::PadText("SET_BTN_OK", "OK")});
  edit->SetTitleText(MainWindowText("MNW_ITM_0003"));
  edit->multiLine = false;
  edit->password = true;
  edit->maxLength = 13;
  edit->editFontSize = 48;
  Wipe(edit);
  // The entered text goes to the pad once and is wiped at once.
  connect(edit, &DialogBase::PressedPopupButton, page, [page, edit](int index) {
    QString entered = edit->text;
    Wipe(edit);
    page->editDialogClicked(index, entered);
    entered.fill(QLatin1Char(' '));
  });
  edit->MovePopupTo(kPlaceRightQuarter);
  edit->Layout(0);
  edit->show();
  edit->raise();
  return true;
}

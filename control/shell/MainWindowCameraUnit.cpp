// The main window as the camera control unit's subordinate (start mode 6):
// what the unit's requests do here, and the notices the window sends it.
#include "Ka7UsageBits.h"
#include "MainWindow.h"

#include <QCoreApplication>

#include "DialogSplash.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "LanguageTable.h"
#include "LogWriter.h"
#include "MainWindowRules.h"
#include "ProcessFlags.h"
#include "QmcData.h"
#include "SendEndText.h"
#include "WidgetMicroscopeBase.h"

using namespace mainwindow;

bool MainWindow::IsMicConnected() const {
  WidgetMicroscopeBase* link = ActiveLink();
  return link && link->m_state == ebmConnected;
}

void MainWindow::ShowForUnit() {
  g_bHide = false;
  showFullScreen();
  raise();
  if (IsMicSelectionPending())
    if (DialogSplash* splash = Splash(); splash && !splash->ClosedByUser()) {
      splash->show();
      splash->LayoutButtons();
    }
}

void MainWindow::ApplyLanguage(const QString& language) {
  LanguageTable::instance().SetLanguage(language);
  LanguageTable::instance().SetLanguageAssist(language);
  if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr)) pad->Refresh(false);
  if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->Retranslate(-1);
  cameraUnit_.notifyLanguage(language);
}

void MainWindow::NotifyCameraUnitLanguage() {
  if (isHidden()) return;
  cameraUnit_.notifyLanguage(LanguageTable::instance().LanguageName());
}

void MainWindow::CloseSplashForUnit() {
  if (DialogSplash* splash = Splash(); splash && !splash->ClosedByUser()) splash->hide();
  g_bHide = false;
}

void MainWindow::RequestNosepiece(int position) {
  QmcData change = g_sData;
  change.uiDataUsageMask = KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE);
  change.iNosepiece = position;
  // The unit hears of the position once the body has answered the move;
  // what the body did not take is said here and not reported as reached.
  bModeNoticePending = false;
  SendToBody([&change](BodyQueue& frames) { frames.Data(change); }).Then(this, [this, position](const SendEnd& end) {
    if (!end.Taken()) {
      SaySendEnd(end, {});
      return;
    }
    // Reported now if the body's report of it is in, else when it comes.
    bModeNoticePending = true;
    if (ExecType == kExecQm88 && g_sData.iNosepiece == position) cameraUnit_.notifyMode(bModeNoticePending);
  });
}

void MainWindow::QuitForUnit() { QCoreApplication::quit(); }

void MainWindow::HideForUnit() {
  if (iCurrentFormId == kFormXyz) Transition(kFormHome, kFormXyz);
  showMinimized();
  hide();
}

void MainWindow::ClearCaptureSaved() { bCaptureSaved = false; }

void MainWindow::ReturnToCameraUnit() { cameraUnit_.requestReturn(bCaptureSaved, IsMicConnected()); }

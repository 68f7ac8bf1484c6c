// A check that ends for a change of the body's records, not for a tap of the
// user's: said on the pad that shows it.
#include "MainWindow.h"

#include "FormRemocon.h"
#include "FormRemoconElements.h"
#include "LogWriter.h"
#include "MainWindowRules.h"
#include "MsgBoxRules.h"
#include "PadTexts.h"

using namespace mainwindow;

void MainWindow::EndCheckForBodyChange(bool elementsToo, bool refresh, const char* key, const char* text) {
  const bool home = iCurrentFormId == kFormHome;
  bool shownEnded = false;
  if (auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr); pad && pad->ResetCheckMode(refresh))
    shownEnded = shownEnded || (home && !ElementsIsHome());
  if (FormRemoconElements* elements = elementsToo ? ElementsPad() : nullptr; elements && elements->ResetCheckMode(refresh))
    shownEnded = shownEnded || (home && ElementsIsHome());
  if (!shownEnded) return;
  g_LogWriter.writeLine(QStringLiteral("MainWindow: the check ended: %1").arg(QLatin1String(key)), 1);
  ShowMessageModeless(pads::PadText(key, text), kMsgOk);
}

bool MainWindow::ShownHomePadChecks() const {
  if (iCurrentFormId != kFormHome) return false;
  if (ElementsIsHome()) return ElementsPad()->IsCheckModeSet();
  auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr);
  return pad && pad->IsCheckModeSet();
}

// The elements pad as the home form (SETTING/HOME_TYPE 1 on a tablet
// screen): created once, refreshed where the home pad is, and told of every
// item and data change while it is the home form.
#include "MainWindow.h"

#include "AppConfig.h"
#include "FormRemoconElements.h"
#include "FormXYZ.h"
#include "MainWindowRules.h"
#include "PadItems.h"

using namespace mainwindow;

void MainWindow::CreateElementsForm() {
  auto* elements = new FormRemoconElements(ui->centralWidget);
  elements->setObjectName(QStringLiteral("elementsWidget"));
  elements->resize(size());
  elements->hide();
  ui->elementsWidget = elements;
}

FormRemoconElements* MainWindow::ElementsPad() const {
  return qobject_cast<FormRemoconElements*>(ui ? ui->elementsWidget : nullptr);
}

bool MainWindow::ElementsIsHome() const { return g_appConfig.homeType != 0 && ElementsPad(); }

void MainWindow::RefreshOtherPads(int code) {
  if (FormRemoconElements* elements = ElementsPad()) elements->RefreshItem(code);
  // The stage page's button area shows the same pad buttons.
  if (code >= pads::kFirstItem && code <= pads::kLastItem)
    if (auto* xyz = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr)) xyz->UpdateButtonByCode(code);
}

void MainWindow::RefreshElementsPanels(uint64_t usageMask) {
  if (iCurrentFormId != kFormHome || !ElementsIsHome()) return;
  ElementsPad()->UpdateElements(usageMask);
}

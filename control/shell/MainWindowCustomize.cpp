// The two customisation pages of the main window: created once, entered with
// the set their pad chose to edit, and what they save stored as that pad's
// custom set and written to the settings file.
#include "MainWindow.h"

#include "AppConfig.h"
#include "CustomizeRules.h"
#include "DataFolders.h"
#include "FormCustomize.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "HomeLayout.h"
#include "ListSettings.h"
#include "LogWriter.h"
#include "MainWindowRules.h"
#include "MsgBoxRules.h"
#include "PadLayouts.h"
#include "PadTexts.h"
#include "ProcessFlags.h"
#include "Settings.h"
#include "SettingsNotWritten.h"

using namespace mainwindow;

namespace {
// A layout of the wrong length, or a set list at its end, never reaches the file.
void StoreSet(QList<PadLayout>& sets, int index, int formId, const QString& name, QList<int> layout) {
  const int length = formId == kPadFormXyz ? kXyzButtonCount : kRemoconButtonCount;
  if (layout.size() != length) pads::DefaultPadLayout(formId, layout);
  const PadLayout set{formId, customize::SanitizedSetName(name), layout};
  if (set.name.isEmpty()) return;
  if (index >= 0 && index < sets.size())
    sets[index] = set;
  else if (sets.size() < 20)
    sets.append(set);
}
}  // namespace

void MainWindow::CreateCustomizeForms() {
  auto* home = new FormCustomize(ui->centralWidget);
  home->setObjectName(QStringLiteral("customizeWidget"));
  home->resize(size());
  home->hide();
  connect(home, &FormCustomizeBase::notificationSave, this, &MainWindow::notificationCustomSaveRemocon);
  ui->customizeWidget = home;
  auto* stage = new FormXyzCustomize(ui->centralWidget);
  stage->setObjectName(QStringLiteral("xyzCustomizeWidget"));
  stage->resize(size());
  stage->hide();
  connect(stage, &FormCustomizeBase::notificationSave, this, &MainWindow::notificationCustomSaveXyz);
  ui->xyzCustomizeWidget = stage;
}

void MainWindow::EnterCustomizeForm(QWidget* form, int fromId) {
  auto* page = qobject_cast<FormCustomizeBase*>(form);
  if (!page) return;
  // The pad hands over the set it chose to edit (-1 or the set count: a new one).
  const FormRemoconBase* pad = page == ui->customizeWidget ? static_cast<FormRemoconBase*>(qobject_cast<FormRemocon*>(ui->rcWidget))
                                                           : static_cast<FormRemoconBase*>(qobject_cast<FormXYZ*>(ui->xyzWidget));
  page->customSetIndex = pad ? pad->editSetIndex : -1;
  page->resize(ui->centralWidget->size());
  page->Relayout();
  page->Enter(fromId);
}

void MainWindow::notificationCustomSaveRemocon(QString strName, bool bSave) {
  const auto* pad = qobject_cast<FormRemocon*>(ui ? ui->rcWidget : nullptr);
  SaveCustomSet(ui ? ui->customizeWidget : nullptr, g_appConfig.remoconLayouts, pad ? pad->editSetIndex : -1,
                kPadFormHome, strName, bSave);
}

void MainWindow::notificationCustomSaveXyz(QString strName, bool bSave) {
  const auto* stage = qobject_cast<FormXYZ*>(ui ? ui->xyzWidget : nullptr);
  SaveCustomSet(ui ? ui->xyzCustomizeWidget : nullptr, g_appConfig.xyzLayouts, stage ? stage->editSetIndex : -1,
                kPadFormXyz, strName, bSave);
}

void MainWindow::SaveCustomSet(QWidget* form, QList<PadLayout>& sets, int editIndex, int formId, const QString& name,
                               bool save) {
  auto* page = qobject_cast<FormCustomizeBase*>(form);
  if (!page) return;
  if (!save) {
    page->ClearLayout();
    return;
  }
  QList<int> layout;
  page->TakeLayout(layout);
  StoreSet(sets, editIndex, formId, name, layout);
  g_LogWriter.writeLine(QStringLiteral("MainWindow: custom set \"%1\" of form %2 saved").arg(name).arg(formId), 1);
  SaveTellingTheUser([] { SaveButtonSettings(GetIniFilePath()); });
  // The default start mode keeps no layouts in the settings file: said once, at the first save.
  if (!toldLayoutsNotKept_ && !IsSaverEnabled(SettingsSaver::Button) && !IniEdited) {
    toldLayoutsNotKept_ = true;
    ShowMessageModeless(pads::PadText("PAD_MSG_LAYOUTS_NOT_KEPT",
                                      "Button layouts are kept only until the program ends in this start mode.\n"
                                      "Start Ka7Control with /Unlimited to keep them."),
                        kMsgOk);
  }
}

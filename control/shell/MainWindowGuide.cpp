// The guide screens in the main window: the program's scenario set, the
// assist guide form (2000) and the road from it into the guide wizard (3000).
#include "MainWindow.h"

#include "FormAssistGuide.h"
#include "FormAssistWizard.h"
#include "GuideState.h"
#include "LanguageTable.h"
#include "MainWindowRules.h"
#include "ScenarioSet.h"

void MainWindow::CreateGuideForms() {
  // The engine's texts are the guide language's.
  SetGuideTextSource([](const QString& id) { return LanguageTable::instance().TextAssist(id); });
  // The window owns the set and hands the engine only a bare pointer on the next line, so
  // scenarioSet_ must not be reset or replaced without calling SetGuideScenarios again.
  scenarioSet_ = std::make_unique<ScenarioSet>();
  SetGuideScenarios(scenarioSet_.get());
  auto* guide = new FormAssistGuide(ui->centralWidget);
  guide->setObjectName(QStringLiteral("agWidget"));
  guide->resize(size());
  guide->hide();
  guide->SetWizardStarter([this] { StartGuideWizard(); });
  // CreateEquipmentForm looks this form up through GuideForm() to attach the observation editor,
  // so it has to run after this point or the guide gets no editor.
  ui->agWidget = guide;
  CreateWizardForm();
}

FormAssistGuide* MainWindow::GuideForm() const { return ui ? qobject_cast<FormAssistGuide*>(ui->agWidget) : nullptr; }

void MainWindow::ActivateGuideForm() {
  if (FormAssistGuide* guide = GuideForm()) guide->activate();
}

// The wizard is told before the form check, so it hears of a change whichever form is current; the
// guide form itself is refreshed only while it is current.
void MainWindow::RefreshGuideForm() {
  WizardDataChanged();
  if (iCurrentFormId != mainwindow::kFormAssistGuide) return;
  if (FormAssistGuide* guide = GuideForm()) guide->refresh();
}

void MainWindow::RelayoutGuideForms() {
  if (FormAssistGuide* guide = GuideForm()) guide->updateView();
  // The guide form is laid out again even while hidden, the wizard only when it is the current
  // form.
  if (iCurrentFormId == mainwindow::kFormAssistWizard)
    if (FormAssistWizard* wizard = WizardForm()) wizard->Refresh(-1);
}

void MainWindow::CloseGuidePopups() {
  if (FormAssistGuide* guide = GuideForm()) guide->closePopups();
  if (FormAssistWizard* wizard = WizardForm()) wizard->HidePopups();
}

void MainWindow::StartGuideWizard() { Transition(mainwindow::kFormAssistWizard, -1); }

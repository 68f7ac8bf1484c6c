// The guide wizard in the running program on the simulated body: the home
// pad's "Assist Guide" opens the guide list, a tap on a guide opens the
// wizard, and a user walks the shipped guide to its last page by tapping the
// page's own buttons. Every step that asks the body for a change
// waits for the body's answer, and the next page stands on a body whose
// state matches what the page asks for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QSet>

#include "CAutoMode.h"
#include "DesignWidgets.h"
#include "FormAssistGuide.h"
#include "FormAssistWizard.h"
#include "FormRemocon.h"
#include "GuideState.h"
#include "MainWindow.h"
#include "QmcRecords.h"
#include "ScenarioModel.h"
#include "ScenarioSet.h"
#include "SimulatedBodyHome.h"
#include "TapDesign.h"
#include "UnexpectedModalRunner.h"
#include "WizardWalk.h"

namespace {

// Each guide of the shipped scenario file, in a program of its own.
class GuideWizardOnTheSimulatedBody : public ::testing::TestWithParam<int> {};

TEST_P(GuideWizardOnTheSimulatedBody, TheGuideIsWalkedToItsLastPage) {
  const int slot = GetParam();
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  const QByteArray tag = "k7wiz" + QByteArray::number(slot) + "_";
  ProgramOnSimulatedBody program(tag.constData());
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();

  // The home pad's "Assist Guide", then the guide of the list.
  TapDesign(pad, pad->manage.find(QStringLiteral("AssistGuideButton")));
  ASSERT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 2000; }));
  auto* guide = qobject_cast<FormAssistGuide*>(window.FormWidget(2000));
  ASSERT_NE(guide, nullptr);
  DesignBase* button = guide->Manage().find(QStringLiteral("Observation%1").arg(slot + 1));
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible() && button->isEnabled()) << "the simulated body can serve guide " << slot;
  if (auto* list = guide->findChild<QScrollArea*>()) list->ensureWidgetVisible(button);
  TapDesign(guide, button);
  ASSERT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 3000; })) << "the guide opens the wizard";
  auto* wizard = qobject_cast<FormAssistWizard*>(window.FormWidget(3000));
  ASSERT_NE(wizard, nullptr);
  ASSERT_EQ(g_iGuideIndex, slot);
  ASSERT_NE(g_pAutoMode, nullptr);
  ScenarioSet* scenarios = GuideScenarios();
  ASSERT_NE(scenarios, nullptr);
  const ScenarioModel* model = scenarios->Model();
  ASSERT_NE(model, nullptr);

  const int lastGroup = int(model->Scenarios[slot].Groups.size()) - 1;
  int requests = 0;
  QSet<int> groupsSeen;
  bool reachedEnd = false;
  for (int taps = 0; taps < 150 && !reachedEnd; ++taps) {
    ASSERT_TRUE(WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }));
    ASSERT_EQ(window.CurrentFormId(), 3000) << "the wizard stays while its guide goes on";
    const FrameView view = g_sWizardView;
    groupsSeen.insert(view.position[1]);
    WizardFrame frame;
    ASSERT_TRUE(model->GetFrame(slot, view.position[1], view.position[0], frame)) << PositionText(view.position).toStdString();
    if (frame.End && view.position[1] == lastGroup && view.position[3] < 0 && view.position[5] < 0) {
      reachedEnd = true;
      break;
    }
    const Tap tap = NextTap(wizard, view);
    ASSERT_NE(tap.widget, nullptr) << "a way on from " << PositionText(view.position).toStdString();
    ASSERT_TRUE(tap.widget->isEnabled());
    TapDesign(wizard, tap.widget);
    if (wizard->WaitStateValue() == FormAssistWizard::kWaitIdle) {
      // Nothing was asked of the body: the page moves on at once.
      EXPECT_FALSE(g_sWizardView.position == view.position)
          << "code " << tap.code << " on " << PositionText(view.position).toStdString();
      continue;
    }
    ++requests;
    // The body answers: the wait turns to settling before the 5 s timeout.
    EXPECT_TRUE(WaitFor(4900, [&] { return wizard->WaitStateValue() != FormAssistWizard::kWaitAnswer; }))
        << "no answer to code " << tap.code << " on " << PositionText(view.position).toStdString();
    ASSERT_TRUE(WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }));
    // The setting the page asked for is now the body's: the rule of the
    // page the request came from holds, and the guide has gone on.
    const FrameView now = g_sWizardView;
    if (view.position[3] < 0 && view.position[5] < 0 && frame.HW_Rule1 != 0) {
      uint8_t mismatch = 0;
      int control = -1;
      EXPECT_TRUE(g_pAutoMode->EvalHwRule(frame, 1, mismatch, control))
          << "rule " << frame.HW_Rule1 << " of " << PositionText(view.position).toStdString() << " after code "
          << tap.code;
    }
    EXPECT_FALSE(now.position == view.position)
        << "code " << tap.code << " on " << PositionText(view.position).toStdString() << " did not go on";
  }
  EXPECT_TRUE(reachedEnd) << "stopped on " << PositionText(g_sWizardView.position).toStdString();
  EXPECT_EQ(groupsSeen.size(), model->Scenarios[slot].Groups.size()) << "every group of the guide was walked";
  EXPECT_GT(requests, 0) << "the guide asked the body for its settings";
  EXPECT_EQ(noModalBox.shown, 0);

  // The top button goes back to the guide list.
  TapDesign(wizard, wizard->Manage().find(QStringLiteral("TopButton")));
  EXPECT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 2000; }));
}

// Bright field.
INSTANTIATE_TEST_SUITE_P(ShippedGuides, GuideWizardOnTheSimulatedBody, ::testing::Values(0));

}  // namespace

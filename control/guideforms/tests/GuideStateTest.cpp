// The guide screens' process-wide state goes with the scenario set's window:
// a window made later in the same process (a second start, the next test)
// begins as a program begins, AutoShot off.
#include <gtest/gtest.h>

#include "CAutoMode.h"
#include "GuideState.h"
#include "ScenarioSet.h"

namespace {

TEST(GuideState, TheSetGoingPutsTheGuidesStateBack) {
  ScenarioSet set;
  SetGuideScenarios(&set);
  g_iGuideIndex = 7;
  g_sGuideTitle = QStringLiteral("Phase contrast");
  g_iCustomGuideMode = 2;
  g_sWizardView.position[1] = 3;
  g_iFrameClipboard = 1;
  g_sFrameClipboardPosition[0] = 4;
  SetGuideAutoShotLevel(1);
  SetGuideScenarios(nullptr);
  EXPECT_EQ(GuideScenarios(), nullptr);
  EXPECT_EQ(g_pAutoMode, nullptr);
  EXPECT_EQ(g_iGuideIndex, 0);
  EXPECT_TRUE(g_sGuideTitle.isEmpty());
  EXPECT_EQ(g_iCustomGuideMode, 0);
  EXPECT_TRUE(g_sWizardView.position == FrameView().position);
  EXPECT_EQ(g_iFrameClipboard, 0);
  EXPECT_TRUE(g_sFrameClipboardPosition == FramePosition());
  EXPECT_EQ(GuideAutoShotLevel(), 0) << "AutoShot left on for the next window";
}

}  // namespace

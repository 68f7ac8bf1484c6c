#include "GuideState.h"

#include "CAutoMode.h"

int g_iGuideIndex = 0;
QString g_sGuideTitle;
CAutoMode* g_pAutoMode = nullptr;
int g_iCustomGuideMode = 0;
FrameView g_sWizardView;
int g_iFrameClipboard = 0;
FramePosition g_sFrameClipboardPosition;

namespace {
ScenarioSet* g_scenarios = nullptr;
}

void SetGuideScenarios(ScenarioSet* set) {
  g_scenarios = set;
  if (set) return;
  // The set goes with its window: the guide's state goes with it, so that a
  // window made later in the same process starts as a program starts. An
  // engine of the set that goes is no engine to step.
  g_pAutoMode = nullptr;
  g_iGuideIndex = 0;
  g_sGuideTitle.clear();
  g_iCustomGuideMode = 0;
  g_sWizardView = FrameView();
  g_iFrameClipboard = 0;
  g_sFrameClipboardPosition = FramePosition();
  SetGuideAutoShotLevel(0);
}

ScenarioSet* GuideScenarios() { return g_scenarios; }

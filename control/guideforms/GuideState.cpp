#include "GuideState.h"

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
  // An engine of the set that goes is no engine to step.
  if (!set) g_pAutoMode = nullptr;
}

ScenarioSet* GuideScenarios() { return g_scenarios; }

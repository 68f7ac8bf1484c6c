#pragma once
// The guide screens' shared state: which guide the user chose, its title and
// step engine, the custom-guide mode and the wizard's current page, and the
// program's one scenario set. GUI thread only. The AutoShot level is the guide
// engine's own (GuideAutoShotLevel).
#include <QString>

#include "FrameView.h"

class CAutoMode;
class ScenarioSet;

// Chosen scenario slot 0..15.
extern int g_iGuideIndex;
// Text of the chosen guide, shown by the wizard.
extern QString g_sGuideTitle;
// Step engine of the chosen slot; null after every reload of the scenarios.
extern CAutoMode* g_pAutoMode;
// 0 off, 1 custom guide on, 2 a copied observation not yet saved, 3 the user
// scenario edited and not yet saved.
extern int g_iCustomGuideMode;
// The wizard's current page.
extern FrameView g_sWizardView;
// The guide editor's clipboard: 0 empty, 1 a frame copied, 2 a frame cut, and
// where that frame stands.
extern int g_iFrameClipboard;
extern FramePosition g_sFrameClipboardPosition;

// The main window owns the scenario set and installs it here; tests install
// their own. Not owned; nullptr before it goes away, which also puts the
// state above (and the AutoShot level) back to its start values.
void SetGuideScenarios(ScenarioSet* set);
ScenarioSet* GuideScenarios();

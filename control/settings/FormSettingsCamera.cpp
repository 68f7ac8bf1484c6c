// The Assist Camera and Illuminator tabs. Their pages exist; their rows are
// still to be built.
#include "FormSettings.h"

void FormSettings::BuildAssistCameraTabArea(QWidget* area, QScrollArea* clip) {
  Q_UNUSED(area);
  Q_UNUSED(clip);
}
void FormSettings::ApplyAssistCameraTabArea(int code) { Q_UNUSED(code); }
void FormSettings::RefreshAssistCameraTab() {}
void FormSettings::LayoutAssistCameraTabArea() { FinishTabLayout(settings::kTabAssistCamera, 0); }

void FormSettings::BuildIlluminatorTabArea(QWidget* area, QScrollArea* clip) {
  Q_UNUSED(area);
  Q_UNUSED(clip);
}
void FormSettings::ApplyIlluminatorTabArea(int code) { Q_UNUSED(code); }
void FormSettings::RefreshIlluminatorTabArea() {}
void FormSettings::LayoutIlluminatorTabArea() { FinishTabLayout(settings::kTabIlluminator, 0); }

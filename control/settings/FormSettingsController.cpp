// The Controller tab: the hand controller's and the tablet's function buttons.
// Its page exists; its rows are still to be built.
#include "FormSettings.h"

void FormSettings::BuildControllerTabArea(QWidget* area, QScrollArea* clip) {
  Q_UNUSED(area);
  Q_UNUSED(clip);
}
void FormSettings::ApplyControllerTabArea(int code) { Q_UNUSED(code); }
void FormSettings::RefreshControllerTabArea() {}
void FormSettings::LayoutControllerTabArea() { FinishTabLayout(settings::kTabController, 0); }

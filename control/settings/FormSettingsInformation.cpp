// The Information tab (versions of the program and the body). Its page
// exists; its rows are still to be built.
#include "FormSettings.h"

void FormSettings::BuildInformationTabArea(QWidget* area, QScrollArea* clip) {
  Q_UNUSED(area);
  Q_UNUSED(clip);
}
void FormSettings::RefreshInformationTab() {}
void FormSettings::LayoutInformationTabArea() { FinishTabLayout(settings::kTabInfo, 0); }

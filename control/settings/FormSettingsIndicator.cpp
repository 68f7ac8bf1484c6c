// The Indicator tab: buzzer, status outputs and the body's LCD lines. Its
// page exists; its rows are still to be built.
#include "FormSettings.h"

void FormSettings::BuildIndicatorTabArea(QWidget* area, QScrollArea* clip) {
  Q_UNUSED(area);
  Q_UNUSED(clip);
}
void FormSettings::ApplyIndicatorTabArea(int code) { Q_UNUSED(code); }
void FormSettings::RefreshIndicatorTabArea() {}
void FormSettings::LayoutIndicatorTabArea() { FinishTabLayout(settings::kTabIndicator, 0); }

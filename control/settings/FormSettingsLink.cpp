// The Link tab: the objectives' link to the other units (autorun, DIA lamp
// intensity per objective, parfocal and parcentricity corrections). Its page
// exists; its rows are still to be built.
#include "FormSettings.h"

void FormSettings::BuildLinkTabArea(QWidget* area, QScrollArea* clip) {
  Q_UNUSED(area);
  Q_UNUSED(clip);
}
void FormSettings::ApplyLinkTabArea(int code) { Q_UNUSED(code); }
void FormSettings::RefreshLinkTabArea() {}
void FormSettings::LayoutLinkTabArea() { FinishTabLayout(settings::kTabLink, 0); }
void FormSettings::ShowParfocalCorrection() {}
void FormSettings::ShowParcentricityCorrection() {}

// The Import/Export tab (settings exports, import, the settings-file editor,
// the log viewer and the file transfer). Its page exists; its rows are still
// to be built.
#include "FormSettings.h"

void FormSettings::BuildImportExportTabArea(QWidget* area, QScrollArea* clip) {
  Q_UNUSED(area);
  Q_UNUSED(clip);
}
void FormSettings::ApplyImportExportTabArea(int code) { Q_UNUSED(code); }
void FormSettings::RefreshImportExportTabArea() {}
void FormSettings::LayoutImportExportTabArea() { FinishTabLayout(settings::kTabFile, 0); }
void FormSettings::RefreshLogFileList(const QString& name) { Q_UNUSED(name); }

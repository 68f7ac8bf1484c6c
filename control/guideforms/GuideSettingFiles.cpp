/*
 * Builds setting file names and row texts and picks checked rows, keeping no state between calls.
 */
#include "GuideSettingFiles.h"

#include "AgUtilities.h"

QString NewSettingFileName(const QDateTime& now, const std::function<bool(const QString& name)>& taken) {
  // If the names for 12:00:00 and 12:00:01 are taken, 12:00:02 is returned. An empty `taken`
  // accepts the first name.
  for (int second = 0; second < 60; ++second) {
    const QString name = now.addSecs(second).toString(QStringLiteral("yyyyMMddhhmmss")) + QStringLiteral(".xml");
    if (!taken || !taken(name)) return name;
  }
  return {};
}

QString SettingFileRowText(const QString& path, const QString& comment) {
  QString folder, name;
  AgSplitFolderFile(path, folder, name);
  AgDateTimeText(name);
  return name + QStringLiteral("  :  ") + comment;
}

int LastCheckedRow(const QList<bool>& checked) {
  // An empty list starts at -1, so the loop is skipped.
  for (int i = static_cast<int>(checked.size()) - 1; i >= 0; --i)
    if (checked[i]) return i;
  return -1;
}

QList<int> CheckedRowsLastFirst(const QList<bool>& checked) {
  QList<int> rows;
  for (int i = static_cast<int>(checked.size()) - 1; i >= 0; --i)
    if (checked[i]) rows << i;
  return rows;
}

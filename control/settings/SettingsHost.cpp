/*
 * Keeps the one SettingsHost pointer that callers reach through GetSettingsHost, and supplies the
 * desktop-backed defaults for opening and choosing a folder.
 */
#include "SettingsHost.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

namespace {
SettingsHost* g_host = nullptr;
}  // namespace

void SetSettingsHost(SettingsHost* host) { g_host = host; }
SettingsHost* GetSettingsHost() { return g_host; }

bool SettingsHost::OpenFolder(const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

QString SettingsHost::ChooseFolder(const QString& start) {
  QFileDialog chooser(nullptr, QString(), start);
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly, true);
  chooser.setModal(true);
  // Cancelling gives an empty string; the isEmpty test keeps first() off an empty list.
  if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return {};
  return chooser.selectedFiles().first();
}

#include "SettingsHost.h"

#include <QDesktopServices>
#include <QUrl>

namespace {
SettingsHost* g_host = nullptr;
}  // namespace

void SetSettingsHost(SettingsHost* host) { g_host = host; }
SettingsHost* GetSettingsHost() { return g_host; }

void SettingsHost::OpenFolder(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

#include "LinkEnv.h"

#include "AppConfig.h"
#include "LogWriter.h"
#include "Startup.h"

namespace {
LinkLogWatcher& Watcher() {
  static LinkLogWatcher watcher;
  return watcher;
}
}  // namespace

uint32_t LinkClientId() { return g_appConfig.clientId; }

int32_t LinkExecType() { return ExecType; }

bool LinkOffline() { return g_bOffline; }

void LinkLog(const QString& text, int level) {
  if (Watcher()) Watcher()(text, level);
  g_LogWriter.writeLine(text, level);
}

void SetLinkLogWatcher(LinkLogWatcher watcher) { Watcher() = std::move(watcher); }

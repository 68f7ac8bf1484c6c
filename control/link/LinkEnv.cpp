/*
 * Hands the application's globals to the link code through plain functions, so that the link's
 * sources need not include the shell's headers. Values are read at each call, and log lines go to
 * the watcher, if one is set, before the log writer.
 */
#include "LinkEnv.h"

#include "AppConfig.h"
#include "LogWriter.h"
#include "ProcessFlags.h"
#include "Settings.h"

namespace {
// Built on first use, so it exists even for a line logged during static initialisation.
LinkLogWatcher& Watcher() {
  static LinkLogWatcher watcher;
  return watcher;
}

}  // namespace

uint32_t LinkClientId() { return g_appConfig.clientId; }

int32_t LinkExecType() { return ExecType; }

bool LinkOffline() { return g_bOffline; }

// A copy: later changes of the configuration show only in a new call.
LinkSettings CurrentLinkSettings() {
  LinkSettings s;
  s.micPollingInterval = g_appConfig.micPollingInterval;
  s.statusFlagReaction = g_appConfig.testStatusFlagReaction;
  s.epiLedIntervalKa7E = g_appConfig.epiLedIntervalKa7E;
  s.epiLedIntervalKa7A = g_appConfig.epiLedIntervalKa7A;
  s.intensiIntervalKa7E = g_appConfig.intensiIntervalKa7E;
  s.intensiIntervalKa7A = g_appConfig.intensiIntervalKa7A;
  s.usbConnection = g_appConfig.port == kUsbPort;
  s.supportSimulator = g_appConfig.supportSimulator;
  return s;
}

bool LinkIsUsbConnection() { return g_appConfig.port == kUsbPort; }

void LinkLog(const QString& text, int level) {
  if (Watcher()) Watcher()(text, level);
  g_LogWriter.writeLine(text, level);
}

void LinkLogHex(const char* tag, const uint8_t* bytes, int count, int level) {
  if (Watcher()) {
    // A null pointer gives an empty dump. Bytes 21 and FF tagged "Command" reach the watcher as
    // "Command: 21FF".
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(bytes), bytes ? count : 0).toHex().toUpper();
    Watcher()(QString::fromLatin1(tag) + QStringLiteral(": ") + QString::fromLatin1(hex), level);
  }
  g_LogWriter.writeHex(tag, bytes, count, level);
}

void SetLinkLogWatcher(LinkLogWatcher watcher) { Watcher() = std::move(watcher); }

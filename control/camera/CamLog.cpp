/*
 * Routes camera text to the shared log writer or to Qt's debug output. Detail reads the setting on
 * every call, so a change takes effect with the next line.
 */
#include "CamLog.h"

#include <QDebug>
#include <cstdarg>

#include "AppConfig.h"
#include "LogWriter.h"

namespace camlog {

void Write(const QString& text, int level) { g_LogWriter.writeLine(text, level); }

bool DetailOn() { return g_appConfig.logTeliCamSdkHigh; }

void Detail(const QString& text) {
  if (DetailOn()) g_LogWriter.writeLine(text, 1);
}

void Debug(const QString& text) { qDebug().noquote() << text; }

QString Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const QString text = QString::vasprintf(format, args);
  va_end(args);
  return text;
}

}  // namespace camlog

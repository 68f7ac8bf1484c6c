/*
 * Cuts first, then blanks separators one for one, keeping the length.
 */
#include "CommandText.h"

QString CommandTextField(const QString& text) {
  QString s = text.left(64);
  for (QChar& c : s)
    if (c == QLatin1Char(',') || c == QChar(0)) c = QLatin1Char(' ');
  return s;
}

/*
 * Looks a key up in the language table, in the general or the guide's language, and returns the
 * caller's English when the lookup gives nothing or just the key back.
 */
#include "CameraTexts.h"

#include "LanguageTable.h"

namespace camforms {

namespace {
QString OrEnglish(const QString& key, const QString& text, const char* english) {
  return text.isEmpty() || text == key ? QString::fromUtf8(english) : text;
}
}  // namespace

QString Tr(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  return OrEnglish(k, LanguageTable::instance().Text(k), english);
}

QString TrAssist(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  return OrEnglish(k, LanguageTable::instance().TextAssist(k), english);
}

}  // namespace camforms

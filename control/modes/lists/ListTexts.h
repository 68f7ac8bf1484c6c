#pragma once
// The list dialogs' texts by language key, with the English text given in
// the code where the language table has none.
#include <QString>

#include "LanguageTable.h"

namespace lists {
inline QString Text(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  const QString text = LanguageTable::instance().Text(k);
  return text.isEmpty() || text == k ? QString::fromUtf8(english) : text;
}
}  // namespace lists

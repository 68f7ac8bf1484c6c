#include "SystemReasonText.h"

#include <cerrno>

#include "LanguageTable.h"

namespace {

struct Reason {
  int error;
  const char* key;
  const char* english;  // for a user's language file of an earlier version
};

constexpr Reason kReasons[] = {
    {ENOSPC, "MNW_ITM_FOLDER_FULL", "the disk is full"},
    {EDQUOT, "MNW_ITM_FOLDER_FULL", "the disk is full"},
    {EACCES, "MNW_ITM_FOLDER_NO_ACCESS", "access is denied"},
    {EPERM, "MNW_ITM_FOLDER_NO_ACCESS", "access is denied"},
    {EROFS, "MNW_ITM_FOLDER_READ_ONLY", "it is read-only"},
    {ENOENT, "MNW_ITM_FOLDER_NOT_FOUND", "it was not found"},
};

}  // namespace

QString SystemReasonWords(const QString& why) {
  // The reason reaches here as the system's own text (qt_error_string).
  for (const Reason& r : kReasons) {
    if (why != qt_error_string(r.error)) continue;
    const QString key = QString::fromLatin1(r.key);
    const QString text = LanguageTable::instance().Text(key);
    return text.isEmpty() || text == key ? QString::fromLatin1(r.english) : text;
  }
  return why;
}

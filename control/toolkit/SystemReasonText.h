#pragma once
// The system's reason for a file or folder it refused, in the user's
// language: the common ones (a full disk, access denied, read-only, not
// found) from the language files, any other as the system words it.
#include <QString>

QString SystemReasonWords(const QString& why);

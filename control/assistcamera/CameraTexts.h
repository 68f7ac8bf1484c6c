#pragma once
// The camera forms' texts from the language table, with the English text for
// a key the table does not have.
#include <QString>

namespace camforms {
QString Tr(const char* key, const char* english);
// The same from the guide's language (the assist texts).
QString TrAssist(const char* key, const char* english);
}  // namespace camforms

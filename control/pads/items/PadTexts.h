#pragma once
// The pads' texts by language key. The shell installs the language table's
// lookup; without one (or for a key it does not hold) the English text given
// with the key is used.
#include <QString>
#include <functional>

namespace pads {
void SetPadTextSource(std::function<QString(const QString& key)> source);
QString PadText(const char* key, const char* english);
// "%1" of the text filled with `arg` (plain text).
QString PadTextArg(const char* key, const char* english, const QString& arg);
}  // namespace pads

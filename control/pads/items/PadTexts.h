#pragma once
// The pads' texts by language key. The shell installs the language table's
// lookup; without one (or for a key it does not hold) the English text given
// with the key is used.
#include <QFontMetrics>
#include <QString>
#include <functional>

namespace pads {
void SetPadTextSource(std::function<QString(const QString& key)> source);
QString PadText(const char* key, const char* english);
// The translated name of a pad item (the title of its popup); empty for a
// code without a name.
QString ItemTitle(int code);
// "%1" of the text filled with `arg` (plain text).
QString PadTextArg(const char* key, const char* english, const QString& arg);
// A caption that fits `width` pixels: as it is when it fits; a filter name of
// ":"-separated parts keeps its first part (the excitation band) and its last
// (the emission) around an ellipsis when that fits, a "U:" or "L:" layer mark
// kept in front; otherwise the end goes.
QString FitPadCaption(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace pads

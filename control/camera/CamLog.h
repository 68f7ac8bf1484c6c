#pragma once
// Where the camera client's lines go: the program's log (camera lines carry
// "[[CCC]]"), the detail lines "[H]" only with LOG/TELI_CAM_SDK_HIGH on, and
// diagnostics to the Qt debug output only.
#include <QString>

namespace camlog {

void Write(const QString& text, int level = 1);
bool DetailOn();
// A "[H]" detail line at level 1, only while the detail log is on.
void Detail(const QString& text);
void Debug(const QString& text);

// printf-style formatting for the fixed log texts.
QString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace camlog

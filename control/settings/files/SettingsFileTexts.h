#pragma once
// Texts and small look helpers shared by the settings-file dialogs.
#include <QString>
#include <QStringList>

class QWidget;

namespace settingsfiles {

// The text of a language key; the English fallback while the table lacks it.
QString Text(const char* key, const char* english);

// The look of the row buttons of these dialogs (a dark field with a light
// frame that shows it takes a tap).
extern const char* const kRowButtonSheet;

// Shows a notice through the main window without waiting for it to close.
void Notice(const QString& text);
// Asks through the main window and waits; true only for `yesCode`.
bool Ask(const QStringList& lines, int buttons, int yesCode);

}  // namespace settingsfiles

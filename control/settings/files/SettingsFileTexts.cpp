/*
 * Gives the settings-file dialogs their texts and passes their notices and questions to the main
 * window's services, when there are any.
 */
#include "SettingsFileTexts.h"

#include <QStringList>

#include "LanguageTable.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"

namespace settingsfiles {

const char* const kRowButtonSheet =
    "QPushButton { background-color: #2b2b2b; color: #ffffff; border: 1px solid #8a8a8a; border-radius: 4px;"
    " padding: 0 8px; text-align: left; }"
    "QPushButton:pressed { background-color: #009cf4; }"
    "QPushButton:disabled { color: #6e6e6e; border-color: #555555; }";

QString Text(const char* key, const char* english) {
  const QString k = QString::fromLatin1(key);
  const QString t = LanguageTable::instance().Text(k);
  // The key itself coming back counts as a missing text, as an empty one does.
  return t.isEmpty() || t == k ? QString::fromUtf8(english) : t;
}

void Notice(const QString& text) {
  if (MainWindowServices* w = GetMainWindowServices()) w->ShowMessageModeless(text, kMsgOk);
}

// Without a main window nothing is asked and the answer is no.
bool Ask(const QStringList& lines, int buttons, int yesCode) {
  MainWindowServices* w = GetMainWindowServices();
  return w && w->ShowMessageBox(lines, buttons) == yesCode;
}

}  // namespace settingsfiles

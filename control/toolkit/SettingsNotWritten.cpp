/*
 * Runs saves under a watch and tells the user, with reason and path, if the watch saw a failure.
 */
#include "SettingsNotWritten.h"

#include "LanguageTable.h"
#include "MainWindowServices.h"
#include "MsgBoxRules.h"
#include "Settings.h"
#include "SystemReasonText.h"

namespace {

constexpr char kKey[] = "MNW_MSG_SETTINGS_NOT_WRITTEN";

}  // namespace

QString SettingsNotWrittenText(const SettingsWriteWatch& watch) {
  QString text = LanguageTable::instance().Text(QString::fromLatin1(kKey));
  // A user's language file of an earlier version may lack the key.
  if (text == QLatin1String(kKey) || !text.contains(QLatin1String("%2")))
    text = QStringLiteral("The settings could not be written: %1.\r\n%2");
  // The two-argument arg fills both places in one pass, so a "%1" within the reason or path stays
  // as it is.
  return text.arg(SystemReasonWords(watch.why()), watch.path());
}

bool TellWhenSettingsNotWritten(const SettingsWriteWatch& watch) {
  if (!watch.failed()) return false;
  if (MainWindowServices* window = GetMainWindowServices()) window->ShowMessage(SettingsNotWrittenText(watch), kMsgOk);
  return true;
}

bool SaveTellingTheUser(const std::function<void()>& saves) {
  // Must exist before the saves run, to see their failures.
  const SettingsWriteWatch watch;
  saves();
  return !TellWhenSettingsNotWritten(watch);
}

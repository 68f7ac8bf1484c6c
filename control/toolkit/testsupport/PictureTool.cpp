/*
 * Gives a picture tool its surroundings in two steps: UsePictureDataFolder must run first, because
 * UsePictureTexts loads the language files from whatever folder GetDataFolder then returns.
 */
#include "PictureTool.h"

#include <QFont>

#include "DataFolders.h"
#include "Defaults.h"
#include "ProcessFlags.h"

namespace ka7test {

void UsePictureDataFolder(const QTemporaryDir& home, int32_t execType) {
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  ResetCachedFolders();
  UiScale = 1.0f;
  ExecType = execType;
  SetDefaultSettings();
}

LanguageTable& UsePictureTexts(QApplication& app) {
  QFont font = app.font();
  font.setFamily(QStringLiteral("Noto Sans"));
  app.setFont(font);
  LanguageTable& lang = LanguageTable::instance();
  lang.SetDataFolder(GetDataFolder());
  lang.LoadLanguage(QStringLiteral("1.0"));
  return lang;
}

}  // namespace ka7test

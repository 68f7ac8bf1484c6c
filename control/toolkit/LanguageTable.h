#pragma once
// The table of all user-visible texts, looked up by key. Language files come
// with the toolkit; until then the table knows its language names only.
#include <QString>
#include <QStringList>

class LanguageTable {
 public:
  static LanguageTable& instance();

  // Rebuilds the entries, comparing each language file's version with the given
  // application version; messages are gathered, not logged.
  void LoadLanguage(const QString& appVersion);
  void SetLanguage(const QString& name);
  void SetLanguageAssist(const QString& name);
  QString LanguageName() const;
  QString AssistLanguageName() const;
  QStringList TakeMessages();

 private:
  QStringList names_;
  int current_ = -1;
  int currentAssist_ = -1;
  QStringList messages_;
};

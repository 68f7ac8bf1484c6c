#include "LanguageTable.h"

LanguageTable& LanguageTable::instance() {
  static LanguageTable table;
  return table;
}

void LanguageTable::LoadLanguage(const QString& appVersion) {
  names_ = {QStringLiteral("English"), QStringLiteral("Japanese"), QStringLiteral("Chinese")};
  messages_.append(QStringLiteral("LanguageTable: %1 languages for version %2")
                       .arg(names_.size())
                       .arg(appVersion));
}

void LanguageTable::SetLanguage(const QString& name) { current_ = names_.indexOf(name); }

void LanguageTable::SetLanguageAssist(const QString& name) { currentAssist_ = names_.indexOf(name); }

QString LanguageTable::LanguageName() const {
  return current_ >= 0 ? names_.at(current_) : QStringLiteral("English");
}

QString LanguageTable::AssistLanguageName() const {
  return currentAssist_ >= 0 ? names_.at(currentAssist_) : QStringLiteral("English");
}

QStringList LanguageTable::TakeMessages() {
  QStringList out;
  out.swap(messages_);
  return out;
}

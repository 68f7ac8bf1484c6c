#pragma once
// The table of all user-visible texts of the control program, looked up by key.
// One entry per language file of the user's data folder; one entry is the
// interface language, another may be the guide language. Texts are plain text:
// callers draw them as such and fill placeholders with TextArg only.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "LanguageFile.h"

struct LanguageEntry {
  QString name;     // file name without ".lang"
  QString caption;  // the file's caption, " (NEOF)" appended when cut short
  std::shared_ptr<LanguageFile> reader;
  QString path;  // the file read: the data folder's copy, or the shipped file
};

class LanguageTable {
 public:
  static LanguageTable& instance();

  // Where the user's language files live (the per-user data folder) and where
  // the shipped ones are embedded. Without a data folder the shipped files are
  // read where they are and nothing is copied.
  void SetDataFolder(const QString& folder) { dataFolder_ = folder; }
  QString DataFolder() const { return dataFolder_; }
  void SetResourceFolder(const QString& folder) { resourceFolder_ = folder; }

  // Refreshes the user's copies of the shipped files and loads every file of
  // the data folder; a shipped file whose copy the folder does not take is
  // read where it is shipped. Messages go to loadLog, not to the log.
  void LoadLanguage(const QString& appVersion);
  void SetLanguage(const QString& name);
  void SetLanguageAssist(const QString& name);
  // The shipped language files alone (no data folder, nothing copied), with
  // `name` the language of the interface and of the guide: for tools and tests.
  void UseShippedLanguage(const QString& name);
  // Whether a language of that name was loaded.
  bool HasLanguage(const QString& name) const { return IndexOf(name) >= 0; }

  QString Text(const QString& key, int language = -1) const;
  QString TextAssist(const QString& key) const { return Text(key, assistIndex_); }
  QString TextArg(const QString& key, const QString& arg, int language = -1) const;
  void AddMark(QString& text) const;

  QString LanguageName() const;
  QString AssistLanguageName() const;
  void GetEntryList(QStringList& names, QStringList& captions) const;
  void ReloadCaptions();
  void ToggleKeyDisplay() { keyDisplay_ = !keyDisplay_; }
  bool KeyDisplay() const { return keyDisplay_; }
  // Text marking for translators (the program setting LANG/ADD_MARK).
  void SetMarking(bool on) { marking_ = on; }
  bool Marking() const { return marking_; }
  void Clear();

  int LanguageIndex() const { return languageIndex_; }
  int AssistIndex() const { return assistIndex_; }
  const std::vector<LanguageEntry>& Entries() const { return entries_; }
  const QStringList& LoadLog() const { return loadLog_; }
  // Why the last load could not copy a shipped file into the data folder (the
  // system's words); empty when every copy was written or none was needed.
  const QString& CopyRefusal() const { return copyRefusal_; }
  // Its system error number; 0 with it.
  int CopyRefusalError() const { return copyRefusalError_; }
  // Hands the load messages over once (the start-up logs them).
  QStringList TakeMessages();

  LanguageTable() = default;
  ~LanguageTable() { Clear(); }
  LanguageTable(const LanguageTable&) = delete;
  LanguageTable& operator=(const LanguageTable&) = delete;

 private:
  // Opens a reader on the file; null when it has no caption. `caption` gets
  // the caption with " (NEOF)" when the closing key is missing.
  static std::shared_ptr<LanguageFile> OpenEntry(const QString& path, QString* caption, QString* error);
  int IndexOf(const QString& name) const;

  QStringList loadLog_;
  int languageIndex_ = -1;
  int assistIndex_ = -1;
  bool keyDisplay_ = false;
  std::vector<LanguageEntry> entries_;

  bool marking_ = false;
  QString dataFolder_;
  QString copyRefusal_;
  int copyRefusalError_ = 0;
  QString resourceFolder_ = QStringLiteral(":/Language");
};

// The files of a folder (resource folders included) whose names end in
// `suffix`, compared without case, in the folder's listing order.
QStringList ListLanguageFiles(const QString& folder, const QString& suffix = QStringLiteral(".lang"));
// The load order: sorted by lower-case name, then "English.lang",
// "Japanese.lang" and "Chinese.lang" moved to the first three places, each
// looked for only from its target place onwards.
QStringList OrderLanguageFiles(QStringList files);

/*
 * Builds the list of loaded languages and looks up texts in it. LoadLanguage lists the files,
 * refreshes the copies in the data folder when one is set, orders them and opens each through
 * OpenEntry into entries_. The interface and guide languages are indexes into that list, so
 * SetLanguage and SetLanguageAssist have to follow each load, which resets both to -1. Text reads
 * through the chosen index and falls back to the key itself.
 */
#include "LanguageTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

#include "FileOps.h"
#include "LastError.h"
#include "ModelLog.h"

namespace {

const QString kNeof = QStringLiteral(" (NEOF)");

QString JoinPath(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

QStringList ListLanguageFiles(const QString& folder, const QString& suffix) {
  QStringList out;
  const QDir dir(folder);
  if (!dir.exists()) return out;
  for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
    if (info.fileName().endsWith(suffix, Qt::CaseInsensitive)) out.append(info.fileName());
  }
  return out;
}

QStringList OrderLanguageFiles(QStringList files) {
  std::stable_sort(files.begin(), files.end(),
                   [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
  const QStringList firsts = {QStringLiteral("English.lang"), QStringLiteral("Japanese.lang"),
                              QStringLiteral("Chinese.lang")};
  // Each name is searched only from its own place on: Chinese, English, German become English,
  // Chinese, German, and Chinese stays second because the search for the third place starts at
  // German.
  for (qsizetype place = 0; place < firsts.size() && place < files.size(); ++place) {
    for (qsizetype i = place; i < files.size(); ++i) {
      if (files.at(i).compare(firsts.at(place), Qt::CaseInsensitive) == 0) {
        if (i != place) files.move(i, place);
        break;
      }
    }
  }
  return files;
}

LanguageTable& LanguageTable::instance() {
  static LanguageTable table;
  return table;
}

std::shared_ptr<LanguageFile> LanguageTable::OpenEntry(const QString& path, QString* caption, QString* error) {
  auto reader = std::make_shared<LanguageFile>();
  if (!reader->Load(path, error)) return nullptr;
  QString text = reader->Value(QStringLiteral("Information"), QStringLiteral("Caption"));
  if (text.isEmpty()) {
    if (error) *error = QStringLiteral("no caption");
    return nullptr;
  }
  // The key counts as missing when its value is empty too, so a closing line without text also
  // gets the mark.
  if (reader->Value(QStringLiteral("Data"), QStringLiteral("ZZZZZZZ")).isEmpty()) text += kNeof;
  *caption = text;
  return reader;
}

void LanguageTable::UseShippedLanguage(const QString& name) {
  // The empty data folder has to be set before the load: it keeps LoadLanguage from copying, and
  // the version passed is then not used.
  SetDataFolder(QString());
  LoadLanguage(QStringLiteral("1.0"));
  SetLanguage(name);
  SetLanguageAssist(name);
}

void LanguageTable::LoadLanguage(const QString& appVersion) {
  Clear();
  copyRefusal_.clear();
  copyRefusalError_ = 0;
  const bool copies = !dataFolder_.isEmpty();
  const QString folder = copies ? dataFolder_ : resourceFolder_;
  if (!copies) loadLog_.append(QStringLiteral("[LLL] LoadLanguage no data folder, shipped files only"));
  QStringList files = ListLanguageFiles(folder);
  // Files read from elsewhere than the folder: the shipped ones whose copy
  // the data folder did not take.
  QHash<QString, QString> readFrom;

  if (copies) {
    // One leading zero is cut: "01.20" becomes "1.20".
    const QString reference =
        appVersion.startsWith(QLatin1Char('0')) ? appVersion.mid(1) : appVersion;
    // Runs backwards because removeAt shifts the later indexes. A file stays only if its version
    // is above the program's: with 1.9 a copy at 1.10 stays, while one at 1.9 leaves the list and
    // a shipped file of that name replaces it. One that cannot be loaded has no version and goes
    // as well.
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
      LanguageFile file;
      file.Load(JoinPath(folder, files.at(i)));
      const QString version = file.Value(QStringLiteral("Information"), QStringLiteral("Version"));
      // Compared as numbers part by part: a user's "1.10" is newer than "1.9".
      if (!version.isEmpty() && CompareVersions(version, reference) > 0) continue;
      loadLog_.append(QStringLiteral("[LLL] LoadLanguage ") + files.at(i) +
                      QStringLiteral(" remove from list. VER=") + version);
      files.removeAt(i);
    }
    for (const QString& shipped : ListLanguageFiles(resourceFolder_)) {
      // Case is ignored, so a newer english.lang in the data folder keeps the shipped English.lang
      // from being copied.
      const bool listed = std::any_of(files.cbegin(), files.cend(), [&](const QString& f) {
        return f.compare(shipped, Qt::CaseInsensitive) == 0;
      });
      if (listed) continue;
      QFile source(JoinPath(resourceFolder_, shipped));
      if (!source.open(QIODevice::ReadOnly)) {
        loadLog_.append(QStringLiteral("[LLL] LoadLanguage ") + shipped + QStringLiteral(" cannot be read"));
        continue;
      }
      // The copy carries the program's version, so the next load by the same version finds it not
      // newer and refreshes it again; raising the version in a copy is what keeps it.
      const QByteArray bytes = RewriteVersionLineBytes(source.readAll(), appVersion);
      const QString target = JoinPath(folder, shipped);
      // Listed before the write, since a file whose copy fails is still loaded, by way of
      // readFrom.
      files.append(shipped);
      if (!ka7::platform::WriteFileAtomic(QFile::encodeName(target).toStdString(), bytes.constData(),
                                          static_cast<size_t>(bytes.size()))) {
        // A full or read-only folder: the program still speaks, from the
        // shipped file itself.
        const int error = static_cast<int>(ka7::platform::GetLastError());
        const QString why = qt_error_string(error);
        // Keeps the first refusal; later ones show only in the load log.
        if (copyRefusal_.isEmpty()) {
          copyRefusal_ = why;
          copyRefusalError_ = error;
        }
        readFrom.insert(shipped, JoinPath(resourceFolder_, shipped));
        loadLog_.append(QStringLiteral("[LLL] LoadLanguage ") + shipped + QStringLiteral(" cannot be written to ") +
                        folder + QStringLiteral(" (") + why + QStringLiteral("): the shipped file is read instead"));
        continue;
      }
      loadLog_.append(QStringLiteral("[LLL] LoadLanguage ") + shipped +
                      QStringLiteral(" copied and overwrite version. ") + appVersion);
    }
  }

  for (const QString& file : OrderLanguageFiles(files)) {
    QString caption;
    QString error;
    const QString path = readFrom.value(file, JoinPath(folder, file));
    std::shared_ptr<LanguageFile> reader = OpenEntry(path, &caption, &error);
    if (!reader) {
      loadLog_.append(QStringLiteral("[LLL] LoadLanguage ") + file + QStringLiteral(" not loaded: ") + error);
      continue;
    }
    // Cuts the five characters of ".lang": "English.lang" gives the name "English".
    entries_.push_back(LanguageEntry{file.left(file.size() - 5), caption, std::move(reader), path});
  }
}

int LanguageTable::IndexOf(const QString& name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Exact case; an unknown name gives -1, with which Text returns keys and LanguageName says
    // English.
    if (entries_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

void LanguageTable::SetLanguage(const QString& name) {
  languageIndex_ = IndexOf(name);
  ModelLog(QStringLiteral("[LLL] SetLanguage = ") + name + QStringLiteral(" idx=") + QString::number(languageIndex_),
           2);
}

void LanguageTable::SetLanguageAssist(const QString& name) {
  assistIndex_ = IndexOf(name);
  ModelLog(QStringLiteral("[LLL] SetLanguageAssist = ") + name + QStringLiteral(" idx=") +
               QString::number(assistIndex_),
           2);
}

QString LanguageTable::Text(const QString& key, int language) const {
  if (keyDisplay_) return key;
  // A negative index means the interface language, so TextAssist without a guide language uses
  // that one too.
  if (language < 0) language = languageIndex_;
  if (language < 0 || language >= static_cast<int>(entries_.size())) return key;
  QString text = entries_[static_cast<size_t>(language)].reader->Value(QStringLiteral("Data"), key, key);
  text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
  if (marking_) text += QLatin1Char('@');
  return text;
}

QString LanguageTable::TextArg(const QString& key, const QString& arg, int language) const {
  QString text = Text(key, language);
  // Plain replacement of every %1; other percent signs in the text stay as they are.
  text.replace(QStringLiteral("%1"), arg);
  return text;
}

void LanguageTable::AddMark(QString& text) const {
  if (marking_) text += QLatin1Char('@');
}

QString LanguageTable::LanguageName() const {
  if (languageIndex_ < 0 || languageIndex_ >= static_cast<int>(entries_.size())) return QStringLiteral("English");
  return entries_[static_cast<size_t>(languageIndex_)].name;
}

QString LanguageTable::AssistLanguageName() const {
  if (assistIndex_ < 0 || assistIndex_ >= static_cast<int>(entries_.size())) return QStringLiteral("English");
  return entries_[static_cast<size_t>(assistIndex_)].name;
}

void LanguageTable::GetEntryList(QStringList& names, QStringList& captions) const {
  names.clear();
  captions.clear();
  for (size_t i = 0; i < entries_.size(); ++i) {
    names.append(entries_[i].name);
    captions.append(entries_[i].caption);
    ModelLog(QStringLiteral("[LLL] GetEntryList ") + QString::number(i + 1) + QStringLiteral(" : ") +
                 entries_[i].name,
             2);
  }
}

void LanguageTable::ReloadCaptions() {
  for (LanguageEntry& entry : entries_) {
    QString caption;
    std::shared_ptr<LanguageFile> reader = OpenEntry(entry.path, &caption, nullptr);
    if (!reader) continue;  // a file without a caption keeps the entry as it was
    // Texts are renewed with the caption. The entries keep their number and order, so both
    // language indexes stay valid.
    entry.caption = caption;
    entry.reader = std::move(reader);
  }
}

void LanguageTable::Clear() {
  // Folders, key display, marking and the copy refusal stay; LoadLanguage resets the refusal
  // itself.
  entries_.clear();
  loadLog_.clear();
  languageIndex_ = -1;
  assistIndex_ = -1;
}

QStringList LanguageTable::TakeMessages() {
  QStringList out;
  // The swap empties the log, so a second call returns nothing until new messages come.
  out.swap(loadLog_);
  return out;
}

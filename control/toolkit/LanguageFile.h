#pragma once
// One language file: INI text ("[Section]", "key=value", ";" comments), UTF-8,
// read into memory once. Values are plain text; the only escape taken is
// backslash-quote. Commas are kept as written ("1,000" stays "1,000").
#include <QHash>
#include <QString>
#include <QStringList>

class LanguageFile {
 public:
  // Files beyond this size are refused: a language file is a few hundred KiB.
  static constexpr qint64 kMaxBytes = 8 * 1024 * 1024;

  // Reads and parses `path`; false (with `error` set) when it cannot be read.
  bool Load(const QString& path, QString* error = nullptr);
  // Parses INI text held in memory.
  void Parse(const QByteArray& bytes);

  bool Contains(const QString& section, const QString& key) const;
  // The value of section/key, or `fallback` when the key is missing.
  QString Value(const QString& section, const QString& key, const QString& fallback = QString()) const;
  int KeyCount() const { return values_.size(); }

 private:
  QHash<QString, QString> values_;  // "Section/key" -> value
};

// Version texts compared part by part at the dots: numeric parts as numbers
// ("1.10" is newer than "1.9"), other parts as text; a missing part counts as 0.
// <0, 0, >0 like strcmp.
int CompareVersions(const QString& a, const QString& b);

// Replaces the first line beginning with "Version=" by "Version=" + version
// (CR LF ended) and writes the file back in one step, so a shorter text leaves
// no bytes of the old one behind. False when the file is missing or unwritable;
// true (file untouched) when it has no version line.
bool RewriteVersionLine(const QString& path, const QString& version);
// The same rewrite on bytes in memory; `replaced` tells whether a line matched.
QByteArray RewriteVersionLineBytes(const QByteArray& bytes, const QString& version, bool* replaced = nullptr);

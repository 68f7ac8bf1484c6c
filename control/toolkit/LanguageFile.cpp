/*
 * Reads INI text into a hash keyed by "Section/key" and rewrites version lines in such files. Load
 * checks and reads a file and hands the bytes to Parse, while Contains and Value build the same
 * joined key to look it up. The version functions stand apart from the class and work on plain
 * text and bytes.
 */
#include "LanguageFile.h"

#include <QFile>
#include <QFileInfo>

#include <string>

#include "FileOps.h"

namespace {

QString Unescape(QString value) {
  // Quotes go only in pairs: "a b" loses them, but a value ending in backslash-quote keeps its
  // outer one, as its last quote is part of the text. This test must precede the replacement
  // below, after which the two could not be told apart.
  if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')) &&
      !value.endsWith(QStringLiteral("\\\""))) {
    value = value.mid(1, value.size() - 2);
  }
  value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
  return value;
}

}  // namespace

bool LanguageFile::Load(const QString& path, QString* error) {
  // Emptied first, so a failed load leaves no keys of an earlier file.
  values_.clear();
  QFile file(path);
  const QFileInfo info(path);
  if (!info.isFile()) {
    if (error) *error = QStringLiteral("not a file");
    return false;
  }
  if (info.size() > kMaxBytes) {
    if (error) *error = QStringLiteral("file too large (%1 bytes)").arg(info.size());
    return false;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  // What the file holds, never more than the bound (a file growing meanwhile is cut).
  Parse(file.read(qMin(info.size(), kMaxBytes)));
  return true;
}

void LanguageFile::Parse(const QByteArray& bytes) {
  values_.clear();
  QByteArray data = bytes;
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  const QString text = QString::fromUtf8(data);
  QString section;
  for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.indexOf(QLatin1Char(']'));
      // A header without a closing bracket is skipped and the section before it stays in force.
      if (close > 0) section = line.mid(1, close - 1).trimmed().toString();
      continue;
    }
    // Splits at the first equals sign, so k=a=b gives the value a=b. Lines before the first
    // section or without a key are dropped.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0 || section.isEmpty()) continue;
    const QString key = section + QLatin1Char('/') + line.left(eq).trimmed().toString();
    if (values_.contains(key)) continue;  // the first of two equal keys counts
    values_.insert(key, Unescape(line.mid(eq + 1).trimmed().toString()));
  }
}

bool LanguageFile::Contains(const QString& section, const QString& key) const {
  return values_.contains(section + QLatin1Char('/') + key);
}

QString LanguageFile::Value(const QString& section, const QString& key, const QString& fallback) const {
  const auto it = values_.constFind(section + QLatin1Char('/') + key);
  // An existing key with an empty value gives the empty text, not the fallback.
  return it == values_.constEnd() ? fallback : *it;
}

int CompareVersions(const QString& a, const QString& b) {
  const QStringList pa = a.trimmed().split(QLatin1Char('.'));
  const QStringList pb = b.trimmed().split(QLatin1Char('.'));
  const qsizetype n = qMax(pa.size(), pb.size());
  for (qsizetype i = 0; i < n; ++i) {
    const QString x = i < pa.size() ? pa.at(i).trimmed() : QString();
    const QString y = i < pb.size() ? pb.at(i).trimmed() : QString();
    bool okX = false;
    bool okY = false;
    // An empty or missing part is 0, so "1" equals "1.0". If either part is not a number, both are
    // compared as text: "1" is below "1.beta".
    const qulonglong nx = x.isEmpty() ? (okX = true, 0) : x.toULongLong(&okX);
    const qulonglong ny = y.isEmpty() ? (okY = true, 0) : y.toULongLong(&okY);
    if (okX && okY) {
      if (nx != ny) return nx < ny ? -1 : 1;
      continue;
    }
    const int c = QString::compare(x, y, Qt::CaseSensitive);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  return 0;
}

QByteArray RewriteVersionLineBytes(const QByteArray& bytes, const QString& version, bool* replaced) {
  if (replaced) *replaced = false;
  QByteArray out;
  out.reserve(bytes.size() + version.size());
  qsizetype pos = 0;
  bool done = false;
  while (pos < bytes.size()) {
    qsizetype end = bytes.indexOf('\n', pos);
    end = end < 0 ? bytes.size() : end + 1;
    const QByteArray line = bytes.mid(pos, end - pos);
    // Matches at the line start in whatever section it stands; the other lines keep their bytes
    // and line ends.
    if (!done && line.startsWith("Version=")) {
      out += "Version=" + version.toUtf8() + "\r\n";
      done = true;
    } else {
      out += line;
    }
    pos = end;
  }
  if (replaced) *replaced = done;
  return out;
}

bool RewriteVersionLine(const QString& path, const QString& version) {
  std::string bytes;
  const std::string native = QFile::encodeName(path).toStdString();
  if (!ka7::platform::ReadFileBytes(native, &bytes, LanguageFile::kMaxBytes)) return false;
  bool replaced = false;
  const QByteArray out = RewriteVersionLineBytes(QByteArray::fromStdString(bytes), version, &replaced);
  if (!replaced) return true;
  return ka7::platform::WriteFileAtomic(native, out.constData(), static_cast<size_t>(out.size()));
}

/*
 * Works out the lines shown under a text entry from the entry's validator pattern. NotesFor first
 * tries the pattern as a name (a character set with a maximum length), then as a range of whole
 * numbers, and gives no lines when it is neither. Apart from splitting off the set and the length,
 * nothing reads the pattern's syntax: the expression is compiled and asked about one character or
 * one number at a time.
 */
#include "EntryNotes.h"

#include <QRegularExpression>

#include "LanguageTable.h"

namespace entrynotes {
namespace {

// "[set]{0,n}": the set and n.
bool SplitNamePattern(const QString& pattern, QString* set, int* length) {
  // Inside the set a backslash pair counts as one unit, so an escaped "]" does not end the set:
  // "[A-Z\]]{0,8}" splits into "[A-Z\]]" and 8.
  static const QRegularExpression shape(QStringLiteral("^(\\[(?:\\\\.|[^\\]\\\\])*\\])\\{0,([0-9]+)\\}$"));
  const QRegularExpressionMatch m = shape.match(pattern);
  if (!m.hasMatch()) return false;
  *set = m.captured(1);
  *length = m.captured(2).toInt();
  return true;
}

bool Takes(const QRegularExpression& re, const QString& text) { return re.match(text).hasMatch(); }

QString Text(const char* key) { return LanguageTable::instance().Text(QString::fromLatin1(key)); }

}  // namespace

int NameLength(const QString& pattern) {
  QString set;
  int length = 0;
  if (!SplitNamePattern(pattern, &set, &length)) return -1;
  const QRegularExpression one(QRegularExpression::anchoredPattern(set));
  if (!one.isValid()) return -1;
  // A single refused letter or digit gives -1, so "[A-F0-9]{0,8}" fails at G and is no name.
  for (char c = 'A'; c <= 'Z'; ++c)
    if (!Takes(one, QString(QLatin1Char(c))) || !Takes(one, QString(QLatin1Char(char(c - 'A' + 'a'))))) return -1;
  for (char c = '0'; c <= '9'; ++c)
    if (!Takes(one, QString(QLatin1Char(c)))) return -1;
  return length;
}

QString SignsOf(const QString& pattern) {
  QString set;
  int length = 0;
  if (!SplitNamePattern(pattern, &set, &length)) return {};
  const QRegularExpression one(QRegularExpression::anchoredPattern(set));
  QStringList signs;
  // Starts after the blank (0x20), which NotesFor reports with a line of its own.
  for (char c = 0x21; c < 0x7F; ++c) {
    const QChar ch = QLatin1Char(c);
    if (ch.isLetterOrNumber()) continue;
    if (Takes(one, QString(ch))) signs << QString(ch);
  }
  return signs.join(QLatin1Char(' '));
}

// Tries every number in the probe and accepts one unbroken run: "[1-9]|1[0-2]" gives 1 and 12.
// When a gap makes it return false, low and high may already have been written.
bool WholeNumberRange(const QString& pattern, int* low, int* high) {
  const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
  if (!re.isValid()) return false;
  // Anything but a whole number, or a number beyond the probe, is no range.
  for (const char* other : {"a", ".", " ", "1.5", "-10000", "10000"})
    if (Takes(re, QString::fromLatin1(other))) return false;
  constexpr int kFirst = -9999, kLast = 9999;
  bool inside = false, ended = false;
  for (int n = kFirst; n <= kLast; ++n) {
    const bool taken = Takes(re, QString::number(n));
    if (taken && ended) return false;  // a gap
    if (taken && !inside) {
      inside = true;
      *low = n;
    }
    if (taken) *high = n;
    if (!taken && inside) ended = true;
  }
  return inside;
}

QStringList NotesFor(const QString& pattern) {
  const int length = NameLength(pattern);
  // A length of 0 takes no characters, so it is not described as a name.
  if (length > 0) {
    QString set;
    int unused = 0;
    SplitNamePattern(pattern, &set, &unused);
    const bool blanks = Takes(QRegularExpression(QRegularExpression::anchoredPattern(set)), QStringLiteral(" "));
    QStringList lines{Text("SET_MSG_0114").arg(length), Text(blanks ? "SET_MSG_0130" : "SET_MSG_0131")};
    const QString signs = SignsOf(pattern);
    if (!signs.isEmpty()) lines << Text("SET_MSG_0132").arg(signs);
    return lines;
  }
  int low = 0, high = 0;
  if (WholeNumberRange(pattern, &low, &high)) return {Text("SET_MSG_0133").arg(low).arg(high)};
  return {};
}

}  // namespace entrynotes

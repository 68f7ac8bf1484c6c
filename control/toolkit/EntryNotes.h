#pragma once
// What a text entry takes, said under it: a validator keeps a field within its
// characters and length by refusing a key without a word, so the entry names
// the length, the characters and, for a number, its range.
#include <QString>
#include <QStringList>

namespace entrynotes {

// For a pattern "[set]{0,n}" whose set holds every letter A-Z and a-z and
// every digit: n; otherwise -1.
int NameLength(const QString& pattern);

// The signs (printable ASCII other than letters, digits and the blank) that
// the set of a name pattern takes, in code order, separated by blanks.
QString SignsOf(const QString& pattern);

// The lowest and highest whole number a pattern takes, when it takes whole
// numbers only and every number between them; false otherwise.
bool WholeNumberRange(const QString& pattern, int* low, int* high);

// The lines under an entry with this pattern, in the current language: a name
// says its length and its characters, a whole number its range; nothing for
// any other pattern.
QStringList NotesFor(const QString& pattern);

}  // namespace entrynotes

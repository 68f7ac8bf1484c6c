#pragma once
// Small shared tests on names and part codes, program-function lookups and
// the text of a stored stage position.
#include <QString>

#include "PrgFuncTable.h"
#include "QmcDedicated.h"

// Nothing left once every "-" and blank is removed ("-----" is blank).
bool IsBlankText(const QString& text);
// Blank, or exactly "Unmount".
bool IsBlankOrUnmount(const QString& partCode);
// "OPEN", "Empty" (exact) or blank.
bool IsOpenOrBlankName(const QString& name);
// Whether the external-phase position `name` holds the ring `ring` that an
// objective names: the name contains it, or, for a ring of a magnification
// ("40x"), the name is the one the earlier build gave that ring ("ExPh40"),
// so that bodies and exports named then still pair.
bool IsExPhRingName(const QString& name, const QString& ring);
// Exact match; on a match the candidate is copied into `out` when given.
bool IsPartCode(const QString& partCode, QString candidate, QString* out = nullptr);

// Index of the first category with that name; 0 (the placeholder) when none.
int FindNameInList(const PrgFuncTable& table, const QString& name);
// The function exists (not as the placeholder) and is not exclusion-flagged.
bool IsPrgFuncRowUsable(const PrgFuncTable& table, int number);
// Label lines of the function joined without separator.
void GetListEntryText(const PrgFuncTable& table, QString& out, int number);
QString JoinListTexts(const PrgFuncRow& row);

// value / 10 (/ 100) with one (two) decimals, "um" when asked; "(Unset)" for
// the unset coordinate, never with a unit.
QString FormatTenths(int value, bool withUnit);
QString FormatHundredths(int value, bool withUnit);
// Style 0: X, Y, Z with units; 1: only the coordinates that apply; 2: the tab
// form of the position list with flags.
void FormatMemoryXYZ(const MemoryXYZ& position, QString& out, int style);

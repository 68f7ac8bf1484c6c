/*
 * Tests names and part codes, looks up rows of the program-function table and formats stored
 * coordinates as text. The lookups differ in what a miss gives: index 0, false or a fallback text,
 * so callers can't treat them alike. The formatters share kUnsetCoordinate as the mark of a
 * missing value, and FormatMemoryXYZ builds on the two single-value ones.
 */
#include "NamePredicates.h"

#include <QRegularExpression>

#include "Utilities.h"

// The program's one blank rule.
bool IsBlankText(const QString& text) { return IsBlankName(text); }

bool IsExPhRingName(const QString& name, const QString& ring) {
  // An empty ring would otherwise match every name, since contains() is true for an empty text.
  if (IsBlankText(ring)) return false;
  if (name.contains(ring)) return true;
  // Only the earlier build's exact form: "ExPh" and the digits of the ring.
  static const QRegularExpression magnification(QStringLiteral("^([0-9]+)x$"));
  const QRegularExpressionMatch m = magnification.match(ring);
  // Ring "40x" accepts the name "ExPh40" here, but not "ExPh40" with anything after it.
  return m.hasMatch() && name == QStringLiteral("ExPh") + m.captured(1);
}

bool IsBlankOrUnmount(const QString& partCode) {
  return IsBlankText(partCode) || partCode == QLatin1String("Unmount");
}

bool IsOpenOrBlankName(const QString& name) { return OpenNameKind(name) == 1; }

// `out` is written only on a match and may be null.
bool IsPartCode(const QString& partCode, QString candidate, QString* out) {
  if (partCode != candidate) return false;
  if (out) *out = candidate;
  return true;
}

int FindNameInList(const PrgFuncTable& table, const QString& name) {
  for (int i = 0; i < table.categories.size(); ++i)
    if (table.categories.at(i).sName == name) return i;
  // No match gives 0, the same as a match in the first category.
  return 0;
}

namespace {
// Index of the first row with that number, -1 when none.
int FirstRow(const PrgFuncTable& table, int number) {
  for (int i = 0; i < table.rows.size(); ++i)
    if (table.rows.at(i).iNumber == number) return i;
  return -1;
}
}  // namespace

bool IsPrgFuncRowUsable(const PrgFuncTable& table, int number) {
  const int i = FirstRow(table, number);
  // Index 0 is refused along with -1, so the table's first row never counts as usable.
  return i > 0 && table.rows.at(i).iExclusion == 0;
}

QString JoinListTexts(const PrgFuncRow& row) { return row.sItems.join(QString()); }

// An unknown number falls back to the first row's text, and an empty table gives "-----".
void GetListEntryText(const PrgFuncTable& table, QString& out, int number) {
  const int i = FirstRow(table, number);
  if (i >= 0)
    out = JoinListTexts(table.rows.at(i));
  else
    out = table.rows.isEmpty() ? QStringLiteral("-----") : JoinListTexts(table.rows.first());
}

// The value counts tenths: 1234 gives "123.4", with "um" added on request.
QString FormatTenths(int value, bool withUnit) {
  if (value == kUnsetCoordinate) return QStringLiteral("(Unset)");
  QString text = QString::number(value / 10.0, 'f', 1);
  if (withUnit) text += QStringLiteral("um");
  return text;
}

QString FormatHundredths(int value, bool withUnit) {
  if (value == kUnsetCoordinate) return QStringLiteral("(Unset)");
  QString text = QString::number(value / 100.0, 'f', 2);
  if (withUnit) text += QStringLiteral("um");
  return text;
}

// Style 0 writes all three values whatever iPosKind says, style 2 puts a tab-separated 0/1 flag
// before each value, and any other style lists only the set values that apply. iPosKind 2 leaves
// out X and Y, 1 leaves out Z.
void FormatMemoryXYZ(const MemoryXYZ& p, QString& out, int style) {
  const bool xSet = p.iX != kUnsetCoordinate;
  const bool ySet = p.iY != kUnsetCoordinate;
  const bool zSet = p.iZ != kUnsetCoordinate;
  const QString sep = QStringLiteral(", ");
  if (style == 0) {
    out = FormatTenths(p.iX, true) + sep + FormatTenths(p.iY, true) + sep + FormatHundredths(p.iZ, true);
    return;
  }
  if (style == 2) {
    // X and Y share one flag, so one unset axis clears both. With X 1234, Y unset, Z 500 and
    // iPosKind 0, X reads "0", tab, "123.4" and Z reads "1", tab, "5.00".
    const QString xyFlag = (xSet && ySet && p.iPosKind != 2) ? QStringLiteral("1\t") : QStringLiteral("0\t");
    const QString zFlag = (zSet && p.iPosKind != 1) ? QStringLiteral("1\t") : QStringLiteral("0\t");
    const QString gap = QStringLiteral(" ,\t");
    out = xyFlag + FormatTenths(p.iX, false) + gap + xyFlag + FormatTenths(p.iY, false) + gap + zFlag +
          FormatHundredths(p.iZ, false);
    return;
  }
  QStringList parts;
  if (xSet && p.iPosKind != 2) parts << FormatTenths(p.iX, true);
  if (ySet && p.iPosKind != 2) parts << FormatTenths(p.iY, true);
  if (zSet && p.iPosKind != 1) parts << FormatHundredths(p.iZ, true);
  // Empty when no part applies.
  out = parts.join(sep);
}

/*
 * These functions turn catalogue, nosepiece and function-table data into rows of text and value.
 * The value, not the row number, identifies the entry, because filtering leaves gaps: if catalogue
 * entries 1 and 2 drop out, entry 3 stands in row 1 with value 3. The functions keep no state
 * between calls. Only the title composer remembers its last result, to tell its own title from a
 * new one.
 */
#include "ListFilters.h"

#include "NamePredicates.h"
#include "ObjectiveQueries.h"

namespace lists {

namespace {
bool PassesCommon(const QmcObjective& o, const ObjectiveFilter& f, const QStringList& series) {
  // A series index beyond the list (the catalogue changed meanwhile) filters nothing.
  if (f.series > 0 && f.series < series.size() && o.sSeries != series.at(f.series)) return false;
  // Exact comparison of doubles works for the offered choices because whole numbers such as 40.0
  // are represented exactly.
  if (f.magnification > 0 && o.dMagnification != f.magnification) return false;
  // The tenth value of an objective line: 2 or more is usable with the ZLK unit.
  if (f.zlkSupported && o.iZlkStatus < 2) return false;
  // One shared bit is enough: choice 8 passes an objective with flags 11 (1 + 2 + 8).
  if (f.observation > 0 && (o.uiFlags & uint32_t(f.observation)) == 0) return false;
  if (!f.productCode.isEmpty() && !o.sPartCode.contains(f.productCode, Qt::CaseInsensitive)) return false;
  return true;
}
}  // namespace

QList<ChoiceRow> ObjectiveRows(const QmcMetaData& meta, const QmcObjective& held, const ObjectiveFilter& f,
                               const QStringList& series, bool collarBody) {
  QList<ChoiceRow> rows;
  const bool holds = !IsBlankText(held.sPartCode);
  bool listed = false;
  // An entry of the code the body holds stands for the objective as the body holds it.
  auto asHeld = [&](const QmcObjective& o) -> const QmcObjective& {
    if (!holds || o.sPartCode != held.sPartCode) return o;
    // Set before the filters run, so an entry they then drop still counts as listed. The extra row
    // at the end would fail the same filters, as both test the held objective.
    listed = true;
    return held;
  };
  const QList<QmcObjective>& known = meta.sCatalogue.sObjectives;
  // Row 0 bypasses the filters and the held substitution, so the list is never empty.
  rows << ChoiceRow{known.isEmpty() ? QStringLiteral("-----") : BuildObjectiveName(known.at(0), true, true), 0};
  for (int i = 1; i < known.size(); ++i) {
    const QmcObjective& o = asHeld(known.at(i));
    if (!PassesCommon(o, f, series)) continue;
    // The body holds it there, whatever its collar.
    if (f.position == 6 && collarBody && &o != &held && !IsAutoCollarObjective(o.sPartCode)) continue;
    rows << ChoiceRow{BuildObjectiveName(o, true, true), i};
  }
  const QList<QmcObjective>& own = meta.sCustomCatalogue.sObjectives;
  for (int j = 0; j < own.size(); ++j) {
    if (IsObjectiveEmpty(own.at(j))) continue;
    const QmcObjective& o = asHeld(own.at(j));
    if (!PassesCommon(o, f, series)) continue;
    // j counts the empty slots too: with slot 0 empty, the objective in slot 1 gets 10001.
    rows << ChoiceRow{BuildObjectiveName(o, true, true), kUserObjective + j};
  }
  if (holds && !listed && PassesCommon(held, f, series))
    rows << ChoiceRow{BuildObjectiveName(held, true, true), kHeldObjective};
  return rows;
}

QList<ChoiceRow> ObservationChoices() {
  return {{QStringLiteral("-----"), 0}, {QStringLiteral("Ph"), 4},    {QStringLiteral("DIC"), 8},
          {QStringLiteral("Vrex"), 16}, {QStringLiteral("IMSI"), 32}, {QStringLiteral("TIRF"), 64}};
}

QList<ChoiceRow> SeriesChoices(const QStringList& series) {
  QList<ChoiceRow> out;
  for (int i = 0; i < series.size(); ++i) out << ChoiceRow{series.at(i), i};
  return out;
}

QList<ChoiceRow> MagnificationChoices() {
  QList<ChoiceRow> out{{QStringLiteral("-----"), 0.0}};
  for (double m : {2.0, 4.0, 10.0, 20.0, 25.0, 40.0, 50.0, 60.0, 100.0})
    out << ChoiceRow{QString::number(m) + QLatin1Char('x'), m};
  return out;
}

QList<ChoiceRow> ZlkChoices() { return {{QStringLiteral("-----"), false}, {QStringLiteral("Supported"), true}}; }

QString ProductCodePattern() {
  // The pattern accepts empty text, which turns the filter off. It has no anchors, so the limit of
  // eight holds only when the whole text is matched.
  return QStringLiteral("[-+/*=!#$%&'^~|@()\\[\\]{}<>._ 0-9a-zA-Z]{0,8}");
}

QList<ChoiceRow> PrgFuncRows(const PrgFuncTable& table, const QString& category, const QString& subCategory,
                             bool excludeMarked) {
  QList<ChoiceRow> out;
  for (const PrgFuncRow& row : ListPrgFuncRows(table, category, subCategory, excludeMarked)) {
    // The table's placeholder is no function.
    if (row.iNumber == 0) continue;
    out << ChoiceRow{row.sDescription, row.iNumber};
  }
  return out;
}

QList<ChoiceRow> PrgFuncCategoryChoices(const PrgFuncTable& table, bool excludeMarked) {
  QList<ChoiceRow> out;
  // Entry 0 is the table's placeholder, which stands for no category.
  for (int i = 1; i < table.categories.size(); ++i) {
    const QString& name = table.categories.at(i).sName;
    // The category stays if a function is left in any of its sub-categories.
    if (excludeMarked && ListPrgFuncRows(table, name, QStringLiteral("-----"), true).isEmpty()) continue;
    out << ChoiceRow{name, i};
  }
  return out;
}

QList<ChoiceRow> PrgFuncSubCategoryChoices(const PrgFuncTable& table, const QString& category, bool excludeMarked) {
  QList<ChoiceRow> out;
  const int c = FindNameInList(table, category);
  // Also covers a table without categories, where even index 0 would be out of range.
  if (c < 0 || c >= table.categories.size()) return out;
  const QStringList& subs = table.categories.at(c).sItems;
  for (int j = 1; j < subs.size(); ++j) {
    if (excludeMarked && ListPrgFuncRows(table, category, subs.at(j), true).isEmpty()) continue;
    out << ChoiceRow{subs.at(j), j};
  }
  return out;
}

// Pass the title as now shown. With caption "Lens" and name "10x" it becomes "Lens : 10x"; passing
// that back with "20x" gives "Lens : 20x", not a second suffix.
QString SelectionTitle::Compose(const QString& current, bool rowChecked, const QString& name) {
  // A title the list did not compose is a new caption from its caller.
  if (current != composed_) caption_ = current;
  composed_ = rowChecked ? caption_ + QStringLiteral(" : ") + name : caption_;
  return composed_;
}

QString PositionAxesText(const QString& rowText) {
  // Empty parts are kept so that an empty field doesn't shift the flags after it.
  const QStringList f = rowText.split(QLatin1Char('\t'), Qt::KeepEmptyParts, Qt::CaseSensitive);
  if (f.size() < 7) return {};
  // Text that is not an integer converts to 0 and counts as an axis not held.
  const bool x = f.at(1).toInt() != 0, y = f.at(3).toInt() != 0, z = f.at(5).toInt() != 0;
  if (x && y && z) return QStringLiteral("XYZ");
  if (x && y) return QStringLiteral("XY");
  // X or Y alone is not reported: flags 1, 0, 1 give "Z", and 1, 0, 0 give nothing.
  if ((!x || !y) && z) return QStringLiteral("Z");
  return {};
}

}  // namespace lists

#pragma once
// The rules of the choice lists, free of widgets: which objectives the
// objective list offers under its filters and with which values, which
// program functions, categories and sub-categories the program-function list
// offers, the list's title with the chosen entry, and the axes a memorised
// stage position holds.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "PrgFuncTable.h"
#include "QmcMetaData.h"

namespace lists {

// One row of a choice list, or one entry of a filter choice.
struct ChoiceRow {
  QString text;
  QVariant value;
};

// User-defined objective j is offered as kUserObjective + j.
inline constexpr int kUserObjective = 10000;

struct ObjectiveFilter {
  int position = 0;          // nosepiece position 1..6 the list is for
  int observation = 0;       // one condition-flag bit (4 Ph, 8 DIC, 16 Vrex, 32 IMSI, 64 TIRF), 0 none
  int series = 0;            // index into the series list, 0 none
  double magnification = 0;  // exact, 0 none
  bool zlkSupported = false; // only objectives usable with the ZLK unit
  QString productCode;       // part of the part code, any case; empty none
};

// The row of the objective the body holds at the list's position when no
// entry of either list has its code.
inline constexpr int kHeldObjective = 30000;

// Row 0 (the empty objective, value 0) always, then the catalogue entries
// and the non-empty user entries that pass every filter; on a body with the
// correction collar, position 6 takes only catalogue objectives with an
// automatic collar. The objective the body holds at the position (`held`)
// is offered as the body holds it: the entry of its code is named and
// filtered as the body holds it, and one no entry has gets a row of its own
// (kHeldObjective), so that it can always be chosen back.
QList<ChoiceRow> ObjectiveRows(const QmcMetaData& meta, const QmcObjective& held, const ObjectiveFilter& filter,
                               const QStringList& series, bool collarBody);

// The entries of the four objective filter choices.
QList<ChoiceRow> ObservationChoices();
QList<ChoiceRow> SeriesChoices(const QStringList& series);
QList<ChoiceRow> MagnificationChoices();
QList<ChoiceRow> ZlkChoices();
// The product-code filter: up to 8 of letters, digits, the blank and
// - + / * = ! # $ % & ' ^ ~ | @ ( ) [ ] { } < > . _
QString ProductCodePattern();

// The functions that pass the filters ("-----" or blank: none), in table
// order: description and function number.
QList<ChoiceRow> PrgFuncRows(const PrgFuncTable& table, const QString& category, const QString& subCategory,
                             bool excludeMarked);
// The categories of the table (its placeholder left out), value = index in
// the table's list; with `excludeMarked` only those with a function left.
QList<ChoiceRow> PrgFuncCategoryChoices(const PrgFuncTable& table, bool excludeMarked);
// The sub-categories of the category named `category` (the first category
// when none has that name), value = index in its list.
QList<ChoiceRow> PrgFuncSubCategoryChoices(const PrgFuncTable& table, const QString& category, bool excludeMarked);

// The title of a choice list: the caller's caption, with " : " and the chosen
// entry's name while a row is checked. A title the list composed itself is
// recognised and its old suffix replaced; the caption is kept whole.
class SelectionTitle {
 public:
  QString Compose(const QString& current, bool rowChecked, const QString& name);

 private:
  QString caption_;
  QString composed_;
};

// The edit text of a position-list row: "XYZ", "XY", "Z" or nothing, from
// the flags in fields 1, 3 and 5 of its tab-separated text.
QString PositionAxesText(const QString& rowText);

}  // namespace lists

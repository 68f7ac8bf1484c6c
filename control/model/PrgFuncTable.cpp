/*
 * Reads the function table for the body model and answers queries on it. LoadPrgFuncTable fills
 * the rows first and then derives the categories from them, using ListPrgFuncRows to drop
 * sub-categories whose rows the firmware rules out. The category lists therefore reflect the body
 * model and firmware at load time, while ListPrgFuncRows checks the firmware again on each call.
 */
#include "PrgFuncTable.h"

#include <QFile>
#include <QTextStream>

#include "ActiveLink.h"
#include "NamePredicates.h"

PrgFuncTable g_prgFuncTable;

void PrgFuncTable::Clear() {
  rows = {PrgFuncRow{}};
  categories = {PrgFuncCategory{}};
}

void LoadPrgFuncTable(PrgFuncTable& table) {
  switch (g_iBodyModel) {
    case 0: ReadPrgFuncFile(table, kPrgFuncResourceKa7E); break;
    case 1: ReadPrgFuncFile(table, kPrgFuncResourceKa7A); break;
    default: table.Clear(); break;
  }
  // Also runs after a plain Clear; the placeholder row then finds nothing to add.
  BuildPrgFuncCategories(table);
}

void ReadPrgFuncFile(PrgFuncTable& table, const QString& path) {
  // Clearing comes before opening, so a file that cannot be opened leaves just the placeholders
  // and no rows of an earlier model.
  table.Clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
  QTextStream in(&file);
  while (!in.atEnd()) {
    QString line = in.readLine();
    while (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // A fresh row for each line matters because ParsePrgFuncRow leaves the version and exclusion
    // untouched when their fields are absent.
    PrgFuncRow row;
    if (ParsePrgFuncRow(row, line)) table.rows.append(row);
  }
}

bool ParsePrgFuncRow(PrgFuncRow& row, const QString& line) {
  const QStringList f = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
  if (f.size() < 6) return false;
  bool ok = false;
  row.iNumber = f.at(0).toInt(&ok, 10);
  // A row whose number cannot be read is kept with number 0; a lookup of 0 still finds the
  // placeholder first.
  if (!ok) row.iNumber = 0;
  row.sItems = QStringList{f.at(1)};
  if (!f.at(2).isEmpty()) row.sItems.append(f.at(2));
  row.sCategory = f.at(3);
  row.sSubCategory = f.at(4);
  row.sDescription = f.at(5);
  if (f.size() >= 7) row.sVersion = f.at(6);
  // Any text in the eighth field marks the row as excluded, whatever it says.
  if (f.size() >= 8) row.iExclusion = f.at(7).isEmpty() ? 0 : 1;
  return true;
}

void BuildPrgFuncCategories(PrgFuncTable& table) {
  for (const PrgFuncRow& row : table.rows) {
    if (IsBlankText(row.sCategory)) continue;
    PrgFuncCategory* category = nullptr;
    for (PrgFuncCategory& c : table.categories)
      if (c.sName == row.sCategory) {
        category = &c;
        break;
      }
    if (!category) {
      PrgFuncCategory fresh;
      fresh.sName = row.sCategory;
      table.categories.append(fresh);
      // Taken anew after the append, since growing the list may move its elements; no pointer into
      // it may be kept across an append.
      category = &table.categories.last();
    }
    if (IsBlankText(row.sSubCategory) || category->sItems.contains(row.sSubCategory)) continue;
    // A sub-category is offered only when the firmware allows one of its rows.
    if (!ListPrgFuncRows(table, row.sCategory, row.sSubCategory, false).isEmpty())
      category->sItems.append(row.sSubCategory);
  }
}

QList<PrgFuncRow> ListPrgFuncRows(const PrgFuncTable& table, const QString& category,
                                  const QString& subCategory, bool leaveOutExcluded) {
  const bool anyCategory = IsBlankText(category);
  const bool anySub = IsBlankText(subCategory);
  QList<PrgFuncRow> result;
  for (const PrgFuncRow& row : table.rows) {
    if (!anyCategory && row.sCategory != category) continue;
    if (!anySub && row.sSubCategory != subCategory) continue;
    if (leaveOutExcluded && row.iExclusion == 1) continue;
    // Only these three tags lead to a firmware check, so a row with an empty or different tag is
    // listed for every firmware.
    const QString& tag = row.sVersion;
    if ((tag == QLatin1String("V1.10") || tag == QLatin1String("V1.20") ||
         tag == QLatin1String("V1.21")) &&
        !ActiveFirmwareAtLeast(tag))
      continue;
    result.append(row);
  }
  return result;
}

QStringList BuildPrgFuncItemList(const PrgFuncTable& table, int number) {
  const PrgFuncRow* found = nullptr;
  for (const PrgFuncRow& row : table.rows)
    if (row.iNumber == number) {
      found = &row;
      break;
    }
  // An unknown number falls back to the first row, and a table without rows gives the same dashes
  // as the placeholder.
  if (!found) found = table.rows.isEmpty() ? nullptr : &table.rows.first();
  QStringList lines;
  if (!found) return {QStringLiteral("-----")};
  for (const QString& l : found->sItems) lines.append(l.trimmed());
  return lines;
}

// The programmable-function tables are read at start from the program's
// resources: any contents through the reader, the categories built from it and
// the look-ups the button settings make, on a body of the input's firmware.
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "PrgFuncTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/PrgFunc.csv");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  PrgFuncTable table;
  ReadPrgFuncFile(table, path);
  BuildPrgFuncCategories(table);
  if (table.rows.isEmpty() || table.categories.isEmpty()) __builtin_trap();  // the placeholders stay
  for (const PrgFuncCategory& category : table.categories)
    for (const QString& sub : category.sItems) (void)ListPrgFuncRows(table, category.sName, sub, true);
  for (const PrgFuncRow& row : table.rows)
    if (BuildPrgFuncItemList(table, row.iNumber).isEmpty()) __builtin_trap();
  (void)BuildPrgFuncItemList(table, -1);
  return 0;
}

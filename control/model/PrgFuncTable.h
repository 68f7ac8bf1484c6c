#pragma once
// The functions that the body's programmable buttons can be given, read from
// the table shipped for the body model. Index 0 of both lists always holds a
// placeholder; real rows and categories start at index 1.
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

struct PrgFuncRow {
  int32_t iNumber = 0;
  QStringList sItems{QStringLiteral("-----")};  // one or two label lines
  QString sCategory = QStringLiteral("-----");
  QString sSubCategory = QStringLiteral("-----");
  QString sDescription = QStringLiteral("-----");
  QString sVersion;       // firmware tag: "V1.10", "V1.20", "V1.21" or empty
  int32_t iExclusion = 0; // 1: left out wherever exclusion is asked for
};

struct PrgFuncCategory {
  QString sName = QStringLiteral("-----");
  QStringList sItems{QStringLiteral("-----")};  // sub-categories
};

struct PrgFuncTable {
  QList<PrgFuncRow> rows;
  QList<PrgFuncCategory> categories;

  PrgFuncTable() { Clear(); }
  // Only the two placeholders stay.
  void Clear();
};

extern PrgFuncTable g_prgFuncTable;

inline const QString kPrgFuncResourceKa7E = QStringLiteral(":/Microscope/PrgFuncKa7E.csv");
inline const QString kPrgFuncResourceKa7A = QStringLiteral(":/Microscope/PrgFuncKa7A.csv");

// By g_iBodyModel: the Ka7-E or Ka7-A table; the manual body has none.
void LoadPrgFuncTable(PrgFuncTable& table);
// Clears the table, then appends one row per accepted line.
void ReadPrgFuncFile(PrgFuncTable& table, const QString& path);
// True when the line has at least six comma-separated fields.
bool ParsePrgFuncRow(PrgFuncRow& row, const QString& line);
void BuildPrgFuncCategories(PrgFuncTable& table);
// Rows of a category and sub-category (blank: any), in table order, without
// those the connected firmware is too old for.
QList<PrgFuncRow> ListPrgFuncRows(const PrgFuncTable& table, const QString& category,
                                  const QString& subCategory, bool leaveOutExcluded);
// The label lines of a function, trimmed; the placeholder's for an unknown one.
QStringList BuildPrgFuncItemList(const PrgFuncTable& table, int number);

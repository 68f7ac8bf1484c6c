#pragma once
// The program's built-in filter table as the state model reads it. The guide
// screens own the table and install it here; without one, no filter is found.
#include <QList>
#include <QString>

struct FilterTableName {
  QString longName;
  QString shortName;
};

class FilterBandTable {
 public:
  virtual ~FilterBandTable() = default;
  // The rows' names in table order.
  virtual QList<FilterTableName> Names() const = 0;
  // The ranges in nm (-1 where absent) of the filter with that name; false,
  // outputs untouched, when none has it.
  virtual bool GetSpectrum(const QString& name, bool isBA, int& exLow, int& exHigh, int& emLow, int& emHigh,
                           int& dmLow, int& dmHigh) const = 0;
};

// Not owned; nullptr removes it.
void SetFilterBandTable(const FilterBandTable* table);
const FilterBandTable* GetFilterBandTable();

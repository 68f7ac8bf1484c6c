#pragma once
// The program's built-in list of optical filters and their pass bands (nm):
// filter cubes (excitation, emission, dichroic mirror), barrier filters,
// mirrors and plain positions. Filled once, then only read.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

#include "FilterBandTable.h"

struct FilterBandEntry {
  uint32_t kind = 1;
  QString longName;   // at most 30 characters
  QString shortName;  // at most 10 characters
  int32_t exLow = -1, exHigh = -1;
  int32_t emLow = -1, emHigh = -1;
  int32_t dmLow = -1, dmHigh = -1;
  uint8_t barrier = 0;
};

class CFilterData : public FilterBandTable {
 public:
  using Band = std::optional<std::pair<int32_t, int32_t>>;

  // The one table of the process, filled and installed for the state model on first use.
  static CFilterData& Instance();

  void Init();
  void AddFilter(uint32_t kind, const QByteArray& name, Band ex, Band em, Band dm);
  void SetShortName(int index, const QByteArray& shortName);
  int GetSpectrum(const QString& name, uint8_t isBA, int32_t* exLow, int32_t* exHigh, int32_t* emLow, int32_t* emHigh,
                  int32_t* dmLow, int32_t* dmHigh) const;

  // The state model's view of the table (it completes filter descriptions with it).
  QList<FilterTableName> Names() const override;
  bool GetSpectrum(const QString& name, bool isBA, int& exLow, int& exHigh, int& emLow, int& emHigh, int& dmLow,
                   int& dmHigh) const override;

  const QList<FilterBandEntry>& Rows() const { return rows_; }
  int RowCount() const { return static_cast<int>(rows_.size()); }

 private:
  QList<FilterBandEntry> rows_;
  uint8_t filled_ = 0;
};

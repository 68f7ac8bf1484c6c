#pragma once
// The equipment records of MIC_METADATA: for each equipment item the part code
// of the unit mounted there and a one-character kind, as the body keeps them.
// Read from the body ("1800"), written back ("1000"), copied to hosts from the
// cache, and compared to find which items a re-read changed.
#include "Ka7_Mic_Driver.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace ka7::driver {

// One item's entry in the record: eight characters of part code, one of kind.
struct EquipmentEntry {
  char16_t code[8];
  char16_t kind;
};
static_assert(sizeof(EquipmentEntry) == 18);

inline constexpr size_t kEquipmentEntries = 9656;
inline constexpr int kEquipmentTableRows = 101;
inline constexpr int kEquipmentRowsUsed = 35;

struct EquipmentRow {
  int32_t item = -1;  // the equipment item number; -1 for an unused row
  size_t offset = 0;  // of its entry in MIC_METADATA
  uint64_t bit = 0;   // in uiEquipmentUsageMask
};

struct EquipmentTable {
  EquipmentRow rows[kEquipmentTableRows];
  // The row of an item number, or null.
  const EquipmentRow* Find(int item) const;
};

// The 35 rows over MIC_METADATA; the rest stay unused.
void BuildEquipmentTable(EquipmentTable* table);
const EquipmentTable& TheEquipmentTable();

EquipmentEntry GetEquipmentEntry(const MIC_METADATA& m, const EquipmentRow& row);
void PutEquipmentEntry(MIC_METADATA* m, const EquipmentRow& row, const EquipmentEntry& e);

// A kind code of 0, blank or '-' marks an item with nothing mounted.
inline bool IsAbsentKind(uint16_t kind) { return kind == 0 || kind == 32 || kind == 45; }

// Copies the entries whose bits are in `equipmentMask` from the cache into the record.
void CopyEquipmentEntries(uint64_t equipmentMask, const MIC_METADATA& cache, MIC_METADATA* record);
// Bits of the items whose code or kind differ between two records.
uint64_t EquipmentDifferences(const MIC_METADATA& a, const MIC_METADATA& b);

class EquipmentRecords {
 public:
  using Query = std::function<int(const std::string& text, std::string* answer)>;
  using Command = std::function<int(const std::string& text)>;
  EquipmentRecords(Query query, Command command) : query_(std::move(query)), command_(std::move(command)) {}

  // Reads every item from the body into the record and, when it is another one,
  // into the cache. An item the body refuses keeps its entries; the last error is the result.
  int Read(MIC_METADATA* record, MIC_METADATA* cache);
  // Writes the items of the record's uiEquipmentUsageMask; an accepted item is
  // copied into the cache. The last error is the result.
  int Write(const MIC_METADATA& record, MIC_METADATA* cache);

 private:
  Query query_;
  Command command_;
};

}  // namespace ka7::driver

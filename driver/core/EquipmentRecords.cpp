/*
 * Moves equipment entries between the body and MIC_METADATA records. One table, built on first
 * use, ties each item number to the entry's byte offset and its usage bit, and reading, writing,
 * copying and comparing all go by it. Read asks the body for each item in the table, while Write
 * sends just those marked in the record's usage mask. Both bring an optional cache up to date item
 * by item, carry on after a failed item and return the last error, so a nonzero result can still
 * mean that other items went through.
 */
#include "EquipmentRecords.h"

#include "Logger.h"
#include "MicDeviceBase.h"
#include "NumericUtils.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace ka7::driver {
namespace {

// A bad or short answer, as the command layer reports one.
constexpr int kBadAnswer = MIC_RESULT_DEVICE_ERROR;

// The three numbers follow separate orders and can't be derived from each other: {10, 26, 39} is
// item 10, stored 26 entries past kEquipmentEntries, with usage bit 39.
struct RowLayout {
  int item, field, bit;
};
// Item number, entry number in the record, bit of uiEquipmentUsageMask.
constexpr RowLayout kRows[kEquipmentRowsUsed] = {
    {0, 23, 36},  {1, 25, 38},  {2, 1, 1},    {3, 2, 2},    {4, 24, 37},  {10, 26, 39}, {11, 0, 0},
    {12, 3, 3},   {13, 4, 5},   {20, 29, 43}, {21, 30, 44}, {14, 31, 45}, {30, 27, 40}, {31, 28, 41},
    {40, 5, 15},  {41, 6, 16},  {42, 7, 17},  {43, 8, 18},  {44, 9, 19},  {45, 13, 23}, {46, 10, 20},
    {47, 11, 21}, {48, 12, 22}, {50, 14, 24}, {51, 15, 25}, {52, 16, 26}, {53, 17, 27}, {54, 18, 28},
    {55, 22, 32}, {56, 19, 29}, {57, 20, 30}, {58, 21, 31}, {75, 32, 48}, {76, 33, 49}, {77, 34, 50},
};

// A code of eight characters has no NUL of its own; the ninth, zeroed element ends it.
std::string CodeText(const EquipmentEntry& e) {
  char16_t w[9] = {};
  for (int i = 0; i < 8 && e.code[i]; ++i) w[i] = e.code[i];
  return log::Narrow(w);
}

}  // namespace

// Returns null for a number without a row; the numbers have gaps, so callers walking 0 to 99 must
// test for it.
const EquipmentRow* EquipmentTable::Find(int item) const {
  for (const EquipmentRow& r : rows)
    if (r.item == item) return &r;
  return nullptr;
}

void BuildEquipmentTable(EquipmentTable* table) {
  for (EquipmentRow& r : table->rows) r = EquipmentRow{};
  // The bit is shifted as a 64-bit value because the usage bits go up to 50.
  for (int i = 0; i < kEquipmentRowsUsed; ++i)
    table->rows[i] = {kRows[i].item, kEquipmentEntries + static_cast<size_t>(kRows[i].field) * sizeof(EquipmentEntry),
                      uint64_t{1} << kRows[i].bit};
}

const EquipmentTable& TheEquipmentTable() {
  // Initialised once, even when several threads make the first call, and constant afterwards, so
  // the reference can be kept.
  static const EquipmentTable table = [] {
    EquipmentTable t;
    BuildEquipmentTable(&t);
    return t;
  }();
  return table;
}

// The entry is reached by byte offset, so `row` must be a filled row of the table. Copying the
// bytes avoids reading the record through a pointer of another type.
EquipmentEntry GetEquipmentEntry(const MIC_METADATA& m, const EquipmentRow& row) {
  EquipmentEntry e;
  std::memcpy(&e, reinterpret_cast<const uint8_t*>(&m) + row.offset, sizeof e);
  return e;
}

void PutEquipmentEntry(MIC_METADATA* m, const EquipmentRow& row, const EquipmentEntry& e) {
  std::memcpy(reinterpret_cast<uint8_t*>(m) + row.offset, &e, sizeof e);
}

// Entries whose bit is not in the mask keep what the record held. The record's own usage mask is
// not changed.
void CopyEquipmentEntries(uint64_t equipmentMask, const MIC_METADATA& cache, MIC_METADATA* record) {
  if (&cache == record) return;
  for (const EquipmentRow& r : TheEquipmentTable().rows)
    if (r.item >= 0 && (equipmentMask & r.bit)) PutEquipmentEntry(record, r, GetEquipmentEntry(cache, r));
}

// The result uses the same bits that CopyEquipmentEntries takes as its mask. Entries are compared
// byte for byte, so a difference behind a NUL in the code counts too.
uint64_t EquipmentDifferences(const MIC_METADATA& a, const MIC_METADATA& b) {
  uint64_t changed = 0;
  for (const EquipmentRow& r : TheEquipmentTable().rows) {
    if (r.item < 0) continue;
    const EquipmentEntry x = GetEquipmentEntry(a, r), y = GetEquipmentEntry(b, r);
    if (std::memcmp(&x, &y, sizeof x) != 0) changed |= r.bit;
  }
  return changed;
}

// A failed item leaves its entries in `record` and `cache` as they were. `cache` may be null or
// the record itself.
int EquipmentRecords::Read(MIC_METADATA* record, MIC_METADATA* cache) {
  const EquipmentTable& table = TheEquipmentTable();
  int result = 0;
  for (int item = 0; item < 100; ++item) {
    const EquipmentRow* row = table.Find(item);
    if (!row || row->bit == 0) continue;
    // The body numbers its equipment slots from 1.
    char text[32];
    std::snprintf(text, sizeof text, "1800,%d", item + 1);
    std::string reply;
    int r = query_(text, &reply);
    std::vector<std::string> f;
    if (r == 0) {
      f = SplitCommaFields(reply);
      if (f.size() < 3) r = kBadAnswer;  // number, code and kind
    }
    if (r != 0) {
      log::Logger().Printf(-1, " nEquIdx[%d] is error.", item + 1);
      result = r;
      continue;
    }
    // Starting from zeros leaves a code shorter than eight characters followed by NULs; a longer
    // one is cut, and just the first character of the kind is kept.
    EquipmentEntry e{};
    const std::u16string code = Widen(f[1]);
    for (size_t i = 0; i < 8 && i < code.size(); ++i) e.code[i] = code[i];
    const std::u16string kind = Widen(f[2]);
    e.kind = kind.empty() ? 0 : kind[0];
    PutEquipmentEntry(record, *row, e);
    if (cache && cache != record) PutEquipmentEntry(cache, *row, e);
  }
  return result;
}

int EquipmentRecords::Write(const MIC_METADATA& record, MIC_METADATA* cache) {
  const EquipmentTable& table = TheEquipmentTable();
  int result = 0;
  for (int item = 0; item < 100; ++item) {
    const EquipmentRow* row = table.Find(item);
    if (!row || !(record.uiEquipmentUsageMask & row->bit)) continue;
    const EquipmentEntry e = GetEquipmentEntry(record, *row);
    const std::string code = CodeText(e);
    int r;
    if (code.find(',') != std::string::npos || e.kind == u',') {
      // A comma would split the command into other parameters.
      r = MIC_RESULT_OUT_OF_RANGE;
    } else {
      // An empty kind goes as a blank: a NUL would end the command text early.
      const char16_t k = e.kind == 0 ? u' ' : e.kind;
      // The kind travels as a single byte, so a character outside ASCII is sent as '?'.
      const char kind = k < 0x80 ? static_cast<char>(k) : '?';
      char text[64];
      // Item 10 with code AB and an empty kind goes out as "1000,11,AB, ", ending in the blank.
      std::snprintf(text, sizeof text, "1000,%d,%s,%c", item + 1, code.c_str(), kind);
      r = command_(text);
    }
    if (r != 0) {
      log::Logger().Printf(-1, " nEquIdx[%d] is error.", item + 1);
      result = r;
      continue;
    }
    // Reached after the command succeeded, so a refused item leaves the cache with its earlier
    // entry.
    if (cache && cache != &record) PutEquipmentEntry(cache, *row, e);
  }
  return result;
}

}  // namespace ka7::driver

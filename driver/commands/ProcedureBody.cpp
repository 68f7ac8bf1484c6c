/*
 * Builds blank data requests and decodes single facts from the raw metadata record by byte offset.
 * The functions keep no state; the caller supplies the record.
 */
#include "ProcedureBody.h"

#include "MetadataReader.h"

#include <cstring>

namespace ka7::driver {
namespace {

constexpr size_t kObjectiveBlock = 8;
constexpr size_t kObjectiveSize = 192;
constexpr size_t kObjectiveCount = 100;
constexpr size_t kZlkOffsetRange = 9360;

// Copied bytewise, since the record is addressed by offset and not through typed members.
int32_t IntAt(const MIC_METADATA& m, size_t offset) {
  int32_t v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(&m) + offset, sizeof v);
  return v;
}

}  // namespace

MIC_DATA FreshDataRecord(uint64_t mask) {
  MIC_DATA r{};
  r.uiDataUsageMask = mask;
  r.iZSpeed = r.iZTolerance = -1;
  r.iXSpeed = r.iXTolerance = -1;
  r.iYSpeed = r.iYTolerance = -1;
  return r;
}

bool MetadataFacts::ZRange(const MIC_METADATA& m, int32_t* lower, int32_t* upper) {
  *lower = IntAt(m, kZRangeLog);
  *upper = IntAt(m, kZRangeLog + 4);
  return true;
}

// Callers must fill both bounds beforehand, because a pair of zeros leaves them untouched.
void MetadataFacts::ZlkOffsetRange(const MIC_METADATA& m, int32_t* lower, int32_t* upper) {
  const int32_t lo = IntAt(m, kZlkOffsetRange), hi = IntAt(m, kZlkOffsetRange + 4);
  // A record that never got its ranges keeps the unit's own.
  if (lo == 0 && hi == 0) return;
  *lower = lo;
  *upper = hi;
}

// Position 3 reads at 8 + 192 * 2 + 100 = 492; a position outside 1 to 8 gives 0 without touching
// the record.
int32_t MetadataFacts::ObjectiveCount(const MIC_METADATA& m, int position) {
  if (position < 1 || position > 8) return 0;
  return IntAt(m, kObjectiveBlock + kObjectiveSize * static_cast<size_t>(position - 1) + kObjectiveCount);
}

std::u16string MetadataFacts::ObjectiveCode(const MIC_METADATA& m, int position) {
  if (position < 1 || position > 8) return {};
  char16_t code[8];
  std::memcpy(code, reinterpret_cast<const uint8_t*>(&m) + kObjectiveBlock + kObjectiveSize * static_cast<size_t>(position - 1),
              sizeof code);
  std::u16string text;
  // A code that fills all eight units has no NUL, so the array bounds the loop. Trailing blanks
  // are cut afterwards; blanks inside the code stay.
  for (char16_t c : code) {
    if (c == 0) break;
    text += c;
  }
  while (!text.empty() && text.back() == u' ') text.pop_back();
  return text;
}

}  // namespace ka7::driver

/*
 * Turns objective part codes into a Z ceiling through a fixed table. AssayZLimitOfObjectives
 * copies each slot's record out of the metadata, looks its code up with FindAssayZLimit and keeps
 * the smallest limit found, so the strictest mounted objective decides.
 */
#include "AssayModeZLimits.h"

#include "Logger.h"
#include "MetadataReader.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace ka7::driver {
namespace {

// Our catalogue: long-distance and dry objectives leave the full travel; the
// short working distances of the high-aperture lenses lower the ceiling.
const AssayZLimitEntry kTable[kAssayZLimitEntries] = {
    {u"OB02X01", 1000000},  {u"OB04X01", 1000000},  {u"OB04X02", 1000000},  {u"OB10X01", 1000000},
    {u"OB10X02", 1000000},  {u"OB10X03", 1000000},  {u"OB15X01", 1000000},  {u"OB20X03", 1000000},
    {u"OB20X01", 962500},   {u"OB20X02", 955000},   {u"OB25X01", 931200},   {u"OB25X02", 928000},
    {u"OB40X01", 896400},   {u"OB40X02", 842000},   {u"OB40X03", 880800},   {u"OB40X04", 873600},
    {u"OB60X01", 800000},   {u"OB60X02", 812500},   {u"OB60X03", 790400},   {u"OB60X04", 776000},
    {u"OB60X05", 768800},   {u"OB100X01", 726400},  {u"OB100X02", 731200},  {u"OB100X03", 744000},
    {u"OB100X04", 752800},  {u"OB100X05", 738400},  {u"OB150X01", 729600},
};

// Stops at a NUL or after the given units, whichever comes first: an eight-unit code such as
// OB100X01 fills its field and has no terminator.
std::u16string Trimmed(const char16_t* code, int units) {
  std::u16string s;
  for (int i = 0; i < units && code[i] != 0; ++i) s += code[i];
  while (!s.empty() && (s.back() == u' ' || s.back() < 16)) s.pop_back();
  size_t start = 0;
  while (start < s.size() && s[start] == u' ') ++start;
  return s.substr(start);
}

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

const AssayZLimitEntry* AssayModeZLimitTable() { return kTable; }

int32_t FindAssayZLimit(const char16_t* code, int units) {
  const std::u16string key = Trimmed(code, units);
  // A blank slot ends here with -1, the same answer as an unknown code.
  if (key.empty()) return -1;
  for (const AssayZLimitEntry& e : kTable)
    if (key == e.code) return e.zLimit;
  return -1;
}

int32_t AssayZLimitOfObjectives(const MIC_METADATA& metadata) {
  auto& L = log::Logger();
  int32_t limit = kAssayFullZTravel;
  // The slot records follow one another from byte 8 of the metadata; copying each one out avoids
  // any demand on its alignment.
  const auto* base = reinterpret_cast<const uint8_t*>(&metadata) + 8;
  for (int slot = 0; slot < 8; ++slot) {
    ObjectiveRecord r;
    std::memcpy(&r, base + slot * sizeof(ObjectiveRecord), sizeof r);
    const int32_t v = FindAssayZLimit(r.code, 8);
    // Unknown and empty slots do not restrict the travel.
    if (v < 0) continue;
    L.Printf(10, "*** ASSAY MODE ON *** Z Position Limit. [%s][%d]", Narrow(Trimmed(r.code, 8)).c_str(), v);
    // Slots with OB20X01 and OB60X01 go from 1000000 to 962500 and then to 800000, in whichever
    // order they stand.
    limit = std::min(limit, v);
  }
  L.Printf(5, "*** ASSAY MODE ON *** Update Z Position Limit. [%d]", limit);
  return limit;
}

}  // namespace ka7::driver

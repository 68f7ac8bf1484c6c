// Physical range queries: the lowest and highest position of each unit, for
// clients to check their moves against.
#include <bit>
#include <cstdint>
#include <iterator>

#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

// One answer per code. The step holds either a plain integer or the bit pattern of a float,
// depending on the row; both travel as an unchanged 32-bit word.
struct PhysicalRangeRow {
  uint16_t code;
  int32_t lower, upper;
  uint32_t step, last;
};

// bit_cast keeps the float's bits. An ordinary conversion would turn 0.01 into 0.
constexpr uint32_t kStepZ = std::bit_cast<uint32_t>(0.01f);
constexpr uint32_t kStepXY = std::bit_cast<uint32_t>(0.1f);
// Pins the exact words sent to clients, so a changed literal stops the build.
static_assert(kStepZ == 0x3C23D70Au && kStepXY == 0x3DCCCCCDu);

constexpr PhysicalRangeRow kPhysicalRangeTable[] = {
    {0x2880, 1, 6, 1, 1},     {0x2883, 1, 6, 1, 1},     {0x2888, 1, 7, 1, 1},
    {0x2889, 1, 7, 1, 1},     {0x288C, 1, 6, 1, 1},     {0x288D, 0, 1, 1, 1},
    {0x288E, 1, 6, 1, 1},     {0x288F, 0, 1, 1, 1},     {0x2890, 1, 6, 1, 1},
    {0x2891, 0, 1, 1, 1},     {0x2892, 1, 6, 1, 1},     {0x2893, 0, 1, 1, 1},
    {0x2894, 1, 7, 1, 1},     {0x2895, 1, 7, 1, 1},     {0x2898, 1, 4, 1, 1},
    {0x289C, 1, 2, 1, 1},     {0x28A0, 0, 1000000, kStepZ, 1},
    {0x28A8, -570000, 570000, kStepXY, 1},              {0x28AC, -375000, 375000, kStepXY, 1},
    {0x28B0, 1, 2, 1, 1},     {0x28B1, 1, 2, 1, 1},     {0x28B4, 0, 1, 1, 1},
    {0x28B5, 0, 2100, 1, 1},  {0x28B6, 0, 1, 1, 1},     {0x28B7, 0, 2100, 1, 1},
    {0x28B8, 0, 1, 1, 1},     {0x28B9, 1, 4, 1, 1},     {0x28C0, 1, 2, 1, 1},
    {0x28C1, 1, 2, 1, 1},     {0x28C2, 1, 2, 1, 1},     {0x28C4, 1, 2, 1, 1},
    {0x28C5, 1, 2, 1, 1},     {0x28C8, 1, 2, 1, 1},     {0x28CA, 1, 2, 1, 1},
    {0x28E0, 0, 1, 1, 1},     {0x28E1, 0, 100, 1, 1},   {0x28F0, 0, 1, 1, 1},
    {0x28F1, 0, 1, 1, 1},     {0x28F2, 1, 2, 1, 1},     {0x28F3, 0, 1, 1, 1},
};
// Catches a row lost or added by accident while editing; it says nothing about the numbers in the
// rows.
static_assert(std::size(kPhysicalRangeTable) == 40);

// Takes last before step, the reverse of their order in PhysicalRangeRow, and sends them that way.
// Both have the same type, so the compiler would not notice a swap. 0x28A0 answers 0, 1000000, 1,
// 0x3C23D70A.
int Answer(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int32_t lower, int32_t upper, uint32_t last,
           uint32_t step) {
  const int32_t words[4] = {lower, upper, static_cast<int32_t>(last), static_cast<int32_t>(step)};
  return AcceptReply(w, packet, captured, words, 4);
}

}  // namespace

int SimCmd_PhysicalRange(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  CKa7SimData& s = w.Store();
  const int code = packet[2] << 8 | packet[3];
  // These codes are not in the table, since they depend on the body or on live state. They answer
  // with zero in both last words.
  if (code == 0x28BC || code == 0x28C9 || code == 0x28CB) {
    if (s.ControllerType != kBodyE) return Refuse(w, packet, captured, kSimErrNotInTable);
    if (code == 0x28C9) return Answer(w, packet, captured, 0, 18350, 0, 0);
    if (code == 0x28CB) return Answer(w, packet, captured, 0, 4095, 0, 0);
    // The range is symmetric around zero and depends on the collar type: type 0 gives -6280 to
    // 6280, other types -4960 to 4960.
    const int32_t r = s.Live(lv::acc::Correction_CollarType) != 0 ? 4960 : 6280;
    return Answer(w, packet, captured, -r, r, 0, 0);
  }
  // This code does have a table row, so the check has to come before the search, or an absent
  // nosepiece would still get a range.
  if (code == 0x28F0 && s.Live(lv::acc::Nosepiece) == 0) return Refuse(w, packet, captured, kSimErrNotMounted);
  for (const auto& row : kPhysicalRangeTable)
    if (row.code == code) return Answer(w, packet, captured, row.lower, row.upper, row.last, row.step);
  // An unknown code gets the range error here, while the controller check above answers
  // kSimErrNotInTable.
  return Refuse(w, packet, captured, kSimErrRange);
}

}  // namespace ka7::sim

#pragma once
// Mask bits of the body records, shared by the sources that compare, merge
// and request them.
#include <cstdint>

namespace record_bits {

constexpr bool Has(uint64_t mask, int bit) { return (mask >> bit) & 1u; }

// The data record's shutter bit that a turret's shutter assignment names:
// 1 epi (10), 2 dia (11), 3 aux (12); -1 for anything else.
constexpr int ShutterBitOf(int32_t assignment) {
  switch (assignment) {
    case 1: return 10;
    case 2: return 11;
    case 3: return 12;
    default: return -1;
  }
}

}  // namespace record_bits

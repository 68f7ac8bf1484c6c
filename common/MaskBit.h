#pragma once
// One bit of a 64-bit mask: usage, accessory and unit masks alike.
#include <cstdint>

namespace ka7 {

constexpr uint64_t Bit(int n) { return uint64_t{1} << n; }

}  // namespace ka7

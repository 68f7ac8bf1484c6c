#pragma once
// The bytes of the active body's status pages 1 and 3 that the status
// questions read, and one bit of such a byte.
#include <cstdint>

#include "ActiveLink.h"

namespace status_bytes {

inline uint8_t P1(int index) { return ActiveStatusByte(1, index); }
inline uint8_t P3(int index) { return ActiveStatusByte(3, index); }
inline bool Bit(uint8_t value, int bit) { return (value >> bit) & 1u; }

}  // namespace status_bytes

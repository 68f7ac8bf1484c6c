#pragma once
// The key functions that programmable buttons and I/O lines of the simulated
// body carry: the numbers of the key assignments and of the emulated body keys.
namespace ka7::sim {

inline constexpr int kKeyFunctionCount = 260;
inline constexpr int kKeyFunctionTextSize = 64;

// "[nnn]name", the number right-aligned in three places; numbers ascending.
extern const char16_t KeyFunctionTable[kKeyFunctionCount][kKeyFunctionTextSize];

// The row whose bracketed number is number; row 0 ("[  0]Key_NONE") when no row has it.
const char16_t* LookupKeyFunctionName(int number);

// Row `row` of the table; an empty text past its last row or outside it.
const char16_t* KeyFunctionRow(int row);

}  // namespace ka7::sim

#pragma once
// Assay mode's Z ceiling per objective: the highest Z (0.01 um) at which the
// objective stays clear of a sample holder, by the objective's part code.
#include "Ka7_Mic_Driver.h"

#include <cstdint>

namespace ka7::driver {

inline constexpr int32_t kAssayFullZTravel = 1000000;
inline constexpr int32_t kAssayDispenserAllowance = 250000;
inline constexpr int32_t kAssaySafetyMargin = 10;
inline constexpr int kAssayZLimitEntries = 27;

struct AssayZLimitEntry {
  const char16_t* code;  // at most 8 units
  int32_t zLimit;
};

const AssayZLimitEntry* AssayModeZLimitTable();
// The limit of a code (up to 8 units, trailing blanks and NULs ignored), or -1.
int32_t FindAssayZLimit(const char16_t* code, int units);
// The smallest limit of the eight objective slots of a metadata record
// (kAssayFullZTravel when none is in the table), with its log lines.
int32_t AssayZLimitOfObjectives(const MIC_METADATA& metadata);

}  // namespace ka7::driver

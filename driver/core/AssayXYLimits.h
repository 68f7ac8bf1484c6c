#pragma once
// The XY area a stage move may reach while assay mode is on, per objective: the
// data set clamps X and Y targets to it for the objective in place.
#include "Ka7_Mic_Driver.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ka7::driver {

// Positions in 0.1 um.
struct AssayXYLimits {
  int32_t xLowest, yLowest, xHighest, yHighest;
};

// The area of an objective code (exact, case-sensitive), or none.
std::optional<AssayXYLimits> FindAssayXYLimits(const std::u16string& objectiveCode);

// Clamps the X and Y targets that the record's usage mask names (bits 1 and 2) to
// the area of `objectiveCode`; an objective without an area leaves them as they
// are. True when a target changed.
bool ClampToAssayXYLimits(const std::u16string& objectiveCode, MIC_DATA* record);

}  // namespace ka7::driver

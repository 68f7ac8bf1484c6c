#pragma once
// The body's eight mode presets (run, item lists, names, addresses) and its
// observation interlocks.
#include "CommandTextLayer.h"

#include <string>

namespace ka7::driver {

bool IsModePresetCommand(int id);       // 249-256
bool IsObservationCommand(int id);      // 294-303

// The host's input as the family may read it: `ints` readable int32 values, or a
// text (UTF-16, at most 31 units taken) for the name commands.
struct FamilyInput {
  const int32_t* ints = nullptr;
  int count = 0;
  std::u16string text;
  bool hasText = false;
};

// `output` receives int32 values (at most `outputCount`) or, for the name query, UTF-16 text.
int RunModePresetCommand(ICommandTextLayer& body, int id, const FamilyInput& input, void* output, int outputCount,
                         int outputTextUnits);
int RunObservationCommand(ICommandTextLayer& body, int id, const FamilyInput& input, int32_t* output, int outputCount);

// The most int32 values a command of these families reads from the host or writes for it.
int ModePresetMaxInput(int id);
int ModePresetMaxOutput(int id);
int ObservationInputCount(int id);
int ObservationOutputCount(int id);

}  // namespace ka7::driver

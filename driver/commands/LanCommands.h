#pragma once
// The body's network port: its addresses, the attached camera's MAC address and
// the board number, each one text command to the body.
#include "CommandTextLayer.h"

#include <string>

namespace ka7::driver {

bool IsLanCommand(int id);  // 129-143
// int32 values the command reads from the host (0 for the board number, which is text) or writes for it.
int LanInputCount(int id);
int LanOutputCount(int id);
inline constexpr int kLanBoardNoUnits = 16;

// `ints`/`inputCount` the host's values; `boardNo` the host's text for 143 (null when missing);
// `output` int32 values, or 32 bytes of UTF-16 text for 135.
int RunLanCommand(ICommandTextLayer& body, int id, const int32_t* ints, int inputCount, const std::u16string* boardNo,
                  void* output);

}  // namespace ka7::driver

#pragma once
// The driver's command codec: a command text such as "0200,3" or
// "21FF,A0,1500,A8,300" becomes the command bytes of a 64-byte device packet,
// laid out by the parameter template of the command's group.
#include "DevicePacket.h"

#include <cstdint>
#include <string>

namespace ka7::driver {

// One template entry: kind '#' decimal, '&' hexadecimal, '$' text, '.' repeat
// from the first entry, 0 empty (the parameter is skipped).
struct FormatEntry {
  char kind = 0;
  int width = 0;
  int fixedLength = 0;  // '$' only: 0 = up to the next comma
};

inline constexpr int kTemplateEntries = 23;

struct CommandFormat {
  FormatEntry entries[kTemplateEntries];
};

// The template of a command code and whether its group is busy-guarded.
CommandFormat TemplateFor(uint16_t code);
bool IsBusyGuardedGroup(uint16_t code);

// Unsigned value of the hexadecimal number at or after the start of the text
// (upper-case digits only; anything else, lower-case letters included, is skipped).
uint32_t ParseHexText(const char* text);
// A '#' parameter: skips to the first digit or sign, then reads the run. A
// number outside the 32 signed bits, or signs without a digit, read as 0 and
// clear `fits` (may be null).
int32_t ParseDecimalParameter(const char* text, const char* end, bool* fits = nullptr);

// Walks the parameters of `text` (after its first comma) into `area`, a zeroed
// 64-byte work packet, from byte 6. False when a number is not a 32-bit number.
bool EncodeParameters(const char* text, uint8_t* area, const CommandFormat& format);
// Writes bytes 2-3 and 6-51; returns the busy-guarded flag of the group.
// `valid` (may be null) is cleared when a number is not a 32-bit number.
bool EncodeTextCommand(uint8_t* packet, const char* text, bool* valid = nullptr);
// The whole command packet as the driver sends it (sequence number left 0).
// `busyGuarded` (may be null) receives the group's flag. False when a number
// of the text is not a 32-bit number: such a command is never sent.
bool BuildCommandPacket(uint8_t packet[link::kDevicePacketSize], const char* text, int controllerType,
                        bool* busyGuarded = nullptr);

}  // namespace ka7::driver

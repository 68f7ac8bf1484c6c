/*
 * Translates a host's text command, a hex code followed by comma-separated parameters, into a
 * fixed-size device packet. BuildCommandPacket clears the packet and sets its header,
 * EncodeTextCommand reads the code and picks a format with TemplateFor, and EncodeParameters
 * writes each parameter at the next position the format gives. The check word comes last. A number
 * that cannot be represented travels back as a false result, separate from the busy flag.
 */
#include "CommandCodec.h"

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <cstring>

namespace ka7::driver {
namespace {

constexpr int kScanLimit = 1024;

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next comma at or after p, looking at no more than kScanLimit characters.
const char* FindComma(const char* p, const char* end) {
  const char* limit = std::min(end, p + kScanLimit);
  for (; p < limit; ++p)
    if (*p == ',') return p;
  return nullptr;
}

// Most significant byte first: 0x1234 in two bytes is 12 34, and a value too wide for its field
// loses its upper bytes. Bytes beyond the packet are dropped.
void Store(uint8_t* work, int pos, int width, uint32_t value) {
  for (int b = 0; b < width; ++b) {
    const int at = pos + b;
    if (at >= 0 && at < link::kDevicePacketSize)
      work[at] = static_cast<uint8_t>(value >> (8 * (width - 1 - b)));
  }
}

CommandFormat Make(std::initializer_list<FormatEntry> list) {
  CommandFormat s;
  int i = 0;
  for (const FormatEntry& e : list) s.entries[i++] = e;
  return s;
}

FormatEntry N(int width) { return {'#', width, 0}; }
FormatEntry H(int width) { return {'&', width, 0}; }
// fixed > 0 makes the text exactly that many characters long on the input side, commas included;
// with 0 the next comma ends it.
FormatEntry T(int width, int fixed = 0) { return {'$', width, fixed}; }
constexpr FormatEntry kRepeat{'.', 0, 0};

}  // namespace

// Skips to the first hex digit and reads upper case only, so a lower-case letter ends the number.
uint32_t ParseHexText(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p && !IsUpperHex(*p)) ++p;
  uint32_t value = 0;
  for (int digits = 0; *p && IsUpperHex(*p) && digits < 17; ++p, ++digits) {
    // From 2^28 on another digit would overflow 32 bits, so 123456789 yields 0x12345678. Leading
    // zeros do not use up this room.
    if (value >= (1u << 28)) break;
    value = value * 16 + static_cast<uint32_t>(IsDigit(*p) ? *p - '0' : *p - 'A' + 10);
  }
  return value;
}

// fits is only ever cleared, never set, so the caller starts it as true and one bad number among
// several stays visible. A text without sign or digit gives 0 and does not clear it.
int32_t ParseDecimalParameter(const char* p, const char* end, bool* fits) {
  while (p < end && !IsDigit(*p) && *p != '+' && *p != '-') ++p;
  // 17 digits at most: the magnitude always fits 64 bits.
  int64_t value = 0;
  int signs = 0, minus = 0, digits = 0;
  for (; p < end; ++p) {
    if (*p == '+' || *p == '-') {
      ++signs;
      if (*p == '-') ++minus;
      // A second sign ends the number: "--5" stops before its digit and is then refused.
      if (signs == 2) break;
      continue;
    }
    if (!IsDigit(*p) || digits >= 17) break;
    ++digits;
    value = value * 10 + (*p - '0');
  }
  // Signs without a digit ("--5", "-") are no number: sent as 0 they would
  // ask the body for something the host never wrote.
  if (signs > 0 && digits == 0) {
    if (fits) *fits = false;
    return 0;
  }
  if (minus == 1) value = -value;
  // A number the body's 32-bit field cannot hold is not cut to one it would take
  // for something else ("2147483648" is no negative number).
  if (value < INT32_MIN || value > INT32_MAX) {
    if (fits) *fits = false;
    return 0;
  }
  return static_cast<int32_t>(value);
}

bool IsBusyGuardedGroup(uint16_t code) {
  switch (code >> 8) {
    case 0x02: case 0x03: case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x17: case 0x21: case 0x23:
      return true;
    default:
      return false;
  }
}

// The order of the tests matters: 0x5024 has to be caught before the general rule for group 0x50.
// Codes that match no rule, including low bytes above 0x2F in groups 0x42 and 0x4A, take a
// repeating list of four-byte numbers.
CommandFormat TemplateFor(uint16_t code) {
  const int group = code >> 8, low = code & 0xFF;
  if (code == 0x1000) return Make({N(2), T(8), T(1)});
  if (code == 0x1100) return Make({N(4), T(8), N(2), N(2), N(2), T(14), T(4), T(4), T(4), N(2)});
  if (group == 0x11 && low >= 0x04 && low <= 0x30 && low % 4 == 0) return Make({N(4), T(30, 30), T(10, 10)});
  if (code == 0x1134) return Make({N(4), kRepeat});
  if (code == 0x1138) return Make({N(4), N(1), N(2), T(7), T(4), T(2), T(5), T(2), T(7), N(1), T(3)});
  if (code == 0x17FF) return Make({H(1), N(4), N(4), kRepeat});
  if (code == 0x1800) return Make({N(2)});
  if (code == 0x21FF) return Make({H(1), N(4), kRepeat});
  if (group == 0x41 || group == 0x49) return Make({N(1), N(1), kRepeat});
  if (group == 0x42 || group == 0x4A) {
    if (low <= 0x0F) return group == 0x42 ? Make({T(14)}) : CommandFormat{};
    if (low <= 0x1F) return Make({N(1), N(4), kRepeat});
    if (low <= 0x2F) return Make({N(4)});
  }
  if (code == 0x5024) return Make({T(13)});
  if (group == 0x50) return Make({N(2), kRepeat});
  return Make({N(4), kRepeat});
}

// Text without a comma has no parameters and counts as valid, leaving work untouched. Otherwise
// one format entry is used per parameter, and pos grows by the field width and not by the length
// of the text.
bool EncodeParameters(const char* text, uint8_t* work, const CommandFormat& format) {
  if (!text) return true;
  bool fits = true;
  const char* end = text + std::strlen(text);
  const char* comma = FindComma(text, end);
  if (!comma) return true;
  const char* param = comma + 1;
  int pos = link::kPktParams;
  int i = 0;
  for (;;) {
    // The index is checked before the entry is looked at: the table has no 24th entry.
    if (i > kTemplateEntries - 1 || (i > 0 && format.entries[i].kind == '.')) i = 0;
    // After a repeat mark the format starts over while pos runs on: for 0x17FF the fields are 1,
    // 4, 4, 1, 4, 4 bytes and so on.
    const FormatEntry& e = format.entries[i];
    const char* next = param;  // where the search for the next comma starts
    switch (e.kind) {
      case '$': {
        const char* stop;
        if (e.fixedLength > 0) {
          stop = param + std::min<std::ptrdiff_t>(e.fixedLength, end - param);
          // The search for the next comma resumes behind the fixed text, so commas inside it do
          // not split the parameter.
          next = stop;
        } else {
          stop = FindComma(param, end);
          if (!stop) stop = std::min(end, param + kScanLimit);
        }
        int len = std::min(static_cast<int>(stop - param), e.width);
        // A text longer than its field is cut between characters (UTF-8), never inside one.
        if (param + len < end)
          while (len > 0 && (static_cast<unsigned char>(param[len]) & 0xC0) == 0x80) --len;
        // The whole width is written, with zeros after a short text, so the next field starts at
        // the same place whatever the length.
        for (int b = 0; b < e.width; ++b) {
          const int at = pos + b;
          if (at < link::kDevicePacketSize) work[at] = b < len ? static_cast<uint8_t>(param[b]) : 0;
        }
        pos += e.width;
        break;
      }
      case '&':
      case '#': {
        if (e.width == 1 || e.width == 2 || e.width == 4) {
          // The hex reader needs a terminated text; the parameter text is.
          const uint32_t v = e.kind == '&' ? ParseHexText(param)
                                           : static_cast<uint32_t>(ParseDecimalParameter(param, end, &fits));
          Store(work, pos, e.width, v);
          pos += e.width;
        }
        break;
      }
      default:
        break;  // empty entry: the parameter is skipped
    }
    const char* c = FindComma(next, end);
    if (!c) return fits;
    param = c + 1;
    ++i;
  }
}

// Returns whether the code is in a busy-guarded group, not whether encoding worked; that goes to
// valid, which is only ever cleared and must come in as true.
bool EncodeTextCommand(uint8_t* packet, const char* text, bool* valid) {
  if (!packet || !text) return false;
  const uint16_t code = static_cast<uint16_t>(ParseHexText(text) & 0xFFFF);
  link::PutBE16(packet + link::kPktCode, code);
  uint8_t work[link::kDevicePacketSize] = {};
  if (!EncodeParameters(text, work, TemplateFor(code)) && valid) *valid = false;
  // Only the parameter area is copied, so parameters running past kPktParamsEnd cannot overwrite
  // the bytes outside it.
  std::memcpy(packet + link::kPktParams, work + link::kPktParams, link::kPktParamsEnd - link::kPktParams);
  return IsBusyGuardedGroup(code);
}

// False means a number did not fit. The packet is complete even then, with 0 in that number's
// place, so the caller has to look at the result before sending.
bool BuildCommandPacket(uint8_t packet[link::kDevicePacketSize], const char* text, int controllerType,
                        bool* busyGuarded) {
  std::memset(packet, 0, link::kDevicePacketSize);
  packet[link::kPktStart] = 1;
  packet[link::kPktAnswer] = 0;
  link::ControllerTypeMark(packet, controllerType);
  bool valid = true;
  const bool busy = EncodeTextCommand(packet, text, &valid);
  if (busyGuarded) *busyGuarded = busy;
  // Has to stay the last step, after the header, code and parameters are in place.
  link::PacketCheckWord(packet);
  return valid;
}

}  // namespace ka7::driver

/*
 * Turns an accepted answer into text, mostly comma-separated. FormatReply is the entry: it stops
 * at a null or refused answer, wraps the bytes in an Answer and lets Format choose a layout from
 * bytes 2 and 3. Format pulls the fields out through Answer, whose numbers are big-endian. An
 * absent optional means that the code has no layout, while an empty string is a valid result.
 * Nothing is kept between calls; the request's first parameter, which FirstParameterOf extracts,
 * matters to group 0x08 only.
 */
#include "ReplyFormatters.h"

#include "DevicePacket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace ka7::driver {
namespace {

using link::GetBE16;
using link::GetBE32;

// Borrows the answer's bytes without copying them or checking a length, so the buffer must outlive
// this object. The highest byte that Format reads through it is 51; a new layout has to stay
// within the 64 bytes.
class Answer {
 public:
  explicit Answer(const uint8_t* a) : a_(a) {}
  // k counts 4-byte values from byte 6, so I32(2) reads bytes 14 to 17. U16 steps by 2 from the
  // same start, while the At forms take the byte offset itself.
  int32_t I32(int k) const { return GetBE32(a_ + 6 + 4 * k); }
  int U16(int k) const { return GetBE16(a_ + 6 + 2 * k); }
  int U16At(int byte) const { return GetBE16(a_ + byte); }
  int32_t I32At(int byte) const { return GetBE32(a_ + byte); }
  int Byte(int byte) const { return a_[byte]; }
  // Bytes from..to inclusive, up to the first zero.
  std::string Text(int from, int to) const {
    std::string s;
    for (int i = from; i <= to && a_[i] != 0; ++i) s += static_cast<char>(a_[i]);
    return s;
  }
  std::string Values(int n) const {
    std::string s;
    // The comma goes before every value but the first, so the list has no trailing comma: -5 and
    // 12 give "-5,12".
    for (int k = 0; k < n; ++k) s += (k ? "," : "") + std::to_string(I32(k));
    return s;
  }
  std::string Words(int n) const {
    std::string s;
    for (int k = 0; k < n; ++k) s += (k ? "," : "") + std::to_string(U16(k));
    return s;
  }
  std::string Hex4() const {
    char b[8];
    // Bytes 0x0A and 0x3F give "0A3F"; four digits and the terminator fit the buffer.
    std::snprintf(b, sizeof b, "%02X%02X", a_[6], a_[7]);
    return b;
  }

 private:
  const uint8_t* a_;
};

// Only fills up with blanks: a string already at or past the width comes back uncut.
std::string Padded(const std::string& s, size_t width) { return s.size() >= width ? s : s + std::string(width - s.size(), ' '); }

bool In(int l, std::initializer_list<int> set) {
  for (int v : set)
    if (v == l) return true;
  return false;
}

// Accepts 0x04, 0x08 and so on up to 0x30. 0x00 is outside, so the groups using this test it
// separately.
bool Step4(int l) { return l >= 0x04 && l <= 0x30 && l % 4 == 0; }

using Out = std::optional<std::string>;

// `slot` is byte 2 of the answer and `l` byte 3. Some groups end in a fallback layout for codes
// not listed, others in an empty optional, so removing a code from a list may change its value
// count rather than make it fail.
Out Format(int slot, int l, int first, const Answer& a) {
  switch (slot) {
    case 0x08:
      if ((l & 0x0F) == 8) return a.Text(6, 13);
      // Must come before the low-nibble 0 test below, which 0x80 also meets and which would give
      // text when `first` is under 17.
      if (l == 0x80) return a.Hex4();
      if ((l & 0x0F) == 4) return first >= 17 ? a.Text(6, 15) : a.Hex4();
      // The split at 17 runs the other way from the line above: here low parameters give text and
      // high ones hex.
      if ((l & 0x0F) == 0) return first < 17 ? a.Text(6, 11) : a.Hex4();
      return {};
    case 0x0A:
      if (l == 0x10) return a.Values(4);
      if (In(l, {0x18, 0x1C, 0x20})) return a.Values(3);
      if (In(l, {0x04, 0x08, 0x14, 0x24, 0x28, 0x2C, 0x30, 0x34, 0x38, 0x3C, 0x40})) return a.Values(1);
      return a.Values(6);
    case 0x0B:
      if (In(l, {0x00, 0x08, 0x1C, 0x20, 0x2C})) return a.Values(1);
      if (l == 0x18) return a.Values(4);
      if (l == 0x28) return a.Values(8);
      return a.Values(2);
    case 0x0C:
      if (l == 0x00) {
        std::string s = std::to_string(a.I32(0));
        // Bytes 10 to 49 are listed one by one, zeros included, so the result always has 41
        // values.
        for (int b = 10; b <= 49; ++b) s += "," + std::to_string(a.Byte(b));
        return s;
      }
      return a.Values(1);
    case 0x18:
      if (l == 0x00) return std::to_string(a.U16(0)) + "," + a.Text(8, 15) + "," + a.Text(16, 16);  // number, code, kind
      if (In(l, {0x04, 0x08})) return a.Values(2);
      return a.Values(1);
    case 0x19:
      if (l == 0x00) {
        char b[256];
        std::snprintf(b, sizeof b, "%d,%s,%d,%d,%d,%s,%s,%s,%s,%d", a.I32At(6), a.Text(10, 17).c_str(), a.U16At(18),
                      a.U16At(20), a.U16At(22), a.Text(24, 37).c_str(), a.Text(38, 41).c_str(), a.Text(42, 45).c_str(),
                      a.Text(46, 49).c_str(), a.U16At(50));
        return std::string(b);
      }
      // Text stops at the first zero byte, so padding restores fixed columns of 30 and 10
      // characters.
      if (Step4(l)) return std::to_string(a.I32At(6)) + "," + Padded(a.Text(10, 39), 30) + "," + Padded(a.Text(40, 49), 10);
      if (l == 0x34) return a.Values(4);
      if (l == 0x38) {
        char b[256];
        // The fields are packed without alignment: the 16-bit value sits at odd offset 11, right
        // after the single byte at 10.
        std::snprintf(b, sizeof b, "%d,%d,%d,%s,%s,%s,%s,%s,%s,%d,%s", a.I32At(6), a.Byte(10), a.U16At(11),
                      a.Text(13, 19).c_str(), a.Text(20, 23).c_str(), a.Text(24, 25).c_str(), a.Text(26, 30).c_str(),
                      a.Text(31, 32).c_str(), a.Text(33, 39).c_str(), a.Byte(40), a.Text(41, 43).c_str());
        return std::string(b);
      }
      return {};
    case 0x1A:
      if (l == 0x00) return a.Values(2);
      if (In(l, {0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x24, 0x38, 0x3C})) return a.Values(1);
      if (In(l, {0x1C, 0x20, 0x28, 0x2C, 0x30, 0x34})) return a.Values(6);
      return {};
    case 0x1B:
      if (l == 0x00) return a.Values(6);
      if (Step4(l)) return a.Values(1);
      return a.Values(4);
    case 0x1C:
      if (l == 0x00) return a.Values(3);
      if (In(l, {0x04, 0x08, 0x0C})) return a.Values(1);
      if (l == 0x10) return a.Values(4);
      if (In(l, {0x18, 0x1C, 0x20})) return a.Values(2);
      return a.Values(8);
    case 0x1D:
    case 0x3B:
    case 0x68:
      return a.Values(1);
    case 0x1F:
      if (l == 0x00) return a.Values(4);
      if (In(l, {0x04, 0x08})) return a.Values(1);
      if (In(l, {0x0C, 0x10, 0x14})) return a.Values(7);
      if (l == 0x18) return a.Values(9);
      return {};
    case 0x28:
      if (In(l, {0xA0, 0xA8, 0xAC})) {
        // The third value is a 32-bit float sent as its bit pattern; copying the bits keeps them
        // intact where a numeric cast would convert them. Bits 0x3F800000 print as 1.000000.
        const uint32_t bits = static_cast<uint32_t>(a.I32At(14));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        char b[128];
        std::snprintf(b, sizeof b, "%d,%d,%f,%d", a.I32(0), a.I32(1), static_cast<double>(f), a.I32(3));
        return std::string(b);
      }
      return a.Values(4);
    case 0x3A:
      return a.Values(l == 0x00 ? 3 : 1);
    case 0x3C:
    case 0x3E:
      return a.Values(2);
    case 0x3D:
      return a.Values(In(l, {0x08, 0x0C}) ? 3 : 2);
    case 0x3F:
      return a.Values(In(l, {0x08, 0x09, 0x10, 0x11}) ? 1 : 2);
    case 0x49: {
      std::string s;
      // Byte pairs up to the first pair whose leading byte is zero, at most 23. Each pair ends in
      // a comma, so 3 and 7 alone give "3,7,", and a zero at byte 6 gives an empty string, still a
      // success.
      for (int b = 6; b <= 50 && a.Byte(b) != 0; b += 2) s += std::to_string(a.Byte(b)) + "," + std::to_string(a.Byte(b + 1)) + ",";
      return s;
    }
    case 0x4A:
      switch (l & 0xF0) {
        case 0x00:
          return a.Text(6, 51);
        case 0x10: {
          std::string s;
          // Records of 5 bytes, one byte and then a 32-bit value. The ninth starts at byte 46 and
          // ends at 50; a zero leading byte ends the list sooner. The trailing comma stays here
          // too.
          for (int g = 0, b = 6; g < 9 && a.Byte(b) != 0; ++g, b += 5)
            s += std::to_string(a.Byte(b)) + "," + std::to_string(a.I32At(b + 1)) + ",";
          return s;
        }
        case 0x20:
          return a.Words(1);
        default:
          return {};
      }
    case 0x58:
      if (In(l, {0x20, 0x28})) return a.Words(6);
      if (In(l, {0x10, 0x50})) return a.Words(8);
      if (In(l, {0x14, 0x54, 0xFF})) return a.Words(1);
      if (l == 0x24) return a.Text(6, 51);
      return a.Words(4);
    case 0x69:
    case 0x6A:
      if (l == 0x00) return a.Values(8);
      return {};
    case 0xC9:
      return a.Values(3);
    case 0xD3:
      return a.Values(l == 0x50 ? 1 : 9);
    case 0xD9:
      if (l == 0xA0) return a.Values(4);
      if (l == 0xCB) return a.Values(1);
      if (In(l, {0xD8, 0xDA, 0xDC})) return a.Values(2);
      return a.Values(8);
    case 0xDA:
      if (l == 0x01) return a.Values(10);
      if (In(l, {0x02, 0x03})) return a.Values(7);
      return a.Values(8);
    case 0xE8:
      if (l == 0x30) return a.Text(6, 51);
      return a.Values(2);
    default:
      return {};
  }
}

}  // namespace

int32_t FirstParameterOf(const char* text) {
  if (!text) return 0;
  // Only the text after the first comma counts: "AB,12,3" gives 12.
  const char* comma = std::strchr(text, ',');
  if (!comma) return 0;
  const char* p = comma + 1;
  while (*p == ' ' || *p == '\t') ++p;
  // strtol also stops at the next comma; a value past int32 is cut to it.
  const long v = std::strtol(p, nullptr, 10);
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

bool FormatReply(const ReplyContext& context, std::string& out) {
  if (!context.answer || link::RefusalOf(context.answer) != 0) return false;
  const Answer a(context.answer);
  Out text = Format(context.answer[2], context.answer[3], context.firstParameter, a);
  // Tests whether a layout was found, not whether the text is empty; `out` is assigned only past
  // this point.
  if (!text) return false;
  out = std::move(*text);
  return true;
}

}  // namespace ka7::driver

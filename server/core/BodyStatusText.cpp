// The text of the body status file: composed when a lock saves the settings,
// read back (from a shared folder, so anything may be in it) when it is released.
#include "BodyStatus.h"

#include "DevicePacket.h"

#include <cstdio>

namespace ka7::server {

using link::GetBE32;

namespace {

// Upper case only, as the composer writes it: 'B' gives 11, while 'b' gives -1 and ends the
// decoding of its line.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::array<uint8_t, 5> BodyStatusChecksum(const std::string& text) {
  std::array<uint8_t, 5> s{};
  for (size_t k = 0; k < text.size(); ++k) {
    const int c = static_cast<int8_t>(text[k]);
    // Each character goes to the sum of its position modulo 5, with that remainder added, and the
    // sums wrap at 256. For "PC Name:", s[0] takes 'P' and 'm' (50 + 6D = BD hex) and s[1] takes
    // 'C' and 'e', each plus 1.
    s[k % 5] = static_cast<uint8_t>(s[k % 5] + static_cast<int>(k % 5) + c);
  }
  return s;
}

std::string ComposeBodyStatusText(const std::string& pcName, int controllerType,
                                  const std::vector<std::array<uint8_t, 64>>& replies) {
  std::string body = "PC Name:" + pcName + "\n";
  body += "Controller type:" + std::to_string(controllerType) + "\n";
  static const char kHex[] = "0123456789ABCDEF";
  for (const auto& r : replies) {
    for (uint8_t b : r) {
      body += kHex[b >> 4];
      body += kHex[b & 15];
    }
    body += '\n';
  }
  // Summed before the head is put in front, so the sums never cover their own line.
  const auto s = BodyStatusChecksum(body);
  char head[64];
  std::snprintf(head, sizeof head, "Check sum:%02X,%02X,%02X,%02X,%02X\n", s[0], s[1], s[2], s[3], s[4]);
  return head + body;
}

bool BodyStatusContent::ChecksumMatches() const {
  // A sum left at -1 equals no computed byte, so a missing one fails the match.
  for (int i = 0; i < 5; ++i)
    if (sums[i] != computed[i]) return false;
  return true;
}

BodyStatusContent ParseBodyStatusText(const std::string& raw) {
  BodyStatusContent out;
  // Text mode: CR LF reads as LF.
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
  std::vector<std::string> lines;
  size_t from = 0;
  // A last line without LF still counts; a final LF adds no empty line.
  while (from < text.size()) {
    const size_t nl = text.find('\n', from);
    lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  if (lines.empty()) return out;
  unsigned v[5];
  const int n = std::sscanf(lines[0].c_str(), "Check sum:%x,%x,%x,%x,%x", &v[0], &v[1], &v[2], &v[3], &v[4]);
  // Only the n values sscanf filled are read. One above FF, such as 1A0, stays -1 rather than
  // being cut to a byte that might match.
  for (int i = 0; i < n && i < 5; ++i) out.sums[i] = static_cast<int>(v[i] & 0xFF) == static_cast<int>(v[i]) ? static_cast<int>(v[i]) : -1;
  const size_t afterFirst = text.find('\n');
  out.computed = BodyStatusChecksum(afterFirst == std::string::npos ? std::string() : text.substr(afterFirst + 1));
  if (lines.size() > 1 && lines[1].rfind("PC Name:", 0) == 0) {
    const std::string rest = lines[1].substr(8);
    out.pcName = rest.substr(0, rest.find_first_of(" \t\r\n\v\f"));
  }
  if (lines.size() > 2) std::sscanf(lines[2].c_str(), "Controller type:%d", &out.controllerType);
  for (size_t i = 3; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    std::vector<uint8_t> bytes;
    // Stops at 64 bytes; an odd last digit is dropped.
    for (size_t k = 0; k + 1 < l.size() && k < static_cast<size_t>(kBodyStatusLineMax) && bytes.size() < 64; k += 2) {
      const int hi = HexDigit(l[k]), lo = HexDigit(l[k + 1]);
      // The bytes before a bad digit are kept, so the line comes out short.
      if (hi < 0 || lo < 0) break;
      bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    out.lines.push_back(std::move(bytes));
  }
  return out;
}

uint16_t RestorableSetCode(const std::vector<uint8_t>& line) {
  if (line.size() < 52) return 0;
  // The mask clears the top five bits: bytes 0B 04 give 0304.
  const uint16_t code = static_cast<uint16_t>((line[2] << 8 | line[3]) & 0x07FF);
  switch (code) {
    case 0x0304: {
      // The one code whose parameter is checked too: signed, so a value with the top bit set is
      // refused as negative.
      const int32_t n = GetBE32(line.data() + link::kPktParams);
      return n >= 1 && n <= 4 ? code : 0;
    }
    case 0x0308:
    case 0x020C:
    case 0x0210:
    case 0x0218:
    case 0x021C:
      return code;
    default:
      return 0;
  }
}

}  // namespace ka7::server

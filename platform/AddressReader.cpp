#include "AddressReader.h"

#include <algorithm>
#include <vector>

namespace ka7::platform {
namespace {

// The longest text the settings form's address entries let a user type.
constexpr size_t kLongestAddressText = 39;

bool IsDecimal(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// The value of a hexadecimal digit; -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Four decimal numbers 0-255, as the header says; `why` names the first fault.
bool ReadIPv4(std::string_view text, uint8_t out[4], std::string& why) {
  const std::vector<std::string_view> parts = Split(text, '.');
  bool fourNumbers = parts.size() == 4;
  for (std::string_view part : parts) fourNumbers = fourNumbers && IsDecimal(part);
  if (!fourNumbers) {
    why = "it is not four numbers from 0 to 255 with a point between each two";
    return false;
  }
  for (std::string_view part : parts)
    if (part.size() > 1 && part.front() == '0') {
      why = "the number " + Quoted(part) + " has a leading zero, which some programs read as octal; "
            "write the number meant without it";
      return false;
    }
  for (int i = 0; i < 4; ++i) {
    // Three digits at most: a long number never overflows the conversion.
    int value = 256;
    if (parts[i].size() <= 3) {
      value = 0;
      for (char c : parts[i]) value = value * 10 + (c - '0');
    }
    if (value > 255) {
      why = "the number " + Quoted(parts[i]) + " is above 255";
      return false;
    }
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// Groups of one to four hexadecimal digits with ":" between each two, the last
// one optionally an IPv4 address (two groups). Appends their 16-bit words.
bool ReadGroups(std::string_view text, bool ipv4Tail, std::vector<uint16_t>& words) {
  if (text.empty()) return true;
  const std::vector<std::string_view> groups = Split(text, ':');
  for (size_t i = 0; i < groups.size(); ++i) {
    const std::string_view g = groups[i];
    if (ipv4Tail && i == groups.size() - 1 && g.find('.') != std::string_view::npos) {
      uint8_t b[4];
      std::string ignored;
      if (!ReadIPv4(g, b, ignored)) return false;
      words.push_back(uint16_t(b[0] << 8 | b[1]));
      words.push_back(uint16_t(b[2] << 8 | b[3]));
      continue;
    }
    if (g.empty() || g.size() > 4) return false;
    uint16_t word = 0;
    for (char c : g) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      word = uint16_t(word << 4 | digit);
    }
    words.push_back(word);
  }
  return true;
}

bool ReadIPv6(std::string_view text, uint8_t out[16]) {
  if (text.size() > kLongestAddressText) return false;
  const size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos) return false;
  std::vector<uint16_t> head, tail;
  if (gap == std::string_view::npos) {
    if (!ReadGroups(text, true, head) || head.size() != 8) return false;
  } else {
    if (!ReadGroups(text.substr(0, gap), false, head) || !ReadGroups(text.substr(gap + 2), true, tail)) return false;
    // "::" stands for one group of zeros at least.
    if (head.size() + tail.size() > 7) return false;
  }
  std::vector<uint16_t> words = head;
  while (words.size() + tail.size() < 8) words.push_back(0);
  words.insert(words.end(), tail.begin(), tail.end());
  for (int i = 0; i < 8; ++i) {
    out[2 * i] = uint8_t(words[i] >> 8);
    out[2 * i + 1] = uint8_t(words[i] & 0xFF);
  }
  return true;
}

}  // namespace

AddressReading ReadAddress(std::string_view text, AddressKinds kinds) {
  AddressReading r;
  if (text.empty()) {
    r.why = "no address is written";
    return r;
  }
  // A colon marks an IPv6 address; an IPv4 address has none.
  if (text.find(':') != std::string_view::npos) {
    if (kinds == AddressKinds::kIPv4) {
      r.why = "an IPv6 address is not taken here";
      return r;
    }
    uint8_t b[16];
    if (!ReadIPv6(text, b)) {
      r.why = "it is not an IPv6 address of up to eight groups of hexadecimal digits "
              "with \":\" between each two and \"::\" at most once";
      return r;
    }
    std::copy(b, b + 16, r.bytes.begin());
    r.family = AddressFamily::kIPv6;
    return r;
  }
  uint8_t b[4];
  std::string why;
  if (!ReadIPv4(text, b, why)) {
    r.why = why;
    return r;
  }
  if (kinds == AddressKinds::kIPv6) {
    r.why = "an IPv4 address is not taken here";
    return r;
  }
  std::copy(b, b + 4, r.bytes.begin());
  r.family = AddressFamily::kIPv4;
  return r;
}

}  // namespace ka7::platform

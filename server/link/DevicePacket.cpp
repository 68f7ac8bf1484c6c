#include "DevicePacket.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ka7::link {
namespace {

constexpr uint16_t kEquipmentWrite = 0x1000;
constexpr uint16_t kEquipmentRead = 0x1800;
constexpr int kPasswordRegister = 98;
// Bytes that hold the password text in a 1000 command or a 1800 answer.
constexpr int kSecretFrom = 8;
constexpr int kSecretTo = kPktParamsEnd;

bool IsPasswordCode(uint16_t code) { return code == kEquipmentWrite || code == kEquipmentRead; }

// The two upper-case hex digits of each byte of the packet, one after the other.
void HexDigits(char (&out)[2 * kDevicePacketSize], const uint8_t* packet) {
#if defined(__SSE2__)
  // Sixteen bytes at a time: their high and low halves side by side, each
  // made a digit ('0'-'9', and seven more above nine for 'A'-'F').
  const __m128i low4 = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9), seven = _mm_set1_epi8(7), zero = _mm_set1_epi8('0');
  char* at = out;
  for (int i = 0; i < kDevicePacketSize; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packet + i));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low4), low = _mm_and_si128(bytes, low4);
    for (const __m128i halves : {_mm_unpacklo_epi8(high, low), _mm_unpackhi_epi8(high, low)}) {
      const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(halves, nine), seven);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi8(_mm_add_epi8(halves, zero), letters));
      at += 16;
    }
  }
#else
  for (int i = 0; i < kDevicePacketSize; ++i) {
    out[2 * i] = "0123456789ABCDEF"[packet[i] >> 4];
    out[2 * i + 1] = "0123456789ABCDEF"[packet[i] & 15];
  }
#endif
}

// Writes the text into `text` (at most 191 bytes and a zero) and returns its length.
size_t Hex(char* text, const uint8_t* packet, int group, bool commaAt6And52) {
  // These texts are made for every packet sent and received while the log is
  // on: the digits all at once, the password's masked, then the runs between
  // the commas copied.
  char digits[2 * kDevicePacketSize];
  HexDigits(digits, packet);
  if (IsSecretPacket(packet)) std::memset(digits + 2 * kSecretFrom, '*', 2 * (kSecretTo - kSecretFrom));
  char* out = text;
  const auto run = [&](int from, int to) {
    std::memcpy(out, digits + 2 * from, static_cast<size_t>(2 * (to - from)));
    out += 2 * (to - from);
  };
  if (commaAt6And52) {
    run(0, kPktParams);
    *out++ = ',';
    run(kPktParams, kPktParamsEnd);
    *out++ = ',';
    run(kPktParamsEnd, kDevicePacketSize);
  } else if (group == 8) {
    // The server's form: eight runs of the same length.
    for (int i = 0; i < kDevicePacketSize; i += 8) {
      if (i > 0) *out++ = ',';
      run(i, i + 8);
    }
  } else {
    const int step = group > 0 ? group : kDevicePacketSize;
    for (int i = 0; i < kDevicePacketSize; i += step) {
      if (i > 0) *out++ = ',';
      run(i, std::min(i + step, kDevicePacketSize));
    }
  }
  *out = 0;
  return static_cast<size_t>(out - text);
}

}  // namespace

uint16_t ComputeCheckWord(const uint8_t* packet) {
  uint32_t sum = 0;
  for (int k = 0; k < 31; ++k) sum = (sum + GetBE16(packet + 2 * k)) & 0xFFFF;
  return static_cast<uint16_t>(sum);
}

void PacketCheckWord(uint8_t* packet) { PutBE16(packet + kPktCheck, ComputeCheckWord(packet)); }

void ControllerTypeMark(uint8_t* packet, int controllerType) {
  const char* digits = controllerType == 11 ? "01" : controllerType == 13 ? "02" : controllerType == 14 ? "03" : nullptr;
  packet[kPktMark] = packet[kPktMark + 1] = 0;
  packet[kPktMark + 2] = digits ? static_cast<uint8_t>(digits[0]) : 0;
  packet[kPktMark + 3] = digits ? static_cast<uint8_t>(digits[1]) : 0;
}

bool IsSecretPacket(const uint8_t* packet) {
  return packet && IsPasswordCode(PacketCode(packet)) && GetBE16(packet + kPktParams) == kPasswordRegister;
}

std::string PacketLogText(const uint8_t* packet) {
  char text[kPacketLogTextBytes];
  return packet ? std::string(text, Hex(text, packet, 0, true)) : std::string();
}

std::string PacketLogHex(const uint8_t* packet, int group) {
  char text[kPacketLogTextBytes];
  return packet ? std::string(text, Hex(text, packet, group, false)) : std::string();
}

const char* PacketLogTextInto(char (&out)[kPacketLogTextBytes], const uint8_t* packet) {
  if (packet) Hex(out, packet, 0, true);
  else out[0] = 0;
  return out;
}

const char* PacketLogHexInto(char (&out)[kPacketLogTextBytes], const uint8_t* packet, int group) {
  if (packet) Hex(out, packet, group, false);
  else out[0] = 0;
  return out;
}

bool IsSecretCommandText(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && !std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
  uint32_t code = 0;
  int digits = 0;
  for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) && digits < 8; ++i, ++digits)
    code = code * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(text[i]))
                                                 ? text[i] - '0'
                                                 : std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 10);
  if (!IsPasswordCode(static_cast<uint16_t>(code))) return false;
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  return std::atoi(text.c_str() + comma + 1) == kPasswordRegister;
}

std::string RedactCommandText(const std::string& text) {
  if (!IsSecretCommandText(text)) return text;
  const size_t comma = text.find(',');
  const size_t end = text.find(',', comma + 1);
  if (end == std::string::npos) return text;  // "1800,98": the request itself holds no secret
  return text.substr(0, end + 1) + "***";
}

}  // namespace ka7::link

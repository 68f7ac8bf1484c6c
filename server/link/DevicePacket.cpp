#include "DevicePacket.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ka7::link {
namespace {

constexpr uint16_t kEquipmentWrite = 0x1000;
constexpr uint16_t kEquipmentRead = 0x1800;
constexpr int kPasswordRegister = 98;
// Bytes that hold the password text in a 1000 command or a 1800 answer.
constexpr int kSecretFrom = 8;
constexpr int kSecretTo = kPktParamsEnd;

bool IsPasswordCode(uint16_t code) { return code == kEquipmentWrite || code == kEquipmentRead; }

// The two upper-case hex digits of every byte value.
constexpr auto kHexPairs = [] {
  std::array<char, 512> t{};
  for (int v = 0; v < 256; ++v) {
    t[static_cast<size_t>(2 * v)] = "0123456789ABCDEF"[v >> 4];
    t[static_cast<size_t>(2 * v + 1)] = "0123456789ABCDEF"[v & 15];
  }
  return t;
}();

// Writes the text into `text` (at most 191 bytes and a zero) and returns its length.
size_t Hex(char* text, const uint8_t* packet, int group, bool commaAt6And52) {
  // By table, a run of bytes between two commas at a time: these texts are
  // made for every packet sent and received while the log is on.
  char* out = text;
  const auto run = [&](int from, int to) {
    for (int i = from; i < to; ++i, out += 2) std::memcpy(out, &kHexPairs[2 * size_t{packet[i]}], 2);
  };
  if (commaAt6And52) {
    run(0, kPktParams);
    *out++ = ',';
    run(kPktParams, kPktParamsEnd);
    *out++ = ',';
    run(kPktParamsEnd, kDevicePacketSize);
  } else {
    const int step = group > 0 ? group : kDevicePacketSize;
    for (int i = 0; i < kDevicePacketSize; i += step) {
      if (i > 0) *out++ = ',';
      run(i, std::min(i + step, kDevicePacketSize));
    }
  }
  if (IsSecretPacket(packet)) {
    // The password's bytes masked where they stand (two digits each, after the commas before them).
    for (int i = kSecretFrom; i < kSecretTo; ++i) {
      const int commas = commaAt6And52 ? (i >= kPktParamsEnd) + (i >= kPktParams) : group > 0 ? i / group : 0;
      std::memcpy(text + 2 * i + commas, "**", 2);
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

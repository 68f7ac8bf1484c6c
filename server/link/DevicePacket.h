#pragma once
// The 64-byte device packet, the one packet format between the driver library,
// the server and a body: offsets, the answer byte, the big-endian accessors, the
// check word, the controller-type mark and the log text of a packet. Multi-byte
// fields inside a packet are big-endian.
#include <cstdint>
#include <string>

namespace ka7::link {

inline constexpr int kDevicePacketSize = 64;

// Byte offsets.
inline constexpr int kPktStart = 0;        // 1
inline constexpr int kPktAnswer = 1;       // command: 0; answer: kind (high nibble) and refusal (low nibble)
inline constexpr int kPktCode = 2;         // 16-bit command code
inline constexpr int kPktCarried = 4;      // echoed by the answer
inline constexpr int kPktParams = 6;       // parameters / answer values, bytes 6-51
inline constexpr int kPktParamsEnd = 52;
inline constexpr int kPktSender = 52;      // network client id (swapped with 56-59 in the answer)
inline constexpr int kPktMark = 56;        // controller-type mark
inline constexpr int kPktSequence = 60;    // 1..32767
inline constexpr int kPktCheck = 62;       // check word over bytes 0-61
// What a USB body and the network command port carry.
inline constexpr int kPktWireSize = 62;

inline constexpr uint8_t kAnswerAccepted = 0xA;
inline constexpr uint8_t kAnswerRefused = 0xE;

inline uint16_t GetBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline int32_t GetBE32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}
inline void PutBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint16_t PacketCode(const uint8_t* p) { return GetBE16(p + kPktCode); }
inline uint16_t PacketSequence(const uint8_t* p) { return p ? GetBE16(p + kPktSequence) : 0; }
inline void SetPacketSequence(uint8_t* p, uint16_t seq) { PutBE16(p + kPktSequence, seq); }
// Low nibble of the answer byte: 0 accepted, else the body's refusal number.
inline int RefusalOf(const uint8_t* answer) { return answer[kPktAnswer] & 0x0F; }
inline bool IsRefusedAnswer(const uint8_t* answer) { return (answer[kPktAnswer] >> 4) == kAnswerRefused; }

// Sum of the 31 big-endian words of bytes 0-61, modulo 65536.
uint16_t ComputeCheckWord(const uint8_t* packet);
// Stores the check word in bytes 62-63.
void PacketCheckWord(uint8_t* packet);
// Bytes 56-59: 0, 0 and "01" (type 11), "02" (13) or "03" (14); all 0 for any other type.
void ControllerTypeMark(uint8_t* packet, int controllerType);

// Upper-case hex of the 64 bytes with a comma before byte 6 and before byte 52,
// with the secret of a password packet masked.
std::string PacketLogText(const uint8_t* packet);
// Upper-case hex in groups of `group` bytes, with the secret masked.
std::string PacketLogHex(const uint8_t* packet, int group);
// The same texts in the caller's buffer, ended with a zero (no allocation: the
// log writes them for every packet sent and received); returns `out`.
inline constexpr size_t kPacketLogTextBytes = 3 * kDevicePacketSize;
const char* PacketLogTextInto(char (&out)[kPacketLogTextBytes], const uint8_t* packet);
const char* PacketLogHexInto(char (&out)[kPacketLogTextBytes], const uint8_t* packet, int group);
// A packet that writes or reports the body's access password (command or answer
// of 1000 / 1800 for register 98): its text bytes must not reach a log.
bool IsSecretPacket(const uint8_t* packet);
// "1000,98,..." or "1800,98": a command whose text or answer carries the password.
bool IsSecretCommandText(const std::string& text);
// A command text whose arguments carry a password ("1000,98,...", "1800,98"): the
// code and register stay, the rest becomes "***".
std::string RedactCommandText(const std::string& text);

}  // namespace ka7::link

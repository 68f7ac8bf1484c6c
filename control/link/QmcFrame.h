#pragma once
// The control program's command and answer frame: 64 bytes in the
// DevicePacket layout, of which bytes 0..61 travel. Command texts such as
// "0200,2" or "1800,100,99" are encoded here; answers are read back with the
// accessors. Every multi-byte number on the wire is big-endian.
#include <cstdint>
#include <string>

namespace qmc {

inline constexpr int kFrameSize = 64;
inline constexpr int kWireSize = 62;  // what is queued, sent and received

// Byte offsets of the command frame.
inline constexpr int kOffMarker = 0;          // 1
inline constexpr int kOffKind = 1;            // high nibble: 0 command, 10 ack, 14 refused
inline constexpr int kOffCode = 2;            // 16 bits
inline constexpr int kOffArgs = 6;            // argument area
inline constexpr int kArgAreaSize = 46;       // bytes 6..51
inline constexpr int kOffClientId = 52;       // 32 bits, as the program sends it
inline constexpr int kOffAnswerClientId = 56; // 32 bits, as the body echoes it
inline constexpr int kOffSequence = 60;       // 16 bits

inline constexpr int kKindAcknowledged = 10;
inline constexpr int kKindRefused = 14;

inline constexpr uint16_t kLastSequence = 32767;
// Longest text the bounded text helpers look at.
inline constexpr int kMaxText = 1024;

uint16_t GetBE16(const uint8_t* p);
uint32_t GetBE32(const uint8_t* p);
void PutBE16(uint8_t* p, uint16_t v);
void PutBE32(uint8_t* p, uint32_t v);

// Null pointers do nothing; both return the destination.
void* CopyBytes(void* dst, const void* src, int n);
void* ZeroBytes(void* dst, int n);
// 1 / -1 by the first differing byte of a; 0 when equal, n is 0 or a pointer is null.
int CompareBytes(const void* a, const void* b, int n);

// Length up to the first NUL, at most kMaxText.
int BoundedLength(const char* text);
// Copies until a NUL or n characters (n below 1: kMaxText), then terminates;
// dst must hold n + 1 bytes. Null pointers give null.
char* BoundedCopy(char* dst, const char* src, int n);
// First `c` at or after `start` (negative: 0); null when a NUL comes first or
// after kMaxText characters.
const char* BoundedFind(const char* text, char c, int start);
// Trailing blanks and NULs of the first n bytes (n of -1: BoundedLength)
// become NULs; returns the new length.
int TrimTrailingBlanks(char* text, int n);

// Skips to the first digit or sign, then reads a signed decimal; a sign may
// stand among the digits, a second sign stops. Reading also stops before the
// value would leave the signed 32-bit range.
int32_t ParseDecimal(const char* text);
// Skips to the first digit or upper-case A..F, then reads upper-case
// hexadecimal digits while the value stays below 0x10000000 before each.
uint32_t ParseHex(const char* text);

}  // namespace qmc

// Consecutive 62-byte slots that a command builder fills from the first one.
// A builder writes its whole list or, when `room` is too small, nothing.
struct FrameSlots {
  uint8_t* first = nullptr;
  int room = 0;

  uint8_t* Slot(int i) const { return first + i * qmc::kWireSize; }
};

// Fixed-size texts of the answer readers: the text and its terminating NUL.
struct ObjectiveRecord {  // 0x1100 answer after its leading number
  char sPartCode[9];
  uint16_t uiMagnification10;
  uint16_t uiNA1000;
  uint16_t uiZlkStatus;
  char sSeries[15];
  char sWD[5];
  char sType[5];
  char sImmersion[5];
  uint16_t uiKind;
};

struct ObjectiveExtra {  // 0x1138 answer after its leading number
  uint8_t bCollar;
  uint16_t uiFlags;
  char sPhaseRing[8];
  char sExPhase[5];
  char sDICType[3];
  char sDICPrism[6];
  char sDICType2[3];
  char sDICPrism2[8];
  uint8_t bClass;
  char sVrex[4];
};

class QmcFrame {
 public:
  QmcFrame();

  uint8_t* Data() { return bytes_; }
  const uint8_t* Data() const { return bytes_; }

  // Zeroes the frame; bytes 0 and 1 become 1 and 0, the client id goes into
  // 52..55 and the next sequence number into 60..61.
  void InitHeader();
  // Builds the whole command frame from a NUL-terminated command text. A text
  // longer than qmc::kMaxText, or one whose arguments would pass byte 51, is
  // refused with a log line: the frame is zeroed, no sequence number is used
  // and the result is false.
  bool EncodeTextCommand(const char* text);
  // Whether EncodeTextCommand would take the text; logs nothing.
  static bool Accepts(const char* text);
  // The argument area (qmc::kArgAreaSize bytes) that EncodeTextCommand would
  // put in a frame for the text, its fields cut to their widths: what a body
  // keeps of the command. No header, no sequence number; false when refused.
  static bool EncodeArgumentArea(const char* text, uint8_t* area);
  void SetCode(uint16_t code);
  void SetArguments(const uint8_t* area);  // qmc::kArgAreaSize bytes
  // The first n bytes (at most the frame) to dst; a null dst copies nothing.
  void CopyOut(uint8_t* dst, int n) const;
  // n bytes (at most the frame) from src; a null src leaves the frame as is.
  void Load(const uint8_t* src, int n = qmc::kWireSize);

  int GetKind() const;
  uint16_t GetCode() const;
  uint32_t GetClientId() const;  // the echoed one, bytes 56..59
  uint16_t GetSequence() const;
  // Readers of the argument area; indexes beyond the 62 bytes give 0/false.
  uint16_t GetArgWord(int i) const;
  uint32_t GetArgLong(int i) const;
  bool GetBytePair(int i, uint8_t& first, uint8_t& second) const;
  bool GetByteLongPair(int i, uint8_t& byte, uint32_t& value) const;
  // True when the record's number is 1..80.
  bool GetNumberedName(int i, uint16_t& number, char (&text)[9], uint8_t& lead) const;
  // n bytes from byte 6 (at most 56); `out` holds n + 1 bytes.
  void GetText(int n, char* out) const;
  void GetRawBlock(uint8_t (&block)[40]) const;
  bool GetObjectiveRecord(int offset, ObjectiveRecord& out) const;
  bool GetObjectiveExtra(int offset, ObjectiveExtra& out) const;
  // 30 characters from byte 10 and 10 from byte 40.
  void GetPositionName(char (&text30)[31], char (&text10)[11]) const;

  // "01 00 02 00 ..." of the 62 wire bytes, for logs and the frame tool.
  std::string ToHex() const;

  // The process-wide counter: the number the next header takes.
  static uint16_t PeekSequence();
  static void SetNextSequence(uint16_t number);  // 1..32767; for tests and tools

 private:
  void ReadText(int offset, int n, char* out) const;

  uint8_t bytes_[qmc::kFrameSize];
};

static_assert(sizeof(QmcFrame) == qmc::kFrameSize, "a frame is 64 bytes");

/*
 * Turns command texts of the form "code,arg,arg" into fixed-size binary frames and reads typed
 * fields out of frames that were loaded. EncodeTextCommand parses the hexadecimal code, picks an
 * argument template by it, fills a scratch area and, once everything fits, writes header, code and
 * arguments into the frame. Received bytes come in through Load, and the getters then pick out
 * big-endian numbers and blank-trimmed texts. All frames draw their sequence numbers from one
 * global counter.
 */
#include "QmcFrame.h"

#include <climits>
#include <cstring>

#include "LinkEnv.h"

namespace qmc {

// Most significant byte first, whatever the host's byte order: the bytes 12 34 give 0x1234.
uint16_t GetBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

void PutBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

void PutBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void* CopyBytes(void* dst, const void* src, int n) {
  // memmove allows the two ranges to overlap. A null pointer or a count below 1 copies nothing,
  // yet dst is still returned.
  if (dst && src && n > 0) std::memmove(dst, src, size_t(n));
  return dst;
}

void* ZeroBytes(void* dst, int n) {
  if (dst && n > 0) std::memset(dst, 0, size_t(n));
  return dst;
}

int CompareBytes(const void* a, const void* b, int n) {
  // Nothing to compare counts as equal, so a null pointer gives 0 just like two matching blocks.
  if (!a || !b || n <= 0) return 0;
  const auto* x = static_cast<const uint8_t*>(a);
  const auto* y = static_cast<const uint8_t*>(b);
  for (int i = 0; i < n; ++i)
    if (x[i] != y[i]) return x[i] > y[i] ? 1 : -1;
  return 0;
}

int BoundedLength(const char* text) {
  if (!text) return 0;
  int n = 0;
  while (n < kMaxText && text[n] != '\0') ++n;
  return n;
}

// Writes up to n + 1 bytes, since the terminator comes after the n characters: "ABCDEF" with n = 4
// needs five bytes in dst. An n below 1 stands for kMaxText.
char* BoundedCopy(char* dst, const char* src, int n) {
  if (!dst || !src) return nullptr;
  if (n < 1) n = kMaxText;
  int i = 0;
  for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  dst[i] = '\0';
  return dst;
}

const char* BoundedFind(const char* text, char c, int start) {
  if (!text) return nullptr;
  if (start < 0) start = 0;
  // The start itself must lie inside the text.
  for (int i = 0; i < start; ++i)
    if (i >= kMaxText || text[i] == '\0') return nullptr;
  for (int i = start; i < kMaxText && text[i] != '\0'; ++i)
    if (text[i] == c) return text + i;
  return nullptr;
}

// An n of -1 means the length is measured first. Zero bytes at the end are trimmed like blanks,
// which suits fixed-width fields padded with either. Trimmed positions are overwritten with zero,
// and the new length is returned.
int TrimTrailingBlanks(char* text, int n) {
  if (!text) return 0;
  if (n == -1) n = BoundedLength(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) text[--n] = '\0';
  return n;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Lower-case a to f do not count as digits, so they end a hexadecimal number.
bool IsUpperHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

// The parsers on a bounded range [p, end).
int32_t ParseDecimalIn(const char* p, const char* end) {
  while (p < end && !IsDigit(*p) && *p != '+' && *p != '-') ++p;
  int32_t value = 0;
  int minus = 0;
  int signs = 0;
  int digits = 0;
  for (; p < end; ++p) {
    const char c = *p;
    if (IsDigit(c)) {
      const int d = c - '0';
      // Tested before multiplying, so value cannot overflow. With value 214748364 a digit 7 still
      // fits and gives 2147483647; a digit 8 ends the number with what was read so far.
      if (digits == 17 || value > (INT32_MAX - d) / 10) break;
      value = value * 10 + d;
      ++digits;
    } else if (c == '-' || c == '+') {
      if (c == '-') ++minus;
      if (++signs > 1) break;
    } else {
      break;
    }
  }
  return minus == 1 ? -value : value;
}

uint32_t ParseHexIn(const char* p, const char* end) {
  while (p < end && !IsUpperHex(*p)) ++p;
  uint32_t value = 0;
  for (int digits = 0; p < end && IsUpperHex(*p) && digits < 17; ++p, ++digits) {
    // Another digit would push the top four bits out of 32. "123456789" therefore stops after
    // eight digits at 0x12345678.
    if (value >= 0x10000000u) break;
    value = value * 16 + uint32_t(IsDigit(*p) ? *p - '0' : *p - 'A' + 10);
  }
  return value;
}

}  // namespace

int32_t ParseDecimal(const char* text) {
  if (!text) return 0;
  return ParseDecimalIn(text, text + BoundedLength(text));
}

uint32_t ParseHex(const char* text) {
  if (!text) return 0;
  return ParseHexIn(text, text + BoundedLength(text));
}

}  // namespace qmc

namespace {

using namespace qmc;

// How the arguments of one command code are laid out: a field letter and a
// byte width per position. '.' starts the template again for the next argument.
struct ArgumentTemplate {
  // '#' is a decimal number, '&' a hexadecimal one and '$' a text. Without a closing '.' the
  // template is used once, and arguments beyond it are ignored.
  const char* letters;
  // One width per letter, '.' excluded; eleven is what the longest template needs. Numbers must be
  // 1, 2 or 4 bytes wide, because the encoder writes any other width as four bytes.
  int widths[11];
};

constexpr ArgumentTemplate kText1000{"#$#.", {2, 8, 1}};
constexpr ArgumentTemplate kLong{"#.", {4}};
constexpr ArgumentTemplate kWord{"#.", {2}};
// The widths add up to 46, exactly the argument area. After the leading 4-byte number come the
// fields in the order of BuildObjectiveCommandText, the same 42-byte layout that
// GetObjectiveRecord reads.
constexpr ArgumentTemplate kObjective{"#$###$$$$#", {4, 8, 2, 2, 2, 14, 4, 4, 4, 2}};
// A 4-byte number, then the 34 bytes in the order of BuildObjectiveCommandText2 and
// GetObjectiveExtra. A width changed here must change there too.
constexpr ArgumentTemplate kObjectiveExtra{"###$$$$$$#$", {4, 1, 2, 7, 4, 2, 5, 2, 7, 1, 3}};
constexpr ArgumentTemplate kPositionName{"#$$", {4, 30, 10}};
constexpr ArgumentTemplate kAxisParams{"&##.", {1, 4, 4}};
constexpr ArgumentTemplate kUnitOnly{"&.", {1}};
constexpr ArgumentTemplate kUnitValue{"&#.", {1, 4}};
constexpr ArgumentTemplate kBytePairs{"##.", {1, 1}};
constexpr ArgumentTemplate kModeName{"$", {14}};
constexpr ArgumentTemplate kByteLongPairs{"##.", {1, 4}};
constexpr ArgumentTemplate kNone{"", {}};
constexpr ArgumentTemplate kCameraText{"$", {13}};

// Single codes and narrow ranges are tested before the rule for their whole high byte; moved
// behind it, they would get the general layout.
const ArgumentTemplate& TemplateFor(uint16_t code) {
  const int h = code >> 8;
  const int l = code & 0xFF;
  if (code == 0x1000) return kText1000;
  if (h == 0x10) return kLong;
  if (code == 0x1100 || code == 0x1900) return kObjective;
  if (code == 0x1138) return kObjectiveExtra;
  // The low byte limits are decimal: 0x1104, 0x1108 and so on up to 0x1130.
  if (h == 0x11 && l >= 4 && l <= 48 && l % 4 == 0) return kPositionName;
  if (h == 0x11 || h == 0x19) return kLong;
  if (code == 0x17FF) return kAxisParams;
  if (code == 0x1800) return kWord;
  if (code == 0x20FF) return kUnitOnly;
  if (code == 0x21FF) return kUnitValue;
  if ((h == 0x41 || h == 0x49) && l < 0x10) return kBytePairs;
  if (h == 0x42 && l < 0x10) return kModeName;
  if (h == 0x42 && l < 0x20) return kByteLongPairs;
  if (h == 0x4A && l < 0x10) return kNone;
  if (h == 0x4A && l < 0x20) return kByteLongPairs;
  if (code == 0x5024) return kCameraText;
  if (code == 0x5010) return kLong;
  if (h == 0x50) return kWord;
  return kLong;
}

const char* FindIn(const char* p, const char* end, char c) {
  for (; p < end; ++p)
    if (*p == c) return p;
  return nullptr;
}

// Walks the arguments of [text, end) over the template into `area` (the 46
// argument bytes). False, with nothing more written, at the first field that
// would pass the end of the area.
bool EncodeArguments(const char* text, const char* end, const ArgumentTemplate& t, uint8_t* area) {
  // What precedes the first comma is the code. Without a comma there are no arguments, and the
  // area keeps the zeros the caller put there.
  const char* comma = FindIn(text, end, ',');
  if (!comma) return true;
  const int count = int(std::strlen(t.letters));
  const char* arg = comma + 1;
  int offset = 0;
  for (int p = 0;; ++p) {
    // With "&##." the fourth argument lands on '.', so it goes back to position 0 and is read as
    // '&' again.
    if (p > 0 && p < count && t.letters[p] == '.') p = 0;
    if (p < count && t.letters[p] != '.') {
      const char letter = t.letters[p];
      const int width = t.widths[p];
      // Checked before each write. With 4-byte fields eleven arguments take 44 bytes, and a
      // twelfth would end at 48, past 46. Fields already written stay in the area.
      if (offset + width > kArgAreaSize) return false;
      uint8_t* field = area + offset;
      if (letter == '$') {
        const char* stop = FindIn(arg, end, ',');
        const int length = int((stop ? stop : end) - arg);
        // A longer text is cut to the width, without a terminator. A shorter one leaves the rest
        // of the field untouched, which is why callers must zero the area first.
        std::memcpy(field, arg, size_t(length < width ? length : width));
      } else {
        const uint32_t v = letter == '&' ? ParseHexIn(arg, end) : uint32_t(ParseDecimalIn(arg, end));
        // Narrow fields keep the low bits: 300 in one byte becomes 44, and -1 becomes 0xFF.
        if (width == 1) field[0] = uint8_t(v);
        else if (width == 2) PutBE16(field, uint16_t(v));
        else PutBE32(field, v);
      }
      offset += width;
    }
    const char* next = FindIn(arg, end, ',');
    if (!next) return true;
    arg = next + 1;
  }
}

uint16_t g_nextSequence = 1;

uint16_t TakeSequence() {
  const uint16_t n = g_nextSequence;
  // Numbers run from 1 to kLastSequence and then start at 1 again, so 0 is not handed out.
  g_nextSequence = n >= kLastSequence ? 1 : uint16_t(n + 1);
  return n;
}

}  // namespace

QmcFrame::QmcFrame() { std::memset(bytes_, 0, sizeof bytes_); }

// Clears the whole frame and uses up a sequence number, so it must run before SetCode and
// SetArguments and only for a command that will be built.
void QmcFrame::InitHeader() {
  std::memset(bytes_, 0, sizeof bytes_);
  bytes_[kOffMarker] = 1;
  bytes_[kOffKind] = 0;
  PutBE32(bytes_ + kOffClientId, LinkClientId());
  PutBE16(bytes_ + kOffSequence, TakeSequence());
}

// A trial run of the same encoding into a throwaway area: it takes no sequence number, logs
// nothing and leaves the frame alone.
bool QmcFrame::Accepts(const char* text) {
  uint8_t area[kArgAreaSize] = {};
  return EncodeArgumentArea(text, area);
}

bool QmcFrame::EncodeArgumentArea(const char* text, uint8_t* area) {
  if (!text || !area) return false;
  // The scan may go one character past kMaxText, which tells a text of exactly that length, still
  // accepted, from a longer one.
  const char* end = text;
  while (end - text <= kMaxText && *end != '\0') ++end;
  if (end - text > kMaxText) return false;
  std::memset(area, 0, kArgAreaSize);
  return EncodeArguments(text, end, TemplateFor(uint16_t(ParseHexIn(text, end))), area);
}

// On refusal the frame is all zeros, so an earlier command cannot be sent again by mistake, and
// the sequence counter has not moved.
bool QmcFrame::EncodeTextCommand(const char* text) {
  if (!text) {
    std::memset(bytes_, 0, sizeof bytes_);
    LinkLog(QStringLiteral("Command refused: no text"));
    return false;
  }
  const char* end = text;
  while (end - text <= kMaxText && *end != '\0') ++end;
  if (end - text > kMaxText) {
    std::memset(bytes_, 0, sizeof bytes_);
    LinkLog(QStringLiteral("Command refused: its text is longer than %1 characters").arg(kMaxText));
    return false;
  }
  const uint16_t code = uint16_t(ParseHexIn(text, end));
  // Arguments go to a scratch area first, because the encoder can fail after writing some fields.
  uint8_t area[kArgAreaSize] = {};
  if (!EncodeArguments(text, end, TemplateFor(code), area)) {
    std::memset(bytes_, 0, sizeof bytes_);
    // The code only: the text may carry a user's secret.
    const QString codeText = QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
    LinkLog(QStringLiteral("Command %1 refused: its arguments do not fit in %2 bytes").arg(codeText).arg(kArgAreaSize));
    return false;
  }
  InitHeader();
  SetCode(code);
  SetArguments(area);
  return true;
}

void QmcFrame::SetCode(uint16_t code) { PutBE16(bytes_ + kOffCode, code); }

void QmcFrame::SetArguments(const uint8_t* area) {
  if (area) std::memcpy(bytes_ + kOffArgs, area, kArgAreaSize);
}

void QmcFrame::CopyOut(uint8_t* dst, int n) const {
  if (!dst || n <= 0) return;
  std::memcpy(dst, bytes_, size_t(n < kFrameSize ? n : kFrameSize));
}

void QmcFrame::Load(const uint8_t* src, int n) {
  if (!src || n <= 0) return;
  // A source shorter than the frame replaces just the front; the bytes behind it keep their
  // earlier content.
  std::memcpy(bytes_, src, size_t(n < kFrameSize ? n : kFrameSize));
}

// The kind is the upper half of its byte: 0x20 gives 2.
int QmcFrame::GetKind() const { return bytes_[kOffKind] >> 4; }
uint16_t QmcFrame::GetCode() const { return GetBE16(bytes_ + kOffCode); }
uint32_t QmcFrame::GetClientId() const { return GetBE32(bytes_ + kOffAnswerClientId); }
uint16_t QmcFrame::GetSequence() const { return GetBE16(bytes_ + kOffSequence); }

uint16_t QmcFrame::GetArgWord(int i) const {
  // An index past the wire size gives 0, which the caller cannot tell from a word that is really
  // zero.
  if (i < 0 || kOffArgs + 2 * i + 2 > kWireSize) return 0;
  return GetBE16(bytes_ + kOffArgs + 2 * i);
}

uint32_t QmcFrame::GetArgLong(int i) const {
  if (i < 0 || kOffArgs + 4 * i + 4 > kWireSize) return 0;
  return GetBE32(bytes_ + kOffArgs + 4 * i);
}

bool QmcFrame::GetBytePair(int i, uint8_t& first, uint8_t& second) const {
  if (i < 0 || kOffArgs + 2 * i + 2 > kWireSize) return false;
  first = bytes_[kOffArgs + 2 * i];
  second = bytes_[kOffArgs + 2 * i + 1];
  return true;
}

bool QmcFrame::GetByteLongPair(int i, uint8_t& byte, uint32_t& value) const {
  // Records are five bytes without padding: for i = 2 the byte lies 10 bytes into the arguments
  // and the value starts at 11.
  if (i < 0 || kOffArgs + 5 * i + 5 > kWireSize) return false;
  const uint8_t* r = bytes_ + kOffArgs + 5 * i;
  byte = r[0];
  value = GetBE32(r + 1);
  return true;
}

// out must hold n + 1 bytes. A field that runs past the wire size is shortened, and an offset
// outside it gives an empty text; a negative n leaves out untouched.
void QmcFrame::ReadText(int offset, int n, char* out) const {
  if (!out) return;
  if (offset < 0 || n <= 0 || offset >= kWireSize) {
    if (n >= 0) out[0] = '\0';
    return;
  }
  const int take = offset + n > kWireSize ? kWireSize - offset : n;
  std::memcpy(out, bytes_ + offset, size_t(take));
  out[take] = '\0';
  TrimTrailingBlanks(out, take);
}

bool QmcFrame::GetNumberedName(int i, uint16_t& number, char (&text)[9], uint8_t& lead) const {
  text[0] = '\0';
  if (i < 0 || kOffArgs + 11 * i + 11 > kWireSize) return false;
  const int at = kOffArgs + 11 * i;
  number = GetBE16(bytes_ + at);
  lead = bytes_[at];
  ReadText(at + 2, 8, text);
  // The outputs are filled even when the number is outside 1 to 80 and the result is false. The
  // last byte of the 11-byte record is not read.
  return number >= 1 && number <= 80;
}

void QmcFrame::GetText(int n, char* out) const {
  if (n > kWireSize - kOffArgs) n = kWireSize - kOffArgs;
  ReadText(kOffArgs, n, out);
}

void QmcFrame::GetRawBlock(uint8_t (&block)[40]) const { std::memcpy(block, bytes_ + 10, sizeof block); }

bool QmcFrame::GetObjectiveRecord(int offset, ObjectiveRecord& o) const {
  int at = kOffArgs + offset;
  // One check covers the whole 42-byte record, so the reads below need none of their own. On false
  // the record is unchanged.
  if (offset < 0 || at + 42 > kWireSize) return false;
  ReadText(at, 8, o.sPartCode), at += 8;
  o.uiMagnification10 = GetBE16(bytes_ + at), at += 2;
  o.uiNA1000 = GetBE16(bytes_ + at), at += 2;
  o.uiZlkStatus = GetBE16(bytes_ + at), at += 2;
  ReadText(at, 14, o.sSeries), at += 14;
  ReadText(at, 4, o.sWD), at += 4;
  ReadText(at, 4, o.sType), at += 4;
  ReadText(at, 4, o.sImmersion), at += 4;
  o.uiKind = GetBE16(bytes_ + at);
  return true;
}

bool QmcFrame::GetObjectiveExtra(int offset, ObjectiveExtra& o) const {
  int at = kOffArgs + offset;
  if (offset < 0 || at + 34 > kWireSize) return false;
  o.bCollar = bytes_[at], at += 1;
  o.uiFlags = GetBE16(bytes_ + at), at += 2;
  ReadText(at, 7, o.sPhaseRing), at += 7;
  ReadText(at, 4, o.sExPhase), at += 4;
  ReadText(at, 2, o.sDICType), at += 2;
  ReadText(at, 5, o.sDICPrism), at += 5;
  ReadText(at, 2, o.sDICType2), at += 2;
  ReadText(at, 7, o.sDICPrism2), at += 7;
  o.bClass = bytes_[at], at += 1;
  ReadText(at, 3, o.sVrex);
  return true;
}

void QmcFrame::GetPositionName(char (&text30)[31], char (&text10)[11]) const {
  // These offsets count from the start of the frame, unlike those of the objective readers, which
  // count from the arguments.
  ReadText(10, 30, text30);
  ReadText(40, 10, text10);
}

std::string QmcFrame::ToHex() const {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(kWireSize * 3);
  for (int i = 0; i < kWireSize; ++i) {
    if (i) s += ' ';
    s += kDigits[bytes_[i] >> 4];
    s += kDigits[bytes_[i] & 15];
  }
  return s;
}

uint16_t QmcFrame::PeekSequence() { return g_nextSequence; }

void QmcFrame::SetNextSequence(uint16_t number) {
  // Anything outside the valid range restarts at 1, which keeps the rule that TakeSequence relies
  // on.
  g_nextSequence = (number >= 1 && number <= kLastSequence) ? number : 1;
}

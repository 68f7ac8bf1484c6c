/*
 * Helpers for text, bytes, events and settings. The text routines are written once as templates
 * and offered through thin overloads for char and char16_t, and many of them stop at kTextLimit
 * when no terminator comes earlier. Most write into memory of the caller and take no size for it,
 * so the caller must provide the room. BasicTextBuffer owns its storage instead and cuts text to
 * its capacity, and CHandleHolder owns one event.
 */
#include "SimUtil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "Event.h"
#include "Folders.h"
#include "Profile.h"

namespace ka7::simsetup {
namespace {

// Gives kTextLimit when no terminator comes before it, so callers can't tell a text of just that
// length from a longer one.
template <typename C>
int BoundedLen(const C* t) {
  int n = 0;
  while (n < kTextLimit && t[n]) ++n;
  return n;
}

// Stops at the first character outside ASCII instead of replacing it, so the number parsers see
// only the part before it. A negative char turns into a large unsigned value and stops the loop
// too.
template <typename C>
std::string Narrow(const C* t) {
  std::string s;
  for (int i = 0; t[i]; ++i) {
    const auto u = static_cast<uint32_t>(t[i]);
    if (u > 0x7F) break;
    s.push_back(static_cast<char>(u));
  }
  return s;
}

// Covers codes 0 to 15, which include tab, line feed and carriage return, and the space; codes 16
// to 31 are kept.
template <typename C>
bool IsTrimUnit(C c) {
  return static_cast<uint32_t>(c) < 16 || c == C(' ');
}

// A negative start counts as 0. Searching for the terminator finds nothing, because the loop ends
// before it.
template <typename C>
const C* FindCharT(const C* text, C c, int start) {
  if (!text) return nullptr;
  const int len = BoundedLen(text);
  for (int i = start < 0 ? 0 : start; i < len; ++i)
    if (text[i] == c) return text + i;
  return nullptr;
}

template <typename C>
const C* FindTextT(const C* text, const C* pattern, int start) {
  if (!text || !pattern) return nullptr;
  const int len = BoundedLen(text);
  const int plen = BoundedLen(pattern);
  const int from = start < 0 ? 0 : start;
  // An empty pattern finds nothing. Comparing plen with len - from avoids adding two numbers that
  // could overflow for a large start.
  if (plen == 0 || from > len || plen > len - from) return nullptr;
  // For "abcabc", pattern "bc" and start 2, positions 2 and 3 fail and position 4 matches.
  for (int i = from; i + plen <= len; ++i)
    if (std::equal(pattern, pattern + plen, text + i)) return text + i;
  return nullptr;
}

// Fields count from 0. In "a,,c" field 1 is empty and the result points at the second comma; field
// 3 does not exist and gives null. A separator at the very end opens one last empty field.
template <typename C>
const C* FieldStartT(const C* text, int n, C sep) {
  if (!text) return nullptr;
  if (n <= 0) return text;
  const C* p = text;
  for (int k = 0; k < n; ++k) {
    while (*p && *p != sep) ++p;
    if (!*p) return nullptr;
    ++p;
  }
  return p;
}

// Copies field n to dst and returns where it stopped, on the separator or the terminator, so the
// caller can go on from there. dst needs room for the longest field and a zero.
template <typename C>
const C* GetFieldT(C* dst, const C* text, int n, C sep, int trim) {
  if (!dst || !text) return nullptr;
  dst[0] = 0;
  const C* p = FieldStartT(text, n, sep);
  if (!p) {
    // A missing field leaves dst empty and returns the end of the text; null is kept for null
    // arguments.
    const C* end = text;
    while (*end) ++end;
    return end;
  }
  // The two ends differ: only spaces are skipped in front, while IsTrimUnit also removes control
  // codes at the back. Field 1 of "a, b\t,c" becomes "b", and the result points at the second
  // comma.
  if (trim == 1)
    while (*p == C(' ')) ++p;
  int k = 0;
  while (*p && *p != sep) dst[k++] = *p++;
  dst[k] = 0;
  if (trim == 1)
    while (k > 0 && IsTrimUnit(dst[k - 1])) dst[--k] = 0;
  return p;
}

// Overwrites the separators with zeros, so the pieces point into the caller's text and live as
// long as it does. pieces needs one more slot than there are separators: "a,b," gives three, the
// last one empty, and an empty text gives one.
template <typename C>
int SplitT(C* text, C sep, C** pieces) {
  if (!text || !pieces) return 0;
  int count = 0;
  pieces[count++] = text;
  for (C* p = text; *p; ++p) {
    if (*p == sep) {
      *p = 0;
      pieces[count++] = p + 1;
    }
  }
  return count;
}

// Changes only the 26 ASCII letters, whose two cases lie 32 apart, and does not depend on the
// locale.
template <typename C>
C* CaseAsciiT(C* text, bool upper) {
  if (!text) return nullptr;
  for (int i = 0; i < kTextLimit && text[i]; ++i) {
    if (upper && text[i] >= C('a') && text[i] <= C('z')) text[i] = static_cast<C>(text[i] - 32);
    if (!upper && text[i] >= C('A') && text[i] <= C('Z')) text[i] = static_cast<C>(text[i] + 32);
  }
  return text;
}

template <typename C>
C* AppendT(C* text, const C* more) {
  if (!text || !more) return nullptr;
  // Both lengths are taken before anything is written, so a text can be appended to itself. The
  // buffer needs at + n + 1 units.
  const int at = BoundedLen(text);
  const int n = BoundedLen(more);
  for (int i = 0; i < n; ++i) text[at + i] = more[i];
  text[at + n] = 0;
  return text;
}

// n limits the characters without the terminator: with n = 3, "abcdef" becomes "abc" and four
// units are written. Zero or a negative n means kTextLimit.
template <typename C>
C* CopyT(C* dst, const C* src, int n) {
  if (!dst || !src) return nullptr;
  if (n <= 0) n = kTextLimit;
  int i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

// A negative length asks for the text to be measured; otherwise the given length is taken as it
// is. Only spaces go, unlike IsTrimUnit, and the new length is returned: "ab" with two spaces and
// length 4 gives 2.
template <typename C>
int TrimSpacesT(C* text, int length, bool boundedMeasure) {
  if (!text) return 0;
  if (length < 0) {
    length = 0;
    while ((!boundedMeasure || length < kTextLimit) && text[length]) ++length;
  }
  while (length > 0 && text[length - 1] == C(' ')) text[--length] = 0;
  return length;
}

// Only capital letters count as digits; "a" to "f" give -1, which ends or splits a number in the
// callers.
template <typename C>
int HexDigit(C c) {
  if (c >= C('0') && c <= C('9')) return static_cast<int>(c - C('0'));
  if (c >= C('A') && c <= C('F')) return static_cast<int>(c - C('A')) + 10;
  return -1;
}

// highest is the last index that may be written, so dst needs highest + 1 bytes and a negative
// value writes nothing. With a comma as sep, "1A,2,3" gives 0x1A, 0x02 and 0x03. A separator of 0
// turns skipping off.
template <typename C>
int HexToBytesT(const C* text, uint8_t* dst, int highest, C sep) {
  if (!text || !dst || !text[0]) return 0;
  int count = 0;
  const C* p = text;
  while (highest >= 0 && *p) {
    if (sep != 0 && *p == sep) {
      ++p;
      continue;
    }
    const int hi = HexDigit(*p);
    if (hi < 0) break;
    ++p;
    if (!*p) {
      // A single digit at the very end still makes a byte.
      dst[count++] = static_cast<uint8_t>(hi);
      break;
    }
    const int lo = HexDigit(*p);
    ++p;  // the low digit, or the character that ended a one-digit byte
    dst[count++] = static_cast<uint8_t>(lo < 0 ? hi : hi * 16 + lo);
    --highest;
  }
  return count;
}

template <typename C>
int ExpandT(int size, C* dst) {
  if (!dst || size < 0) return 0;
  const std::string v = MakeProgramDataPath(nullptr);
  // All or nothing: a path of 11 characters needs a size of 12, and a smaller one returns 0 with
  // dst untouched.
  if (v.empty() || static_cast<int>(v.size()) + 1 > size) return 0;
  for (size_t i = 0; i < v.size(); ++i) dst[i] = static_cast<C>(static_cast<unsigned char>(v[i]));
  dst[v.size()] = 0;
  return 1;
}

}  // namespace

// --- CHandleHolder ---

void CHandleHolder::Close() {
  // Deleting null does nothing, so Close can be repeated.
  delete h_;
  h_ = nullptr;
}

bool CHandleHolder::CreateOrOpenEvent(bool manualReset, bool initialState, const char* name) {
  // An event already held is kept and the arguments are ignored; call Close first to get another.
  if (h_) return true;
  const auto kind = manualReset ? platform::Event::Kind::ManualReset : platform::Event::Kind::AutoReset;
  auto e = std::make_unique<platform::Event>();
  if (name && *name) {
    // An existing event of that name is preferred, and one is created only if opening fails. The
    // unique_ptr frees the object when both fail, so h_ stays null.
    if (e->Open(name, kind, false) != 0 && e->Open(name, kind, true) != 0) return false;
    // This can set an event that others already share, whereas a false initialState leaves its
    // state as found.
    if (initialState) e->Set();
  } else {
    e->CreateLocal(kind, initialState);
  }
  h_ = e.release();
  return true;
}

// Any state other than 1 resets the event. 0 is returned only when no event is held.
int CHandleHolder::SetEventState(int state) {
  if (!h_) return 0;
  if (state == 1)
    h_->Set();
  else
    h_->Reset();
  return 1;
}

// --- text buffers ---

template <typename C>
BasicTextBuffer<C>::BasicTextBuffer(int capacity)
    : cap_(capacity < 1 ? 1 : capacity), units_(new C[static_cast<size_t>(cap_) + 2]()) {}

// Storage is two units longer than the capacity, so a full text still has its terminator; copies
// take in both extra units.
template <typename C>
BasicTextBuffer<C>::BasicTextBuffer(const BasicTextBuffer& o)
    : cap_(o.cap_), units_(new C[static_cast<size_t>(o.cap_) + 2]) {
  std::copy(o.units_.get(), o.units_.get() + cap_ + 2, units_.get());
}

template <typename C>
BasicTextBuffer<C>& BasicTextBuffer<C>::operator=(const BasicTextBuffer& o) {
  if (this != &o) {
    // Allocated before anything changes, so this buffer keeps its text and capacity if the
    // allocation throws. The capacity is taken over from the source.
    std::unique_ptr<C[]> copy(new C[static_cast<size_t>(o.cap_) + 2]);
    std::copy(o.units_.get(), o.units_.get() + o.cap_ + 2, copy.get());
    units_ = std::move(copy);
    cap_ = o.cap_;
  }
  return *this;
}

// A null text empties the buffer, and text beyond the capacity is cut.
template <typename C>
BasicTextBuffer<C>& BasicTextBuffer<C>::operator=(const C* text) {
  int i = 0;
  if (text)
    for (; i < cap_ && text[i]; ++i) units_[i] = text[i];
  units_[i] = 0;
  return *this;
}

// Copies by count and does not stop at a zero, so src must hold that many units, up to the
// capacity.
template <typename C>
C* BasicTextBuffer<C>::SetFromChars(const C* src, int count, bool trim) {
  std::fill(units_.get(), units_.get() + cap_, C(0));
  if (src) {
    const int n = count < cap_ ? count : cap_;
    for (int i = 0; i < n; ++i) units_[i] = src[i];
  }
  if (trim) TrimTrailing();
  return units_.get();
}

// Copies a number of units, not a text: it goes on past the terminator and stops at capacity + 2,
// so capacity 8 and count 20 copy 10 units. With trim set to 1 the buffer itself is trimmed too.
template <typename C>
C* BasicTextBuffer<C>::CopyOut(C* dst, int count, int trim) {
  if (!dst) return nullptr;
  if (trim == 1) TrimTrailing();
  const int n = count < cap_ + 2 ? count : cap_ + 2;
  for (int i = 0; i < n; ++i) dst[i] = units_[i];
  return dst;
}

template <typename C>
C* BasicTextBuffer<C>::Clear() {
  std::fill(units_.get(), units_.get() + cap_ + 2, C(0));
  return units_.get();
}

template <typename C>
bool BasicTextBuffer<C>::Equals(const C* text) const {
  if (!text) return false;
  int i = 0;
  for (; units_[i] && text[i]; ++i)
    if (units_[i] != text[i]) return false;
  // Equal only if both texts end at the same place, so a prefix does not match.
  return units_[i] == text[i];
}

template <typename C>
C* BasicTextBuffer<C>::FromInt(int value) {
  const std::string s = std::to_string(value);
  Clear();
  // Digits beyond the capacity are dropped: 12345 in a buffer of 3 becomes "123".
  for (size_t i = 0; i < s.size() && static_cast<int>(i) < cap_; ++i) units_[i] = static_cast<C>(s[i]);
  return units_.get();
}

// Text without a leading number gives 0, as strtod and strtol do; what follows the number is
// ignored.
template <typename C>
double BasicTextBuffer<C>::ToDouble() const {
  return std::strtod(Narrow(units_.get()).c_str(), nullptr);
}

template <typename C>
long BasicTextBuffer<C>::ToLong(int base) const {
  return std::strtol(Narrow(units_.get()).c_str(), nullptr, base);
}

// Unlike ToUpperAscii this follows the C locale and runs over the whole capacity, past the
// terminator as well.
template <typename C>
int BasicTextBuffer<C>::ToUpper() {
  for (int i = 0; i < cap_; ++i) {
    if constexpr (sizeof(C) == 1)
      units_[i] = static_cast<C>(std::toupper(static_cast<unsigned char>(units_[i])));
    else
      units_[i] = static_cast<C>(std::towupper(static_cast<wint_t>(units_[i])));
  }
  return 0;
}

template <typename C>
C* BasicTextBuffer<C>::TrimLeading() {
  int skip = 0;
  while (skip < cap_ && units_[skip] && IsTrimUnit(units_[skip])) ++skip;
  if (skip > 0) {
    int i = 0;
    // Moves the text down from the front, which is right for overlapping ranges when the target
    // lies lower, then zeroes the rest so no old tail remains.
    for (; skip + i < cap_ + 2 && units_[skip + i]; ++i) units_[i] = units_[skip + i];
    for (; i < cap_ + 2; ++i) units_[i] = 0;
  }
  return units_.get();
}

template <typename C>
C* BasicTextBuffer<C>::TrimTrailing() {
  int len = 0;
  while (len < cap_ && units_[len]) ++len;
  while (len > 0 && IsTrimUnit(units_[len - 1])) units_[--len] = 0;
  return units_.get();
}

// The member definitions above are in this source file, so other sources can link only against
// these two instances.
template class BasicTextBuffer<char>;
template class BasicTextBuffer<char16_t>;

// --- text routines ---

const char* FindChar(const char* t, char c, int s) { return FindCharT(t, c, s); }
const char16_t* FindChar(const char16_t* t, char16_t c, int s) { return FindCharT(t, c, s); }
const char* FindText(const char* t, const char* p, int s) { return FindTextT(t, p, s); }
const char16_t* FindText(const char16_t* t, const char16_t* p, int s) { return FindTextT(t, p, s); }
const char* FieldStart(const char* t, int n, char sep) { return FieldStartT(t, n, sep); }
const char16_t* FieldStart(const char16_t* t, int n, char16_t sep) { return FieldStartT(t, n, sep); }
const char* GetField(char* d, const char* t, int n, char sep, int trim) { return GetFieldT(d, t, n, sep, trim); }
const char16_t* GetField(char16_t* d, const char16_t* t, int n, char16_t sep, int trim) {
  return GetFieldT(d, t, n, sep, trim);
}
int SplitInPlace(char* t, char sep, char** p) { return SplitT(t, sep, p); }
int SplitInPlace(char16_t* t, char16_t sep, char16_t** p) { return SplitT(t, sep, p); }
char* ToLowerAscii(char* t) { return CaseAsciiT(t, false); }
char16_t* ToLowerAscii(char16_t* t) { return CaseAsciiT(t, false); }
char* ToUpperAscii(char* t) { return CaseAsciiT(t, true); }
char16_t* ToUpperAscii(char16_t* t) { return CaseAsciiT(t, true); }
char* AppendText(char* t, const char* m) { return AppendT(t, m); }
char16_t* AppendText(char16_t* t, const char16_t* m) { return AppendT(t, m); }
char* CopyText(char* d, const char* s, int n) { return CopyT(d, s, n); }
char16_t* CopyText(char16_t* d, const char16_t* s, int n) { return CopyT(d, s, n); }
int TextLength(const char* t) { return t ? BoundedLen(t) : 0; }
int TextLength(const char16_t* t) { return t ? BoundedLen(t) : 0; }
// When asked to measure, the char version stops at kTextLimit, while the char16_t version goes on
// to the terminator.
int TrimTrailingSpaces(char* t, int length) { return TrimSpacesT(t, length, true); }
int TrimTrailingSpaces(char16_t* t, int length) { return TrimSpacesT(t, length, false); }

// A null argument never compares equal, not even to another null; only a result of 0 means that
// the bytes match.
int CheckedCompare(const void* a, const void* b, size_t length) {
  if (!a) return 2;
  if (!b) return 1;
  return std::memcmp(a, b, length);
}

// The areas must not overlap, as for memcpy itself.
void* CheckedCopy(void* dst, const void* src, size_t length) {
  if (!dst || !src) return nullptr;
  return std::memcpy(dst, src, length);
}

void* CheckedFill(void* area, int value, size_t length) {
  if (!area) return nullptr;
  return std::memset(area, value, length);
}

// --- byte data ---

uint16_t ReadU16BE(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Each byte is widened to unsigned first, so the shift by 24 can't run into the sign bit of an
// int. The result is signed: FF FF FF FE reads as -2.
int32_t ReadU32BE(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                              static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

void WriteU16BE(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

void WriteU32BE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Multiplies before the xor, which is the FNV-1 order; swapping the two gives FNV-1a and different
// values. No data gives the start value.
uint32_t Fnv1Hash32(const void* data, size_t length) {
  uint32_t h = 0x811C9DC5u;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) h = (h * 16777619u) ^ p[i];
  return h;
}

uint64_t Fnv1Hash64(const void* data, size_t length) {
  uint64_t h = 0xCBF29CE484222325ull;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; ++i) h = (h * 0x100000001B3ull) ^ p[i];
  return h;
}

// Skips ahead to the first digit or sign and stops at the first character that doesn't fit, so
// "abc-12x" gives -12. A second sign ends the number, and a text without digits gives 0.
int DecToInt(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p && !std::isdigit(static_cast<unsigned char>(*p)) && *p != '+' && *p != '-') ++p;
  int64_t value = 0;
  int minus = 0, signs = 0, digits = 0;
  for (; *p; ++p) {
    if (*p == '+' || *p == '-') {
      if (signs > 0) break;
      ++signs;
      if (*p == '-') ++minus;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p))) break;
    if (digits >= 17) break;
    // Stop before the value would leave the int range.
    const int64_t next = value * 10 + (*p - '0');
    // Too many digits cut the number short instead of clamping it: for "2147483648" the last digit
    // would pass the limit, so 214748364 is returned.
    if (static_cast<int32_t>(value * 10) < 0 || next > 0x7FFFFFFF) break;
    value = next;
    ++digits;
  }
  const int v = static_cast<int>(value);
  return minus == 1 ? -v : v;
}

uint32_t HexToUInt(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p && HexDigit(*p) < 0) ++p;
  uint32_t value = 0;
  for (int digits = 0; *p && digits < 17; ++p, ++digits) {
    const int d = HexDigit(*p);
    // Above 0x0FFFFFFF another shift would push out the top digit, so "123456789" stops at
    // 0x12345678.
    if (d < 0 || value > 0x0FFFFFFFu) break;
    value = value << 4 | static_cast<uint32_t>(d);
  }
  return value;
}

int HexToBytes(const char* t, uint8_t* d, int highest, char sep) { return HexToBytesT(t, d, highest, sep); }
int HexToBytes(const char16_t* t, uint8_t* d, int highest, char16_t sep) { return HexToBytesT(t, d, highest, sep); }

// Returns the position of the terminator, not the start, so a caller can go on writing there; null
// means nothing was written. A negative dstSize stands for two digits per byte plus the
// terminator.
char* BytesToHex(const uint8_t* bytes, int count, char* dst, int dstSize, int firstGroup, int secondGroup) {
  if (!bytes || !dst) return nullptr;
  if (dstSize < 0) dstSize = count * 2 + 1;
  if (dstSize <= 0) return nullptr;
  int group = (firstGroup >= 1 && firstGroup <= dstSize) ? firstGroup : 0;
  // Shortens the output to whole bytes: size 6 with 3 bytes leaves 6 / 2 - 1 = 2 bytes.
  if (count * 2 >= dstSize) count = dstSize / 2 - 1;
  if (count <= 0) return nullptr;
  std::memset(dst, 0, static_cast<size_t>(dstSize));
  static const char kHex[] = "0123456789ABCDEF";
  char* out = dst;
  int inGroup = 0;
  for (int i = 0; i < count; ++i) {
    if (group > 0 && inGroup == group) {
      *out++ = ',';
      if (secondGroup >= 2) {
        // One more comma only, before the byte whose index equals secondGroup.
        group = secondGroup;
        // From now on inGroup runs level with the byte index. With firstGroup 1, secondGroup 3 and
        // bytes 1 to 5 the result is "01,0203,0405", and after that inGroup stays above group.
        inGroup = i;
      } else {
        inGroup = 0;
      }
    }
    *out++ = kHex[bytes[i] >> 4];
    *out++ = kHex[bytes[i] & 15];
    ++inGroup;
  }
  *out = 0;
  return out;
}

// --- folders and settings ---

int ExpandProgramData(int size, char* dst) { return ExpandT(size, dst); }
int ExpandProgramData(int size, char16_t* dst) { return ExpandT(size, dst); }

std::string MakeProgramDataPath(const char* relative) {
  std::string base = platform::ExpandWindowsPath("%programdata%");
  // A leading percent sign means the variable was not replaced. The base is then emptied, which
  // ExpandProgramData, passing a null relative part, reports as 0.
  if (base.rfind("%", 0) == 0) base.clear();
  if (relative) base += platform::ExpandWindowsPath(relative);
  return base;
}

int WritePrivateProfileInt(const char* section, const char* key, int value, const char* file) {
  if (!section || !key || !file) return 0;
  return platform::WriteProfileInt(file, section, key, value) ? 1 : 0;
}

std::u16string ToU16(const std::string& ascii) {
  std::u16string s;
  // Going through unsigned char keeps bytes from 0x80 up at 0x80 to 0xFF, where a signed char
  // would extend to 0xFFxx.
  for (unsigned char c : ascii) s.push_back(static_cast<char16_t>(c));
  return s;
}

std::string FromU16(const char16_t* text, size_t maxUnits) {
  std::string s;
  // Each unit outside ASCII becomes one question mark, so a surrogate pair gives two. The limit is
  // tested before the unit is read, so a full field without a terminator can be passed.
  for (size_t i = 0; i < maxUnits && text[i]; ++i) s.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  return s;
}

}  // namespace ka7::simsetup

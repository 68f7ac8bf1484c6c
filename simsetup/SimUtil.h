#pragma once
// Small text and system routines shared by the set-up program and the simulator
// library. Byte texts are char, wide texts char16_t; both forms count code units.
// Routines marked "bounded" stop after 1024 units as if the text ended there.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ka7::platform {
class Event;
}

namespace ka7::simsetup {

inline constexpr int kTextLimit = 1024;

// One recursive lock (the stand-in of a critical section).
class CCritSec {
 public:
  CCritSec() = default;
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;
  void Lock() { m_.lock(); }
  void Unlock() { m_.unlock(); }
  int Term() { return 0; }
  // For std::lock_guard.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  std::recursive_mutex m_;
};

// Holds one event by reference. Copies share the event; only Close frees it.
class CHandleHolder {
 public:
  CHandleHolder() = default;
  explicit CHandleHolder(platform::Event* e) : h_(e) {}
  CHandleHolder& operator=(platform::Event* e) {
    h_ = e;
    return *this;
  }
  bool operator==(const CHandleHolder& o) const { return h_ == o.h_; }
  bool operator!=(const CHandleHolder& o) const { return h_ != o.h_; }
  bool operator==(const platform::Event* e) const { return h_ == e; }
  bool operator!=(const platform::Event* e) const { return h_ != e; }
  platform::Event* Get() const { return h_; }
  void Close();
  // Opens the named event when it exists, else creates it (named or, with a
  // null or empty name, local to this process). True when an event is held.
  bool CreateOrOpenEvent(bool manualReset, bool initialState, const char* name);
  // 1 sets, anything else resets. 1 when done, 0 when no event is held.
  int SetEventState(int state);

 private:
  platform::Event* h_ = nullptr;
};

// An owned text of `capacity` units plus two spare terminators.
template <typename C>
class BasicTextBuffer {
 public:
  explicit BasicTextBuffer(int capacity);
  BasicTextBuffer(const BasicTextBuffer& o);
  BasicTextBuffer& operator=(const BasicTextBuffer& o);
  BasicTextBuffer& operator=(const C* text);

  C* SetFromChars(const C* src, int count, bool trim);
  C* CopyOut(C* dst, int count, int trim);
  C* Clear();
  bool IsEmpty() const { return !units_ || units_[0] == 0; }
  bool Equals(const C* text) const;
  C At(int index) const { return units_[index]; }
  C* Data() { return units_.get(); }
  const C* Data() const { return units_.get(); }
  int Capacity() const { return cap_; }
  C* FromInt(int value);
  double ToDouble() const;
  long ToLong(int base) const;
  int ToUpper();
  C* TrimLeading();
  C* TrimTrailing();

 private:
  int cap_;
  std::unique_ptr<C[]> units_;
};

using CTextBuffer = BasicTextBuffer<char>;
using CWideTextBuffer = BasicTextBuffer<char16_t>;

// Text routines (byte and wide forms).
const char* FindChar(const char* text, char c, int start);
const char16_t* FindChar(const char16_t* text, char16_t c, int start);
const char* FindText(const char* text, const char* pattern, int start);
const char16_t* FindText(const char16_t* text, const char16_t* pattern, int start);
const char* FieldStart(const char* text, int n, char sep);
const char16_t* FieldStart(const char16_t* text, int n, char16_t sep);
const char* GetField(char* dst, const char* text, int n, char sep, int trim);
const char16_t* GetField(char16_t* dst, const char16_t* text, int n, char16_t sep, int trim);
int SplitInPlace(char* text, char sep, char** pieces);
int SplitInPlace(char16_t* text, char16_t sep, char16_t** pieces);
char* ToLowerAscii(char* text);
char16_t* ToLowerAscii(char16_t* text);
char* ToUpperAscii(char* text);
char16_t* ToUpperAscii(char16_t* text);
char* AppendText(char* text, const char* more);
char16_t* AppendText(char16_t* text, const char16_t* more);
char* CopyText(char* dst, const char* src, int n);
char16_t* CopyText(char16_t* dst, const char16_t* src, int n);
int TextLength(const char* text);
int TextLength(const char16_t* text);
int TrimTrailingSpaces(char* text, int length);
int TrimTrailingSpaces(char16_t* text, int length);
int CheckedCompare(const void* a, const void* b, size_t length);
void* CheckedCopy(void* dst, const void* src, size_t length);
void* CheckedFill(void* area, int value, size_t length);
inline void* CheckedFill(void* area, size_t length) { return CheckedFill(area, 0, length); }

// Byte data.
uint16_t ReadU16BE(const uint8_t* p);
int32_t ReadU32BE(const uint8_t* p);
void WriteU16BE(uint8_t* p, uint16_t v);
void WriteU32BE(uint8_t* p, uint32_t v);
uint32_t Fnv1Hash32(const void* data, size_t length);
uint64_t Fnv1Hash64(const void* data, size_t length);
int DecToInt(const char* text);
// Upper-case hexadecimal digits only; at most eight significant digits count.
uint32_t HexToUInt(const char* text);
inline uint32_t HexTextToInt(const char* text) { return HexToUInt(text); }
// Writes at most highest + 1 bytes; returns the count written.
int HexToBytes(const char* text, uint8_t* dst, int highest, char sep);
int HexToBytes(const char16_t* text, uint8_t* dst, int highest, char16_t sep);
// Returns the terminator's address, or null.
char* BytesToHex(const uint8_t* bytes, int count, char* dst, int dstSize, int firstGroup, int secondGroup);

// Folders and settings. The common program data folder is the user's data home.
int ExpandProgramData(int size, char* dst);
int ExpandProgramData(int size, char16_t* dst);
// The expanded folder followed by `relative` ("\\Orvel\\..." becomes "/Orvel/...").
std::string MakeProgramDataPath(const char* relative);
int WritePrivateProfileInt(const char* section, const char* key, int value, const char* file);

// UTF-16 helpers for the record fields.
std::u16string ToU16(const std::string& ascii);
std::string FromU16(const char16_t* text, size_t maxUnits);

}  // namespace ka7::simsetup

/*
 * Turns small text tables and comma-separated text into lines, fields and fixed-width optics
 * records, and maps error codes to driver results. ReadTextLines loads and splits a file, and
 * NonEmptyLines widens and trims its lines; the line count and the record lookup both go through
 * NonEmptyLines, so a record index below the count names an existing line. Optics records are
 * compared and copied in trimmed form. No state is kept between calls: each count or lookup reads
 * the file again.
 */
#include "MicDeviceBase.h"

#include "FileOps.h"
#include "Logger.h"
#include "NumericUtils.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ka7::driver {
namespace {

// Drops blanks and codes below 16 from the end, which takes off the '\r' that splitting at '\n'
// leaves on a CRLF line.
template <typename S>
void CutTrailing(S& s) {
  while (!s.empty() && (s.back() == u' ' || s.back() < 16)) s.pop_back();
}

// The array may be full with no NUL, so exactly n units are taken first and then cut at the first
// NUL.
std::u16string Field(const char16_t* p, size_t n) {
  std::u16string s(p, n);
  const size_t z = s.find(u'\0');
  if (z != std::u16string::npos) s.resize(z);
  CutTrailing(s);
  return s;
}

// The non-empty lines of a text file, cut of trailing blanks and control characters.
bool NonEmptyLines(const std::string& path, std::vector<std::u16string>* lines) {
  std::vector<std::string> narrow;
  // A line longer than 511 bytes loses its tail; if the cut splits a UTF-8 character, Widen ends
  // the line with '?'.
  if (!ReadTextLines(path, 511, &narrow)) return false;
  for (const std::string& line : narrow) {
    std::u16string w = Widen(line);
    CutTrailing(w);
    if (!w.empty()) lines->push_back(w);
  }
  return true;
}

}  // namespace

// Appends to `lines` without clearing it. Bytes past `width` are dropped, not carried into another
// line, and a final '\n' adds no empty line.
bool ReadTextLines(const std::string& path, size_t width, std::vector<std::string>* lines) {
  std::string bytes;
  // One byte more than the limit is requested, so that a file over the limit can be told from one
  // exactly at it.
  if (!platform::ReadFileBytes(path, &bytes, kMaxTextFileBytes + 1)) return false;
  if (static_cast<int64_t>(bytes.size()) > kMaxTextFileBytes) {
    // Far beyond any table: reading it whole would only take the host's memory.
    log::Logger().Printf(-1, "'%s' is larger than %d bytes; it is not used.", path.c_str(),
                         static_cast<int>(kMaxTextFileBytes));
    return false;
  }
  size_t from = 0;
  while (from < bytes.size()) {
    size_t end = bytes.find('\n', from);
    if (end == std::string::npos) end = bytes.size();
    lines->push_back(bytes.substr(from, std::min(end - from, width)));
    from = end + 1;
  }
  return true;
}

// Decodes UTF-8 to UTF-16, putting '?' for a stray continuation byte or a broken sequence instead
// of failing.
std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) cp = c & 0x07, extra = 3;
    else if (c >= 0xE0) cp = c & 0x0F, extra = 2;
    else if (c >= 0xC0) cp = c & 0x1F, extra = 1;
    else if (c >= 0x80) cp = '?';
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
        cp = '?';
        // The byte that broke the sequence is not consumed; the outer loop reads it again as the
        // start of the next character.
        break;
      }
      cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    if (cp >= 0x10000) {
      // Characters beyond 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, giving 0xD83D
      // and 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Keeps at most `bytes` bytes without splitting a character: "aé" is three bytes, and cut to two
// it gives "a".
std::string CutUtf8(const std::string& s, size_t bytes) {
  if (s.size() <= bytes) return s;
  size_t n = bytes;
  // Back over the continuation bytes of a character that would be cut.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

int MapDeviceError(int64_t code) {
  if (code == 0) return 0;
  if (code >= -99 && code <= -1) return static_cast<int>(code);
  // Other codes are judged by their low 16 bits, so 66737 (65536 + 1201) is handled as 1201. A
  // nonzero code whose low bits match nothing below becomes MIC_RESULT_UNAVAILABLE.
  const int e = static_cast<int>(code & 0xFFFF);
  if ((e >= 1201 && e <= 1203) || (e >= 1205 && e <= 1209) || (e >= 1214 && e <= 1217) || (e >= 1301 && e <= 1306))
    return MIC_RESULT_DEVICE_ERROR;
  if (e == 1204 || e == 1213) return MIC_RESULT_REFUSED;
  if (e == 1210 || e == 1212) return MIC_RESULT_NOT_FOUND;
  if (e == 1211) return MIC_RESULT_OUT_OF_RANGE;
  if (e == 1218) return MIC_RESULT_REFUSED_3;
  return MIC_RESULT_UNAVAILABLE;
}

// Returns how many values had a field; the rest stay 0. "5,,7" with count 4 gives 5, 0, 7, 0 and
// returns 3. An empty or non-numeric field counts as a 0, so empty text returns 1.
int ParseCsvIntegers(const std::string& text, int32_t* values, int count) {
  if (!values || count <= 0) return 0;
  for (int i = 0; i < count; ++i) values[i] = 0;
  std::string copy = text.substr(0, 511);
  std::vector<std::string> fields;
  size_t from = 0;
  for (;;) {
    const size_t comma = copy.find(',', from);
    fields.push_back(copy.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos || fields.size() >= 128) break;
    from = comma + 1;
  }
  for (int i = 0; i < count; ++i) {
    if (static_cast<size_t>(i) >= fields.size()) return i;
    values[i] = static_cast<int32_t>(std::strtol(fields[static_cast<size_t>(i)].c_str(), nullptr, 10));
  }
  return count;
}

// Fields count from 0. In "a,,c" field 1 is found and empty, while field 3 returns false and
// leaves `out` untouched.
bool ExtractCsvField(const std::u16string& text, int n, std::u16string* out) {
  if (!out || n < 0 || n > 62) return false;
  size_t start = 0;
  for (int k = 0; k < n; ++k) {
    const size_t c = text.find(u',', start);
    if (c == std::u16string::npos) return false;
    start = c + 1;
  }
  const size_t end = text.find(u',', start);
  *out = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  return true;
}

// An unreadable file gives 0, the same as one without usable lines.
int CountTextFileLines(const std::string& path) {
  std::vector<std::u16string> lines;
  return NonEmptyLines(path, &lines) ? static_cast<int>(lines.size()) : 0;
}

int ReadTextFileRecord(const std::string& path, int n, OpticsNameRecord* out) {
  if (!out) return MIC_RESULT_UNAVAILABLE;
  *out = OpticsNameRecord{};
  std::vector<std::u16string> lines;
  if (!NonEmptyLines(path, &lines)) return MIC_RESULT_UNAVAILABLE;
  // An index outside the file is not an error: the result is 0 with a blank record, so callers
  // must look at the record or keep n below CountTextFileLines.
  if (n < 0 || static_cast<size_t>(n) >= lines.size()) return 0;
  std::u16string name, code;
  GetCsvField(name, lines[static_cast<size_t>(n)], 0, true);
  GetCsvField(code, lines[static_cast<size_t>(n)], 1, true);
  CutTrailing(name);
  CutTrailing(code);
  // Longer text is cut to the width; a name of 30 units leaves no NUL among them, which Field
  // allows for.
  for (size_t i = 0; i < 30 && i < name.size(); ++i) out->name[i] = name[i];
  for (size_t i = 0; i < 10 && i < code.size(); ++i) out->code[i] = code[i];
  return 0;
}

// Compares trimmed text, so trailing blanks and leftovers behind a NUL make no difference.
bool IsSameOpticsRecord(const OpticsNameRecord& a, const OpticsNameRecord& b) {
  return Field(a.code, 10) == Field(b.code, 10) && Field(a.name, 30) == Field(b.name, 30);
}

// `out` must not be the same record as `in`, because it is blanked before `in` is read.
void TrimOpticsRecord(OpticsNameRecord* out, const OpticsNameRecord& in) {
  *out = OpticsNameRecord{};
  const std::u16string name = Field(in.name, 30), code = Field(in.code, 10);
  name.copy(out->name, name.size());
  code.copy(out->code, code.size());
}

}  // namespace ka7::driver

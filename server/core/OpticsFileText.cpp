/*
 * Turns the raw text of the optics database into lines, a version and a list of item writes, with
 * no file or device access of its own. SplitPdbLines comes first, and the other line-based
 * functions work on its result. They recognise a record by its first field, trimmed and
 * upper-cased, and reach the other columns by counting commas. The version stands in record ID00,
 * which is why PdbUpdateWrites leaves that record out.
 */
#include "OpticsFileText.h"

#include "DevicePacket.h"
#include "Ka7OpticsDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace ka7::server {

// The order is the file's column order: entry k belongs to column k + 1, whatever its code. Index
// 15 is thus column 16 with code 0x02. Reordering entries would send values to the wrong items.
const PdbItem kPdbItemTable[kPdbItemCount] = {
    {"ZLK Range", 0x00, false},        {"ZLK Range Mag", 0x01, false},    {"LED Culc Shift", 0x14, false},
    {"ZLK Timeout", 0x03, false},      {"Z speed Upp", 0x04, false},      {"Z speed Low", 0x05, false},
    {"Z speed Ofs", 0x06, false},      {"Ol Speed Upp", 0x07, false},     {"Ol Speed Low", 0x08, false},
    {"Ol Speed Ofs", 0x09, false},     {"Ol Lim En", 0x0A, false},        {"Signal ThL", 0x10, false},
    {"Signal ThH", 0x11, false},       {"LED Def Pow", 0x12, false},      {"LED Pow Max", 0x13, false},
    {"Pix Chk Range", 0x02, false},    {"Ol Dry Gl Offset", 0x15, false}, {"Ol Dry Pl Offset", 0x16, false},
    {"Ol Lim Lower", 0x17, false},     {"Ol Lim Upper", 0x18, false},     {"ZLK Gain", 0x19, false},
    {"Ol Speed P", 0x1A, false},       {"Ol Speed I", 0x1B, false},       {"Ol Speed D", 0x1C, false},
    {"Z Speed P", 0x1D, false},        {"Z Speed I", 0x1E, false},        {"Z Speed D", 0x1F, false},
    {"yobi1", 0x20, false},            {"yobi2", 0x21, false},            {"Obj Code", 0x30, true},
};

namespace {

constexpr size_t kLineMax = 511;

bool IsCutChar(char c) { return c == ' ' || static_cast<uint8_t>(c) <= 15; }

// Leading blanks go, but trailing control characters up to 15 (tab, CR, LF) go as well; a leading
// tab stays.
std::string TrimField(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  size_t e = s.size();
  while (e > b && IsCutChar(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string FirstField(const std::string& line) {
  std::string f = TrimField(line.substr(0, line.find(',')));
  for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return f;
}

// Column k (1-30): the text after the k-th comma up to the next comma or the line end.
bool Column(const std::string& line, int k, std::string* out) {
  size_t pos = 0;
  // Each pass moves just past one more comma, so for "ID07,5,9" k = 2 yields "9" and k = 3 fails
  // with out untouched.
  for (int i = 0; i < k; ++i) {
    pos = line.find(',', pos);
    if (pos == std::string::npos) return false;
    ++pos;
  }
  const size_t end = line.find(',', pos);
  *out = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  return true;
}

}  // namespace

std::vector<std::string> SplitPdbLines(const std::string& raw) {
  std::vector<std::string> lines;
  size_t from = 0;
  while (from < raw.size()) {
    const size_t nl = raw.find('\n', from);
    std::string line = raw.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The CR is removed before the cut, so it never counts towards the 511 characters.
    if (line.size() > kLineMax) line.resize(kLineMax);
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return lines;
}

// The first ID00 line decides: if it lacks column 30, the search stops and the result is empty.
std::string PdbVersionOf(const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    if (FirstField(line) != "ID00") continue;
    std::string v;
    if (Column(line, 30, &v)) return TrimField(v).substr(0, 8);
    break;
  }
  return {};
}

// The number after "ID" is not checked, so duplicate records count twice.
int PdbRecordLines(const std::vector<std::string>& lines) {
  int count = 0;
  for (const auto& line : lines) {
    std::string v;
    if (FirstField(line).rfind("ID", 0) == 0 && Column(line, 30, &v) && !v.empty()) ++count;
  }
  return count;
}

// "ABCD1.25" gives 1.25; text that is no number from the fifth character on gives 0.
double PdbVersionValue(const std::string& version) {
  if (version.size() <= 4) return 0;
  return std::strtod(version.c_str() + 4, nullptr);
}

bool IsSafePdbVersion(const std::string& v) {
  if (v.empty() || v.size() > 8 || v == "." || v == "..") return false;
  return std::all_of(v.begin(), v.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
}

std::vector<PdbItemWrite> PdbUpdateWrites(const std::vector<std::string>& lines) {
  std::vector<PdbItemWrite> writes;
  for (const auto& line : lines) {
    const std::string first = FirstField(line);
    if (first.size() < 3 || first.rfind("ID", 0) != 0) continue;
    char* end = nullptr;
    const long record = std::strtol(first.c_str() + 2, &end, 10);
    // "ID07" gives record 7; a line without digits after "ID", or with a number outside 1 to 95,
    // is skipped.
    if (end == first.c_str() + 2 || record < 1 || record >= kPdbRecordCount) continue;
    for (int k = 0; k < kPdbItemCount; ++k) {
      PdbItemWrite w{static_cast<int32_t>(record), k, {}, 4};
      std::string column;
      Column(line, k + 1, &column);
      if (kPdbItemTable[k].text) {
        const std::string text = optics::UnscramblePdbText(column);
        // At most eight bytes are copied; a shorter text keeps the zero padding from the
        // initialiser.
        std::memcpy(w.extra, text.data(), std::min<size_t>(8, text.size()));
        w.length = 8;
      } else {
        // The number goes out high byte first: 300 becomes 00 00 01 2C.
        link::PutBE32(w.extra, static_cast<uint32_t>(std::strtol(TrimField(column).c_str(), nullptr, 10)));
      }
      writes.push_back(w);
    }
  }
  return writes;
}

}  // namespace ka7::server

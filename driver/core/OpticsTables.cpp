/*
 * Loads the objective, filter-block and database text files into tables and looks up objectives
 * and LED filter blocks by code. The objectives file has to be read before the database file,
 * because the latter sets the zlkStatus of objectives already in the table. Each reader returns
 * MIC_RESULT_UNAVAILABLE on an unreadable file and leaves its table as it was. Codes are kept in
 * fixed arrays padded with zeros, which the comparisons rely on.
 */
#include "OpticsTables.h"

#include "Ka7OpticsDatabase.h"
#include "Logger.h"
#include "MicDeviceBase.h"
#include "NumericUtils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace ka7::driver {
namespace {

// Our catalogue: the four LEDs of the epi LED illuminator and the filter blocks they stand for.
const LedFilterBlock kLedBlocks[kLedFilterBlocks] = {
    {u"LEDU385", u"FBLED385", u"LED 385nm"},
    {u"LEDU470", u"FBLED470", u"LED 470nm"},
    {u"LEDU555", u"FBLED555", u"LED 555nm"},
    {u"LEDU640", u"FBLED640", u"LED 640nm"},
};

std::u16string AsciiUpper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// Cuts at the end only; blanks in front stay.
std::u16string Trim(std::u16string s) {
  while (!s.empty() && (s.back() == u' ' || s.back() < 16)) s.pop_back();
  return s;
}

// The second trim removes the last character that GetCsvField leaves in place, so a line holding
// only a carriage return counts as empty.
std::u16string FieldOf(const std::u16string& line, int n) {
  std::u16string f;
  GetCsvField(f, line, n, true);
  return Trim(f);
}

// Fills the whole array, so no old text remains behind a shorter one. A text of N or more
// characters is cut and leaves no terminating zero; readers must stop at N, as CodeOf does.
template <size_t N>
void PutText(char16_t (&dst)[N], const std::u16string& text) {
  for (size_t i = 0; i < N; ++i) dst[i] = i < text.size() ? text[i] : 0;
}

std::u16string CodeOf(const char16_t* code, size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n && code[i]; ++i) s += code[i];
  return Trim(s);
}

}  // namespace

const LedFilterBlock* LedFilterBlocks() { return kLedBlocks; }

// The table is in upper case, so only the argument is folded: "ledu470 " finds LEDU470. Null when
// no entry matches.
const LedFilterBlock* FindLedByLedCode(const std::u16string& code) {
  const std::u16string u = AsciiUpper(Trim(code));
  for (const LedFilterBlock& b : kLedBlocks)
    if (u == b.ledCode) return &b;
  return nullptr;
}

const LedFilterBlock* FindLedByBlockCode(const std::u16string& code) {
  const std::u16string u = AsciiUpper(Trim(code));
  for (const LedFilterBlock& b : kLedBlocks)
    if (u == b.blockCode) return &b;
  return nullptr;
}

// The first line with a non-empty first field is taken as the header and dropped unchecked, so a
// file without one loses its first objective. Lines are cut to 256 bytes; columns lost that way
// read as empty texts or 0.
int OpticsTables::ReadObjectiveNamesFile(const std::string& path) {
  std::vector<std::string> lines;
  if (!ReadTextLines(path, 256, &lines)) return MIC_RESULT_UNAVAILABLE;
  bool header = true;
  size_t index = 0;
  for (const std::string& narrow : lines) {
    const std::u16string line = Widen(narrow);
    // Skipped before the index is used, so blank lines leave no gaps in the table.
    if (FieldOf(line, 0).empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    if (index >= static_cast<size_t>(kMaxObjectives)) {
      log::Logger().Printf(-1, "ReadObjectiveNamesFile: more than %d objectives, the rest is left out.", kMaxObjectives);
      break;
    }
    ObjectiveRecord o{};
    auto text = [&](int n) { return FieldOf(line, n); };
    // An empty or non-numeric field becomes 0. The base matters for column 11, which is
    // hexadecimal: "1A" gives 26.
    auto number = [&](int n, int base) {
      return static_cast<int32_t>(std::strtol(log::Narrow(text(n).c_str()).c_str(), nullptr, base));
    };
    PutText(o.code, text(0));
    PutText(o.series, text(1));
    PutText(o.immersion, text(2));
    PutText(o.lensFeature, text(3));
    PutText(o.further, text(4));
    o.magnification = std::strtod(log::Narrow(text(6).c_str()).c_str(), nullptr);
    o.aperture = std::strtod(log::Narrow(text(7).c_str()).c_str(), nullptr);
    PutText(o.workingDistance, text(8));
    o.zlkStatus = number(9, 10);
    o.collarFlag = number(10, 10);
    o.conditionFlags = number(11, 16);
    PutText(o.phaseRing, text(12));
    PutText(o.externalPhaseRing, text(13));
    PutText(o.dicType, text(14));
    PutText(o.prismCode, text(15));
    PutText(o.dicType2, text(16));
    PutText(o.prismCode2, text(17));
    o.value180 = number(18, 10);
    PutText(o.modulationText, text(19));
    o.count = number(20, 10);
    RomanizeObjectiveTexts(&o);
    // The count is the highest index stored plus one; a shorter file does not shrink it.
    if (index < objectives_.size()) objectives_[index] = o;
    else objectives_.push_back(o);
    ++index;
  }
  return 0;
}

int OpticsTables::ReadFilterBlockNamesFile(const std::string& path) {
  std::vector<std::string> lines;
  if (!ReadTextLines(path, 256, &lines)) return MIC_RESULT_UNAVAILABLE;
  // Cleared only after the file was read, so a failed read keeps the earlier blocks.
  filterBlocks_.clear();
  // Lines hold the code, then the name. Our files start with a header line naming the
  // columns; it also tells the order, so a "Name,Code" file is read the other way round.
  int codeField = 0, nameField = 1;
  bool first = true;
  for (const std::string& narrow : lines) {
    const std::u16string line = Widen(narrow);
    const std::u16string a = FieldOf(line, 0), b = FieldOf(line, 1);
    if (a.empty() && b.empty()) continue;
    // Only the first non-empty line can be a header. If it is neither known header, it falls
    // through and is stored as data in code, name order.
    if (first) {
      first = false;
      if (AsciiUpper(a) == u"NAME" && AsciiUpper(b) == u"CODE") {
        codeField = 1, nameField = 0;
        continue;
      }
      if (AsciiUpper(a) == u"CODE" && AsciiUpper(b) == u"NAME") continue;
    }
    const std::u16string code = FieldOf(line, codeField), name = FieldOf(line, nameField);
    if (code.empty()) continue;
    OpticsNameRecord r{};
    // The record starts zeroed, so shorter texts end in zeros; a code of 10 or a name of 30
    // characters fills its array without a terminator.
    for (size_t i = 0; i < 10 && i < code.size(); ++i) r.code[i] = code[i];
    for (size_t i = 0; i < 30 && i < name.size(); ++i) r.name[i] = name[i];
    filterBlocks_.push_back(r);
    if (filterBlocks_.size() >= static_cast<size_t>(kMaxFilterBlocks)) break;
  }
  return 0;
}

// Sets each objective's zlkStatus by whether its code is in the database: 1 when absent, at least
// 2 when found. A stored 1 that is found becomes 2, a stored 3 that is found stays 3, and a stored
// 3 that is absent drops to 1.
int OpticsTables::ReadDatabaseCodes(const std::string& path) {
  std::vector<std::string> lines;
  if (!ReadTextLines(path, 1024, &lines)) return MIC_RESULT_UNAVAILABLE;
  std::vector<int32_t> status(objectives_.size(), 1);
  databaseCodes_.clear();
  for (const std::string& line : lines) {
    const std::vector<std::string> f = SplitCommaFields(line);
    // The code is field 30 counted from 0, so a line needs at least 31 fields.
    if (f.size() < 31) continue;
    std::string id = f[0];
    const size_t b = id.find_first_not_of(' ');
    id = b == std::string::npos ? std::string() : id.substr(b);
    for (char& c : id)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Accepts ids such as "id05" after the folding above and passes over "ID00" and lines that do
    // not start with ID.
    if (id.size() < 4 || id.compare(0, 2, "ID") != 0 || (id[2] == '0' && id[3] == '0')) continue;
    // The file keeps the code shifted; the first eight characters are the body's code.
    std::string field = f[30];
    while (!field.empty() && (field.back() == ' ' || static_cast<unsigned char>(field.back()) < 16)) field.pop_back();
    std::string code = optics::UnscramblePdbText(field.substr(0, 8));
    const std::u16string wide = Widen(code);
    // The limit applies to this list only; lines beyond it still update the status below.
    if (databaseCodes_.size() < static_cast<size_t>(kMaxDatabaseCodes)) databaseCodes_.push_back(wide);
    // Padded with zeros to the full eight characters, as PutText leaves the objective codes, so
    // that memcmp can compare whole arrays. Case counts here, unlike in InDatabase.
    char16_t code8[8] = {};
    for (size_t i = 0; i < 8 && i < wide.size(); ++i) code8[i] = wide[i];
    for (size_t i = 0; i < objectives_.size(); ++i) {
      if (std::memcmp(objectives_[i].code, code8, sizeof code8) != 0) continue;
      // The maximum keeps a repeated database line from lowering the status. Only the first
      // objective with this code is raised.
      status[i] = std::max(status[i], std::max<int32_t>(2, objectives_[i].zlkStatus));
      break;
    }
  }
  // Applied after the whole file, so each objective is logged at most once and only when its
  // status really changes.
  for (size_t i = 0; i < objectives_.size(); ++i) {
    ObjectiveRecord& o = objectives_[i];
    if (o.zlkStatus == status[i]) continue;
    const std::string code = log::Narrow(CodeOf(o.code, 8).c_str());
    if (o.zlkStatus == 1)
      log::Logger().Printf(5, "MetaData_GetSysZlk: Zlk status is cahnged of %s.(Off-->On ) ", code.c_str());
    else
      log::Logger().Printf(5, "MetaData_GetSysZlk: Zlk status is cahnged of %s.(On -->Off) ", code.c_str());
    o.zlkStatus = status[i];
  }
  return 0;
}

// Compares without trailing blanks but with case. A blank code finds nothing, so it cannot match
// an empty record. The pointer leads into the table and may dangle once ReadObjectiveNamesFile
// adds records.
const ObjectiveRecord* OpticsTables::FindObjective(const char16_t code[8]) const {
  const std::u16string want = CodeOf(code, 8);
  if (want.empty()) return nullptr;
  for (const ObjectiveRecord& o : objectives_)
    if (CodeOf(o.code, 8) == want) return &o;
  return nullptr;
}

// The code must be exactly eight characters long and is not trimmed; shorter ones are refused
// without a search.
bool OpticsTables::InDatabase(const std::u16string& code) const {
  if (code.size() != 8) return false;
  const std::u16string u = AsciiUpper(code);
  for (const std::u16string& c : databaseCodes_)
    if (AsciiUpper(c) == u) return true;
  return false;
}

}  // namespace ka7::driver

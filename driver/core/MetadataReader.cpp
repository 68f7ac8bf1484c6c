/*
 * Moves objectives, optics names and drive ranges between the body's comma-separated text commands
 * and fixed byte offsets in MIC_METADATA. Two tables drive the work: one pairs a metadata bit with
 * a block of positions, the other a range with its defaults and queries. The writers first bring a
 * value into the form a later read would return, compare that with the cache, send only what
 * differs and update the cache once the body accepts. A failure does not stop the remaining items;
 * the last error becomes the result. Physical ranges must be in the record before logical ranges
 * are read, which start from them.
 */
#include "MetadataReader.h"

#include "BodyTexts.h"
#include "Logger.h"
#include "MaskBit.h"
#include "MicDeviceBase.h"
#include "NumericUtils.h"
#include "OpticsTables.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace ka7::driver {
namespace {

// The result for a reply that arrived but does not fit the question, and for a write without a
// command function.
constexpr int kFailed = MIC_RESULT_UNAVAILABLE;

// Bit, byte offset, positions the body is asked for, and unit code, which completes the command:
// 0x0C is read with "190C" and written with "110C". The blocks lie end to end: the objectives
// start at 8 and take 8 * 192 bytes, so the condenser names start at 1544. The last row has no
// positions because its four numbers travel in one command.
const OpticsBlock kBlocks[] = {
    {KA7_META_BIT_OBJECTIVES, 8, 6, 0x00},          {KA7_META_BIT_CONDENSER_NAMES, 1544, 7, 0x04},
    {KA7_META_BIT_TURRET1_NAMES, 2184, 6, 0x08},    {KA7_META_BIT_TURRET2_NAMES, 2824, 6, 0x0C},
    {KA7_META_BIT_BARRIER1_NAMES, 3464, 7, 0x10},   {KA7_META_BIT_BARRIER2_NAMES, 4104, 7, 0x14},
    {KA7_META_BIT_LIGHTPATH_NAMES, 4744, 4, 0x18},  {KA7_META_BIT_TUBEBASE_NAMES, 5384, 4, 0x1C},
    {KA7_META_BIT_MOSA1_NAMES, 6024, 1, 0x20},      {KA7_META_BIT_MOSA2_NAMES, 6664, 1, 0x24},
    {KA7_META_BIT_DIC_PRISM_NAMES, 7304, 6, 0x28},  {KA7_META_BIT_ZOOM_NAMES, 7944, 2, 0x2C},
    {KA7_META_BIT_CAMERA_PORT_NAMES, 8584, 8, 0x30}, {KA7_META_BIT_LED_WAVELENGTHS, 9224, 0, 0x34},
};

// A field from its first non-blank character, cut of trailing blanks and control characters.
std::string Trimmed(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  // The cast matters: bytes of a UTF-8 character are 128 or more, and as a signed char they would
  // be negative, pass the "< 16" test and be cut off.
  size_t e = s.size();
  while (e > b && (s[e - 1] == ' ' || static_cast<unsigned char>(s[e - 1]) < 16)) --e;
  return s.substr(b, e - b);
}

template <size_t N>
void Put(char16_t (&dst)[N], const std::string& text) {
  // The rest of the field is zeroed, so nothing of an earlier text remains. A text of N or more
  // units fills the field without a terminator; code that reads such a field must stop at its
  // length.
  const std::u16string w = Widen(Trimmed(text));
  for (size_t i = 0; i < N; ++i) dst[i] = i < w.size() ? w[i] : 0;
}

// A field beyond the end of a short reply counts as empty, so Put clears its target and Int gives
// 0.
std::string Field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }

int Int(const std::vector<std::string>& f, size_t i) {
  return static_cast<int>(std::strtol(Field(f, i).c_str(), nullptr, 10));
}

template <size_t N>
void ReplaceFirst(char16_t (&text)[N], const char16_t* const* from, const char16_t* const* to, int count) {
  // Takes the first entry of `from` that occurs anywhere in the text, replaces that one occurrence
  // and stops. The order of the lists therefore decides which entry wins. A result longer than the
  // field is cut at N.
  std::u16string s;
  for (size_t i = 0; i < N && text[i]; ++i) s += text[i];
  for (int k = 0; k < count; ++k) {
    const size_t at = s.find(from[k]);
    if (at == std::u16string::npos) continue;
    s.replace(at, std::char_traits<char16_t>::length(from[k]), to[k]);
    break;
  }
  for (size_t i = 0; i < N; ++i) text[i] = i < s.size() ? s[i] : 0;
}

}  // namespace

// Null for a bit that has no optics block. The pointer is into the constant table, so it stays
// valid.
const OpticsBlock* FindOpticsBlock(int bit) {
  for (const OpticsBlock& b : kBlocks)
    if (b.bit == bit) return &b;
  return nullptr;
}

size_t OpticsBlockSize(int bit) {
  // The size of the whole block of eight slots, also where the body has fewer positions: 1536
  // bytes for objectives, 16 for the four wavelengths, 640 for names.
  return bit == KA7_META_BIT_OBJECTIVES ? 8 * 192 : bit == KA7_META_BIT_LED_WAVELENGTHS ? 16 : 8 * 80;
}

// Gives the prism codes the form the record and the cache hold, "x3" becoming "xIII", and raises a
// count or status below 1 to 1. ArabizeObjectiveTexts is the way back, used for what is sent.
void RomanizeObjectiveTexts(ObjectiveRecord* r) {
  static const char16_t* const kArabic[] = {u"x1", u"x2", u"x3", u"x4", u"x5", u"x6", u"x7", u"x8"};
  static const char16_t* const kRoman[] = {u"xI", u"xII", u"xIII", u"xIV", u"xV", u"xVI", u"xVII", u"xVIII"};
  ReplaceFirst(r->prismCode, kArabic, kRoman, 8);
  ReplaceFirst(r->prismCode2, kArabic, kRoman, 8);
  if (r->count <= 0) r->count = 1;
  if (r->zlkStatus <= 0) r->zlkStatus = 1;
}

void ArabizeObjectiveTexts(ObjectiveRecord* r) {
  // Longest first within a common beginning: with "xI" ahead of "xIII", the text "xIII" would
  // become "x1II" instead of "x3".
  static const char16_t* const kRoman[] = {u"xVIII", u"xVII", u"xVI", u"xV", u"xIV", u"xIII", u"xII", u"xI"};
  static const char16_t* const kArabic[] = {u"x8", u"x7", u"x6", u"x5", u"x4", u"x3", u"x2", u"x1"};
  ReplaceFirst(r->prismCode, kRoman, kArabic, 8);
  ReplaceFirst(r->prismCode2, kRoman, kArabic, 8);
  if (r->count <= 0) r->count = 1;
  if (r->zlkStatus <= 0) r->zlkStatus = 1;
}

int MetadataReader::ReadObjective(int n, ObjectiveRecord* out) {
  // Cleared first, so a refused query leaves an empty record, which Read then stores for the
  // position.
  std::memset(out, 0, sizeof *out);
  char text[32];
  std::snprintf(text, sizeof text, "1900,%d", n);
  std::string reply;
  int r = query_(text, &reply);
  if (r != 0) return r;
  auto f = SplitCommaFields(reply);
  // The reply repeats the position asked for. On a mismatch the error is kept in `r`, but the
  // fields are still taken over.
  if (Int(f, 0) != n) {
    log::Logger().Printf(-1, " Fail to MetaData_GetSysObjective(%d) --> %s", n, reply.c_str());
    r = kFailed;
  }
  Put(out->code, Field(f, 1));
  // A code found in the tables supplies the whole record, and the second query is not sent. `r` is
  // returned rather than 0 so that a position mismatch found above is still reported.
  if (const ObjectiveRecord* known = tables_ ? tables_->FindObjective(out->code) : nullptr) {
    log::Logger().Printf(5, " From buffer('%s') ", Trimmed(Field(f, 1)).c_str());
    *out = *known;
    return r;
  }
  // The body sends tenths and thousandths: "1000" gives a magnification of 100, "950" an aperture
  // of 0.95.
  out->magnification = std::strtod(Field(f, 2).c_str(), nullptr) / 10;
  out->aperture = std::strtod(Field(f, 3).c_str(), nullptr) / 1000;
  out->zlkStatus = Int(f, 4);
  Put(out->series, Field(f, 5));
  Put(out->workingDistance, Field(f, 6));
  Put(out->lensFeature, Field(f, 7));
  Put(out->immersion, Field(f, 8));
  // The body keeps the count where the writer puts it; a body without one gives 1.
  out->count = Int(f, 9);
  if (out->count <= 0) out->count = 1;
  if (out->zlkStatus <= 0) out->zlkStatus = 1;
  // The second half of the objective: collar, phase and prism data. When this query is refused,
  // those fields stay zero and `r` stays as the first reply left it.
  std::snprintf(text, sizeof text, "1938,%d", n);
  std::string more;
  if (query_(text, &more) == 0) {
    f = SplitCommaFields(more);
    if (Int(f, 0) != n) {
      log::Logger().Printf(-1, " Fail to MetaData_GetSysObjective(%d) --> %s", n, more.c_str());
      r = kFailed;
    }
    out->collarFlag = Int(f, 1);
    out->conditionFlags = Int(f, 2);
    Put(out->phaseRing, Field(f, 3));
    Put(out->externalPhaseRing, Field(f, 4));
    Put(out->dicType, Field(f, 5));
    Put(out->prismCode, Field(f, 6));
    Put(out->dicType2, Field(f, 7));
    Put(out->prismCode2, Field(f, 8));
    out->value180 = Int(f, 9);
    Put(out->modulationText, Field(f, 10));
    RomanizeObjectiveTexts(out);
  }
  return r;
}

int MetadataReader::ReadName(int unitCode, int n, char16_t out[40], const char* what) {
  // 40 UTF-16 units: 30 for the name, 10 for the code.
  std::memset(out, 0, 80);
  char text[32];
  std::snprintf(text, sizeof text, "19%02X,%d", unitCode, n);
  std::string reply;
  int r = query_(text, &reply);
  if (r != 0) return r;
  const size_t comma = reply.find(',');
  // atoi stops at the comma, so this compares the position in front of it with the one asked for.
  if (comma == std::string::npos || std::atoi(reply.c_str()) != n) {
    log::Logger().Printf(-1, " Fail to %s(%d) --> %s", what, n, reply.c_str());
    r = kFailed;
  }
  // Fixed columns: the name in 30 characters, one separator, the code in 10.
  const std::string rest = comma == std::string::npos ? std::string() : reply.substr(comma + 1);
  // Counted from behind the first comma, the name is in bytes 0 to 29 and the code in 31 to 40.
  // The cut is made on bytes, before widening, because the body's columns are bytes.
  const std::u16string name = Widen(Trimmed(rest.substr(0, 30)));
  const std::u16string code = Widen(Trimmed(rest.size() > 31 ? rest.substr(31, 10) : std::string()));
  for (size_t i = 0; i < 30 && i < name.size(); ++i) out[i] = name[i];
  for (size_t i = 0; i < 10 && i < code.size(); ++i) out[30 + i] = code[i];
  return r;
}

// Fills the blocks whose bits are set. A position whose query is refused is stored as zeros, the
// other positions are still read, and slots beyond the block's positions are not touched.
int MetadataReader::Read(uint64_t mask, MIC_METADATA* record) {
  auto* base = reinterpret_cast<uint8_t*>(record);
  int result = 0;
  for (const OpticsBlock& b : kBlocks) {
    if (!(mask & (uint64_t{1} << b.bit))) continue;
    if (b.bit == KA7_META_BIT_OBJECTIVES) {
      for (int n = 1; n <= b.positions; ++n) {
        ObjectiveRecord o;
        if (int r = ReadObjective(n, &o); r != 0) result = r;
        std::memcpy(base + b.offset + (n - 1) * sizeof o, &o, sizeof o);
      }
    } else if (b.bit == KA7_META_BIT_LED_WAVELENGTHS) {
      std::string reply;
      int32_t v[4] = {};
      int r = query_("1934", &reply);
      // Fewer than four numbers count as a failure, even though the query itself succeeded.
      if (r == 0 && ParseCsvIntegers(reply, v, 4) < 4) r = kFailed;
      if (r != 0) result = r;
      std::memcpy(base + b.offset, v, sizeof v);
    } else {
      // Only the name used in a log line. The "<=" tests need the turret bits to be numbered below
      // the barrier bits, and those below the remaining parts.
      const char* what = b.bit == KA7_META_BIT_CONDENSER_NAMES   ? "MetaData_GetSysCondenser"
                         : b.bit <= KA7_META_BIT_TURRET2_NAMES  ? "MetaData_GetSysFilter"
                         : b.bit <= KA7_META_BIT_BARRIER2_NAMES ? "MetaData_GetSysBarrier"
                                      : "MetaData_GetSysOpticsParts";
      for (int n = 1; n <= b.positions; ++n) {
        char16_t slot[40];
        if (int r = ReadName(b.unitCode, n, slot, what); r != 0) result = r;
        if (b.bit == KA7_META_BIT_TURRET1_NAMES || b.bit == KA7_META_BIT_TURRET2_NAMES) {
          // An epi LED unit in a turret is shown as the filter block it stands for.
          std::u16string code(slot + 30, slot + 40);
          // The slot is padded with zeros and a u16string would keep them, so the code is cut at
          // the first zero before it is looked up.
          code.resize(code.find(u'\0') == std::u16string::npos ? code.size() : code.find(u'\0'));
          if (const LedFilterBlock* led = FindLedByLedCode(code)) {
            const std::u16string block = led->blockCode;
            for (size_t i = 0; i < 10; ++i) slot[30 + i] = i < block.size() ? block[i] : 0;
          }
        }
        std::memcpy(base + b.offset + (n - 1) * sizeof slot, slot, sizeof slot);
      }
    }
  }
  return result;
}

namespace {

template <size_t N>
std::string Text(const char16_t (&t)[N]) {
  // Stops at the field's end as well as at a zero, since a full field has no terminator.
  std::u16string w;
  for (size_t i = 0; i < N && t[i]; ++i) w += t[i];
  return Trimmed(log::Narrow(w.c_str()));
}

// The texts of an objective a host may send (see BodyTexts.h).
bool AcceptableTexts(const ObjectiveRecord& o) {
  auto ok = [](const auto& field) { return bodytext::Acceptable(field, std::size(field), false); };
  return ok(o.code) && ok(o.series) && ok(o.workingDistance) && ok(o.lensFeature) && ok(o.immersion) &&
         ok(o.phaseRing) && ok(o.externalPhaseRing) && ok(o.dicType) && ok(o.prismCode) && ok(o.dicType2) &&
         ok(o.prismCode2) && ok(o.modulationText);
}

// A text as the body keeps it from a field of `bytes`: cut there between
// characters, without white space at either end.
std::string KeptText(const std::string& utf8, size_t bytes) {
  // Trimmed before the cut so that leading blanks do not use up the width, and again after it
  // because the cut can end on a blank: "abc def" cut to 4 bytes is "abc ", kept as "abc".
  return bodytext::TrimWhiteSpace(CutUtf8(bodytext::TrimWhiteSpace(utf8), bytes));
}

// A text field as the body keeps it from a field of `bytes` (its own length
// unless given): cut, trimmed, a lone UTF-16 unit turned into "?".
template <size_t N>
void KeepField(char16_t (&field)[N], size_t bytes = N) {
  // Out to UTF-8 for the cut and back again: the width is in bytes, so a text with characters
  // outside ASCII can keep fewer characters than the field has units.
  const std::u16string kept = Widen(KeptText(Text(field), bytes));
  for (size_t i = 0; i < N; ++i) field[i] = i < kept.size() ? kept[i] : 0;
}

// Widths of the two prism codes in the body's record (their fields here are wider).
constexpr size_t kPrismBytes = 5, kPrism2Bytes = 7;

std::string TextOf(const char16_t* t, size_t n) {
  std::u16string w;
  for (size_t i = 0; i < n && t[i]; ++i) w += t[i];
  return Trimmed(log::Narrow(w.c_str()));
}

}  // namespace

// Sends the positions of the masked blocks that differ from the cache. `cache` is read for the
// comparison and must not be null. An entry is copied into it only after the body accepted that
// entry, so a refused one still differs and is sent again by the next Write.
int MetadataReader::Write(uint64_t mask, const MIC_METADATA& record, MIC_METADATA* cache) {
  if (!command_) return kFailed;
  const auto* in = reinterpret_cast<const uint8_t*>(&record);
  auto* kept = reinterpret_cast<uint8_t*>(cache);
  int result = 0;
  char text[256];
  for (const OpticsBlock& b : kBlocks) {
    if (!(mask & (uint64_t{1} << b.bit))) continue;
    if (b.bit == KA7_META_BIT_OBJECTIVES) {
      bool written = false;
      for (int n = 1; n <= b.positions; ++n) {
        ObjectiveRecord o, old;
        std::memcpy(&o, in + b.offset + (n - 1) * sizeof o, sizeof o);
        std::memcpy(&old, kept + b.offset + (n - 1) * sizeof old, sizeof old);
        // A known objective is written with the catalogue's values, whatever the record holds.
        const ObjectiveRecord* known = tables_ ? tables_->FindObjective(o.code) : nullptr;
        if (known) o = *known;
        // Empty before and empty now: nothing to clear in the body. If only the new code is empty,
        // a blank record is sent in its place, so that no other text or number of the removed
        // objective remains.
        if (Text(o.code).empty() && Text(old.code).empty()) continue;
        if (Text(o.code).empty()) o = ObjectiveRecord{};
        // Checked once trailing blanks and line breaks are cut, as they are before sending.
        if (!AcceptableTexts(o)) {
          log::Logger().Printf(-1, " MetaData_WriteOptics: objective %d has a text with a comma or a control character. [Err.%d]",
                               n, MIC_RESULT_OUT_OF_RANGE);
          result = MIC_RESULT_OUT_OF_RANGE;
          // Only this position is given up; the ones after it are still written.
          continue;
        }
        // Compared as it would be kept, so that an unchanged record is not sent again.
        if (!known && !Text(o.code).empty()) {
          if (o.zlkStatus < 1) o.zlkStatus = 1;
          const std::string code = Text(o.code);
          // A code that is in the database but not among the known objectives gets status 2
          // instead of 1. A status already above 1 is kept, and the code "99999999" is left out of
          // the lookup.
          if (code != "99999999" && tables_ && tables_->InDatabase(Widen(code)) && o.zlkStatus <= 1) {
            log::Logger().Printf(5, "  '%s' Exists in the PDB file.", code.c_str());
            o.zlkStatus = 2;
          }
        }
        if (o.zlkStatus < 1) o.zlkStatus = 1;
        if (o.count < 1) o.count = 1;
        // The body keeps the magnification in tenths and the NA in thousandths, the
        // rest cut off; kept so here too, as a read gives them back. (A typed 1.001
        // is 1.000999... as a double: the cut must not take its last digit.)
        const int tenths = static_cast<int>(std::floor(o.magnification * 10 + 1e-6));
        const int thousandths = static_cast<int>(std::floor(o.aperture * 1000 + 1e-6));
        // The same divisions ReadObjective makes, so the doubles match a later read exactly: an
        // aperture of 0.7549 gives 754 and is kept as 0.754. The byte comparison below depends on
        // this.
        o.magnification = tenths / 10.0;
        o.aperture = thousandths / 1000.0;
        // Kept as the body keeps it, which is what a read gives back: each text cut
        // to the bytes of its field between characters, without white space at
        // either end; the prism codes as the body has them in Arabic form, read
        // back in Roman form. A catalogue objective is read from the catalogue.
        ObjectiveRecord sent = o;
        if (!known) {
          // What the body does not keep reads back as zero.
          std::memset(o.further, 0, sizeof o.further);
          std::memset(o.reserved98, 0, sizeof o.reserved98);
          std::memset(o.reserved178, 0, sizeof o.reserved178);
          std::memset(o.reserved190, 0, sizeof o.reserved190);
          KeepField(o.code); KeepField(o.series); KeepField(o.workingDistance); KeepField(o.lensFeature);
          KeepField(o.immersion); KeepField(o.phaseRing); KeepField(o.externalPhaseRing); KeepField(o.dicType);
          KeepField(o.dicType2); KeepField(o.modulationText);
          // From here there are two copies: `sent` goes to the body with Arabic prism codes, `o`
          // goes to the cache with Roman ones.
          sent = o;
          ArabizeObjectiveTexts(&sent);
          // Cut in the Arabic form, which is the one the body stores: "ABxIII" is sent as "ABx3"
          // and fits into 5 bytes, while its Roman form has 6 and would lose its end.
          KeepField(sent.prismCode, kPrismBytes);
          KeepField(sent.prismCode2, kPrism2Bytes);
          std::memcpy(o.prismCode, sent.prismCode, sizeof o.prismCode);
          std::memcpy(o.prismCode2, sent.prismCode2, sizeof o.prismCode2);
          // Turns the cut codes back, so `o` now equals what ReadObjective would return.
          RomanizeObjectiveTexts(&o);
        } else {
          ArabizeObjectiveTexts(&sent);
        }
        // Compares every byte of the record, which is why the parts the body does not keep were
        // zeroed above; a host's leftovers there would make an unchanged objective look new.
        if (std::memcmp(&o, &old, sizeof o) == 0) continue;
        std::snprintf(text, sizeof text, "1100,%d,%s,%d,%d,%d,%s,%s,%s,%s,%d", n, Text(sent.code).c_str(),
                      tenths, thousandths,
                      sent.zlkStatus, Text(sent.series).c_str(), Text(sent.workingDistance).c_str(),
                      Text(sent.lensFeature).c_str(), Text(sent.immersion).c_str(), sent.count);
        int r = command_(text);
        // The second command goes out only if the first was accepted, and the cache changes only
        // after both. If the second fails, the next Write sends the pair again.
        if (r == 0) {
          std::snprintf(text, sizeof text, "1138,%d,%d,%d,%s,%s,%s,%s,%s,%s,%d,%s", n, sent.collarFlag,
                        sent.conditionFlags, Text(sent.phaseRing).c_str(), Text(sent.externalPhaseRing).c_str(),
                        Text(sent.dicType).c_str(), Text(sent.prismCode).c_str(), Text(sent.dicType2).c_str(),
                        Text(sent.prismCode2).c_str(), sent.value180, Text(sent.modulationText).c_str());
          r = command_(text);
        }
        if (r != 0) {
          result = r;
          continue;
        }
        // Remembered so that the command after the loop is sent once for all changed positions,
        // and not at all when none was written.
        written = true;
        std::memcpy(kept + b.offset + (n - 1) * sizeof o, &o, sizeof o);
      }
      // The body recomputes its focus correction for the new objectives.
      if (written)
        if (int r = command_("1220,9"); r != 0) result = r;
    } else if (b.bit == KA7_META_BIT_LED_WAVELENGTHS) {
      // The four wavelengths are compared, sent and cached as one unit.
      if (std::memcmp(in + b.offset, kept + b.offset, 16) == 0) continue;
      int32_t v[4];
      std::memcpy(v, in + b.offset, sizeof v);
      std::snprintf(text, sizeof text, "1134,%d,%d,%d,%d", v[0], v[1], v[2], v[3]);
      if (int r = command_(text); r != 0) result = r;
      else std::memcpy(kept + b.offset, v, sizeof v);
    } else {
      for (int n = 1; n <= b.positions; ++n) {
        // One name record is 80 bytes: 30 units of name and 10 of code, two bytes each.
        const size_t at = b.offset + (n - 1) * 80;
        OpticsNameRecord want, old;
        std::memcpy(&want, in + at, sizeof want);
        std::memcpy(&old, kept + at, sizeof old);
        // Checked once trailing blanks and line breaks are cut, as they are before sending.
        if (!bodytext::Acceptable(want.name, 30, true) || !bodytext::Acceptable(want.code, 10, true)) {
          log::Logger().Printf(-1,
                               " MetaData_WriteOptics: 11%02X position %d has a name or code with a comma, a control "
                               "character or the body's field marker. [Err.%d]",
                               b.unitCode, n, MIC_RESULT_OUT_OF_RANGE);
          result = MIC_RESULT_OUT_OF_RANGE;
          continue;
        }
        // The body keeps 30 bytes of the name and 10 of the code, without white
        // space at either end: a longer text is cut there between characters, and
        // the cache keeps what the body keeps, as a read of it gives it back.
        const std::string givenName = TextOf(want.name, 30), givenCode = TextOf(want.code, 10);
        std::string name = KeptText(givenName, 30), code = KeptText(givenCode, 10);
        if (name.size() < givenName.size() || code.size() < givenCode.size())
          log::Logger().Printf(5, " MetaData_WriteOptics: 11%02X position %d: name or code cut to 30 and 10 bytes",
                               b.unitCode, n);
        // `name` and `code` go to the body, `keptName` and `keptCode` to the cache. They differ
        // only for an LED unit in a turret.
        std::string keptName = name, keptCode = code;
        if (b.bit == KA7_META_BIT_TURRET1_NAMES || b.bit == KA7_META_BIT_TURRET2_NAMES) {
          // The body knows an LED unit by the LED's own code and name; a read
          // gives the LED's name with the filter block's code.
          if (const LedFilterBlock* led = FindLedByBlockCode(Widen(code))) {
            // The reverse of the exchange in Read: the body gets the LED's code, the cache keeps
            // the block's code. Without the separate values the next read would differ from the
            // cache although nothing had changed.
            code = KeptText(log::Narrow(led->ledCode), 10);
            name = KeptText(log::Narrow(led->ledName), 30);
            keptName = name;
            keptCode = KeptText(log::Narrow(led->blockCode), 10);
          }
        }
        // Starts as zeros, so a shorter text is padded like one from ReadName. A full name or code
        // has no terminator.
        OpticsNameRecord keep{};
        const std::u16string wideName = Widen(keptName), wideCode = Widen(keptCode);
        wideName.copy(keep.name, std::min<size_t>(wideName.size(), 30));
        wideCode.copy(keep.code, std::min<size_t>(wideCode.size(), 10));
        if (IsSameOpticsRecord(keep, old)) continue;
        // Builds the columns ReadName takes apart: name padded to 30, a comma, code padded to 10.
        // The padding counts bytes, as KeptText did, so neither text can push the code out of its
        // column.
        std::snprintf(text, sizeof text, "11%02X,%d,%-30s,%-10s", b.unitCode, n, name.c_str(), code.c_str());
        if (int r = command_(text); r != 0) {
          result = r;
          continue;
        }
        if (b.bit == KA7_META_BIT_CONDENSER_NAMES && tables_) {
          // The condenser's shutter follows the position that now holds it.
          std::string shutter = log::Narrow(tables_->condenserShutterCode.c_str());
          // Letter case and the shutter code's trailing blanks are ignored in the comparison.
          // `code` itself is not altered, as it is copied first.
          std::string mine = code;
          for (std::string* t : {&shutter, &mine})
            for (char& c : *t)
              if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          while (!shutter.empty() && shutter.back() == ' ') shutter.pop_back();
          if (!mine.empty() && mine == shutter) {
            char set[32];
            std::snprintf(set, sizeof set, "1318,%d", n);
            if (int r = command_(set); r != 0) result = r;
          }
        }
        // Reached once the body accepted the name; the result of the shutter command does not
        // matter here.
        std::memcpy(kept + at, &keep, sizeof keep);
      }
    }
  }
  return result;
}

void CopyOpticsBlocks(uint64_t mask, const MIC_METADATA& cache, MIC_METADATA* record) {
  // Nothing to do when the caller passed the cache itself, and memcpy must not be given
  // overlapping memory.
  if (&cache == record) return;
  const auto* from = reinterpret_cast<const uint8_t*>(&cache);
  auto* to = reinterpret_cast<uint8_t*>(record);
  for (const OpticsBlock& b : kBlocks)
    if (mask & (uint64_t{1} << b.bit)) std::memcpy(to + b.offset, from + b.offset, OpticsBlockSize(b.bit));
}

}  // namespace ka7::driver

namespace ka7::driver {
namespace {

// One minimum and maximum, two 32-bit numbers at `offset`, with the defaults used until the body
// answers. `accessory` is the bit that must be set in the accessory mask before `query` is sent.
struct RangePair {
  size_t offset;
  int32_t min, max;
  // Two more special values: -2 is mounted when any of bits 10, 11 and 12 is set, and -3 marks the
  // rows that receive the answer of the -2 row.
  int accessory;  // -1: defaults only
  const char* query;
  // Asked when `query` fails; null where there is no alternative.
  const char* second;
  // The body counts these from 1 and the record from 0: an answer of 1,2 is stored as 0,1.
  bool minusOne;
};

// Accessory bits of the units whose ranges the body knows.
const RangePair kRanges[] = {
    {9240, -570000, 570000, -1, nullptr, nullptr, false},
    {9248, -375000, 375000, -1, nullptr, nullptr, false},
    {9256, 0, 1000000, -1, nullptr, nullptr, false},
    {9264, 1, 6, 2, "2880", "2883", false},
    {9272, 1, 7, 3, "2888", "2889", false},
    {9280, 0, 1, 28, "28F0", nullptr, false},
    {9288, 0, 1, 29, "28F1", nullptr, false},
    {9296, 1, 6, 4, "288C", "288E", false},
    {9304, 0, 1, 5, "288D", "288F", false},
    {9312, 1, 6, 6, "2890", "2892", false},
    {9320, 0, 1, 7, "2891", "2893", false},
    {9328, 1, 7, 19, "2894", nullptr, false},
    {9336, 1, 7, 20, "2895", nullptr, false},
    {9344, 1, 4, 8, "2898", nullptr, false},
    {9352, 0, 1, 9, "28C8", nullptr, true},
    {9360, 0, 40000, -1, nullptr, nullptr, false},
    {9368, 1, 2, 9, "28CA", nullptr, false},
    {9376, 0, 1, -2, "28B0", "28B1", true},  // the three shutters share one answer
    {9384, 0, 1, -3, nullptr, nullptr, false},
    {9392, 0, 1, -3, nullptr, nullptr, false},
    {9400, 0, 1, 21, "28B4", nullptr, false},
    {9408, 0, 2100, 21, "28B5", nullptr, false},
    {9416, 0, 1, -1, nullptr, nullptr, false},
    {9424, 1, 6, -1, nullptr, nullptr, false},
    {9432, 0, 1, -1, nullptr, nullptr, false},
    {9440, 1, 4, -1, nullptr, nullptr, false},
    {9448, 0, 1, -1, nullptr, nullptr, false},
    {9456, 1, 6, -1, nullptr, nullptr, false},
    {9464, 0, 1, 22, "28B8", nullptr, false},
    {9472, 1, 4, 23, "28B9", nullptr, false},
    {9480, 1, 2, 25, "28C0", "28C4", false},
    {9488, 1, 2, 26, "28C1", "28C5", false},
    {9496, 1, 2, 27, "28C2", nullptr, false},
    {9504, -4960, 4960, 24, "28BC", nullptr, false},
    {9512, 1, 2, 16, "28F2", nullptr, false},
    {9520, 0, 1, 30, "28F3", nullptr, false},
    {9528, 0, 1, -1, nullptr, nullptr, false},
    {9536, 0, 2, -1, nullptr, nullptr, false},
    {9544, 0, 1, -1, nullptr, nullptr, false},
    {10288, -24320, 24320, -1, nullptr, nullptr, false},
    {10296, -24320, 24320, -1, nullptr, nullptr, false},
    {10304, -24320, 24320, -1, nullptr, nullptr, false},
    {10312, -24320, 24320, -1, nullptr, nullptr, false},
    {10320, -24320, 24320, -1, nullptr, nullptr, false},
    {10328, -24320, 24320, -1, nullptr, nullptr, false},
    {10336, 0, 1, -1, nullptr, nullptr, false},
    {10344, 0, 100, -1, nullptr, nullptr, false},
};

void PutPair(MIC_METADATA* m, size_t offset, int32_t lo, int32_t hi) {
  // The lower bound is at index 0 and the upper at index 1, in all range pairs here.
  const int32_t v[2] = {lo, hi};
  std::memcpy(reinterpret_cast<uint8_t*>(m) + offset, v, sizeof v);
}

void GetPair(const MIC_METADATA& m, size_t offset, int32_t v[2]) {
  std::memcpy(v, reinterpret_cast<const uint8_t*>(&m) + offset, 2 * sizeof(int32_t));
}

}  // namespace

int MetadataReader::ReadPhysicalRanges(uint64_t acc, int diaLampType, MIC_METADATA* cache) {
  // Defaults go in first for all rows, so a unit that is not mounted or does not answer still has
  // a usable range, and nothing of an earlier read stays behind.
  for (const RangePair& p : kRanges) PutPair(cache, p.offset, p.min, p.max);
  auto ask = [&](const char* text, int32_t v[2]) {
    std::string reply;
    int r = query_(text, &reply);
    if (r == 0 && ParseCsvIntegers(reply, v, 2) < 2) r = kFailed;
    return r;
  };
  int result = 0;
  for (const RangePair& p : kRanges) {
    // This also keeps the rows with -1 and -3 away from Bit below, which must not get a negative
    // number; a new row with a query needs a real bit or -2.
    if (!p.query) continue;
    const bool mounted = p.accessory == -2 ? (acc & (Bit(10) | Bit(11) | Bit(12))) != 0 : (acc & Bit(p.accessory)) != 0;
    if (!mounted) continue;
    const char* query = p.query;
    // With lamp type 1 the ranges at 9400 and 9408 are asked for with other queries; the accessory
    // bit and the place in the record stay the same.
    if (p.offset == 9400 && diaLampType == 1) query = "28B6";
    if (p.offset == 9408 && diaLampType == 1) query = "28B7";
    int32_t v[2];
    int r = ask(query, v);
    // The second answer replaces the first error, so a range obtained this way is not reported as
    // a failure.
    if (r != 0 && p.second) r = ask(p.second, v);
    if (r != 0) {
      result = r;
      continue;
    }
    if (p.minusOne) v[0] -= 1, v[1] -= 1;
    PutPair(cache, p.offset, v[0], v[1]);
    if (p.accessory == -2) {  // one answer for the epi, dia and auxiliary shutters
      PutPair(cache, 9384, v[0], v[1]);
      PutPair(cache, 9392, v[0], v[1]);
    }
  }
  return result;
}

// Starts from the physical range already in the record and replaces the bounds the body reports,
// so a failed query leaves the physical bound. Call it only on a record whose physical ranges are
// filled.
int MetadataReader::ReadLogicalRanges(uint64_t mask, MIC_METADATA* record) {
  int result = 0;
  auto one = [&](const char* text, int32_t* into) {
    std::string reply;
    int32_t v = 0;
    int r = query_(text, &reply);
    if (r == 0 && ParseCsvIntegers(reply, &v, 1) < 1) r = kFailed;
    if (r == 0) *into = v;
    // Failures are kept, not or-ed: -10 | -4 would read as -2.
    if (r != 0) result = r;
  };
  int32_t pair[2];
  if (mask & Bit(KA7_META_BIT_Z_SOFT_LIMIT)) {
    // Only the upper Z limit is asked for; the lower one is the physical minimum.
    GetPair(*record, 9256, pair);
    one("1B04", &pair[1]);
    PutPair(record, kZRangeLog, pair[0], pair[1]);
  }
  if (mask & Bit(KA7_META_BIT_X_SOFT_LIMIT)) {
    GetPair(*record, 9240, pair);
    one("1A08", &pair[1]);
    one("1B08", &pair[0]);
    PutPair(record, kXRangeLog, pair[0], pair[1]);
  }
  if (mask & Bit(KA7_META_BIT_Y_SOFT_LIMIT)) {
    GetPair(*record, 9248, pair);
    one("1A0C", &pair[1]);
    one("1B0C", &pair[0]);
    PutPair(record, kYRangeLog, pair[0], pair[1]);
  }
  return result;
}

// Entry 2 is read under the Z bit, entries 0 and 1 together under the X bit. An entry that is not
// asked for or whose query fails keeps the caller's value, so the array must be initialised before
// the call.
int MetadataReader::ReadSoftLimitEnables(uint64_t mask, int32_t enables[3]) {
  int result = 0;
  auto one = [&](const char* text, int32_t* into) {
    std::string reply;
    int32_t v = 0;
    int r = query_(text, &reply);
    if (r == 0 && ParseCsvIntegers(reply, &v, 1) < 1) r = kFailed;
    if (r == 0) *into = v;
    else result = r;
  };
  if (mask & Bit(KA7_META_BIT_Z_SOFT_LIMIT)) one("1C04", &enables[2]);
  if (mask & Bit(KA7_META_BIT_X_SOFT_LIMIT)) {
    one("1C08", &enables[0]);
    one("1C0C", &enables[1]);
  }
  return result;
}

// `states` tells where the drives stand: entry 0 is Z, where any value but 0 means at the limit;
// entries 1 and 2 are X and Y, where 1 is the upper and 2 the lower limit. Without a command
// function the call fails even for a mask with no range bits.
int MetadataReader::WriteLogicalRanges(uint64_t mask, const MIC_METADATA& record, MIC_METADATA* cache,
                                       const int states[3]) {
  if (!command_) return kFailed;
  if (!(mask & (Bit(KA7_META_BIT_Z_SOFT_LIMIT) | Bit(KA7_META_BIT_X_SOFT_LIMIT) | Bit(KA7_META_BIT_Y_SOFT_LIMIT))))
    return 0;
  auto& L = log::Logger();
  int result = 0;
  // One limit value: kept when unchanged, refused at the limit, else sent and cached.
  auto limit = [&](size_t offset, int index, const char* field, bool atLimit, const char* refusal, const char* code) {
    constexpr int refusedResult = MIC_RESULT_DEVICE_ERROR;  // the same for every drive standing at its limit
    int32_t want[2], have[2];
    GetPair(record, offset, want);
    GetPair(*cache, offset, have);
    // Tested before the limit position, so a host that writes back an unchanged record while a
    // drive stands at its limit gets no error.
    if (want[index] == have[index]) {
      L.Printf(5, "set %s[%d] ---> Cancel!", field, index);
      return;
    }
    if (atLimit) {
      L.Printf(-1, "%s", refusal);
      result = refusedResult;
      return;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%s,%d", code, want[index]);
    const int r = command_(text);
    if (r == 0) {
      // Only the accepted bound changes; the other keeps its cached value until its own command
      // succeeds.
      have[index] = want[index];
      PutPair(cache, offset, have[0], have[1]);
    } else {
      result = r;
    }
  };
  if (mask & Bit(KA7_META_BIT_Z_SOFT_LIMIT))
    limit(kZRangeLog, 1, "iZDrive_RangeLog", states[0] != 0,
          "set iZDrive_RangeLog[1] ---> Err!(ZDrive is in limit position.)", "1304");
  if (mask & Bit(KA7_META_BIT_X_SOFT_LIMIT)) {
    // A drive at one end blocks only the bound of that end: with state 1 the upper limit is
    // refused and the lower one can still be set.
    limit(kXRangeLog, 1, "iXYStage_XRangeLog", states[1] == 1,
          "set iXDrive_RangeLog[1] ---> Err!(XDrive is in upper limit position.)", "1208");
    limit(kXRangeLog, 0, "iXYStage_XRangeLog", states[1] == 2,
          "set iXDrive_RangeLog[0] ---> Err!(XDrive is in lower limit position.)", "1308");
  }
  // Y limits have a bit of their own: a host setting them alone is served too.
  if (mask & Bit(KA7_META_BIT_Y_SOFT_LIMIT)) {
    limit(kYRangeLog, 1, "iXYStage_YRangeLog", states[2] == 1,
          "set iYDrive_RangeLog[1] ---> Err!(YDrive is in upper limit position.)", "120C");
    limit(kYRangeLog, 0, "iXYStage_YRangeLog", states[2] == 2,
          "set iYDrive_RangeLog[0] ---> Err!(YDrive is in lower limit position.)", "130C");
  }
  return result;
}

void CopyRanges(uint64_t mask, const MIC_METADATA& cache, MIC_METADATA* record) {
  if (&cache == record) return;
  const auto* from = reinterpret_cast<const uint8_t*>(&cache);
  auto* to = reinterpret_cast<uint8_t*>(record);
  if (mask & Bit(KA7_MIC_META_BIT_PHYSICAL_RANGES)) {
    // The physical ranges lie in two stretches, as the offsets in kRanges show: 9240 to 9544 and
    // from 10288 on. What lies between them is not copied.
    std::memcpy(to + kPhysicalRanges, from + kPhysicalRanges, kPhysicalRangesEnd - kPhysicalRanges);
    std::memcpy(to + kPhysicalRanges2, from + kPhysicalRanges2, kPhysicalRanges2End - kPhysicalRanges2);
  }
  const struct {
    int bit;
    size_t offset;
    const char* name;
  } logical[] = {{KA7_META_BIT_Z_SOFT_LIMIT, kZRangeLog, "Z"},
                 {KA7_META_BIT_X_SOFT_LIMIT, kXRangeLog, "X"},
                 {KA7_META_BIT_Y_SOFT_LIMIT, kYRangeLog, "Y"}};
  for (const auto& l : logical) {
    if (!(mask & Bit(l.bit))) continue;
    // The minimum and maximum together, two 32-bit numbers.
    std::memcpy(to + l.offset, from + l.offset, 8);
    int32_t v[2];
    GetPair(cache, l.offset, v);
    log::Logger().Printf(5, "  -->GetLogicalRange: %sRangeLog[%d,%d]", l.name, v[0], v[1]);
  }
}

}  // namespace ka7::driver

// Optical element names and objective records: stored texts in the settings
// image, written by the 11xx codes and read back by their 19xx queries.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BodyTexts.h"
#include "FamilyCommands.h"
#include "SimCommands.h"

namespace ka7::sim {
namespace {

constexpr int kSlot = img::NameSlot;
constexpr int kEpiLedWavelengths = img::EPI_LED_Wavelength;

// Describes one family of name pairs: its set code, the offset of its first slot, the number of
// slots in a row, and the group and bit under which its requests are noted.
struct NameTable {
  int set;
  int start;
  int positions;
  int group, bit;
};

const NameTable kNameTables[] = {
    {0x1104, img::CondenserNames, 7, 0, 1},   {0x1108, img::FilterBlock1_Names, 6, 0, 2},
    {0x110C, img::FilterBlock2_Names, 6, 0, 3}, {0x1110, img::Ba1Filter_Names, 7, 0, 4},
    {0x1114, img::Ba2Filter_Names, 7, 0, 5},  {0x1118, img::LightPath_Prism, 4, 0, 6},
    {0x111C, img::ExternalPH_Ring, 4, 0, 7},  {0x1120, img::Mosa_MainBranch1, 1, 1, 0},
    {0x1124, img::Mosa_MainBranch2, 1, 1, 1}, {0x1128, img::DIC_Prism, 6, 1, 2},
    {0x112C, img::OPT_Zoom, 2, 1, 3},         {0x1130, img::DSC, 8, 1, 4},
};

// White space by the one rule the driver keeps its copy of the names by, never
// by the process's locale.
bool IsSpace(char c) { return bodytext::IsWhiteSpace(c); }

std::string TrimRight(std::string s) {
  while (!s.empty() && IsSpace(s.back())) s.pop_back();
  return s;
}

// A request text: up to its first zero byte or the end of its field.
std::string WireText(const uint8_t* p, int width) {
  // A text that fills its whole field has no zero byte, so the width must end the scan as well.
  int n = 0;
  while (n < width && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

// Zero-padded, cut when longer.
void PutText(uint8_t* p, int width, const std::string& text) {
  // A text of exactly the field's width goes out without a closing zero, which WireText accepts on
  // the way in.
  std::memset(p, 0, static_cast<size_t>(width));
  std::memcpy(p, text.data(), std::min(text.size(), static_cast<size_t>(width)));
}

uint32_t U16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
// Keeps the low 16 bits only, high byte first: 70000 would go out as 4464.
void PutU16(uint8_t* p, int64_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The names of a stored pair: "full\e,short\e", or the plain-comma form.
void SplitNamePair(const std::string& text, std::string* shortName, std::string* fullName) {
  // The marker form is tried first because names in it may contain commas. In "Fluor\e,FL\e" the
  // marker is at 5, the short name starts at 8 and ends at the second marker at 10.
  const size_t marker = text.find("\\e");
  size_t shortStart;
  if (marker != std::string::npos) {
    *fullName = text.substr(0, marker);
    shortStart = marker + 3;
  } else {
    const size_t comma = text.find(',');
    // A text with neither marker nor comma serves as both names.
    if (comma == std::string::npos) {
      *fullName = *shortName = TrimRight(text);
      return;
    }
    *fullName = text.substr(0, comma);
    shortStart = comma + 1;
  }
  // A text that ends right after its first marker puts the start beyond the end: "abc\e" has 5
  // characters but the start would be 6. substr would throw there; clamped, the short name comes
  // out empty.
  if (shortStart > text.size()) shortStart = text.size();
  size_t end = text.find("\\e", shortStart);
  if (end == std::string::npos) end = text.find(',', shortStart);
  if (end == std::string::npos) end = text.size();
  *shortName = TrimRight(text.substr(shortStart, end - shortStart));
  *fullName = TrimRight(*fullName);
}

// Writes the marker form that SplitNamePair looks for first, so a comma inside either name
// survives storing and reading.
std::string JoinNamePair(const std::string& fullName, const std::string& shortName) {
  return bodytext::TrimWhiteSpace(fullName) + "\\e," + bodytext::TrimWhiteSpace(shortName) + "\\e";
}

// Field k of a stored record: after the k-th comma, leading blanks skipped,
// trailing blanks and control characters dropped; empty when the comma is missing.
std::vector<std::string> SplitRecord(const std::string& text, int count) {
  // All fields exist from the start, so callers may index up to count - 1 even when the record is
  // short or empty.
  std::vector<std::string> fields(static_cast<size_t>(count));
  size_t at = 0;
  for (int k = 0; k < count; ++k) {
    if (k > 0) {
      const size_t comma = text.find(',', at);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    size_t b = at;
    while (b < text.size() && text[b] == ' ') ++b;
    // The search starts at the field's first character that is not blank. An empty field stops at
    // its own closing comma and does not swallow the next one.
    size_t e = text.find(',', b);
    if (e == std::string::npos) e = text.size();
    std::string f = text.substr(b, e - b);
    while (!f.empty() && (f.back() == ' ' || static_cast<unsigned char>(f.back()) < 0x10)) f.pop_back();
    fields[static_cast<size_t>(k)] = f;
  }
  return fields;
}

// A decimal text times 10^digits, truncated toward zero. The digits are scaled
// exactly, so that "1.001" gives 1001 and not the 1000 of a binary product.
int64_t ScaledDecimal(const std::string& text, int digits) {
  // Traced for "0.95" with 3 digits: whole is 0, fraction is 95 with two digits taken, padding
  // makes it 950, and the result is 950. With 1 digit, "1.49" gives 14, since further digits are
  // dropped and not rounded.
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t whole = 0, fraction = 0;
  bool any = false;
  // Digits past the limit are still consumed but no longer added. This holds whole below 10^13, so
  // scaling by the 10 or 1000 used here cannot overflow 64 bits.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, any = true)
    if (whole < 1000000000000LL) whole = whole * 10 + (text[i] - '0');
  int taken = 0;
  if (i < text.size() && text[i] == '.') {
    // Surplus decimals are skipped but must be consumed, or the exponent check below would look at
    // a digit instead of the letter.
    for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, any = true)
      if (taken < digits) {
        fraction = fraction * 10 + (text[i] - '0');
        ++taken;
      }
  }
  // Empty text, a lone sign or plain words give 0.
  if (!any) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // Exponent form: the decimal scaling above does not apply.
    const double x = std::strtod(text.c_str(), nullptr) * std::pow(10.0, digits);
    // The small nudge away from zero makes up for a product that falls just short of an integer
    // before the cast truncates it. Infinite, NaN and huge results become 0, because casting a
    // value outside the integer's range is undefined.
    return std::isfinite(x) && std::fabs(x) < 9e15 ? static_cast<int64_t>(x + (x >= 0 ? 1e-6 : -1e-6)) : 0;
  }
  // Pads missing decimals: "0.9" with 3 digits turns 9 into 900.
  for (; taken < digits; ++taken) fraction *= 10;
  int64_t scale = 1;
  for (int d = 0; d < digits; ++d) scale *= 10;
  const int64_t v = whole * scale + fraction;
  return negative ? -v : v;
}

// Reads the leading number and ignores what follows it; an empty or non-numeric field gives 0.
int64_t IntegerField(const std::string& f) { return std::strtoll(f.c_str(), nullptr, 10); }

void StoreSlot(CKa7SimData& s, int off, const std::string& text) {
  uint8_t slot[kSlot] = {};
  // At most kSlot - 1 bytes are copied into a zeroed buffer, so the stored text is terminated and
  // nothing of a longer, older text remains after it.
  std::memcpy(slot, text.data(), std::min(text.size(), static_cast<size_t>(kSlot - 1)));
  s.SetImgBytes(off, slot, sizeof slot);  // one copy: never a mixture of two texts
}

std::string LoadSlot(CKa7SimData& s, int off) {
  uint8_t slot[kSlot];
  s.ImgBytes(off, slot, sizeof slot);
  // Forces a terminator in case the image holds a slot filled to its last byte; building the
  // string would otherwise read past the buffer.
  slot[kSlot - 1] = 0;
  return reinterpret_cast<const char*>(slot);
}

// The common end: noted like any setting, then answered with the names when given.
int FinishNames(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, int group, int bit,
                const uint8_t* reply) {
  // Set and query both pass through here, with the query flag telling them apart. A null reply
  // means a plain acceptance without names.
  NoteSettingRequest(w, query, group, bit);
  if (reply) return SendFilledReply(w, reply, captured);
  return AcceptReply(w, packet, captured);
}

// The position of an indexed code; false when it is refused. Internal requests
// out of range are refused as well, so nothing outside a table is touched.
bool Position(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, int positions, int* out) {
  const int32_t p = Param(packet, 1);
  if (p >= 1 && p <= positions) {
    *out = p;
    return true;
  }
  // The refusal is made here, so a caller that gets false just returns kSimErrRange and must not
  // answer again.
  Refuse(w, packet, captured, kSimErrRange);
  return false;
}

// Keeps one objective's record as nine comma-separated fields. The set reads the same byte offsets
// that the query fills, so a layout change has to be made in both halves.
int ObjectiveData(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  int p;
  if (!Position(w, packet, captured, 6, &p)) return kSimErrRange;
  const int off = img::ObjectiveNames + kSlot * (p - 1);
  if (!query) {
    char text[kSlot];
    // The default six digits of %g are enough for a scaled 16-bit number, which needs at most
    // five: 65535 becomes 6553.5 or 65.535. Without rounding or an exponent, the query gets the
    // same number back.
    std::snprintf(text, sizeof text, "%s,%g,%g,%d,%s,%s,%s,%s,%d", WireText(packet + 10, 8).c_str(),
                  U16(packet + 18) / 10.0, U16(packet + 20) / 1000.0, static_cast<int>(U16(packet + 22)),
                  WireText(packet + 24, 14).c_str(), WireText(packet + 38, 4).c_str(),
                  WireText(packet + 42, 4).c_str(), WireText(packet + 46, 4).c_str(),
                  static_cast<int>(U16(packet + 50)));
    StoreSlot(s, off, text);
    // The fourth field is also kept as a number in a cell of its own, and the two must change
    // together. The -4 makes up for p starting at 1: position 1 uses the first cell.
    s.SetImg(img::ObjectiveExtraValue - 4 + 4 * p, static_cast<int32_t>(U16(packet + 22)));
    return FinishNames(w, packet, captured, false, 0, 0, nullptr);
  }
  const auto f = SplitRecord(LoadSlot(s, off), 9);
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  WriteBE32(reply + 6, p);
  PutText(reply + 10, 8, f[0]);
  // Undoes the division made when storing: a sent 400 is kept as "40" and returns as 400, and in
  // the next field 950 is kept as "0.95" and returns as 950.
  PutU16(reply + 18, ScaledDecimal(f[1], 1));
  PutU16(reply + 20, ScaledDecimal(f[2], 3));
  PutU16(reply + 22, IntegerField(f[3]));
  PutText(reply + 24, 14, f[4]);
  PutText(reply + 38, 4, f[5]);
  PutText(reply + 42, 4, f[6]);
  PutText(reply + 46, 4, f[7]);
  PutU16(reply + 50, IntegerField(f[8]));
  return FinishNames(w, packet, captured, true, 0, 0, reply);
}

// Keeps a second record of ten fields per objective, in its own row of slots. It is noted under
// the same group and bit as ObjectiveData, so the two records are not told apart there.
int ObjectiveOptics(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  int p;
  if (!Position(w, packet, captured, 6, &p)) return kSimErrRange;
  const int off = img::ObjectiveNames2 + kSlot * (p - 1);
  if (!query) {
    char text[kSlot];
    std::snprintf(text, sizeof text, "%d,%d,%s,%s,%s,%s,%s,%s,%d,%s", packet[10], static_cast<int>(U16(packet + 11)),
                  WireText(packet + 13, 7).c_str(), WireText(packet + 20, 4).c_str(),
                  WireText(packet + 24, 2).c_str(), WireText(packet + 26, 5).c_str(),
                  WireText(packet + 31, 2).c_str(), WireText(packet + 33, 7).c_str(), packet[40],
                  WireText(packet + 41, 3).c_str());
    StoreSlot(s, off, text);
    return FinishNames(w, packet, captured, false, 0, 0, nullptr);
  }
  const auto f = SplitRecord(LoadSlot(s, off), 10);
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  WriteBE32(reply + 6, p);
  // This field has a single byte on the wire, so only the low 8 bits of the stored number are
  // sent.
  reply[10] = static_cast<uint8_t>(IntegerField(f[0]));
  PutU16(reply + 11, IntegerField(f[1]));
  PutText(reply + 13, 7, f[2]);
  PutText(reply + 20, 4, f[3]);
  PutText(reply + 24, 2, f[4]);
  PutText(reply + 26, 5, f[5]);
  PutText(reply + 31, 2, f[6]);
  PutText(reply + 33, 7, f[7]);
  reply[40] = static_cast<uint8_t>(IntegerField(f[8]));
  PutText(reply + 41, 3, f[9]);
  return FinishNames(w, packet, captured, true, 0, 0, reply);
}

// Serves all rows of kNameTables: 30 bytes of full name at offset 10 and 10 bytes of short name at
// 40. Names are trimmed before they are stored, so " FL " reads back as "FL".
int NamePair(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query, const NameTable& t) {
  CKa7SimData& s = w.Store();
  int p;
  if (!Position(w, packet, captured, t.positions, &p)) return kSimErrRange;
  const int off = t.start + kSlot * (p - 1);
  if (!query) {
    StoreSlot(s, off, JoinNamePair(WireText(packet + 10, 30), WireText(packet + 40, 10)));
    return FinishNames(w, packet, captured, false, t.group, t.bit, nullptr);
  }
  std::string shortName, fullName;
  SplitNamePair(LoadSlot(s, off), &shortName, &fullName);
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  WriteBE32(reply + 6, p);
  PutText(reply + 10, 30, fullName);
  PutText(reply + 40, 10, shortName);
  return FinishNames(w, packet, captured, true, t.group, t.bit, reply);
}

// These four numbers belong to no position, so the parameters start directly with the first value.
// They are stored as sent, without a range check.
int Wavelengths(CKa7SimCmdExec& w, const uint8_t packet[64], int captured, bool query) {
  CKa7SimData& s = w.Store();
  if (!query) {
    for (int i = 0; i < 4; ++i) s.SetImg(kEpiLedWavelengths + 4 * i, Param(packet, i + 1));
    return FinishNames(w, packet, captured, false, 1, 5, nullptr);
  }
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  for (int i = 0; i < 4; ++i) WriteBE32(reply + 6 + 4 * i, s.Img(kEpiLedWavelengths + 4 * i));
  return FinishNames(w, packet, captured, true, 1, 5, reply);
}

}  // namespace

int SimCmd_OpticalNames(CKa7SimCmdExec& w, const uint8_t packet[64], int captured) {
  const int code = packet[2] << 8 | packet[3];
  const bool query = (code & 0x0800) != 0;
  const int set = code & ~0x0800;
  // These three codes have layouts of their own and are picked out before the search through the
  // name pairs.
  if (set == 0x1100) return ObjectiveData(w, packet, captured, query);
  if (set == 0x1138) return ObjectiveOptics(w, packet, captured, query);
  if (set == 0x1134) return Wavelengths(w, packet, captured, query);
  for (const auto& t : kNameTables)
    if (t.set == set) return NamePair(w, packet, captured, query, t);
  return Refuse(w, packet, captured, kSimErrNotInTable);
}

}  // namespace ka7::sim

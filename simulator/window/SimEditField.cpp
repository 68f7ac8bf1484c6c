/*
 * Turns typed, pasted or computed input into a committed text, and packs and unpacks name records.
 * A field holds two texts: text_, the one being edited, and committed_, the last accepted.
 * SyncText brings in the control's text, AcceptChar judges a key against it, and Commit runs
 * Validate, then either accepts text_ or restores it. The owner has to show Text() again
 * afterwards, since both outcomes may have rewritten it.
 */
#include "SimEditField.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

namespace ka7::simwin {
namespace {

// strtod in the C locale whatever the process locale is (the window runs inside
// the server, whose locale we do not choose).
double ReadNumber(const std::string& t, bool* read = nullptr) {
  // Made once and kept for the life of the process; should it fail, plain strtod is used.
  static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  char* end = nullptr;
  const double v = c ? strtod_l(t.c_str(), &end, c) : std::strtod(t.c_str(), &end);
  // strtod leaves end at the start when it converted nothing. Trailing text is ignored, so "12abc"
  // reads as 12; an overflow such as "1e999" counts as 0.
  if (read) *read = end != t.c_str();
  return std::isfinite(v) ? v : 0;
}

std::string FormatNumber(const std::string& fmt, double v) {
  // Our own formats only ("%0.<n>f" and "%f"), printed with a '.' point.
  char buf[512];
  // The longest result fits: sign, 309 digits, point and the 20 decimals GetFormat allows make 331
  // characters.
  std::snprintf(buf, sizeof buf, fmt.c_str(), v);
  for (char* p = buf; *p; ++p)
    if (*p == ',') *p = '.';
  return buf;
}

}  // namespace

bool CEditFieldRules::SyncText(const std::string& controlText) {
  std::string t = controlText.substr(0, 511);
  if (t == text_) return false;
  text_ = t;
  return true;
}

std::string CEditFieldRules::GetFormat() const {
  if (kind_ == 1 || kind_ == 2) return "%0.0f";
  if (kind_ == 3 || kind_ == 4) {
    char f[32];
    std::snprintf(f, sizeof f, "%%0.%df", decimals_ < 0 ? 0 : decimals_ > 20 ? 20 : decimals_);
    return f;
  }
  return "";
}

bool CEditFieldRules::Validate() {
  // Without checking, the text is accepted as it stands, neither rewritten nor held to the range.
  if (!check_) return true;
  if (text_.empty()) return false;
  // A text without any number (a stray paste) is refused rather than read as 0.
  bool read = false;
  const double v = ReadNumber(text_, &read);
  if (!read) return false;
  const std::string fmt = GetFormat();
  if (!fmt.empty()) text_ = FormatNumber(fmt, v);
  // The range is judged on the number as shown.
  const double shown = fmt.empty() ? v : ReadNumber(text_);
  return min_ <= shown && shown <= max_;
}

bool CEditFieldRules::Commit() {
  if (Validate()) {
    committed_ = text_;
    return true;
  }
  // Before the first successful commit this is the empty text.
  text_ = committed_;
  return false;
}

bool CEditFieldRules::SetTextAndCommit(const std::string& text) {
  text_ = text.substr(0, 511);
  return Commit();
}

bool CEditFieldRules::SetValue(double value) {
  const std::string t = FormatNumber("%f", value);
  if (t == text_) return false;
  const std::string before = text_;
  text_ = t;
  Commit();
  // Compared after Commit, which rewrites the text: 5 set in an integer field showing "5" becomes
  // "5.000000", then "5" again, and reports no change.
  return text_ != before;
}

bool CEditFieldRules::AcceptDecimalChar(char c, int s, int e) const {
  if ((c == '+' || c == '-') && s > 0) return false;
  // A second point is allowed only where it replaces the first: in "1.5" with the selection [1, 2)
  // it is taken, with a mere cursor it is not.
  if (c == '.') {
    for (size_t k = 0; k < text_.size(); ++k)
      if (text_[k] == '.' && (s == e || static_cast<int>(k) < s || static_cast<int>(k) >= e)) return false;
    return true;
  }
  if (c == '+' || c == '-') return true;
  return c >= '0' && c <= '9';
}

// Judged against text_, so SyncText must have run on the control's current text before this.
bool CEditFieldRules::AcceptChar(char c, int s, int e) const {
  if (!check_) return true;
  bool ok;
  switch (kind_) {
    case 1:
      ok = (c == '+' || c == '-') ? s == 0 : (c >= '0' && c <= '9');
      break;
    case 2:
      ok = c == '+' ? s == 0 : (c >= '0' && c <= '9');
      break;
    case 3:
      ok = AcceptDecimalChar(c, s, e);
      break;
    case 4:
      ok = c != '-' && AcceptDecimalChar(c, s, e);
      break;
    default:
      return true;
  }
  // Nothing may be typed in front of a sign.
  if (ok && s == 0 && e == 0 && !text_.empty() && text_.find_first_of("+-") != std::string::npos) ok = false;
  return ok;
}

bool CEditFieldRules::PasteCommit(const std::string& controlText) {
  // Compares rewritten texts: "5.0" pasted into an integer field holding "5" is no change.
  const std::string before = committed_;
  SyncText(controlText);
  return Commit() && committed_ != before;
}

int CEditFieldRules::CommittedInt() const {
  const double v = ReadNumber(committed_);
  // Clamped before the cast, because converting a double outside the int range is undefined. An
  // empty text gives 0.
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

namespace {

// In "Alpha\e,Al\e" the first mark is at 5, so field 1 starts at 5 + 3 = 8 and ends at the mark at
// 10. Field 5 gives "Al" too, since the next start, 13, lies past the size of 12.
template <typename S>
S ExtractT(const S& t, int n) {
  using C = typename S::value_type;
  const C marker[3] = {C('\\'), C('e'), C(0)};
  size_t a = 0, end = t.size();
  for (int i = 0;; ++i) {
    size_t fieldEnd, next;
    const size_t m = t.find(marker, a);
    // Marks go before commas: while one lies ahead, a comma is part of the field, so "a,b\e" has
    // the single field "a,b".
    if (m != S::npos) {
      fieldEnd = m;
      next = m + 3;
    } else {
      const size_t comma = t.find(C(','), a);
      if (comma == S::npos) {
        end = t.size();
        break;
      }
      fieldEnd = comma;
      next = comma + 1;
    }
    end = fieldEnd;
    if (i >= n || next > t.size()) break;
    a = next;
  }
  S out = t.substr(a, end > a ? end - a : 0);
  while (!out.empty() && (out.back() == C(' ') || out.back() == C('\t') || out.back() == C('\r') ||
                          out.back() == C('\n') || out.back() == C('\v') || out.back() == C('\f')))
    out.pop_back();
  return out;
}

}  // namespace

std::string ExtractField(const std::string& text, int n) { return ExtractT(text, n); }
std::u16string ExtractField(const std::u16string& text, int n) { return ExtractT(text, n); }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// The short name comes first in the parameters but second in the pair. Either pointer may be null.
void SplitNamePair(const std::string& pair, std::string* shortName, std::string* longName) {
  if (longName) *longName = ExtractField(pair, 0);
  if (shortName) *shortName = ExtractField(pair, 1);
}

std::string JoinNamePair(const std::string& longName, const std::string& shortName) {
  std::string out = Trim(longName) + "\\e," + Trim(shortName) + "\\e";
  // Counted in bytes after joining, so an overlong pair loses its end, the short name first.
  if (out.size() > 127) out.resize(127);
  return out;
}

}  // namespace ka7::simwin

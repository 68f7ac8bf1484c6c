#pragma once
// The texts a body keeps of what a host names (position names and codes,
// objective texts): one rule for the body that keeps them and for the driver,
// whose cache must hold what the body holds, so that every host reads the same.
// - The driver first cuts blanks and characters with codes 0-15 (line breaks,
//   tab, bell) from the end of a text, as it does with every text it compares
//   or keeps.
// - What is left is refused whole when it holds a control character (C0, DEL,
//   C1, the line and paragraph separators) or a comma (it would end the field
//   of a set command), and so is a position's name or code holding "\e", the
//   marker that ends a field of the body's stored name pair.
// - The body removes white space at both ends of a name.
// - A UTF-16 unit without its pair goes to the body as "?".
#include <cstddef>
#include <string>
#include <string_view>

namespace ka7::bodytext {

constexpr bool IsControlCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// White space as the body's C locale has it: blank, tab, line feed, vertical
// tab, form feed, carriage return.
constexpr bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::string TrimWhiteSpace(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsWhiteSpace(s[b])) ++b;
  while (e > b && IsWhiteSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Whether the driver cuts the character from the end of a text.
constexpr bool IsCutAtEnd(char32_t c) { return c == u' ' || c < 0x10; }

// The length of a host's text (UTF-16, up to its first zero or `length` units)
// once its end is cut.
inline size_t CutLength(const char16_t* text, size_t length) {
  size_t n = 0;
  while (n < length && text[n]) ++n;
  while (n > 0 && IsCutAtEnd(text[n - 1])) --n;
  return n;
}

// Whether a host's text (UTF-16, up to its first zero or `length` units) may go
// to the body once its end is cut; false for the characters the rule above
// refuses. `namePair`: a position's name or code, for which the marker is
// refused too.
inline bool Acceptable(const char16_t* text, size_t length, bool namePair) {
  length = CutLength(text, length);
  for (size_t i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (IsControlCharacter(c) || c == u',') return false;
    if (namePair && c == u'\\' && i + 1 < length && text[i + 1] == u'e') return false;
  }
  return true;
}

}  // namespace ka7::bodytext

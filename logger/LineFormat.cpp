/*
 * Formats a printf-style line into a fixed buffer in one pass and falls back to vsnprintf for what
 * it does not handle. FormatInto runs Format on a copy of the arguments; Format copies the literal
 * text, takes short paths for a bare %s, %d or %X, and sends the rest through ParseConversion,
 * whose Conversion record then steers PutInteger and PutText. Output goes through a Sink, which
 * cuts at the end of the buffer. A false result abandons the whole attempt: vsnprintf starts over
 * at the first byte, so the original argument list must still be unread by then.
 */
#include "LineFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace ka7::log {
namespace {

// The length decides which type va_arg reads. A wrong match would misread this argument and could
// shift the ones after it.
enum class Length { None, Char, Short, Long, LongLong, Max, Size, Diff };

// Width 0 means no padding. Precision keeps "absent" (-1) apart from an explicit 0, because "%.0d"
// prints nothing for zero while "%d" prints "0". With a star flag set, the number is filled in
// later by Format.
struct Conversion {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  bool widthStar = false, precisionStar = false;
  int width = 0;
  int precision = -1;  // none
  Length length = Length::None;
  char conversion = 0;
};

// Reads one conversion after its '%'; false for what this formatter leaves to
// vsnprintf (floating point, wide texts, %n, %p, positional arguments, ...).
bool ParseConversion(const char*& f, Conversion* s) {
  // Flags may come in any order and may repeat; "continue" goes on to the next character, and the
  // first non-flag leaves the loop.
  for (;; ++f) {
    switch (*f) {
      case '-': s->left = true; continue;
      case '+': s->plus = true; continue;
      case ' ': s->space = true; continue;
      case '#': s->alt = true; continue;
      case '0': s->zero = true; continue;
      default: break;
    }
    break;
  }
  if (*f == '*') {
    s->widthStar = true;
    ++f;
  } else {
    while (*f >= '0' && *f <= '9') {
      // Tested before the multiplication, so the width never exceeds 1000009 and the int cannot
      // overflow.
      if (s->width > 100000) return false;
      s->width = s->width * 10 + (*f++ - '0');
    }
  }
  if (*f == '.') {
    ++f;
    if (*f == '*') {
      s->precisionStar = true;
      ++f;
    } else {
      // A dot without digits counts as precision 0, so "%.d" equals "%.0d".
      s->precision = 0;
      while (*f >= '0' && *f <= '9') {
        if (s->precision > 100000) return false;
        s->precision = s->precision * 10 + (*f++ - '0');
      }
    }
  }
  switch (*f) {
    case 'h':
      // A doubled letter steps f once here and once below. Looking at f[1] stays inside the
      // string, since *f is not the terminator.
      s->length = f[1] == 'h' ? (++f, Length::Char) : Length::Short;
      ++f;
      break;
    case 'l':
      s->length = f[1] == 'l' ? (++f, Length::LongLong) : Length::Long;
      ++f;
      break;
    case 'j': s->length = Length::Max, ++f; break;
    case 'z': s->length = Length::Size, ++f; break;
    case 't': s->length = Length::Diff, ++f; break;
    default: break;
  }
  s->conversion = *f;
  switch (*f) {
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
      break;
    case 'c': case 's':
      // Wide forms and zero padding of texts: vsnprintf's.
      if (s->length != Length::None || s->zero) return false;
      break;
    case '%':
      // Only the plain "%%".
      if (s->left || s->plus || s->space || s->alt || s->zero || s->widthStar || s->width || s->precision >= 0 ||
          s->precisionStar || s->length != Length::None)
        return false;
      break;
    // The terminator lands here too, so a lone '%' at the end of the format is refused before f
    // could step past it.
    default:
      return false;
  }
  ++f;
  return true;
}

// Where the text goes: whatever passes the end is dropped.
struct Sink {
  // p never passes end, so end - p is a valid count of free bytes. The end lies one byte before
  // the real end of the buffer, which keeps room for the closing zero.
  char* p;
  char* end;
  void Put(char c) {
    if (p < end) *p++ = c;
  }
  void Put(const char* s, size_t n) {
    n = std::min(n, static_cast<size_t>(end - p));
    std::memcpy(p, s, n);
    p += n;
  }
  void PutDecimal(unsigned v) {
    // Ten digits hold the largest 32-bit value, 4294967295.
    char digits[10];
    char* d = digits + sizeof digits;
    do *--d = static_cast<char>('0' + v % 10);
    while (v /= 10);
    PutShort(d, static_cast<size_t>(digits + sizeof digits - d));
  }
  void PutHex(unsigned v) {
    char digits[8];
    char* d = digits + sizeof digits;
    do *--d = "0123456789ABCDEF"[v & 15];
    while (v >>= 4);
    PutShort(d, static_cast<size_t>(digits + sizeof digits - d));
  }
  // Digits: too few for a call to pay.
  void PutShort(const char* s, size_t n) {
    n = std::min(n, static_cast<size_t>(end - p));
    for (size_t i = 0; i < n; ++i) p[i] = s[i];
    p += n;
  }
  void Fill(char c, size_t n) {
    n = std::min(n, static_cast<size_t>(end - p));
    std::memset(p, c, n);
    p += n;
  }
};

// The sign comes apart from the magnitude, so the digit loops work on unsigned values only. The
// result is laid out as spaces, prefix, zeros, digits, spaces, with any part possibly empty.
void PutInteger(Sink& out, const Conversion& s, uint64_t magnitude, bool negative) {
  // The digits from the last one back, each base with its own constant divisor.
  char digits[24];
  int n = 0;
  // Zero with an explicit precision of 0 yields no digits and leaves n at 0.
  if (magnitude != 0 || s.precision != 0) {
    char* d = digits + sizeof digits;
    switch (s.conversion) {
      case 'x':
      case 'X': {
        const char* hex = s.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        do *--d = hex[magnitude & 15];
        while (magnitude >>= 4);
        break;
      }
      case 'o':
        do *--d = static_cast<char>('0' + (magnitude & 7));
        while (magnitude >>= 3);
        break;
      default:
        do *--d = static_cast<char>('0' + magnitude % 10);
        while (magnitude /= 10);
        break;
    }
    n = static_cast<int>(digits + sizeof digits - d);
  }
  const char* first = digits + sizeof digits - n;
  // Most conversions in log lines are plain: the digits, after a minus sign.
  if (s.width == 0 && s.precision < 0 && !s.plus && !s.space && !s.alt) {
    if (negative && (s.conversion == 'd' || s.conversion == 'i')) out.Put('-');
    out.PutShort(first, static_cast<size_t>(n));
    return;
  }
  // n == 0 is tested first because first then points past the array and must not be read.
  const bool zeroValue = n == 0 || (n == 1 && *first == '0');
  int zeros = s.precision > n ? s.precision - n : 0;
  // "#o" makes the first digit a zero; "#x" puts 0x before a value that is not zero.
  if (s.alt && s.conversion == 'o' && zeros == 0 && (n == 0 || *first != '0')) zeros = 1;
  char prefix[2];
  int prefixSize = 0;
  if (s.conversion == 'd' || s.conversion == 'i') {
    if (negative) prefix[prefixSize++] = '-';
    else if (s.plus) prefix[prefixSize++] = '+';
    else if (s.space) prefix[prefixSize++] = ' ';
  } else if (s.alt && (s.conversion == 'x' || s.conversion == 'X') && !zeroValue) {
    prefix[prefixSize++] = '0';
    prefix[prefixSize++] = s.conversion;
  }
  const int size = prefixSize + zeros + n;
  const int pad = s.width > size ? s.width - size : 0;
  if (!s.left && pad > 0) {
    // Zero padding goes between prefix and digits: 42 under "%+06d" gives "+00042". A precision
    // turns the '0' flag off, so "%06.3d" gives three spaces and "042".
    if (s.zero && s.precision < 0) zeros += pad;
    else out.Fill(' ', static_cast<size_t>(pad));
  }
  out.Put(prefix, static_cast<size_t>(prefixSize));
  out.Fill('0', static_cast<size_t>(zeros));
  out.Put(first, static_cast<size_t>(n));
  if (s.left && pad > 0) out.Fill(' ', static_cast<size_t>(pad));
}

void PutText(Sink& out, const Conversion& s, const char* text, size_t n) {
  // Compared before subtracting, since the unsigned difference would wrap for a text longer than
  // its width.
  const size_t pad = s.width > 0 && static_cast<size_t>(s.width) > n ? static_cast<size_t>(s.width) - n : 0;
  if (!s.left) out.Fill(' ', pad);
  out.Put(text, n);
  if (s.left) out.Fill(' ', pad);
}

constexpr int kMaxStar = 100000;

// Formats in one pass from a copy of the arguments; false (the text then made
// again by vsnprintf from the arguments as given) at a conversion left to it,
// a null text (vsnprintf says what it prints for one) or a width or precision
// from the arguments out of the common range.
bool Format(Sink& out, const char* f, va_list args) {
  for (;;) {
    const char* percent = std::strchr(f, '%');
    if (!percent) {
      out.Put(f, std::strlen(f));
      return true;
    }
    out.Put(f, static_cast<size_t>(percent - f));
    f = percent + 1;
    // The plain conversions most lines are made of, without the whole parse.
    switch (*f) {
      case 's': {
        const char* text = va_arg(args, const char*);
        if (!text) return false;
        out.Put(text, std::strlen(text));
        ++f;
        continue;
      }
      case 'd': {
        const int v = va_arg(args, int);
        if (v < 0) out.Put('-');
        // Negated as unsigned, because -INT_MIN does not fit an int; -2147483648 becomes
        // 2147483648.
        out.PutDecimal(v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v));
        ++f;
        continue;
      }
      case 'X': {
        out.PutHex(va_arg(args, unsigned));
        ++f;
        continue;
      }
      default:
        break;
    }
    Conversion s;
    // On success f stands just after the conversion, ready for the next search.
    if (!ParseConversion(f, &s)) return false;
    // Widths and precisions from the arguments as the digits allow; anything
    // past that is vsnprintf's to judge.
    if (s.widthStar) {
      s.width = va_arg(args, int);
      if (s.width < 0) {
        // The range is checked before the sign is turned, so INT_MIN is never negated. A negative
        // width means left alignment: -8 acts like "%-8".
        if (s.width < -kMaxStar) return false;
        s.left = true;
        s.width = -s.width;
      }
      if (s.width > kMaxStar) return false;
    }
    if (s.precisionStar) {
      s.precision = va_arg(args, int);
      // A negative precision counts as none given.
      if (s.precision < 0) s.precision = -1;
      if (s.precision > kMaxStar) return false;
    }
    switch (s.conversion) {
      case '%':
        out.Put('%');
        break;
      case 'c': {
        const char c = static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
        PutText(out, s, &c, 1);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        if (!text) return false;
        // With a precision the text need not be terminated within that many bytes, so strlen must
        // not be used on it.
        PutText(out, s, text, s.precision >= 0 ? ::strnlen(text, static_cast<size_t>(s.precision)) : std::strlen(text));
        break;
      }
      case 'd':
      case 'i': {
        int64_t v = 0;
        switch (s.length) {
          // Small types arrive promoted to int and are cut back here: 300 under "%hhd" prints 44.
          case Length::Char: v = static_cast<signed char>(va_arg(args, int)); break;
          case Length::Short: v = static_cast<short>(va_arg(args, int)); break;
          case Length::None: v = va_arg(args, int); break;
          case Length::Long: v = va_arg(args, long); break;
          case Length::LongLong: v = va_arg(args, long long); break;
          case Length::Max: v = va_arg(args, intmax_t); break;
          case Length::Size: v = va_arg(args, ssize_t); break;
          case Length::Diff: v = va_arg(args, ptrdiff_t); break;
        }
        const bool negative = v < 0;
        PutInteger(out, s, negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), negative);
        break;
      }
      default: {
        uint64_t v = 0;
        switch (s.length) {
          case Length::Char: v = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          case Length::Short: v = static_cast<unsigned short>(va_arg(args, unsigned)); break;
          case Length::None: v = va_arg(args, unsigned); break;
          case Length::Long: v = va_arg(args, unsigned long); break;
          case Length::LongLong: v = va_arg(args, unsigned long long); break;
          case Length::Max: v = va_arg(args, uintmax_t); break;
          case Length::Size: v = va_arg(args, size_t); break;
          case Length::Diff: v = static_cast<uint64_t>(va_arg(args, ptrdiff_t)); break;
        }
        PutInteger(out, s, v, false);
        break;
      }
    }
  }
}

}  // namespace

// Returns the number of characters stored, without the closing zero; a cut line therefore reports
// size - 1 at most. A null buffer or size 0 leaves memory untouched, and a null format gives an
// empty string.
size_t FormatInto(char* out, size_t size, const char* format, va_list args) {
  if (size == 0 || !out) return 0;
  *out = 0;
  if (!format) return 0;
  Sink sink{out, out + size - 1};
  va_list mine;
  // Format consumes this copy, which leaves args at its start for the fallback.
  va_copy(mine, args);
  const bool done = Format(sink, format, mine);
  va_end(mine);
  if (done) {
    *sink.p = 0;
    return static_cast<size_t>(sink.p - out);
  }
  const int n = std::vsnprintf(out, size, format, args);
  if (n < 0) {
    *out = 0;
    return 0;
  }
  // vsnprintf reports the length the full text would have had: 300 characters for a 256-byte
  // buffer come back as 255.
  return std::min(static_cast<size_t>(n), size - 1);
}

}  // namespace ka7::log

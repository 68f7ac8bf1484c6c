#pragma once
// printf formatting of log lines without the C library's stream machinery: the
// conversions log lines use (d i u o x X c s %, with flags, width, precision and
// length) are done here; any other conversion, and a null text, go to vsnprintf
// for the whole line. The text is the same as vsnprintf's either way.
#include <cstdarg>
#include <cstddef>

namespace ka7::log {

// As vsnprintf into `size` bytes (the text cut to size - 1 and ended with a zero
// when size > 0), but returns the length written, not the length wanted.
size_t FormatInto(char* out, size_t size, const char* format, va_list args);

}  // namespace ka7::log

#pragma once
// Accepted answers back to text: the formatter is picked by the answer's group
// byte (byte 2) and then by the low byte of its code, so that a query answered as
// bytes comes back as "1250,0,3".
#include <cstdint>
#include <string>

namespace ka7::driver {

struct ReplyContext {
  int32_t firstParameter = 0;       // of the request text
  const uint8_t* answer = nullptr;  // 64 bytes
};

// The request's first parameter: the text after the first comma read as a
// decimal integer (leading blanks, a sign, digits); 0 without comma or digits.
int32_t FirstParameterOf(const char* requestText);

// Formats an accepted answer (low nibble of byte 1 is 0). Returns false, leaving
// `out` as it was, for a refused answer, an empty slot or a code without a case.
bool FormatReply(const ReplyContext& context, std::string& out);

}  // namespace ka7::driver

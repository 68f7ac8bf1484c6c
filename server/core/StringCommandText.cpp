// The text of a string command, read from the request record.
#include "StringCommandText.h"

#include "LinkLayout.h"

#include <cstdlib>

namespace ka7::server {

namespace {

int ParseDecimal(const std::string& s) {
  return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));  // blanks, sign, digits; none reads as 0
}

}  // namespace

StringCommand ParseStringCommand(const std::string& text) {
  StringCommand out;
  std::string s = text.substr(0, link::kPayloadSize - 1);
  if (const size_t close = s.rfind(')'); close != std::string::npos) s.resize(close);
  std::string argText;
  if (const size_t open = s.rfind('('); open != std::string::npos) {
    out.name = s.substr(0, open);
    argText = s.substr(open + 1);
  } else {
    out.name = s;
  }
  size_t from = 0;
  for (;;) {
    const size_t comma = argText.find(',', from);
    out.args.push_back(ParseDecimal(argText.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos || out.args.size() >= 128) break;
    from = comma + 1;
  }
  return out;
}

}  // namespace ka7::server

// A string command is whatever a client wrote into the request record: any text
// through the reader, which keeps at most 128 arguments and never fails.
#include <cstddef>
#include <cstdint>
#include <string>

#include "StringCommandText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ka7::server::StringCommand c = ka7::server::ParseStringCommand(text);
  if (c.args.empty() || c.args.size() > 128 || c.name.size() > text.size()) __builtin_trap();
  return 0;
}

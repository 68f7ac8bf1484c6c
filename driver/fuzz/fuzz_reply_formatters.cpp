// Answers of the body back to texts: any 64-byte answer, with any request text
// whose first parameter some formatters read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "DevicePacket.h"
#include "ReplyFormatters.h"

using namespace ka7;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < link::kDevicePacketSize) return 0;
  uint8_t answer[link::kDevicePacketSize];
  std::memcpy(answer, data, sizeof answer);
  const std::string request(reinterpret_cast<const char*>(data + sizeof answer), size - sizeof answer);
  driver::ReplyContext context;
  context.firstParameter = driver::FirstParameterOf(request.c_str());
  context.answer = answer;
  std::string out = "<unchanged>";
  const bool formatted = driver::FormatReply(context, out);
  if (!formatted && out != "<unchanged>") __builtin_trap();  // a refusal leaves the text as it was
  if (out.size() > 4096) __builtin_trap();
  return 0;
}

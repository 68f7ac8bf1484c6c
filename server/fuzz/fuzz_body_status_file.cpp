// The body status file lies in a folder every user may write: any text through
// the reader and the check of which lines may be restored; what was read,
// written again and read back, must give the same content and a matching sum.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BodyStatus.h"

using namespace ka7::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const BodyStatusContent read = ParseBodyStatusText(text);
  (void)read.ChecksumMatches();
  std::vector<std::array<uint8_t, 64>> replies;
  for (const auto& line : read.lines) {
    if (line.size() > 64) __builtin_trap();
    (void)RestorableSetCode(line);
    std::array<uint8_t, 64> r{};
    for (size_t i = 0; i < line.size(); ++i) r[i] = line[i];
    replies.push_back(r);
  }
  const BodyStatusContent back = ParseBodyStatusText(ComposeBodyStatusText(read.pcName, read.controllerType, replies));
  if (!back.ChecksumMatches() || back.pcName != read.pcName || back.controllerType != read.controllerType ||
      back.lines.size() != replies.size())
    __builtin_trap();
  for (size_t i = 0; i < replies.size(); ++i)
    if (back.lines[i] != std::vector<uint8_t>(replies[i].begin(), replies[i].end())) __builtin_trap();
  return 0;
}

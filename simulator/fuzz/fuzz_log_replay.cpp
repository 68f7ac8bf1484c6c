// A log file dropped on the replay window is outside input: any contents through
// the reader of its pieces, and every loaded line replayed against the body as
// the window's steps do (status pages applied, commands and answers run).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FileOps.h"
#include "FuzzBody.h"
#include "SimLayout.h"
#include "SimLogReplay.h"

using namespace ka7::simwin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ka7::sim::CKa7SimMain* body = fuzzbody::Body();
  static const std::string fresh = [body] {
    std::string bytes(ka7::sim::kTempStateSize, '\0');
    body->Store.CopyLive(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
  }();
  const std::string path = fuzzbody::Root() + "/dropped.log";
  if (!ka7::platform::WriteFileAtomic(path, data, size)) __builtin_trap();
  if (FirstKa7Log({path, path + ".absent"}).empty() && size >= 27 && std::memcmp(data + 24, "Ka7", 3) == 0 &&
      std::memchr(data, '\n', 27) == nullptr && std::memchr(data, '\0', 27) == nullptr)
    __builtin_trap();  // our log, not taken
  std::vector<std::string> lines;
  if (!ReadLogFile(path, &lines)) __builtin_trap();
  for (const std::string& line : lines)
    if (line.size() > static_cast<size_t>(kLogPieceChars) || !IsLoadedLogPiece(line)) __builtin_trap();
  // The window's steps: every line from the first, at most 64 per input.
  int at = -1;
  for (int step = 0; step < 64; ++step) {
    const int next = NextLineOfKind(lines, at, ClassifyLogLine(lines.empty() ? std::string() : lines[0]));
    at = at + 1 < static_cast<int>(lines.size()) ? at + 1 : -1;
    if (at < 0) break;
    uint8_t packet[64];
    ReplayLogLine(lines[static_cast<size_t>(at)], body->Store, *body, packet);
    if (next >= static_cast<int>(lines.size())) __builtin_trap();
    const int previous = PreviousStatusLine(lines, at);
    if (previous >= at || previous == 0) __builtin_trap();
  }
  body->Store.LoadLive(0, reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size());
  return 0;
}

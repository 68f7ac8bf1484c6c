// The optics database lies in the shared data folder, which any user may write:
// any text through the reader of its version, its record count and the items an
// update sends to the body. Every item belongs to a record the body has, and a
// version that passes the name check names a plain file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "OpticsFileText.h"

using namespace ka7::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto lines = SplitPdbLines(text);
  for (const auto& line : lines)
    if (line.size() > 511 || line.find('\n') != std::string::npos) __builtin_trap();
  const std::string version = PdbVersionOf(lines);
  if (version.size() > 8) __builtin_trap();
  (void)PdbVersionValue(version);
  if (IsSafePdbVersion(version) && (version.find('/') != std::string::npos || version == ".." || version == "."))
    __builtin_trap();
  if (PdbRecordLines(lines) > static_cast<int>(lines.size())) __builtin_trap();
  for (const PdbItemWrite& w : PdbUpdateWrites(lines)) {
    if (w.record < 1 || w.record >= kPdbRecordCount || w.item < 0 || w.item >= kPdbItemCount) __builtin_trap();
    if (w.length != (kPdbItemTable[w.item].text ? 8 : 4)) __builtin_trap();
  }
  return 0;
}

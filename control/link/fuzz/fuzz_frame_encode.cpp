// Arbitrary bytes as a command text. The encoder must either build a frame
// that keeps the fixed header bytes or refuse; the sanitizers watch the rest.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QmcFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As the builders hand it over: NUL-terminated, any length.
  const std::string text(reinterpret_cast<const char*>(data), size);
  QmcFrame frame;
  const uint16_t before = QmcFrame::PeekSequence();
  const bool accepted = QmcFrame::Accepts(text.c_str());
  const bool encoded = frame.EncodeTextCommand(text.c_str());
  if (accepted != encoded) std::abort();
  if (encoded) {
    const uint8_t* b = frame.Data();
    if (b[0] != 1 || b[1] != 0 || b[4] != 0 || b[5] != 0) std::abort();
    if (frame.GetSequence() != before || before == 0) std::abort();
    for (int i = 56; i < 60; ++i)
      if (b[i] != 0) std::abort();
  } else {
    for (int i = 0; i < qmc::kFrameSize; ++i)
      if (frame.Data()[i] != 0) std::abort();
    if (QmcFrame::PeekSequence() != before) std::abort();
  }
  // The text helpers on the same input.
  (void)qmc::ParseDecimal(text.c_str());
  (void)qmc::ParseHex(text.c_str());
  (void)qmc::BoundedFind(text.c_str(), ',', int(size % 2048) - 1024);
  char copy[qmc::kMaxText + 1];
  qmc::BoundedCopy(copy, text.c_str(), 0);
  qmc::TrimTrailingBlanks(copy, -1);
  return 0;
}

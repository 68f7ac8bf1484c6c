// Arbitrary answer frames through every reader, with arbitrary indexes.
#include <cstdint>
#include <cstring>

#include "QmcFrame.h"

// Takes two bytes as a record index and a text length, loads the remainder as a frame and calls
// the readers on it, discarding results so that only a crash or sanitizer report counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The signed cast makes negative indexes reachable: 0xFF becomes -1, and the range is -128 to
  // 127.
  const int index = int8_t(data[0]);
  const int n = int8_t(data[1]);
  data += 2;
  size -= 2;
  QmcFrame frame;
  frame.Load(data, int(size > 1000 ? 1000 : size));
  uint8_t a = 0, b = 0;
  uint32_t v = 0;
  uint16_t number = 0;
  char name[9];
  char text[qmc::kWireSize + 1];
  uint8_t block[40];
  char text30[31], text10[11];
  ObjectiveRecord objective;
  ObjectiveExtra extra;
  (void)frame.GetKind();
  (void)frame.GetCode();
  (void)frame.GetClientId();
  (void)frame.GetSequence();
  (void)frame.GetArgWord(index);
  (void)frame.GetArgLong(index);
  (void)frame.GetBytePair(index, a, b);
  (void)frame.GetByteLongPair(index, a, v);
  (void)frame.GetNumberedName(index, number, name, a);
  // Negative lengths become 0, but n can reach 127, more than text holds, so GetText itself must
  // bound the copy.
  frame.GetText(n < 0 ? 0 : n, text);
  frame.GetRawBlock(block);
  (void)frame.GetObjectiveRecord(index, objective);
  (void)frame.GetObjectiveExtra(index, extra);
  frame.GetPositionName(text30, text10);
  (void)frame.ToHex();
  return 0;
}

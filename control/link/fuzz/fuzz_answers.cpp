// Arbitrary 62-byte answers (64 read) into the answer parser; the first byte
// of the input picks the firmware flags and the version-answer order.
#include <cstdint>
#include <cstring>

#include "MicProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t frame[64] = {};
  std::memcpy(frame, data + 1, size - 1 < 64 ? size - 1 : 64);
  static MicProtocol p;
  p.bHigherV110 = data[0] & 1;
  p.bHigherV120 = (data[0] >> 1) & 1;
  p.bFirstChangeTable = (data[0] >> 2) & 1;
  p.iVersionAnswerIndex = (data[0] >> 3) & 3;
  p.LoadAnswerFrame(frame);
  p.ParseResponse();
  uint8_t table[40];
  std::memcpy(table, frame + 10, sizeof table);
  p.CompareChangeTable(int(frame[7] % 4), table);
  return 0;
}

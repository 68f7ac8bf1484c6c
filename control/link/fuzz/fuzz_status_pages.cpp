// Arbitrary 64-byte packets into the four status-page parsers, on both link
// kinds and firmware generations, one protocol object after the other.
#include <cstdint>
#include <cstring>

#include "MicProtocol.h"

extern bool g_fuzzUsb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t page[64] = {};
  std::memcpy(page, data + 1, size - 1 < 64 ? size - 1 : 64);
  const uint8_t mode = data[0];
  g_fuzzUsb = (mode & 1) != 0;
  static MicProtocol p;
  p.bHigherV110 = (mode >> 1) & 1;
  p.bHigherV220 = (mode >> 2) & 1;
  if (mode & 8) p.ResetStatusCopies();
  p.ParseChangeFlags(page);
  p.ParseDeviceConfiguration(page);
  p.ParseState(page);
  p.ParseStatusPage3(page);
  p.ParseStatusPage4(page);
  p.InvalidateEpiLedSwitch(page[45] & 7);
  p.ApplyControlStateForItem(page[2]);
  return 0;
}

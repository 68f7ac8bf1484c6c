// One simulated body for the whole run, on fake time so that its pauses pass at
// once; every input is one packet from a client (short inputs are padded with
// zeros), sent and answered as the server would.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t packet[64] = {};
  if (size > sizeof packet) return 0;  // one packet per input
  std::memcpy(packet, data, size < sizeof packet ? size : sizeof packet);
  fuzzbody::Exchange(packet);
  return 0;
}

// Command texts into the packet builder, as a host's texts reach it, and the
// same text through a parameter template made from the input's first bytes
// (every kind and width, with and without a repeat entry).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "CommandCodec.h"
#include "DevicePacket.h"

using namespace ka7;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int controllerType = data[0] % 16;
  const size_t templateBytes = data[1] % (3 * driver::kTemplateEntries + 1);
  data += 2;
  size -= 2;
  if (templateBytes > size) return 0;
  driver::CommandFormat format;
  static const char kKinds[] = {0, '#', '&', '$', '.'};
  for (size_t k = 0; k < driver::kTemplateEntries && 3 * k + 2 < templateBytes; ++k) {
    driver::FormatEntry& e = format.entries[k];
    e.kind = kKinds[data[3 * k] % sizeof kKinds];
    e.width = data[3 * k + 1] % 40;
    e.fixedLength = data[3 * k + 2] % 40;
  }
  const std::string text(reinterpret_cast<const char*>(data + templateBytes), size - templateBytes);

  uint8_t packet[link::kDevicePacketSize];
  bool busy = false;
  driver::BuildCommandPacket(packet, text.c_str(), controllerType, &busy);
  // The check word always covers what was built.
  uint8_t copy[link::kDevicePacketSize];
  std::memcpy(copy, packet, sizeof copy);
  link::PacketCheckWord(copy);
  if (std::memcmp(copy, packet, sizeof copy) != 0) __builtin_trap();
  if (packet[0] != 1) __builtin_trap();

  uint8_t work[link::kDevicePacketSize] = {};
  driver::EncodeParameters(text.c_str(), work, format);
  (void)driver::ParseHexText(text.c_str());
  (void)driver::ParseDecimalParameter(text.data(), text.data() + text.size());
  return 0;
}

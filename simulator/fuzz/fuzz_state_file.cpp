// The temporary state file lies in the user's runtime folder, where any process
// of the user may write it between its dump and its reading: any contents read
// back as the live state (inputs are cut or padded with zeros to the state's size
// unless their first byte is odd), then the body's status pages are built from
// it and one packet of the input (its 64 bytes after the first) runs against it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FileOps.h"
#include "FuzzBody.h"
#include "SimData.h"
#include "SimLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + 64) return 0;
  ka7::sim::CKa7SimMain* body = fuzzbody::Body();
  // Every input starts from the live state of the body as it came up.
  static const std::string fresh = [body] {
    std::string bytes(ka7::sim::kTempStateSize, '\0');
    body->Store.CopyLive(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
  }();
  const bool exact = (data[0] & 1) == 0;
  uint8_t packet[64];
  std::memcpy(packet, data + 1, 64);
  std::string state(reinterpret_cast<const char*>(data + 65), size - 65);
  if (exact) state.resize(ka7::sim::kTempStateSize, '\0');
  const std::string path = ka7::sim::TempStateFilePath();
  if (path.empty() || !ka7::platform::WriteFileAtomic(path, state.data(), state.size())) __builtin_trap();
  // What a data set on the simulated body does: the state read back.
  fuzzbody::Command(0xFFFF, 0);
  uint8_t pages[256];
  body->Store.ComposeStatusPages(pages);
  fuzzbody::Exchange(packet);
  body->Store.LoadLive(0, reinterpret_cast<const uint8_t*>(fresh.data()), fresh.size());
  return 0;
}

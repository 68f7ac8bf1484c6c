// The simulated body's state dump lies in the user's runtime folder, where any
// process of the user may change it between the dump and its reading: any bytes
// as the dump, the fields of a data set patched in. Only a dump of the right
// size is patched and handed back, and it changes nowhere but in the fields the
// mask names.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FileOps.h"
#include "FuzzFolder.h"
#include "SimulatorStatePatch.h"

using namespace ka7::driver;

namespace {

class FuzzSimulator : public SimulatorStateIo {
 public:
  const uint8_t* dump = nullptr;
  size_t dumpSize = 0;
  bool loaded = false;
  std::string loadedBytes;

  bool HasLink() override { return true; }
  int SendText(const char* text) override {
    if (std::strcmp(text, "FFFF,01") == 0) {
      fuzzfolder::Put("state.bin", dump, dumpSize);
      return 0;
    }
    if (std::strcmp(text, "FFFF,00") == 0) {
      loaded = ka7::platform::ReadFileBytes(StatePath(), &loadedBytes);
      return 0;
    }
    __builtin_trap();  // no other text is sent
  }
  void Sleep(int) override {}
  std::string StatePath() override { return fuzzfolder::Folder() + "/state.bin"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t mask;
  std::memcpy(&mask, data, sizeof mask);
  data += 8;
  size -= 8;
  MIC_DATA record{};
  record.uiDataUsageMask = ~uint64_t{0};
  std::memset(&record.iNOSEPIECE, 0x5A, sizeof record.iNOSEPIECE);
  FuzzSimulator sim;
  std::string exact;
  if (data[-1] & 0x80) {
    exact.assign(reinterpret_cast<const char*>(data), size < kSimStateSize ? size : kSimStateSize);
    exact.resize(kSimStateSize, '\0');
    data = reinterpret_cast<const uint8_t*>(exact.data());
    size = exact.size();
  }
  sim.dump = data;
  sim.dumpSize = size;
  const int r = UpdateSimulatorConfig(sim, &record, 1, mask);
  if (size != kSimStateSize) {
    if (r == 0 && mask != 0) __builtin_trap();  // a dump of another size is refused
    if (sim.loaded) __builtin_trap();           // and never handed back
    return 0;
  }
  if (mask == 0) return 0;
  if (r != 0 || !sim.loaded || sim.loadedBytes.size() != kSimStateSize) __builtin_trap();
  // The first and third blocks come back as they were.
  if (std::memcmp(sim.loadedBytes.data(), data, kSimStateBlock1) != 0) __builtin_trap();
  const size_t third = kSimStateBlock1 + kSimStateBlock2;
  if (std::memcmp(sim.loadedBytes.data() + third, data + third, kSimStateBlock3) != 0) __builtin_trap();
  return 0;
}

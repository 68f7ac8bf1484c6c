// The LED illuminator units' file "OrvelBrisaSim.bin" lies in the user's data
// folder: any contents (cut or padded with zeros to the file's size unless the
// first byte is odd) loaded into the shared block, then every getter and the
// setters the commands and the set-up program use, with values of the input,
// and the save and load that follow.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "BrisaSimStore.h"
#include "FileOps.h"
#include "Folders.h"
#include "FuzzBody.h"

using namespace ka7::simsetup;

namespace {

int32_t Word(const uint8_t* data, size_t size, size_t at) {
  int32_t v = 0;
  if (at + 4 <= size) std::memcpy(&v, data + at, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string folder = fuzzbody::RunFolder() + "/brisa/";
  const bool exact = (data[0] & 1) == 0;
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (exact) file.resize(kBrisaBlockSize, '\0');
  ka7::platform::MakeDirs(folder);
  const std::string path = folder + kBrisaFileName;
  if (!ka7::platform::WriteFileAtomic(path, file.data(), file.size())) __builtin_trap();

  CBrisaSimStore store;
  store.SetFilePath(path);
  if (store.OpenSharedMemory() < 0) __builtin_trap();
  for (int unit = -1; unit <= kBrisaUnits; ++unit) {
    BrisaUnitRecord r{};
    store.GetUnit(unit, &r);
    char16_t text[64] = {};
    store.GetCpuVersion(unit, text);
    store.GetCpuProgram(unit, text);
    store.GetRemoconText(unit, text);
    int32_t table[404];
    store.GetChannelTable(unit, table);
    uint32_t current = 0;
    store.CheckUnitChanged(unit, 0, &current);
    for (int channel = 0; channel <= 5; ++channel) {
      const int32_t v = Word(data, size, static_cast<size_t>(1 + 4 * (channel + 6 * (unit + 1))));
      store.SetIntensity(unit, channel, v);
      const int32_t got = store.GetIntensity(unit, channel);
      if (unit >= 0 && unit < kBrisaUnits && channel >= 1 && channel <= 4 && r.intensityMin <= r.intensityMax &&
          (got < r.intensityMin || got > r.intensityMax))
        __builtin_trap();  // a unit's intensity stays within its range
      store.AddIntensity(unit, channel, v);
      store.ToggleSwitch(unit, channel);
      (void)store.GetSwitch(unit, channel);
      store.SetChannelTableEntry(unit, channel, v & 0xFF, v);
    }
    store.SetMultiSelect(unit, true);
    (void)store.IsMultiSelect(unit);
    store.ResetUnitOutputs(unit);
    store.SetSyncMode(unit, Word(data, size, 5));
    (void)store.GetSyncMode(unit);
    store.SetRemoconText(unit, u"fuzz");
  }
  store.SaveFromShared();
  store.ReloadFromFile();
  store.CloseSharedMemory();
  // What was saved is a whole file of the right size.
  if (ka7::platform::RegularFileSize(path) != static_cast<int64_t>(kBrisaBlockSize)) __builtin_trap();
  return 0;
}

// The simulator's settings file lies in the user's data folder, where anything
// may have been written to it: arbitrary contents through a load on a fresh
// store each run, and for some inputs the save that follows and a load of it.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzBody.h"
#include "SimData.h"

namespace {

const std::string& Root() { return fuzzbody::RunFolder(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string ini = Root() + "/in.ini";
  {
    std::ofstream f(ini, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // On fake time: the pauses of the moves a load may start pass at once.
  ka7::sim::CKa7SimData store;
  store.Clock.UseFakeTime();
  store.LoadSettingsFrom(ini, Root() + "/absent.bin");
  // A save writes every key of the store (seconds under the sanitizers): only
  // for inputs that start with a comment line, then a load of what was saved.
  if (size > 0 && data[0] == ';') {
    store.SaveSettings();
    ka7::sim::CKa7SimData again;
    again.Clock.UseFakeTime();
    again.LoadSettingsFrom(store.IniPath(), store.BinPath());
  }
  return 0;
}

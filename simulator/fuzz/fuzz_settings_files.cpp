// The simulator's settings file lies in the user's data folder, where anything
// may have been written to it: arbitrary contents through a load on a fresh
// store each run, and for some inputs the save that follows and a load of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "SimData.h"

namespace {

std::string g_root;

void RemoveFolder() {
  std::error_code ec;
  if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

const std::string& Root() {
  static const std::string root = [] {
    char tmpl[] = "/tmp/ka7simsettingsfuzz.XXXXXX";
    g_root = ::mkdtemp(tmpl);
    for (const char* name : {"data", "config", "run"}) std::filesystem::create_directories(g_root + "/" + name);
    std::filesystem::permissions(g_root + "/run", std::filesystem::perms::owner_all);
    ::setenv("HOME", g_root.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (g_root + "/run").c_str(), 1);
    ::setenv("KA7_IPC_PREFIX", ("ka7simsettingsfuzz_" + std::to_string(::getpid()) + "_").c_str(), 1);
    std::atexit(RemoveFolder);
    return g_root;
  }();
  return root;
}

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

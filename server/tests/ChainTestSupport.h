// Support for tests of the whole chain: a host binds the driver library by
// absolute path, the library starts the server, and the server's simulated body
// (the real simulator library) answers.
#pragma once

#include "FileOps.h"
#include "Ka7_Mic_Driver.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <string>

namespace ka7::testing {

// The driver library as a host binds it: by absolute path and by name.
struct MicLib {
  void* handle = nullptr;
  decltype(&MIC_SimulatorOpen) simulatorOpen = nullptr;
  decltype(&MIC_Close) close = nullptr;
  decltype(&MIC_DedicatedCommand) command = nullptr;
  decltype(&MIC_GetDeviceList) deviceList = nullptr;
  // Data sets, prepared records and their reports.
  decltype(&MIC_DataSet) dataSet = nullptr;
  decltype(&MIC_DataSetPrepare) dataSetPrepare = nullptr;
  decltype(&MIC_DataGet) dataGet = nullptr;
  decltype(&MIC_GeneralCallbackSet) generalCallbackSet = nullptr;
  // Optics metadata.
  decltype(&MIC_MetadataGet) metadataGet = nullptr;
  decltype(&MIC_MetadataSet) metadataSet = nullptr;

  MicLib() = default;
  MicLib(const MicLib&) = delete;
  MicLib& operator=(const MicLib&) = delete;
  ~MicLib() { Unload(); }

  // True when the library loads and every function above is found.
  bool Load(const std::string& path) {
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    Bind(simulatorOpen, "MIC_SimulatorOpen");
    Bind(close, "MIC_Close");
    Bind(command, "MIC_DedicatedCommand");
    Bind(deviceList, "MIC_GetDeviceList");
    Bind(dataSet, "MIC_DataSet");
    Bind(dataSetPrepare, "MIC_DataSetPrepare");
    Bind(dataGet, "MIC_DataGet");
    Bind(generalCallbackSet, "MIC_GeneralCallbackSet");
    Bind(metadataGet, "MIC_MetadataGet");
    Bind(metadataSet, "MIC_MetadataSet");
    return simulatorOpen && close && command && deviceList && dataSet && dataSetPrepare && dataGet &&
           generalCallbackSet && metadataGet && metadataSet;
  }
  void Unload() {
    if (handle) ::dlclose(handle);
    handle = nullptr;
  }

 private:
  template <typename F>
  void Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(handle, name));
  }
};

// A dedicated command by its name, the parameter as the library takes it.
inline DedicatedCommandParam NamedCommand(const char16_t* name, uint64_t param = 0) {
  DedicatedCommandParam in{};
  for (size_t i = 0; name[i] && i < 255; ++i) in.command[i] = name[i];
  in.param = param;
  return in;
}

// The environment of one chain test: the private folders and IPC prefix of a link
// test, the real simulator library, and the server gone before the folders go.
class SimulatedBodyTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // The real simulator library, not the stand-in the other process tests use;
    // the base class restores the variable afterwards.
    ::unsetenv("KA7_TEST_SIMULATOR_FILE");
  }
  void TearDown() override {
    if (lib_.handle) {
      if (opened_) lib_.close();
      lib_.Unload();
    }
    // The server may be on its way out, still writing the simulator's settings
    // files: it must be gone before the folders are removed.
    if (server_.valid() && !server_.HasEnded()) {
      server_.Signal(SIGKILL);
      EXPECT_TRUE(server_.WaitEnded(10000)) << "the server did not end";
    }
    LinkTest::TearDown();
  }

  // Binds the library, reads its device list and opens the simulated body; the
  // server the open starts is watched from then on, as pids are reused.
  // `message` holds 64 units.
  void OpenSimulatedBody(uint64_t* accessories = nullptr, char16_t* message = nullptr,
                         uint32_t** types = nullptr) {
    ASSERT_TRUE(lib_.Load(BinDir() + "/libKa7_Mic_Driver.so")) << ::dlerror();
    int32_t count = -1;
    uint32_t* list = nullptr;
    ASSERT_EQ(lib_.deviceList(&count, &list), 0);
    if (types) *types = list;
    uint64_t mounted = 0;
    char16_t text[64] = {};
    ASSERT_EQ(lib_.simulatorOpen(0, accessories ? accessories : &mounted, 64, message ? message : text), 0);
    opened_ = true;
    const uint32_t serverPid = WaitForServer(10000);
    ASSERT_NE(serverPid, 0u);
    ASSERT_EQ(server_.Open(static_cast<pid_t>(serverPid)), 0);
  }

  int Command(const char16_t* name, const void* param, void* out) {
    DedicatedCommandParam in = NamedCommand(name, reinterpret_cast<uintptr_t>(param));
    return lib_.command(&in, out);
  }

  // Every file the driver logged into in this test's data folder, one after the other.
  std::string DriverLog() const { return LogsNamed("DebugKa7Mic_"); }

  MicLib lib_;
  bool opened_ = false;
  ka7::platform::Process server_;
};

}  // namespace ka7::testing

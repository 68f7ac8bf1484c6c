// The driver library as a host process of the tests binds it: by absolute path,
// each function by name, and an open of the simulated body after the device list.
#pragma once

#include "Ka7_Mic_Driver.h"

#include <cstdint>
#include <dlfcn.h>

namespace ka7::testing {

struct HostDriverLibrary {
  void* handle = nullptr;
  decltype(&MIC_GetDeviceList) deviceList = nullptr;
  decltype(&MIC_SimulatorOpen) open = nullptr;
  decltype(&MIC_Close) close = nullptr;

  // True when the library loads and the three functions above are found.
  bool Load(const char* path) {
    handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    return handle && Bind(deviceList, "MIC_GetDeviceList") && Bind(open, "MIC_SimulatorOpen") &&
           Bind(close, "MIC_Close");
  }
  template <typename F>
  bool Bind(F& f, const char* name) {
    f = handle ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
    return f != nullptr;
  }
  // The device list, then the simulated body: MIC_SimulatorOpen's result (-1
  // when the list fails).
  int OpenSimulator() {
    int32_t count = 0;
    uint32_t* types = nullptr;
    if (deviceList(&count, &types) != 0) return -1;
    uint64_t accessories = 0;
    char16_t message[64] = {};
    return open(0, &accessories, 64, message);
  }
};

}  // namespace ka7::testing

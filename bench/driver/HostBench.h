#pragma once
// What the benchmarks of the driver library as a host sees it share: command
// names, CPU times of this and of another process, the server of a name prefix,
// medians and the private settings of a run.
#include "Ka7_Mic_Driver.h"
#include "ModulePath.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ka7::bench {

using Fn_GetDeviceList = int32_t (*)(int32_t*, uint32_t**);
using Fn_Open = int32_t (*)(int32_t, uint64_t*, uint32_t, char16_t*);
using Fn_Close = int32_t (*)();
using Fn_DedicatedCommand = int32_t (*)(DedicatedCommandParam*, void*);

inline void SetName(DedicatedCommandParam* p, const char* name) {
  std::memset(p, 0, sizeof *p);
  for (size_t i = 0; name[i] && i < 255; ++i) p->command[i] = static_cast<char16_t>(name[i]);
}

// The driver library (the one beside this program unless named), bound as a host binds it (dlopen of
// the exported functions), with the simulated body open and a binary round trip
// ready: the body is asked for its busy flag (code 0A24), which is answered at
// once, changes nothing and is counted by nobody, so only the channel is timed.
struct MicLibrary {
  void* handle = nullptr;
  Fn_GetDeviceList getList = nullptr;
  Fn_Open simOpen = nullptr;
  Fn_Close close = nullptr;
  Fn_DedicatedCommand command = nullptr;
  uint8_t query[64] = {}, sent[64] = {}, answer[64] = {};
  DedicatedCommandParam send{}, receive{};

  // `lib` empty: the library beside this program.
  bool OpenSimulated(std::string lib = {}) {
    if (lib.empty())
      lib = platform::ModuleFolderOf(reinterpret_cast<const void*>(&Anchor)) + "/libKa7_Mic_Driver.so";
    handle = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
      return false;
    }
    getList = reinterpret_cast<Fn_GetDeviceList>(::dlsym(handle, "MIC_GetDeviceList"));
    simOpen = reinterpret_cast<Fn_Open>(::dlsym(handle, "MIC_SimulatorOpen"));
    close = reinterpret_cast<Fn_Close>(::dlsym(handle, "MIC_Close"));
    command = reinterpret_cast<Fn_DedicatedCommand>(::dlsym(handle, "MIC_DedicatedCommand"));
    if (!getList || !simOpen || !close || !command) return false;
    int32_t count = 0;
    uint32_t* types = nullptr;
    uint64_t accessories = 0;
    char16_t message[64] = {};
    if (getList(&count, &types) != 0 || simOpen(0, &accessories, 64, message) != 0) {
      std::fprintf(stderr, "could not open the simulated body\n");
      return false;
    }
    query[0] = 1;
    query[2] = 0x0A;
    query[3] = 0x24;
    SetName(&send, "SEND_BINARY_DATA_TO_MIC");
    send.param = reinterpret_cast<uintptr_t>(query);
    SetName(&receive, "RECIVE_BINARY_DATA_FROM_MIC");
    receive.param = reinterpret_cast<uintptr_t>(sent);
    return true;
  }
  // After a round trip: whether the answer is the one to the packet sent.
  bool OwnAnswer() const {
    return answer[60] == sent[60] && answer[61] == sent[61] && answer[2] == sent[2] && answer[3] == sent[3];
  }
  void Close() {
    if (!handle) return;
    close();
    ::dlclose(handle);
    handle = nullptr;
  }
  // An address in this program, whose folder holds the library.
  static void Anchor() {}
};


inline double SelfCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of every live thread of another process (nanosecond run times).
inline double ProcessCpuSeconds(pid_t pid) {
  if (pid <= 0) return 0;
  double sum = 0;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    uint64_t ns = 0;
    if (std::ifstream(t.path() / "schedstat") >> ns) sum += double(ns) / 1e9;
  }
  return sum;
}

// The server of our name prefix: the OrvelKa7S process whose environment carries it.
inline pid_t ServerPid(const std::string& prefix) {
  std::error_code ec;
  const std::string wanted = "KA7_IPC_PREFIX=" + prefix;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm;
    if (!(std::ifstream(e.path() / "comm") >> comm) || comm != "OrvelKa7S") continue;
    std::ifstream env(e.path() / "environ", std::ios::binary);
    std::string item;
    while (std::getline(env, item, '\0'))
      if (item == wanted) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// Of sorted values; of an even count, the mean of the middle two.
inline double Median(const std::vector<double>& sorted) {
  if (sorted.empty()) return 0;
  const size_t half = sorted.size() / 2;
  return sorted.size() % 2 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
}

// The private settings of a run's server and hosts: logs off, or at their defaults.
inline void WriteSdkSettings(const std::string& dataHome, bool logs) {
  const std::string settings = dataHome + "/Orvel/Shared/Data/Ka7";
  std::filesystem::create_directories(settings);
  std::ofstream(settings + "/Ka7SdkSettings.ini") << (logs ? "[LOG]\r\n" : "[LOG]\r\nLog_MaxCount=0\r\n");
}

}  // namespace ka7::bench

// Binary-channel round trip (send a packet, fetch its answer) through the driver
// library, the server and the simulated body, and the time from sending a packet
// that changes a status page to the host's status callback. Loads the library the
// way a host does (dlopen of the exported functions) in private names and
// folders, with the logs off, and prints median and 99th percentile.
//   mic_channel_bench [iterations]
#include "Ka7_Mic_Driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Fn_GetDeviceList = int32_t (*)(int32_t*, uint32_t**);
using Fn_Open = int32_t (*)(int32_t, uint64_t*, uint32_t, char16_t*);
using Fn_Close = int32_t (*)();
using Fn_DedicatedCommand = int32_t (*)(DedicatedCommandParam*, void*);

std::atomic<int64_t> g_lastPage{0};

void OnStatus(const uint8_t packet[64]) {
  (void)packet;
  g_lastPage.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
}

void SetName(DedicatedCommandParam* p, const char* name) {
  std::memset(p, 0, sizeof *p);
  for (size_t i = 0; name[i] && i < 255; ++i) p->command[i] = static_cast<char16_t>(name[i]);
}

void Report(const char* what, std::vector<double> us) {
  if (us.empty()) {
    std::printf("%-40s no samples\n", what);
    return;
  }
  std::sort(us.begin(), us.end());
  const double median = us[us.size() / 2];
  const double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  std::printf("%-40s n=%zu  median %8.1f us  p99 %8.1f us  max %8.1f us\n", what, us.size(), median, p99, us.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  char tmpl[] = "/tmp/k7micbenchXXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) return 1;
  const std::string dir = made;
  ::setenv("KA7_IPC_PREFIX", ("k7m" + std::to_string(::getpid()) + "_").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  const std::string settings = dir + "/data/Orvel/Shared/Data/Ka7";
  std::filesystem::create_directories(settings);
  std::ofstream(settings + "/Ka7SdkSettings.ini") << "[LOG]\r\nLog_MaxCount=0\r\n";

  const std::string lib = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/libKa7_Mic_Driver.so";
  void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "dlopen: %s\n", ::dlerror());
    return 2;
  }
  auto getList = reinterpret_cast<Fn_GetDeviceList>(::dlsym(h, "MIC_GetDeviceList"));
  auto simOpen = reinterpret_cast<Fn_Open>(::dlsym(h, "MIC_SimulatorOpen"));
  auto closeFn = reinterpret_cast<Fn_Close>(::dlsym(h, "MIC_Close"));
  auto command = reinterpret_cast<Fn_DedicatedCommand>(::dlsym(h, "MIC_DedicatedCommand"));
  if (!getList || !simOpen || !closeFn || !command) return 3;

  int32_t count = 0;
  uint32_t* types = nullptr;
  uint64_t accessories = 0;
  char16_t message[64] = {};
  if (getList(&count, &types) != 0 || simOpen(0, &accessories, 64, message) != 0) {
    std::fprintf(stderr, "could not open the simulated body\n");
    return 4;
  }
  DedicatedCommandParam in;
  SetName(&in, "SET_STATUS_CALLBACK_FROM_MIC");
  in.param = reinterpret_cast<uintptr_t>(&OnStatus);
  if (command(&in, nullptr) != 0) return 5;

  // Code 1100 is answered at once and counted by the server, which changes status page 1.
  uint8_t packet[64] = {};
  packet[0] = 1;
  packet[2] = 0x11;
  uint8_t sent[64], answer[64];
  DedicatedCommandParam send, receive;
  SetName(&send, "SEND_BINARY_DATA_TO_MIC");
  send.param = reinterpret_cast<uintptr_t>(packet);
  SetName(&receive, "RECIVE_BINARY_DATA_FROM_MIC");
  receive.param = reinterpret_cast<uintptr_t>(sent);

  std::vector<double> roundTrip, toCallback;
  roundTrip.reserve(iterations);
  toCallback.reserve(iterations);
  int failures = 0;
  for (int i = 0; i < iterations + 50; ++i) {
    g_lastPage.store(0);
    const auto t0 = Clock::now();
    if (command(&send, sent) != 0 || command(&receive, answer) != 0) {
      ++failures;
      continue;
    }
    const auto t1 = Clock::now();
    // The page change behind this packet reaches the callback thread: wait for it, bounded.
    int64_t page = 0;
    const auto limit = t1 + std::chrono::seconds(2);
    while ((page = g_lastPage.load(std::memory_order_acquire)) == 0 && Clock::now() < limit) std::this_thread::yield();
    if (i < 50) continue;  // warm-up
    roundTrip.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    if (page != 0)
      toCallback.push_back(
          std::chrono::duration<double, std::micro>(Clock::duration(page) - t0.time_since_epoch()).count());
  }
  Report("send + receive round trip", roundTrip);
  Report("send to status callback", toCallback);
  if (failures) std::printf("failed exchanges: %d\n", failures);
  closeFn();
  ::dlclose(h);
  // The server saves the simulated body as it ends: let it go before the folder does.
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return failures ? 6 : 0;
}

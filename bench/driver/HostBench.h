#pragma once
// What the benchmarks of the driver library as a host sees it share: command
// names, CPU times of this and of another process, the server of a name prefix,
// medians and the private settings of a run.
#include "Ka7_Mic_Driver.h"

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ka7::bench {

inline void SetName(DedicatedCommandParam* p, const char* name) {
  std::memset(p, 0, sizeof *p);
  for (size_t i = 0; name[i] && i < 255; ++i) p->command[i] = static_cast<char16_t>(name[i]);
}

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

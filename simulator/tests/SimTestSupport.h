#pragma once
// Packets and helpers for the simulated body's tests.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "Process.h"
#include "SimTestEnv.h"

namespace ka7::simtest {

// How long a test waits in real time for a state that other threads bring
// about (a reply, a step, a stop): a bound for a fault, never a speed. A
// loaded machine takes seconds for a long request even in fake time.
inline constexpr int kStateWaitMs = 60000;

// Polls a condition that other threads make true, within timeoutMs.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = kStateWaitMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A host program run to its end (a child process): whether it ended in time, its
// wait status and what it wrote to the log file it was given.
struct HostRun {
  bool ended = false;
  int status = -1;
  std::string log;
};
inline std::string SelfPath() {
  char self[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
}
inline HostRun RunHost(const std::string& program, const std::vector<std::string>& args, const std::string& logFile,
                       int timeoutMs) {
  HostRun r;
  platform::Process run;
  if (platform::Process::SpawnSilent(program, args, &run) != 0) return r;
  r.ended = run.WaitEnded(timeoutMs);
  if (!r.ended) {
    run.Signal(SIGKILL);
    run.WaitEnded(5000);
  } else {
    r.status = run.WaitStatus();
  }
  if (FILE* f = std::fopen(logFile.c_str(), "r")) {
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) r.log.append(buf, got);
    std::fclose(f);
  }
  return r;
}

using Packet = std::array<uint8_t, 64>;

inline Packet MakePacket(int code, std::initializer_list<int32_t> params = {}, uint16_t seq = 1,
                         uint32_t clientId = 0) {
  Packet p{};
  p[0] = 1;
  p[2] = static_cast<uint8_t>(code >> 8);
  p[3] = static_cast<uint8_t>(code);
  int at = 6;
  for (int32_t v : params) {
    const auto u = static_cast<uint32_t>(v);
    p[at] = static_cast<uint8_t>(u >> 24);
    p[at + 1] = static_cast<uint8_t>(u >> 16);
    p[at + 2] = static_cast<uint8_t>(u >> 8);
    p[at + 3] = static_cast<uint8_t>(u);
    at += 4;
  }
  for (int i = 0; i < 4; ++i) p[52 + i] = static_cast<uint8_t>(clientId >> (24 - 8 * i));
  p[60] = static_cast<uint8_t>(seq >> 8);
  p[61] = static_cast<uint8_t>(seq);
  return p;
}

inline int32_t Value(const Packet& p, int index) {
  const uint8_t* b = p.data() + 6 + 4 * (index - 1);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                              static_cast<uint32_t>(b[2]) << 8 | b[3]);
}

inline int Code(const Packet& p) { return p[2] << 8 | p[3]; }
inline uint16_t Seq(const Packet& p) { return static_cast<uint16_t>(p[60] << 8 | p[61]); }
inline bool Accepted(const Packet& p) { return p[0] == 1 && p[1] == 0xA0; }
inline int Refusal(const Packet& p) { return (p[1] >> 4) == 0xE ? (p[1] & 0x0F) : 0; }

}  // namespace ka7::simtest

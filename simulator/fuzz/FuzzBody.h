#pragma once
// One simulated body for a whole fuzz run, on fake time so that its pauses pass
// at once, with its files in a folder of the run (removed at its end) and
// shared objects under a name prefix of its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "CommandTable.h"
#include "SimMain.h"

namespace fuzzbody {

inline std::string& Root() {
  static std::string root;
  return root;
}

inline ka7::sim::CKa7SimMain*& Held() {
  static ka7::sim::CKa7SimMain* body = nullptr;
  return body;
}

// The body's worker threads look commands up in the table: the body (and its
// threads) goes before the table's static storage does.
inline void DeleteBody() {
  delete Held();
  Held() = nullptr;
}

inline void RemoveFolder() {
  std::error_code ec;
  if (!Root().empty()) std::filesystem::remove_all(Root(), ec);
}

// The run's folder: the user's data, configuration and runtime folders below
// it, and a name prefix of the run's own for shared objects. Made once.
inline const std::string& RunFolder() {
  static const std::string& root = [] {
    char tmpl[] = "/tmp/ka7simfuzz.XXXXXX";
    Root() = ::mkdtemp(tmpl);
    const std::string& r = Root();
    for (const char* name : {"data", "run", "config"}) std::filesystem::create_directories(r + "/" + name);
    std::filesystem::permissions(r + "/run", std::filesystem::perms::owner_all);
    ::setenv("HOME", r.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (r + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (r + "/run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (r + "/config").c_str(), 1);
    ::setenv("KA7_IPC_PREFIX", ("ka7simfuzz_" + std::to_string(::getpid()) + "_").c_str(), 1);
    std::atexit(RemoveFolder);
    return r;
  }();
  return root;
}

inline ka7::sim::CKa7SimMain* Body() {
  static ka7::sim::CKa7SimMain* body = [] {
    RunFolder();
    (void)ka7::sim::CommandTable();  // built before the handler below, so destroyed after it
    auto* b = new ka7::sim::CKa7SimMain();
    Held() = b;
    std::atexit(DeleteBody);
    b->Store.Clock.UseFakeTime();
    b->ReceiveTimeoutMs = 20;
    b->Connect();
    // As a body whose settings mount the LED units: their shared block open, so
    // that any state that mounts them reaches their records.
    b->Store.Brisa.OpenSharedMemory();
    return b;
  }();
  return body;
}

// Sends one packet as the server would and takes every reply there is.
inline void Exchange(const uint8_t packet[64]) {
  ka7::sim::CKa7SimMain* body = Body();
  if (body->Send(packet) == 0) {
    uint8_t reply[64];
    while (body->Receive(reply) == 0 && body->ReplyCount() > 0) {
    }
  }
}

// A request packet of a command code with one parameter.
inline void Command(int code, int32_t parameter = 0) {
  uint8_t p[64] = {};
  p[0] = 1;
  p[2] = static_cast<uint8_t>(code >> 8);
  p[3] = static_cast<uint8_t>(code);
  const auto u = static_cast<uint32_t>(parameter);
  for (int i = 0; i < 4; ++i) p[6 + i] = static_cast<uint8_t>(u >> (24 - 8 * i));
  Exchange(p);
}

}  // namespace fuzzbody

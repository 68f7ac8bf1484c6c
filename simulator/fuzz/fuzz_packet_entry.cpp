// One simulated body for the whole run, on fake time so that its pauses pass at
// once; every input is one packet from a client (short inputs are padded with
// zeros), sent and answered as the server would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "SimMain.h"

namespace {

std::string g_root;

void RemoveFolder() {
  std::error_code ec;
  if (!g_root.empty()) std::filesystem::remove_all(g_root, ec);
}

ka7::sim::CKa7SimMain* Body() {
  static ka7::sim::CKa7SimMain* body = [] {
    // The body's files go to a folder of this run, removed at its end.
    char tmpl[] = "/tmp/ka7simfuzz.XXXXXX";
    g_root = ::mkdtemp(tmpl);
    std::filesystem::create_directories(g_root + "/data");
    std::filesystem::create_directories(g_root + "/run");
    std::filesystem::permissions(g_root + "/run", std::filesystem::perms::owner_all);
    ::setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (g_root + "/run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    ::setenv("KA7_IPC_PREFIX", ("ka7simfuzz_" + std::to_string(::getpid()) + "_").c_str(), 1);
    std::atexit(RemoveFolder);
    auto* b = new ka7::sim::CKa7SimMain();  // lives for the run: its threads end with the process
    b->Store.Clock.UseFakeTime();
    b->ReceiveTimeoutMs = 20;
    b->Connect();
    return b;
  }();
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ka7::sim::CKa7SimMain* body = Body();
  uint8_t packet[64] = {};
  std::memcpy(packet, data, size < sizeof packet ? size : sizeof packet);
  if (body->Send(packet) == 0) {
    uint8_t reply[64];
    while (body->Receive(reply) == 0 && body->ReplyCount() > 0) {
    }
  }
  return 0;
}

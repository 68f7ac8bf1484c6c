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

#include "CommandTable.h"
#include "SimMain.h"

namespace {

std::string g_root;
ka7::sim::CKa7SimMain* g_body = nullptr;

// The body's worker threads look commands up in the table: the body (and its
// threads) goes before the table's static storage does.
void DeleteBody() {
  delete g_body;
  g_body = nullptr;
}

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
    (void)ka7::sim::CommandTable();  // built before the handler below, so destroyed after it
    auto* b = new ka7::sim::CKa7SimMain();
    g_body = b;
    std::atexit(DeleteBody);
    b->Store.Clock.UseFakeTime();
    b->ReceiveTimeoutMs = 20;
    b->Connect();
    return b;
  }();
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t packet[64] = {};
  if (size > sizeof packet) return 0;  // one packet per input
  ka7::sim::CKa7SimMain* body = Body();
  std::memcpy(packet, data, size < sizeof packet ? size : sizeof packet);
  if (body->Send(packet) == 0) {
    uint8_t reply[64];
    while (body->Receive(reply) == 0 && body->ReplyCount() > 0) {
    }
  }
  return 0;
}

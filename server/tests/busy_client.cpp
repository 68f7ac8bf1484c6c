// A driver client process for the busy-lock tests; its roles are in kUsage.
#include "Event.h"
#include "OrvelDevices.h"
#include "ToolUsage.h"

#include <cstdint>
#include <cstring>
#include <string>

using namespace ka7;

namespace {

// Nothing else can set the unnamed local event, so waiting on it is a plain 60 s sleep. The ready
// event is manual-reset: once set it stays set, so a test that starts waiting late still sees it.
int Stay(const char* readyName) {
  platform::Event ready;
  if (ready.Open(readyName, platform::Event::Kind::ManualReset, true) != 0) return 6;
  ready.Set();
  platform::Event never;
  never.CreateLocal(platform::Event::Kind::ManualReset);
  never.Wait(60000);
  return 0;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: server_busy_client ROLE [READY]\n"
    "A driver client process for the busy-lock tests: it finds or starts the server beside\n"
    "it, registers and connects the simulated body (slot 0), then\n"
    "  lock READY    claims the body busy, signals READY and stays (to be killed)\n"
    "  stay READY    only signals READY and stays, keeping the server alive\n"
    "  check         reports what it sees of the body's busy flag in its exit code:\n"
    "                10 held by another client, 11 free, 12 anything else\n"
    "\"Stay\" means: until killed, or 60 s at most. Other exit codes: 2 no server,\n"
    "3 registration refused, 4 connect failed, 6 no READY event, 9 the lock failed, 64 usage.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 64);
  const std::string role = argv[1];
  // Checked before any server is started, and it makes argv[2] valid for both Stay calls below;
  // "check" takes no event name.
  if ((role == "lock" || role == "stay") && argc < 3) return Ka7Usage(kUsage, stderr, 64);
  if (role != "lock" && role != "stay" && role != "check") return Ka7Usage(kUsage, stderr, 64);
  driver::COrvelDevices devices;
  if (devices.FindOrStartServer() < 0) return 2;
  devices.StartWatch();
  if (!devices.RegisterProcess(reinterpret_cast<uintptr_t>(&devices))) return 3;
  // Returns before Connect, so this role takes part only as a registered process. `devices` stays
  // in scope for the whole wait.
  if (role == "stay") return Stay(argv[2]);
  devices.Refresh();
  if (devices.Connect(0) != 1) return 4;
  driver::COrvelDevice* dev = devices.Device(0);
  if (!dev) return 4;
  dev->busyWaitTime = 0;
  if (role == "lock") {
    if (dev->SetKa7Busy(1) != 0) return 9;
    // The busy claim is not released on this path before the wait, so a kill during it ends the
    // process with the claim still made.
    return Stay(argv[2]);
  }
  if (role == "check") {
    uint8_t record[driver::kBusyRecordSize] = {};
    dev->GetBusyInfo(record);
    int32_t flag = 0, owner = 0;
    std::memcpy(&flag, record, 4);
    std::memcpy(&owner, record + 4, 4);
    // With clientRow 5, flag 1 and owner 3 give 10; flag 1 with owner 5 (this client itself) or -1
    // stays 12; flag 0 gives 11 whatever the owner.
    int code = 12;
    if (flag == 0) code = 11;
    else if (owner >= 0 && owner != dev->clientRow) code = 10;
    devices.Close();
    return code;
  }
  return 64;
}

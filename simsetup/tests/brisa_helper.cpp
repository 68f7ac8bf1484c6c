// A second process for the LED unit block tests; its commands are in kUsage.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "BrisaSimStore.h"
#include "FileOps.h"
#include "NamedMutex.h"
#include "ToolUsage.h"

using ka7::simsetup::CBrisaSimStore;

namespace {
// The test polls for this file and goes on once it exists, so call this only after the block is
// open and any lock is held.
void Mark(const char* path, int value) {
  const std::string s = std::to_string(value);
  ka7::platform::WriteFileAtomic(path, s.data(), s.size());
}

// 600 sleeps of 100 ms give about a minute, longer than the 20 seconds the tests wait for a
// marker.
[[noreturn]] void WaitForKill() {
  // Bounded: the test kills us long before this ends.
  for (int i = 0; i < 600; ++i) ::usleep(100000);
  std::_Exit(3);
}
}  // namespace

constexpr char kUsage[] =
    "Usage: simsetup_brisa_helper COMMAND ARGS...\n"
    "A second process for the LED unit block tests. Results come back as the exit\n"
    "status; commands that stay alive write a marker file once they are ready.\n"
    "  open                   open the block; exit 10 + the open result\n"
    "  hold MARKER            open the block, write MARKER, wait to be killed\n"
    "  lock-and-wait MARKER   open the block, take its mutex, write MARKER, wait to be killed\n"
    "  set-intensity U C V    open the block, set one intensity; exit 10 + the open result\n"
    "  get-intensity U C      open the block; exit with the intensity\n"
    "Exit 2: usage.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 2) return Ka7Usage(kUsage, stderr, 2);
  const std::string cmd = argv[1];
  CBrisaSimStore store;
  // False lets the open create the block: 1 means newly made, 0 means an existing one was joined.
  const int opened = store.OpenSharedMemory(false);
  // Adding 10 keeps open results clear of statuses 2, 3 and 4: 0 becomes 10, 1 becomes 11.
  if (cmd == "open") return 10 + opened;
  if (cmd == "hold" && argc == 3) {
    Mark(argv[2], opened);
    WaitForKill();
  }
  if (cmd == "lock-and-wait" && argc == 3) {
    ka7::platform::NamedMutex m;
    if (m.Open(ka7::simsetup::kBrisaMutexName, false) != 0) return 4;
    // Never unlocked here, so the kill leaves a mutex whose owner is dead.
    m.Lock();
    Mark(argv[2], opened);
    WaitForKill();
  }
  if (cmd == "set-intensity" && argc == 5) {
    // Units count from 0, channels from 1. The value outlasts this process only while another
    // holder keeps the block.
    store.SetIntensity(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    return 10 + opened;
  }
  // An exit status keeps eight bits, so only intensities up to 255 come back whole.
  if (cmd == "get-intensity" && argc == 4) return store.GetIntensity(std::atoi(argv[2]), std::atoi(argv[3]));
  return Ka7Usage(kUsage, stderr, 2);
}

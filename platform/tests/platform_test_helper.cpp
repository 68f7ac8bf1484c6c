// A second process for the platform tests: does one thing with a shared
// object; its roles are in kUsage.
#include "Event.h"
#include "MessageWindow.h"
#include "MutexKillPoints.h"
#include "NamedMutex.h"
#include "SharedMemory.h"
#include "Process.h"
#include "ThreadPolicy.h"
#include "ToolUsage.h"

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace ka7::platform;

namespace {

// Stays 0 in every role except die-at-point, which sets it once its mutex and event are open, just
// before the first Lock.
int g_killAt = 0;
// Borrowed from a local Event in main, not owned here; while it is null, MutexKillPoint announces
// nothing.
Event* g_queued = nullptr;

}  // namespace

namespace ka7::platform {

// The kill check comes before the Set: when POINT is itself QueuedAsleep or WaitingInMutex, the
// process dies there and that call leaves the event unset.
void MutexKillPoint(MutexPoint point) {
  const int p = static_cast<int>(point);
  // SIGKILL cannot be caught, so no destructor or Unlock runs and the mutex keeps the exact state
  // it had at this point.
  if (p == g_killAt) ::raise(SIGKILL);
  if (g_queued && (point == MutexPoint::QueuedAsleep || point == MutexPoint::WaitingInMutex)) g_queued->Set();
}

}  // namespace ka7::platform

// The exit codes listed here are plain numbers in main, so change both together.
constexpr char kUsage[] =
    "Usage: platform_test_helper ROLE ARGS...\n"
    "A second process for the platform tests: does one thing with a shared object.\n"
    "  hold-mutex NAME READY_EVENT [arrival]  lock, signal READY_EVENT, then wait to be killed\n"
    "  wait-mutex NAME READY_EVENT [arrival]  signal READY_EVENT, lock, unlock: exit 0 when it got\n"
    "                                     the lock, 5 when it got it abandoned\n"
    "  die-at-point NAME POINT EVENT      (arrival order) lock and unlock twice, ending itself with\n"
    "                                     SIGKILL when the mutex reaches POINT (MutexKillPoints.h);\n"
    "                                     EVENT is set once it is queued. Exit 7: POINT never came\n"
    "  loop-mutex NAME SEGMENT            (arrival order) lock, count in the segment's first word,\n"
    "                                     unlock, forever; exit 3 when a lock is not had within 10 s\n"
    "  set-event NAME                     set a named event\n"
    "  wait-event NAME TIMEOUT_MS         exit 0 when signalled, 1 on time-out\n"
    "  send HWND MESSAGE WPARAM EXPECTED  send a window message: exit 0 when the answer is EXPECTED,\n"
    "                                     1 for another answer, 2 when none came\n"
    "  post HWND MESSAGE WPARAM           post a window message\n"
    "  wait-end-at-thread-limit MS        with no thread left to start (the user's process limit\n"
    "                                     at 1; run as root, as the user nobody), waits over an\n"
    "                                     event and a child that ends after MS: exit 0 when the wait\n"
    "                                     saw the end, 6 when a thread could still be started, 7\n"
    "                                     when the wait did not see the end\n"
    "Other exit codes: 2 or 4 an object did not open, 3 a lock failed, 64 usage.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc < 3) return Ka7Usage(kUsage, stderr, 64);
  const std::string role = argv[1];
  // Worked out for every role but used only by hold-mutex and wait-mutex. Any other text in that
  // place quietly gives Order::Any.
  const auto order = argc >= 5 && std::strcmp(argv[4], "arrival") == 0 ? NamedMutex::Order::Arrival
                                                                        : NamedMutex::Order::Any;
  if (role == "hold-mutex" && argc >= 4) {
    NamedMutex m;
    if (m.Open(argv[2], true, order) != 0) return 2;
    if (m.Lock() == NamedMutex::Status::Failed) return 3;
    // Signalled only after the lock is had, so whoever waits for READY_EVENT finds the mutex
    // already held.
    Event ready;
    if (ready.Open(argv[3], Event::Kind::ManualReset, true) != 0) return 4;
    ready.Set();
    // pause returns after a handled signal, hence the loop; the mutex is never unlocked here.
    for (;;) ::pause();
  }
  if (role == "wait-mutex" && argc >= 4) {
    NamedMutex m;
    if (m.Open(argv[2], false, order) != 0) return 2;
    Event ready;
    if (ready.Open(argv[3], Event::Kind::ManualReset, true) != 0) return 4;
    // Set before the lock, the reverse of hold-mutex: it tells that this process is about to lock,
    // not that it is already queued.
    ready.Set();
    const auto status = m.Lock(60000);
    if (status != NamedMutex::Status::Acquired && status != NamedMutex::Status::Abandoned) return 3;
    m.Unlock();
    return status == NamedMutex::Status::Abandoned ? 5 : 0;
  }
  if (role == "die-at-point" && argc >= 5) {
    NamedMutex m;
    if (m.Open(argv[2], false, NamedMutex::Order::Arrival) != 0) return 2;
    Event queued;
    if (queued.Open(argv[4], Event::Kind::ManualReset, true) != 0) return 4;
    g_queued = &queued;
    g_killAt = std::atoi(argv[3]);
    // A point that is first reached in the second round still counts; 7 is returned only after
    // both rounds.
    for (int round = 0; round < 2; ++round) {
      if (m.Lock(60000) == NamedMutex::Status::TimedOut) return 3;
      m.Unlock();
    }
    return 7;
  }
  if (role == "loop-mutex" && argc >= 4) {
    NamedMutex m;
    if (m.Open(argv[2], false, NamedMutex::Order::Arrival) != 0) return 2;
    SharedSegment counter;
    if (counter.Open(argv[3], 64, SharedSegment::Mode::OpenExisting) != 0) return 4;
    auto* count = static_cast<std::atomic<uint32_t>*>(counter.data());
    for (;;) {
      const auto status = m.Lock(10000);
      // An abandoned lock counts as had, so the loop carries on after another holder was killed.
      if (status != NamedMutex::Status::Acquired && status != NamedMutex::Status::Abandoned) return 3;
      count->fetch_add(1);
      m.Unlock();
    }
  }
  if (role == "set-event") {
    Event e;
    if (e.Open(argv[2], Event::Kind::AutoReset, false) != 0) return 2;
    e.Set();
    return 0;
  }
  if (role == "wait-event" && argc >= 4) {
    Event e;
    if (e.Open(argv[2], Event::Kind::AutoReset, true) != 0) return 2;
    return e.Wait(std::atoi(argv[3])) ? 0 : 1;
  }
  if (role == "wait-end-at-thread-limit") {
    // The child first: nothing can be started once the limit holds.
    Process child;
    // Dividing by 1000.0 keeps the fraction: 1500 becomes 1.5 and is passed to sleep as
    // "1.500000".
    const double seconds = std::atoi(argv[2]) / 1000.0;
    if (Process::Spawn("/bin/sleep", {std::to_string(seconds)}, &child) != 0) return 2;
    // Root is not bound by RLIMIT_NPROC, so the real, effective and saved ids all change before
    // the limit is set.
    if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) return 2;
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) return 2;
    std::thread probe;
    // A thread that starts means the limit does not hold and the wait below would prove nothing.
    // It must be joined, since destroying a joinable std::thread ends the program.
    if (TryStartThread(probe, [] {}) == 0) {
      probe.join();
      return 6;
    }
    Event never;
    never.CreateLocal(Event::Kind::ManualReset);
    // The event is never set, so only the child, at index 1, can end the wait with success. MS
    // must therefore stay below 30000.
    return WaitForAny({never, child}, 30000) == 1 ? 0 : 7;
  }
  if ((role == "send" || role == "post") && argc >= 5) {
    // Base 0 takes decimal, hex and octal: "16", "0x10" and "020" all give 16.
    const WindowHandle h = std::strtoull(argv[2], nullptr, 0);
    const uint32_t msg = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    const uint64_t w = std::strtoull(argv[4], nullptr, 0);
    if (role == "post") return PostWindowMessage(h, msg, w, 0) == 0 ? 0 : 1;
    int64_t result = 0;
    const int err = SendWindowMessage(h, msg, w, 0, 5000, &result);
    // No answer is kept apart from a wrong one, which exits with 1 below.
    if (err != 0) return 2;
    // Without EXPECTED the answer is compared with 0; the signed parse lets "-1" match a negative
    // answer.
    const long long expected = argc >= 6 ? std::strtoll(argv[5], nullptr, 0) : 0;
    if (result != expected) {
      std::fprintf(stderr, "answer %lld\n", static_cast<long long>(result));
      return 1;
    }
    return 0;
  }
  // Also reached by a known role with too few arguments, such as hold-mutex with only a NAME.
  return Ka7Usage(kUsage, stderr, 64);
}

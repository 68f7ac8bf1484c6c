// Request round trip and INFO wake-up through the real OrvelKa7S, against a plain
// futex and a pipe ping-pong between two processes. Runs in private names and
// folders and with the server's log switched off, so that only the link is timed.
#include "OrvelDevices.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ToolUsage.h"

using namespace ka7;

namespace {

driver::COrvelDevices* g_devices = nullptr;
driver::COrvelDevice* g_device = nullptr;

class WakeClock : public driver::COrvelMsgEvent {
 public:
  void OnServerInfo() override {
    woke.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_release);
  }
  std::atomic<int64_t> woke{0};
};
WakeClock g_wake;

// No-op request: a reply wait with nothing pending goes SEND, ACK, RES and returns at once.
void BM_LinkRoundTripNoOp(benchmark::State& state) {
  uint8_t reply[64];
  for (auto _ : state) {
    int16_t seq = 0;
    g_device->LockExchange(10000);
    const bool ok = g_device->Request(link::kRequestWaitReply, nullptr, 64, &seq, 10000) && g_device->Response(reply, 64);
    g_device->UnlockExchange();
    if (!ok) state.SkipWithError("exchange failed");
  }
}

// From sending a request that raises a server event (a software trigger) to the
// INFO thread's wake-up.
void BM_ServerEventToInfoWake(benchmark::State& state) {
  char answer[64];
  for (auto _ : state) {
    g_wake.woke.store(0);
    const auto t0 = std::chrono::steady_clock::now();
    if (!g_device->SendServerCommand("SetSoftwareTrigger(0,1,0)", answer, sizeof answer, 10000))
      state.SkipWithError("command failed");
    int64_t woke;
    while ((woke = g_wake.woke.load(std::memory_order_acquire)) == 0) {
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::duration(woke) - t0.time_since_epoch()).count());
  }
}

// The same request's own round trip, to subtract from the wake time.
void BM_SoftwareTriggerRoundTrip(benchmark::State& state) {
  char answer[64];
  for (auto _ : state)
    if (!g_device->SendServerCommand("SetSoftwareTrigger(0,1,0)", answer, sizeof answer, 10000))
      state.SkipWithError("command failed");
}

platform::Event g_ping, g_pong;
void BM_FutexPingPong(benchmark::State& state) {
  for (auto _ : state) {
    g_ping.Set();
    g_pong.Wait(10000);
  }
}

int g_toChild[2], g_toParent[2];
void BM_PipePingPong(benchmark::State& state) {
  char c = 'x';
  for (auto _ : state) {
    if (::write(g_toChild[1], &c, 1) != 1 || ::read(g_toParent[0], &c, 1) != 1) state.SkipWithError("pipe");
  }
}

BENCHMARK(BM_LinkRoundTripNoOp)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SoftwareTriggerRoundTrip)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ServerEventToInfoWake)->UseManualTime()->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_FutexPingPong)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_PipePingPong)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

constexpr char kUsage[] =
    "Usage: link_bench [Google Benchmark options]\n"
    "A request round trip through OrvelKa7S (started here in private folders and names) against a\n"
    "futex and a pipe ping-pong between two processes. The options are Google Benchmark's:\n\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) {
    Ka7Usage(kUsage, stdout, 0);
    benchmark::PrintDefaultHelp();
    return 0;
  }
  char tmpl[] = "/tmp/k7benchXXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  ::setenv("KA7_IPC_PREFIX", ("k7b" + std::to_string(::getpid()) + "_").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  const std::string settings = dir + "/data/Orvel/Shared/Data/Ka7";
  std::system(("mkdir -p '" + settings + "'").c_str());
  std::ofstream(settings + "/Ka7SdkSettings.ini") << "[LOG]\r\nLog_MaxCount=0\r\n";

  // The echo process of the ping-pong baselines.
  g_ping.Open("bench_ping", platform::Event::Kind::AutoReset, true);
  g_pong.Open("bench_pong", platform::Event::Kind::AutoReset, true);
  if (::pipe(g_toChild) != 0 || ::pipe(g_toParent) != 0) return 1;
  const pid_t futexChild = ::fork();
  if (futexChild == 0) {
    for (;;) {
      if (!g_ping.Wait(-1)) ::_exit(0);  // killed at the end
      g_pong.Set();
    }
  }
  const pid_t pipeChild = ::fork();
  if (pipeChild == 0) {
    char c;
    while (::read(g_toChild[0], &c, 1) == 1)
      if (::write(g_toParent[1], &c, 1) != 1) break;
    ::_exit(0);
  }

  driver::COrvelDevices devices;
  if (devices.FindOrStartServer() < 0) return 2;
  devices.StartWatch();
  devices.RegisterProcess(1);
  devices.Refresh();
  if (devices.Connect(0) != 1) return 3;
  g_devices = &devices;
  g_device = devices.Device(0);
  g_device->owner = &g_wake;

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_device->owner = nullptr;
  ::kill(futexChild, SIGKILL);
  ::kill(pipeChild, SIGKILL);
  ::waitpid(futexChild, nullptr, 0);
  ::waitpid(pipeChild, nullptr, 0);
  int64_t answer = 0;
  platform::SendWindowMessage(devices.window(), link::KA7_DEVICE_MSG_QUIT, 0, 0, 5000, &answer);
  devices.Close();
  std::system(("rm -rf '" + dir + "'; rm -f /dev/shm/k7b" + std::to_string(::getpid()) + "_*").c_str());
  return 0;
}

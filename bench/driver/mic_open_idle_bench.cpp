// What a host waits for at its open and what it costs while it does nothing:
// MIC_SimulatorOpen of one host that starts the server and the simulated body,
// of eight hosts opening at once while no server of their name prefix runs,
// and the threads an open host starts per second while it makes no call. The
// threads are counted in this program's own process, where pthread_create is
// passed through a counter, so that threads that start and end between two
// looks are counted too. Logs at their default level, as a user has them.
// Loads the library the way a host does (dlopen of the exported functions),
// by default the one beside this program; --lib names another build's, so that
// builds are compared by one run of one program.
//   mic_open_idle_bench [--lib LIBRARY] [ROUNDS] [IDLE_SECONDS]
#include "Event.h"
#include "HostBench.h"
#include "ModulePath.h"
#include "Process.h"
#include "ProcessInfo.h"
#include "SharedMemory.h"
#include "ToolUsage.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<long> g_threadStarts{0};

}  // namespace

// Every thread this process starts, the library's included, comes through here.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "pthread_create"));
  g_threadStarts.fetch_add(1, std::memory_order_relaxed);
  return next(thread, attr, start, arg);
}

namespace {

using namespace ka7::bench;
using Clock = std::chrono::steady_clock;
using ka7::platform::Event;

constexpr int kWaitMs = 30000;  // every wait of the benchmark has this bound
constexpr int kHosts = 8;

std::string g_lib;

std::string EventName(const std::string& what, int i = 0) { return "Global\\K7IDLE_" + what + "_" + std::to_string(i); }

void RemoveEvents(int count) {
  for (const char* what : {"READY", "GO"})
    for (int i = 0; i < count; ++i) ka7::platform::SharedSegment::Unlink(EventName(what, i));
}

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// One of the hosts opening at once: times its own open, writes it to its file.
int Opener(int index, const char* file) {
  Event ready, go;
  if (ready.Open(EventName("READY", index), Event::Kind::ManualReset, false) != 0 ||
      go.Open(EventName("GO"), Event::Kind::ManualReset, false) != 0)
    return 2;
  ready.Set();
  if (!go.Wait(kWaitMs)) return 3;
  const auto t0 = Clock::now();
  MicLibrary host;
  const bool opened = host.OpenSimulated(g_lib);
  const double ms = MsSince(t0);
  host.Close();
  if (!opened) return 4;
  std::ofstream(file) << ms << "\n";
  return 0;
}

// Opens of kHosts processes started together, each once it has bound its events.
std::vector<double> OpensAtOnce(const std::string& dir) {
  Event go;
  go.Open(EventName("GO"), Event::Kind::ManualReset, true);
  go.Reset();
  std::vector<std::unique_ptr<ka7::platform::Process>> hosts;
  std::vector<std::unique_ptr<Event>> ready;
  for (int i = 0; i < kHosts; ++i) {
    ready.push_back(std::make_unique<Event>());
    ready.back()->Open(EventName("READY", i), Event::Kind::ManualReset, true);
    ready.back()->Reset();
    hosts.push_back(std::make_unique<ka7::platform::Process>());
    ka7::platform::Process::Spawn(ka7::platform::ExecutablePath(),
                                  {"--lib", g_lib, "--open", std::to_string(i), dir + "/open_" + std::to_string(i)},
                                  hosts.back().get());
  }
  for (auto& r : ready) r->Wait(kWaitMs);
  go.Set();
  std::vector<double> ms;
  for (int i = 0; i < kHosts; ++i) {
    auto& h = *hosts[static_cast<size_t>(i)];
    if (!h.WaitEnded(kWaitMs) || h.WaitStatus() != 0) {
      std::fprintf(stderr, "host %d did not open\n", i);
      continue;
    }
    double v = 0;
    if (std::ifstream(dir + "/open_" + std::to_string(i)) >> v) ms.push_back(v);
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

// Waits (bounded) until no server of the current name prefix runs: the next
// round starts from cold.
void AwaitNoServer() {
  const std::string prefix = std::getenv("KA7_IPC_PREFIX");
  const auto until = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (ServerPid(prefix) != 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

size_t LiveThreads() {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: mic_open_idle_bench [--lib LIBRARY] [ROUNDS] [IDLE_SECONDS]\n"
    "MIC_SimulatorOpen of one host starting the server, of eight hosts opening at once on no\n"
    "server, and the threads an open host starts per second while it makes no call; logs at\n"
    "their default level. Each figure the median of its rounds.\n"
    "  --lib LIBRARY  the driver library to load (default: the one beside this program; its\n"
    "                 server and simulated body are those beside it)\n"
    "  ROUNDS         rounds, each on a server of its own (1 to 15, default 3)\n"
    "  IDLE_SECONDS   how long the open host is left idle in each round (1 to 60, default 5)\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  g_lib = ka7::platform::ModuleFolderOf(reinterpret_cast<const void*>(&main)) + "/libKa7_Mic_Driver.so";
  if (argc >= 3 && std::strcmp(argv[1], "--lib") == 0) {
    g_lib = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc == 4 && std::strcmp(argv[1], "--open") == 0) return Opener(std::atoi(argv[2]), argv[3]);
  const int rounds = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 15) : 3;
  const int idleSeconds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 60) : 5;

  char tmpl[] = "/tmp/k7idlebenchXXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) return 1;
  const std::string dir = made;
  const std::string prefix = "k7i" + std::to_string(ka7::platform::CurrentProcessId());
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  WriteSdkSettings(dir + "/data", true);
  std::printf("library %s\n", g_lib.c_str());

  std::vector<double> one, eight, perSecond;
  std::vector<double> threadsLive;
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    ::setenv("KA7_IPC_PREFIX", (prefix + "e" + std::to_string(round) + "_").c_str(), 1);
    const std::vector<double> opens = OpensAtOnce(dir);
    RemoveEvents(kHosts);
    if (opens.size() == kHosts) eight.push_back(Median(opens));
    else ++failed;
    AwaitNoServer();

    ::setenv("KA7_IPC_PREFIX", (prefix + "o" + std::to_string(round) + "_").c_str(), 1);
    const auto t0 = Clock::now();
    MicLibrary host;
    if (!host.OpenSimulated(g_lib)) {
      ++failed;
      host.Close();
      continue;
    }
    one.push_back(MsSince(t0));
    // Idle: no call, the library's own threads at work as they are while a host waits.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = g_threadStarts.load();
    const auto idle0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const long starts = g_threadStarts.load() - before;
    perSecond.push_back(double(starts) / (MsSince(idle0) / 1000.0));
    threadsLive.push_back(double(LiveThreads()));
    host.Close();
    AwaitNoServer();
  }
  for (auto* v : {&one, &eight, &perSecond, &threadsLive}) std::sort(v->begin(), v->end());
  std::printf("%-48s %8.1f ms\n", "open, one host starting the server", Median(one));
  std::printf("%-48s %8.1f ms (median of the hosts' medians)\n", "open, 8 hosts at once", Median(eight));
  std::printf("%-48s %8.2f\n", "idle open host: threads started per second", Median(perSecond));
  std::printf("%-48s %8.0f\n", "idle open host: threads alive", Median(threadsLive));
  std::printf("rounds %d, failed %d\n", rounds, failed);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return failed ? 6 : 0;
}

// Binary-channel round trip (send a packet, fetch its answer) through the driver
// library, the server and the simulated body, with 1, 2 and 8 host processes at
// once (any count up to 8, the host processes the server serves; others are
// refused), with each host's share of the round trips; and the same through the string
// path (a text query and its text answer). Each series runs in host processes
// of its own on a server of its own, once with the logs off and once with the
// logs at their default level, in turns over a few rounds (each figure the
// median of its rounds). Also the time from sending a packet that changes a
// status page to the host's status callback, in such series too; and, as the floors of the same
// run, a futex ping-pong between two processes (the cross-process wake-up every
// hop of the chain is built on), once with sleeping waits and once with waits
// that first spin (as the channel once waited). Each figure carries the CPU time
// of every process taking part (the hosts, the pong side, the server with the
// simulated body) per round trip; the multi-host runs the round trips of all
// hosts per second. With one host it also counts the context switches of every
// thread of the host and of the server per round trip (the floor has one sleep
// per side). First, what a host waits for before any of that: MIC_SimulatorOpen
// of one host that starts the server and the simulated body, and of eight hosts
// opening at once while no server of their name prefix runs yet.
// Loads the library the way a host does (dlopen of the exported functions), in
// private names and folders; prints median and 99th percentile and their ratios
// to the floor, and the logged series' ratios to those without logs; last the
// round trips, per path, that lost their answer or brought back another's.
//   mic_channel_bench [iterations] [client counts, e.g. 1,2,8] [rounds, default 3]
#include "Event.h"
#include "HostBench.h"
#include "Ka7_Mic_Driver.h"
#include "ModulePath.h"
#include "ToolUsage.h"
#include "Process.h"
#include "ProcessInfo.h"
#include "SharedMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ka7::bench;
using Clock = std::chrono::steady_clock;
using ka7::platform::Event;

constexpr int kWarmUp = 50;
constexpr int kFloorSpinUs = 50;
constexpr int kWaitMs = 30000;  // every wait of the benchmark has this bound
// The server serves the hosts of eight processes; a ninth is refused at its open.
constexpr int kMaxHosts = 8;

std::atomic<int64_t> g_lastPage{0};

// Round trips that did not bring their own answer back.
struct Failures {
  int lost = 0;   // an error instead of the answer
  int wrong = 0;  // the answer to another packet
  int other = 0;  // a host that did not start or end as it should
  int total() const { return lost + wrong + other; }
};

void OnStatus(const uint8_t packet[64]) {
  (void)packet;
  g_lastPage.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
}

struct Stats {
  size_t n = 0;
  double median = 0, p99 = 0, max = 0;
  size_t over1ms = 0, over10ms = 0, over100ms = 0;
  double cpuUsPerTrip = 0;  // CPU time of every process taking part, per round trip
  double perSecond = 0;     // round trips of all hosts per second
  // Of several hosts: the round trips per second of the slowest host and of the
  // median one, and the lowest share (slowest / median) of the rounds.
  double lowestHost = 0, medianHost = 0, lowestShare = 0;
};

double ChildrenCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Context switches of every thread of a process, summed by thread name: a
// voluntary one is a sleep (each costs a wake-up), a forced one a preemption.
struct Switches {
  uint64_t voluntary = 0, forced = 0;
};
using SwitchesByThread = std::map<std::string, Switches>;

SwitchesByThread ThreadSwitches(pid_t pid) {
  SwitchesByThread out;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::string name;
    std::getline(std::ifstream(t.path() / "comm"), name);
    std::ifstream status(t.path() / "status");
    Switches& s = out[name];
    std::string key;
    uint64_t value = 0;
    while (status >> key) {
      if (key == "voluntary_ctxt_switches:" && status >> value) s.voluntary += value;
      else if (key == "nonvoluntary_ctxt_switches:" && status >> value) s.forced += value;
    }
  }
  return out;
}

// What each thread of a process did per round trip between two counts (threads
// with fewer than 0.01 switches per trip left out).
void ReportSwitches(const char* who, const SwitchesByThread& before, const SwitchesByThread& after, uint64_t trips) {
  if (trips == 0) return;
  std::printf("%-44s", who);
  double total = 0;
  for (const auto& [name, a] : after) {
    Switches b;
    if (auto it = before.find(name); it != before.end()) b = it->second;
    const double v = double(a.voluntary - b.voluntary) / double(trips);
    const double f = double(a.forced - b.forced) / double(trips);
    total += v;
    if (v + f >= 0.01) std::printf("  %s %.2f/%.2f", name.c_str(), v, f);
  }
  std::printf("   (sleeps/preemptions per trip; %.2f sleeps)\n", total);
}

Stats Summarize(std::vector<double> us) {
  Stats s;
  if (us.empty()) return s;
  std::sort(us.begin(), us.end());
  s.n = us.size();
  s.median = Median(us);
  s.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  s.max = us.back();
  for (double v : us) {
    s.over1ms += v > 1000;
    s.over10ms += v > 10000;
    s.over100ms += v > 100000;
  }
  return s;
}

void Report(const std::string& what, const Stats& s, const Stats* floor) {
  if (s.n == 0) {
    std::printf("%-44s no samples\n", what.c_str());
    return;
  }
  std::printf("%-44s n=%-6zu median %8.1f us  p99 %8.1f us  max %9.1f us", what.c_str(), s.n, s.median, s.p99, s.max);
  if (s.cpuUsPerTrip > 0) std::printf("  cpu %6.1f us/trip", s.cpuUsPerTrip);
  if (s.perSecond > 0) std::printf("  %8.0f trips/s", s.perSecond);
  if (floor && floor->median > 0)
    std::printf("   ratio median %6.1fx  p99 %6.1fx", s.median / floor->median, s.p99 / floor->median);
  if (floor && floor->cpuUsPerTrip > 0 && s.cpuUsPerTrip > 0) std::printf("  cpu %5.1fx", s.cpuUsPerTrip / floor->cpuUsPerTrip);
  if (s.over1ms) std::printf("   over 1/10/100 ms: %zu/%zu/%zu", s.over1ms, s.over10ms, s.over100ms);
  std::printf("\n");
}

std::string EventName(const std::string& what, int i = 0) { return "Global\\K7BENCH_" + what + "_" + std::to_string(i); }

// The benchmark's own events go with it: every run used to leave their names in /dev/shm.
void RemoveEvents(std::initializer_list<const char*> whats, int count) {
  for (const char* what : whats)
    for (int i = 0; i < count; ++i) ka7::platform::SharedSegment::Unlink(EventName(what, i));
}

// The driver library as a host binds it.
struct Host : MicLibrary {
  uint8_t counted[64] = {};
  DedicatedCommandParam sendCounted{}, text{};
  // The string path: two text queries asked in turn whose answers differ, so
  // that the answer to the other one is told from the own.
  static constexpr const char16_t* kTextQueries[2] = {u"0A24", u"0B00"};
  std::u16string expected[2];
  char16_t reply[512] = {};
  int nextText = 0;

  bool Open() {
    if (!OpenSimulated()) return false;
    // Code 1100 (an objective record, refused for position 0) is answered at once and
    // counted by the server, which changes the status area every host watches: the
    // callback time is taken with it. Every host re-reads its objective records then.
    counted[0] = 1;
    counted[2] = 0x11;
    SetName(&sendCounted, "SEND_BINARY_DATA_TO_MIC");
    sendCounted.param = reinterpret_cast<uintptr_t>(counted);
    SetName(&text, "GET_USER_COMMAND");
    for (int i = 0; i < 2; ++i) {
      if (!AskText(i)) {
        std::fprintf(stderr, "the text query %d was not answered\n", i);
        return false;
      }
      expected[i] = reply;
    }
    if (expected[0] == expected[1]) {
      std::fprintf(stderr, "the two text queries have the same answer: crossed answers would not show\n");
      return false;
    }
    return true;
  }
  bool AskText(int i) {
    text.param = reinterpret_cast<uintptr_t>(kTextQueries[i]);
    reply[0] = 0;
    return command(&text, reply) == 0;
  }
  // A round trip's outcome: its own answer, an error (a lost answer), or the
  // answer to another packet.
  enum Outcome { kAnswered, kLost, kWrong };
  Outcome Trip(bool strings = false) {
    if (strings) {
      const int i = nextText;
      nextText ^= 1;
      if (!AskText(i)) return kLost;
      return expected[i] == reply ? kAnswered : kWrong;
    }
    if (!RoundTrip()) return kLost;
    return OwnAnswer() ? kAnswered : kWrong;
  }
  bool RoundTrip(bool countedCode = false) {
    return command(countedCode ? &sendCounted : &send, sent) == 0 && command(&receive, answer) == 0;
  }
};

// The other side of the floor: answers every ping with a pong, waiting with a
// spin of `spinUs` first (0: sleeping at once).
int Pong(int rounds, int spinUs) {
  Event ping, pong;
  if (ping.Open(EventName("PING"), Event::Kind::AutoReset, false) != 0 ||
      pong.Open(EventName("PONG"), Event::Kind::AutoReset, false) != 0)
    return 2;
  for (int i = 0; i < rounds; ++i) {
    if (!ping.WaitSpinning(kWaitMs, spinUs)) return 3;
    pong.Set();
  }
  return 0;
}

Stats Floor(int rounds, int spinUs) {
  Event ping, pong;
  ping.Open(EventName("PING"), Event::Kind::AutoReset, true);
  pong.Open(EventName("PONG"), Event::Kind::AutoReset, true);
  ping.Reset();
  pong.Reset();
  ka7::platform::Process child;
  if (ka7::platform::Process::Spawn(ka7::platform::ExecutablePath(),
                                    {"--pong", std::to_string(rounds), std::to_string(spinUs)}, &child) != 0)
    return {};
  // The child's whole life is counted (its start is small beside the rounds).
  const double cpu0 = SelfCpuSeconds(), children0 = ChildrenCpuSeconds();
  std::vector<double> us;
  us.reserve(static_cast<size_t>(rounds));
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    ping.Set();
    if (!pong.WaitSpinning(kWaitMs, spinUs)) break;
    if (i >= kWarmUp) us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  const double self = SelfCpuSeconds() - cpu0;
  child.WaitEnded(kWaitMs);
  child.WaitStatus();
  const double other = ChildrenCpuSeconds() - children0;
  Stats s = Summarize(us);
  if (rounds > 0) s.cpuUsPerTrip = (self + other) * 1e6 / rounds;
  return s;
}

// Another host of a multi-client run: round trips from "go" until "stop".
int Client(int index, const char* file, bool strings) {
  Event ready, go, stop;
  if (ready.Open(EventName("READY", index), Event::Kind::ManualReset, false) != 0 ||
      go.Open(EventName("GO"), Event::Kind::ManualReset, false) != 0 ||
      stop.Open(EventName("STOP"), Event::Kind::ManualReset, false) != 0)
    return 2;
  Host host;
  if (!host.Open()) return 3;
  ready.Set();
  Failures failures;
  uint64_t trips = 0;
  double cpu = 0;
  if (go.Wait(kWaitMs)) {
    const double cpu0 = SelfCpuSeconds();
    const auto limit = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!stop.IsSet() && Clock::now() < limit) {
      switch (host.Trip(strings)) {
        case Host::kAnswered: ++trips; break;
        case Host::kLost: ++failures.lost; break;
        case Host::kWrong: ++failures.wrong; break;
      }
    }
    cpu = SelfCpuSeconds() - cpu0;
  }
  std::ofstream(file) << trips << " " << cpu << " " << failures.lost << " " << failures.wrong << "\n";
  host.Close();
  return 0;
}

// One of the hosts opening at once: times its own open, writes it to its file.
int Opener(int index, const char* file) {
  Event ready, go;
  if (ready.Open(EventName("OPENREADY", index), Event::Kind::ManualReset, false) != 0 ||
      go.Open(EventName("OPENGO"), Event::Kind::ManualReset, false) != 0)
    return 2;
  ready.Set();
  if (!go.Wait(kWaitMs)) return 3;
  const auto t0 = Clock::now();
  Host host;
  const bool opened = host.Open();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  host.Close();
  if (!opened) return 4;
  std::ofstream(file) << ms << "\n";
  return 0;
}

// Host processes of this program, one per index from `first` to `last`, each
// started with its role's arguments; returns once each has set its ready event.
using Processes = std::vector<std::unique_ptr<ka7::platform::Process>>;
Processes StartHosts(const char* readyName, int first, int last,
                     const std::function<std::vector<std::string>(int)>& arguments) {
  Processes hosts;
  std::vector<std::unique_ptr<Event>> ready;
  for (int i = first; i <= last; ++i) {
    ready.push_back(std::make_unique<Event>());
    ready.back()->Open(EventName(readyName, i), Event::Kind::ManualReset, true);
    ready.back()->Reset();
    hosts.push_back(std::make_unique<ka7::platform::Process>());
    ka7::platform::Process::Spawn(ka7::platform::ExecutablePath(), arguments(i), hosts.back().get());
  }
  for (auto& r : ready) r->Wait(kWaitMs);
  return hosts;
}

// Opens of `hosts` processes started together (after each has bound its events).
std::vector<double> OpensAtOnce(int hosts, const std::string& dir) {
  Event go;
  go.Open(EventName("OPENGO"), Event::Kind::ManualReset, true);
  go.Reset();
  const Processes openers = StartHosts("OPENREADY", 0, hosts - 1, [&](int i) {
    return std::vector<std::string>{"--open", std::to_string(i), dir + "/open_" + std::to_string(i)};
  });
  go.Set();
  std::vector<double> ms;
  for (int i = 0; i < hosts; ++i) {
    if (!openers[static_cast<size_t>(i)]->WaitEnded(kWaitMs) || openers[static_cast<size_t>(i)]->WaitStatus() != 0) {
      std::fprintf(stderr, "host %d did not open\n", i);
      continue;
    }
    double v = 0;
    if (std::ifstream(dir + "/open_" + std::to_string(i)) >> v) ms.push_back(v);
  }
  std::sort(ms.begin(), ms.end());
  return ms;
}

// Round trips of this host while clients - 1 other hosts do the same; the CPU
// time of all hosts and the server over the same window, and the round trips of
// all hosts per second. `strings`: through the string path.
// With one host, `label` not empty: its context switches are printed.
Stats RoundTrips(Host& host, int iterations, int clients, bool strings, pid_t server, const std::string& dir,
                 Failures* failures, const std::string& label) {
  Event go, stop;
  go.Open(EventName("GO"), Event::Kind::ManualReset, true);
  stop.Open(EventName("STOP"), Event::Kind::ManualReset, true);
  go.Reset();
  stop.Reset();
  const Processes others = StartHosts("READY", 1, clients - 1, [&](int i) {
    return std::vector<std::string>{"--client", std::to_string(i), dir + "/client_" + std::to_string(i),
                                    strings ? "s" : "b"};
  });
  for (int i = 0; i < kWarmUp; ++i)
    if (const Host::Outcome o = host.Trip(strings); o != Host::kAnswered)
      ++(o == Host::kLost ? failures->lost : failures->wrong);
  const double self0 = SelfCpuSeconds(), server0 = ProcessCpuSeconds(server);
  const SwitchesByThread host0 = ThreadSwitches(::getpid()), serverSwitches0 = ThreadSwitches(server);
  const auto start = Clock::now();
  go.Set();
  std::vector<double> us;
  us.reserve(static_cast<size_t>(iterations));
  for (int i = 0; i < iterations; ++i) {
    const auto t0 = Clock::now();
    const Host::Outcome o = host.Trip(strings);
    if (o != Host::kAnswered) {
      ++(o == Host::kLost ? failures->lost : failures->wrong);
      continue;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  stop.Set();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double self = SelfCpuSeconds() - self0, serverCpu = ProcessCpuSeconds(server) - server0;
  if (clients == 1 && !label.empty()) {
    // Where the wake-ups of a round trip go: the floor has one sleep per side.
    ReportSwitches(("  context switches, this host" + label).c_str(), host0, ThreadSwitches(::getpid()), us.size());
    ReportSwitches(("  context switches, server and body" + label).c_str(), serverSwitches0, ThreadSwitches(server),
                   us.size());
  }
  double othersCpu = 0;
  uint64_t trips = us.size();
  std::vector<double> hostTrips{double(us.size())};
  for (int i = 1; i < clients; ++i) {
    auto& p = others[static_cast<size_t>(i - 1)];
    if (!p->WaitEnded(kWaitMs)) {
      std::fprintf(stderr, "a client did not end\n");
      ++failures->other;
      continue;
    }
    if (p->WaitStatus() != 0) ++failures->other;
    uint64_t n = 0;
    double cpu = 0;
    int lost = 0, wrong = 0;
    if (std::ifstream(dir + "/client_" + std::to_string(i)) >> n >> cpu >> lost >> wrong) {
      trips += n, othersCpu += cpu;
      hostTrips.push_back(double(n));
      failures->lost += lost, failures->wrong += wrong;
    }
  }
  Stats s = Summarize(us);
  if (trips > 0) s.cpuUsPerTrip = (self + serverCpu + othersCpu) * 1e6 / double(trips);
  if (seconds > 0) s.perSecond = double(trips) / seconds;
  if (clients > 1 && seconds > 0) {
    // Each host's own rate over the same window: a share of the service.
    std::sort(hostTrips.begin(), hostTrips.end());
    s.lowestHost = hostTrips.front() / seconds;
    s.medianHost = Median(hostTrips) / seconds;
    s.lowestShare = s.medianHost > 0 ? s.lowestHost / s.medianHost : 0;
  }
  return s;
}

// From sending the packet to the callback with the page it changed.
Stats ToCallback(Host& host, int iterations, Failures* failures) {
  DedicatedCommandParam in;
  SetName(&in, "SET_STATUS_CALLBACK_FROM_MIC");
  in.param = reinterpret_cast<uintptr_t>(&OnStatus);
  if (host.command(&in, nullptr) != 0) return {};
  std::vector<double> us;
  for (int i = 0; i < iterations + kWarmUp; ++i) {
    g_lastPage.store(0);
    const auto t0 = Clock::now();
    if (!host.RoundTrip(true)) {
      ++failures->lost;
      continue;
    }
    int64_t page = 0;
    const auto limit = Clock::now() + std::chrono::seconds(2);
    while ((page = g_lastPage.load(std::memory_order_acquire)) == 0 && Clock::now() < limit) std::this_thread::yield();
    if (i >= kWarmUp && page != 0)
      us.push_back(std::chrono::duration<double, std::micro>(Clock::duration(page) - t0.time_since_epoch()).count());
  }
  SetName(&in, "SET_STATUS_CALLBACK_FROM_MIC");
  in.param = 0;
  host.command(&in, nullptr);
  return Summarize(us);
}

// "1,2,8": every count from 1 to kMaxHosts is served; anything else is refused
// (an empty list).
std::vector<int> ClientCounts(const char* text) {
  std::vector<int> out;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) {
    char* end = nullptr;
    const long n = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || n < 1 || n > kMaxHosts) {
      std::fprintf(stderr, "mic_channel_bench: host count \"%s\" refused: a list of counts from 1 to %d\n",
                   item.c_str(), kMaxHosts);
      return {};
    }
    out.push_back(static_cast<int>(n));
  }
  return out;
}

// The round trips of one series: a host of its own (this program again, with a
// server of its own, the logs off or at their default level as its settings
// say), which writes its figures to `file`. `kind`: 'b' binary, 's' the string
// path, 'c' from a send to the status callback (one host).
int SeriesHost(int iterations, int clients, char kind, bool logs, bool showSwitches, const char* file) {
  Host host;
  if (!host.Open()) return 3;
  Failures failures;
  const pid_t server = ServerPid(std::getenv("KA7_IPC_PREFIX") ? std::getenv("KA7_IPC_PREFIX") : "");
  const std::string dir = std::filesystem::path(file).parent_path().string();
  const Stats s = kind == 'c' ? ToCallback(host, iterations, &failures)
                              : RoundTrips(host, iterations, clients, kind == 's', server, dir, &failures,
                                           showSwitches ? (logs ? ", logs at level 10" : ", logs off") : "");
  std::ofstream(file) << s.n << " " << s.median << " " << s.p99 << " " << s.max << " " << s.over1ms << " "
                      << s.over10ms << " " << s.over100ms << " " << s.cpuUsPerTrip << " " << s.perSecond << " "
                      << s.lowestHost << " " << s.medianHost << " " << s.lowestShare << " " << failures.lost << " " << failures.wrong << " " << failures.other << "\n";
  host.Close();
  RemoveEvents({"GO", "STOP", "READY"}, kMaxHosts);
  return 0;
}

// Runs SeriesHost in a child with names of its own and the folders of the logs
// asked for: the series with and without logs start alike.
Stats Series(int iterations, int clients, char kind, bool logs, bool showSwitches, const std::string& dir,
             const std::string& prefix, Failures* failures) {
  std::fflush(stdout);
  const std::string file = dir + "/series_result";
  std::filesystem::remove(file);
  ka7::platform::Process child;
  const std::string keepPrefix = std::getenv("KA7_IPC_PREFIX"), keepData = std::getenv("XDG_DATA_HOME");
  // A server of its own each time: the last run's may still be ending.
  static int run = 0;
  ::setenv("KA7_IPC_PREFIX", (prefix + "g" + std::to_string(++run) + "_").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + (logs ? "/logged" : "/data")).c_str(), 1);
  const int spawned = ka7::platform::Process::Spawn(
      ka7::platform::ExecutablePath(),
      {"--series", std::to_string(iterations), std::to_string(clients), std::string(1, kind), logs ? "l" : "n",
       showSwitches ? "w" : "-", file},
      &child);
  ::setenv("KA7_IPC_PREFIX", keepPrefix.c_str(), 1);
  ::setenv("XDG_DATA_HOME", keepData.c_str(), 1);
  Stats s;
  if (spawned != 0 || !child.WaitEnded(kWaitMs * 4) || child.WaitStatus() != 0) {
    std::fprintf(stderr, "the host of a series did not run to its end\n");
    ++failures->other;
    return s;
  }
  int lost = 0, wrong = 0, other = 0;
  if (std::ifstream(file) >> s.n >> s.median >> s.p99 >> s.max >> s.over1ms >> s.over10ms >> s.over100ms >>
      s.cpuUsPerTrip >> s.perSecond >> s.lowestHost >> s.medianHost >> s.lowestShare >> lost >> wrong >> other) {
    failures->lost += lost, failures->wrong += wrong, failures->other += other;
  } else {
    ++failures->other;
  }
  return s;
}

// Each figure the median of the rounds' (the failed rounds left out).
Stats MedianOfRounds(const std::vector<Stats>& rounds) {
  std::vector<const Stats*> ran;
  for (const Stats& r : rounds)
    if (r.n > 0) ran.push_back(&r);
  Stats s;
  if (ran.empty()) return s;
  const auto median = [&](auto field) {
    std::vector<double> v;
    for (const Stats* r : ran) v.push_back(double(r->*field));
    std::sort(v.begin(), v.end());
    return Median(v);
  };
  s.n = ran.front()->n;
  s.median = median(&Stats::median);
  s.p99 = median(&Stats::p99);
  s.max = median(&Stats::max);
  s.cpuUsPerTrip = median(&Stats::cpuUsPerTrip);
  s.perSecond = median(&Stats::perSecond);
  s.over1ms = static_cast<size_t>(median(&Stats::over1ms));
  s.over10ms = static_cast<size_t>(median(&Stats::over10ms));
  s.over100ms = static_cast<size_t>(median(&Stats::over100ms));
  s.lowestHost = median(&Stats::lowestHost);
  s.medianHost = median(&Stats::medianHost);
  // The worst round's share: a host starved once is not hidden by the others.
  s.lowestShare = (*std::min_element(ran.begin(), ran.end(), [](const Stats* a, const Stats* b) {
                    return a->lowestShare < b->lowestShare;
                  }))->lowestShare;
  return s;
}

// The logged run beside the one without logs.
void ReportLogged(const std::string& what, const Stats& logged, const Stats& off, const Stats& floor) {
  Report(what + ", logs at level 10", logged, &floor);
  if (logged.n == 0 || off.n == 0 || off.median <= 0 || off.cpuUsPerTrip <= 0) return;
  std::printf("%-44s logs at level 10 against logs off: median %.2fx  cpu %.2fx\n", "", logged.median / off.median,
              logged.cpuUsPerTrip / off.cpuUsPerTrip);
}

}  // namespace

constexpr char kUsage[] =
    "Usage: mic_channel_bench [ITERATIONS] [HOSTS] [ROUNDS]\n"
    "The driver's binary round trip through the server to the simulated body, as host processes see\n"
    "it, against two futex ping-pong floors: first the MIC_SimulatorOpen times, then per host count\n"
    "the median, p99, maximum and CPU per round trip, logs off and at the default level side by side.\n"
    "  ITERATIONS  round trips per host and series (at least 100, default 2000)\n"
    "  HOSTS       host counts, comma-separated, each 1 to 8 (default 1,2,8)\n"
    "  ROUNDS      rounds of each series, taken in turn (1 to 15, default 3)\n"
    "Exit status 6 when an answer was lost or belonged to another packet.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc == 4 && std::strcmp(argv[1], "--pong") == 0) return Pong(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc == 5 && std::strcmp(argv[1], "--client") == 0)
    return Client(std::atoi(argv[2]), argv[3], std::strcmp(argv[4], "s") == 0);
  if (argc == 8 && std::strcmp(argv[1], "--series") == 0)
    return SeriesHost(std::atoi(argv[2]), std::atoi(argv[3]), argv[4][0],
                      std::strcmp(argv[5], "l") == 0, std::strcmp(argv[6], "w") == 0, argv[7]);
  if (argc == 4 && std::strcmp(argv[1], "--open") == 0) return Opener(std::atoi(argv[2]), argv[3]);
  const int iterations = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
  const std::vector<int> counts = ClientCounts(argc > 2 ? argv[2] : "1,2,8");
  if (counts.empty()) return 2;
  const int rounds = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 15) : 3;

  char tmpl[] = "/tmp/k7micbenchXXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) return 1;
  const std::string dir = made;
  const std::string prefix = "k7m" + std::to_string(ka7::platform::CurrentProcessId());
  ::setenv("KA7_IPC_PREFIX", (prefix + "_").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  WriteSdkSettings(dir + "/data", false);
  WriteSdkSettings(dir + "/logged", true);
  // KA7_BENCH_KEEP_LOGS=1 keeps the folder with the logged runs' logs, to see where time goes.
  const bool keepLogs = std::getenv("KA7_BENCH_KEEP_LOGS") != nullptr;

  // The opens first, while no server of these names runs.
  const auto open0 = Clock::now();
  Host host;
  if (!host.Open()) return 4;
  std::printf("%-44s %8.1f ms\n", "open, one host starting the server",
              std::chrono::duration<double, std::milli>(Clock::now() - open0).count());
  // A body opened before has its settings files: what an open costs from then on.
  ::setenv("KA7_IPC_PREFIX", (prefix + "l_").c_str(), 1);
  const std::vector<double> later = OpensAtOnce(1, dir);
  RemoveEvents({"OPENGO", "OPENREADY"}, 1);
  if (later.empty())
    std::printf("%-44s none opened\n", "open, one host, settings files there");
  else
    std::printf("%-44s %8.1f ms\n", "open, one host, settings files there", later.front());
  ::setenv("KA7_IPC_PREFIX", (prefix + "o_").c_str(), 1);
  const std::vector<double> opens = OpensAtOnce(8, dir);
  RemoveEvents({"OPENGO", "OPENREADY"}, 8);
  ::setenv("KA7_IPC_PREFIX", (prefix + "_").c_str(), 1);
  if (opens.empty())
    std::printf("%-44s none opened\n", "open, 8 hosts at once");
  else
    std::printf("%-44s n=%-6zu median %8.1f ms  max %8.1f ms\n", "open, 8 hosts at once", opens.size(),
                Median(opens), opens.back());

  // The channel's own waits sleep at once; the spinning floor shows what a spin
  // of 50 us before sleeping would buy, and cost.
  const Stats floor = Floor(iterations + kWarmUp, 0);
  Report("floor: futex ping-pong, sleeping waits", floor, nullptr);
  const Stats spinning = Floor(iterations + kWarmUp, kFloorSpinUs);
  Report("floor: ping-pong, spin 50 us, then sleep", spinning, &floor);

  Failures binary, strings;
  for (const bool text : {false, true}) {
    Failures* failures = text ? &strings : &binary;
    double oneHost = 0;
    for (int clients : counts) {
      const std::string what = std::string(text ? "text query round trip, " : "send + receive round trip, ") +
                               std::to_string(clients) + (clients == 1 ? " host" : " hosts");
      // The series with and without logs take turns, so that a passing load on
      // the machine meets both alike; each figure is the median of its rounds.
      std::vector<Stats> offRounds, loggedRounds;
      for (int round = 0; round < rounds; ++round)
        for (const bool logs : {round % 2 == 1, round % 2 == 0})
          (logs ? loggedRounds : offRounds)
              .push_back(Series(iterations, clients, text ? 's' : 'b', logs, round == 0, dir, prefix, failures));
      const Stats off = MedianOfRounds(offRounds), logged = MedianOfRounds(loggedRounds);
      Report(what, off, &floor);
      if (clients == 1) oneHost = off.perSecond;
      else if (oneHost > 0) std::printf("%-44s %.2f of one host's round trips per second\n", "", off.perSecond / oneHost);
      if (clients > 1)
        std::printf("%-44s per host: slowest %.0f, median %.0f trips/s; slowest/median %.2f (worst round %.2f)%s\n", "",
                    off.lowestHost, off.medianHost, off.medianHost > 0 ? off.lowestHost / off.medianHost : 0,
                    off.lowestShare, off.lowestShare < 0.5 ? "  UNFAIR: a host below half the median" : "");
      ReportLogged(what, logged, off, floor);
    }
  }
  {
    // As the round trips: logs off and at their default level in turns, each
    // on a server of its own; the figure is the median of the rounds'.
    std::vector<Stats> offRounds, loggedRounds;
    for (int round = 0; round < rounds; ++round)
      for (const bool logs : {round % 2 == 1, round % 2 == 0})
        (logs ? loggedRounds : offRounds).push_back(Series(iterations, 1, 'c', logs, false, dir, prefix, &binary));
    const Stats off = MedianOfRounds(offRounds), logged = MedianOfRounds(loggedRounds);
    Report("send to status callback", off, &floor);
    ReportLogged("send to status callback", logged, off, floor);
  }
  for (const bool text : {false, true}) {
    const Failures& f = text ? strings : binary;
    std::printf("%s: lost answers: %d, answers to another packet: %d, hosts that failed: %d\n",
                text ? "string path" : "binary path", f.lost, f.wrong, f.other);
  }
  host.Close();
  RemoveEvents({"GO", "STOP", "PING", "PONG", "READY"}, kMaxHosts);
  // The server saves the simulated body as it ends: let it go before the folder does.
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  std::error_code ignored;
  if (keepLogs)
    std::printf("logs kept in %s\n", dir.c_str());
  else
    std::filesystem::remove_all(dir, ignored);
  return binary.total() + strings.total() ? 6 : 0;
}

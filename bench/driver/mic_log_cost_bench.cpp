// What the logs cost a host program, seen from outside: host processes that
// load the driver library as any host does and call MIC_DedicatedCommand in a
// loop (a packet sent to the simulated body, its answer fetched: one round
// trip), once with the logs off and once at their default level, in turns over
// a few rounds, each series on a server of its own. Prints per series the
// median round trip (the median of the hosts' medians) and the CPU time of
// every process taking part (the hosts with their log writers, the server with
// its log writer and the simulated body) per round trip, and the logged series'
// ratios to those without logs. Pin it to see a steady figure:
//   taskset -c 0,1 mic_log_cost_bench [trips per host, default 20000] [hosts, default 1] [rounds, default 3]
// One host in this process, with the settings its environment gives (for
// instruction counts under callgrind, which follows the server it starts):
//   mic_log_cost_bench --host TRIPS
#include "HostBench.h"
#include "Ka7_Mic_Driver.h"
#include "ToolUsage.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ka7::bench;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 200;
constexpr int kWaitMs = 60000;  // every wait has this bound

// A host: one round trip sends the busy-flag query and fetches its answer.
struct Host : MicLibrary {
  bool Open() { return OpenSimulated(); }
  // True when the answer is the own one.
  bool Trip() { return command(&send, sent) == 0 && command(&receive, answer) == 0 && OwnAnswer(); }
};

// What one host measured.
struct Result {
  double medianUs = 0;
  double cpuSeconds = 0;  // of the host process over its round trips
  long trips = 0, failed = 0;
};

bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, kWaitMs) <= 0) return false;
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

Result Loop(Host& host, long trips) {
  Result r;
  std::vector<double> us;
  us.reserve(static_cast<size_t>(trips));
  const double cpu0 = SelfCpuSeconds();
  for (long i = 0; i < trips; ++i) {
    const auto t0 = Clock::now();
    if (!host.Trip()) {
      ++r.failed;
      continue;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  r.cpuSeconds = SelfCpuSeconds() - cpu0;
  r.trips = static_cast<long>(us.size());
  std::sort(us.begin(), us.end());
  r.medianUs = Median(us);
  return r;
}

// A host of a series: opens, says so, waits for "go", runs its round trips,
// reports them and closes when told (so that the server's CPU time is read
// while every host still holds it).
int HostProcess(long trips, int ready, int go, int result, int done) {
  Host host;
  const bool opened = host.Open();
  for (int i = 0; opened && i < kWarmUp; ++i) host.Trip();
  const char state = opened ? 'r' : 'f';
  WriteAll(ready, &state, 1);
  char c = 0;
  if (!opened || !ReadAll(go, &c, 1)) return 3;
  const Result r = Loop(host, trips);
  WriteAll(result, &r, sizeof r);
  ReadAll(done, &c, 1);
  host.Close();
  return 0;
}

struct Series {
  double medianUs = 0, cpuUsPerTrip = 0;
  long trips = 0, failed = 0;
  bool ok = false;
};

// `hosts` host processes on a server of their own (the first one starts it)
// with the data folder `dataHome`.
Series RunSeries(long trips, int hosts, const std::string& dataHome, const std::string& prefix) {
  Series s;
  ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  ::setenv("KA7_IPC_PREFIX", prefix.c_str(), 1);
  int ready[2], go[2], result[2], done[2];
  if (::pipe(ready) != 0 || ::pipe(go) != 0 || ::pipe(result) != 0 || ::pipe(done) != 0) return s;
  std::vector<pid_t> children;
  for (int i = 0; i < hosts; ++i) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) _exit(HostProcess(trips, ready[1], go[0], result[1], done[0]));
    if (pid > 0) children.push_back(pid);
  }
  bool allReady = children.size() == static_cast<size_t>(hosts);
  for (size_t i = 0; allReady && i < children.size(); ++i) {
    char state = 0;
    allReady = ReadAll(ready[0], &state, 1) && state == 'r';
  }
  const pid_t server = allReady ? ServerPid(prefix) : 0;
  if (allReady && server > 0) {
    const double server0 = ProcessCpuSeconds(server);
    const std::string go1(children.size(), 'g');
    WriteAll(go[1], go1.data(), go1.size());
    std::vector<double> medians;
    double cpu = 0;
    bool all = true;
    for (size_t i = 0; i < children.size(); ++i) {
      Result r;
      if (!ReadAll(result[0], &r, sizeof r)) {
        all = false;
        break;
      }
      medians.push_back(r.medianUs);
      cpu += r.cpuSeconds;
      s.trips += r.trips;
      s.failed += r.failed;
    }
    cpu += ProcessCpuSeconds(server) - server0;
    std::sort(medians.begin(), medians.end());
    s.medianUs = Median(medians);
    if (s.trips > 0) s.cpuUsPerTrip = cpu * 1e6 / double(s.trips);
    s.ok = all && s.trips > 0;
  } else {
    std::fprintf(stderr, "the hosts of a series did not open%s\n", allReady ? " (no server found)" : "");
  }
  const std::string done1(children.size(), 'd');
  WriteAll(done[1], done1.data(), done1.size());
  for (int fd : {ready[0], ready[1], go[0], go[1], result[0], result[1], done[0], done[1]}) ::close(fd);
  // Each host ends by itself once told; one that hangs is not waited for past the bound.
  const auto limit = Clock::now() + std::chrono::milliseconds(kWaitMs);
  for (pid_t pid : children) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > limit) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        s.ok = false;
        break;
      }
      ::usleep(10000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) s.ok = false;
  }
  // The server ends once its last host has gone; give it the moment before the next series.
  for (int i = 0; i < 300 && ServerPid(prefix) != 0; ++i) ::usleep(10000);
  return s;
}

void Print(const char* what, const std::vector<Series>& rounds, double* median, double* cpu) {
  std::vector<double> m, c;
  long failed = 0;
  for (const Series& s : rounds)
    if (s.ok) m.push_back(s.medianUs), c.push_back(s.cpuUsPerTrip), failed += s.failed;
  std::sort(m.begin(), m.end());
  std::sort(c.begin(), c.end());
  *median = Median(m);
  *cpu = Median(c);
  std::printf("%-18s rounds %zu  median %7.1f us  cpu %7.1f us/trip  failed trips %ld  (per round:", what, m.size(),
              *median, *cpu, failed);
  for (const Series& s : rounds) std::printf(" %.1f/%.1f", s.medianUs, s.cpuUsPerTrip);
  std::printf(")\n");
}

}  // namespace

constexpr char kUsage[] =
    "Usage: mic_log_cost_bench [TRIPS] [HOSTS] [ROUNDS]\n"
    "       mic_log_cost_bench --host TRIPS\n"
    "What the logs cost a host program: host processes call MIC_DedicatedCommand in a loop, logs off\n"
    "and at the default level in turns, each series on a server of its own; prints the median round\n"
    "trip, the CPU time of every process per round trip and the logged series' ratios.\n"
    "  TRIPS   round trips per host (at least 100, default 20000)\n"
    "  HOSTS   host processes (1 to 8, default 1)\n"
    "  ROUNDS  rounds of each series (1 to 15, default 3)\n"
    "  --host TRIPS  one host in this process, with the settings its environment gives\n"
    "Pin it for a steady figure: taskset -c 0,1 mic_log_cost_bench ...\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (argc == 3 && std::strcmp(argv[1], "--host") == 0) {
    Host host;
    if (!host.Open()) return 3;
    for (int i = 0; i < kWarmUp; ++i) host.Trip();
    const Result r = Loop(host, std::max(1L, std::atol(argv[2])));
    host.Close();
    std::printf("trips %ld  failed %ld  median %.1f us  host cpu %.1f us/trip\n", r.trips, r.failed, r.medianUs,
                r.trips ? r.cpuSeconds * 1e6 / double(r.trips) : 0.0);
    return r.failed ? 6 : 0;
  }
  const long trips = argc > 1 ? std::max(100L, std::atol(argv[1])) : 20000;
  const int hosts = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 8) : 1;
  const int rounds = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 15) : 3;
  char tmpl[] = "/tmp/k7logcostXXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) return 1;
  const std::string dir = made;
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  WriteSdkSettings(dir + "/off", false);
  WriteSdkSettings(dir + "/logged", true);
  double load[3] = {};
  if (::getloadavg(load, 3) == 3) std::printf("load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf("%ld round trips per host, %d host%s, %d rounds\n", trips, hosts, hosts == 1 ? "" : "s", rounds);
  std::vector<Series> off, logged;
  const std::string prefix = "k7lc" + std::to_string(::getpid());
  int run = 0;
  for (int round = 0; round < rounds; ++round)
    // In turns, so that a passing load meets both alike.
    for (const bool logs : {round % 2 == 1, round % 2 == 0}) {
      const std::string p = prefix + "_" + std::to_string(++run) + "_";
      (logs ? logged : off).push_back(RunSeries(trips, hosts, dir + (logs ? "/logged" : "/off"), p));
    }
  double offMedian = 0, offCpu = 0, logMedian = 0, logCpu = 0;
  Print("logs off", off, &offMedian, &offCpu);
  Print("logs at level 10", logged, &logMedian, &logCpu);
  if (offMedian > 0 && offCpu > 0)
    std::printf("logs at level 10 against logs off: median %.2fx  cpu %.2fx\n", logMedian / offMedian, logCpu / offCpu);
  if (::getloadavg(load, 3) == 3) std::printf("load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::error_code ignored;
  if (std::getenv("KA7_BENCH_KEEP_LOGS"))
    std::printf("logs kept in %s\n", dir.c_str());
  else
    std::filesystem::remove_all(dir, ignored);
  bool ok = true;
  for (const auto* list : {&off, &logged})
    for (const Series& s : *list) ok = ok && s.ok && s.failed == 0;
  return ok ? 0 : 6;
}

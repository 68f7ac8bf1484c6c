// Start-up of the control program as a user meets it: Ka7Control started with
// the settings scripts/run-control writes (the USB link, the simulated body
// allowed) until its home pad shows the connected body. Each run starts the
// program in private folders and shared-object names, inside a network
// namespace of its own (the camera search would otherwise reach the machine's
// interfaces), and reads the steps from the program's own log:
//   window  the main window built and the connection boot begun
//   open    the body opened through the driver library (server and simulated
//           body started: MIC_SimulatorOpen); with the USB link the open is
//           begun while the window is built, so this is what is left of it
//   queries the connection sequence answered (accessories, metadata, data)
//   pad     the forms refreshed with the body's records: the connected home pad
// Run 1 is a first start (the data folders are made, the simulated body writes
// its sample files); the later runs start as a user's next day does.
//   startup_bench [runs, default 5]
#include "ModulePath.h"
#include "Process.h"
#include "ProgramStart.h"
#include "ToolUsage.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr int kConnectLimitMs = 60000;  // a start that takes longer counts as failed
constexpr int kEndLimitMs = 15000;

struct Step {
  const char* name;
  const char* marker;  // the log line that ends the step
};
constexpr Step kSteps[] = {
    {"window", "Boot connect start"},
    {"open", "CommandSock: connected."},
    {"queries", "MainWindow::MicConnected"},
    {"pad", "MainWindow::MicConnected: forms refreshed"},
};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

// Milliseconds since the epoch of a log line's "yyyy-MM-dd hh:mm:ss.zzz" (local time), or -1.
int64_t LineTimeMs(const std::string& line) {
  std::tm tm{};
  int ms = 0;
  if (line.size() < 23 || std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                      &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return t < 0 ? -1 : int64_t{t} * 1000 + ms;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// The time of each step's marker line, -1 while it has not come.
std::vector<int64_t> StepTimes(const fs::path& log) {
  std::vector<int64_t> at(kStepCount, -1);
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (int i = 0; i < kStepCount; ++i) {
      if (at[i] >= 0) continue;
      const std::string& marker = kSteps[i].marker;
      // The marker begins the line's text (the first such line counts).
      if (line.size() >= marker.size() + 24 && line.compare(24, marker.size(), marker) == 0) at[i] = LineTimeMs(line);
    }
  }
  return at;
}

struct Run {
  bool ok = false;
  std::vector<double> stepMs;  // each step's own time
  double totalMs = 0;
  std::string why;
};

Run StartOnce(const std::string& bin, const fs::path& logFolder, const fs::path& oldLog) {
  Run run;
  const int64_t t0 = NowMs();
  ka7::platform::Process child;
  if (!ka7bench::StartProgram(bin, &child)) {
    run.why = "could not start the program";
    return run;
  }
  std::vector<int64_t> at(kStepCount, -1);
  fs::path log;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  while (std::chrono::steady_clock::now() < limit) {
    if (child.WaitEnded(50)) {
      run.why = "the program ended before it connected";
      break;
    }
    if (log.empty() || log == oldLog) log = ka7bench::NewestLog(logFolder);
    if (log.empty() || log == oldLog) continue;
    at = StepTimes(log);
    if (at.back() >= 0) break;
  }
  ka7bench::EndProgram(child, kEndLimitMs);
  if (at.back() < 0) {
    if (run.why.empty()) run.why = "no connected home pad within " + std::to_string(kConnectLimitMs / 1000) + " s";
    return run;
  }
  int64_t before = t0;
  for (int i = 0; i < kStepCount; ++i) {
    const int64_t t = at[i] >= 0 ? at[i] : before;
    run.stepMs.push_back(double(std::max<int64_t>(0, t - before)));
    before = t;
  }
  run.totalMs = double(at.back() - t0);
  run.ok = true;
  return run;
}

// Of an even count, the mean of the middle two.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t half = v.size() / 2;
  return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: startup_bench [RUNS]\n"
    "Starts Ka7Control /Unlimited RUNS times (2 to 50, default 5) on the simulated body, each time in\n"
    "private folders and names inside a network namespace of its own (needs `unshare -n`: root), and\n"
    "prints per run the milliseconds of each step to the connected home pad (window, open, queries,\n"
    "pad), then the median of the runs after the first.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  const int runs = argc > 1 ? std::clamp(std::atoi(argv[1]), 2, 50) : 5;
  {
    ka7::platform::Process probe;
    if (ka7::platform::Process::SpawnSilent("/usr/bin/unshare", {"-n", "true"}, &probe) != 0 ||
        !probe.WaitEnded(kEndLimitMs) || probe.WaitStatus() != 0) {
      std::fprintf(stderr, "startup_bench: needs `unshare -n` (root): the program's camera search must not reach "
                           "the machine's network interfaces\n");
      return 2;
    }
  }
  const std::string bin = fs::path(ka7::platform::ExecutablePath()).parent_path().string();
  const std::string program = bin + "/Ka7Control";
  if (::access(program.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "startup_bench: %s is not built\n", program.c_str());
    return 2;
  }
  char tmpl[] = "/tmp/k7startXXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) return 2;
  const fs::path dir = made;
  const fs::path logFolder = ka7bench::MakeNewUserFolders(dir);
  ka7bench::UseFolders(dir, "k7s" + std::to_string(::getpid()) + "_");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::printf("Ka7Control /Unlimited to the connected home pad on the simulated body, %d runs; ms per step "
              "(window: main window built; open: what is left of MIC_SimulatorOpen, begun with the window; queries: the "
              "connection sequence; pad: the forms refreshed)\n",
              runs);
  std::vector<Run> done;
  fs::path previous;
  for (int i = 0; i < runs; ++i) {
    const Run r = StartOnce(bin, logFolder, previous);
    previous = ka7bench::NewestLog(logFolder);
    std::printf("run %d%-13s", i + 1, i == 0 ? " (first start)" : "");
    if (!r.ok) {
      std::printf("  failed: %s\n", r.why.c_str());
    } else {
      for (int s = 0; s < kStepCount; ++s) std::printf("  %s %7.0f", kSteps[s].name, r.stepMs[s]);
      std::printf("  total %7.0f ms\n", r.totalMs);
    }
    std::fflush(stdout);
    done.push_back(r);
    // The server ends after its last client; the next run starts without one.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  std::vector<std::vector<double>> steps(kStepCount);
  std::vector<double> totals;
  for (size_t i = 1; i < done.size(); ++i) {
    if (!done[i].ok) continue;
    for (int s = 0; s < kStepCount; ++s) steps[s].push_back(done[i].stepMs[s]);
    totals.push_back(done[i].totalMs);
  }
  int failed = 0;
  for (const Run& r : done) failed += r.ok ? 0 : 1;
  if (!totals.empty()) {
    std::printf("median of runs 2..%d%-2s", runs, "");
    for (int s = 0; s < kStepCount; ++s) std::printf("  %s %7.0f", kSteps[s].name, Median(steps[s]));
    std::printf("  total %7.0f ms  (max %.0f ms)\n", Median(totals), *std::max_element(totals.begin(), totals.end()));
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return failed ? 1 : 0;
}

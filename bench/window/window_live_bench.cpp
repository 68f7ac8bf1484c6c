// Whether the control program's window lives while the body works, seen from
// outside the program as a user sees it, so that any build's bin folder can be
// measured by the same tool and builds compared in one run.
//
// Each run starts Ka7Control /Unlimited on the simulated body over the USB
// link (the README's run, logs at their default level) on an X server of the
// bench's own, with a tablet position 4 mm to the side, and taps the real
// buttons through XTest: XYZ, Memory, Tablet, T1, Yes; then Close and Home at
// once. Two cases: a slowed stage (Sim_StageTravelRate=2000: the move takes
// 20 s) and the stage at its normal rate (the move takes about 150 ms).
//
// Repaints are seen by exposure: every 20 ms the bench maps a small window of
// its own over a corner of the program's window and takes it away, which
// leaves the corner to be drawn again by the program (the X server keeps no
// copy of a covered window), and watches the screen until the program has
// drawn it. Measured from the Yes to the end of the move and 2 s more:
//   gap      the longest span between two repaints of the window
//   expose   the longest wait of an exposed corner for its repaint
//   home     the time from the tap on Home to the home pad shown
#include "ModulePath.h"
#include "Process.h"
#include "ProgramStart.h"
#include "ToolUsage.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStartLimitMs = 60000;  // a start, a tap's answer or an end that takes longer counts as failed
constexpr int kTapLimitMs = 120000;   // the old build answers a tap only once the move has ended
constexpr int kEndLimitMs = 20000;
constexpr int kProbeEveryMs = 20;
constexpr int kProbeSize = 16;
constexpr int kSlowRate = 2000;      // 0.1 um a second: 200 um/s
constexpr int kTargetX = 40000;      // 4 mm: 20 s at the slow rate
constexpr int kAfterMoveMs = 2000;
constexpr unsigned long kProbeColour = 0xff00ff;

double MsSince(Clock::time_point t0, Clock::time_point t = Clock::now()) {
  return std::chrono::duration<double, std::milli>(t - t0).count();
}

bool WaitUntil(int limitMs, const std::function<bool()>& done, int sliceMs = 2) {
  const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
  }
  return done();
}

// The button centres on the program's 1024x695 window and its dialogs, which
// the X server without a window manager places at the same spots each time.
struct Point {
  int x, y;
};
constexpr Point kHomeTab{94, 24}, kXyzTab{258, 24}, kMemory{716, 72}, kTablet{815, 102}, kRowT1{627, 161},
    kYes{676, 479}, kClose{529, 638};
// The home tab's underline and spots of the home pad: all as first drawn
// once the program is connected means the home pad shows.
constexpr std::array<Point, 6> kHomeSpots{{{94, 45}, {258, 45}, {526, 160}, {742, 180}, {850, 520}, {640, 620}}};
// The exposed corner: the bottom left of the window, which no dialog covers.
constexpr Point kProbeAt{4, 676};

class Screen {
 public:
  bool Open() {
    d_ = XOpenDisplay(nullptr);
    if (!d_) return false;
    // A window may go between the listing and the look at it: not an end.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    root_ = DefaultRootWindow(d_);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = kProbeColour;
    probe_ = XCreateWindow(d_, root_, kProbeAt.x, kProbeAt.y, kProbeSize, kProbeSize, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XSync(d_, False);
    // XTest from its library (libXtst, which xdotool brings), declared here:
    // its headers are not needed for two calls.
    xtst_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (xtst_) {
      fakeMotion_ = reinterpret_cast<FakeMotion>(::dlsym(xtst_, "XTestFakeMotionEvent"));
      fakeButton_ = reinterpret_cast<FakeButton>(::dlsym(xtst_, "XTestFakeButtonEvent"));
    }
    return fakeMotion_ && fakeButton_;
  }
  ~Screen() {
    if (d_) XCloseDisplay(d_);
    if (xtst_) ::dlclose(xtst_);
  }
  unsigned long Pixel(Point p) {
    XImage* im = XGetImage(d_, root_, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    if (!im) return 0;
    const unsigned long v = XGetPixel(im, 0, 0) & 0xffffff;
    XDestroyImage(im);
    return v;
  }
  // Whether any of the corner's pixels still shows the probe.
  bool ProbeShows() {
    XImage* im = XGetImage(d_, root_, kProbeAt.x, kProbeAt.y, kProbeSize, kProbeSize, AllPlanes, ZPixmap);
    if (!im) return false;
    bool shows = false;
    for (int y = 0; y < kProbeSize && !shows; y += 3)
      for (int x = 0; x < kProbeSize && !shows; x += 3) shows = (XGetPixel(im, x, y) & 0xffffff) == kProbeColour;
    XDestroyImage(im);
    return shows;
  }
  void MapProbe(bool on) {
    if (on) {
      XMapRaised(d_, probe_);
    } else {
      XUnmapWindow(d_, probe_);
    }
    XSync(d_, False);
  }
  // A tap as the X server's own pointer gives it (XTest), sent once this returns.
  bool Tap(Point p) {
    if (!fakeMotion_ || !fakeButton_) return false;
    fakeMotion_(d_, -1, p.x, p.y, 0);
    fakeButton_(d_, 1, True, 0);
    fakeButton_(d_, 1, False, 0);
    XSync(d_, False);
    return true;
  }
  // The mapped top-level windows but the probe.
  int MappedWindows(bool* mainShown) {
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    int mapped = 0;
    *mainShown = false;
    if (!XQueryTree(d_, root_, &r, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      if (children[i] == probe_) continue;
      XWindowAttributes a;
      if (!XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable) continue;
      ++mapped;
      if (a.x == 0 && a.y == 0 && a.width == 1024 && a.height == 695) *mainShown = true;
    }
    if (children) XFree(children);
    return mapped;
  }

 private:
  using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
  using FakeButton = int (*)(Display*, unsigned, Bool, unsigned long);
  Display* d_ = nullptr;
  Window root_ = 0, probe_ = 0;
  void* xtst_ = nullptr;
  FakeMotion fakeMotion_ = nullptr;
  FakeButton fakeButton_ = nullptr;
};

struct Result {
  bool ok = false;
  std::string why;
  double gapMs = 0, gapAtMs = 0, exposeMaxMs = 0, exposeMedianMs = 0, closeMs = 0, homeMs = 0;
  double homeTapMs = 0;  // from the Yes
  bool homeInMove = false;  // tapped before the move ended
  int probes = 0;
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// `key=value` in `[section]`, replacing the key's line there or adding it.
std::string SetIniKey(const std::string& text, const std::string& section, const std::string& key,
                      const std::string& value) {
  std::istringstream in(text);
  std::string line, out, eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  bool inSection = false, done = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      if (inSection && !done) out += key + "=" + value + eol, done = true;
      inSection = line == "[" + section + "]";
    } else if (inSection && !done && line.rfind(key + "=", 0) == 0) {
      out += key + "=" + value + eol;
      done = true;
      continue;
    }
    out += line + eol;
  }
  if (inSection && !done) out += key + "=" + value + eol, done = true;
  if (!done) out += "[" + section + "]" + eol + key + "=" + value + eol;
  return out;
}

bool Connected(const fs::path& logFolder) {
  const fs::path log = ka7bench::NewestLog(logFolder);
  return !log.empty() && ReadFile(log).find("MainWindow::MicConnected: forms refreshed") != std::string::npos;
}

// Whether a server of `bin` still runs (it ends after its last client).
bool ServerRuns(const std::string& bin) {
  const std::string server = bin + "/OrvelKa7S";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::error_code ignored;
    if (fs::read_symlink(e.path() / "exe", ignored).string() == server) return true;
  }
  return false;
}

class Program {
 public:
  bool Start(const std::string& bin, const fs::path& dir) {
    ka7bench::UseFolders(dir, "k7wl" + std::to_string(::getpid()) + "_" + std::to_string(++starts_) + "_");
    return ka7bench::StartProgram(bin, &child_);
  }
  bool Ended() const { return child_.HasEnded(); }
  // Ends the program and waits for its server, so that the next run's
  // files are not written by this one's.
  void End(const std::string& bin) {
    if (!child_.valid()) return;
    ka7bench::EndProgram(child_, kEndLimitMs);
    child_.Close();
    WaitUntil(kEndLimitMs, [&] { return !ServerRuns(bin); }, 50);
  }

 private:
  ka7::platform::Process child_;
  int starts_ = 0;
};

// The data folders of a first start: the program's settings and the
// simulated body's sample files, written by `bin` itself.
bool FirstStart(const std::string& bin, const fs::path& dir, std::string* why) {
  const fs::path settings = ka7bench::MakeNewUserFolders(dir);
  Program p;
  if (!p.Start(bin, dir)) return *why = "could not start the program", false;
  const bool connected = WaitUntil(kStartLimitMs, [&] { return Connected(settings) || p.Ended(); }, 50) &&
                         Connected(settings);
  p.End(bin);
  if (!connected) return *why = "the first start did not connect", false;
  for (const auto& e : fs::directory_iterator(settings))
    if (e.path().extension() == ".log") fs::remove(e.path());
  return true;
}

Result RunOnce(const std::string& bin, const fs::path& firstStart, const fs::path& dir, bool slow) {
  Result r;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::copy(firstStart, dir, fs::copy_options::recursive, ec);
  if (ec) return r.why = "could not copy the data folders: " + ec.message(), r;
  const fs::path settings = dir / "data" / "Orvel" / "Ka7 Control" / "ka7control.ini";
  WriteFile(settings, SetIniKey(ReadFile(settings), "MEMORY", "XYZ", "1, -999999, " + std::to_string(kTargetX) + ", 0"));
  const fs::path sim = dir / "data" / "Orvel" / "Shared" / "Data" / "Ka7" / "Sim" / "Ka7Simulator.ini";
  if (!fs::exists(sim)) return r.why = "the simulated body wrote no Ka7Simulator.ini", r;
  if (slow)
    WriteFile(sim, SetIniKey(ReadFile(sim), "---STAGE_CONTROL---", "Sim_StageTravelRate", std::to_string(kSlowRate)));

  Screen screen;
  if (!screen.Open()) return r.why = "no X display or no XTest (libXtst.so.6)", r;
  Program program;
  if (!program.Start(bin, dir)) return r.why = "could not start the program", r;
  struct Ender {
    Program& p;
    const std::string& bin;
    ~Ender() { p.End(bin); }
  } ender{program, bin};
  const fs::path logs = settings.parent_path();
  bool mainShown = false;
  if (!WaitUntil(kStartLimitMs, [&] {
        return program.Ended() || (Connected(logs) && (screen.MappedWindows(&mainShown), mainShown));
      }, 50) || program.Ended())
    return r.why = "no connected home pad", r;
  // The home pad as drawn: the same twice, 200 ms apart.
  std::array<unsigned long, kHomeSpots.size()> home{}, again{};
  auto look = [&](std::array<unsigned long, kHomeSpots.size()>& at) {
    for (size_t i = 0; i < kHomeSpots.size(); ++i) at[i] = screen.Pixel(kHomeSpots[i]);
  };
  auto homeShows = [&] {
    std::array<unsigned long, kHomeSpots.size()> now{};
    look(now);
    return now == home;
  };
  if (!WaitUntil(kStartLimitMs, [&] {
        look(home);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        look(again);
        return home == again && home[0] != home[1];
      }, 50))
    return r.why = "the home pad did not settle", r;

  auto tapAndSee = [&](Point p, const std::function<bool()>& seen, const char* what) {
    screen.Tap(p);
    if (!WaitUntil(10000, seen)) return r.why = std::string("nothing seen after ") + what, false;
    return true;
  };
  const unsigned long homeTab = home[0];
  int windows = screen.MappedWindows(&mainShown);
  if (!tapAndSee(kXyzTab, [&] { return screen.Pixel({258, 45}) == homeTab; }, "XYZ")) return r;
  if (!tapAndSee(kMemory, [&] { return screen.MappedWindows(&mainShown) == windows + 1; }, "Memory")) return r;
  const unsigned long tabletBefore = screen.Pixel({900, 102});
  if (!tapAndSee(kTablet, [&] { return screen.Pixel({900, 102}) != tabletBefore; }, "Tablet")) return r;
  if (!tapAndSee(kRowT1, [&] { return screen.MappedWindows(&mainShown) == windows + 2; }, "T1")) return r;

  // Yes; Close once the question has gone (or after 500 ms: the earlier
  // build may leave it drawn); Home once the memory list has gone, as a user
  // taps them. Meanwhile the corner is exposed every 20 ms.
  screen.Tap(kYes);
  const auto yes = Clock::now();
  const double moveMs = slow ? 1000.0 * kTargetX / kSlowRate : 150.0;
  std::vector<double> repaints{0.0}, exposes;
  enum { kAfterYes, kClosing, kHoming, kDone } step = kAfterYes;
  Clock::time_point closeTap{}, homeTap{};
  bool exposed = false;
  Clock::time_point exposedAt{};
  auto nextProbe = Clock::now();
  const auto limit = yes + std::chrono::milliseconds(kTapLimitMs);
  while (Clock::now() < limit) {
    const auto now = Clock::now();
    if (step == kAfterYes && (screen.MappedWindows(&mainShown) == windows + 1 || MsSince(yes, now) > 500)) {
      screen.Tap(kClose);
      closeTap = Clock::now();
      step = kClosing;
    } else if (step == kClosing && screen.MappedWindows(&mainShown) == windows) {
      r.closeMs = MsSince(closeTap);
      screen.Tap(kHomeTab);
      homeTap = Clock::now();
      r.homeInMove = MsSince(yes, homeTap) < moveMs;
      step = kHoming;
    } else if (step == kHoming && homeShows()) {
      r.homeMs = MsSince(homeTap);
      step = kDone;
    }
    if (exposed && !screen.ProbeShows()) {
      exposed = false;
      repaints.push_back(MsSince(yes));
      exposes.push_back(MsSince(exposedAt));
    }
    const bool measuring = MsSince(yes, now) < moveMs + kAfterMoveMs;
    if (!exposed && measuring && now >= nextProbe) {
      screen.MapProbe(true);
      WaitUntil(1000, [&] { return screen.ProbeShows(); }, 0);
      screen.MapProbe(false);
      exposedAt = Clock::now();
      exposed = true;
      ++r.probes;
      nextProbe = exposedAt + std::chrono::milliseconds(kProbeEveryMs);
    }
    if (!exposed && !measuring && step == kDone) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (exposed) return r.why = "the window left an exposed corner undrawn for 120 s", r;
  if (step == kClosing) return r.why = "the memory list still shown 120 s after Close", r;
  if (step != kDone) return r.why = "no home pad within 120 s of the tap", r;
  for (size_t i = 1; i < repaints.size(); ++i) {
    if (repaints[i] - repaints[i - 1] <= r.gapMs) continue;
    r.gapMs = repaints[i] - repaints[i - 1];
    r.gapAtMs = repaints[i - 1];
  }
  r.homeTapMs = MsSince(yes, homeTap);
  std::sort(exposes.begin(), exposes.end());
  r.exposeMaxMs = exposes.empty() ? 0 : exposes.back();
  r.exposeMedianMs = exposes.empty() ? 0 : exposes[exposes.size() / 2];

  r.ok = true;
  return r;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t half = v.size() / 2;
  return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
}

// Xvfb on a free display, which it names on the pipe once it takes connections.
bool StartXServer(ka7::platform::Process* x, std::string* display) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const int rc = ka7::platform::Process::SpawnWithOutput(
      "/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, fds[1], x);
  ::close(fds[1]);
  std::string got;
  if (rc == 0) {
    char c;
    const auto end = Clock::now() + std::chrono::milliseconds(kStartLimitMs);
    while (Clock::now() < end && ::read(fds[0], &c, 1) == 1 && c != '\n') got += c;
  }
  ::close(fds[0]);
  if (got.empty()) return false;
  *display = ":" + got;
  return true;
}

}  // namespace

constexpr char kUsage[] =
    "Usage: window_live_bench [--runs N] [BIN_FOLDER...]\n"
    "Runs Ka7Control /Unlimited of each bin folder (default: this bench's own) on the simulated body over\n"
    "the USB link, logs at their default level, on an X server of its own (Xvfb) with XTest's taps,\n"
    "N times (1 to 20, default 3) per case in turns of the folders: a 20 s move of the slowed stage and\n"
    "a move of the stage at its normal rate, each a tablet position recalled (XYZ, Memory, Tablet, T1,\n"
    "Yes) and then Close and Home tapped. Prints per run the longest span between two repaints of the\n"
    "window from the Yes to 2 s after the move (a corner of it exposed every 20 ms), the longest and the\n"
    "median wait of an exposed corner, and the time from the tap on Home to the home pad shown; then\n"
    "the medians per folder and case, and each folder's against the first's. Needs `unshare -n` (root),\n"
    "Xvfb and libXtst (xdotool brings it); pin it with taskset to compare.\n";

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  int runs = 3;
  std::vector<std::string> bins;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::clamp(std::atoi(argv[++i]), 1, 20);
    } else {
      std::error_code ec;
      bins.push_back(fs::canonical(argv[i], ec).string());
      if (ec || ::access((bins.back() + "/Ka7Control").c_str(), X_OK) != 0) {
        std::fprintf(stderr, "window_live_bench: no Ka7Control in %s\n", argv[i]);
        return 2;
      }
    }
  }
  if (bins.empty()) bins.push_back(fs::path(ka7::platform::ExecutablePath()).parent_path().string());
  for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/unshare"}) {
    if (::access(tool, X_OK) != 0) {
      std::fprintf(stderr, "window_live_bench: needs %s\n", tool);
      return 2;
    }
  }
  ka7::platform::Process xserver;
  std::string display;
  if (!StartXServer(&xserver, &display)) {
    std::fprintf(stderr, "window_live_bench: Xvfb did not start\n");
    return 2;
  }
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  char tmpl[] = "/tmp/k7liveXXXXXX";
  const char* made = ::mkdtemp(tmpl);
  if (!made) {
    xserver.Signal(SIGTERM);
    xserver.WaitEnded(kEndLimitMs);
    return 2;
  }
  const fs::path dir = made;
  int failed = 0;
  std::vector<fs::path> firsts;
  for (size_t b = 0; b < bins.size(); ++b) {
    firsts.push_back(dir / ("first" + std::to_string(b)));
    std::string why;
    if (!FirstStart(bins[b], firsts.back(), &why)) {
      std::fprintf(stderr, "window_live_bench: %s: %s\n", bins[b].c_str(), why.c_str());
      failed = 1;
    }
  }
  struct Case {
    const char* name;
    bool slow;
  };
  constexpr Case kCases[] = {{"20 s move", true}, {"short move", false}};
  // [folder][case][measure]: gap, expose max, close, home
  constexpr int kMeasures = 4;
  constexpr const char* kNames[kMeasures] = {"gap", "expose max", "close", "home"};
  std::vector<std::array<std::array<std::vector<double>, kMeasures>, 2>> got(bins.size());
  std::printf("window_live_bench on %s, %d runs per case; ms from the Yes to 2 s after the move\n", display.c_str(),
              runs);
  for (int run = 0; run < runs && !failed; ++run) {
    for (int c = 0; c < 2; ++c) {
      for (size_t b = 0; b < bins.size(); ++b) {
        const Result r = RunOnce(bins[b], firsts[b], dir / "run", kCases[c].slow);
        std::printf("%-10s %-44s run %d  ", kCases[c].name, bins[b].c_str(), run + 1);
        if (!r.ok) {
          std::printf("failed: %s\n", r.why.c_str());
          ++failed;
        } else {
          std::printf("gap %8.1f at %6.0f  expose max %8.1f median %5.1f (%4d)  close %8.1f  home %7.1f at %6.0f%s\n",
                      r.gapMs, r.gapAtMs, r.exposeMaxMs, r.exposeMedianMs, r.probes, r.closeMs, r.homeMs, r.homeTapMs,
                      r.homeInMove ? "" : " (tapped after the move)");
          const double values[kMeasures] = {r.gapMs, r.exposeMaxMs, r.closeMs, r.homeMs};
          for (int m = 0; m < kMeasures; ++m) got[b][c][m].push_back(values[m]);
        }
        std::fflush(stdout);
      }
    }
  }
  std::printf("medians (ms); ratios: this folder's median / the first folder's\n");
  for (int c = 0; c < 2; ++c) {
    for (size_t b = 0; b < bins.size(); ++b) {
      std::printf("%-10s %-44s", kCases[c].name, bins[b].c_str());
      for (int m = 0; m < kMeasures; ++m) std::printf("  %s %8.1f", kNames[m], Median(got[b][c][m]));
      if (b > 0) {
        std::printf("   ratios:");
        for (int m = 0; m < kMeasures; ++m)
          std::printf(" %s %.4g", kNames[m], Median(got[b][c][m]) / std::max(Median(got[0][c][m]), 0.001));
      }
      std::printf("\n");
    }
  }
  xserver.Signal(SIGTERM);
  xserver.WaitEnded(kEndLimitMs);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return failed ? 1 : 0;
}

// ka7simwindow: shows the simulated body's own window, where the units moved by
// hand (the Bertrand lens, the analyzer slot) are operated. A host of the
// driver library like any other: it opens the simulated body and asks the
// server with "SHOW_SIMULATION_WINDOW". With "--while PID" it stays a host of
// the body until that process (the control program) has ended, so the window
// lasts as long as the program that uses the body. The window lives in the
// server: when the server ends, it waits until another host (the program,
// connecting again) has the body open on a new server, and shows it there.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

#include "CommExeInfo.h"
#include "CommMsgBuffer.h"
#include "DisplayCheck.h"
#include "DynamicLibrary.h"
#include "Folders.h"
#include "Ka7Version.h"
#include "Ka7_Mic_Driver.h"
#include "LinkLayout.h"
#include "Logger.h"
#include "MessageWindow.h"
#include "ModulePath.h"
#include "Process.h"
#include "ProcessInfo.h"
#include "Profile.h"
#include "SharedMemory.h"
#include "TerminationSignal.h"
#include "ToolUsage.h"
#include "WakeEvent.h"

namespace {

using Fn_Open = int32_t (*)(int32_t, uint64_t*, uint32_t, char16_t*);
using Fn_Close = int32_t (*)();
using Fn_Command = int32_t (*)(DedicatedCommandParam*, void*);
using Fn_DedicatedCallbackSet = int32_t (*)(MIC_DedicatedCallback);

constexpr char kUsage[] =
    "Usage: ka7simwindow [--while PID | --version]\n"
    "Shows the simulated body's window (the server's simulator window) on the display. Without\n"
    "--while it lets the body go at once, and the window closes with the body: at once when no\n"
    "other host holds the simulated body, else when the last host that holds it lets it go.\n"
    "  --while PID  stays a host of the body, keeping the window shown, until process PID has ended\n"
    "               or this program is terminated. When the server ends, the window shows again\n"
    "               once another host (the control program) has the body open on a new server;\n"
    "               this program starts no server of its own.\n"
    "  --version    prints the version (also -v).\n"
    "Exit status 0 once the window is shown, 1 when it cannot be (no display among them), 2 for a\n"
    "bad argument.\n";

// The looks for a server that serves the body again: soon after the loss, then
// less often, never busy; each look is bounded by the ping's answer time.
constexpr int kFirstLookMs = 250;
constexpr int kLongestLookMs = 2000;
constexpr int kPingAnswerMs = 1000;
// How long the end waits for the body to be let go: a stopped server never
// answers, and the program that ended must not keep this one waiting.
constexpr int kLeaveMs = 5000;
// Each wait of the follow and of the watch is bounded by this, too.
constexpr int kWaitSliceMs = 1000;
// The simulated body's device index in the server's client rows.
constexpr int32_t kSimulatedBodyIndex = -1;

int Usage() { return Ka7Usage(kUsage, stderr, 2); }

void SetName(DedicatedCommandParam& p, const char* name) {
  std::memset(p.command, 0, sizeof p.command);
  for (size_t i = 0; name[i] && i + 1 < std::size(p.command); ++i) p.command[i] = static_cast<char16_t>(name[i]);
}

// Its own log beside the driver's and the server's, so that what a user did
// not see in a terminal can still be read; files are shared with other runs.
void StartLog() {
  const std::string data = ka7::platform::SharedDataFolder();
  const std::string settings = data + "/Ka7SdkSettings.ini";
  auto& L = ka7::log::Logger();
  L.SetLevel(std::max(1, ka7::platform::GetProfileInt(settings, "LOG", "Log_Level", 10)));
  L.SetMaxCount(std::clamp(ka7::platform::GetProfileInt(settings, "LOG", "Log_MaxCount", 100), 0, 500));
  L.SetFolder(data + "/Log/");
  L.SetPrefix("DebugKa7SimWindow");
  L.SetTag("SimWindow");
  L.SetShared(true);
  L.Start();
}

// A line for the user (standard error, or standard output for good news) and the log.
void Say(FILE* stream, const char* text) {
  std::fprintf(stream, "ka7simwindow: %s\n", text);
  std::fflush(stream);
  ka7::log::Logger().Printf(1, "%s", text);
}

// Set by the driver's callback thread when the body is lost (its server ended).
ka7::platform::WakeEvent g_lost;

void OnDedicatedEvent(uint32_t code, int32_t* param) {
  // The body's availability word, 0 once the body (with its server) is gone.
  if (code == MIC_EVENT_AVAILABILITY && param && *param == 0) g_lost.Signal();
}

struct Driver {
  Fn_Open open = nullptr;
  Fn_Close close = nullptr;
  Fn_Command command = nullptr;
};

// The simulated body opened, with the reason in `why` when it is not.
int OpenBody(const Driver& d, std::string* why) {
  uint64_t accessories = 0;
  char16_t message[128] = {};
  const int32_t r = d.open(0, &accessories, std::size(message), message);
  if (r != 0) {
    std::string text;
    for (size_t i = 0; i < std::size(message) && message[i]; ++i) text += message[i] < 0x80 ? char(message[i]) : '?';
    *why = std::to_string(r) + (text.empty() ? "" : ": " + text);
  }
  return r;
}

int ShowWindow(const Driver& d) {
  // No parent window; 1 shows.
  int32_t show[2] = {0, 1};
  DedicatedCommandParam p{};
  SetName(p, "SHOW_SIMULATION_WINDOW");
  p.param = reinterpret_cast<uintptr_t>(show);
  return d.command(&p, nullptr);
}

// The server that answers now as the exe-info block names it (0: none
// answers); `stopped` tells a named server that is there but does not answer.
uint32_t AnsweringServer(bool* stopped = nullptr) {
  namespace link = ka7::link;
  link::CCommExeInfo info;
  link::ExeInfoBlock block{};
  if (info.Open()) info.get_Info(&block);
  info.Close();
  if (block.processId == 0 || block.window == 0) return 0;
  int64_t answer = 0;
  pid_t peer = 0;
  if (ka7::platform::SendWindowMessage(block.window, link::KA7_DEVICE_MSG_PING, ka7::platform::CurrentProcessId(), 0,
                                       kPingAnswerMs, &answer, &peer) == 0 &&
      answer == link::kServerAnswer && static_cast<uint32_t>(peer) == block.processId)
    return block.processId;
  if (stopped) *stopped = ka7::platform::ProcessStopped(static_cast<pid_t>(block.processId));
  return 0;
}

// Whether a live host other than this process has the simulated body open on
// the running server, read from the server's client rows.
bool BodyHeldByAnotherHost() {
  namespace link = ka7::link;
  ka7::platform::SharedSegment seg;
  if (seg.Open(link::MsgBufferMappingName(), sizeof(link::MsgBuffer), ka7::platform::SharedSegment::Mode::OpenExisting) != 0)
    return false;
  const uint32_t self = ka7::platform::CurrentProcessId();
  for (const link::ClientRow& row : static_cast<const link::MsgBuffer*>(seg.data())->clients) {
    const uint32_t pid = link::CCommMsgBuffer::RowProcess(row);
    if (pid != 0 && pid != self && link::CCommMsgBuffer::RowDevice(row) == kSimulatedBodyIndex &&
        !ka7::platform::ProcessEnded(static_cast<pid_t>(pid)))
      return true;
  }
  return false;
}

// Holds the body on a thread of its own, and when the body is lost waits for
// another host to have it open on a new server, opens it there and shows the
// window again. Its waits end at Stop; its calls into the driver may not (a
// stopped server never answers), so Stop is bounded.
class Follow {
 public:
  explicit Follow(const Driver& d) : driver_(d) {}
  ~Follow() {
    if (thread_.joinable()) thread_.join();
  }
  Follow(const Follow&) = delete;
  Follow& operator=(const Follow&) = delete;

  bool Start() {
    if (!stop_.Open() || !done_.Open()) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  // Readable once the follow ended by itself (the window could not be shown again).
  int DoneDescriptor() const { return done_.Descriptor(); }
  // Ends the follow, letting the body go; false when that did not finish
  // within `ms` (the thread is then still inside the driver).
  bool Stop(int ms) {
    stop_.Signal();
    if (!ended_.load()) {
      pollfd p{done_.Descriptor(), POLLIN, 0};
      ::poll(&p, 1, ms);
    }
    if (!ended_.load()) return false;
    thread_.join();
    return true;
  }
  int result() const { return result_; }

 private:
  enum class Why { None, NoServer, ServerSilent, NobodyHoldsBody, OpenFailed };

  // Until `stop_` (true) or `other` is signalled or `ms` have passed.
  bool StopWithin(int ms, const ka7::platform::WakeEvent* other = nullptr) {
    pollfd fds[2] = {{stop_.Descriptor(), POLLIN, 0}, {other ? other->Descriptor() : -1, POLLIN, 0}};
    ::poll(fds, other ? 2 : 1, ms);
    return fds[0].revents & POLLIN;
  }

  void SayWhy(Why why, const std::string& detail = {}) {
    if (why == said_) return;
    said_ = why;
    switch (why) {
      case Why::NoServer:
        Say(stderr, "no server runs; waiting for the control program to connect to the body again");
        break;
      case Why::ServerSilent:
        Say(stderr, "the server does not answer (stopped?); waiting for it or for a new one");
        break;
      case Why::NobodyHoldsBody:
        Say(stderr, "the server runs, but no other host has the simulated body open; waiting for one");
        break;
      case Why::OpenFailed:
        Say(stderr, ("the simulated body could not be opened again (" + detail + "); trying again").c_str());
        break;
      case Why::None:
        break;
    }
  }

  // Opens and shows again once another host holds the body on a live server;
  // true when shown, with `*end` set when it never can be.
  bool TryAgain(bool* end) {
    bool stopped = false;
    const uint32_t server = AnsweringServer(&stopped);
    if (server == 0) {
      SayWhy(stopped ? Why::ServerSilent : Why::NoServer);
      return false;
    }
    if (!BodyHeldByAnotherHost()) {
      SayWhy(Why::NobodyHoldsBody);
      return false;
    }
    g_lost.Consume();
    std::string why;
    if (OpenBody(driver_, &why) != 0) {
      SayWhy(Why::OpenFailed, why);
      return false;
    }
    // The server that answered may have ended since, and the open then started
    // one: not this program's to keep, it ends once let go unless another host
    // has joined it meanwhile.
    if (AnsweringServer() != server) {
      Say(stderr, "the server ended as the body was opened; let go, waiting again");
      driver_.close();
      said_ = Why::None;
      return false;
    }
    const int shown = ShowWindow(driver_);
    if (shown != 0) {
      driver_.close();
      if (g_lost.Wait(0)) return false;  // lost again meanwhile
      Say(stderr, ("the server could not show the simulator window again (" + std::to_string(shown) +
                   "); is there a display?")
                      .c_str());
      *end = true;
      return false;
    }
    Say(stdout, "the simulator window is shown again");
    said_ = Why::None;
    return true;
  }

  void Run() {
    bool holding = true;
    int lookMs = kFirstLookMs;
    for (;;) {
      if (holding) {
        if (StopWithin(kWaitSliceMs, &g_lost)) break;
        if (!g_lost.Wait(0)) continue;
        Say(stderr, "the simulated body was lost with its server; the window shows again once the control program "
                    "has the body open on a new server");
        driver_.close();
        holding = false;
        lookMs = kFirstLookMs;
        continue;
      }
      if (StopWithin(lookMs)) break;
      lookMs = std::min(lookMs * 2, kLongestLookMs);
      bool end = false;
      holding = TryAgain(&end);
      if (end) {
        result_ = 1;
        break;
      }
    }
    if (holding) driver_.close();
    ended_ = true;
    done_.Signal();
  }

  const Driver driver_;
  ka7::platform::WakeEvent stop_, done_;
  std::atomic<bool> ended_{false};
  Why said_ = Why::None;
  int result_ = 0;
  std::thread thread_;
};

// Until `pid` has ended, a termination signal came or `done` became readable;
// each wait bounded.
void StayWhile(pid_t pid, int done) {
  ka7::platform::Process watched;
  if (watched.Open(pid) != 0) {
    std::fprintf(stderr, "ka7simwindow: no process %d; the window goes at once\n", static_cast<int>(pid));
    return;
  }
  const int signals = ka7::platform::TerminationSignalFd();
  for (;;) {
    pollfd fds[3] = {{watched.fd(), POLLIN, 0}, {done, POLLIN, 0}, {signals, POLLIN, 0}};
    const int r = ::poll(fds, signals >= 0 ? 3 : 2, kWaitSliceMs);
    if (r > 0 && ((fds[0].revents | fds[1].revents | fds[2].revents) & POLLIN)) return;
    if (watched.HasEnded()) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (Ka7VersionAsked(argc, argv)) return Ka7PrintVersion("ka7simwindow");
  pid_t whilePid = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--while" && i + 1 < argc) {
      char* end = nullptr;
      const long v = std::strtol(argv[++i], &end, 10);
      if (!end || *end || v <= 0 || v > 0x3FFFFFFF) return Usage();
      whilePid = static_cast<pid_t>(v);
    } else {
      return Usage();
    }
  }
  StartLog();
  // A window needs a display: without one (or on a server that never answers)
  // a word and 1, as the control program gives, not a window shown nowhere.
  // The look's connection stays until the server's window holds its own.
  ka7::platform::DisplayLook display("ka7simwindow");
  if (ka7::platform::SayWhenNoDisplay(display, "ka7simwindow",
                                      "Set DISPLAY to a running X server, the one the control program shows on.\n")) {
    const char* name = std::getenv("DISPLAY");
    ka7::log::Logger().Printf(1, "no display to show the window on (DISPLAY=%s)", name ? name : "");
    return 1;
  }
  // The driver library beside this program, never one found on a search path.
  const std::string folder = ka7::platform::ModuleFolderOf(reinterpret_cast<const void*>(&Usage));
  ka7::platform::DynamicLibrary library;
  if (folder.empty() || library.Load(folder + "/libKa7_Mic_Driver.so") != ka7::platform::DynamicLibrary::Result::Ok) {
    Say(stderr, ("cannot load " + folder + "/libKa7_Mic_Driver.so: " + library.error()).c_str());
    return 1;
  }
  Driver driver;
  driver.open = library.Function<Fn_Open>("MIC_SimulatorOpen");
  driver.close = library.Function<Fn_Close>("MIC_Close");
  driver.command = library.Function<Fn_Command>("MIC_DedicatedCommand");
  const auto setDedicated = library.Function<Fn_DedicatedCallbackSet>("MIC_DedicatedCallbackSet");
  if (!driver.open || !driver.close || !driver.command || !setDedicated || !g_lost.Open()) {
    Say(stderr, "the driver library lacks its functions");
    return 1;
  }
  // Before the open: a loss right after it is not missed.
  if (whilePid > 0) setDedicated(&OnDedicatedEvent);
  std::string why;
  if (OpenBody(driver, &why) != 0) {
    Say(stderr, ("the simulated body could not be opened (" + why + ")").c_str());
    return 1;
  }
  const int32_t shown = ShowWindow(driver);
  if (shown != 0) {
    Say(stderr, ("the server could not show the simulator window (" + std::to_string(shown) + "); is there a display?")
                    .c_str());
    driver.close();
    return 1;
  }
  display.Release();
  Say(stdout, "the simulator window is shown");
  if (whilePid <= 0) {
    driver.close();
    return 0;
  }
  Follow follow(driver);
  if (!follow.Start()) {
    Say(stderr, "cannot watch the body");
    driver.close();
    return 1;
  }
  StayWhile(whilePid, follow.DoneDescriptor());
  if (!follow.Stop(kLeaveMs)) {
    // Stuck in a call to a server that does not answer: it frees what this
    // process held once the process has ended.
    Say(stderr, "the server does not answer; leaving without letting the body go");
    ka7::log::Logger().Flush(kLeaveMs);
    std::_Exit(0);
  }
  setDedicated(nullptr);
  return follow.result();
}

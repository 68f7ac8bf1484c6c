// ka7simwindow: shows the simulated body's own window, where the units moved by
// hand (the Bertrand lens, the analyzer slot) are operated. A host of the
// driver library like any other: it opens the simulated body and asks the
// server with "SHOW_SIMULATION_WINDOW". With "--while PID" it stays a host of
// the body until that process (the control program) has ended, so the window
// lasts as long as the program that uses the body.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "DisplayCheck.h"
#include "DynamicLibrary.h"
#include "Ka7Version.h"
#include "Ka7_Mic_Driver.h"
#include "ModulePath.h"
#include "Process.h"
#include "TerminationSignal.h"
#include "ToolUsage.h"

namespace {

using Fn_Open = int32_t (*)(int32_t, uint64_t*, uint32_t, char16_t*);
using Fn_Close = int32_t (*)();
using Fn_Command = int32_t (*)(DedicatedCommandParam*, void*);

constexpr char kUsage[] =
    "Usage: ka7simwindow [--while PID | --version]\n"
    "Shows the simulated body's window (the server's simulator window) on the display. Without\n"
    "--while it lets the body go at once, and the window closes with the body: at once when no\n"
    "other host holds the simulated body, else when the last host that holds it lets it go.\n"
    "  --while PID  stays a host of the body, keeping the window shown, until process PID has ended\n"
    "               or this program is terminated.\n"
    "  --version    prints the version (also -v).\n"
    "Exit status 0 once the window is shown, 1 when it cannot be (no display among them), 2 for a\n"
    "bad argument.\n";

int Usage() { return Ka7Usage(kUsage, stderr, 2); }

void SetName(DedicatedCommandParam& p, const char* name) {
  std::memset(p.command, 0, sizeof p.command);
  for (size_t i = 0; name[i] && i + 1 < std::size(p.command); ++i) p.command[i] = static_cast<char16_t>(name[i]);
}

// Until `pid` has ended or a termination signal came; each wait bounded.
void StayWhile(pid_t pid) {
  ka7::platform::Process watched;
  if (watched.Open(pid) != 0) {
    std::fprintf(stderr, "ka7simwindow: no process %d; the window goes at once\n", static_cast<int>(pid));
    return;
  }
  const int signals = ka7::platform::TerminationSignalFd();
  for (;;) {
    pollfd fds[2] = {{watched.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
    const int r = ::poll(fds, signals >= 0 ? 2 : 1, 1000);
    if (r > 0 && ((fds[0].revents & POLLIN) || (signals >= 0 && (fds[1].revents & POLLIN)))) return;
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
  // A window needs a display: without one (or on a server that never answers)
  // a word and 1, as the control program gives, not a window shown nowhere.
  // The look's connection stays until the server's window holds its own.
  ka7::platform::DisplayLook display("ka7simwindow");
  if (ka7::platform::SayWhenNoDisplay(display, "ka7simwindow",
                                      "Set DISPLAY to a running X server, the one the control program shows on.\n"))
    return 1;
  // The driver library beside this program, never one found on a search path.
  const std::string folder = ka7::platform::ModuleFolderOf(reinterpret_cast<const void*>(&Usage));
  ka7::platform::DynamicLibrary driver;
  if (folder.empty() || driver.Load(folder + "/libKa7_Mic_Driver.so") != ka7::platform::DynamicLibrary::Result::Ok) {
    std::fprintf(stderr, "ka7simwindow: cannot load %s/libKa7_Mic_Driver.so: %s\n", folder.c_str(),
                 driver.error().c_str());
    return 1;
  }
  const auto open = driver.Function<Fn_Open>("MIC_SimulatorOpen");
  const auto close = driver.Function<Fn_Close>("MIC_Close");
  const auto command = driver.Function<Fn_Command>("MIC_DedicatedCommand");
  if (!open || !close || !command) {
    std::fprintf(stderr, "ka7simwindow: the driver library lacks its functions\n");
    return 1;
  }
  uint64_t accessories = 0;
  char16_t message[128] = {};
  const int32_t opened = open(0, &accessories, std::size(message), message);
  if (opened != 0) {
    std::fprintf(stderr, "ka7simwindow: the simulated body could not be opened (%d)\n", opened);
    return 1;
  }
  // No parent window; 1 shows.
  int32_t show[2] = {0, 1};
  DedicatedCommandParam p{};
  SetName(p, "SHOW_SIMULATION_WINDOW");
  p.param = reinterpret_cast<uintptr_t>(show);
  const int32_t shown = command(&p, nullptr);
  if (shown != 0) {
    std::fprintf(stderr, "ka7simwindow: the server could not show the simulator window (%d); is there a display?\n",
                 shown);
    close();
    return 1;
  }
  display.Release();
  std::printf("ka7simwindow: the simulator window is shown\n");
  std::fflush(stdout);
  if (whilePid > 0) StayWhile(whilePid);
  close();
  return 0;
}

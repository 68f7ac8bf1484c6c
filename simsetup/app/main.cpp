// OrvelKa7SimSetup: chooses the simulated body, its firmware version and its
// units, and writes the simulator's settings files. Exit code: 1002 after OK
// (the system keeps its low 8 bits, 234), 2 after cancel (Escape), 1 without a
// display.
#include <QPushButton>
#include <cstdlib>
#include <cstring>

#include "DisplayCheck.h"
#include "Ka7Version.h"
#include "SetupDialog.h"
#include "ToolUsage.h"

namespace {

constexpr char kUsage[] =
    "Usage: OrvelKa7SimSetup [--version]\n"
    "The set-up program of the simulated Ka7 body: chooses the body, its firmware version\n"
    "and its units, and writes the simulator's settings files in\n"
    "~/.local/share/Orvel/Shared/Data/Ka7/Sim (\"Reset sim data\" and OK store the sample\n"
    "body). Needs a display. Exit status 234 after OK, 2 when left with Escape, 1 without\n"
    "a display. --version (-v) prints the version.\n";

}  // namespace

int main(int argc, char** argv) {
  // Before the application: the usage and the version need no display.
  if (Ka7HelpAsked(argc, argv)) return Ka7Usage(kUsage, stdout, 0);
  if (Ka7VersionAsked(argc, argv)) return Ka7PrintVersion("OrvelKa7SimSetup");
  // Without a display Qt would end the process with an abort: the user gets a word instead.
  ka7::platform::DisplayLook display("OrvelKa7SimSetup");
  if (ka7::platform::SayWhenNoDisplay(display, "OrvelKa7SimSetup",
                                      "Set DISPLAY to a running X server, the one the simulated body's window "
                                      "shows on.\n"))
    return 1;
  // Tests run the program unattended: this presses OK or Cancel once it shows.
  const char* press = std::getenv("KA7_SIMSETUP_TEST_PRESS");
  std::function<void(ka7::simsetup::CSetupDialog&)> drive;
  if (press && std::strcmp(press, "OK") == 0) drive = [](ka7::simsetup::CSetupDialog& d) { d.OnOK(); };
  if (press && std::strcmp(press, "Cancel") == 0) drive = [](ka7::simsetup::CSetupDialog& d) { d.OnCancel(); };
  // The look's connection goes once Qt holds its own: an X server left without
  // a client for a moment resets under the connection that comes next.
  return ka7::simsetup::RunSetupProgram(argc, argv, drive, [&display] { display.Release(); });
}

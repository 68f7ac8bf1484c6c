// OrvelKa7SimSetup: chooses the simulated body, its firmware version and its
// units, and writes the simulator's settings files. Exit code: 1002 after OK
// (the system keeps its low 8 bits, 234), 2 after cancel.
#include <QPushButton>
#include <cstdlib>
#include <cstring>

#include "SetupDialog.h"

int main(int argc, char** argv) {
  // Tests run the program unattended: this presses OK or Cancel once it shows.
  const char* press = std::getenv("KA7_SIMSETUP_TEST_PRESS");
  std::function<void(ka7::simsetup::CSetupDialog&)> drive;
  if (press && std::strcmp(press, "OK") == 0) drive = [](ka7::simsetup::CSetupDialog& d) { d.OnOK(); };
  if (press && std::strcmp(press, "Cancel") == 0) drive = [](ka7::simsetup::CSetupDialog& d) { d.OnCancel(); };
  return ka7::simsetup::RunSetupProgram(argc, argv, drive);
}

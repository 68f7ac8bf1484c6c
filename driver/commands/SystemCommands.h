#pragma once
// Identification of the body and the software, raw text commands, the body's
// switches (programmable, shuttle, joystick, body), the driver's cached lists and
// types, a few event settings and the incubator record.
#include "UnitFamilyIo.h"

namespace ka7::driver {

// Ids 0 and 3-8, 152-161, 264-286, 292-293, 329-332, 342-343 and 347-348 (1 and 2
// stay with the dispatcher, which knows the simulation flag and the system type).
bool IsSystemCommand(int id);
// The most bytes the command reads from the host and writes for it.
size_t SystemInputBytes(int id);
size_t SystemOutputBytes(int id);
// Whether the input is a wide text (the raw text commands).
bool SystemTakesText(int id);
int RunSystemCommand(ICommandTextLayer& body, UnitFamilyState& state, int id, const HostIo& io, int simulatorFlag);

// At open: the assignments of older firmware's switches are saved. At close: the
// switches disabled by emulation get their assignments back.
void SystemFamilyOpened(ICommandTextLayer& body, UnitFamilyState& state);
void SystemFamilyClosing(ICommandTextLayer& body, UnitFamilyState& state);

}  // namespace ka7::driver

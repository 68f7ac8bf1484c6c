#pragma once
// SIGTERM, SIGINT and SIGHUP turned into a readable descriptor, so that an event
// loop can end in an orderly way and the shutdown steps still run.
#include <string>

namespace ka7::platform {

// Installs the handlers once; returns the read end of a non-blocking pipe that
// becomes readable when one of the signals arrives, or -1 on failure.
int TerminationSignalFd();
// Reads and discards what the handler wrote; returns the last signal number seen, or 0.
int DrainTerminationSignal();
// "SIGTERM", "SIGINT" or "SIGHUP"; "signal <n>" for any other number.
std::string TerminationSignalName(int sig);

}  // namespace ka7::platform

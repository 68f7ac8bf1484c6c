// OrvelKa7S: the background server that owns the bodies and serves the driver clients.
#include "MainObject.h"
#include "ToolUsage.h"

#include <string>

namespace {

constexpr char kUsage[] =
    "Usage: OrvelKa7S /FROM_KA7SDK<pid>\n"
    "The server that owns every Ka7 body and serves the driver library's hosts over\n"
    "shared memory. The driver library starts it for its first host, process <pid>;\n"
    "it is not run by hand; it ends once its last host has closed the library or ended,\n"
    "and on SIGTERM, SIGINT or SIGHUP in the same order, removing its shared objects.\n"
    "Exit status 1: refused, no /FROM_KA7SDK<pid> or no single-instance lock to be had,\n"
    "or ended in order because a thread it needs could not be started (its log says which);\n"
    "3: refused, another server runs with the same names (also one started for\n"
    "another session of the user).\n";

}  // namespace

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  // Only where the start would be refused: a server started by the driver
  // ignores the rest of its command line.
  if (commandLine.find(ka7::link::kServerSwitch) == std::string::npos && Ka7HelpAsked(argc, argv))
    return Ka7Usage(kUsage, stdout, 0);
  ka7::server::CSDKMainObject server;
  const int code = server.Run(commandLine);
  // A refused start is a failure for whoever started us, unlike a normal end;
  // the driver that started us tells its host when another server is the reason.
  if (server.refusedForAnother()) return ka7::link::kServerExitAnotherServer;
  return server.refused() ? 1 : code;
}

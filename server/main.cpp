// OrvelKa7S: the background server that owns the bodies and serves the driver clients.
#include "MainObject.h"

#include <string>

int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  ka7::server::CSDKMainObject server;
  const int code = server.Run(commandLine);
  // A refused start is a failure for whoever started us, unlike a normal end.
  return server.refused() ? 1 : code;
}

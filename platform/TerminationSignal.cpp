/*
 * Passes termination signals from a handler to normal code through a pipe, one byte per signal.
 * TerminationSignalFd must run first; it makes the pipe before it installs the handler, so the
 * handler has a place to write.
 */
#include "TerminationSignal.h"

#include "InstanceLockSignal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace ka7::platform {
namespace {

int g_pipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int sig) {
  // The interrupted code may be about to read errno, which the write can change.
  const int saved = errno;
  // Said before anything else: a start meanwhile waits for this process.
  DropRunsOnMarksFromSignalHandler();
  const unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

int TerminationSignalFd() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Non-blocking on both ends: a full pipe can't stall the handler, and the drain loop ends once
    // the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_pipe[0] = g_pipe[1] = -1;
      return;
    }
    struct sigaction sa{};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  });
  return g_pipe[0];
}

int DrainTerminationSignal() {
  if (g_pipe[0] < 0) return 0;
  unsigned char buf[16];
  int last = 0;
  for (;;) {
    ssize_t n = ::read(g_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    // SIGTERM and then SIGINT leave the bytes 15 and 2, so 2 is returned.
    last = buf[n - 1];
  }
  return last;
}

std::string TerminationSignalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(sig);
  }
}

}  // namespace ka7::platform

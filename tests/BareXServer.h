#pragma once
// Xvfb for the tests that need an X server of their own, as a kiosk or
// xvfb-run has it: no window manager and, until the test connects, no client.
// The server says on a pipe when it takes connections (-displayfd), so that
// nobody connects just to see it is up: an X server whose last client leaves
// resets, and a connection made meanwhile is dropped. The server ends with the
// test, also with one killed outright: it is told to end when the thread that
// started it does (make it on the test's main thread).
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Process.h"

namespace ka7::testing {

class BareXServer {
 public:
  enum class Reset {
    Never,           // -noreset: the server stays as it is when its clients leave
    WhenLastLeaves,  // the server's own default
  };

  // Starts Xvfb on a display number of its own (searched from `first`, far from
  // those people and xvfb-run take), `size` e.g. "1280x1024x24".
  explicit BareXServer(Reset reset, int first = 300 + int(::getpid() % 400), const char* size = "1280x1024x24") {
    const std::string xvfb = "/usr/bin/Xvfb";
    if (::access(xvfb.c_str(), X_OK) != 0) {
      why_ = "no Xvfb at " + xvfb;
      return;
    }
    for (int n = first; n < first + 40 && display_.empty(); ++n) {
      struct stat st;
      if (::stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0 ||
          ::stat(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), &st) == 0)
        continue;
      TryDisplay(xvfb, n, reset, size);
    }
    if (display_.empty() && why_.empty()) why_ = "Xvfb took no display";
  }

  ~BareXServer() {
    if (!server_.valid()) return;
    server_.Signal(SIGTERM);
    if (!server_.WaitEnded(5000)) {
      server_.Signal(SIGKILL);
      server_.WaitEnded(5000);
    }
  }
  BareXServer(const BareXServer&) = delete;
  BareXServer& operator=(const BareXServer&) = delete;

  bool running() const { return !display_.empty(); }
  // ":N" once running.
  const std::string& display() const { return display_; }
  // Why there is none.
  const std::string& why() const { return why_; }

 private:
  void TryDisplay(const std::string& xvfb, int n, Reset reset, const char* size) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
      why_ = "no pipe for Xvfb";
      return;
    }
    std::vector<std::string> args = {":" + std::to_string(n), "-displayfd", "1", "-screen", "0", size,
                                     "-nolisten", "tcp"};
    if (reset == Reset::Never) args.push_back("-noreset");
    ka7::platform::Process server;
    const bool started = Start(xvfb, args, out[1], &server);
    ::close(out[1]);
    if (!started) {
      ::close(out[0]);
      why_ = "Xvfb could not be started";
      return;
    }
    // The display number, a line, once it takes connections; the pipe's end
    // when it gave up (the number was taken meanwhile).
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{out[0], POLLIN, 0};
      const int r = ::poll(&p, 1, int(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char buffer[32];
      const ssize_t got = ::read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, size_t(got));
    }
    ::close(out[0]);
    if (line.find('\n') != std::string::npos && std::atoi(line.c_str()) == n) {
      server_ = std::move(server);
      display_ = ":" + std::to_string(n);
      return;
    }
    server.Signal(SIGKILL);
    server.WaitEnded(5000);
  }

  // Xvfb with standard output on `outFd`, the rest on /dev/null, told to end
  // (SIGTERM: it takes its socket and lock file with it) when this thread ends.
  static bool Start(const std::string& xvfb, const std::vector<std::string>& args, int outFd,
                    ka7::platform::Process* out) {
    std::vector<std::string> all = {xvfb};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      // Only calls that are safe between fork and exec in a process with threads.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
      const int null = ::open("/dev/null", O_RDWR);
      if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
      // Nothing else of the test's: a pipe end kept open here would outlive its owner.
      ::syscall(SYS_close_range, 3u, ~0u, 0u);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (out->Open(pid) != 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return false;
    }
    return true;
  }

  ka7::platform::Process server_;
  std::string display_;
  std::string why_;
};

}  // namespace ka7::testing

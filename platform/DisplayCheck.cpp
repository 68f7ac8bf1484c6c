#include "DisplayCheck.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

// Xlib's macros (None among them) clash with the names below.
void* OpenX11() { return XOpenDisplay(nullptr); }
void CloseX11(void* d) { XCloseDisplay(static_cast<Display*>(d)); }

}  // namespace

#undef None

namespace ka7::platform {
namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

std::string_view Trimmed(std::string_view s) {
  const size_t from = s.find_first_not_of(" \t");
  if (from == std::string_view::npos) return {};
  return s.substr(from, s.find_last_not_of(" \t") - from + 1);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The child's whole life: connect, tell the parent, hold the connection until
// the parent's end of `holdFd` closes (Release, or the parent's end). A server
// that has just lost its last client (another program ended) resets and drops
// a connection that comes meanwhile; it takes them again a moment later, so a
// failed connection is tried again for up to `retryMs`.
[[noreturn]] void HoldConnection(int answerFd, int holdFd, int retryMs) {
  void* d = OpenX11();
  for (int waited = 0; !d && waited < retryMs; waited += 20) {
    ::usleep(20 * 1000);
    d = OpenX11();
  }
  const char answer = d ? 'y' : 'n';
  while (::write(answerFd, &answer, 1) < 0 && errno == EINTR) {
  }
  if (d) {
    char byte;
    while (::read(holdFd, &byte, 1) < 0 && errno == EINTR) {
    }
    CloseX11(d);
  }
  ::_exit(0);
}

}  // namespace

DisplayLook::DisplayLook(int answerMs) : answerMs_(answerMs) {
  const char* chosenEnv = std::getenv("QT_QPA_PLATFORM");
  const std::string_view chosen = Trimmed(chosenEnv ? chosenEnv : "");
  if (chosen.empty()) {
    if (Set("DISPLAY")) {
      state_ = LookAtX();
      if (state_ == DisplayState::Usable) return;
    }
    if (Set("WAYLAND_DISPLAY")) state_ = DisplayState::Usable;
    return;
  }
  state_ = DisplayState::None;
  std::string_view rest = chosen;
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // "name:option=value,...": the options do not change what it needs.
    const std::string_view name = Trimmed(entry.substr(0, entry.find(':')));
    if (name.empty()) continue;
    if (name == "xcb") {
      if (!Set("DISPLAY")) continue;
      const DisplayState x = LookAtX();
      if (x == DisplayState::Usable) {
        state_ = x;
        return;
      }
      // A server that does not answer says more than one that is not there.
      if (state_ != DisplayState::NoAnswer) state_ = x;
    } else if (name.substr(0, 7) == "wayland") {
      if (Set("WAYLAND_DISPLAY")) {
        state_ = DisplayState::Usable;
        return;
      }
    } else {
      state_ = DisplayState::Usable;
      return;
    }
  }
}

DisplayState DisplayLook::LookAtX() {
  if (lookedAtX_) return xState_;
  lookedAtX_ = true;
  int answer[2], hold[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) answer[0] = answer[1] = -1;
  if (::pipe2(hold, O_CLOEXEC) != 0) hold[0] = hold[1] = -1;
  // Whatever the parent has buffered is its own to write, not the child's too.
  std::fflush(nullptr);
  const pid_t pid = (answer[0] >= 0 && hold[0] >= 0) ? ::fork() : -1;
  if (pid == 0) {
    ::close(answer[0]);
    ::close(hold[1]);
    HoldConnection(answer[1], hold[0], answerMs_ / 4);
  }
  CloseFd(answer[1]);
  CloseFd(hold[0]);
  if (pid < 0) {
    // No child to be had: the look is this process's own, unbounded, and held
    // here until Release.
    CloseFd(answer[0]);
    CloseFd(hold[1]);
    ownConnection_ = OpenX11();
    xState_ = ownConnection_ ? DisplayState::Usable : DisplayState::Silent;
    return xState_;
  }
  holder_.Open(pid);
  holdFd_ = hold[1];
  pollfd p{answer[0], POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, answerMs_);
  } while (r < 0 && errno == EINTR);
  char byte = 0;
  const bool told = r > 0 && ::read(answer[0], &byte, 1) == 1;
  CloseFd(answer[0]);
  if (told && byte == 'y') {
    xState_ = DisplayState::Usable;
    return xState_;
  }
  xState_ = told || r > 0 ? DisplayState::Silent : DisplayState::NoAnswer;
  // Ended on its own after a refusal; still waiting for the server's answer else.
  if (xState_ == DisplayState::NoAnswer) holder_.Signal(SIGKILL);
  Release();
  return xState_;
}

void DisplayLook::Release() {
  CloseFd(holdFd_);
  if (holder_.valid()) {
    // It closes its connection and ends as soon as it sees the pipe's end.
    if (!holder_.WaitEnded(2000)) {
      holder_.Signal(SIGKILL);
      holder_.WaitEnded(2000);
    }
    holder_.Close();
  }
  if (ownConnection_) CloseX11(ownConnection_);
  ownConnection_ = nullptr;
}

DisplayLook::~DisplayLook() { Release(); }

bool SayWhenNoDisplay(const DisplayLook& look, const char* program, const char* remedy) {
  switch (look.state()) {
    case DisplayState::Usable:
      return false;
    case DisplayState::Silent:
      std::fprintf(stderr, "%s: the X server that DISPLAY=%s names does not answer.\n", program,
                   std::getenv("DISPLAY"));
      break;
    case DisplayState::NoAnswer:
      std::fprintf(stderr,
                   "%s: the X server that DISPLAY=%s names takes the connection but does not answer "
                   "(waited %d s).\n",
                   program, std::getenv("DISPLAY"), (look.answerMs() + 999) / 1000);
      break;
    case DisplayState::None:
      std::fprintf(stderr, "%s: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n",
                   program);
      break;
  }
  std::fputs(remedy, stderr);
  std::fflush(stderr);
  return true;
}

}  // namespace ka7::platform

#include "DisplayCheck.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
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

// How often the look sees whether the server and its child get on.
constexpr int kLookStepMs = 100;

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
[[noreturn]] void HoldConnection(pid_t parent, int answerFd, int holdFd, int retryMs, int boundS) {
  // It ends with the program, also when the program is killed while a server
  // keeps it waiting for an answer; a program that ended before this counts too.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(0);
  // Beyond the parent's own bound, whatever became of the parent.
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::signal(SIGALRM, SIG_DFL);
  ::sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
  ::alarm(unsigned(boundS));
  void* d = OpenX11();
  for (int waited = 0; !d && waited < retryMs; waited += 20) {
    ::usleep(20 * 1000);
    d = OpenX11();
  }
  ::alarm(0);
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

// The display number of a display on this machine's own sockets (":N",
// "unix:N", with a screen or not), else -1.
int LocalDisplayNumber(std::string_view display) {
  if (display.substr(0, 5) == "unix/") display.remove_prefix(5);
  const size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return -1;
  const std::string_view host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return -1;
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.size() > 6) return -1;
  int n = 0;
  for (const char c : number) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A connection to the process that serves DISPLAY, on the socket the X
// library connects to first (its abstract name, then the file), and that
// process; -1 when the display is not a local one. Nothing is said on it, so
// its end never resets the server; it takes a client slot all the same, and is
// held until the look lets its own connection go, so that no slot is freed
// under the look's while the program connects.
int ConnectToLocalXServer(const char* display, pid_t* server) {
  *server = 0;
  const int number = display ? LocalDisplayNumber(display) : -1;
  if (number < 0) return -1;
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  for (const bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
      ::close(fd);
      continue;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    // This process is no X server: a server seen as itself is one of another
    // namespace, or a test's, whose work the look's own would hide.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0 && peer.pid != ::getpid())
      *server = peer.pid;
    return fd;
  }
  return -1;
}

// Whether a process gets on: it runs or waits for the processor, waits for a
// disk, or has used processor time since the last look.
class Activity {
 public:
  explicit Activity(pid_t pid = 0) : pid_(pid) { Read(&cpu_); }
  bool Working() {
    unsigned long long cpu = 0;
    const char state = Read(&cpu);
    const bool grew = cpu > cpu_;
    cpu_ = std::max(cpu, cpu_);
    return state == 'R' || state == 'D' || grew;
  }

 private:
  // The state letter (0 when unknown) and the processor time so far (ticks):
  // a server stopped between looks shows its work in its times alone.
  char Read(unsigned long long* cpu) const {
    ProcessStat stat;
    if (pid_ <= 0 || !ReadProcessStat(pid_, &stat)) return 0;
    *cpu = stat.userTicks + stat.systemTicks;
    return stat.state;
  }

  pid_t pid_ = 0;
  unsigned long long cpu_ = 0;
};

}  // namespace

DisplayLook::DisplayLook(const char* program, int answerMs, int busyMs, int sayAfterMs)
    : program_(program), answerMs_(answerMs), busyMs_(std::max(busyMs, answerMs)), sayAfterMs_(sayAfterMs) {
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
  const pid_t parent = ::getpid();
  const pid_t pid = (answer[0] >= 0 && hold[0] >= 0) ? ::fork() : -1;
  if (pid == 0) {
    ::close(answer[0]);
    ::close(hold[1]);
    HoldConnection(parent, answer[1], hold[0], answerMs_ / 4, (busyMs_ + 999) / 1000 + 10);
  }
  CloseFd(answer[1]);
  CloseFd(hold[0]);
  if (pid < 0) {
    // No child to be had: the look is this process's own, unbounded, and held
    // here until Release.
    CloseFd(answer[0]);
    CloseFd(hold[1]);
    ownConnection_ = OpenX11();
    xState_ = ownConnection_ ? DisplayState::Usable : WhyNoConnection();
    return xState_;
  }
  holder_.Open(pid);
  holdFd_ = hold[1];
  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
  };
  Activity server, holder(pid);
  const auto start = Clock::now();
  auto lastWork = start;
  bool said = false, serverKnown = false;
  const char* display = std::getenv("DISPLAY");
  const bool local = display && LocalDisplayNumber(display) >= 0;
  // Each process is looked at on every step: a look that was itself kept
  // from the processor sees the work done meanwhile in the time used.
  const auto lookAtWork = [&] {
    const bool serverWorks = server.Working();
    const bool holderWorks = holder.Working();
    serverWorked_ = serverWorked_ || serverWorks;
    if (serverWorks || holderWorks) lastWork = Clock::now();
    return serverWorks || holderWorks;
  };
  pollfd p{answer[0], POLLIN, 0};
  int r = 0;
  for (;;) {
    const int waited = since(start);
    // A server that answers at once is not asked who it is: only one that
    // keeps the look waiting gets the look's second connection. Asked before
    // anything is decided: a look itself kept from the processor past the
    // bound has not seen what the server did meanwhile.
    if (!serverKnown && waited >= std::min(answerMs_ / 4, sayAfterMs_)) {
      serverKnown = true;
      pid_t serverPid = 0;
      serverFd_ = ConnectToLocalXServer(display, &serverPid);
      server = Activity(serverPid);
      // Its quiet is counted from now.
      lastWork = Clock::now();
    }
    int quiet = since(lastWork);
    if (quiet >= answerMs_ || waited >= busyMs_) {
      // An answer that came while this process itself waited for the processor.
      do {
        r = ::poll(&p, 1, 0);
      } while (r < 0 && errno == EINTR);
      // And a last look at the two before giving up on them, whenever this
      // process last had the processor.
      if (r != 0 || waited >= busyMs_ || !lookAtWork()) break;
      quiet = 0;
    }
    // Said once the wait is one a user notices, whatever keeps the server:
    // at work on a loaded machine, stopped or hung alike; not while the look
    // still tries a display of this machine where nothing takes a connection.
    if (!said && program_ && waited >= sayAfterMs_ && (serverFd_ >= 0 || !local)) {
      said = true;
      std::fprintf(stderr,
                   "%s: the X server that DISPLAY=%s names has not answered yet: waiting for it (given up "
                   "once it has done no work for %d s, after %d s at most).\n",
                   program_, display ? display : "", (answerMs_ + 500) / 1000, (busyMs_ + 500) / 1000);
      std::fflush(stderr);
    }
    r = ::poll(&p, 1, std::min({kLookStepMs, answerMs_ - quiet, busyMs_ - waited}));
    if (r > 0 || (r < 0 && errno != EINTR)) break;
    lookAtWork();
  }
  waitedMs_ = since(start);
  char byte = 0;
  const bool told = r > 0 && ::read(answer[0], &byte, 1) == 1;
  CloseFd(answer[0]);
  if (told && byte == 'y') {
    xState_ = DisplayState::Usable;
    return xState_;
  }
  xState_ = told || r > 0 ? WhyNoConnection() : DisplayState::NoAnswer;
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
  CloseFd(serverFd_);
}

DisplayState DisplayLook::WhyNoConnection() {
  const char* display = std::getenv("DISPLAY");
  if (!display || LocalDisplayNumber(display) < 0) return DisplayState::Silent;
  // A connection that says nothing, ended at once: no client to the server.
  pid_t server = 0;
  int fd = ConnectToLocalXServer(display, &server);
  if (fd < 0) return DisplayState::Absent;
  CloseFd(fd);
  return DisplayState::Refused;
}

DisplayLook::~DisplayLook() { Release(); }

bool SayWhenNoDisplay(const DisplayLook& look, const char* program, const char* remedy) {
  switch (look.state()) {
    case DisplayState::Usable:
      return false;
    case DisplayState::Absent:
      std::fprintf(stderr, "%s: no X server at DISPLAY=%s: nothing there takes a connection.\n", program,
                   std::getenv("DISPLAY"));
      break;
    case DisplayState::Refused:
      std::fprintf(stderr,
                   "%s: the X server at DISPLAY=%s refused the connection (this user may not be allowed on "
                   "it).\n",
                   program, std::getenv("DISPLAY"));
      break;
    case DisplayState::Silent:
      std::fprintf(stderr, "%s: no connection to the X server that DISPLAY=%s names could be made.\n", program,
                   std::getenv("DISPLAY"));
      break;
    case DisplayState::NoAnswer:
      std::fprintf(stderr,
                   "%s: the X server that DISPLAY=%s names takes the connection but does not answer "
                   "(waited %d s).\n",
                   program, std::getenv("DISPLAY"), (look.waitedMs() + 500) / 1000);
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

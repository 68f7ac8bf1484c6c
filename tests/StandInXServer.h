#pragma once
// A stand-in for an X server, in a process of its own, for the tests of what a
// program does while a server keeps it waiting. It listens where the X library
// looks first for display N (the abstract socket, so nothing on disk), takes
// the connections and answers none until its time has come: meanwhile it
// spins, as a server on a loaded machine works on, or sleeps, as a server that
// hangs. Then it hands the connections on, byte for byte, to a real server,
// still spinning or sleeping between them.
// It ends with its object, or with the test's thread that made it.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ka7::testing {

class StandInXServer {
 public:
  enum class Meanwhile { Spins, Sleeps };

  // Answers after `answerAfterMs` (< 0: never) by handing the connections to
  // the real server on display `relayTo` (":M"); on the first display number
  // free for it from `first` on.
  StandInXServer(Meanwhile meanwhile, int answerAfterMs, const std::string& relayTo, int first) {
    int listener = -1;
    for (int n = first; n < first + 400 && listener < 0; ++n) {
      if (::access(("/tmp/.X11-unix/X" + std::to_string(n)).c_str(), F_OK) == 0) continue;
      listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (listener < 0) return;
      const sockaddr_un address = Abstract(n);
      if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), Length(address)) == 0) {
        display_ = ":" + std::to_string(n);
      } else {
        ::close(listener);
        listener = -1;
      }
    }
    if (listener < 0) return;
    const int relayNumber = relayTo.size() > 1 ? std::atoi(relayTo.c_str() + 1) : -1;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      ::close(listener);
      display_.clear();
      return;
    }
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(0);
      ::close(ready[0]);
      KeepOnly(listener, ready[1]);
      // Listening here: the connections' peer is this process, as a server's are its.
      if (::listen(listener, 16) != 0) ::_exit(1);
      const char byte = 'r';
      (void)!::write(ready[1], &byte, 1);
      ::close(ready[1]);
      Serve(listener, meanwhile, answerAfterMs, relayNumber);
    }
    ::close(listener);
    ::close(ready[1]);
    char byte = 0;
    pollfd p{ready[0], POLLIN, 0};
    const bool up = pid_ > 0 && ::poll(&p, 1, 20000) > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!up) {
      End();
      display_.clear();
    }
  }
  ~StandInXServer() { End(); }
  StandInXServer(const StandInXServer&) = delete;
  StandInXServer& operator=(const StandInXServer&) = delete;

  bool running() const { return !display_.empty(); }
  // ":N" once running.
  const std::string& display() const { return display_; }

 private:
  static sockaddr_un Abstract(int number) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return address;
  }
  static socklen_t Length(const sockaddr_un& address) {
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(address.sun_path + 1));
  }

  // Closes the test's other descriptors in the child: a pipe end of the test's
  // kept open here would outlive its owner.
  static void KeepOnly(int a, int b) {
    if (a > b) std::swap(a, b);
    if (a > 3) ::syscall(SYS_close_range, 3u, unsigned(a - 1), 0u);
    if (b > a + 1) ::syscall(SYS_close_range, unsigned(a + 1), unsigned(b - 1), 0u);
    ::syscall(SYS_close_range, unsigned(b + 1), ~0u, 0u);
  }

  static long long NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
  }

  // The child's life; only calls that are safe after a fork in a process with threads.
  [[noreturn]] static void Serve(int listener, Meanwhile meanwhile, int answerAfterMs, int relayNumber) {
    if (answerAfterMs < 0 && meanwhile == Meanwhile::Sleeps)
      for (;;) ::pause();
    const long long until = answerAfterMs < 0 ? -1 : NowMs() + answerAfterMs;
    if (meanwhile == Meanwhile::Spins) {
      // The clock's reads are the work: the process stays on the processor.
      while (until < 0 || NowMs() < until) {
      }
    } else {
      // Asleep the whole time, as a stopped server is: no wake-up that the
      // look could count as work.
      for (long long now = NowMs(); now < until; now = NowMs()) {
        const timespec rest{time_t((until - now) / 1000), long((until - now) % 1000) * 1000000L};
        ::nanosleep(&rest, nullptr);
      }
    }
    // Then every connection is handed on from here, a server of one process
    // as the X server is: one at work stays so (it spins between its looks at
    // the connections), one that sleeps wakes only for them.
    constexpr int kPairs = 16;
    int from[kPairs], to[kPairs];
    int pairs = 0;
    for (;;) {
      pollfd p[1 + 2 * kPairs];
      p[0] = {listener, POLLIN, 0};
      for (int i = 0; i < pairs; ++i) {
        p[1 + 2 * i] = {from[i], POLLIN, 0};
        p[2 + 2 * i] = {to[i], POLLIN, 0};
      }
      const int r = ::poll(p, nfds_t(1 + 2 * pairs), meanwhile == Meanwhile::Spins ? 0 : -1);
      if (r < 0 && errno != EINTR) ::_exit(1);
      if (r <= 0) continue;
      // Backwards: a pair ended is replaced by the last one, already served.
      for (int i = pairs - 1; i >= 0; --i) {
        bool ended = false;
        for (int side = 0; side < 2 && !ended; ++side) {
          if (!(p[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          ended = !Pass(side ? to[i] : from[i], side ? from[i] : to[i]);
        }
        if (!ended) continue;
        ::close(from[i]);
        ::close(to[i]);
        --pairs;
        from[i] = from[pairs];
        to[i] = to[pairs];
      }
      if (!(p[0].revents & POLLIN)) continue;
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = relayNumber >= 0 && pairs < kPairs ? Connect(relayNumber) : -1;
      if (server < 0) {
        ::close(client);
        continue;
      }
      from[pairs] = client;
      to[pairs] = server;
      ++pairs;
    }
  }

  // A connection to the real server on display `number`, or -1.
  static int Connect(int number) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Abstract(number);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), Length(address)) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }

  // What `in` has for `out`, written whole; false once either has ended.
  static bool Pass(int in, int out) {
    char buffer[16384];
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got <= 0) return got < 0 && errno == EINTR;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t w = ::write(out, buffer + sent, size_t(got - sent));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      sent += w;
    }
    return true;
  }

  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = 0;
  }

  std::string display_;
  pid_t pid_ = 0;
};

// The processes whose parent is `pid` (each from its /proc entry).
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (const dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long id = std::strtol(e->d_name, &end, 10);
    if (id <= 0 || !end || *end) continue;
    char path[64], text[512];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", id);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) continue;
    text[n] = 0;
    // "pid (name) S ppid ...": the parent follows the state.
    const char* close = std::strrchr(text, ')');
    if (close && close[1] == ' ' && close[2] && std::atol(close + 3) == pid) children.push_back(pid_t(id));
  }
  ::closedir(proc);
  return children;
}

}  // namespace ka7::testing

#pragma once
// Looks at the server process while this host waits for it. A server that is
// stopped (a debugger, Ctrl-Z) runs again only when someone continues it: a
// wait for it ends within a moment instead of at the request's bound, and so
// do the next ones while it stays stopped. A server that works long, or runs
// slowly on a loaded machine, runs: it is waited for as before.
#include <chrono>
#include <cstdint>

namespace ka7::driver {

// How long a server must be seen stopped, look after look, before it is given up.
inline constexpr int kStoppedServerMs = 1000;
// How often a wait that hears nothing looks at the server.
inline constexpr int kServerLookMs = 200;

class ServerLook {
 public:
  ServerLook() = default;
  // The server process `pid`, started at `startTime` (platform::ProcessStartTime;
  // 0: its end is not looked for here).
  ServerLook(uint32_t pid, unsigned long long startTime) : pid_(pid), startTime_(startTime) {}
  // The server the exe-info block names now (none when no block names one).
  static ServerLook OfPublishedServer();

  uint32_t pid() const { return pid_; }
  unsigned long long startTime() const { return startTime_; }

  // True when the wait should end: the server has ended, or it has been stopped
  // at every look for kStoppedServerMs, or this process gave it up as stopped
  // before and it has not been seen running since.
  bool GiveUp();
  // The last GiveUp that said true found the server stopped (else ended).
  bool stopped() const { return stopped_; }
  // The last look found the server stopped (given up or not yet).
  bool seenStopped() const { return seen_ || stopped_; }

  // Whether this process gave `pid` up as stopped and it still is; a look that
  // finds it running again forgets it.
  static bool GivenUp(uint32_t pid);

 private:
  uint32_t pid_ = 0;
  unsigned long long startTime_ = 0;
  bool seen_ = false;  // stopped at the looks since `since_`
  std::chrono::steady_clock::time_point since_;
  bool stopped_ = false;
};

}  // namespace ka7::driver

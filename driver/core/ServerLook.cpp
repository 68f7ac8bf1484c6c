#include "ServerLook.h"

#include "CommExeInfo.h"
#include "Logger.h"
#include "Process.h"

#include <atomic>

namespace ka7::driver {

namespace {

// The server this process gave up as stopped, 0 when none: one verdict for all
// its waits, so that a host's next calls fail at once instead of each looking
// for a moment again.
std::atomic<uint32_t> g_givenUp{0};

void Forget(uint32_t pid) {
  uint32_t expected = pid;
  g_givenUp.compare_exchange_strong(expected, 0);
}

}  // namespace

ServerLook ServerLook::OfPublishedServer() {
  link::CCommExeInfo info;
  link::ExeInfoBlock block{};
  if (info.Open()) info.get_Info(&block);
  info.Close();
  if (block.processId == 0) return {};
  const auto pid = static_cast<pid_t>(block.processId);
  return ServerLook(block.processId, platform::ProcessStartTime(pid));
}

bool ServerLook::GiveUp() {
  if (pid_ == 0) return false;
  const auto pid = static_cast<pid_t>(pid_);
  if (!platform::ProcessStopped(pid)) {
    seen_ = stopped_ = false;
    Forget(pid_);
    // Ended, or its id is another process's now.
    if (startTime_ != 0 && platform::ProcessStartTime(pid) != startTime_) {
      stopped_ = false;
      return true;
    }
    return false;
  }
  stopped_ = true;
  if (g_givenUp.load() == pid_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!seen_) {
    seen_ = true;
    since_ = now;
  }
  if (now - since_ < std::chrono::milliseconds(kStoppedServerMs)) return false;
  if (g_givenUp.exchange(pid_) != pid_)
    log::Logger().Printf(-1, "The server (process %u) is stopped: nothing it is asked is waited for while it stays so.",
                         pid_);
  return true;
}

bool ServerLook::GivenUp(uint32_t pid) {
  if (pid == 0 || g_givenUp.load() != pid) return false;
  if (platform::ProcessStopped(static_cast<pid_t>(pid))) return true;
  Forget(pid);
  return false;
}

}  // namespace ka7::driver

#pragma once
// The driver's find-or-start of the server as one step across processes: a client
// looks for a running server, and starts one when there is none, while it holds
// this lock; a client that comes at the same moment waits here and then finds the
// server the first one started. A holder that dies hands the lock on.
#include "NamedMutex.h"

namespace ka7::link {

inline constexpr char kServerStartLock[] = "Global\\KA7SDK_SERVER_START.MUTEX";
// Longer than a start may take (the driver gives a new server 10 s to answer).
inline constexpr int kServerStartLockWaitMs = 15000;
// A holder stopped (a debugger, Ctrl-Z) is waited for this long only: the
// server's own single-instance guard still keeps a second server out.
inline constexpr int kServerStartLockStoppedHolderMs = 500;
// Set by a server once its exe-info block names it, so that the client that
// started it looks at once instead of at its next poll.
inline constexpr char kServerReadyEvent[] = "Global\\KA7SDK_SERVER_READY.EVENT";
// Held by a client while it selects the body's epi LED channels one after the
// other and puts its selection back (the body shows one channel's state at a
// time), so that no other client's selection falls in between.
inline constexpr char kEpiLedChannelLock[] = "Global\\KA7SDK_EPILED_CHANNEL.MUTEX";
// The processes that use the objects above (see ObjectUsers.h): the
// clients, and the server for the moment it looks at its end.
inline constexpr char kClientObjectUsers[] = "KA7SDK_CLIENTS";
// A server that finds another one serving the same names (started under
// another runtime folder: another session of the user) refuses to run and
// ends with this exit status, so that the client that started it can tell its
// host why instead of reporting no device.
inline constexpr int kServerExitAnotherServer = 3;
inline constexpr char kAnotherServerRunning[] = "Another server is running.";

// Unlinks the start lock, the ready event and the epi LED channel lock.
void RemoveClientObjects();
// Removes them when no client uses them any more: a last client that ended
// without closing (killed, say) left them for the server's end.
bool RemoveUnusedClientObjects();

class CServerStartLock {
 public:
  // Takes the lock, waiting at most timeoutMs for a holder that runs;
  // held() tells whether it did, stoppedHolder() the stopped holder it did not
  // wait for (0 for none).
  explicit CServerStartLock(int timeoutMs = kServerStartLockWaitMs);
  ~CServerStartLock();
  CServerStartLock(const CServerStartLock&) = delete;
  CServerStartLock& operator=(const CServerStartLock&) = delete;
  bool held() const { return held_; }
  uint32_t stoppedHolder() const { return stoppedHolder_; }

 private:
  platform::NamedMutex mutex_;
  bool held_ = false;
  uint32_t stoppedHolder_ = 0;
};

}  // namespace ka7::link

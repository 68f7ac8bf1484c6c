#include "ServerStartLock.h"

#include "ObjectUsers.h"
#include "SharedMemory.h"

namespace ka7::link {

CServerStartLock::CServerStartLock(int timeoutMs) {
  // Of the arrival kind, which knows its holder: one stopped inside its start
  // holds no other client's list or open back for long.
  if (mutex_.Open(kServerStartLock, true, platform::NamedMutex::Order::Arrival) != 0) return;
  const auto status = mutex_.LockUnlessHolderStopped(timeoutMs, kServerStartLockStoppedHolderMs, &stoppedHolder_);
  // Abandoned: the previous holder died during its start; nothing to repair, the
  // exe-info block tells the truth about whatever it left running.
  held_ = status == platform::NamedMutex::Status::Acquired || status == platform::NamedMutex::Status::Abandoned;
}

CServerStartLock::~CServerStartLock() {
  if (held_) mutex_.Unlock();
}

void RemoveClientObjects() {
  platform::SharedSegment::Unlink(kServerStartLock);
  platform::SharedSegment::Unlink(kServerReadyEvent);
  platform::SharedSegment::Unlink(kEpiLedChannelLock);
}

bool RemoveUnusedClientObjects() {
  platform::ObjectUsers users(kClientObjectUsers);
  if (!users.Join()) return false;
  bool removed = false;
  // Only the last user gets to remove; a client that joined meanwhile keeps them.
  users.Leave([&] {
    RemoveClientObjects();
    removed = true;
  });
  return removed;
}

}  // namespace ka7::link

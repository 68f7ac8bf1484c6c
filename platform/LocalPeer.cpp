/*
 * Checks a socket peer's user id, as the kernel reports it, against this process's effective one,
 * and joins folder and prefixed name into the path of a listener.
 */
#include "LocalPeer.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include "Folders.h"

namespace ka7::platform {

bool PeerIsSameUser(int fd, long* peerUid) {
  if (peerUid) *peerUid = -1;
  if (fd < 0) return false;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (peerUid) *peerUid = static_cast<long>(cred.uid);
  return cred.uid == ::geteuid();
}

std::string LocalEndpointPath(const std::string& name) { return RuntimeDir() + "/" + IpcName(name); }

}  // namespace ka7::platform

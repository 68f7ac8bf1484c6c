#pragma once
// Who is at the other end of a local (Unix-domain) socket, and where a
// program's local listeners live: the per-user runtime folder, under the
// suite's name prefix.
#include <string>

namespace ka7::platform {

// True when the peer of the connected Unix-domain socket `fd` runs as the
// same user as this process (the kernel's SO_PEERCRED). `peerUid` receives the
// peer's uid when it is known (-1 otherwise).
bool PeerIsSameUser(int fd, long* peerUid = nullptr);
// RuntimeDir() + "/" + IpcName(name): the full path of a local listener.
std::string LocalEndpointPath(const std::string& name);

}  // namespace ka7::platform

#include "ObjectUsers.h"

#include "Folders.h"
#include "MessageWindow.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace ka7::platform {

ObjectUsers::~ObjectUsers() {
  if (fd_ >= 0) ::close(fd_);
}

bool ObjectUsers::Join(int timeoutMs) {
  if (fd_ >= 0) return true;
  const std::string folder = EndpointFolder();
  if (folder.empty()) return false;
  const std::string path = folder + "/" + IpcName(name_) + ".users";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A leaver holds the lock exclusively for the moment it takes to remove the set.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
      ::close(fd);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fd_ = fd;
  return true;
}

void ObjectUsers::Leave(const std::function<void()>& removeSet) {
  if (fd_ < 0) return;
  // Changing a shared lock into an exclusive one lets go of the shared one
  // first: of several leavers at once, the last always gets it.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && removeSet) removeSet();
  ::close(fd_);
  fd_ = -1;
}

}  // namespace ka7::platform

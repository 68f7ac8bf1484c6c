/*
 * Owns one mapping of a named shared-memory object and unmaps it on destruction, on move
 * assignment and before each new Open. Open either maps an existing object through MapExisting or
 * creates one exclusively, sizes it and maps it. The descriptor is closed after the mapping
 * attempt, as a mapping doesn't need it. Close leaves the name in place; Unlink, Replace mode or a
 * failed creation removes it.
 */
#include "SharedMemory.h"

#include "Folders.h"
#include "LastError.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ka7::platform {

SharedSegment::~SharedSegment() { Close(); }

// The member defaults make this object empty first, so the Close() inside the assignment has
// nothing to unmap.
SharedSegment::SharedSegment(SharedSegment&& other) noexcept { *this = std::move(other); }

SharedSegment& SharedSegment::operator=(SharedSegment&& other) noexcept {
  if (this != &other) {
    Close();
    data_ = other.data_;
    size_ = other.size_;
    created_ = other.created_;
    osName_ = std::move(other.osName_);
    other.data_ = nullptr;
    other.size_ = 0;
    other.created_ = false;
  }
  return *this;
}

std::string SharedSegment::OsName(const std::string& name) { return "/" + IpcName(name); }

bool SharedSegment::Unlink(const std::string& name) { return ::shm_unlink(OsName(name).c_str()) == 0; }

void SharedSegment::Close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  created_ = false;
}

int SharedSegment::MapExisting(int fd, size_t size) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return errno;
  // Never trust a segment that someone else planted or could tamper with.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return EACCES;
  // The creator may be between shm_open and ftruncate: give it a moment.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Touching mapped pages past the object's end raises SIGBUS, so nothing is mapped until the size
  // suffices; an object still too small after two seconds gives EINVAL.
  while (static_cast<size_t>(st.st_size) < size) {
    if (std::chrono::steady_clock::now() >= until) return EINVAL;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (::fstat(fd, &st) != 0) return errno;
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return errno;
  data_ = p;
  size_ = size;
  created_ = false;
  return 0;
}

int SharedSegment::Open(const std::string& name, size_t size, Mode mode) {
  Close();
  osName_ = OsName(name);
  if (size == 0) return SetLastError(EINVAL), EINVAL;
  if (mode == Mode::Replace) ::shm_unlink(osName_.c_str());
  int err = ENOENT;
  // The name can appear or vanish between the two shm_open calls. EEXIST on creation starts
  // another round that tries to open, and ENOENT there leads back to creation; eight rounds bound
  // this.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Replace skips opening only in the first round. If another process takes the name right after
    // the unlink, Replace can end up with that object, and created() is then false.
    if (mode != Mode::Replace || attempt > 0) {
      int fd = ::shm_open(osName_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
      if (fd >= 0) {
        err = MapExisting(fd, size);
        ::close(fd);
        SetLastError(static_cast<uint32_t>(err));
        return err;
      }
      err = errno;
      if (err != ENOENT || mode == Mode::OpenExisting) break;
    }
    int fd = ::shm_open(osName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      err = errno;
      if (err == EEXIST) continue;  // lost the race: open the other side's
      break;
    }
    ::fchmod(fd, 0600);  // whatever the umask
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      err = errno;
      ::close(fd);
      ::shm_unlink(osName_.c_str());
      break;
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    err = p == MAP_FAILED ? errno : 0;
    ::close(fd);
    if (err != 0) {
      ::shm_unlink(osName_.c_str());
      break;
    }
    data_ = p;
    size_ = size;
    created_ = true;
    SetLastError(0);
    return 0;
  }
  SetLastError(static_cast<uint32_t>(err));
  return err;
}

}  // namespace ka7::platform

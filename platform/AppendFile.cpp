/*
 * Holds one descriptor that log lines are appended to, and reads folder and file metadata. Open
 * sets the descriptor the other methods use; without one they report failure or do nothing.
 * O_APPEND has the kernel place each write at the file's current end, whoever wrote last. The
 * flock lock is advisory: it holds back only writers that take it too.
 */
#include "AppendFile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace ka7::platform {

bool AppendFile::Open(const std::string& path, Mode mode) {
  Close();
  const int flags = O_APPEND | O_CLOEXEC | (mode == Mode::CreateTruncate ? O_CREAT | O_TRUNC : 0) |
                    (mode == Mode::Create ? O_CREAT : 0);
  // Read access too, for a look at how the file ends; a file we may only write is written all the same.
  fd_ = ::open(path.c_str(), O_RDWR | flags, 0600);
  // Only a permission refusal gets the write-only try; LastByte then returns -1, as pread needs
  // read access.
  if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_WRONLY | flags, 0600);
  return fd_ >= 0;
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool AppendFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const char* p = static_cast<const char*>(data);
  // A write may take only part: with 60 of 100 bytes taken, the next turn writes 40 from p + 60.
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int AppendFile::LastByte() const {
  const int64_t size = Size();
  if (size <= 0) return -1;
  unsigned char c = 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, &c, 1, static_cast<off_t>(size - 1));
    if (n < 0 && errno == EINTR) continue;
    return n == 1 ? c : -1;
  }
}

bool AppendFile::Removed() const {
  struct stat st{};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

bool AppendFile::TryLock() {
  if (fd_ < 0) return false;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool AppendFile::Lock(int timeoutMs) {
  for (int waited = 0;; ++waited) {
    if (TryLock()) return true;
    // Only a lock held elsewhere is waited for. A timeoutMs of 0 gives one try, 3 gives four tries
    // with three pauses.
    if (fd_ < 0 || errno != EWOULDBLOCK || waited >= timeoutMs) return false;
    timespec pause{0, 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

void AppendFile::Unlock() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

int64_t AppendFile::Size() const {
  struct stat st{};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

std::vector<FolderFile> ListFolderFiles(const std::string& folder) {
  std::vector<FolderFile> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (dirent* e = ::readdir(d)) {
    struct stat st{};
    // An entry deleted since readdir returned it fails here and is skipped; stat follows links, so
    // a link to a regular file is listed.
    if (::stat((base + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    out.push_back({e->d_name, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
  }
  ::closedir(d);
  return out;
}

bool PathExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace ka7::platform

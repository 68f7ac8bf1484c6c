/*
 * Holds one descriptor to a regular file and moves blocks at explicit offsets, so calls don't
 * depend on a shared file position. Open must succeed before reads, writes and Size, which
 * otherwise return -1 or false; Close may be called at any time, also twice.
 */
#include "RandomAccessFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ka7::platform {

int RandomAccessFile::Open(const std::string& path, bool create) {
  Close();
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
  if (create) flags |= O_CREAT;
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return errno;
  struct stat st {};
  // Only a regular file is kept. For a device or pipe fd_ stays -1, so isOpen() is false after
  // this error.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return EINVAL;
  }
  fd_ = fd;
  return 0;
}

void RandomAccessFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int64_t RandomAccessFile::ReadAt(uint64_t offset, void* data, size_t size) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Bytes that arrived before the error are still reported, so a short count alone doesn't prove
    // the end of the file.
    if (n < 0) return done > 0 ? static_cast<int64_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool RandomAccessFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pwrite(fd_, static_cast<const char*>(data) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int64_t RandomAccessFile::Size() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace ka7::platform

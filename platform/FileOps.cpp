/*
 * Reads, replaces, syncs and removes whole files through plain POSIX calls, with most failures
 * leaving their errno in SetLastError. A replacement runs in a fixed order: the bytes go into a
 * fresh temporary beside the target, are fsynced, and then take the final name by rename or link.
 * The temporary shares the target's folder because neither call can cross file systems. The
 * IfChanged forms compare first and fall through to that path only on a difference. ExclusiveFile
 * and WriteNewFile write directly under a name that O_EXCL guarantees is new.
 */
#include "FileOps.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <random>

#include "LastError.h"

namespace ka7::platform {

int64_t RegularFileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SetLastError(static_cast<uint32_t>(errno)), -1;
  // A folder or device gives -1 without touching the last error, since no call failed.
  if (!S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

// stat follows links, so a dangling link reads as missing, and so does a path whose parent may not
// be searched. A folder counts as existing.
bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// On a read error `out` keeps the bytes gathered so far, so callers must go by the result and not
// by the contents.
bool ReadFileBytes(const std::string& path, std::string* out, int64_t maxBytes) {
  out->clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SetLastError(static_cast<uint32_t>(errno)), false;
  // One allocation for a regular file; the reads below still decide the size.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out->reserve(static_cast<size_t>(maxBytes >= 0 ? std::min<int64_t>(st.st_size, maxBytes) : st.st_size));
  char buf[65536];
  for (;;) {
    size_t want = sizeof buf;
    if (maxBytes >= 0) {
      // The limit is checked before each read: with maxBytes 100000 and full reads, the first asks
      // for 65536 bytes, the second for 34464, and the third round stops.
      const int64_t left = maxBytes - static_cast<int64_t>(out->size());
      if (left <= 0) break;
      if (static_cast<int64_t>(want) > left) want = static_cast<size_t>(left);
    }
    const ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(static_cast<uint32_t>(errno));
      ::close(fd);
      return false;
    }
    // End of file comes only from a read of 0, as files under /proc report size 0 and yet have
    // contents.
    if (n == 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

unsigned UmaskedMode(unsigned mode) {
  // Read, never set: umask() would change it for every thread meanwhile.
  unsigned mask = 022;
  std::string status;
  if (ReadFileBytes("/proc/self/status", &status, 4096)) {
    const size_t at = status.find("\nUmask:");
    // The 7 skips "\nUmask:", and strtoul passes over the blank after it and reads octal. "0022"
    // turns 0666 into 0644. Without such a line the mask stays at 022.
    if (at != std::string::npos) mask = static_cast<unsigned>(std::strtoul(status.c_str() + at + 7, nullptr, 8));
  }
  return mode & 07777 & ~mask;
}

int CreateTemporaryBeside(const std::string& path, unsigned mode, std::string* tmp) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread needs no lock; the process id is mixed into its seed.
  thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  int err = EEXIST;
  // Only a name already taken is worth another try; any other error ends the loop and is reported.
  for (int attempt = 0; attempt < 64 && err == EEXIST; ++attempt) {
    std::string name = path + ".";
    // The -1 leaves out the string's closing zero byte, so a name never gets a NUL in it.
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    // Made by open, not mkstemp: the kernel takes the umask (or the folder's
    // default ACL) from `mode`, as for any file the user's programs make.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd >= 0) {
      *tmp = std::move(name);
      return fd;
    }
    err = errno;
  }
  SetLastError(static_cast<uint32_t>(err));
  return -1;
}

namespace {

// Writes the bytes into a new temporary file beside `path` and flushes them to
// disk; the temporary's name on success, empty (nothing left behind) on failure.
std::string WriteFlushedTemporary(const std::string& path, const void* data, size_t size, unsigned mode) {
  std::string tmp;
  const int fd = CreateTemporaryBeside(path, mode, &tmp);
  if (fd < 0) return {};
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    // write may take fewer bytes than asked, so the loop goes on from `done` until all are out.
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The fsync comes before the caller's rename or link, so the final name is not given to bytes
  // that have yet to reach the disk.
  const bool ok = done == size && ::fsync(fd) == 0;
  // Kept now because close and unlink may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (!ok) {
    SetLastError(static_cast<uint32_t>(err));
    ::unlink(tmp.c_str());
    return {};
  }
  return tmp;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, const void* data, size_t size, unsigned mode) {
  const std::string tmp = WriteFlushedTemporary(path, data, size, mode);
  if (tmp.empty()) return false;
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    SetLastError(static_cast<uint32_t>(errno));
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

bool WriteFileAtomicIfAbsent(const std::string& path, const void* data, size_t size, unsigned mode) {
  // A shortcut that spares the temporary; the link below is what settles a race.
  if (FileExists(path)) return true;
  const std::string tmp = WriteFlushedTemporary(path, data, size, mode);
  if (tmp.empty()) return false;
  // A link never replaces a name: a file someone made meanwhile stays as it is.
  bool linked = ::link(tmp.c_str(), path.c_str()) == 0;
  // Copied before the unlink, which removes the temporary name whether or not the link succeeded.
  int err = errno;
  if (!linked && (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP)) {
    // A file system without hard links: a rename that refuses to replace.
    linked = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
    err = errno;
  }
  ::unlink(tmp.c_str());
  // EEXIST means someone else's file took the name first, which fulfils the promise as well as our
  // own would.
  if (linked || err == EEXIST) return true;
  SetLastError(static_cast<uint32_t>(err));
  return false;
}

// Holds the whole source in memory and copies only its bytes: dst gets the default mode less the
// umask, not the mode of src.
bool CopyFileAtomic(const std::string& src, const std::string& dst) {
  std::string bytes;
  if (!ReadFileBytes(src, &bytes)) return false;
  return WriteFileAtomic(dst, bytes.data(), bytes.size());
}

namespace {

// Tests size and mode before reading, so most differences cost one stat. With `mode` 0600 a file
// at 0644 has the extra bits 0044 and does not match; with 0666 a file at 0600 does.
bool HoldsExactly(const std::string& path, const void* data, size_t size, unsigned mode) {
  struct stat st {};
  // A mode the user narrowed stays; one wider than asked for is written anew.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size ||
      (st.st_mode & 07777 & ~mode) != 0)
    return false;
  std::string old;
  // One byte more than expected is allowed, so a file that grew after the stat shows up as size +
  // 1 and fails the comparison.
  if (!ReadFileBytes(path, &old, static_cast<int64_t>(size) + 1) || old.size() != size) return false;
  // An empty file matches without memcmp, which must not be given a null `data` even for zero
  // bytes.
  return size == 0 || std::memcmp(old.data(), data, size) == 0;
}

}  // namespace

bool WriteFileAtomicIfChanged(const std::string& path, const void* data, size_t size, unsigned mode) {
  if (HoldsExactly(path, data, size, mode)) return true;
  return WriteFileAtomic(path, data, size, mode);
}

bool CopyFileAtomicIfChanged(const std::string& src, const std::string& dst) {
  std::string bytes;
  if (!ReadFileBytes(src, &bytes)) return false;
  return WriteFileAtomicIfChanged(dst, bytes.data(), bytes.size());
}

bool FolderListable(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return SetLastError(static_cast<uint32_t>(errno)), false;
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  const bool read = ::readdir(dir) != nullptr || errno == 0;
  const int err = errno;
  ::closedir(dir);
  if (!read) SetLastError(static_cast<uint32_t>(err));
  return read;
}

bool RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  SetLastError(static_cast<uint32_t>(errno));
  return false;
}

bool SyncFile(const std::string& path) {
  // fsync covers the file's data whichever descriptor wrote it, so opening for reading is enough.
  // A link as the last part of the path is refused.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return SetLastError(static_cast<uint32_t>(errno)), false;
  const bool ok = ::fsync(fd) == 0;
  if (!ok) SetLastError(static_cast<uint32_t>(errno));
  ::close(fd);
  return ok;
}

// path_ is empty unless a Create succeeded, so an unused object removes nothing.
ExclusiveFile::~ExclusiveFile() {
  Close();
  if (!keep_ && !path_.empty()) ::unlink(path_.c_str());
}

bool ExclusiveFile::Create(const std::string& folder, const std::string& stem) {
  Close();
  // Shared by all objects and threads, so two names made in one process differ even when their
  // random parts agree.
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string candidate = folder + "/" + stem + "." + std::to_string(::getpid()) + "." +
                                  std::to_string(counter++) + "." + std::to_string(rd() & 0xFFFFFF);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = fd;
      failed_ = false;
      path_ = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  SetLastError(static_cast<uint32_t>(errno));
  path_.clear();
  return false;
}

// A failed write sets failed_, which stays set until the next successful Create, so a caller may
// write several times and check only Close.
bool ExclusiveFile::Write(const std::string& bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ExclusiveFile::Close() {
  // A repeated call does no work and gives the earlier verdict again.
  if (fd_ < 0) return !failed_;
  if (::fsync(fd_) != 0) failed_ = true;
  // Not retried on failure: Linux has released the descriptor by then, and its number may already
  // belong to another thread's file.
  if (::close(fd_) != 0) failed_ = true;
  fd_ = -1;
  return !failed_;
}

std::string MakePrivateFolder(const std::string& parent, const std::string& stem) {
  // mkdtemp overwrites the six X's in place, so the same string is both the template and the
  // result.
  std::string pattern = parent + "/" + stem + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return SetLastError(static_cast<uint32_t>(errno)), std::string();
  return pattern;
}

bool WriteNewFile(const std::string& folder, const std::string& name, const std::string& bytes, bool replace) {
  // A name with a slash, or a dot name, could lead out of `folder`; it is refused without setting
  // the last error.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
  const std::string path = folder + "/" + name;
  if (replace) {
    struct stat st {};
    // lstat looks at the name itself, so a link is seen as a link and refused rather than judged
    // by its target.
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISREG(st.st_mode)) return false;
      if (::unlink(path.c_str()) != 0) return SetLastError(static_cast<uint32_t>(errno)), false;
    }
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SetLastError(static_cast<uint32_t>(errno)), false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    SetLastError(static_cast<uint32_t>(errno));
    ::unlink(path.c_str());
  }
  return ok;
}

}  // namespace ka7::platform

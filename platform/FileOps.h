#pragma once
// Whole-file helpers for settings and state files: sizes, reads, atomic writes
// (temporary file beside the target, flushed, then renamed), copies and deletes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ka7::platform {

// Size of a regular file; -1 when missing, not a regular file or unreadable.
int64_t RegularFileSize(const std::string& path);
bool FileExists(const std::string& path);
// Reads at most maxBytes (whole file when < 0). False when it cannot be opened.
bool ReadFileBytes(const std::string& path, std::string* out, int64_t maxBytes = -1);
// The mode a new file asks for: what the umask leaves of it is what it gets.
// kNewFileMode: as every program's files (0666 less the umask); 0600 for a
// file that is private whatever the umask.
inline constexpr unsigned kNewFileMode = 0666;
// `mode` less the process's umask: the mode a new file asking for `mode` gets.
unsigned UmaskedMode(unsigned mode = kNewFileMode);
// Makes an empty new file `path` + "." + six random characters, never an
// existing name or a link, with `mode` less the umask; its descriptor (read
// and write) and name, or -1 with the reason in the last error.
int CreateTemporaryBeside(const std::string& path, unsigned mode, std::string* tmp);
// Replaces `path` in one step; the old file stays whole when anything fails.
// The new file gets `mode` less the umask.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, unsigned mode = kNewFileMode);
// Writes a whole new file only when `path` does not exist: a file that exists
// (or appears while the bytes are written) is never replaced. True when `path`
// exists afterwards, ours or not.
bool WriteFileAtomicIfAbsent(const std::string& path, const void* data, size_t size, unsigned mode = kNewFileMode);
// Copies src over dst atomically.
bool CopyFileAtomic(const std::string& src, const std::string& dst);
// As WriteFileAtomic, but a regular file that already holds exactly these bytes
// with no mode bit beyond `mode` is left as it is: files rewritten at every
// start or connection cost no write and no sync when nothing in them changed.
bool WriteFileAtomicIfChanged(const std::string& path, const void* data, size_t size,
                              unsigned mode = kNewFileMode);
// As CopyFileAtomic, but a dst that already equals src is left as it is.
bool CopyFileAtomicIfChanged(const std::string& src, const std::string& dst);
// True when the folder's entries can be listed; false with the reason in the
// last error otherwise.
bool FolderListable(const std::string& path);
// True when the file is gone afterwards (a missing file counts as removed).
bool RemoveFile(const std::string& path);
// Flushes what was written to the file onto the disk, so that a rename that
// follows never puts a name on a file whose bytes a crash could still lose.
bool SyncFile(const std::string& path);

// A new file of this user only (0600), made under a fresh name in `folder` with
// O_CREAT|O_EXCL|O_NOFOLLOW: never an existing file or a link someone planted.
// Removed when destroyed unless Keep() was called.
class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;
  // False when no file could be made (the folder missing or not writable).
  bool Create(const std::string& folder, const std::string& stem);
  bool Write(const std::string& bytes);
  // Flushes and closes; false when a write or the flush failed.
  bool Close();
  void Keep() { keep_ = true; }
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  bool failed_ = false;
  bool keep_ = false;
  std::string path_;
};

// A fresh folder of this user only (0700) under `parent`, named `stem` and a
// random suffix (mkdtemp); empty when none could be made.
std::string MakePrivateFolder(const std::string& parent, const std::string& stem);
// Writes `bytes` as the new file `folder`/`name`, 0600, opened with
// O_CREAT|O_EXCL|O_NOFOLLOW: it never writes through a link or into a file
// that was there before. With `replace`, a plain file of that name is removed
// first (for folders the caller made private). False when anything failed;
// a half-written file is removed.
bool WriteNewFile(const std::string& folder, const std::string& name, const std::string& bytes, bool replace);

}  // namespace ka7::platform

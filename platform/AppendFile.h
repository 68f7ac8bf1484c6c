#pragma once
// Files written a line at a time (logs): opened for appending, written without a
// user-space buffer so that a crash loses nothing already written, measured, and
// the regular files of a folder listed with their modification times.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ka7::platform {

class AppendFile {
 public:
  enum class Mode {
    Existing,        // the file must exist already
    CreateTruncate,  // created (0600) or emptied
    Create,          // created (0600), or appended to as it is
  };

  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool Open(const std::string& path, Mode mode);
  void Close();
  bool isOpen() const { return fd_ >= 0; }
  // The whole text or false (the file then holds what got written).
  bool Write(const void* data, size_t size);
  // The size of the open file, -1 when none is open.
  int64_t Size() const;
  // The file's last byte (0..255); -1 when it is empty, none is open or it cannot be read.
  int LastByte() const;
  // Whether the open file has been deleted (it then has no name left).
  bool Removed() const;
  // An exclusive lock on the open file, shared with every process that opens the
  // same file: tried every millisecond for at most `timeoutMs`; false when it was
  // not had by then. The kernel drops it when its holder ends, however it ends.
  // TryLock tries once and may be called from a signal handler.
  bool Lock(int timeoutMs);
  bool TryLock();
  void Unlock();

 private:
  int fd_ = -1;
};

struct FolderFile {
  std::string name;
  int64_t modifiedNs = 0;  // modification time, nanoseconds since the epoch
};
// The regular files directly in `folder`; empty when it cannot be read.
std::vector<FolderFile> ListFolderFiles(const std::string& folder);
// Whether something exists under the path (a file deleted under an open handle does not).
bool PathExists(const std::string& path);

}  // namespace ka7::platform

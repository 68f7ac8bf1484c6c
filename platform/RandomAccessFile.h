#pragma once
// A file read and written in place at given offsets (a fixed-layout database
// file): open or create, positional reads and writes, close. Not copyable.
#include <cstddef>
#include <cstdint>
#include <string>

namespace ka7::platform {

class RandomAccessFile {
 public:
  RandomAccessFile() = default;
  ~RandomAccessFile() { Close(); }
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  // Opens for reading and writing, creating the file (0600) when `create` is set.
  // Never follows a link at the last path step. 0 or an errno value.
  int Open(const std::string& path, bool create);
  void Close();
  bool isOpen() const { return fd_ >= 0; }
  // Bytes read (short at the end of the file), or -1.
  int64_t ReadAt(uint64_t offset, void* data, size_t size);
  // True when every byte was written.
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  int64_t Size();

 private:
  int fd_ = -1;
};

}  // namespace ka7::platform

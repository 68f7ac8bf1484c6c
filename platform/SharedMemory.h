#pragma once
// Named shared-memory segments (shm_open + mmap), private to the user.
#include <cstddef>
#include <string>

namespace ka7::platform {

class SharedSegment {
 public:
  enum class Mode {
    OpenExisting,  // fail with ENOENT when missing
    OpenOrCreate,  // open, else create zero-filled
    Replace,       // drop whatever has the name and create a fresh one
  };

  SharedSegment() = default;
  ~SharedSegment();
  SharedSegment(SharedSegment&& other) noexcept;
  SharedSegment& operator=(SharedSegment&& other) noexcept;
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  // `name` is the system's own object name; the per-user prefix is added here.
  // Returns 0 or an errno value, which is also left as the last error. A segment
  // that another user owns, that others may open, or that is smaller than `size`
  // is refused (EACCES, EINVAL).
  int Open(const std::string& name, size_t size, Mode mode);
  void Close();

  bool valid() const { return data_ != nullptr; }
  void* data() const { return data_; }
  size_t size() const { return size_; }
  bool created() const { return created_; }  // this call made it
  const std::string& osName() const { return osName_; }

  // Removes the name (mappings that exist stay valid).
  static bool Unlink(const std::string& name);
  // The shm_open name for a system name, with the per-user prefix.
  static std::string OsName(const std::string& name);

 private:
  int MapExisting(int fd, size_t size);

  void* data_ = nullptr;
  size_t size_ = 0;
  bool created_ = false;
  std::string osName_;
};

}  // namespace ka7::platform

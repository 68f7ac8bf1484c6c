#pragma once
// A shared library loaded by absolute path (never searched for), with its
// symbols looked up by name. Unloaded when the object goes.
#include <string>

namespace ka7::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  enum class Result { Ok, NotAbsolute, LoadFailed, AlreadyLoaded, Untrusted };
  // Loads `path`; a relative path is refused, so the loader's search order never
  // decides which code runs. So is a file that another user could have
  // replaced: one owned by someone other than root or this user, writable by
  // others (or by a group other than ours), or in such a folder without the
  // sticky bit.
  Result Load(const std::string& path);
  void Unload();
  bool loaded() const { return handle_ != nullptr; }
  const std::string& path() const { return path_; }
  // The loader's text for the last failure.
  const std::string& error() const { return error_; }
  // Address of an exported symbol, or nullptr.
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn Function(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace ka7::platform

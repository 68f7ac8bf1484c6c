#include "DynamicLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ka7::platform {
namespace {

bool TrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Group write counts only when the group is not our own: with a private group
// per user (umask 002) our own files are group-writable.
bool OthersMayWrite(const struct stat& st) {
  if (st.st_mode & S_IWOTH) return true;
  return (st.st_mode & S_IWGRP) && st.st_gid != ::getegid() && st.st_gid != 0;
}

// Empty when the file may be loaded, else why not.
std::string Distrust(const std::string& path) {
  struct stat file{};
  if (::stat(path.c_str(), &file) != 0) return {};  // the loader reports a missing file
  if (!TrustedOwner(file.st_uid)) return "owned by another user";
  if (OthersMayWrite(file)) return "writable by other users";
  const size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat dir{};
  if (::stat(folder.c_str(), &dir) != 0) return {};
  if (!TrustedOwner(dir.st_uid)) return "in a folder of another user";
  // A sticky folder lets others add files but not replace ours.
  if (OthersMayWrite(dir) && !(dir.st_mode & S_ISVTX)) return "in a folder writable by other users";
  return {};
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::Result DynamicLibrary::Load(const std::string& path) {
  if (handle_) return Result::AlreadyLoaded;
  if (path.empty() || path[0] != '/') {
    error_ = "not an absolute path: " + path;
    return Result::NotAbsolute;
  }
  const std::string why = Distrust(path);
  if (!why.empty()) {
    error_ = path + ": " + why;
    return Result::Untrusted;
  }
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* e = ::dlerror();
    error_ = e ? e : "dlopen failed";
    return Result::LoadFailed;
  }
  path_ = path;
  error_.clear();
  return Result::Ok;
}

void DynamicLibrary::Unload() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace ka7::platform

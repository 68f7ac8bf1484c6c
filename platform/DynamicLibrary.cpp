#include "DynamicLibrary.h"

#include <dlfcn.h>

namespace ka7::platform {

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::Result DynamicLibrary::Load(const std::string& path) {
  if (handle_) return Result::AlreadyLoaded;
  if (path.empty() || path[0] != '/') {
    error_ = "not an absolute path: " + path;
    return Result::NotAbsolute;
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

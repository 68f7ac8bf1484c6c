/*
 * Asks the kernel for the running program's path and the loader for the file behind an address,
 * answering with an empty string on failure.
 */
#include "ModulePath.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace ka7::platform {

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ModuleFolderOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  std::string path = info.dli_fname;
  // The main program may be reported by the name it was started with.
  if (path.find('/') == std::string::npos) path = ExecutablePath();
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real)) path = real;
  if (path.empty() || path[0] != '/') return {};
  const size_t slash = path.rfind('/');
  // A file directly under the root, such as "/a.so", has its slash at 0 and yields "/" instead of
  // an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace ka7::platform

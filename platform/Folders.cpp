/*
 * Works out per-user paths and object names from the environment, with fallbacks built on the home
 * folder or the user id. Nothing is cached, so a changed variable takes effect at the next call.
 * Windows-style paths are mapped onto DataHome, and only RuntimeDir and MakeDirs create anything.
 */
#include "Folders.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ka7::platform {
namespace {

std::string HomeDir() {
  // An empty HOME counts as unset, and the password database is asked next.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // Relative values are invalid by the XDG rules and are ignored.
  if (v && *v == '/') return v;
  return fallback;
}

bool IsDir(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string DataHome() { return EnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share"); }

std::string ConfigHome() { return EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config"); }

std::string RuntimeDir() {
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/') return v;
  std::string dir = "/tmp/ka7-runtime-" + std::to_string(getuid());
  // EEXIST is the normal case after the first use; the lstat below decides whether the existing
  // entry may be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "/tmp";
  // Refuse a folder that another user planted for us.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return "/tmp";
  if ((st.st_mode & 0077) != 0) ::chmod(dir.c_str(), 0700);
  return dir;
}

std::string IpcPrefix() {
  if (const char* v = std::getenv("KA7_IPC_PREFIX"); v && *v) return v;
  return "ka7_" + std::to_string(getuid()) + "_";
}

// The prefix is cleaned too, so a slash in $KA7_IPC_PREFIX also becomes an underscore. For user
// 1000, "a/b c" gives "ka7_1000_a_b_c".
std::string IpcName(const std::string& name) {
  std::string out = IpcPrefix() + name;
  for (char& c : out)
    if (c == '/' || c == '\\' || c == ' ') c = '_';
  return out;
}

// The variable is matched in any letter case, but only at the start: "%ProgramData%\A\B" becomes
// DataHome() + "/A/B". Other text only has its backslashes turned.
std::string ExpandWindowsPath(const std::string& path) {
  std::string out = path;
  static const std::string kProgramData = "%programdata%";
  if (out.size() >= kProgramData.size()) {
    std::string head = out.substr(0, kProgramData.size());
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == kProgramData) out = DataHome() + out.substr(kProgramData.size());
  }
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string SharedDataFolder() { return ExpandWindowsPath("%programdata%\\Orvel\\Shared\\Data\\Ka7"); }

bool MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string p;
  size_t i = 0;
  // For "/a/b" the prefixes are "", "/a" and "/a/b"; the empty one, from the leading slash, is
  // skipped.
  while (i <= path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string::npos) next = path.size();
    p = path.substr(0, next);
    if (!p.empty() && !IsDir(p)) {
      // Another process may make the same level first, so EEXIST is no failure; the final IsDir
      // catches a plain file of that name.
      if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    i = next + 1;
  }
  return IsDir(path);
}

}  // namespace ka7::platform

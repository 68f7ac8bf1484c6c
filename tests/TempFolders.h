#pragma once
// Where a test makes its folders and names its shared objects: in the run's
// own folder (TMPDIR) and behind the run's prefix when the suite gives them,
// so that the check after the run finds what a test left.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ka7test {

// $TMPDIR, else /tmp.
inline std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  return t && *t == '/' ? t : "/tmp";
}

// The run's prefix of shared-object names (empty outside the suite), for a
// test that names its own prefix.
inline std::string RunPrefix() {
  const char* p = std::getenv("KA7_TEST_RUN_PREFIX");
  return p ? p : "";
}

// Removes `path` with all it holds, also folders a test made unreadable or
// unwritable: those are opened to their owner first.
inline void RemoveFolder(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (path.empty() || !fs::is_directory(fs::symlink_status(path, ec))) {
    fs::remove(path, ec);
    return;
  }
  ::chmod(path.c_str(), S_IRWXU);
  for (const auto& entry : fs::directory_iterator(path, ec))
    if (entry.is_directory(ec) && !entry.is_symlink(ec)) RemoveFolder(entry.path().string());
  fs::remove_all(path, ec);
}

// A new folder under TempRoot() named `stem` and a random end, removed with
// all it holds when this goes, also after a failed assertion. Only by the
// process that made it: a forked child that runs its destructors leaves the
// folder to its parent.
class TempFolder {
 public:
  explicit TempFolder(const std::string& stem = "ka7test") {
    std::string pattern = TempRoot() + "/" + stem + "XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    if (!path_.empty() && ::getpid() == owner_) RemoveFolder(path_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when no folder could be made.
  const std::string& path() const { return path_; }
  bool valid() const { return !path_.empty(); }

 private:
  std::string path_;
  pid_t owner_ = ::getpid();
};

}  // namespace ka7test

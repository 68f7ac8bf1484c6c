/*
 * Tests a path with stat, then access; S_ISREG turns away directories, where X_OK merely means
 * search.
 */
#include "ProcessQueries.h"

#include <sys/stat.h>
#include <unistd.h>

namespace ka7::platform {

bool IsExecutableFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace ka7::platform

#pragma once
// Questions about the programs this process may start.
#include <string>

namespace ka7::platform {

// Whether `path` names a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace ka7::platform

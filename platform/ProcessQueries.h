#pragma once
// Small questions about this process and the programs it may start.
#include <cstdint>
#include <string>

namespace ka7::platform {

// This process's id.
uint32_t CurrentProcessId();
// Whether `path` names a regular file this process may execute.
bool IsExecutableFile(const std::string& path);

}  // namespace ka7::platform

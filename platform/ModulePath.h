#pragma once
// Where this code lives on disk, to start or load siblings by absolute path only.
#include <string>

namespace ka7::platform {

// Full path of the running program (/proc/self/exe).
std::string ExecutablePath();
// Folder of the executable or shared library that contains `address`; empty when unknown.
std::string ModuleFolderOf(const void* address);

}  // namespace ka7::platform

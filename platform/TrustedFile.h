#pragma once
// Whether a file may be loaded as code: code is never taken from a place that
// someone other than its owner (root or this user) could have written.
#include <string>

namespace ka7::platform {

// True when `path` is absolute, names a regular file, and the file and every
// folder above it are owned by root or by this process's user and writable by
// no one else (a root-owned sticky folder such as /tmp does not count as
// writable by others for what lies below it only when that is owned alike).
// Else false with the reason.
bool IsTrustedCodeFile(const std::string& path, std::string* why);

}  // namespace ka7::platform

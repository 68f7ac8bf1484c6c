#pragma once
// Per-user folders and the name prefix of every shared object of the suite.
#include <string>

namespace ka7::platform {

// $XDG_DATA_HOME, or ~/.local/share.
std::string DataHome();
// $XDG_CONFIG_HOME, or ~/.config.
std::string ConfigHome();
// $XDG_RUNTIME_DIR, or a 0700 folder /tmp/ka7-runtime-<uid> made on first use.
std::string RuntimeDir();
// Prefix of every shared-memory segment, mutex, event and socket name:
// $KA7_IPC_PREFIX when set, else "ka7_<uid>_".
std::string IpcPrefix();
// IpcPrefix() + name, with characters that are not allowed in a POSIX object name replaced.
std::string IpcName(const std::string& name);
// Turns a Windows-style path ("%programdata%\\Orvel\\...") into a Linux one.
std::string ExpandWindowsPath(const std::string& path);
// "%programdata%\Orvel\Shared\Data\Ka7", the data folder that driver, server and
// simulator share, without a trailing separator.
std::string SharedDataFolder();
// Creates every missing level of a folder path with the given mode. True when it exists after.
bool MakeDirs(const std::string& path, unsigned mode = 0755);

}  // namespace ka7::platform

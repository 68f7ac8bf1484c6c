#pragma once
// The control program started from outside, as a user starts it on the
// simulated body, for the benchmarks that measure a build's program: private
// folders with the settings scripts/run-control writes, shared-object names of
// the bench's own, a network namespace of its own, and its log found.
#include "Process.h"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace ka7bench {

namespace fs = std::filesystem;

// Makes the program's folders below `dir` (data, config, a private runtime
// folder) with the settings a new user starts with; returns the program's own
// folder, where its settings file and its logs lie.
inline fs::path MakeNewUserFolders(const fs::path& dir) {
  const fs::path own = dir / "data" / "Orvel" / "Ka7 Control";
  fs::create_directories(own);
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  // What scripts/run-control writes for a new user.
  std::ofstream(own / "ka7control.ini", std::ios::binary)
      << "[General]\r\nINI=Ka7Control\r\n\r\n[SETTING]\r\nPORT=99999\r\nSUPPORT_SIMULATOR=true\r\n";
  return own;
}

// Points this process's environment, which the program started next
// inherits, at the folders below `dir` and at shared-object names beginning
// with `prefix`.
inline void UseFolders(const fs::path& dir, const std::string& prefix) {
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  ::setenv("KA7_IPC_PREFIX", prefix.c_str(), 1);
}

// Starts "Ka7Control /Unlimited" of the bin folder `bin` (the README's run)
// in a network namespace of its own, loopback only: its camera search must
// not reach the machine's interfaces.
inline bool StartProgram(const std::string& bin, ka7::platform::Process* child) {
  return ka7::platform::Process::SpawnSilent("/usr/bin/unshare", {"-n", "--", bin + "/Ka7Control", "/Unlimited"},
                                             child) == 0;
}

// Ends the program as the system does (SIGTERM), killing it when it has not
// ended within `limitMs`.
inline void EndProgram(ka7::platform::Process& child, int limitMs) {
  if (!child.valid()) return;
  child.Signal(SIGTERM);
  if (!child.WaitEnded(limitMs)) {
    child.Signal(SIGKILL);
    child.WaitEnded(limitMs);
  }
}

// The program's newest log file in its folder `own`; empty when there is none.
inline fs::path NewestLog(const fs::path& own) {
  fs::path newest;
  fs::file_time_type when{};
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(own, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("ka7control_", 0) != 0 || e.path().extension() != ".log") continue;
    const auto t = e.last_write_time(ec);
    if (newest.empty() || t > when) newest = e.path(), when = t;
  }
  return newest;
}

}  // namespace ka7bench

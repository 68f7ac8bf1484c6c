#pragma once
// The end of a test for the servers it started (itself, or through the driver
// library or a program of ours) under its name prefix: a server left running
// outlives the test, writes into the test's removed folders, and leaves its
// objects in /dev/shm when whatever ends the run kills it; a server the test
// killed leaves them at once. For a fixture's TearDown or a guard's
// destructor, so that it runs whether the test passed or not.
#include "Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace ka7test {

// Whether `pid` runs the server program (OrvelKa7S); false once it has ended.
inline bool RunsTheServerProgram(pid_t pid) {
  char exe[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;  // gone, ended, or not ours to look at
  std::string path(exe, static_cast<size_t>(n));
  static const std::string kDeleted = " (deleted)";  // rebuilt meanwhile
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path.substr(path.rfind('/') + 1) == "OrvelKa7S";
}

// The ids of the processes there are now, but this one.
inline std::vector<pid_t> OtherProcesses() {
  std::vector<pid_t> out;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid > 0 && pid != ::getpid()) out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

// The live processes of the server program whose KA7_IPC_PREFIX begins with
// `prefix` (a test's own, or one it made from its own).
inline std::vector<pid_t> ServersOfPrefix(const std::string& prefix) {
  std::vector<pid_t> out;
  if (prefix.empty()) return out;
  const std::string mark = "KA7_IPC_PREFIX=" + prefix;
  for (pid_t pid : OtherProcesses()) {
    if (!RunsTheServerProgram(pid)) continue;
    std::ifstream env("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(env, entry, '\0'))
      if (entry.rfind(mark, 0) == 0) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

// The live processes of the server program that `parent` started (its
// children), the youngest last.
inline std::vector<pid_t> ServersStartedBy(pid_t parent) {
  std::vector<std::pair<unsigned long long, pid_t>> found;
  for (pid_t pid : OtherProcesses()) {
    ka7::platform::ProcessStat stat;
    if (!RunsTheServerProgram(pid) || !ka7::platform::ReadProcessStat(pid, &stat) || stat.parent != parent ||
        stat.state == 'Z' || stat.state == 'X')
      continue;
    found.emplace_back(stat.startTicks, pid);
  }
  std::sort(found.begin(), found.end());
  std::vector<pid_t> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

// The names under `prefix` in /dev/shm.
inline std::vector<std::string> SharedObjectsOfPrefix(const std::string& prefix) {
  std::vector<std::string> out;
  if (prefix.empty()) return out;
  if (DIR* d = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    ::closedir(d);
  }
  return out;
}

// Ends the servers of `prefix`: SIGTERM, on which a server ends in order and
// removes its objects; one still running after `boundMs` (stopped, say) is
// killed. Then removes whatever the prefix still has in /dev/shm. Returns the
// number of servers that had to be killed.
inline int EndServersOfPrefix(const std::string& prefix, int boundMs = 20000) {
  int killed = 0;
  if (prefix.empty()) return killed;
  std::vector<ka7::platform::Process> servers;
  for (pid_t pid : ServersOfPrefix(prefix)) {
    ka7::platform::Process p;
    if (p.Open(pid) == 0) servers.push_back(std::move(p));
  }
  for (const auto& p : servers) p.Signal(SIGTERM);
  for (const auto& p : servers) {
    if (p.WaitEnded(boundMs)) continue;
    p.Signal(SIGKILL);
    p.WaitEnded(boundMs);
    ++killed;
  }
  for (const std::string& name : SharedObjectsOfPrefix(prefix)) ::shm_unlink(("/" + name).c_str());
  return killed;
}

// Ends the servers of a prefix, and removes what it left, when it goes:
// declared after a test's home, it does so before the home is removed,
// whether the test passed or not.
class ServersOfPrefixEnd {
 public:
  explicit ServersOfPrefixEnd(std::string prefix) : prefix_(std::move(prefix)) {}
  ~ServersOfPrefixEnd() { EndServersOfPrefix(prefix_); }
  ServersOfPrefixEnd(const ServersOfPrefixEnd&) = delete;
  ServersOfPrefixEnd& operator=(const ServersOfPrefixEnd&) = delete;

 private:
  std::string prefix_;
};

}  // namespace ka7test

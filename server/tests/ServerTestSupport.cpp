/*
 * Gives each test its own name prefix and folders through environment variables, and cleans up by
 * the same prefix. Processes are found in three ways: those the test started, the one named in the
 * exe-info block, and those in /proc that carry the prefix in their environment. TearDown kills
 * them before it removes the shared memory and the folder, so that none can write there again, and
 * restores the variables last.
 */
#include "ServerTestSupport.h"

#include "CommExeInfo.h"
#include "FileOps.h"
#include "ModulePath.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include "TempFolders.h"

namespace ka7::testing {

void LinkTest::SetEnv(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // The flag tells a variable that was unset from one that was empty, and the old value is copied
  // before setenv can replace it.
  saved_.push_back({name, {old != nullptr, old ? old : ""}});
  ::setenv(name, value.c_str(), 1);
}

void LinkTest::SetUp() {
  // The process id separates test programs running in parallel, the counter the tests within one
  // program.
  static int counter = 0;
  // Short: the endpoint path must fit a socket address.
  prefix_ = ka7test::RunPrefix() + "k7t" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_";
  std::string tmpl = ka7test::TempRoot() + "/k7tXXXXXX";
  // mkdtemp writes the final name into the template itself, so the string must be writable.
  dir_ = ::mkdtemp(tmpl.data());
  SetEnv("KA7_IPC_PREFIX", prefix_);
  SetEnv("XDG_RUNTIME_DIR", dir_);
  SetEnv("XDG_DATA_HOME", dir_ + "/data");
  SetEnv("XDG_CONFIG_HOME", dir_ + "/config");
  // The server's simulated body is the stand-in library until the simulator lands.
  SetEnv("KA7_TEST_SIMULATOR_FILE", "libKa7SimulatorStub.so");
}

void LinkTest::TearDown() {
  for (auto& p : started_) {
    if (p->valid() && !p->HasEnded()) {
      p->Signal(SIGKILL);
      p->WaitEnded(5000);
    }
  }
  // A server started by a client is not our child: end it through the block,
  // when the block names a server (a test may write another id there, its own).
  const link::ExeInfoBlock b = ReadExeInfo();
  if (b.processId != 0 && IsServerProgram(static_cast<pid_t>(b.processId))) {
    platform::Process server;
    if (server.Open(static_cast<pid_t>(b.processId)) == 0) {
      server.Signal(SIGKILL);
      server.WaitEnded(5000);
    }
  }
  // Any other server of this test (one that lost a start race, say).
  for (pid_t pid : ServersOfThisTest()) {
    platform::Process server;
    if (server.Open(pid) == 0) {
      server.Signal(SIGKILL);
      server.WaitEnded(5000);
    }
  }
  started_.clear();
  if (DIR* d = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      // The directory lists the names without the leading slash that shm_unlink expects.
      if (n.rfind(prefix_, 0) == 0) ::shm_unlink(("/" + n).c_str());
    }
    ::closedir(d);
  }
  std::system(("rm -rf '" + dir_ + "'").c_str());
  // Backwards, so that a variable set twice ends with its first value: going from a to b to c
  // saves a, then b, and puts back b, then a.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second.first) ::setenv(it->first.c_str(), it->second.second.c_str(), 1);
    else ::unsetenv(it->first.c_str());
  }
  saved_.clear();
}

// Looks up the module that contains this very function, so the result does not depend on the
// working directory.
std::string LinkTest::BinDir() { return platform::ModuleFolderOf(reinterpret_cast<const void*>(&LinkTest::BinDir)); }

platform::Process& LinkTest::Start(const std::string& path, const std::vector<std::string>& args) {
  auto p = std::make_unique<platform::Process>();
  const int err = platform::Process::Spawn(path, args, p.get());
  EXPECT_EQ(err, 0) << path;
  // The vector holds pointers, so the returned reference stays valid when later starts make it
  // grow. A failed spawn marks the test as failed but is still kept and returned.
  started_.push_back(std::move(p));
  return *started_.back();
}

bool LinkTest::IsServerProgram(pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  char exe[4096];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return false;  // gone, or ended and not yet collected
  // readlink adds no terminating zero, so the length it returns sets the end of the path.
  std::string path(exe, static_cast<size_t>(n));
  static const std::string kDeleted = " (deleted)";  // the program was rebuilt meanwhile
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  return path == ServerPath();
}

int LinkTest::ExitCode(const platform::Process& p) { return p.ExitCode(); }

link::ExeInfoBlock LinkTest::ReadExeInfo() {
  link::CCommExeInfo info;
  // Zeroed first, so a block that cannot be opened reads as process id 0, which callers take as no
  // server.
  link::ExeInfoBlock b{};
  if (info.Open()) info.get_Info(&b);
  info.Close();
  return b;
}

bool LinkTest::WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is checked before the deadline, so a timeout of 0 still gives it one try, and it
  // gets a last one after the final sleep.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string LinkTest::LogsNamed(const std::string& name) const {
  const std::string folder = dir_ + "/data/Orvel/Shared/Data/Ka7/Log/";
  std::string text;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string file = e->d_name;
      std::string part;
      // Files that cannot be read are skipped, and the parts follow in directory order, which is
      // not sorted by name or time.
      if (file.rfind(name, 0) == 0 && platform::ReadFileBytes(folder + file, &part)) text += part;
    }
    ::closedir(d);
  }
  return text;
}

std::vector<std::string> LinkTest::SharedObjectsOfThisTest() const {
  std::vector<std::string> out;
  if (DIR* d = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.rfind(prefix_, 0) == 0) out.push_back(n);
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

bool LinkTest::ProcessStopped(pid_t pid) {
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(task.c_str());
  if (!dir) return false;
  bool all = true;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream stat(task + "/" + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself hold spaces or a ")", so the last one
    // counts: in "42 (a) b) T 1" the state is the T two places after it.
    const size_t close = line.rfind(')');
    // A thread that ends during the scan leaves an empty line and counts as not stopped.
    if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') all = false;
  }
  ::closedir(dir);
  return all;
}

std::vector<pid_t> LinkTest::ServersOfThisTest() const {
  std::vector<pid_t> out;
  const std::string server = ServerPath();
  const std::string mark = "KA7_IPC_PREFIX=" + prefix_;
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    // Entries that are not processes, such as "self", convert to 0 and are skipped.
    if (pid <= 0) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    char exe[4096];
    const ssize_t n = ::readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;  // gone, a zombie, or not ours
    exe[n] = 0;
    if (server != exe) continue;
    std::ifstream env(base + "/environ", std::ios::binary);
    std::string entry;
    bool ours = false;
    // Entries in environ are separated by zero bytes. The whole entry must match, not just its
    // beginning.
    while (std::getline(env, entry, '\0'))
      if (entry == mark) ours = true;
    // A zombie or stopped-and-ended process has no live state to count.
    std::ifstream stat(base + "/stat");
    std::string statLine;
    std::getline(stat, statLine);
    const size_t close = statLine.rfind(')');
    const char state = close != std::string::npos && close + 2 < statLine.size() ? statLine[close + 2] : '?';
    if (ours && state != 'Z' && state != 'X') out.push_back(pid);
  }
  ::closedir(d);
  return out;
}

uint32_t LinkTest::WaitForServer(int timeoutMs, uint32_t notPid) {
  uint32_t pid = 0;
  WaitFor([&] {
    const auto b = ReadExeInfo();
    // A block with no window does not count yet. With notPid 500, a block still naming 500 keeps
    // the wait going, and one naming 612 ends it; after a timeout the result is 0.
    pid = b.window != 0 && b.processId != notPid ? b.processId : 0;
    return pid != 0;
  }, timeoutMs);
  return pid;
}

}  // namespace ka7::testing

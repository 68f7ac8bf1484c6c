// The driver and the server across processes: one server however many hosts start
// at once, a server that stops answering costs a bounded wait, a server that
// is stopped or dies is said to the host as a lost body and replaced by one this
// process registers with and watches again, a server another session of the
// user runs is said to the host at once, a server ended by a signal ends in
// order, whatever host is stopped meanwhile, an open while the server ends
// opens on a server that serves or says why, and a host at its thread limit
// ends with its own exit code.
#include "CommMsgBuffer.h"
#include "Event.h"
#include "FileOps.h"
#include "Folders.h"
#include "Logger.h"
#include "MessageWindow.h"
#include "MicDevice.h"
#include "NeedsTools.h"
#include "OrvelDevices.h"
#include "RequestSlots.h"
#include "ServerTestSupport.h"
#include "SharedMemory.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <cstring>
#include <future>
#include <iterator>
#include <memory>
#include <dirent.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <fstream>
#include <string>

using namespace ka7;
using ka7::testing::LinkTest;

namespace {

class ServerStart : public LinkTest {
 protected:
  // Opens the simulated body with its callbacks set; the server that serves it, 0 when none.
  pid_t OpenTheBody(driver::CMicDevice& dev);
  // The client rows of the running server that this process holds.
  static int RowsOfThisProcess() {
    link::CCommMsgBuffer view;
    if (!view.Init(false)) return -1;
    int rows = 0;
    {
      link::CCommMsgBuffer::TableLock lock(view);
      for (const auto& r : view.buffer()->clients) rows += r.processId == static_cast<uint32_t>(::getpid()) ? 1 : 0;
    }
    view.Close();
    return rows;
  }
  // Whether this process is in the running server's process table.
  static bool RegisteredWithServer() {
    link::CCommMsgBuffer view;
    if (!view.Init(false)) return false;
    bool found = false;
    {
      link::CCommMsgBuffer::TableLock lock(view);
      for (const auto& p : view.buffer()->processes) found = found || p.processId == static_cast<uint32_t>(::getpid());
    }
    view.Close();
    return found;
  }
};

// What the host's callbacks were told: the status pages and the dedicated events.
struct HostHeard {
  std::mutex m;
  std::vector<std::vector<uint8_t>> pages;
  std::vector<std::pair<uint32_t, int32_t>> events;
  bool BodyLost() {
    std::lock_guard<std::mutex> l(m);
    bool zeroPage = false, unavailable = false;
    for (const auto& p : pages) zeroPage = zeroPage || std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0; });
    for (const auto& e : events) unavailable = unavailable || (e.first == 15 && e.second == 0);
    return zeroPage && unavailable;
  }
};
HostHeard g_heard;
void ClearHeard() {
  std::lock_guard<std::mutex> l(g_heard.m);
  g_heard.pages.clear();
  g_heard.events.clear();
}
void HeardPage(const uint8_t packet[64]) {
  std::lock_guard<std::mutex> l(g_heard.m);
  g_heard.pages.emplace_back(packet, packet + 64);
}
void HeardEvent(uint32_t code, int32_t* param) {
  std::lock_guard<std::mutex> l(g_heard.m);
  g_heard.events.emplace_back(code, param ? *param : -1);
}

pid_t ServerStart::OpenTheBody(driver::CMicDevice& dev) {
  int32_t count = -1;
  uint32_t* types = nullptr;
  EXPECT_EQ(dev.MIC_GetDeviceList(&count, &types), 0);
  uint64_t accessories = 0;
  char16_t message[64] = {};
  EXPECT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
  EXPECT_EQ(dev.MIC_DedicatedCallbackSet(&HeardEvent), 0);
  DedicatedCommandParam callback{};
  const char16_t name[] = u"SET_STATUS_CALLBACK_FROM_MIC";
  std::copy(std::begin(name), std::end(name), callback.command);
  callback.param = reinterpret_cast<uintptr_t>(&HeardPage);
  EXPECT_EQ(dev.MIC_DedicatedCommand(&callback, nullptr), 0);
  const pid_t server = static_cast<pid_t>(ReadExeInfo().processId);
  return IsServerProgram(server) ? server : 0;
}

}  // namespace

namespace {

// The command line that runs `args` as a host of this test's user, however
// the test runs: as root (whom no process limit binds), as the user nobody.
std::vector<std::string> AsTheUser(std::vector<std::string> args) {
  if (::geteuid() != 0) return args;
  args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
  return args;
}
std::string UserRunner(const std::string& program) { return ::geteuid() == 0 ? "/usr/bin/setpriv" : program; }

// Why the user nobody cannot reach `dir` (a folder above it closed to other
// users, as a per-user temporary folder is), in one line; empty when it can.
std::string WhyNobodyCannotReach(const std::string& dir) {
  std::error_code failed;
  std::filesystem::path folder = std::filesystem::canonical(dir, failed);
  if (failed) return dir + " cannot be resolved: " + failed.message();
  for (folder = folder.parent_path(); !folder.empty(); folder = folder.parent_path()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return folder.string() + " cannot be looked at";
    if ((st.st_mode & S_IXOTH) == 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
      return folder.string() + " (mode " + mode + ") lets no other user pass, and the hosts run as the user nobody: "
             "give TMPDIR a folder open to other users";
    }
    if (folder == folder.root_path()) break;
  }
  return {};
}

}  // namespace

// A host at the user's thread limit (prlimit --nproc): its open is refused,
// said in its log, and it ends with its own exit code, whether a server runs
// or not: no abort, no core. (The start of a thread threw out of the library,
// at its load or through MIC_Close at the host's exit, and the host ended
// with an abort.)
TEST_F(ServerStart, AHostAtItsThreadLimitEndsWithItsOwnExitCode) {
  const bool root = ::geteuid() == 0;
  if (::access("/usr/bin/prlimit", X_OK) != 0 || (root && ::access("/usr/bin/setpriv", X_OK) != 0))
    KA7_SKIP_FOR_WANT_OF(true, "prlimit (and, for root, setpriv) of util-linux");
  if (root) {
    const std::string why = WhyNobodyCannotReach(dir_);
    if (!why.empty()) KA7_SKIP_FOR_WANT_OF(true, why);
  }
  std::string bin = BinDir();
  if (root) {
    // The hosts and their server run as nobody, in the test's folders, with
    // copies of the programs: the build folder may be root's alone.
    ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
    bin = dir_ + "/bin";
    std::error_code failed;
    std::filesystem::create_directory(bin, failed);
    ASSERT_FALSE(failed) << failed.message();
    for (const char* file : {"mic_c_host", "server_chain_host", "libKa7_Mic_Driver.so", link::kServerProgram,
                             "libKa7SimulatorStub.so"}) {
      std::filesystem::copy_file(BinDir() + "/" + file, bin + "/" + file, failed);
      ASSERT_FALSE(failed) << file << ": " << failed.message();
    }
    ::chmod(bin.c_str(), 0755);
  }
  const std::string lib = bin + "/libKa7_Mic_Driver.so";
  const struct {
    const char* what;
    bool serverRuns;
    int exitCode;  // mic_c_host's step that failed: 4 the list, 6 the open
  } cases[] = {{"no server runs", false, 6}, {"a server runs", true, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::Process* holder = nullptr;
    if (c.serverRuns) {
      holder = &Start(UserRunner(bin + "/server_chain_host"), AsTheUser({bin + "/server_chain_host", "hold", lib, "limit"}));
      // Its objects are the user's own, not to be opened by root: looked at by name.
      const std::string ready = "/dev/shm/" + platform::IpcName("ready_limit");
      ASSERT_TRUE(WaitFor([&] { return ::access(ready.c_str(), F_OK) == 0 || holder->HasEnded(); }, 60000));
      ASSERT_FALSE(holder->HasEnded()) << "the holder ended " << ExitCode(*holder);
    }
    auto& host = Start(UserRunner("/usr/bin/prlimit"),
                       AsTheUser({"/usr/bin/prlimit", "--nproc=1", bin + "/mic_c_host", lib}));
    ASSERT_TRUE(host.WaitEnded(120000)) << "the host did not end";
    const int status = host.WaitStatus();
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode) << "status " << status;
    EXPECT_NE(LogsNamed("DebugKa7Mic_").find("the log writer thread cannot be started"), std::string::npos)
        << "not said in its log";
    if (holder) {
      holder->Signal(SIGKILL);
      ASSERT_TRUE(holder->WaitEnded(60000));
    }
  }
}

// A host at its thread limit (prlimit --nproc) that starts the server: the
// server inherits the limit. Each of its thread starts that fails is said in
// its log with the reason, and it ends in order ("Ka7SDK Terminate.", nothing
// left in /dev/shm); the host's open fails as the driver says for a server
// that ended at its start (-5, "Device not found.") or during the connection
// (-10, "Failure to connect."). The limits are swept upwards until the host
// opens, so that every thread start of the server is the one that fails for
// some limit; the host and its server count their threads in a user namespace
// of their own, where no other process of the user moves the count. (The
// server ended with an abort on std::system_error and left its shared objects.)
TEST_F(ServerStart, AServerStartedAtTheThreadLimitEndsInOrder) {
  const bool root = ::geteuid() == 0;
  const bool tools = ::access("/usr/bin/prlimit", X_OK) == 0 && ::access("/usr/bin/unshare", X_OK) == 0 &&
                     (!root || ::access("/usr/bin/setpriv", X_OK) == 0);
  if (!tools) KA7_SKIP_FOR_WANT_OF(true, "prlimit and unshare (and, for root, setpriv) of util-linux");
  if (root) {
    const std::string why = WhyNobodyCannotReach(dir_);
    if (!why.empty()) KA7_SKIP_FOR_WANT_OF(true, why);
  }
  std::string bin = BinDir();
  if (root) {
    // As in the test above, as the user nobody, with copies of the programs
    // that are nobody's: in the namespace they are the host's own.
    ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
    bin = dir_ + "/bin";
    std::error_code failed;
    std::filesystem::create_directory(bin, failed);
    ASSERT_FALSE(failed) << failed.message();
    for (const char* file : {"mic_c_host", "libKa7_Mic_Driver.so", link::kServerProgram, "libKa7SimulatorStub.so"}) {
      std::filesystem::copy_file(BinDir() + "/" + file, bin + "/" + file, failed);
      ASSERT_FALSE(failed) << file << ": " << failed.message();
      ASSERT_EQ(::chown((bin + "/" + file).c_str(), 65534, 65534), 0);
    }
    ::chmod(bin.c_str(), 0755);
  }
  const std::string lib = bin + "/libKa7_Mic_Driver.so";
  {
    auto& probe = Start(UserRunner("/usr/bin/unshare"), AsTheUser({"/usr/bin/unshare", "--user", "--map-root-user", "/bin/true"}));
    ASSERT_TRUE(probe.WaitEnded(30000));
    if (ExitCode(probe) != 0) KA7_SKIP_FOR_WANT_OF(true, "a user namespace of the user's own (unshare --user)");
  }
  // A server whose host failed before it registered ends by its automatic stop.
  SetEnv("KA7_SERVER_AUTOSTOP_MS", "2000");
  // The servers of this test's names, wherever their program lies.
  auto servers = [&] {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
      std::string comm, item;
      if (!(std::ifstream(e.path() / "comm") >> comm) || comm != link::kServerProgram) continue;
      std::ifstream env(e.path() / "environ", std::ios::binary);
      while (std::getline(env, item, '\0'))
        if (item == "KA7_IPC_PREFIX=" + prefix_) found.push_back(static_cast<pid_t>(std::atoi(e.path().filename().c_str())));
    }
    return found;
  };
  auto serverRuns = [&] { return !servers().empty(); };
  // However the test ends: none of them outlives it (and makes objects after the clean-up).
  struct EndServers {
    std::function<std::vector<pid_t>()> of;
    ~EndServers() {
      for (pid_t pid : of()) {
        platform::Process server;
        if (server.Open(pid) == 0) {
          server.Signal(SIGKILL);
          server.WaitEnded(10000);
        }
      }
    }
  } endServers{servers};
  const std::string logs = dir_ + "/data/Orvel/Shared/Data/Ka7/Log";
  struct Case {
    const char* thread;
    std::vector<std::string> opens;  // what the host's open may return, as the driver logs it
    bool seen = false;
  };
  const std::string atStart = "ret = -5(Message:'Device not found.')";
  const std::string inConnection = "ret = -10(Message:'Failure to connect.')";
  Case cases[] = {
      {"CSDKMainObject::_SDKCommandProc", {atStart}},
      // Registered or not, the host may still reach the ending server's body.
      {"CSDKHardBeat::_HardBeatProc", {atStart, inConnection}},
      {"CJMicDevice::_StatusProc", {inConnection}},
      {"CJMicDevice::_Save_DatasProc", {inConnection}},
  };
  auto allSeen = [&] { return std::all_of(std::begin(cases), std::end(cases), [](const Case& c) { return c.seen; }); };
  // Thread starts of the host and of the server may cross: a start that some
  // sweep passed over is met by the next.
  for (int sweep = 0; sweep < 3 && !allSeen(); ++sweep) {
    bool opened = false;
    for (int limit = 1; limit <= 64 && !opened; ++limit) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      std::error_code ignored;
      std::filesystem::remove_all(logs, ignored);
      auto& host = Start(UserRunner("/usr/bin/unshare"),
                         AsTheUser({"/usr/bin/unshare", "--user", "--map-root-user", "/usr/bin/prlimit",
                                    "--nproc=" + std::to_string(limit), bin + "/mic_c_host", lib}));
      ASSERT_TRUE(host.WaitEnded(120000)) << "the host did not end";
      const int status = host.WaitStatus();
      ASSERT_FALSE(WIFSIGNALED(status)) << "the host ended by signal " << WTERMSIG(status);
      opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      // Every server of the run ends by itself: by its failure, after its
      // host, or by its automatic stop.
      ASSERT_TRUE(WaitFor([&] { return !serverRuns(); }, 60000)) << "a server did not end";
      EXPECT_EQ(SharedObjectsOfThisTest(), std::vector<std::string>{}) << "left in /dev/shm";
      const std::string server = LogsNamed("DebugKa7_"), driver = LogsNamed("DebugKa7Mic_");
      for (Case& c : cases) {
        const std::string said = std::string(c.thread) + ": the thread cannot be started (";
        if (server.find(said) == std::string::npos) continue;
        SCOPED_TRACE(c.thread);
        c.seen = true;
        EXPECT_NE(server.find(said + std::generic_category().message(EAGAIN) + ").[Err." + std::to_string(EAGAIN) + "]"),
                  std::string::npos)
            << "the reason";
        EXPECT_NE(server.find("The server ends: a thread it needs cannot be started."), std::string::npos);
        EXPECT_NE(server.find("Ka7SDK Terminate."), std::string::npos) << "not ended in order";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << "status " << status;
        EXPECT_TRUE(std::any_of(c.opens.begin(), c.opens.end(),
                                [&](const std::string& r) { return driver.find("MIC_SimulatorOpen: " + r) != std::string::npos; }))
            << driver;
      }
    }
    EXPECT_TRUE(opened) << "the host never opened";
  }
  for (const Case& c : cases) EXPECT_TRUE(c.seen) << c.thread << ": no limit made its start fail";
}

// Eight hosts from cold, all at once: one server comes up, every round trip of
// every host succeeds with its own answer, and no second server is left behind.
TEST_F(ServerStart, EightHostsAtOnceShareOneServer) {
  std::vector<platform::Process*> hosts;
  for (int i = 0; i < 8; ++i) hosts.push_back(&Start(ClientPath(), {"roundtrips", "2500"}));
  for (size_t i = 0; i < hosts.size(); ++i) {
    ASSERT_TRUE(hosts[i]->WaitEnded(60000)) << "host " << i << " did not finish";
    EXPECT_EQ(ExitCode(*hosts[i]), 0) << "host " << i;
  }
  EXPECT_EQ(ServersOfThisTest().size(), 1u);
}

// A server that is alive but answers nothing (stopped) costs a host a bounded
// wait: the round trip fails instead of hanging, sending and receiving alike.
TEST_F(ServerStart, AStoppedServerCostsABoundedWait) {
  driver::COrvelDevices devices;
  ASSERT_GE(devices.FindOrStartServer(), 0);
  devices.StartWatch();
  ASSERT_TRUE(devices.RegisterProcess(reinterpret_cast<uintptr_t>(&devices)));
  devices.Refresh();
  ASSERT_EQ(devices.Connect(0), 1);
  driver::COrvelDevice* dev = devices.Device(0);
  ASSERT_NE(dev, nullptr);
  uint8_t packet[64] = {1, 0, 0x0A, 0x00};
  uint8_t reply[64] = {};
  ASSERT_EQ(dev->SendRawPacket(packet, reply), 0);

  dev->SetServerAnswerMs(300);
  const pid_t server = static_cast<pid_t>(devices.serverPid());
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // The signal takes effect a moment later: until every thread of the server
  // has stopped, it may still answer.
  ASSERT_TRUE(WaitFor([&] { return ProcessStopped(server); }, 5000));
  struct Step {
    const char* what;
    std::function<int()> run;
  };
  const Step steps[] = {
      {"send", [&] { return dev->SendBinary(" test", packet); }},
      {"receive", [&] { return dev->ReceiveBinary(" test", packet, reply); }},
      {"server command", [&] { return dev->SendServerCommand("GetDeviceCount", nullptr, 0, driver::kNoTimeout) ? 0 : -1; }},
  };
  for (const Step& s : steps) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(s.run(), 0) << s.what;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 3000) << s.what;
  }
  ::kill(server, SIGCONT);
  devices.StopWatch();
}

// The server dies while no body is open: the next use starts a new server, and
// this process registers with it and watches it as it did the first.
TEST_F(ServerStart, AfterAServerDeathTheNextServerIsRegisteredAndWatched) {
  driver::CMicDevice dev;
  int32_t count = 0;
  uint32_t* types = nullptr;
  uint32_t previous = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(dev.MIC_GetDeviceList(&count, &types), 0);
    const uint32_t server = WaitForServer(10000, previous);
    ASSERT_NE(server, 0u);
    EXPECT_TRUE(RegisteredWithServer());
    ASSERT_EQ(::kill(static_cast<pid_t>(server), SIGKILL), 0);
    // Reaped by this process (its parent) once the watch has seen it end.
    EXPECT_TRUE(WaitFor([&] { return ::kill(static_cast<pid_t>(server), 0) != 0; }, 10000));
    previous = server;
  }
}

// The server dies under an open body (killed): the host is told as when a body
// is lost (event 15 with 0 and the all-zero status page) instead of nothing,
// nothing it asks waits on the ended server, and its next open, without a close
// in between (the control program leaves the device open in some start
// modes), opens the body on a new server.
TEST_F(ServerStart, AServerThatDiesIsSaidAsALostBodyAndTheNextOpenServesAgain) {
  constexpr int kStateWaitMs = 20000;  // a bound for a fault, not a speed
  ClearHeard();
  driver::CMicDevice dev;
  const auto server = static_cast<uint32_t>(OpenTheBody(dev));
  ASSERT_NE(server, 0u);
  uint64_t accessories = 0;
  char16_t message[64] = {};

  ASSERT_EQ(::kill(static_cast<pid_t>(server), SIGKILL), 0);
  EXPECT_TRUE(WaitFor([] { return g_heard.BodyLost(); }, kStateWaitMs)) << "the host was not told";
  MIC_DATA data{};
  data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(dev.MIC_DataGet(&data), MIC_RESULT_UNAVAILABLE);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(), 1000)
      << "a read waited on the ended server";

  ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
  const uint32_t next = WaitForServer(kStateWaitMs, server);
  EXPECT_NE(next, 0u);
  EXPECT_NE(next, server);
  data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
  EXPECT_EQ(dev.MIC_DataGet(&data), 0);
  EXPECT_EQ(dev.MIC_Close(), 0);
}

// Another session of the user (another runtime folder, the same names) has a
// server serving: the server this process starts refuses to run, and each
// call of the host says why at once, with the result of a failed connection,
// instead of listing no body once the refused server had waited ten seconds
// for the other one's end. The other session's server is left alone.
TEST_F(ServerStart, AServerOfAnotherSessionIsSaidByEveryCallAtOnce) {
  const std::string other = dir_ + "/other";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  auto& first = Start(ServerPath(), {std::string(link::kServerSwitch) + std::to_string(::getpid())});
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  ASSERT_EQ(WaitForServer(30000), static_cast<uint32_t>(first.pid()));

  driver::CMicDevice dev;
  struct Call {
    const char* name;
    std::function<int(char16_t*)> run;
  };
  const Call calls[] = {
      {"MIC_GetDeviceList",
       [&](char16_t*) {
         int32_t count = -1;
         uint32_t* types = nullptr;
         const int r = dev.MIC_GetDeviceList(&count, &types);
         EXPECT_EQ(count, 0);
         return r;
       }},
      {"MIC_Open", [&](char16_t* m) { uint64_t a = 0; return dev.MIC_Open(0, &a, 64, m, false); }},
      {"MIC_SimulatorOpen", [&](char16_t* m) { uint64_t a = 0; return dev.MIC_Open(-1, &a, 64, m, true); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    char16_t message[64] = {};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.run(message), MIC_RESULT_DEVICE_ERROR);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 5000) << "the refusal was waited for";
    if (std::string(c.name) != "MIC_GetDeviceList") {
      EXPECT_EQ(log::Narrow(message), "Another server is running.");
    }
  }
  EXPECT_FALSE(first.HasEnded());
  EXPECT_EQ(ReadExeInfo().processId, static_cast<uint32_t>(first.pid()));
  EXPECT_EQ(ServersOfThisTest(), std::vector<pid_t>{first.pid()}) << "a refused server was left";
}

namespace {

// A logout's SIGHUP, a process group's SIGTERM, Ctrl-C's SIGINT.
struct EndSignal {
  int number;
  const char* name;
};

// What may stay stopped (SIGSTOP) when the signal comes: a host in the middle
// of its calls, or one that holds a lock of the link for a moment.
struct StoppedHost {
  const char* what;
  std::vector<std::string> args;  // of server_chain_host (LIB is added) or, with a lock, of driver_link_client
  bool driverHost;
};

class ServerEnd : public ServerStart {
 protected:
  void SetUp() override {
    ServerStart::SetUp();
    ClearHeard();
  }

  // The server's own log (the driver's files beside it are named otherwise).
  std::string ServerLog() const { return LogsNamed("DebugKa7_"); }

  // The objects of the server's link that /dev/shm still holds.
  static std::vector<std::string> ServerObjectsLeft() {
    std::vector<std::string> left;
    for (const std::string& name : link::ServerLinkObjectNames())
      if (::access(("/dev/shm/" + platform::IpcName(name)).c_str(), F_OK) == 0) left.push_back(name);
    return left;
  }

  // Sends `sig` to the server and checks its end: in order, said in its log,
  // nothing of its link left, the host told that the body is gone.
  void EndTheServer(driver::CMicDevice& dev, pid_t server, const EndSignal& sig) {
    platform::Process process;
    ASSERT_EQ(process.Open(server), 0);
    ASSERT_EQ(::kill(server, sig.number), 0);
    ASSERT_TRUE(process.WaitEnded(kStateWaitMs)) << "the server did not end";
    const std::string log = ServerLog();
    const size_t said = log.find(std::string("Received the signal ") + sig.name + ": the server ends.");
    ASSERT_NE(said, std::string::npos) << "not said in the log:\n" << log;
    EXPECT_NE(log.find(": SDK Mic is stopped.", said), std::string::npos) << "the bodies were not let go";
    EXPECT_NE(log.find("Ka7SDK Terminate.", said), std::string::npos) << "no orderly end";
    EXPECT_EQ(ServerObjectsLeft(), std::vector<std::string>{});
    EXPECT_TRUE(WaitFor([] { return g_heard.BodyLost(); }, kStateWaitMs)) << "the host was not told";
    MIC_DATA data{};
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    EXPECT_EQ(dev.MIC_DataGet(&data), MIC_RESULT_UNAVAILABLE);
    EXPECT_EQ(dev.MIC_Close(), 0);
  }

  static constexpr int kStateWaitMs = 20000;  // a bound for a fault, not a speed
};

class ServerEndBySignal : public ServerEnd, public ::testing::WithParamInterface<EndSignal> {};

// SIGTERM, SIGINT and SIGHUP end the server as its last client's close does;
// once the host has let the library go too, nothing of the names is left.
// (They ended it at once: its 77 objects stayed in /dev/shm, nothing was said
// in its log.)
TEST_P(ServerEndBySignal, EndsAsAfterItsLastClientAndTheHostSeesTheBodyLost) {
  {
    driver::CMicDevice dev;
    const pid_t server = OpenTheBody(dev);
    ASSERT_GT(server, 0);
    EndTheServer(dev, server, GetParam());
  }
  EXPECT_EQ(SharedObjectsOfThisTest(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerEndBySignal,
                         ::testing::Values(EndSignal{SIGTERM, "SIGTERM"}, EndSignal{SIGINT, "SIGINT"},
                                           EndSignal{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return std::string(info.param.name); });

class ServerEndBesideAStoppedHost : public ServerEnd, public ::testing::WithParamInterface<StoppedHost> {};

// Another host is stopped (a debugger, Ctrl-Z) at the moment of the signal,
// perhaps holding a lock of the link: the server still ends, and in order.
// (A host stopped holding the lock of the block that names the server kept
// the server from its end for as long as it stayed stopped.)
TEST_P(ServerEndBesideAStoppedHost, DoesNotHoldTheEndBack) {
  const StoppedHost& stopped = GetParam();
  driver::CMicDevice dev;
  const pid_t server = OpenTheBody(dev);
  ASSERT_GT(server, 0);
  std::vector<std::string> args = stopped.args;
  if (stopped.driverHost) args.insert(args.begin() + 1, BinDir() + "/libKa7_Mic_Driver.so");
  args.push_back("ready_stopped");
  platform::Process& host = Start(BinDir() + (stopped.driverHost ? "/server_chain_host" : "/driver_link_client"), args);
  platform::Event ready;
  ASSERT_EQ(ready.Open("ready_stopped", platform::Event::Kind::ManualReset, true), 0);
  ASSERT_TRUE(ready.Wait(kStateWaitMs)) << "the host did not come up";
  ready.Close();
  platform::SharedSegment::Unlink("ready_stopped");
  ASSERT_TRUE(host.Signal(SIGSTOP));
  ASSERT_TRUE(WaitFor([&] { return ProcessStopped(host.pid()); }, kStateWaitMs));
  EndTheServer(dev, server, EndSignal{SIGTERM, "SIGTERM"});
  EXPECT_TRUE(ProcessStopped(host.pid())) << "the stopped host ran meanwhile";
}

namespace {

// Whether this process's request slot holds a request of `type` that the
// server has taken and not yet answered.
bool ServerWorksOnARequestOfThisProcess(int type) {
  link::CCommRequestSlots view;
  if (!view.Open()) return false;
  bool found = false;
  for (const link::RequestSlot& slot : view.table()->slots)
    found = found || (slot.owner.load() == static_cast<uint32_t>(::getpid()) &&
                      slot.state.load() == link::kSlotTaken && slot.request.type == type);
  view.Close();
  return found;
}

// Whether the server's window answers a ping.
bool ServerAnswers(const link::ExeInfoBlock& block) {
  int64_t answer = 0;
  return platform::SendWindowMessage(block.window, link::KA7_DEVICE_MSG_PING, static_cast<uint64_t>(::getpid()), 0, 2000,
                                     &answer) == 0 &&
         answer == link::kServerAnswer;
}

struct EndingServer {
  const char* name;
  bool stopped;  // stopped (a debugger) in its end while the open goes on
};

class OpenWhileTheServerEnds : public ServerEnd, public ::testing::WithParamInterface<EndingServer> {};

}  // namespace

// The host's open is under way, past the connection of the body (whose
// replies the stand-in body holds back), when its server begins its end on
// SIGTERM (a service stop, the session's end); then the replies come. The
// open opens the body on a server that serves, whose calls then work, or it
// fails and says why: never a success whose calls then fail. The same with
// the server stopped (a debugger) in its end. (It answered 0 "Connected to
// simulator." on the ending server, whose body was gone at the next call.)
TEST_P(OpenWhileTheServerEnds, OpensOnAServingServerOrSaysWhy) {
  const EndingServer c = GetParam();
  // The driver's log of this process, in the test's folder.
  struct Log {
    std::string folder;
    Log(const std::string& to) : folder(log::Logger().folder()) {
      log::Logger().SetFolder(to);
      log::Logger().Start();
    }
    ~Log() {
      log::Logger().Stop();
      log::Logger().SetFolder(folder);
    }
  } driverLog(dir_ + "/log");
  auto logged = [](const std::string& line) {
    std::string text;
    return platform::ReadFileBytes(log::Logger().currentFile(), &text) && text.find(line) != std::string::npos;
  };
  // Each failure names the step it came at.
  std::optional<::testing::ScopedTrace> step;
  auto Step = [&](const char* name) {
    step.reset();
    step.emplace(__FILE__, __LINE__, name);
  };
  Step("the server starts");
  driver::CMicDevice dev;
  int32_t count = 0;
  uint32_t* types = nullptr;
  ASSERT_EQ(dev.MIC_GetDeviceList(&count, &types), 0);
  const link::ExeInfoBlock found = ReadExeInfo();
  const auto server = static_cast<pid_t>(found.processId);
  ASSERT_TRUE(IsServerProgram(server));
  platform::Process ending;
  ASSERT_EQ(ending.Open(server), 0);
  // The open is held in a read of its own after the connection (the first of
  // the three that only an open of a Ka7-E body makes): the body keeps its reply.
  const std::string heldCode = dir_ + "/ka7-stub-held-code";
  std::ofstream(heldCode) << "1C08";
  // A server to be stopped in its end is held there by its body (the
  // disconnection waits), so that it cannot finish its end before the stop.
  const std::string holdEnd = dir_ + "/ka7-stub-held-disconnect", heldInEnd = dir_ + "/ka7-stub-disconnect-held";
  if (c.stopped) std::ofstream(holdEnd) << "";
  std::future<int> open;
  // Declared after the open, so that it runs first whatever ends the test: the
  // reply comes and the server runs again before the open is waited for.
  struct LetGo {
    std::vector<std::string> files;
    pid_t server;
    ~LetGo() {
      for (const std::string& f : files) std::remove(f.c_str());
      ::kill(server, SIGCONT);
    }
  } letGo{{heldCode, holdEnd}, server};

  uint64_t accessories = 0;
  char16_t message[64] = {};
  open = std::async(std::launch::async, [&] { return dev.MIC_Open(-1, &accessories, 64, message, true); });
  Step("the open comes to the body's replies");
  // Past the connection: the open waits for the reply of a packet of its own.
  ASSERT_TRUE(WaitFor([] { return ServerWorksOnARequestOfThisProcess(link::kRequestWaitReply); }, kStateWaitMs))
      << "the open did not come to the body's replies";
  Step("the server begins its end");
  ASSERT_EQ(::kill(server, SIGTERM), 0);
  ASSERT_TRUE(WaitFor([&] { return !ServerAnswers(found); }, kStateWaitMs)) << "the server did not begin its end";
  if (c.stopped) {
    Step("the server is held in its end");
    ASSERT_TRUE(WaitFor([&] { return ::access(heldInEnd.c_str(), F_OK) == 0 || ending.HasEnded(); }, kStateWaitMs))
        << "the server did not come to the disconnection of its body";
    ASSERT_FALSE(ending.HasEnded()) << "the server ended before its body let it go";
    Step("the server is stopped in its end");
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_TRUE(WaitFor([&] { return ProcessStopped(server); }, kStateWaitMs)) << "the server was not stopped";
    std::remove(holdEnd.c_str());
  }
  Step("the body replies and the open ends");
  std::remove(heldCode.c_str());
  ASSERT_EQ(open.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the open did not end";
  const int opened = open.get();
  const std::string said = log::Narrow(message);
  if (opened == 0) {
    EXPECT_NE(ReadExeInfo().processId, static_cast<uint32_t>(server)) << "opened on the ending server";
    MIC_DATA data{};
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    EXPECT_EQ(dev.MIC_DataGet(&data), 0) << "opened, and the body is gone";
    uint8_t packet[64] = {1, 0, 0x0A, 0x24};
    uint8_t sent[64] = {};
    uint8_t answer[64] = {};
    DedicatedCommandParam send{}, receive{};
    const char16_t sendName[] = u"SEND_BINARY_DATA_TO_MIC";
    const char16_t receiveName[] = u"RECIVE_BINARY_DATA_FROM_MIC";
    std::copy(std::begin(sendName), std::end(sendName), send.command);
    std::copy(std::begin(receiveName), std::end(receiveName), receive.command);
    send.param = reinterpret_cast<uintptr_t>(packet);
    receive.param = reinterpret_cast<uintptr_t>(sent);
    EXPECT_EQ(dev.MIC_DedicatedCommand(&send, sent), 0) << "opened, and a send fails";
    EXPECT_EQ(dev.MIC_DedicatedCommand(&receive, answer), 0) << "opened, and its answer is lost";
    EXPECT_EQ(dev.MIC_Close(), 0);
  } else {
    EXPECT_EQ(opened, MIC_RESULT_DEVICE_ERROR);
    EXPECT_EQ(said, "Failure to connect.");
    EXPECT_TRUE(WaitFor([&] { return logged("began its end during the open"); }, kStateWaitMs))
        << "not said in the log";
  }
  Step("the server ends");
  ::kill(server, SIGCONT);
  EXPECT_TRUE(ending.WaitEnded(kStateWaitMs)) << "the server did not end";
}

INSTANTIATE_TEST_SUITE_P(Servers, OpenWhileTheServerEnds,
                         ::testing::Values(EndingServer{"Ending", false}, EndingServer{"StoppedInItsEnd", true}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Hosts, ServerEndBesideAStoppedHost,
    ::testing::Values(StoppedHost{"InItsCalls", {"victim", "7"}, true},
                      StoppedHost{"HoldingTheServersBlock", {"hold-lock", "exeinfo"}, false},
                      StoppedHost{"HoldingTheTables", {"hold-lock", "plock"}, false},
                      StoppedHost{"InAnExchange", {"hold-lock", "mlock"}, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace

// A server stopped (a debugger, Ctrl-Z) under an open body is given up within a
// moment, as one that ended: a command of the host fails instead of waiting for
// it, the host is told that the body is lost, its read says so at once, its
// close ends and its open finds no body. Continued, the same server serves the
// next host and this one again, and this host holds one client row, not one
// left from before; killed, a new server does. (Each request waited 10 s for a
// stopped server, and a close four of them, so that a host's end took most of
// a minute.)
TEST_F(ServerStart, AStoppedServerIsGivenUpWithinAMomentAndServesOnceContinued) {
  // A bound for a fault, not a speed: far below the 40 s of the close's
  // requests, far above a loaded machine's stall.
  constexpr int kGivenUpMs = 15000;
  constexpr int kStateWaitMs = 60000;
  ::unsetenv("KA7_TEST_SIMULATOR_FILE");  // the simulated body itself, whose nosepiece moves; restored by the fixture
  for (const bool continued : {true, false}) {
    SCOPED_TRACE(continued ? "continued" : "killed");
    ClearHeard();
    driver::CMicDevice dev;
    const pid_t server = OpenTheBody(dev);
    ASSERT_GT(server, 0);
    uint64_t accessories = 0;
    char16_t message[64] = {};
    MIC_DATA data{};
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    ASSERT_EQ(dev.MIC_DataGet(&data), 0);
    const int position = data.iNOSEPIECE;

    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_TRUE(WaitFor([&] { return ProcessStopped(server); }, kStateWaitMs));
    // Each call on a thread of its own: one that waits on the server is seen
    // waiting, and let go by continuing the server.
    auto ends = [&](const char* what, const std::function<int()>& call, int* result) {
      auto pending = std::async(std::launch::async, call);
      const bool ended = pending.wait_for(std::chrono::milliseconds(kGivenUpMs)) == std::future_status::ready;
      if (!ended) ::kill(server, SIGCONT);
      *result = pending.get();
      EXPECT_TRUE(ended) << what << " waited on the stopped server";
      return ended;
    };
    int moved = 0;
    ASSERT_TRUE(ends("a move of the nosepiece", [&] {
      MIC_DATA move{};
      move.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
      move.iNOSEPIECE = position % 6 + 1;
      return dev.MIC_DataSet(&move, nullptr, false);
    }, &moved));
    EXPECT_NE(moved, 0);
    EXPECT_TRUE(WaitFor([] { return g_heard.BodyLost(); }, kGivenUpMs)) << "the host was not told";
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    EXPECT_EQ(dev.MIC_DataGet(&data), MIC_RESULT_UNAVAILABLE);
    int closed = -1;
    ASSERT_TRUE(ends("the close", [&] { return dev.MIC_Close(); }, &closed));
    EXPECT_EQ(closed, 0);
    // No second server is started beside it: it holds the link's names. The
    // open says so, not that there is no body.
    int reopened = 0;
    ASSERT_TRUE(ends("an open", [&] { return dev.MIC_Open(-1, &accessories, 64, message, true); }, &reopened));
    EXPECT_EQ(reopened, MIC_RESULT_DEVICE_ERROR);
    EXPECT_EQ(log::Narrow(message), "The server holds the microscope and does not answer.");
    EXPECT_EQ(ServersOfThisTest(), std::vector<pid_t>{server});
    EXPECT_TRUE(ProcessStopped(server)) << "stopped all along";

    ASSERT_EQ(::kill(server, continued ? SIGCONT : SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return continued ? !ProcessStopped(server) : !IsServerProgram(server); }, kStateWaitMs));
    auto& next = Start(ClientPath(), {"roundtrips-any", "300"});
    ASSERT_TRUE(next.WaitEnded(kStateWaitMs));
    EXPECT_EQ(ExitCode(next), 0) << "the next host was not served";
    ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
    const auto serving = static_cast<pid_t>(ReadExeInfo().processId);
    if (continued) {
      EXPECT_EQ(serving, server);
    } else {
      EXPECT_NE(serving, server);
    }
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    EXPECT_EQ(dev.MIC_DataGet(&data), 0);
    EXPECT_EQ(RowsOfThisProcess(), 1);
    EXPECT_EQ(dev.MIC_Close(), 0);
  }
}

// The server killed under an open body, and the host's open right after, before
// the driver can have seen the end: every open starts a new server and opens the
// body on it, with a close before it or without. (An open that came before the
// driver had gone over the ended server's bodies was answered -5 or -10.)
TEST_F(ServerStart, AnOpenRightAfterItsServerIsKilledStartsANewServerEveryTime) {
  driver::CMicDevice dev;
  uint64_t accessories = 0;
  char16_t message[64] = {};
  ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
  for (int round = 0; round < 30; ++round) {
    const bool closeFirst = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (closeFirst ? ", closed first" : ", not closed"));
    const auto server = static_cast<pid_t>(ReadExeInfo().processId);
    ASSERT_TRUE(IsServerProgram(server));
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    if (closeFirst) {
      EXPECT_EQ(dev.MIC_Close(), 0);
    }
    ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
    EXPECT_NE(static_cast<pid_t>(ReadExeInfo().processId), server);
    MIC_DATA data{};
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    EXPECT_EQ(dev.MIC_DataGet(&data), 0);
  }
  EXPECT_EQ(dev.MIC_Close(), 0);
}

// A host stopped (a debugger, Ctrl-Z) in the moment it reads the block that
// names the server, holding that block's lock, holds no other host's open back,
// nor the start of a new server once the running one is killed. (Each waited
// for the lock for as long as the holder stayed stopped.)
TEST_F(ServerStart, AHostStoppedReadingTheServersBlockHoldsNoOpenOrStartBack) {
  // A bound for a fault, not a speed: the held lock was waited for without end.
  constexpr int kServedMs = 60000;
  auto& first = Start(ClientPath(), {"roundtrips-any", "300"});
  ASSERT_TRUE(first.WaitEnded(kServedMs));
  ASSERT_EQ(ExitCode(first), 0);
  driver::CMicDevice dev;
  uint64_t accessories = 0;
  char16_t message[64] = {};
  ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
  const auto server = static_cast<pid_t>(ReadExeInfo().processId);
  ASSERT_TRUE(IsServerProgram(server));

  auto& holder = Start(ClientPath(), {"hold-lock", "exeinfo", "ready_block_holder"});
  platform::Event ready;
  ASSERT_EQ(ready.Open("ready_block_holder", platform::Event::Kind::ManualReset, true), 0);
  ASSERT_TRUE(ready.Wait(kServedMs)) << "the holder did not come up";
  ready.Close();
  platform::SharedSegment::Unlink("ready_block_holder");
  ASSERT_TRUE(holder.Signal(SIGSTOP));
  ASSERT_TRUE(WaitFor([&] { return ProcessStopped(holder.pid()); }, kServedMs));

  auto& beside = Start(ClientPath(), {"roundtrips-any", "300"});
  const bool served = beside.WaitEnded(kServedMs);
  EXPECT_TRUE(served) << "an open beside the running server waited on the stopped holder";
  if (served) {
    EXPECT_EQ(ExitCode(beside), 0);
  }

  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] { return !IsServerProgram(server); }, kServedMs));
  auto& after = Start(ClientPath(), {"roundtrips-any", "300"});
  const bool started = after.WaitEnded(kServedMs);
  EXPECT_TRUE(started) << "the new server's start waited on the stopped holder";
  if (started) {
    EXPECT_EQ(ExitCode(after), 0);
  }
  EXPECT_TRUE(ProcessStopped(holder.pid())) << "the holder ran meanwhile";
  holder.Signal(SIGKILL);
  dev.MIC_Close();
}

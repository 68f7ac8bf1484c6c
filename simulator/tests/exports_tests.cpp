// The library through its exports, loaded by absolute path as the server loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Ka7SimulatorApi.h"
#include "LastError.h"
#include "NeedsTools.h"
#include "Process.h"
#include "SimTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

struct Api {
  void* lib = nullptr;
  FnConnect Connect;
  FnDisconnect Disconnect;
  FnGetControllerType GetControllerType;
  FnGetDeviceDriverVersion GetDeviceDriverVersion;
  FnGetDeviceName GetDeviceName;
  FnGetEventData GetEventData;
  FnReceive Receive;
  FnReceiveWithin ReceiveWithin;
  FnReceivePNPDataFromDevice ReceivePNPDataFromDevice;
  FnSend Send;
  FnSetIOSignalInfo SetIOSignalInfo;
  FnShowSimulatorGui ShowSimulatorGui;
};

template <typename F>
void Bind(void* lib, const char* name, F* out) {
  *out = reinterpret_cast<F>(::dlsym(lib, name));
  ASSERT_NE(*out, nullptr) << name;
}

// The body library as a host of its window loads it: the entries the window tests call.
struct WindowEntries {
  void* lib = nullptr;
  FnConnect connect = nullptr;
  FnDisconnect disconnect = nullptr;
  FnShowSimulatorGui show = nullptr;
};
void BindWindowEntries(WindowEntries* e) {
  e->lib = ::dlopen(KA7_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(e->lib, nullptr) << ::dlerror();
  Bind(e->lib, "Connect", &e->connect);
  Bind(e->lib, "Disconnect", &e->disconnect);
  Bind(e->lib, "ShowSimulatorGui", &e->show);
}

class SimExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // The library reads its folders when it is loaded: the environment comes
    // first, and goes at the process's end, after the library's own end.
    static ScopedTestEnv env;
    (void)env;
    static Api api = [] {
      Api a;
      a.lib = ::dlopen(KA7_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
      return a;
    }();
    ASSERT_NE(api.lib, nullptr) << ::dlerror();
    Bind(api.lib, "Connect", &api.Connect);
    Bind(api.lib, "Disconnect", &api.Disconnect);
    Bind(api.lib, "GetControllerType", &api.GetControllerType);
    Bind(api.lib, "GetDeviceDriverVersion", &api.GetDeviceDriverVersion);
    Bind(api.lib, "GetDeviceName", &api.GetDeviceName);
    Bind(api.lib, "GetEventData", &api.GetEventData);
    Bind(api.lib, "Receive", &api.Receive);
    Bind(api.lib, "ReceiveWithin", &api.ReceiveWithin);
    Bind(api.lib, "ReceivePNPDataFromDevice", &api.ReceivePNPDataFromDevice);
    Bind(api.lib, "Send", &api.Send);
    Bind(api.lib, "SetIOSignalInfo", &api.SetIOSignalInfo);
    Bind(api.lib, "ShowSimulatorGui", &api.ShowSimulatorGui);
    a_ = &api;
    ASSERT_EQ(a_->Connect(), 0);
  }
  void TearDown() override {
    if (a_) a_->Disconnect();
  }

  Packet Receive() {
    Packet p{};
    EXPECT_EQ(a_->Receive(p.data()), 0) << "last error " << ka7::platform::GetLastError();
    return p;
  }

  Api* a_ = nullptr;
};

TEST_F(SimExports, OnlyTheDeviceDriverInterfaceIsExported) {
  // Internal names stay hidden, so two copies of the platform layer never meet.
  EXPECT_EQ(::dlsym(a_->lib, "_ZN3ka78platform12SetLastErrorEj"), nullptr);
  EXPECT_EQ(::dlsym(a_->lib, "_ZN3ka73sim11CKa7SimMain7ConnectEv"), nullptr);
  EXPECT_NE(::dlsym(a_->lib, "InitDevice"), nullptr);
  EXPECT_NE(::dlsym(a_->lib, "Overlapped"), nullptr);
}

TEST_F(SimExports, IdentityAndPlugAndPlayData) {
  EXPECT_EQ(a_->GetControllerType(), 11);
  char version[16];
  std::snprintf(version, sizeof version, "%06X", a_->GetDeviceDriverVersion());
  EXPECT_STREQ(version, "049765");
  char name[64] = {};
  EXPECT_EQ(a_->GetDeviceName(name, sizeof name), 0);
  EXPECT_STREQ(name, "Simulator:VID_9E5D&PID_7836");

  const struct {
    int length;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {8, {0x01, 0x00, 0x5D, 0x9E, 0x36, 0x78, 0x58, 0x58}},
      {3, {0x01, 0x00, 0x5D}},
      {0, {}},
      {12, {0x01, 0x00, 0x5D, 0x9E, 0x36, 0x78, 0x58, 0x58}},
  };
  for (const auto& c : cases) {
    uint8_t buf[16];
    std::memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(a_->ReceivePNPDataFromDevice(buf, c.length), 1);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + c.bytes.size()), c.bytes) << c.length;
    EXPECT_EQ(buf[c.bytes.size()], 0xCC) << "wrote past " << c.length;
  }
  EXPECT_EQ(a_->SetIOSignalInfo(3, 2), 0);
  EXPECT_EQ(a_->ShowSimulatorGui(nullptr, 1), 0);
}

// The host half of the valgrind run below: the window shown (a show waits for
// its thread, slow as it is under valgrind), then the body disconnected and the
// process ended.
TEST_F(SimExports, TheWindowShownThenTheProcessEnds) {
  if (!std::getenv("KA7_TEST_VALGRIND_HOST"))
    GTEST_SKIP() << "the host half of SimExportsAtExit.TheWindowThreadLeavesNoFreedMemoryInUse";
  EXPECT_EQ(a_->ShowSimulatorGui(nullptr, 1), 0) << "the window did not come up";
}

// The window thread loads Qt's plugins (platform, image formats), and Qt destroys
// them at process exit, after that thread has ended: the last of them to let go
// of the thread's data freed it while the next still wrote to it, and the heap
// was found corrupted at exit now and then. Under valgrind the run above (window
// shown, body disconnected, process ended) touches no freed memory.
TEST(SimExportsAtExit, TheWindowThreadLeavesNoFreedMemoryInUse) {
  const std::string valgrind = "/usr/bin/valgrind";
  if (::access(valgrind.c_str(), X_OK) != 0) KA7_SKIP_FOR_WANT_OF(true, "no valgrind at " + valgrind);
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  // What the run's test and valgrind said, for a failure.
  const std::string report = ::testing::TempDir() + "valgrind-host-" + std::to_string(::getpid());
  ::setenv("KA7_TEST_VALGRIND_HOST", "1", 1);
  const HostRun run = RunHost(valgrind,
                              {"--error-exitcode=9", "--leak-check=no", "--log-file=" + report + ".log", self,
                               "--gtest_filter=SimExports.TheWindowShownThenTheProcessEnds",
                               "--gtest_output=xml:" + report + ".xml"},
                              std::string(), 280000);  // ctest gives this test 290 s: valgrind on a loaded machine is slow
  ::unsetenv("KA7_TEST_VALGRIND_HOST");
  auto text = [](const std::string& file) {
    std::ifstream f(file);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  };
  ASSERT_TRUE(run.ended) << "the run under valgrind did not end in time\n" << text(report + ".log");
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << "9: valgrind found memory errors, 1: the test itself failed\n"
                                        << text(report + ".xml") << text(report + ".log");
  std::remove((report + ".log").c_str());
  std::remove((report + ".xml").c_str());
}

// A host that shows the window and then ends without Disconnect (an error path,
// a signal handler calling exit, a test program): the window thread must end
// before the toolkit's globals go, or the process crashes on its way out.
// The host half runs in a child process started by the test below.
TEST(SimExitHost, ShowsTheWindowThenExits) {
  const char* mode = std::getenv("KA7_TEST_EXIT_HOST");
  const char* log = std::getenv("KA7_TEST_EXIT_HOST_LOG");
  if (!mode || !log) GTEST_SKIP() << "the host half of SimExportsAtExit.HostsEndingWithoutDisconnectEndCleanly";
  ASSERT_NE(std::freopen(log, "w", stderr), nullptr);
  ::dup2(::fileno(stderr), STDOUT_FILENO);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  WindowEntries e;
  ASSERT_NO_FATAL_FAILURE(BindWindowEntries(&e));
  const FnConnect connect = e.connect;
  const FnDisconnect disconnect = e.disconnect;
  const FnShowSimulatorGui show = e.show;
  ASSERT_EQ(connect(), 0);
  ASSERT_EQ(show(nullptr, 1), 0);
  const std::string m = mode;
  if (m == "hidden") {
    EXPECT_EQ(show(nullptr, 2), 0);
  } else if (m == "disconnected") {
    EXPECT_EQ(disconnect(), 0);
  }
  if (m == "reconnected") {
    EXPECT_EQ(disconnect(), 0);
    EXPECT_EQ(connect(), 0);
    EXPECT_EQ(show(nullptr, 1), 0);
  }
  std::fprintf(stderr, "host: exiting\n");
  std::fflush(stderr);
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

TEST(SimExportsAtExit, HostsEndingWithoutDisconnectEndCleanly) {
  const std::string self = SelfPath();
  ASSERT_FALSE(self.empty());
  const std::string valgrind = "/usr/bin/valgrind";
  const struct {
    const char* mode;
    bool valgrind;  // also no freed memory touched on the way out
  } cases[] = {
      {"shown", false}, {"hidden", false}, {"disconnected", false}, {"reconnected", false}, {"shown", true},
  };
  bool leftOut = false;  // the runs under valgrind, for want of it
  for (const auto& c : cases) {
    const char* mode = c.mode;
    SCOPED_TRACE(std::string(mode) + (c.valgrind ? " under valgrind" : ""));
    if (c.valgrind && ::access(valgrind.c_str(), X_OK) != 0) {
      leftOut = true;
      continue;
    }
    ScopedTestEnv env;
    const std::string log = env.root() + "/host.log";
    ::setenv("KA7_TEST_EXIT_HOST", mode, 1);
    ::setenv("KA7_TEST_EXIT_HOST_LOG", log.c_str(), 1);
    const std::string filter = "--gtest_filter=SimExitHost.ShowsTheWindowThenExits";
    const HostRun run =
        c.valgrind ? RunHost(valgrind, {"--error-exitcode=9", "--leak-check=no", "--log-file=" + log + ".vg", self, filter},
                             log, 180000)  // ctest gives this test 290 s: valgrind on a loaded machine is slow
                   : RunHost(self, {filter}, log, 60000);
    ::unsetenv("KA7_TEST_EXIT_HOST");
    ::unsetenv("KA7_TEST_EXIT_HOST_LOG");
    ASSERT_TRUE(run.ended) << "the host did not end in time\n" << run.log;
    const size_t exiting = run.log.find("host: exiting");
    ASSERT_NE(exiting, std::string::npos) << run.log;
    EXPECT_TRUE(WIFEXITED(run.status)) << "ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0)
                                       << "\n" << run.log;
    if (WIFEXITED(run.status)) {
      EXPECT_EQ(WEXITSTATUS(run.status), 0) << "9: valgrind found memory errors, 3: the host's own steps failed\n"
                                            << run.log;
    }
    for (const char* bad : {"another thread", "terminate called", "corrupt", "free()", "double free", "did not end"})
      EXPECT_EQ(run.log.find(bad, exiting), std::string::npos) << bad << " at exit in\n" << run.log;
  }
  if (leftOut) KA7_SKIP_FOR_WANT_OF(true, "no valgrind at " + valgrind + ": the run under it was left out");
}

// The GUI toolkit costs a server more time to load than the whole body: it comes
// in with the window library only once a window is asked for on a display.
TEST(SimExportsWindow, TheToolkitLoadsOnlyWhenTheWindowIsShownOnADisplay) {
  ScopedTestEnv env;
  auto loaded = [](const std::string& file) {
    void* h = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
  };
  const std::string folder = std::string(KA7_SIM_LIBRARY).substr(0, std::string(KA7_SIM_LIBRARY).rfind('/'));
  const std::string windowLibrary = folder + "/libKa7SimulatorWindow.so";
  ASSERT_FALSE(loaded("libQt6Widgets.so.6")) << "this test program must not bring the toolkit itself";
  WindowEntries e;
  ASSERT_NO_FATAL_FAILURE(BindWindowEntries(&e));
  const FnConnect connect = e.connect;
  const FnDisconnect disconnect = e.disconnect;
  const FnShowSimulatorGui show = e.show;
  ASSERT_EQ(connect(), 0);
  EXPECT_FALSE(loaded("libQt6Widgets.so.6")) << "loaded with the body";
  EXPECT_FALSE(loaded(windowLibrary));

  const struct {
    const char* qpa;  // nullptr: no display of any kind
    int result;
    bool toolkit;
  } steps[] = {
      {nullptr, -1, false},   // no display: refused, nothing loaded
      {"offscreen", 0, true},  // a display: the window library and the toolkit come in
      {nullptr, 0, true},      // the window exists now: hiding it needs no display
  };
  for (const auto& step : steps) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (step.qpa) ::setenv("QT_QPA_PLATFORM", step.qpa, 1);
    else ::unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(show(nullptr, step.qpa ? 1 : (step.toolkit ? 2 : 1)), step.result) << (step.qpa ? step.qpa : "none");
    EXPECT_EQ(loaded("libQt6Widgets.so.6"), step.toolkit) << (step.qpa ? step.qpa : "none");
    EXPECT_EQ(loaded(windowLibrary), step.toolkit) << (step.qpa ? step.qpa : "none");
  }
  EXPECT_EQ(disconnect(), 0);
  EXPECT_EQ(::dlclose(e.lib), 0);
}

TEST_F(SimExports, RingKeeps48RepliesInOrderThenReceiveTimesOut) {
  // D180 carries the wait flag: each Send returns once its answer is in the ring,
  // so 49 requests give 49 replies in order before any Receive; the 49th is dropped.
  for (int i = 1; i <= 49; ++i) ASSERT_EQ(a_->Send(MakePacket(0xD180, {1}, static_cast<uint16_t>(i)).data()), 0);
  for (int i = 1; i <= 48; ++i) {
    const Packet p = Receive();
    EXPECT_EQ(Code(p), 0xD180);
    EXPECT_EQ(Seq(p), i);
  }
  Packet p{};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(a_->Receive(p.data()), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorSemTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}

// A host with a time-out of its own waits no longer for a reply than it asks;
// a reply already there comes at once.
TEST_F(SimExports, ReceiveWithinWaitsAtMostTheTimeGiven) {
  for (const int ms : {0, 150}) {
    Packet p{};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(a_->ReceiveWithin(p.data(), ms), -1) << ms;
    EXPECT_EQ(ka7::platform::GetLastError(), kErrorSemTimeout) << ms;
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(ms)) << ms;
    EXPECT_LT(spent, std::chrono::milliseconds(ms + 1000)) << ms;
  }
  ASSERT_EQ(a_->Send(MakePacket(0x0204, {7}, 41).data()), 0);
  Packet r{};
  ASSERT_EQ(a_->ReceiveWithin(r.data(), 2000), 0);
  EXPECT_EQ(Seq(r), 41);
}

TEST_F(SimExports, AnswersAndRefusalsEchoTheClientId) {
  const struct {
    Packet request;
    int refusal;  // 0: accepted
  } cases[] = {
      {MakePacket(0x0204, {7}, 11, 0x00000007), 0}, {MakePacket(0xE005, {99}, 12, 0x00000007), 2},
      {MakePacket(0x3000, {}, 13, 0x01020304), 1},  {MakePacket(0x31E0, {}, 14, 0x01020304), 1},
      {MakePacket(0xD183, {1}, 15, 0xA1B2C3D4), 9},  // a unit the body does not simulate
      {MakePacket(0xC138, {5}, 16, 0x00000009), 0}, {MakePacket(0x0208, {2}, 17, 0x00000007), 2},
      {MakePacket(0x0200, {0}, 18, 0x00000007), 2},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(a_->Send(c.request.data()), 0);
    const Packet r = Receive();
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(Refusal(r), c.refusal) << std::hex << Code(c.request);
    if (c.refusal == 0) {
      EXPECT_EQ(r[1], 0xA0);
    }
    EXPECT_EQ(Code(r), Code(c.request));
    EXPECT_EQ(std::memcmp(r.data() + 56, c.request.data() + 52, 4), 0) << "client id echoed in 56-59";
    EXPECT_EQ(std::memcmp(r.data() + 52, c.request.data() + 56, 4), 0);
    EXPECT_EQ(Seq(r), Seq(c.request));
  }
}

TEST_F(SimExports, WaitFlagCodeReturnsAfterItsReply) {
  // The nosepiece turn answers when it has arrived; Send returns only once the answer exists.
  ASSERT_EQ(a_->Send(MakePacket(0xD180, {3}, 21).data()), 0);
  Packet r{};
  ASSERT_EQ(a_->Receive(r.data()), 0);
  EXPECT_TRUE(Accepted(r));
}

TEST_F(SimExports, StatusPagesAfterConnectOnlyReportChanges) {
  // 0200 asks for a page: it comes even though nothing changed.
  ASSERT_EQ(a_->Send(MakePacket(0x0200, {3}, 31).data()), 0);
  Receive();
  Packet page{};
  ASSERT_EQ(a_->GetEventData(page.data()), 0);
  EXPECT_EQ(page[0], 0x40);
  EXPECT_EQ(page[1], 0x30);
  // A busy flag set from outside shows in page 3 when it is next built.
  ASSERT_EQ(a_->Send(MakePacket(0x0224, {1}, 32).data()), 0);
  Receive();
  ASSERT_EQ(a_->Send(MakePacket(0x0200, {3}, 33).data()), 0);
  Receive();
  ASSERT_EQ(a_->GetEventData(page.data()), 0);
  EXPECT_EQ(page[21], 1);
}

// The thread `tid` of this process sleeps, as the kernel reports it.
bool ThreadSleeps(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

TEST_F(SimExports, DisconnectEndsTheWaitAndAConnectStartsAgain) {
  std::atomic<int> result{1};
  std::atomic<uint32_t> error{0};
  std::atomic<pid_t> waiterTid{0};
  std::thread waiter([&] {
    waiterTid = gettid();
    Packet page{};
    // Nothing changes: the wait ends only through the disconnect.
    for (;;) {
      const int r = a_->GetEventData(page.data());
      if (r != 0) {
        error = ka7::platform::GetLastError();
        result = r;
        return;
      }
    }
  });
  // The disconnect comes while the waiter sleeps in its wait.
  bool asleep = false;
  for (int i = 0; i < 5000 && !asleep; ++i) {
    asleep = waiterTid != 0 && ThreadSleeps(waiterTid);
    if (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(asleep);
  ASSERT_EQ(a_->Disconnect(), 0);
  waiter.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(error, kErrorCrc);
  EXPECT_EQ(a_->Send(MakePacket(0x0A04).data()), -1);  // no workers

  ASSERT_EQ(a_->Connect(), 0);
  ASSERT_EQ(a_->Send(MakePacket(0x0200, {1}, 41).data()), 0);
  Receive();
  Packet page{};
  EXPECT_EQ(a_->GetEventData(page.data()), 0);  // a new connection serves pages again
  EXPECT_EQ(page[1], 0x10);
}

// Arming an input line through the export: page 3 shows it raised; the hand-out
// of that page lets the pulse end, and the next page 3 shows the line low again.
TEST_F(SimExports, ArmedInputLinePulsesThroughTheStatusPages) {
  std::atomic<bool> done{false};
  // A page that never comes must not hang the test: the disconnect ends the wait.
  std::thread guard([&] {
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) a_->Disconnect();
  });
  EXPECT_EQ(a_->SetIOSignalInfo(0x01, 1), 0);
  Packet page{};
  bool raised = false;
  for (int i = 0; i < 4 && !raised; ++i) {
    if (a_->GetEventData(page.data()) != 0) break;
    raised = page[1] == 0x30 && page[23] == 1;
  }
  EXPECT_TRUE(raised);
  bool cleared = false;
  for (int i = 0; i < 100 && raised && !cleared; ++i) {
    if (a_->Send(MakePacket(0x0200, {3}, static_cast<uint16_t>(50 + i)).data()) != 0) break;
    Receive();
    if (a_->GetEventData(page.data()) != 0) break;
    cleared = page[1] == 0x30 && page[23] == 0;
    if (!cleared) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(cleared);
  done = true;
  guard.join();
}

}  // namespace

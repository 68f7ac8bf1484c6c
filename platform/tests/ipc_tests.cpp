// Cross-process primitives: segments, robust mutexes, futex events, the message
// endpoint and process watching, with real second processes where it matters.
#include "Event.h"
#include "Folders.h"
#include "LastError.h"
#include "MessageWindow.h"
#include "ModulePath.h"
#include "NamedMutex.h"
#include "Process.h"
#include "Profile.h"
#include "SharedMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ka7::platform;

namespace {

// Every test gets its own name prefix and runtime folder: tests run in parallel.
class PlatformIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    prefix_ = "kp" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + "_";
    oldPrefix_ = Env("KA7_IPC_PREFIX");
    oldRuntime_ = Env("XDG_RUNTIME_DIR");
    ::setenv("KA7_IPC_PREFIX", prefix_.c_str(), 1);
    char tmpl[] = "/tmp/kprtXXXXXX";
    runtime_ = ::mkdtemp(tmpl);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    (void)info;
  }
  void TearDown() override {
    if (DIR* d = ::opendir("/dev/shm")) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.rfind(prefix_, 0) == 0) ::shm_unlink(("/" + n).c_str());
      }
      ::closedir(d);
    }
    std::system(("rm -rf '" + runtime_ + "'").c_str());
    Restore("KA7_IPC_PREFIX", oldPrefix_);
    Restore("XDG_RUNTIME_DIR", oldRuntime_);
  }
  static std::pair<bool, std::string> Env(const char* n) {
    const char* v = std::getenv(n);
    return {v != nullptr, v ? v : ""};
  }
  static void Restore(const char* n, const std::pair<bool, std::string>& v) {
    if (v.first) ::setenv(n, v.second.c_str(), 1); else ::unsetenv(n);
  }
  static std::string Helper() { return ModuleFolderOf(reinterpret_cast<const void*>(&Helper)) + "/platform_test_helper"; }
  static int RunHelper(const std::vector<std::string>& args, int timeoutMs = 10000) {
    Process p;
    if (Process::Spawn(Helper(), args, &p) != 0) return -100;
    if (!p.WaitEnded(timeoutMs)) {
      p.Signal(SIGKILL);
      p.WaitEnded(5000);
      return -101;
    }
    const int st = p.WaitStatus();
    return WIFEXITED(st) ? WEXITSTATUS(st) : -102;
  }

  std::string prefix_, runtime_;
  std::pair<bool, std::string> oldPrefix_, oldRuntime_;
  static inline int counter_ = 0;
};

}  // namespace

TEST(PlatformLastError, IsPerThread) {
  SetLastError(5);
  std::thread([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(7);
  }).join();
  EXPECT_EQ(GetLastError(), 5u);
}

TEST_F(PlatformIpc, SegmentIsSharedPrivateAndChecked) {
  SharedSegment a, b, missing;
  EXPECT_EQ(missing.Open("seg", 4096, SharedSegment::Mode::OpenExisting), ENOENT);
  ASSERT_EQ(a.Open("seg", 4096, SharedSegment::Mode::OpenOrCreate), 0);
  EXPECT_TRUE(a.created());
  ASSERT_EQ(b.Open("seg", 4096, SharedSegment::Mode::OpenOrCreate), 0);
  EXPECT_FALSE(b.created());
  std::strcpy(static_cast<char*>(a.data()), "hello");
  EXPECT_STREQ(static_cast<char*>(b.data()), "hello");

  struct stat st{};
  ASSERT_EQ(::stat(("/dev/shm" + a.osName()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Larger than what exists: refused rather than mapped past its end.
  SharedSegment big;
  EXPECT_EQ(big.Open("seg", 8192, SharedSegment::Mode::OpenExisting), EINVAL);
  // A segment that others may open is not trusted.
  ASSERT_EQ(::chmod(("/dev/shm" + a.osName()).c_str(), 0644), 0);
  SharedSegment loose;
  EXPECT_EQ(loose.Open("seg", 4096, SharedSegment::Mode::OpenExisting), EACCES);
  // Replace gives a fresh zeroed segment under the same name.
  SharedSegment fresh;
  ASSERT_EQ(fresh.Open("seg", 4096, SharedSegment::Mode::Replace), 0);
  EXPECT_TRUE(fresh.created());
  EXPECT_EQ(static_cast<char*>(fresh.data())[0], 0);
}

TEST_F(PlatformIpc, PrefixesKeepRunsApart) {
  SharedSegment a;
  ASSERT_EQ(a.Open("same", 64, SharedSegment::Mode::OpenOrCreate), 0);
  static_cast<char*>(a.data())[0] = 'A';
  const std::string other = prefix_ + "other_";
  ::setenv("KA7_IPC_PREFIX", other.c_str(), 1);
  SharedSegment b;
  ASSERT_EQ(b.Open("same", 64, SharedSegment::Mode::OpenOrCreate), 0);
  EXPECT_TRUE(b.created());
  EXPECT_EQ(static_cast<char*>(b.data())[0], 0);
  Event e;
  ASSERT_EQ(e.Open("ev", Event::Kind::AutoReset, true), 0);
  e.Set();
  ::setenv("KA7_IPC_PREFIX", prefix_.c_str(), 1);
  Event mine;
  ASSERT_EQ(mine.Open("ev", Event::Kind::AutoReset, true), 0);
  EXPECT_FALSE(mine.Wait(0));
}

TEST_F(PlatformIpc, MutexIsRecursiveAndExcludesOtherProcesses) {
  NamedMutex m;
  ASSERT_EQ(m.Open("mx", true), 0);
  ASSERT_EQ(m.Lock(), NamedMutex::Status::Acquired);
  ASSERT_EQ(m.Lock(), NamedMutex::Status::Acquired);  // same thread again
  std::thread([] {
    NamedMutex other;
    ASSERT_EQ(other.Open("mx", false), 0);
    EXPECT_EQ(other.Lock(50), NamedMutex::Status::TimedOut);
  }).join();
  m.Unlock();
  m.Unlock();
  NamedMutex absent;
  EXPECT_NE(absent.Open("nomx", false), 0);
}

TEST_F(PlatformIpc, MutexOfAKilledOwnerIsAbandonedThenUsable) {
  Process holder;
  ASSERT_EQ(Process::Spawn(Helper(), {"hold-mutex", "mx", "ready"}, &holder), 0);
  Event ready;
  ASSERT_EQ(ready.Open("ready", Event::Kind::ManualReset, true), 0);
  ASSERT_TRUE(ready.Wait(10000));
  NamedMutex m;
  ASSERT_EQ(m.Open("mx", false), 0);
  EXPECT_EQ(m.Lock(100), NamedMutex::Status::TimedOut);
  ASSERT_TRUE(holder.Signal(SIGKILL));
  ASSERT_TRUE(holder.WaitEnded(10000));
  EXPECT_EQ(m.Lock(5000), NamedMutex::Status::Abandoned);
  m.Unlock();
  EXPECT_EQ(m.Lock(1000), NamedMutex::Status::Acquired);
  m.Unlock();
}

TEST_F(PlatformIpc, AutoAndManualEventsKeepTheirSignal) {
  struct Case {
    Event::Kind kind;
    bool setsAfterOneWait;
  } cases[] = {{Event::Kind::AutoReset, false}, {Event::Kind::ManualReset, true}};
  int n = 0;
  for (const auto& c : cases) {
    Event e;
    ASSERT_EQ(e.Open("ev" + std::to_string(n++), c.kind, true), 0);
    EXPECT_FALSE(e.Wait(0));
    e.Set();                      // before anybody waits
    EXPECT_TRUE(e.Wait(1000));    // not lost
    EXPECT_EQ(e.IsSet(), c.setsAfterOneWait);
    e.Reset();
    EXPECT_FALSE(e.Wait(20));
  }
}

TEST_F(PlatformIpc, ExistingEventKeepsItsKind) {
  Event a, b;
  ASSERT_EQ(a.Open("kind", Event::Kind::ManualReset, true), 0);
  ASSERT_EQ(b.Open("kind", Event::Kind::AutoReset, true), 0);
  b.Set();
  EXPECT_TRUE(a.Wait(0));
  EXPECT_TRUE(a.Wait(0));  // still set: manual
}

TEST_F(PlatformIpc, WaitForAnyTakesTheFirstAndConsumesOnlyIt) {
  Event first, second;
  first.CreateLocal(Event::Kind::AutoReset);
  second.CreateLocal(Event::Kind::AutoReset);
  second.Set();
  first.Set();
  EXPECT_EQ(WaitForAny({first, second}, 0), 0);
  EXPECT_EQ(WaitForAny({first, second}, 0), 1);
  EXPECT_EQ(WaitForAny({first, second}, 0), kWaitTimeout);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForAny({first, second}, 80), kWaitTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(75));
  Event invalid;
  EXPECT_EQ(WaitForAny({invalid}, 0), kWaitFailed);
}

TEST_F(PlatformIpc, EventWakesAWaiterInAnotherProcess) {
  Event e;
  ASSERT_EQ(e.Open("wake", Event::Kind::AutoReset, true), 0);
  Process waiter;
  ASSERT_EQ(Process::Spawn(Helper(), {"wait-event", "wake", "10000"}, &waiter), 0);
  // Whether it already waits or not, the set reaches it.
  e.Set();
  ASSERT_TRUE(waiter.WaitEnded(15000));
  EXPECT_EQ(WEXITSTATUS(waiter.WaitStatus()), 0);
  EXPECT_EQ(RunHelper({"set-event", "wake"}), 0);
  EXPECT_TRUE(e.Wait(5000));
}

TEST_F(PlatformIpc, WaitForAnyCoversProcessEnds) {
  Event never;
  never.CreateLocal(Event::Kind::ManualReset);
  Process child;
  ASSERT_EQ(Process::Spawn(Helper(), {"wait-event", "nobody", "200"}, &child), 0);
  EXPECT_EQ(WaitForAny({never, child}, 10000), 1);
  EXPECT_EQ(WEXITSTATUS(child.WaitStatus()), 1);
  // A set event wins over an ended process listed after it.
  never.Set();
  EXPECT_EQ(WaitForAny({never, child}, 0), 0);
}

TEST_F(PlatformIpc, ProcessesStartOnlyFromAbsolutePaths) {
  Process p;
  EXPECT_EQ(Process::Spawn("platform_test_helper", {}, &p), EINVAL);
  EXPECT_EQ(Process::Spawn("./platform_test_helper", {}, &p), EINVAL);
  EXPECT_NE(Process::Spawn("/nonexistent/helper", {}, &p), 0);
  EXPECT_EQ(RunHelper({"unknown-role", "x"}), 64);
  Process gone;
  EXPECT_EQ(gone.Open(0), ESRCH);
}

TEST_F(PlatformIpc, WindowAnswersLocalAndPeerMessages) {
  MessageWindow w;
  std::atomic<pid_t> lastPeer{0};
  std::atomic<int> posted{0};
  ASSERT_EQ(w.Create([&](const WindowMessage& m, const MessageSender& s) -> int64_t {
    if (!s.local) lastPeer = s.pid;
    if (m.message == 0x402) ++posted;
    if (m.message == 0x499) w.PostQuit(7);
    return m.message == 0x401 ? 0x0F140716 : static_cast<int64_t>(m.wParam) + 1;
  }), 0);
  // Endpoint and folder are private to the user.
  struct stat st{};
  ASSERT_EQ(::stat(WindowEndpointPath(w.handle()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(EndpointFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  int code = -1;
  std::thread loop([&] { code = w.Run(); });
  int64_t r = 0;
  // Send waits for the loop to be running.
  for (int i = 0; i < 500 && !w.Send(0x410, 41, 0, &r, 1000); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(r, 42);

  const std::string h = std::to_string(w.handle());
  EXPECT_EQ(RunHelper({"send", h, "0x401", "5", std::to_string(0x0F140716)}), 0);
  EXPECT_GT(lastPeer.load(), 0);
  EXPECT_NE(lastPeer.load(), ::getpid());  // the helper's own id, from the kernel
  EXPECT_EQ(RunHelper({"send", h, "0x300", "5", "6"}), 2);  // outside the peer range: refused
  EXPECT_EQ(RunHelper({"post", h, "0x402", "0"}), 0);
  EXPECT_EQ(RunHelper({"send", h, "0x499", "0", "1"}), 0);
  loop.join();
  EXPECT_EQ(code, 7);
  EXPECT_EQ(posted.load(), 1);
  w.Destroy();
  EXPECT_NE(::access(WindowEndpointPath(std::stoull(h)).c_str(), F_OK), 0);
  EXPECT_NE(SendWindowMessage(std::stoull(h), 0x401, 0, 0, 500, &r), 0);
}

TEST_F(PlatformIpc, SendToABusyOrMissingWindowIsBounded) {
  MessageWindow w;
  ASSERT_EQ(w.Create([](const WindowMessage&, const MessageSender&) -> int64_t { return 1; }), 0);
  int64_t r = 0;
  // Nobody runs the loop: the peer's send ends with a time-out, not a hang.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(SendWindowMessage(w.handle(), 0x401, 0, 0, 150, &r), ETIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_FALSE(w.Send(0x401, 0, 0, &r, 100));
  EXPECT_NE(SendWindowMessage(0x1234, 0x401, 0, 0, 150, &r), 0);
}

TEST_F(PlatformIpc, TimersRunOnTheLoop) {
  MessageWindow w;
  ASSERT_EQ(w.Create([](const WindowMessage&, const MessageSender&) -> int64_t { return 0; }), 0);
  int fired = 0;
  std::thread::id timerThread;
  w.SetTimer(999, 20, [&](uint32_t id) {
    EXPECT_EQ(id, 999u);
    timerThread = std::this_thread::get_id();
    if (++fired == 3) {
      w.KillTimer(999);
      w.PostQuit(0);
    }
  });
  w.SetTimer(5, 60000, [&](uint32_t) { ADD_FAILURE() << "too early"; });
  EXPECT_EQ(w.Run(), 0);
  EXPECT_EQ(fired, 3);
  EXPECT_EQ(timerThread, std::this_thread::get_id());
}

TEST_F(PlatformIpc, ProfileReadsLikeTheWindowsFunctions) {
  const std::string file = runtime_ + "/s.ini";
  std::ofstream(file) << "[LOG]\r\n Log_Level = 0 \r\nlog_maxcount=\"7\"\r\n[Busy]\r\nWAIT_TIME=-5x\r\nEMPTY=\r\n";
  EXPECT_EQ(GetProfileInt(file, "log", "LOG_LEVEL", 10), 0);
  EXPECT_EQ(GetProfileInt(file, "LOG", "Log_MaxCount", 100), 7);
  EXPECT_EQ(GetProfileInt(file, "BUSY", "WAIT_TIME", 1500), -5);
  EXPECT_EQ(GetProfileInt(file, "BUSY", "EMPTY", 3), 0);
  EXPECT_EQ(GetProfileInt(file, "BUSY", "missing", 1500), 1500);
  EXPECT_EQ(GetProfileInt(runtime_ + "/none.ini", "LOG", "Log_Level", 10), 10);
  EXPECT_EQ(GetProfileString(file, "LOG", "Log_MaxCount", ""), "7");
}

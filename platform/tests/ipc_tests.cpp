// Cross-process primitives: segments, robust mutexes, futex events, the message
// endpoint and process watching, with real second processes where it matters.
#include "Event.h"
#include "Folders.h"
#include "LastError.h"
#include "MessageWindow.h"
#include "MutexKillPoints.h"
#include "ModulePath.h"
#include "NamedMutex.h"
#include "Process.h"
#include "Profile.h"
#include "SharedMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include <mutex>
#include <random>
#include <iterator>
#include <chrono>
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
#include "TempFolders.h"

using namespace ka7::platform;

namespace {

// Every test gets its own name prefix and runtime folder: tests run in parallel.
class PlatformIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    prefix_ = ka7test::RunPrefix() + "kp" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + "_";
    oldPrefix_ = Env("KA7_IPC_PREFIX");
    oldRuntime_ = Env("XDG_RUNTIME_DIR");
    ::setenv("KA7_IPC_PREFIX", prefix_.c_str(), 1);
    std::string tmpl = ka7test::TempRoot() + "/kprtXXXXXX";
    runtime_ = ::mkdtemp(tmpl.data());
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
  for (const auto& [order, name] : {std::pair{NamedMutex::Order::Any, std::string("mx")},
                                    std::pair{NamedMutex::Order::Arrival, std::string("mxf")}}) {
    SCOPED_TRACE(name);
    NamedMutex m;
    ASSERT_EQ(m.Open(name, true, order), 0);
    ASSERT_EQ(m.Lock(), NamedMutex::Status::Acquired);
    ASSERT_EQ(m.Lock(), NamedMutex::Status::Acquired);  // same thread again
    std::thread([&name = name, order = order] {
      NamedMutex other;
      ASSERT_EQ(other.Open(name, false, order), 0);
      EXPECT_EQ(other.Lock(50), NamedMutex::Status::TimedOut);
    }).join();
    m.Unlock();
    // Still held once: the count of the recursion is kept.
    std::thread([&name = name, order = order] {
      NamedMutex other;
      ASSERT_EQ(other.Open(name, false, order), 0);
      EXPECT_EQ(other.Lock(0), NamedMutex::Status::TimedOut);
    }).join();
    m.Unlock();
    std::thread([&name = name, order = order] {
      NamedMutex other;
      ASSERT_EQ(other.Open(name, false, order), 0);
      EXPECT_EQ(other.Lock(1000), NamedMutex::Status::Acquired);
      other.Unlock();
    }).join();
    // The other kind under the same name is not taken for this one.
    NamedMutex wrongKind;
    EXPECT_NE(wrongKind.Open(name, false,
                             order == NamedMutex::Order::Any ? NamedMutex::Order::Arrival : NamedMutex::Order::Any),
              0);
  }
  NamedMutex absent;
  EXPECT_NE(absent.Open("nomx", false), 0);
}

TEST_F(PlatformIpc, MutexOfAKilledOwnerIsAbandonedThenUsable) {
  for (const auto& [order, kind] : {std::pair{NamedMutex::Order::Any, std::string("any")},
                                    std::pair{NamedMutex::Order::Arrival, std::string("arrival")}}) {
    SCOPED_TRACE(kind);
    Process holder;
    ASSERT_EQ(Process::Spawn(Helper(), {"hold-mutex", "mx" + kind, "ready" + kind, kind}, &holder), 0);
    Event ready;
    ASSERT_EQ(ready.Open("ready" + kind, Event::Kind::ManualReset, true), 0);
    ASSERT_TRUE(ready.Wait(10000));
    NamedMutex m;
    ASSERT_EQ(m.Open("mx" + kind, false, order), 0);
    EXPECT_EQ(m.Lock(100), NamedMutex::Status::TimedOut);
    ASSERT_TRUE(holder.Signal(SIGKILL));
    ASSERT_TRUE(holder.WaitEnded(10000));
    EXPECT_EQ(m.Lock(5000), NamedMutex::Status::Abandoned);
    m.Unlock();
    EXPECT_EQ(m.Lock(1000), NamedMutex::Status::Acquired);
    m.Unlock();
  }
}

namespace {

// True once the thread or process sleeps in the kernel (state S or D): after it
// announced that it is about to lock, that is the lock's wait queue.
bool Sleeping(const std::string& statPath) {
  std::ifstream f(statPath);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  return text[close + 2] == 'S' || text[close + 2] == 'D';
}

bool WaitUntilSleeping(const std::string& statPath) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Sleeping(statPath))
    if (std::chrono::steady_clock::now() > limit) return false;
    else std::this_thread::yield();
  return true;
}

std::string ThreadStat(pid_t tid) { return "/proc/self/task/" + std::to_string(tid) + "/stat"; }

}  // namespace

TEST_F(PlatformIpc, ArrivalMutexServesWaitersInArrivalOrderAndARelockingHolderLast) {
  NamedMutex m;
  ASSERT_EQ(m.Open("fair", true, NamedMutex::Order::Arrival), 0);
  ASSERT_EQ(m.Lock(), NamedMutex::Status::Acquired);
  std::mutex orderLock;
  std::vector<int> order;
  // Waiter 2 gives up while the lock is held: it leaves the queue and the ones
  // behind it keep their places.
  struct Waiter {
    int timeoutMs;
    NamedMutex::Status expected;
  } const waiters[] = {{-1, NamedMutex::Status::Acquired},
                       {10000, NamedMutex::Status::Acquired},
                       {100, NamedMutex::Status::TimedOut},
                       {-1, NamedMutex::Status::Acquired},
                       {10000, NamedMutex::Status::Acquired}};
  std::vector<std::thread> threads;
  for (int i = 0; i < static_cast<int>(std::size(waiters)); ++i) {
    std::atomic<pid_t> tid{0};
    const bool givesUp = waiters[i].expected == NamedMutex::Status::TimedOut;
    threads.emplace_back([&, i, w = waiters[i]] {
      NamedMutex mine;
      ASSERT_EQ(mine.Open("fair", false, NamedMutex::Order::Arrival), 0);
      tid.store(static_cast<pid_t>(::gettid()));
      const auto status = mine.Lock(w.timeoutMs);
      EXPECT_EQ(status, w.expected) << "waiter " << i;
      if (status != NamedMutex::Status::Acquired) return;
      {
        std::lock_guard<std::mutex> lock(orderLock);
        order.push_back(i);
      }
      mine.Unlock();
    });
    if (givesUp) {
      threads.back().join();
      threads.pop_back();
      continue;
    }
    while (tid.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(WaitUntilSleeping(ThreadStat(tid.load()))) << "waiter " << i;
  }
  // The holder lets go and asks again at once: everybody queued before is served first.
  m.Unlock();
  ASSERT_EQ(m.Lock(10000), NamedMutex::Status::Acquired);
  {
    std::lock_guard<std::mutex> lock(orderLock);
    order.push_back(-1);
  }
  m.Unlock();
  for (auto& t : threads) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 4, -1}));
}

// Waiters that may be stopped keep their places while the lock is held far
// longer than they look at `stop` (every 200 ms), and a stop ends a wait at
// once without the lock. (Waits cut into slices used to give the place up and
// queue again each time.)
TEST_F(PlatformIpc, ArrivalMutexWaitersThatMayBeStoppedKeepTheirPlaces) {
  NamedMutex m;
  ASSERT_EQ(m.Open("stoppable", true, NamedMutex::Order::Arrival), 0);
  ASSERT_EQ(m.Lock(), NamedMutex::Status::Acquired);
  std::atomic<bool> stopSecond{false};
  std::atomic<int> stopChecks{0};
  std::mutex orderLock;
  std::vector<int> order;
  struct Waiter {
    int timeoutMs;
    bool stoppable;
    NamedMutex::Status expected;
  } const waiters[] = {{10000, false, NamedMutex::Status::Acquired},
                       {-1, false, NamedMutex::Status::Acquired},
                       {10000, true, NamedMutex::Status::TimedOut},
                       {-1, false, NamedMutex::Status::Acquired}};
  std::vector<std::thread> threads;
  for (int i = 0; i < static_cast<int>(std::size(waiters)); ++i) {
    std::atomic<pid_t> tid{0};
    threads.emplace_back([&, i, w = waiters[i]] {
      NamedMutex mine;
      ASSERT_EQ(mine.Open("stoppable", false, NamedMutex::Order::Arrival), 0);
      tid.store(static_cast<pid_t>(::gettid()));
      const auto status = mine.Lock(w.timeoutMs, [&] {
        if (w.stoppable) ++stopChecks;
        return w.stoppable && stopSecond.load();
      });
      EXPECT_EQ(status, w.expected) << "waiter " << i;
      if (status != NamedMutex::Status::Acquired) return;
      {
        std::lock_guard<std::mutex> lock(orderLock);
        order.push_back(i);
      }
      mine.Unlock();
    });
    while (tid.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(WaitUntilSleeping(ThreadStat(tid.load()))) << "waiter " << i;
  }
  // Several checks of `stop` pass while the lock is held.
  const int checks = stopChecks.load();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (stopChecks.load() < checks + 4 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(stopChecks.load(), checks + 4);
  const auto stopAt = std::chrono::steady_clock::now();
  stopSecond = true;
  threads[2].join();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(2));
  m.Unlock();
  for (size_t i = 0; i < threads.size(); ++i)
    if (i != 2) threads[i].join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
}

TEST_F(PlatformIpc, ArrivalMutexOutlivesAWaiterAndAHolderKilledMidWait) {
  // killWaiterFirst: a queued waiter dies, then the holder: the next in line gets
  // the abandoned lock. Otherwise the holder dies with a live waiter queued: that
  // waiter gets it abandoned, repairs and passes it on.
  for (const bool killWaiterFirst : {true, false}) {
    SCOPED_TRACE(killWaiterFirst ? "waiter killed first" : "holder killed first");
    const std::string name = killWaiterFirst ? "fk1" : "fk2";
    Process holder, waiter;
    ASSERT_EQ(Process::Spawn(Helper(), {"hold-mutex", name, name + "h", "arrival"}, &holder), 0);
    Event heldReady, waitReady;
    ASSERT_EQ(heldReady.Open(name + "h", Event::Kind::ManualReset, true), 0);
    ASSERT_EQ(waitReady.Open(name + "w", Event::Kind::ManualReset, true), 0);
    ASSERT_TRUE(heldReady.Wait(10000));
    ASSERT_EQ(Process::Spawn(Helper(), {"wait-mutex", name, name + "w", "arrival"}, &waiter), 0);
    ASSERT_TRUE(waitReady.Wait(10000));
    ASSERT_TRUE(WaitUntilSleeping("/proc/" + std::to_string(waiter.pid()) + "/stat"));

    std::atomic<pid_t> tid{0};
    NamedMutex::Status got = NamedMutex::Status::Failed;
    std::thread next([&] {
      NamedMutex mine;
      ASSERT_EQ(mine.Open(name, false, NamedMutex::Order::Arrival), 0);
      tid.store(static_cast<pid_t>(::gettid()));
      got = mine.Lock(20000);
      if (got == NamedMutex::Status::Acquired || got == NamedMutex::Status::Abandoned) mine.Unlock();
    });
    while (tid.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(WaitUntilSleeping(ThreadStat(tid.load())));

    if (killWaiterFirst) {
      ASSERT_TRUE(waiter.Signal(SIGKILL));
      ASSERT_TRUE(waiter.WaitEnded(10000));
    }
    ASSERT_TRUE(holder.Signal(SIGKILL));
    ASSERT_TRUE(holder.WaitEnded(10000));
    if (!killWaiterFirst) {
      ASSERT_TRUE(waiter.WaitEnded(10000));
      const int st = waiter.WaitStatus();
      ASSERT_TRUE(WIFEXITED(st));
      EXPECT_EQ(WEXITSTATUS(st), 5);  // it got the lock abandoned
    }
    next.join();
    EXPECT_EQ(got, killWaiterFirst ? NamedMutex::Status::Abandoned : NamedMutex::Status::Acquired);
    NamedMutex m;
    ASSERT_EQ(m.Open(name, false, NamedMutex::Order::Arrival), 0);
    EXPECT_EQ(m.Lock(1000), NamedMutex::Status::Acquired);
    m.Unlock();
  }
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

namespace {

// The threads of this process that watch process ends, by thread id.
std::vector<std::string> EndWatchingThreads() {
  std::vector<std::string> found;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string name;
      std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), name);
      if (name == ProcessEndWatch::kThreadName) found.push_back(e->d_name);
    }
    ::closedir(d);
  }
  return found;
}

// Every thread of this process, named or not.
size_t ThreadCount() {
  size_t count = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++count;
    ::closedir(d);
  }
  return count;
}

// Waits (30 s at most) until `done` says true.
template <class Done>
bool Becomes(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done())
    if (std::chrono::steady_clock::now() > until) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return true;
}

}  // namespace

// Waits over events and process ends are one futex wait each: one thread of
// the process watches every process end, made with the first watch, the same
// for every wait that comes meanwhile, and joined when the last watch goes.
// Every thread of the process is counted, so that a thread a wait starts is
// seen whatever it is named. (Each wait that went to sleep started and joined
// a thread of its own.)
TEST_F(PlatformIpc, ProcessEndsAreWatchedByOneThreadForEveryWait) {
  ASSERT_EQ(EndWatchingThreads().size(), 0u);
  const size_t before = ThreadCount();
  Event never;
  never.CreateLocal(Event::Kind::ManualReset);
  {
    constexpr int kWaits = 3;
    Process children[kWaits];
    for (int i = 0; i < kWaits; ++i)
      ASSERT_EQ(Process::Spawn(Helper(), {"wait-event", "end_" + std::to_string(i), "60000"}, &children[i]), 0);
    int results[kWaits] = {};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaits; ++i)
      waiters.emplace_back([&, i] { results[i] = WaitForAny({never, children[i]}, 60000); });
    // Every wait sleeps on the end of its process.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto watched = [&] {
      for (const Process& c : children)
        if (!c.EndWord()) return false;
      return never.word()->waiters.load() == kWaits;
    };
    while (!watched() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(watched());
    const std::vector<std::string> one = EndWatchingThreads();
    EXPECT_EQ(one.size(), 1u);
    // The waiting threads themselves and the one watching thread: nothing more.
    EXPECT_EQ(ThreadCount(), before + kWaits + 1);
    for (int i = 0; i < kWaits; ++i) {
      Event end;
      ASSERT_EQ(end.Open("end_" + std::to_string(i), Event::Kind::AutoReset, true), 0);
      end.Set();
    }
    for (auto& w : waiters) w.join();
    for (int i = 0; i < kWaits; ++i) EXPECT_EQ(results[i], 1) << "wait " << i;
    // A later wait, on a process that runs on: the same thread watches it.
    Process later;
    ASSERT_EQ(Process::Spawn(Helper(), {"wait-event", "end_later", "60000"}, &later), 0);
    EXPECT_EQ(WaitForAny({never, later}, 50), kWaitTimeout);
    EXPECT_EQ(EndWatchingThreads(), one);
    Event end;
    ASSERT_EQ(end.Open("end_later", Event::Kind::AutoReset, true), 0);
    end.Set();
    EXPECT_EQ(WaitForAny({never, later}, 60000), 1);
  }
  // The last watch has gone with its process: the thread has been joined.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!EndWatchingThreads().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(EndWatchingThreads().size(), 0u);
  EXPECT_TRUE(Becomes([&] { return ThreadCount() == before; })) << ThreadCount() << " threads, " << before << " before";
}

namespace {

// A poll for the watching thread that fails `faults` times (< 0: for good)
// with `error`, then polls.
struct FaultyPoll {
  static inline std::atomic<int> faults{0};
  static inline std::atomic<int> error{0};
  static inline std::atomic<int> calls{0};
  static int Call(pollfd* fds, nfds_t count, int timeoutMs) {
    calls.fetch_add(1);
    int left = faults.load();
    while (left != 0)
      if (left < 0 || faults.compare_exchange_weak(left, left - 1)) {
        errno = error.load();
        return -1;
      }
    return ::poll(fds, count, timeoutMs);
  }
};

}  // namespace

// A poll of the watch that fails is tried again, and is never taken for the
// end of the processes watched: one interrupted, or failing a few times, goes
// unnoticed by the waits; one failing for good makes them say "lost" (with
// the reason), not "ended", and the wait knows again once the poll works.
// (Every process watched counted as ended at the first failure.)
TEST_F(PlatformIpc, WatchWithAFaultyPoll) {
  struct Case {
    const char* name;
    int error;
    int faults;  // < 0: for good
  };
  const Case cases[] = {
      {"interrupted once", EINTR, 1},
      {"bad descriptor three times", EBADF, 3},
      {"out of memory four times", ENOMEM, 4},
      {"bad descriptor for good", EBADF, -1},
  };
  Event never;
  never.CreateLocal(Event::Kind::ManualReset);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyPoll::error = c.error;
    FaultyPoll::faults = c.faults;
    FaultyPoll::calls = 0;
    ProcessEndWatch::SetPollCall(&FaultyPoll::Call);
    const std::string endName = "end_faulty_" + std::to_string(round++);
    Process child;
    ASSERT_EQ(Process::Spawn(Helper(), {"wait-event", endName, "60000"}, &child), 0);
    std::atomic<int> result{-100};
    uint32_t error = 0;
    std::thread waiter([&] {
      const int r = WaitForAny({never, child}, 60000);
      error = GetLastError();
      result = r;
    });
    if (c.faults >= 0) {
      // Past the failures, at a poll that works: the wait sleeps on, the process running.
      EXPECT_TRUE(Becomes([&] { return FaultyPoll::calls.load() > c.faults; }));
      EXPECT_EQ(result.load(), -100);
      ASSERT_NE(child.EndWord(), nullptr);
      EXPECT_EQ(child.EndWord()->load(), ProcessEndWatch::kRunning);
    } else {
      EXPECT_TRUE(Becomes([&] { return result.load() != -100; }));
      EXPECT_EQ(result.load(), kWaitLost);
      EXPECT_EQ(error, static_cast<uint32_t>(EBADF));
      EXPECT_FALSE(child.HasEnded());
      ASSERT_NE(child.EndWord(), nullptr);
      EXPECT_NE(child.EndWord()->load(), ProcessEndWatch::kEnded);
      EXPECT_EQ(WaitForAny({never, child}, 60000), kWaitLost);
      // The poll works again: the watch knows at its next try.
      ProcessEndWatch::SetPollCall(nullptr);
      EXPECT_TRUE(Becomes([&] { return child.EndWord()->load() == ProcessEndWatch::kRunning; }));
    }
    Event end;
    ASSERT_EQ(end.Open(endName, Event::Kind::AutoReset, true), 0);
    end.Set();
    if (c.faults >= 0) {
      waiter.join();
      EXPECT_EQ(result.load(), 1);
    } else {
      waiter.join();
      EXPECT_EQ(WaitForAny({never, child}, 60000), 1);
    }
    EXPECT_EQ(WEXITSTATUS(child.WaitStatus()), 0);
    ProcessEndWatch::SetPollCall(nullptr);
  }
}

// The child of a fork, made while watches are active, gets a watch that
// works: its waits see a process end, one it inherited and one of its own,
// with one watching thread of its own, and the parent's watch goes on.
// (The child's watch had no thread: its waits slept to their time-out.)
TEST_F(PlatformIpc, AForkedChildWaitsOnAProcessEndAndSeesIt) {
  Event never;
  never.CreateLocal(Event::Kind::ManualReset);
  Process inherited;
  ASSERT_EQ(Process::Spawn(Helper(), {"wait-event", "end_inherited", "60000"}, &inherited), 0);
  ASSERT_EQ(inherited.WatchEnd(), 0);
  ASSERT_EQ(EndWatchingThreads().size(), 1u);
  const pid_t forked = ::fork();
  ASSERT_GE(forked, 0);
  if (forked == 0) {
    // In the child: only async-signal-safe ways out, no test framework.
    int code = 0;
    Event end;
    if (end.Open("end_inherited", Event::Kind::AutoReset, true) != 0) ::_exit(10);
    end.Set();
    if (WaitForAny({never, inherited}, 30000) != 1) code |= 1;
    Process own;
    if (Process::Spawn(Helper(), {"wait-event", "end_own", "60000"}, &own) != 0) ::_exit(11);
    if (WaitForAny({never, own}, 50) != kWaitTimeout) code |= 2;
    Event ownEnd;
    if (ownEnd.Open("end_own", Event::Kind::AutoReset, true) != 0) ::_exit(12);
    ownEnd.Set();
    if (WaitForAny({never, own}, 30000) != 1) code |= 4;
    if (EndWatchingThreads().size() != 1) code |= 8;
    ::_exit(code);
  }
  Process child;
  ASSERT_EQ(child.Open(forked), 0);
  EXPECT_EQ(WaitForAny({never, child}, 120000), 1);
  const int status = child.WaitStatus();  // collected by the wait
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the inherited end unseen, 2: its own end seen early, 4: its own end "
                                       "unseen, 8: not one watching thread";
  // The parent's watch saw the same end.
  EXPECT_EQ(WaitForAny({never, inherited}, 60000), 1);
}

// With no thread left to start (the user's process limit), a wait over an
// event and a process still sees the process end, looking at it in slices,
// and the program goes on. (The start of the wait's own watching thread
// threw, and the program ended with an abort.)
TEST_F(PlatformIpc, AWaitSeesAProcessEndWithNoThreadLeftToStart) {
  EXPECT_EQ(RunHelper({"wait-end-at-thread-limit", "300"}, 60000), 0);
}

namespace {

// Waits (10 s at most) until ProcessStopped says `want` of the process.
bool StoppedBecomes(pid_t pid, bool want) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ProcessStopped(pid) != want)
    if (std::chrono::steady_clock::now() > limit) return false;
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

}  // namespace

// Stopped (Ctrl-Z, a debugger) is told from running, from ended and from unknown.
TEST_F(PlatformIpc, AStoppedProcessIsToldFromARunningAndAnEndedOne) {
  Process child;
  ASSERT_EQ(Process::Spawn(Helper(), {"wait-event", "nobody", "60000"}, &child), 0);
  EXPECT_FALSE(ProcessStopped(child.pid()));
  ASSERT_TRUE(child.Signal(SIGSTOP));
  EXPECT_TRUE(StoppedBecomes(child.pid(), true));
  ASSERT_TRUE(child.Signal(SIGCONT));
  EXPECT_TRUE(StoppedBecomes(child.pid(), false));
  ASSERT_TRUE(child.Signal(SIGSTOP));
  ASSERT_TRUE(StoppedBecomes(child.pid(), true));
  // Killed while stopped: ended, not stopped, before and after it is collected.
  ASSERT_TRUE(child.Signal(SIGKILL));
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ProcessEnded(child.pid()) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(ProcessStopped(child.pid()));
  ASSERT_TRUE(child.WaitEnded(10000));
  EXPECT_FALSE(ProcessStopped(child.pid()));
  EXPECT_FALSE(ProcessStopped(::getpid()));
  EXPECT_FALSE(ProcessStopped(0));
  EXPECT_FALSE(ProcessStopped(-1));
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

// The spinning wait keeps the sleeping wait's results: the first signalled event
// wins, an auto-reset event is consumed only when returned, a time-out is a
// time-out, and a Set from another thread while it looks is taken.
TEST(PlatformSpinningWait, SameResultsAsTheSleepingWait) {
  for (const int spinUs : {0, 50, 5000}) {
    SCOPED_TRACE(spinUs);
    Event a, b;
    a.CreateLocal(Event::Kind::AutoReset);
    b.CreateLocal(Event::Kind::ManualReset);
    EXPECT_EQ(ka7::platform::WaitForAnySpinning({a, b}, 1, spinUs), ka7::platform::kWaitTimeout);
    b.Set();
    a.Set();
    EXPECT_EQ(ka7::platform::WaitForAnySpinning({a, b}, 1000, spinUs), 0);
    EXPECT_FALSE(a.IsSet());
    EXPECT_EQ(ka7::platform::WaitForAnySpinning({a, b}, 1000, spinUs), 1);
    EXPECT_TRUE(b.IsSet());  // manual: stays set
    b.Reset();
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      a.Set();
    });
    EXPECT_EQ(ka7::platform::WaitForAnySpinning({b, a}, 5000, spinUs), 1);
    setter.join();
    EXPECT_FALSE(a.IsSet());
    EXPECT_TRUE(a.WaitSpinning(0, spinUs) == false);
  }
}

// A waiter that dies in the queue while the holder lives: its turn comes and
// goes unused, and the one behind it gets the mutex soon after the release.
TEST_F(PlatformIpc, ArrivalMutexPassesOverAWaiterThatDiedQueued) {
  NamedMutex m;
  ASSERT_EQ(m.Open("fq", true, NamedMutex::Order::Arrival), 0);
  ASSERT_EQ(m.Lock(), NamedMutex::Status::Acquired);
  Process waiter;
  Event waitReady;
  ASSERT_EQ(waitReady.Open("fqw", Event::Kind::ManualReset, true), 0);
  ASSERT_EQ(Process::Spawn(Helper(), {"wait-mutex", "fq", "fqw", "arrival"}, &waiter), 0);
  ASSERT_TRUE(waitReady.Wait(10000));
  ASSERT_TRUE(WaitUntilSleeping("/proc/" + std::to_string(waiter.pid()) + "/stat"));

  std::atomic<pid_t> tid{0};
  NamedMutex::Status got = NamedMutex::Status::Failed;
  std::chrono::steady_clock::duration waited{};
  std::atomic<bool> released{false};
  std::chrono::steady_clock::time_point releasedAt;
  std::thread next([&] {
    NamedMutex mine;
    ASSERT_EQ(mine.Open("fq", false, NamedMutex::Order::Arrival), 0);
    tid.store(static_cast<pid_t>(::gettid()));
    got = mine.Lock(10000);
    if (released.load()) waited = std::chrono::steady_clock::now() - releasedAt;
    if (got == NamedMutex::Status::Acquired) mine.Unlock();
  });
  while (tid.load() == 0) std::this_thread::yield();
  ASSERT_TRUE(WaitUntilSleeping(ThreadStat(tid.load())));
  ASSERT_TRUE(waiter.Signal(SIGKILL));
  ASSERT_TRUE(waiter.WaitEnded(10000));
  releasedAt = std::chrono::steady_clock::now();
  released = true;
  m.Unlock();
  next.join();
  EXPECT_EQ(got, NamedMutex::Status::Acquired);
  EXPECT_LT(waited, std::chrono::seconds(2));
}

namespace {

struct LockOutcome {
  NamedMutex::Status status = NamedMutex::Status::Failed;
  std::chrono::steady_clock::time_point at;
};

// A thread of this process that takes its place in the queue of `name` and
// holds the lock for `holdMs` once it has it.
std::thread QueueBehind(const std::string& name, int holdMs, LockOutcome* out) {
  std::atomic<pid_t> tid{0};
  std::thread t([&tid, name, holdMs, out] {
    NamedMutex mine;
    if (mine.Open(name, false, NamedMutex::Order::Arrival) != 0) {
      tid.store(-1);
      return;
    }
    tid.store(static_cast<pid_t>(::gettid()));
    out->status = mine.Lock(10000);
    out->at = std::chrono::steady_clock::now();
    if (out->status != NamedMutex::Status::Acquired && out->status != NamedMutex::Status::Abandoned) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    mine.Unlock();
  });
  while (tid.load() == 0) std::this_thread::yield();
  if (tid.load() > 0) WaitUntilSleeping(ThreadStat(tid.load()));
  return t;
}

bool Holds(NamedMutex::Status s) { return s == NamedMutex::Status::Acquired || s == NamedMutex::Status::Abandoned; }

}  // namespace

// A waiter stopped in the queue (at a breakpoint, say) as its turn comes holds
// the ones behind it back for a moment only, wherever it waited: next in line
// (in the mutex itself) or further back (asleep on its ticket). Once it runs
// again it queues anew and gets the lock too.
TEST_F(PlatformIpc, ArrivalMutexPassesOverAWaiterStoppedInTheQueue) {
  for (const int ahead : {0, 1}) {
    SCOPED_TRACE(std::to_string(ahead) + " waiter(s) ahead of the stopped one");
    const std::string name = "fs" + std::to_string(ahead);
    NamedMutex m;
    ASSERT_EQ(m.Open(name, true, NamedMutex::Order::Arrival), 0);
    ASSERT_EQ(m.Lock(), NamedMutex::Status::Acquired);
    LockOutcome first, behind;
    std::thread before;
    if (ahead) before = QueueBehind(name, 0, &first);
    Process waiter;
    Event waitReady;
    ASSERT_EQ(waitReady.Open(name + "w", Event::Kind::ManualReset, true), 0);
    ASSERT_EQ(Process::Spawn(Helper(), {"wait-mutex", name, name + "w", "arrival"}, &waiter), 0);
    ASSERT_TRUE(waitReady.Wait(10000));
    ASSERT_TRUE(WaitUntilSleeping("/proc/" + std::to_string(waiter.pid()) + "/stat"));
    std::thread after = QueueBehind(name, 0, &behind);
    ASSERT_TRUE(waiter.Signal(SIGSTOP));
    ASSERT_TRUE(StoppedBecomes(waiter.pid(), true));
    m.Unlock();
    // Held back until its own time-out (10 s) before: TimedOut.
    after.join();
    if (before.joinable()) before.join();
    EXPECT_TRUE(Holds(behind.status));
    if (ahead) {
      EXPECT_TRUE(Holds(first.status));
    }
    ASSERT_TRUE(waiter.Signal(SIGCONT));
    ASSERT_TRUE(waiter.WaitEnded(15000));
    EXPECT_EQ(WEXITSTATUS(waiter.WaitStatus()), 0);
    EXPECT_EQ(m.Lock(1000), NamedMutex::Status::Acquired);
    EXPECT_EQ(m.HolderProcessId(), static_cast<uint32_t>(::getpid()));
    m.Unlock();
    EXPECT_EQ(m.HolderProcessId(), 0u);
  }
}

// A holder stopped (a debugger, Ctrl-Z) is waited for a moment only by a lock
// that must not wait for it; one that runs is waited for, one that died hands it on.
TEST_F(PlatformIpc, ArrivalMutexLockUnlessHolderStoppedWaitsForARunningHolderOnly) {
  Process holder;
  Event ready;
  ASSERT_EQ(ready.Open("hsr", Event::Kind::ManualReset, true), 0);
  ASSERT_EQ(Process::Spawn(Helper(), {"hold-mutex", "hs", "hsr", "arrival"}, &holder), 0);
  ASSERT_TRUE(ready.Wait(10000));
  NamedMutex m;
  ASSERT_EQ(m.Open("hs", false, NamedMutex::Order::Arrival), 0);
  EXPECT_EQ(m.HolderProcessId(), static_cast<uint32_t>(holder.pid()));
  uint32_t stopped = 1;
  EXPECT_EQ(m.LockUnlessHolderStopped(300, 100, &stopped), NamedMutex::Status::TimedOut);
  EXPECT_EQ(stopped, 0u) << "running, waited for until the time-out";
  ASSERT_TRUE(holder.Signal(SIGSTOP));
  ASSERT_TRUE(StoppedBecomes(holder.pid(), true));
  // Before: the whole 60 s.
  EXPECT_EQ(m.LockUnlessHolderStopped(60000, 500, &stopped), NamedMutex::Status::TimedOut);
  EXPECT_EQ(stopped, static_cast<uint32_t>(holder.pid()));
  ASSERT_TRUE(holder.Signal(SIGKILL));
  ASSERT_TRUE(holder.WaitEnded(10000));
  EXPECT_EQ(m.LockUnlessHolderStopped(10000, 500, &stopped), NamedMutex::Status::Abandoned);
  EXPECT_EQ(stopped, 0u);
  m.Unlock();
}

// A host can be killed at any instant of taking or releasing the lock. At each
// point of both paths a queued process dies there, with one waiter before it
// and one behind: both still get the lock soon after the holder lets go, and
// the lock serves on afterwards.
TEST_F(PlatformIpc, ArrivalMutexSurvivesADeathAtEveryPointOfTakeAndRelease) {
  for (int point = 1; point < static_cast<int>(MutexPoint::Count); ++point) {
    SCOPED_TRACE("killed at point " + std::to_string(point));
    const std::string name = "kpt" + std::to_string(point);
    NamedMutex m;
    ASSERT_EQ(m.Open(name, true, NamedMutex::Order::Arrival), 0);
    ASSERT_EQ(m.Lock(), NamedMutex::Status::Acquired);

    // The first waiter holds a while, so that the victim behind it waits in the mutex.
    LockOutcome first, last;
    std::thread before = QueueBehind(name, 200, &first);
    Event queued;
    ASSERT_EQ(queued.Open(name + "q", Event::Kind::ManualReset, true), 0);
    Process victim;
    ASSERT_EQ(Process::Spawn(Helper(), {"die-at-point", name, std::to_string(point), name + "q"}, &victim), 0);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!queued.Wait(5) && !victim.HasEnded()) ASSERT_LT(std::chrono::steady_clock::now(), limit);
    std::thread behind = QueueBehind(name, 0, &last);

    const auto released = std::chrono::steady_clock::now();
    m.Unlock();
    before.join();
    behind.join();
    ASSERT_TRUE(victim.WaitEnded(10000));
    const int st = victim.WaitStatus();
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "the victim never came to its point";
    EXPECT_TRUE(Holds(first.status));
    EXPECT_TRUE(Holds(last.status));
    EXPECT_LT(last.at - released, std::chrono::seconds(3));

    // Whatever the death left behind has been repaired: the lock serves on, in turn.
    EXPECT_EQ(m.Lock(1000), NamedMutex::Status::Acquired);
    m.Unlock();
    std::atomic<int> served{0};
    std::vector<std::thread> crowd;
    for (int i = 0; i < 3; ++i)
      crowd.emplace_back([&] {
        NamedMutex mine;
        ASSERT_EQ(mine.Open(name, false, NamedMutex::Order::Arrival), 0);
        for (int k = 0; k < 50; ++k) {
          ASSERT_EQ(mine.Lock(5000), NamedMutex::Status::Acquired);
          ++served;
          mine.Unlock();
        }
      });
    for (auto& t : crowd) t.join();
    EXPECT_EQ(served.load(), 150);
  }
}

// Two hosts lock and unlock in a loop; one of them is killed at a random instant,
// again and again (KA7_KILL_ROUNDS rounds, 200 by default). The other never
// waits for long.
TEST_F(PlatformIpc, ArrivalMutexServesOnWhileALoopingHostIsKilledAtRandomInstants) {
  int rounds = 200;
  if (const char* r = std::getenv("KA7_KILL_ROUNDS")) rounds = std::max(1, std::atoi(r));
  NamedMutex m;
  ASSERT_EQ(m.Open("kloop", true, NamedMutex::Order::Arrival), 0);
  SharedSegment survivorCount, victimCount;
  ASSERT_EQ(survivorCount.Open("kloopb", 64, SharedSegment::Mode::OpenOrCreate), 0);
  ASSERT_EQ(victimCount.Open("kloopa", 64, SharedSegment::Mode::OpenOrCreate), 0);
  auto* survived = static_cast<std::atomic<uint32_t>*>(survivorCount.data());
  Process survivor;
  ASSERT_EQ(Process::Spawn(Helper(), {"loop-mutex", "kloop", "kloopb"}, &survivor), 0);

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayUs(0, 4000);
  for (int round = 0; round < rounds; ++round) {
    const int delay = delayUs(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed) + ", killed after " +
                 std::to_string(delay) + " us");
    Process victim;
    ASSERT_EQ(Process::Spawn(Helper(), {"loop-mutex", "kloop", "kloopa"}, &victim), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    ASSERT_TRUE(victim.Signal(SIGKILL));
    ASSERT_TRUE(victim.WaitEnded(10000));
    const uint32_t from = survived->load();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (survived->load() - from < 3) {
      ASSERT_FALSE(survivor.HasEnded()) << "the surviving host gave up waiting for the lock";
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the surviving host is stuck";
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  survivor.Signal(SIGKILL);
  survivor.WaitEnded(10000);
}

// The loop thread's id is written by Run and read by Send from any thread:
// a Send racing the loop's start and end is answered or refused, never torn
// (ThreadSanitizer watches this one), and a Send on the loop thread runs at once.
TEST_F(PlatformIpc, SendRacingTheLoopsStartAndEndIsAnsweredOrRefused) {
  MessageWindow w;
  std::atomic<int> onLoop{0};
  ASSERT_EQ(w.Create([&](const WindowMessage& msg, const MessageSender&) -> int64_t {
    if (msg.message == 0x420) {
      int64_t inner = 0;
      if (w.Send(0x421, 0, 0, &inner, 1000) && inner == 9) ++onLoop;
      w.PostQuit(0);
    }
    return msg.message == 0x421 ? 9 : 1;
  }), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::thread sender([&] {
    while (!stop.load()) {
      int64_t r = 0;
      if (w.Send(0x410, 0, 0, &r, 200) && r == 1) ++answered;
    }
  });
  // At least 20 loops, and on until the racing sender has been answered once:
  // on a loaded machine its thread may not run during the first ones.
  int loops = 0;
  for (; loops < 20 || (answered.load() == 0 && loops < 20000); ++loops) {
    std::thread loop([&] { w.Run(); });
    int64_t r = 0;
    while (!w.Send(0x410, 0, 0, &r, 200)) std::this_thread::yield();
    w.Post(0x420, 0, 0);
    loop.join();
  }
  stop = true;
  sender.join();
  EXPECT_EQ(onLoop.load(), loops);
  EXPECT_GT(answered.load(), 0);
}

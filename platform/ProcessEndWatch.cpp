#include "ProcessEndWatch.h"

#include "Futex.h"
#include "ThreadPolicy.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ka7::platform {
namespace {

constexpr int kFirstBackOffMs = 10;
constexpr int kLastBackOffMs = 1000;
constexpr int kFailuresUntilLost = 5;

std::atomic<ProcessEndWatch::PollCall> g_poll{nullptr};
std::atomic<int> g_lastPollError{0};

int Poll(pollfd* fds, nfds_t count, int timeoutMs) {
  const ProcessEndWatch::PollCall call = g_poll.load(std::memory_order_acquire);
  return call ? call(fds, count, timeoutMs) : ::poll(fds, count, timeoutMs);
}

}  // namespace

struct ProcessEndWatch::Entry {
  std::atomic<uint32_t> ended{kRunning};
  int fd = -1;
  bool dropped = false;  // under the watcher's lock
  ~Entry() {
    if (fd >= 0) ::close(fd);
  }
};

struct ProcessEndWatch::Watcher {
  std::mutex lock;
  std::vector<std::shared_ptr<Entry>> entries;  // under lock
  bool quit = false;                             // under lock
  bool lost = false;                             // under lock: the polls keep failing
  int wake = -1;                                 // an eventfd: the list changed, or quit
  std::atomic<uint32_t> quitting{0};             // a futex word: ends a back-off early
  std::unique_ptr<std::thread> thread;           // under lock; null in a fork's child until restarted
  std::atomic<bool> threadless{false};           // a fork's child whose thread stayed in the parent

  ~Watcher() {
    std::unique_ptr<std::thread> t;
    {
      std::lock_guard<std::mutex> guard(lock);
      quit = true;
      t = std::move(thread);
    }
    if (t && t->joinable()) {
      quitting.store(1);
      futex::Wake(&quitting, INT_MAX, true);
      Kick();
      t->join();
    }
    if (wake >= 0) ::close(wake);
  }

  void Kick() const {
    const uint64_t one = 1;
    // A full counter still wakes the poll; nothing more to do either way.
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
  }

  // Starts the thread. Under lock.
  int StartThread() {
    auto fresh = std::make_unique<std::thread>();
    if (const int e = TryStartThread(*fresh, [this] { Run(); }); e != 0) return e;
    // Named before any wait can see it, not once it first runs.
    ::pthread_setname_np(fresh->native_handle(), kThreadName);
    thread = std::move(fresh);
    return 0;
  }

  int Hold() {
    if (!threadless.load(std::memory_order_acquire)) return 0;
    std::lock_guard<std::mutex> guard(lock);
    if (!threadless.load(std::memory_order_relaxed)) return 0;
    if (wake < 0) {
      wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (wake < 0) return errno;
    }
    // The child starts afresh: what the parent's polls went through is not its own.
    quit = false;
    quitting.store(0);
    lost = false;
    for (const auto& e : entries) SetWord(*e, kLost, kRunning);
    if (const int e = StartThread(); e != 0) return e;
    threadless.store(false, std::memory_order_release);
    return 0;
  }

  // After a fork, in the child, with lock held since before it: the thread and
  // the wake descriptor are the parent's (a wake read here would be one the
  // parent's thread misses).
  void LeftByFork() {
    (void)thread.release();  // a thread of the parent: never joined, nor detached, here
    if (wake >= 0) ::close(wake);
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // -1: made by Hold
    threadless.store(true, std::memory_order_release);
  }

  void Run() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Entry>> polled;  // keeps each polled descriptor open through the poll
    int failures = 0;
    int backOffMs = kFirstBackOffMs;
    for (;;) {
      fds.assign(1, {wake, POLLIN, 0});
      polled.clear();
      {
        std::lock_guard<std::mutex> guard(lock);
        if (quit) return;
        std::erase_if(entries, [](const std::shared_ptr<Entry>& e) {
          return e->dropped || e->ended.load() == kEnded;
        });
        for (const auto& e : entries) {
          fds.push_back({e->fd, POLLIN, 0});
          polled.push_back(e);
        }
      }
      // After a failure, a look that does not sleep: a poll that works again
      // clears "lost" before the watch goes back to sleeping on the ends.
      const int r = Poll(fds.data(), fds.size(), failures > 0 ? 0 : -1);
      if (r < 0) {
        const int err = errno;
        if (err == EINTR) continue;
        g_lastPollError.store(err);
        // Not an end of anything: tried again after a while, and only after
        // several failures in a row are the waiters told that nobody knows.
        if (++failures >= kFailuresUntilLost) {
          std::lock_guard<std::mutex> guard(lock);
          lost = true;
          for (const auto& e : entries) SetWord(*e, kRunning, kLost);
        }
        const timespec until = futex::DeadlineAfter(backOffMs);
        while (quitting.load() == 0 && !futex::Passed(until)) futex::Wait(&quitting, 0, &until, true);
        backOffMs = std::min(backOffMs * 2, kLastBackOffMs);
        continue;
      }
      failures = 0;
      backOffMs = kFirstBackOffMs;
      {
        std::lock_guard<std::mutex> guard(lock);
        lost = false;
      }
      if (fds[0].revents != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        Entry& e = *polled[i - 1];
        if (fds[i].revents != 0)
          SetEnded(e);
        else
          SetWord(e, kLost, kRunning);
      }
    }
  }

  static void SetWord(Entry& e, uint32_t from, uint32_t to) {
    uint32_t expected = from;
    if (e.ended.compare_exchange_strong(expected, to, std::memory_order_seq_cst)) futex::Wake(&e.ended, INT_MAX, true);
  }

  static void SetEnded(Entry& e) {
    e.ended.store(kEnded, std::memory_order_seq_cst);
    futex::Wake(&e.ended, INT_MAX, true);
  }
};

namespace {

// The watcher of this process while any watch holds it. Never destroyed: a
// watch may go during the exit, after the statics.
struct Current {
  std::mutex lock;
  std::weak_ptr<ProcessEndWatch::Watcher> watcher;
  std::shared_ptr<ProcessEndWatch::Watcher> forking;  // held from before a fork until after it
};
Current& TheCurrent();

// A fork copies the locks as they stand: both are taken before it, so that
// neither is copied held by a thread the child does not have.
void BeforeFork() {
  Current& c = TheCurrent();
  c.lock.lock();
  c.forking = c.watcher.lock();
  if (c.forking) c.forking->lock.lock();
}

void AfterForkInParent() {
  Current& c = TheCurrent();
  if (c.forking) c.forking->lock.unlock();
  auto held = std::move(c.forking);
  c.lock.unlock();
}

void AfterForkInChild() {
  Current& c = TheCurrent();
  if (c.forking) {
    c.forking->LeftByFork();
    c.forking->lock.unlock();
  }
  auto held = std::move(c.forking);
  c.lock.unlock();
}

Current& TheCurrent() {
  static auto* current = [] {
    auto* c = new Current;
    ::pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    return c;
  }();
  return *current;
}

}  // namespace

std::unique_ptr<ProcessEndWatch> ProcessEndWatch::Start(int pidfd, int* err) {
  auto fail = [err](int e) -> std::unique_ptr<ProcessEndWatch> {
    if (err) *err = e;
    return nullptr;
  };
  if (pidfd < 0) return fail(EBADF);
  auto entry = std::make_shared<Entry>();
  entry->fd = ::fcntl(pidfd, F_DUPFD_CLOEXEC, 0);
  if (entry->fd < 0) return fail(errno);
  Current& current = TheCurrent();
  std::shared_ptr<Watcher> watcher;
  {
    std::lock_guard<std::mutex> guard(current.lock);
    watcher = current.watcher.lock();
    if (!watcher) {
      auto fresh = std::make_shared<Watcher>();
      fresh->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (fresh->wake < 0) return fail(errno);
      {
        std::lock_guard<std::mutex> held(fresh->lock);
        if (const int e = fresh->StartThread(); e != 0) return fail(e);
      }
      current.watcher = fresh;
      watcher = std::move(fresh);
    }
  }
  if (const int e = watcher->Hold(); e != 0) return fail(e);
  {
    std::lock_guard<std::mutex> guard(watcher->lock);
    // Told at once while the polls fail, not after the next one.
    if (watcher->lost) entry->ended.store(kLost);
    watcher->entries.push_back(entry);
  }
  watcher->Kick();
  std::unique_ptr<ProcessEndWatch> watch(new ProcessEndWatch);
  watch->watcher_ = std::move(watcher);
  watch->entry_ = std::move(entry);
  return watch;
}

ProcessEndWatch::~ProcessEndWatch() {
  {
    std::lock_guard<std::mutex> guard(watcher_->lock);
    entry_->dropped = true;
  }
  // Off the poll list at the watcher's next turn; the last watch's going ends the thread.
  watcher_->Kick();
}

std::atomic<uint32_t>& ProcessEndWatch::ended() { return entry_->ended; }

int ProcessEndWatch::Hold() { return watcher_->Hold(); }

int ProcessEndWatch::LastPollError() { return g_lastPollError.load(); }

ProcessEndWatch::PollCall ProcessEndWatch::SetPollCall(PollCall call) {
  return g_poll.exchange(call, std::memory_order_acq_rel);
}

}  // namespace ka7::platform

#include "ProcessEndWatch.h"

#include "Futex.h"
#include "ThreadPolicy.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ka7::platform {

struct ProcessEndWatch::Entry {
  std::atomic<uint32_t> ended{0};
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
  int wake = -1;                                 // an eventfd: the list changed, or quit
  std::thread thread;

  ~Watcher() {
    if (thread.joinable()) {
      {
        std::lock_guard<std::mutex> guard(lock);
        quit = true;
      }
      Kick();
      thread.join();
    }
    if (wake >= 0) ::close(wake);
  }

  void Kick() const {
    const uint64_t one = 1;
    // A full counter still wakes the poll; nothing more to do either way.
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
  }

  void Run() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Entry>> polled;  // keeps each polled descriptor open through the poll
    for (;;) {
      fds.assign(1, {wake, POLLIN, 0});
      polled.clear();
      {
        std::lock_guard<std::mutex> guard(lock);
        if (quit) return;
        std::erase_if(entries, [](const std::shared_ptr<Entry>& e) { return e->dropped || e->ended.load() != 0; });
        for (const auto& e : entries) {
          fds.push_back({e->fd, POLLIN, 0});
          polled.push_back(e);
        }
      }
      const int r = ::poll(fds.data(), fds.size(), -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        // Nothing to poll on: every watched process counts as ended rather
        // than leaving its waiters asleep.
        for (const auto& e : polled) SetEnded(*e);
        continue;
      }
      if (fds[0].revents != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
      }
      for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents != 0) SetEnded(*polled[i - 1]);
    }
  }

  static void SetEnded(Entry& e) {
    e.ended.store(1, std::memory_order_seq_cst);
    futex::Wake(&e.ended, INT_MAX, true);
  }
};

namespace {

// The watcher of this process while any watch holds it. Never destroyed: a
// watch may go during the exit, after the statics.
struct Current {
  std::mutex lock;
  std::weak_ptr<ProcessEndWatch::Watcher> watcher;
};
Current& TheCurrent() {
  static auto* current = new Current;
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
      if (const int e = TryStartThread(fresh->thread, [w = fresh.get()] { w->Run(); }); e != 0) return fail(e);
      // Named before any wait can see it, not once it first runs.
      ::pthread_setname_np(fresh->thread.native_handle(), kThreadName);
      current.watcher = fresh;
      watcher = std::move(fresh);
    }
  }
  {
    std::lock_guard<std::mutex> guard(watcher->lock);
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

}  // namespace ka7::platform

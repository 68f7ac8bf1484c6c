/*
 * Runs a message loop on one thread and carries requests to it from local threads and from other
 * processes of the same user. Local callers put entries in a queue guarded by mutex_ and wake the
 * loop through an eventfd; peers derive the socket path from the handle, and each connection
 * carries one request and, if asked for, one reply. Both kinds end in proc_ on the loop thread.
 * Create comes before Run, and Run must have returned before Destroy, because the descriptors and
 * proc_ are not guarded by the mutex.
 */
#include "MessageWindow.h"

#include "Folders.h"
#include "LastError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace ka7::platform {

// Shared by a waiting Send and the loop through a shared_ptr, so a sender that times out can leave
// while the loop still writes its result here. When failed is set, done is set with it, since done
// is what the waiter tests.
struct SendState {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool failed = false;
  int64_t result = 0;
};

namespace {

constexpr uint32_t kWireMagic = 0x4d57374b;  // "K7WM"
constexpr uint32_t kFlagWantsReply = 1;
constexpr int kMaxPeers = 64;
constexpr auto kPeerIdleLimit = std::chrono::seconds(2);

struct WireRequest {
  uint32_t magic;
  uint32_t message;
  uint64_t wParam;
  uint64_t lParam;
  uint32_t flags;
  uint32_t reserved;
};
// The fields add up to 4+4+8+8+4+4 bytes without padding; ServePeer refuses a request that arrives
// shorter than this.
static_assert(sizeof(WireRequest) == 32);

struct WireReply {
  uint32_t magic;
  uint32_t reserved;
  int64_t result;
};
static_assert(sizeof(WireReply) == 16);

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  // The terminating null must fit too, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool PeerCredentials(int fd, ucred* cred) {
  socklen_t len = sizeof *cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0;
}

// How often a send that may be given up asks whether it is.
constexpr auto kStopLook = std::chrono::milliseconds(200);

// Returns 0 or an errno value. Only on success is *fdOut set, and the caller then owns the
// descriptor, which is non-blocking.
int ConnectTo(WindowHandle window, int timeoutMs, pid_t* peerPid, int* fdOut,
              const std::function<bool()>& stop = nullptr) {
  const std::string path = WindowEndpointPath(window);
  sockaddr_un addr;
  if (window == 0 || !FillAddress(path, &addr)) return EINVAL;
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto nextLook = start + kStopLook;
  while (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    // A full backlog answers EAGAIN: the loop is busy, try again until the time-out.
    const auto now = std::chrono::steady_clock::now();
    // The connect is retried about every millisecond, but stop is asked only every 200 ms.
    // ECANCELED replaces EAGAIN here so that the test below leaves the loop.
    if (e == EAGAIN && stop && now >= nextLook) {
      nextLook = now + kStopLook;
      if (stop()) e = ECANCELED;
    }
    if (e != EAGAIN || now >= until) {
      ::close(fd);
      return e;
    }
    ::poll(nullptr, 0, 1);
  }
  ucred cred{};
  // The connecting side checks the user as well, before a single byte of the request is sent.
  if (!PeerCredentials(fd, &cred) || cred.uid != ::geteuid()) {
    ::close(fd);
    return EACCES;
  }
  if (peerPid) *peerPid = cred.pid;
  *fdOut = fd;
  return 0;
}

}  // namespace

std::string EndpointFolder() {
  const std::string dir = RuntimeDir() + "/ka7-ipc";
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st{};
  // lstat does not follow links, so a symbolic link in the folder's place fails the directory
  // test. An existing folder of this user with other permission bits is set back to 0700.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

// Create and ConnectTo both get the path here, so the handle alone leads a peer to the socket.
// Handle 0x2a, for example, passes "W" and sixteen hex digits ending in 2a to IpcName. An empty
// result means that the folder could not be used.
std::string WindowEndpointPath(WindowHandle window) {
  const std::string dir = EndpointFolder();
  if (dir.empty()) return {};
  char hex[24];
  std::snprintf(hex, sizeof hex, "W%016llx", static_cast<unsigned long long>(window));
  return dir + "/" + IpcName(hex);
}

MessageWindow::~MessageWindow() { Destroy(); }

void MessageWindow::Report(const std::string& text) {
  if (report_) report_(text);
}

// The members that make the window valid are set only after the socket listens and the eventfd
// exists, so a failed attempt leaves valid() false.
int MessageWindow::Create(Procedure proc, Reporter report) {
  Destroy();
  proc_ = std::move(proc);
  report_ = std::move(report);
  destroyed_ = false;
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint64_t h = 0;
    if (::getrandom(&h, sizeof h, 0) != sizeof h) return errno;
    // Clears the top two bits, which leaves 62. Zero is drawn again because ConnectTo refuses it
    // as no window.
    h &= 0x3fffffffffffffffULL;
    if (h == 0) continue;
    const std::string path = WindowEndpointPath(h);
    sockaddr_un addr;
    if (path.empty() || !FillAddress(path, &addr)) return SetLastError(ENAMETOOLONG), ENAMETOOLONG;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    // The folder is 0700 already; the socket itself is made 0600 as well.
    const mode_t old = ::umask(0177);
    const int b = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Kept at once, because the close below may overwrite errno.
    const int bindErr = errno;
    ::umask(old);
    if (b != 0) {
      ::close(fd);
      // The name is taken: the next attempt draws a new handle, four attempts at most.
      if (bindErr == EADDRINUSE) continue;
      return SetLastError(static_cast<uint32_t>(bindErr)), bindErr;
    }
    if (::listen(fd, 64) != 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return e;
    }
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
      const int e = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return e;
    }
    listenFd_ = fd;
    handle_ = h;
    path_ = path;
    return 0;
  }
  return EADDRINUSE;
}

// May be called repeatedly or without Create: closed descriptors are -1 and are skipped.
void MessageWindow::Destroy() {
  std::deque<Pending> left;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Send tests this flag under the same lock, so no Send can join the queue after it has been
    // emptied here. The waiters are told after the lock is dropped, so mutex_ and a SendState's
    // mutex are not held together.
    destroyed_ = true;
    left.swap(queue_);
    timers_.clear();
  }
  for (auto& p : left) {
    if (p.send) {
      std::lock_guard<std::mutex> l(p.send->m);
      p.send->done = p.send->failed = true;
      p.send->cv.notify_all();
    }
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    ::unlink(path_.c_str());
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
  handle_ = 0;
}

void MessageWindow::Wake() {
  // An eventfd takes 8-byte writes and adds them up, so several wakes before the loop looks merge
  // into one.
  const uint64_t one = 1;
  if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0) {
    // The counter is saturated only when the loop is already due to wake.
  }
}

void MessageWindow::Enqueue(Pending p) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(p));
  }
  // The wake must follow the push: the other way round, the loop could drain it, find the queue
  // empty and sleep with the message waiting.
  Wake();
}

// True means queued, not handled. A message posted before Run starts waits in the queue for it.
bool MessageWindow::Post(uint32_t message, uint64_t wParam, uint64_t lParam) {
  if (!valid()) return false;
  Pending p;
  p.msg = {message, wParam, lParam};
  Enqueue(std::move(p));
  return true;
}

// Takes its place in the queue, so messages queued earlier are still handled first.
void MessageWindow::PostQuit(int code) {
  Pending p;
  p.quit = true;
  p.quitCode = code;
  Enqueue(std::move(p));
}

bool MessageWindow::Send(uint32_t message, uint64_t wParam, uint64_t lParam, int64_t* result, int timeoutMs) {
  if (!valid()) return false;
  const WindowMessage msg{message, wParam, lParam};
  auto state = std::make_shared<SendState>();
  {
    // Run writes the loop thread's id under this lock: read it under the same hold.
    std::unique_lock<std::mutex> lock(mutex_);
    if (running_ && std::this_thread::get_id() == loopThread_) {
      // The loop thread would wait for itself if it queued this, hence the direct call. The lock
      // goes first because the procedure may post or set timers, which take it again.
      lock.unlock();
      const int64_t r = proc_(msg, MessageSender{});
      if (result) *result = r;
      return true;
    }
    if (destroyed_ || !running_) return false;
    Pending p;
    p.msg = msg;
    p.send = state;
    queue_.push_back(std::move(p));
  }
  Wake();
  std::unique_lock<std::mutex> lock(state->m);
  const auto pred = [&] { return state->done; };
  if (timeoutMs < 0) {
    state->cv.wait(lock, pred);
  } else if (!state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred)) {
    // Giving up does not withdraw the message: it stays queued and may still be handled, so false
    // does not prove that it had no effect.
    return false;
  }
  if (state->failed) return false;
  if (result) *result = state->result;
  return true;
}

void MessageWindow::SetTimer(uint32_t id, uint32_t periodMs, TimerProc proc) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first call comes one period from now, and an existing timer with the same id is
    // replaced. The wake afterwards makes a sleeping loop work out its poll time again.
    timers_[id] = Timer{periodMs, std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs),
                        std::move(proc)};
  }
  Wake();
}

// Needs no wake: at worst the loop wakes early and finds nothing due. A call already copied into
// the loop's list of due timers still runs.
void MessageWindow::KillTimer(uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  timers_.erase(id);
}

// There is one slot, so a new call replaces the old watch, and an empty proc ends it. The
// descriptor is not closed here; it stays the caller's.
void MessageWindow::WatchDescriptor(int fd, std::function<void()> proc) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    watchedFd_ = proc ? fd : -1;
    watchedProc_ = std::move(proc);
  }
  Wake();
}

// Takes connections until accept4 fails, which on this non-blocking socket is also how an empty
// backlog shows. The time stored with each peer starts its idle limit.
void MessageWindow::AcceptPeers(std::deque<Peer>& peers) {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred cred{};
    if (!PeerCredentials(fd, &cred) || cred.uid != ::geteuid()) {
      Report("refused a peer of another user (uid " + std::to_string(cred.uid) + ")");
      ::close(fd);
      continue;
    }
    if (peers.size() >= static_cast<size_t>(kMaxPeers)) {
      Report("too many peers waiting; one dropped");
      ::close(fd);
      continue;
    }
    peers.push_back(Peer{fd, cred.pid, std::chrono::steady_clock::now()});
  }
}

// Called when poll reports the peer readable; Run closes the descriptor afterwards, whatever
// happened here.
void MessageWindow::ServePeer(Peer& peer) {
  WireRequest req{};
  const ssize_t n = ::recv(peer.fd, &req, sizeof req, MSG_DONTWAIT);
  if (n != static_cast<ssize_t>(sizeof req) || req.magic != kWireMagic) {
    // Zero bytes means that the peer closed without sending, which is not reported.
    if (n != 0) Report("malformed message from process " + std::to_string(peer.pid) + " refused");
    return;
  }
  // Applies to peers only: Post and Send on this object take any message number.
  if (req.message < kPeerMessageFirst || req.message > kPeerMessageLast) {
    Report("message 0x" + [&] { char b[16]; std::snprintf(b, sizeof b, "%X", req.message); return std::string(b); }() +
           " from process " + std::to_string(peer.pid) + " refused");
    return;
  }
  const int64_t r = proc_(WindowMessage{req.message, req.wParam, req.lParam}, MessageSender{false, peer.pid});
  // The result of the send is ignored, and MSG_NOSIGNAL keeps a peer that has already gone from
  // raising SIGPIPE here.
  if (req.flags & kFlagWantsReply) {
    const WireReply reply{kWireMagic, 0, r};
    ::send(peer.fd, &reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
}

// Each round handles queued local messages, then due timers, then drops idle peers, and only then
// sleeps in poll until a descriptor is ready or the nearest deadline comes.
int MessageWindow::Run() {
  if (!valid()) return -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loopThread_ = std::this_thread::get_id();
    running_ = true;
  }
  std::deque<Peer> peers;
  int quitCode = 0;
  bool quit = false;
  while (!quit) {
    // Local messages first, in order.
    std::deque<Pending> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapping the queue out lets the procedure run without the lock, so it can post; what it
      // posts waits for the next round.
      batch.swap(queue_);
    }
    for (auto& p : batch) {
      // After a quit the rest of the batch is still walked: posts are dropped, but threads waiting
      // in Send must be released.
      if (quit) {
        if (p.send) {
          std::lock_guard<std::mutex> l(p.send->m);
          p.send->done = p.send->failed = true;
          p.send->cv.notify_all();
        }
        continue;
      }
      if (p.quit) {
        quit = true;
        quitCode = p.quitCode;
        continue;
      }
      const int64_t r = proc_(p.msg, MessageSender{});
      if (p.send) {
        std::lock_guard<std::mutex> l(p.send->m);
        p.send->result = r;
        p.send->done = true;
        p.send->cv.notify_all();
      }
    }
    if (quit) break;

    // Timers that are due.
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::pair<uint32_t, TimerProc>> due;
    int waitMs = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [id, t] : timers_) {
        if (t.due <= now) {
          due.emplace_back(id, t.proc);
          // Counted from now, not from the missed time, so a delay causes no burst: a 100 ms timer
          // due at 1000 and seen at 1250 runs once and is next due at 1350.
          t.due = now + std::chrono::milliseconds(t.periodMs);
        }
      }
      for (auto& [id, t] : timers_) {
        // The cast cuts off fractions, so one is added: 2.7 ms left becomes 3, and poll does not
        // return just before the deadline.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count() + 1;
        if (waitMs < 0 || ms < waitMs) waitMs = static_cast<int>(ms);
      }
    }
    for (auto& [id, proc] : due) proc(id);
    // Timer procedures may have posted messages or taken time, so start again with the queue and a
    // fresh clock.
    if (!due.empty()) continue;

    // Peers that waited too long without a message are dropped.
    for (auto it = peers.begin(); it != peers.end();) {
      if (now - it->since > kPeerIdleLimit) {
        ::close(it->fd);
        it = peers.erase(it);
      } else {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(it->since + kPeerIdleLimit - now).count() + 1;
        if (waitMs < 0 || ms < waitMs) waitMs = static_cast<int>(ms);
        ++it;
      }
    }

    // The order matters below: the wake descriptor is 0, the listener 1, peer i is i + 2, and a
    // watched descriptor comes last.
    std::vector<pollfd> fds;
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    for (const Peer& p : peers) fds.push_back({p.fd, POLLIN, 0});
    std::function<void()> watched;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (watchedFd_ >= 0) {
        fds.push_back({watchedFd_, POLLIN, 0});
        watched = watchedProc_;
      }
    }
    const int r = ::poll(fds.data(), fds.size(), waitMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      Report(std::string("message loop poll failed: ") + std::strerror(errno));
      break;
    }
    // Drained before the next round takes the queue: a message queued after this point leaves the
    // eventfd readable, so the next poll returns at once.
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      while (::read(wakeFd_, &v, sizeof v) > 0) {
      }
    }
    // Serve the peers that have something (each connection carries one message).
    std::deque<Peer> keep;
    for (size_t i = 0; i < peers.size(); ++i) {
      const short ev = fds[i + 2].revents;
      // Tested before the hang-up bits, because a peer that posts and closes at once can show
      // both, and its message must still be read.
      if (ev & POLLIN) {
        ServePeer(peers[i]);
        ::close(peers[i].fd);
      } else if (ev & (POLLHUP | POLLERR | POLLNVAL)) {
        ::close(peers[i].fd);
      } else {
        keep.push_back(peers[i]);
      }
    }
    peers.swap(keep);
    // New peers are added only now, since they have no entry in fds for the index above to match.
    if (fds[1].revents & POLLIN) AcceptPeers(peers);
    // Called without the lock: it may post, send to itself or quit.
    if (watched && (fds.back().revents & (POLLIN | POLLHUP | POLLERR))) watched();
  }
  for (const Peer& p : peers) ::close(p.fd);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    loopThread_ = std::thread::id();
  }
  return quitCode;
}

int SendWindowMessage(WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam, int timeoutMs,
                      int64_t* result, pid_t* peerPid) {
  return SendWindowMessageUnless(window, message, wParam, lParam, timeoutMs, nullptr, result, peerPid);
}

int SendWindowMessageUnless(WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam, int timeoutMs,
                            const std::function<bool()>& stop, int64_t* result, pid_t* peerPid) {
  int fd = -1;
  // Time spent connecting counts too: with timeoutMs 1000 and 300 ms used to connect, 700 ms
  // remain for the answer.
  const auto start = std::chrono::steady_clock::now();
  int err = ConnectTo(window, timeoutMs, peerPid, &fd, stop);
  if (err != 0) return SetLastError(static_cast<uint32_t>(err)), err;
  const WireRequest req{kWireMagic, message, wParam, lParam, kFlagWantsReply, 0};
  if (::send(fd, &req, sizeof req, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof req)) {
    err = errno;
    ::close(fd);
    return SetLastError(static_cast<uint32_t>(err)), err;
  }
  for (;;) {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    int left = timeoutMs < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, timeoutMs - spent));
    // With a stop function the wait is cut into slices: a 500 ms limit becomes waits of about 200,
    // 200 and 100 ms, with stop asked between them.
    if (stop && (left < 0 || left > kStopLook.count())) left = static_cast<int>(kStopLook.count());
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && stop &&
        (timeoutMs < 0 || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs))) {
      if (!stop()) continue;
      err = ECANCELED;
      break;
    }
    if (r <= 0) {
      err = r == 0 ? ETIMEDOUT : errno;
      break;
    }
    WireReply reply{};
    const ssize_t n = ::recv(fd, &reply, sizeof reply, MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(sizeof reply) && reply.magic == kWireMagic) {
      if (result) *result = reply.result;
      err = 0;
    } else {
      err = n == 0 ? ECONNRESET : EPROTO;  // closed without an answer: refused or gone
    }
    break;
  }
  ::close(fd);
  SetLastError(static_cast<uint32_t>(err));
  return err;
}

// Without the reply flag, 0 means only that the request was handed to the socket; a refusal by the
// receiver is not seen here. Connecting to a busy loop is retried for up to a second.
int PostWindowMessage(WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam) {
  int fd = -1;
  int err = ConnectTo(window, 1000, nullptr, &fd);
  if (err != 0) return SetLastError(static_cast<uint32_t>(err)), err;
  const WireRequest req{kWireMagic, message, wParam, lParam, 0, 0};
  err = ::send(fd, &req, sizeof req, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof req) ? 0 : errno;
  ::close(fd);
  SetLastError(static_cast<uint32_t>(err));
  return err;
}

}  // namespace ka7::platform

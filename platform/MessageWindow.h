#pragma once
// The stand-in of a hidden window: a message loop run by one thread, reachable by
// this process's threads (Post/Send) and by other processes of the same user
// through a Unix-domain socket in the private runtime folder. The "window handle"
// is a random 62-bit number from which a peer derives the socket's path.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace ka7::platform {

using WindowHandle = uint64_t;

struct WindowMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
};

// Who sent a message: a thread of this process, or a peer process whose id and
// user the kernel vouches for (SO_PEERCRED).
struct MessageSender {
  bool local = true;
  pid_t pid = 0;
};

// Other processes may send only the application messages in this range.
constexpr uint32_t kPeerMessageFirst = 0x401;
constexpr uint32_t kPeerMessageLast = 0x499;

class MessageWindow {
 public:
  using Procedure = std::function<int64_t(const WindowMessage&, const MessageSender&)>;
  using TimerProc = std::function<void(uint32_t timerId)>;
  // Called with a short text for refused peers and other endpoint trouble.
  using Reporter = std::function<void(const std::string&)>;

  MessageWindow() = default;
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  // Opens the endpoint. 0 or an errno value.
  int Create(Procedure proc, Reporter report = nullptr);
  // Closes the endpoint and removes its socket; pending Sends fail.
  void Destroy();
  WindowHandle handle() const { return handle_; }
  bool valid() const { return listenFd_ >= 0; }

  // Runs the loop on the calling thread until PostQuit; returns the quit code.
  int Run();
  // Thread-safe. A Send from the loop thread itself calls the procedure directly.
  bool Post(uint32_t message, uint64_t wParam, uint64_t lParam);
  bool Send(uint32_t message, uint64_t wParam, uint64_t lParam, int64_t* result, int timeoutMs);
  void PostQuit(int code);
  // Timers run on the loop thread; a timer repeats until killed.
  void SetTimer(uint32_t id, uint32_t periodMs, TimerProc proc);
  void KillTimer(uint32_t id);
  // One descriptor the loop watches besides its own (fd < 0: none): `proc` runs
  // on the loop thread whenever it is readable, and must read what is there.
  void WatchDescriptor(int fd, std::function<void()> proc);

 private:
  struct Pending {
    WindowMessage msg;
    bool quit = false;
    int quitCode = 0;
    std::shared_ptr<struct SendState> send;
  };
  struct Timer {
    uint32_t periodMs;
    std::chrono::steady_clock::time_point due;
    TimerProc proc;
  };
  struct Peer {
    int fd;
    pid_t pid;
    std::chrono::steady_clock::time_point since;
  };

  void Wake();
  void Enqueue(Pending p);
  void ServePeer(Peer& peer);
  void AcceptPeers(std::deque<Peer>& peers);
  void Report(const std::string& text);

  Procedure proc_;
  Reporter report_;
  WindowHandle handle_ = 0;
  std::string path_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  std::thread::id loopThread_;
  std::mutex mutex_;
  std::deque<Pending> queue_;
  std::map<uint32_t, Timer> timers_;
  int watchedFd_ = -1;
  std::function<void()> watchedProc_;
  bool running_ = false;
  bool destroyed_ = false;
};

// The socket path of a window handle (in the private runtime folder).
std::string WindowEndpointPath(WindowHandle window);
// The private folder of the endpoints: the runtime folder's "ka7-ipc", 0700.
std::string EndpointFolder();

// Sends a message to another process's window and waits up to timeoutMs for the
// answer. 0 or an errno value (ECONNREFUSED/ENOENT: no such window; ETIMEDOUT;
// EACCES: the endpoint belongs to another user). `peerPid` receives the
// window owner's process id as the kernel reports it.
int SendWindowMessage(WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam, int timeoutMs,
                      int64_t* result, pid_t* peerPid = nullptr);
// As SendWindowMessage, giving up (ECANCELED) once `stop` returns true: it is
// asked every 200 ms or so while the peer keeps the answer (or its connection)
// waiting, so that a peer known not to run costs no whole time-out.
int SendWindowMessageUnless(WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam, int timeoutMs,
                            const std::function<bool()>& stop, int64_t* result, pid_t* peerPid = nullptr);
// Queues a message without waiting for it to be handled. 0 or an errno value.
int PostWindowMessage(WindowHandle window, uint32_t message, uint64_t wParam, uint64_t lParam);

}  // namespace ka7::platform

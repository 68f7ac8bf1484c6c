#pragma once
// The client side of the link to the server as a whole: finding a running server
// or starting the one next to this library, registering this process, keeping
// the device list the server reports, connecting a device by claiming a client
// row, and reacting when the server process ends.
#include "MessageWindow.h"
#include "ObjectUsers.h"
#include "OrvelDevice.h"
#include "OrvelMsgController.h"
#include "Process.h"
#include "ServerStartLock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ka7::driver {

inline constexpr int kMaxDevices = 101;
inline constexpr int kPingTimeoutMs = 5000;
inline constexpr int kStartPolls = 200;
inline constexpr int kStartPollMs = 50;
// StartServer: the server it started refused to run, since another server
// serves the same names (one of another session of the user).
inline constexpr int kStartRefusedForAnother = -4;
// How long a find or start waits for the watch thread to have told and
// disconnected the bodies of a server that has just ended.
inline constexpr int kServerEndWalkWaitMs = 10000;
// How long a find waits for a watched server that no longer answers to show
// its end (its connections close a moment before it has ended).
inline constexpr int kEndingServerWaitMs = 2000;

// How the wait for a server's end went.
enum class ServerEnd { Ended, Stopped, Running };

class COrvelDevices {
 public:
  COrvelDevices();
  ~COrvelDevices();
  COrvelDevices(const COrvelDevices&) = delete;
  COrvelDevices& operator=(const COrvelDevices&) = delete;

  // The server program next to the code of this library; empty when that folder is unknown.
  static std::string FindServerExe();

  // 1 a running server answered; else StartServer's result (0 started, -1 exe
  // missing, -2 start failed, -3 no answer in time or ended at its start,
  // kStartRefusedForAnother).
  int FindOrStartServer();
  int StartServer();
  // The last find or start ended in kStartRefusedForAnother: no server can
  // serve this process while the other one runs.
  bool anotherServerRunning() const { return anotherServer_; }
  // The process of a stopped server the last find met (0: none): it holds the
  // link's names and answers nobody until it is continued or ended.
  uint32_t stoppedServer() const { return stoppedServer_; }
  // Registers this process once. False when the server refused it (its table of
  // host processes is full: registrationRefused()) or did not answer.
  bool RegisterProcess(uint64_t clientObject);
  // The server's last answer to a registration of this process was a refusal:
  // it serves link::kProcessSlots host processes, and this one is not among
  // them. Such a process lists no device and connects none.
  bool registrationRefused() const { return refused_; }
  void UnregisterProcess();
  // (Re)starts the thread that watches for the server's end, or its stop.
  // False (and logged) when no thread can be started.
  bool StartWatch();
  void StopWatch();
  // When the watched server has ended (or is ending: killed, it answers no
  // more) and the watch has not yet told and disconnected its bodies, waits
  // until it has: the next find or open then starts from a link that knows
  // the server is gone, not from one the walk is about to take apart.
  void AwaitEndedServerWalk();
  // Whether the server found last still serves: its window answers. A server
  // answers no more from the moment it begins its end (a signal, its last
  // host gone), before it lets its bodies go.
  bool ServerServes();
  // Waits up to timeoutMs for the end of the server process `pid`; one stopped
  // (a debugger, Ctrl-Z) is not waited for.
  static ServerEnd AwaitServerEnd(uint32_t pid, int timeoutMs);
  void Refresh();

  // 1 connected (or already), 0 failed. The device form uses the list's slot.
  // A connection is made only by a registered process: the registration is
  // confirmed once the row is held (another host's RefreshConnections drops a
  // registered process without rows), and a refusal gives the row back.
  int Connect(int deviceNumber);
  int Connect(COrvelMsgController& c, int deviceNumber);
  int Disconnect(COrvelMsgController& c);
  int RefreshConnections(COrvelMsgController& c);
  void Close();

  COrvelDevice* Device(int number);
  // A share of the body object in a slot: a refresh of the list may replace the
  // slot, but the object lives on while a share of it is held.
  std::shared_ptr<COrvelDevice> Hold(int number);
  int deviceCount() const { return deviceCount_; }
  bool serverOk() const { return serverOk_; }
  bool registered() const { return registered_; }
  platform::WindowHandle window() const { return window_; }
  uint32_t serverPid() const { return serverPid_; }
  const std::string& serverExe() const { return serverExe_; }

 private:
  // Whether the window of `expectedPid` answers; given up at once when that
  // process has ended or stays stopped (then *stopped, when given, is set).
  bool Ping(platform::WindowHandle window, uint32_t expectedPid, bool* stopped = nullptr);
  // A window message to the server, given up as Ping is.
  int SendToServer(uint32_t message, uint64_t lParam, int64_t* answer);
  void ReceivedAbnormalSignal();
  int FindOrStartServerLocked();
  // Sends the registration; 1 registered, 0 refused, -1 no answer.
  int SendRegistration(uint64_t clientObject);
  // Closes the links of the list and of the devices not in use, so that they
  // open the current server's objects next time.
  void ReopenLinks();

  std::recursive_mutex apiLock_;
  // Held by the watch thread from a server's end until every body has been
  // told and disconnected, and by a find or start, which opens the bodies'
  // links anew: never a link closed under the walk. Taken before apiLock_.
  std::timed_mutex endWalkLock_;
  std::string serverExe_;
  platform::Process started_;  // set only when this process started the server
  // Guards started_: the watch thread reaps it while a new start may replace it.
  std::mutex startedLock_;
  std::atomic<uint32_t> serverPid_{0};  // read by the watch thread without the lock
  uint32_t serverThread_ = 0;
  platform::WindowHandle window_ = 0;
  std::atomic<bool> registered_{false};  // cleared by the watch thread when the server ends
  uint64_t registeredObject_ = 0;
  std::atomic<bool> refused_{false};
  std::atomic<bool> anotherServer_{false};
  std::atomic<uint32_t> stoppedServer_{0};
  uint32_t clientPid_ = 0;
  std::thread watch_;
  platform::Event watchEvent_;
  std::atomic<uint32_t> watchedPid_{0};  // the server the watch thread watches
  platform::Event watchDone_;             // set once that thread has ended (or none runs)
  bool serverOk_ = false;
  std::atomic<int> deviceCount_{0};  // the watch thread reads it
  std::shared_ptr<COrvelDevice> slots_[kMaxDevices];  // replaced under apiLock_
  COrvelMsgController list_;
  uint32_t linkServerPid_ = 0;  // the server whose objects the links were opened on
  platform::ObjectUsers clients_{link::kClientObjectUsers};
};

}  // namespace ka7::driver

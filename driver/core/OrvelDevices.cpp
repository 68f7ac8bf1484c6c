#include "OrvelDevices.h"

#include "SharedMemory.h"

#include "CommExeInfo.h"
#include "LastError.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "ModulePath.h"
#include "ProcessInfo.h"
#include "ProcessQueries.h"
#include "ServerStartLock.h"
#include "ThreadPolicy.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ka7::driver {

using link::CCommMsgBuffer;

COrvelDevices::COrvelDevices() : serverExe_(FindServerExe()), clientPid_(platform::CurrentProcessId()) {
  watchEvent_.CreateLocal(platform::Event::Kind::ManualReset);
  watchDone_.CreateLocal(platform::Event::Kind::ManualReset, true);
}

COrvelDevices::~COrvelDevices() { Close(); }

std::string COrvelDevices::FindServerExe() {
  // Only the program beside this library is ever started: never a search path,
  // the host's folder or a bare name.
  const std::string folder = platform::ModuleFolderOf(reinterpret_cast<const void*>(&COrvelDevices::FindServerExe));
  if (folder.empty()) return {};
  return folder + "/" + link::kServerProgram;
}

bool COrvelDevices::Ping(platform::WindowHandle window, uint32_t expectedPid, bool* stopped) {
  if (stopped) *stopped = false;
  if (window == 0) return false;
  if (ServerLook::GivenUp(expectedPid)) {
    if (stopped) *stopped = true;
    return false;
  }
  int64_t answer = 0;
  pid_t peer = 0;
  ServerLook look(expectedPid, platform::ProcessStartTime(static_cast<pid_t>(expectedPid)));
  const int err = platform::SendWindowMessageUnless(window, link::KA7_DEVICE_MSG_PING, clientPid_, 0, kPingTimeoutMs,
                                                    [&look] { return look.GiveUp(); }, &answer, &peer);
  if (err != 0) {
    if (stopped) *stopped = look.stopped() || ServerLook::GivenUp(expectedPid);
    return false;
  }
  // The window must belong to the process the block names, as the kernel reports it.
  return answer == link::kServerAnswer && static_cast<uint32_t>(peer) == expectedPid;
}

int COrvelDevices::SendToServer(uint32_t message, uint64_t lParam, int64_t* answer) {
  const uint32_t pid = serverPid_;
  if (ServerLook::GivenUp(pid)) return ECANCELED;
  ServerLook look(pid, platform::ProcessStartTime(static_cast<pid_t>(pid)));
  return platform::SendWindowMessageUnless(window_, message, clientPid_, lParam, kPingTimeoutMs,
                                           [&look] { return look.GiveUp(); }, answer);
}

void COrvelDevices::AwaitEndedServerWalk() {
  const uint32_t pid = watchedPid_;
  if (pid == 0 || watchDone_.IsSet()) return;
  platform::Process server;
  if (server.Open(static_cast<pid_t>(pid)) == 0 && !server.HasEnded()) {
    // Killed, it answers no more a moment before its end shows; one that
    // answers, or is stopped, has not ended.
    platform::WindowHandle window = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(apiLock_);
      window = window_;
    }
    if (platform::ProcessStopped(static_cast<pid_t>(pid)) || Ping(window, pid)) return;
    if (!server.WaitEnded(kEndingServerWaitMs)) return;  // hung, not ending: the find decides
  }
  if (!watchDone_.Wait(kServerEndWalkWaitMs))
    log::Logger().Printf(-1, "COrvelDevices: the bodies of the ended server are still being disconnected; going on.");
}

bool COrvelDevices::ServerServes() {
  platform::WindowHandle window = 0;
  uint32_t pid = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(apiLock_);
    window = window_;
    pid = serverPid_;
  }
  return Ping(window, pid);
}

ServerEnd COrvelDevices::AwaitServerEnd(uint32_t pid, int timeoutMs) {
  platform::Process server;
  if (pid == 0 || server.Open(static_cast<pid_t>(pid)) != 0) return ServerEnd::Ended;
  ServerLook look(pid, platform::ProcessStartTime(static_cast<pid_t>(pid)));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!server.WaitEnded(kServerLookMs)) {
    if (look.GiveUp()) return look.stopped() ? ServerEnd::Stopped : ServerEnd::Ended;
    if (std::chrono::steady_clock::now() >= until) return ServerEnd::Running;
  }
  return ServerEnd::Ended;
}

int COrvelDevices::FindOrStartServer() {
  AwaitEndedServerWalk();
  std::unique_lock<std::timed_mutex> walk(endWalkLock_, std::defer_lock);
  if (!walk.try_lock_for(std::chrono::milliseconds(kServerEndWalkWaitMs)))
    log::Logger().Printf(-1, "COrvelDevices::FindOrStartServer: the bodies of the ended server are still being "
                             "disconnected; going on.");
  std::lock_guard<std::recursive_mutex> lock(apiLock_);
  // The start lock is the clients' own object: the last client to go removes it.
  if (!clients_.joined() && !clients_.Join())
    log::Logger().Printf(-1, "COrvelDevices::FindOrStartServer: no private runtime folder for the client lock.");
  const int r = FindOrStartServerLocked();
  // A server of its own creates its link afresh: links opened on an earlier
  // server's objects would talk to nobody.
  if (r >= 0 && serverPid_ != linkServerPid_) {
    ReopenLinks();
    linkServerPid_ = serverPid_;
  }
  return r;
}

void COrvelDevices::ReopenLinks() {
  list_.CloseLink();
  for (auto& s : slots_)
    if (s && !s->connected && s->clientRow < 0) s->CloseLink();
}

int COrvelDevices::FindOrStartServerLocked() {
  // Looking and starting are one step for all client processes: a client that
  // loses the race waits here, then finds the winner's server. Without the lock
  // (not taken in time) the server's own single-instance guard still holds.
  link::CServerStartLock startLock;
  if (startLock.stoppedHolder() != 0)
    log::Logger().Printf(-1,
                         "COrvelDevices::FindOrStartServer: the start lock's holder (process %u) is stopped; "
                         "going on without it.",
                         startLock.stoppedHolder());
  else if (!startLock.held())
    log::Logger().Printf(-1, "COrvelDevices::FindOrStartServer: the start lock is not free.");
  serverOk_ = true;
  anotherServer_ = false;
  stoppedServer_ = 0;
  link::CCommExeInfo info;
  link::ExeInfoBlock block{};
  if (info.Open()) info.get_Info(&block);
  info.Close();
  serverPid_ = block.processId;
  serverThread_ = block.threadId;
  bool stopped = false;
  if (block.window != 0 && block.processId != 0 && Ping(block.window, block.processId, &stopped)) {
    window_ = block.window;
    std::lock_guard<std::mutex> started(startedLock_);
    if (started_.valid() && static_cast<uint32_t>(started_.pid()) != serverPid_) started_.Close();
    return 1;
  }
  window_ = 0;
  if (stopped) {
    // It holds the link's names while it is stopped: a server started now
    // could only wait for it, and then refuse to run.
    log::Logger().Printf(-1, "COrvelDevices::FindOrStartServer: the server (process %u) is stopped; no other is "
                             "started while it holds the link.", block.processId);
    serverOk_ = false;
    stoppedServer_ = block.processId;
    return -3;
  }
  const int r = StartServer();
  if (r < 0) serverOk_ = false;
  return r;
}

int COrvelDevices::StartServer() {
  auto& L = log::Logger();
  if (!platform::IsExecutableFile(serverExe_)) {
    L.Printf(-1, "COrvelDevices::StartServer: '%s' is missing.", serverExe_.c_str());
    return -1;
  }
  // Set by the server as it has published itself: looked at then, not at the next poll.
  platform::Event ready;
  if (ready.Open(link::kServerReadyEvent, platform::Event::Kind::AutoReset, true) == 0) ready.Reset();
  platform::Process child;
  const int err = platform::Process::Spawn(serverExe_, {std::string(link::kServerSwitch) + std::to_string(clientPid_)}, &child);
  if (err != 0) {
    L.Printf(-1, "COrvelDevices::StartServer: cannot start '%s'.[Err.%d]", serverExe_.c_str(), err);
    return -2;
  }
  const uint32_t pid = static_cast<uint32_t>(child.pid());
  {
    std::lock_guard<std::mutex> started(startedLock_);
    started_ = std::move(child);
  }
  for (int poll = 0; poll < kStartPolls; ++poll) {
    // The wait doubles as the poll interval and notices a server that ended at once.
    bool ended;
    int exitCode = -1;  // once ended; -1 killed, or collected by the host itself
    {
      std::lock_guard<std::mutex> started(startedLock_);
      const int r = ready.valid() ? platform::WaitForAny({ready, started_}, kStartPollMs) : platform::kWaitLost;
      if (r == platform::kWaitLost && ready.valid())
        L.Printf(-1, "COrvelDevices::StartServer: the end of the server cannot be watched; it is looked at "
                     "instead.[Err.%u]", platform::GetLastError());
      ended = r == platform::kWaitLost ? started_.WaitEnded(kStartPollMs) : r == 1;
      if (ended) {
        exitCode = started_.ExitCode();
        started_.Close();
      }
    }
    if (ended) {
      if (exitCode == link::kServerExitAnotherServer) {
        L.Printf(-1, "COrvelDevices::StartServer: the server refused to run: %s", link::kAnotherServerRunning);
        anotherServer_ = true;
        return kStartRefusedForAnother;
      }
      L.Printf(-1, "COrvelDevices::StartServer: the server ended at its start.[Exit %d]", exitCode);
      return -3;
    }
    link::CCommExeInfo info;
    link::ExeInfoBlock block{};
    if (info.Open()) info.get_Info(&block);
    info.Close();
    if (block.processId == pid && block.window != 0 && Ping(block.window, pid)) {
      window_ = block.window;
      serverPid_ = pid;
      serverThread_ = block.threadId;
      return 0;
    }
  }
  L.Printf(-1, "COrvelDevices::StartServer: no answer from the server.");
  return -3;
}

int COrvelDevices::SendRegistration(uint64_t clientObject) {
  if (window_ == 0) return -1;
  int64_t answer = 0;
  const int err = SendToServer(link::KA7_DEVICE_MSG_START_SERVICE, clientObject, &answer);
  if (err == 0 && answer == link::kServerAnswer) {
    refused_ = false;
    return 1;
  }
  refused_ = err == 0 && answer == link::kRegistrationRefused;
  if (refused_)
    log::Logger().Printf(-1, "COrvelDevices: the server refused the registration: it serves %d host processes and "
                             "all are registered.", link::kProcessSlots);
  else
    log::Logger().Printf(-1, "COrvelDevices: the server did not answer the registration.[Err.%d, answer 0x%llX]", err,
                         static_cast<unsigned long long>(answer));
  return refused_ ? 0 : -1;
}

bool COrvelDevices::RegisterProcess(uint64_t clientObject) {
  std::lock_guard<std::recursive_mutex> lock(apiLock_);
  if (registered_) return true;
  if (SendRegistration(clientObject) != 1) return false;
  registered_ = true;
  registeredObject_ = clientObject;
  return true;
}

void COrvelDevices::UnregisterProcess() {
  std::lock_guard<std::recursive_mutex> lock(apiLock_);
  if (!registered_) return;
  registered_ = false;
  if (window_ == 0) return;
  int64_t answer = 0;
  SendToServer(link::KA7_DEVICE_MSG_STOP_SERVICE, registeredObject_, &answer);
}

bool COrvelDevices::StartWatch() {
  StopWatch();
  watchEvent_.Reset();
  watchedPid_ = serverPid_.load();
  watchDone_.Reset();
  const int err = platform::TryStartThread(watch_, [this] {
    ReceivedAbnormalSignal();
    watchDone_.Set();
  });
  if (err == 0) return true;
  watchedPid_ = 0;
  watchDone_.Set();
  log::Logger().Printf(-1, "COrvelDevices::StartWatch: the thread that watches the server cannot be started.[Err.%d]",
                       err);
  return false;
}

void COrvelDevices::StopWatch() {
  if (watch_.joinable()) {
    watchEvent_.Set();
    watch_.join();
  }
}

void COrvelDevices::ReceivedAbnormalSignal() {
  platform::Process server;
  const uint32_t pid = watchedPid_;
  if (pid == 0 || server.Open(static_cast<pid_t>(pid)) != 0) return;
  // A server that stops (a debugger, Ctrl-Z) serves nobody until someone
  // continues it: its bodies are lost to this host as those of one that ended.
  ServerLook look(pid, 0);
  bool stopped = false;
  bool lost = false;  // the watch of process ends fails: the server is looked at in slices
  for (;;) {
    int r = lost ? platform::kWaitLost : platform::WaitForAny({server, watchEvent_}, kServerLookMs);
    if (r == platform::kWaitLost) {
      if (!lost)
        log::Logger().Printf(-1, "COrvelDevices::ReceivedAbnormalSignal: the end of the server (process %u) cannot "
                                 "be watched; it is looked at instead.[Err.%u]", pid, platform::GetLastError());
      lost = true;
      r = watchEvent_.Wait(kServerLookMs) ? 1 : server.HasEnded() ? 0 : platform::kWaitTimeout;
    }
    if (r == 0) break;
    if (r != platform::kWaitTimeout) return;  // asked to end
    if (look.GiveUp()) {
      stopped = true;
      break;
    }
  }
  std::lock_guard<std::timed_mutex> walk(endWalkLock_);
  if (!stopped) {
    std::lock_guard<std::mutex> started(startedLock_);
    // Collects our own child: the one that ended, not a newer one started since.
    if (started_.valid() && static_cast<uint32_t>(started_.pid()) == pid) started_.WaitStatus();
  }
  // The registration is lost with the server: the next one is registered with
  // (and watched) afresh.
  registered_ = false;
  if (stopped)
    log::Logger().Printf(-1, "COrvelDevices::ReceivedAbnormalSignal: the server (process %u) is stopped; its bodies "
                             "are given up.", pid);
  log::TraceScope scope("COrvelDevices::ReceivedAbnormalSignal", " DeviceCount:%d", deviceCount_.load());
  list_.abortEvent().Set();
  // The slots as they are now, taken under the lock a refresh holds while it
  // replaces them; the shares keep each object alive through the walk, which
  // runs without the lock since it reaches the host's callbacks.
  std::vector<std::shared_ptr<COrvelDevice>> bodies;
  {
    std::lock_guard<std::recursive_mutex> lock(apiLock_);
    for (int i = 0; i < deviceCount_ && i < kMaxDevices; ++i)
      if (slots_[i]) bodies.push_back(slots_[i]);
  }
  for (const auto& body : bodies) {
    COrvelDevice* d = body.get();
    d->abortEvent().Set();
    // Its status area is the ended server's and reads as it last stood: the
    // owner is told that the body is gone instead.
    if (COrvelMsgEvent* o = d->owner.load()) o->OnServerEnded(stopped);
    if (d->connected) {
      Disconnect(*d);
      d->currentControllerType = 0;
      d->connected = 0;
    }
  }
}

COrvelDevice* COrvelDevices::Device(int number) {
  std::lock_guard<std::recursive_mutex> lock(apiLock_);
  return number >= 0 && number < kMaxDevices ? slots_[number].get() : nullptr;
}

std::shared_ptr<COrvelDevice> COrvelDevices::Hold(int number) {
  std::lock_guard<std::recursive_mutex> lock(apiLock_);
  return number >= 0 && number < kMaxDevices ? slots_[number] : nullptr;
}

void COrvelDevices::Refresh() {
  std::lock_guard<std::recursive_mutex> lock(apiLock_);
  // A process the server did not register is not served: it opens no link
  // (and so takes no request slot).
  if (!serverOk_ || !registered_) {
    deviceCount_ = 0;
    return;
  }
  for (int i = 0; i < deviceCount_ && i < kMaxDevices; ++i)
    if (slots_[i] && slots_[i]->connected) return;
  for (int i = 1; i < kMaxDevices; ++i) slots_[i].reset();
  if (!list_.OpenLink(serverPid_)) {
    deviceCount_ = 0;
    return;
  }
  list_.abortEvent().Reset();
  char answer[256];
  int count = 0;
  if (list_.SendServerCommand("GetDeviceCount", answer, 255, kExchangeTimeoutMs)) count = std::atoi(answer);
  count = std::max(0, std::min(count, kMaxDevices));
  char text[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, "GetDeviceName(%d)", i);
    if (!list_.SendServerCommand(text, answer, 255, kExchangeTimeoutMs)) continue;
    if (!slots_[i]) {
      slots_[i] = std::make_shared<COrvelDevice>();
      slots_[i]->deviceNumber = i;
      slots_[i]->busyWaitTime = SdkSettings::BusyWaitTime();
    }
    slots_[i]->name = answer;
    std::snprintf(text, sizeof text, "ControlerType(%d)", i);
    if (list_.SendServerCommand(text, answer, 255, kExchangeTimeoutMs)) {
      slots_[i]->controllerType = slots_[i]->currentControllerType = std::atoi(answer);
    }
  }
  deviceCount_ = count;
}

int COrvelDevices::Connect(int deviceNumber) {
  // Not held across the connection: it reaches the host's callbacks.
  const std::shared_ptr<COrvelDevice> d = Hold(deviceNumber);
  if (!d) return 0;
  const int r = Connect(*d, deviceNumber);
  if (r == 1) {
    d->connected = 1;
    d->ClearTriggerCounters();
  }
  return r;
}

int COrvelDevices::Connect(COrvelMsgController& c, int deviceNumber) {
  {
    std::lock_guard<std::recursive_mutex> lock(apiLock_);
    if (c.clientRow >= 0) return 1;
    c.abortEvent().Reset();
  }
  // The host's callbacks run with none of the list's locks held.
  if (COrvelMsgEvent* o = c.owner.load()) o->OnServerInfo();
  std::lock_guard<std::recursive_mutex> lock(apiLock_);
  if (c.clientRow >= 0) return 1;
  if (!c.OpenLink(serverPid_)) return 0;
  int row = -1;
  {
    CCommMsgBuffer::TableLock tables(c.buffer());
    auto& rows = c.buffer().buffer()->clients;
    for (int r = 0; r < link::kClientRows && row < 0; ++r)
      if (rows[r].processId == clientPid_ && rows[r].linkObject == c.linkObject()) row = r;
    for (int r = 0; r < link::kClientRows && row < 0; ++r)
      if (CCommMsgBuffer::ClaimRow(rows[r], deviceNumber - 1, clientPid_, c.linkObject())) row = r;
  }
  if (row < 0) {
    log::Logger().Printf(-1, "COrvelDevices::Connect: all %d client rows are taken.", link::kClientRows);
    return 0;
  }
  // Registered again now that the row keeps the registration from being
  // dropped: unregistered, the process would be served with nobody watching it.
  if (SendRegistration(registered_ ? registeredObject_ : c.linkObject()) != 1) {
    CCommMsgBuffer::TableLock tables(c.buffer());
    auto& rows = c.buffer().buffer()->clients;
    if (rows[row].processId == clientPid_ && rows[row].linkObject == c.linkObject()) CCommMsgBuffer::FreeRow(rows[row]);
    if (refused_) registered_ = false;
    return 0;
  }
  if (!registered_) {
    registered_ = true;
    registeredObject_ = c.linkObject();
  }
  char text[64];
  std::snprintf(text, sizeof text, "Connect(%d)", deviceNumber);
  char answer[256];
  c.clientRow = row;  // the request carries the row it is for
  if (!c.SendServerCommand(text, answer, 255, kExchangeTimeoutMs)) {
    RefreshConnections(c);
    c.clientRow = -99;
    return 0;
  }
  c.deviceIndex = deviceNumber - 1;
  if (!c.StartInfoThread()) {
    // A body whose server events nobody takes is not connected: given back.
    RefreshConnections(c);
    std::snprintf(text, sizeof text, "Disconnect(%d)", deviceNumber);
    c.SendServerCommand(text, answer, 255, kExchangeTimeoutMs);
    c.clientRow = -99;
    c.deviceIndex = -99;
    return 0;
  }
  return 1;
}

int COrvelDevices::RefreshConnections(COrvelMsgController& c) {
  if (!c.buffer().isOpen()) return -1;
  {
    CCommMsgBuffer::TableLock tables(c.buffer());
    for (auto& r : c.buffer().buffer()->clients)
      if (r.processId == clientPid_ && r.linkObject == c.linkObject()) {
        CCommMsgBuffer::FreeRow(r);
        break;
      }
  }
  char answer[256];
  c.SendServerCommand("RefreshConnections()", answer, 255, kExchangeTimeoutMs);
  return 0;
}

int COrvelDevices::Disconnect(COrvelMsgController& c) {
  {
    std::lock_guard<std::recursive_mutex> lock(apiLock_);
    if (c.clientRow < 0) return 1;
    RefreshConnections(c);
    char text[64];
    std::snprintf(text, sizeof text, "Disconnect(%d)", c.deviceIndex + 1);
    char answer[256];
    c.SendServerCommand(text, answer, 255, kExchangeTimeoutMs);
    c.clientRow = -1;
    c.deviceIndex = -99;
    c.abortEvent().Set();
  }
  // The host's callback, and the join of the thread that may be inside one,
  // happen with none of the list's locks held.
  if (COrvelMsgEvent* o = c.owner.load()) o->OnServerInfo();
  c.StopInfoThread();
  return 1;
}

void COrvelDevices::Close() {
  // The watch thread walks the device slots when the server ends; stop it
  // before the slots go away.
  StopWatch();
  for (auto& s : slots_) {
    if (s && s->connected) Disconnect(*s);
    s.reset();
  }
  Disconnect(list_);
  list_.CloseLink();
  UnregisterProcess();
  clients_.Leave(link::RemoveClientObjects);
}

}  // namespace ka7::driver

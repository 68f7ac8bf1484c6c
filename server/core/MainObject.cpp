// The server process: command-line check, logging set-up, the hidden window and
// its messages, the automatic-stop timer and the heartbeat that watches the
// registered client processes.
#include "MainObject.h"

#include "Folders.h"
#include "JMicDriverSIM.h"
#include "LastError.h"
#include "Logger.h"
#include "ModulePath.h"
#include "Process.h"
#include "ProcessInfo.h"
#include "Profile.h"
#include "ServerStartLock.h"
#include "TerminationSignal.h"
#include "ThreadPolicy.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace ka7::server {

using link::CCommMsgBuffer;
using link::RequestRecord;
using platform::MutexGuard;

std::string CheckCommandLine(const std::string& commandLine) {
  const size_t at = commandLine.find(link::kServerSwitch);
  if (commandLine.empty() || at == std::string::npos) return kRefusedAlone;
  size_t i = at + std::strlen(link::kServerSwitch);
  uint64_t pid = 0;
  bool digits = false;
  while (i < commandLine.size() && std::isdigit(static_cast<unsigned char>(commandLine[i]))) {
    pid = std::min<uint64_t>(pid * 10 + static_cast<uint64_t>(commandLine[i++] - '0'), UINT32_MAX);
    digits = true;
  }
  if (!digits || pid == 0) return kRefusedNoPid;
  return {};
}

std::string FormatHexBytes(const uint8_t* bytes, int length, int group) {
  std::string out;
  if (!bytes || length <= 0 || length > 0x3fffffff) return out;
  if (group <= 0 || group > 2 * length + 1) group = 0;
  char hex[3];
  for (int i = 0; i < length; ++i) {
    if (group && i > 0 && i % group == 0) out += ',';
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    out += hex;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Heartbeat

CSDKHardBeat::~CSDKHardBeat() { Stop(); }

int CSDKHardBeat::Start(platform::MessageWindow* window) {
  log::TraceScope scope("CSDKHardBeat::Start");
  if (running_) return 0;
  if (thread_.joinable()) thread_.join();
  window_ = window;
  if (!view_.Init(false)) return 0;
  close_.CreateLocal(platform::Event::Kind::ManualReset);
  wake_.CreateLocal(platform::Event::Kind::AutoReset);
  running_ = true;
  if (const int err = platform::TryStartThread(thread_, [this] { _HardBeatProc(); }); err != 0) {
    running_ = false;
    log::Logger().Printf(-1, "CSDKHardBeat::_HardBeatProc: the thread cannot be started (%s).[Err.%d]",
                         std::generic_category().message(err).c_str(), err);
    return err;
  }
  return 0;
}

void CSDKHardBeat::Stop() {
  log::TraceScope scope("CSDKHardBeat::Stop");
  if (thread_.joinable()) {
    wake_.Set();
    close_.Set();
    thread_.join();
  }
  view_.Close();
}

void CSDKHardBeat::_HardBeatProc() {
  platform::NameThisThread("ka7s heartbeat");
  auto& L = log::Logger();
  L.Printf(5, "CSDKHardBeat::_HardBeatProc: Start --- ");
  // Every host the tables name is watched: the registered processes and any
  // other that holds a client row. The server ends only when none of them
  // lives, and one that has ended is cleaned up after (its rows and what they
  // held, its request slot) alike, registered or not.
  auto stopService = [&](uint32_t pid, uint64_t object) {
    if (close_.IsSet()) return;
    int64_t answer = 0;
    window_->Send(link::KA7_DEVICE_MSG_STOP_SERVICE, pid, object, &answer, kServerSendTimeoutMs);
  };
  std::vector<uint32_t> live;
  auto listHosts = [&] {
    live.clear();
    for (const auto& h : view_.Hosts()) {
      if (h.alive) live.push_back(h.pid);
      else stopService(h.pid, h.linkObject);
    }
  };
  listHosts();
  bool lostSaid = false;
  while (!live.empty()) {
    if (close_.IsSet()) break;
    const int count = static_cast<int>(live.size());
    std::vector<platform::Process> procs(live.size());
    std::vector<platform::Waitable> objects{close_, wake_};
    for (int i = 0; i < count; ++i)
      if (procs[i].Open(static_cast<pid_t>(live[i])) == 0) objects.emplace_back(procs[i]);
    const int r = platform::WaitForAny(objects.data(), static_cast<int>(objects.size()), -1);
    L.Printf(5, "CSDKHardBeat::_HardBeatProc: WaitForMultipleObjects(%d) = %d. ", count, r);
    if (r >= 2) {
      const uint32_t pid = static_cast<uint32_t>(objects[static_cast<size_t>(r)].process->pid());
      uint64_t object = 0;
      {
        CCommMsgBuffer::TableLock lock(view_);
        for (const auto& row : view_.buffer()->clients)
          if (row.processId == pid) {
            object = row.linkObject;
            break;
          }
      }
      stopService(pid, object);
    } else if (r == platform::kWaitLost) {
      // Not an end: the hosts are looked at each second below until the watch knows again.
      if (!lostSaid)
        L.Printf(-1, "CSDKHardBeat::_HardBeatProc: the ends of the hosts cannot be watched; they are looked at "
                     "each second.[Err.%u]", platform::GetLastError());
      lostSaid = true;
    } else if (r < 0) {
      break;
    }
    if (r != platform::kWaitLost) lostSaid = false;
    if (close_.Wait(1000)) break;
    wake_.Reset();
    listHosts();
  }
  L.Printf(5, "CSDKHardBeat::_HardBeatProc: PostMessage [KA7_DEVICE_MSG_QUIT]. ");
  window_->Post(link::KA7_DEVICE_MSG_QUIT, 0, 0);
  L.Printf(5, "CSDKHardBeat::_HardBeatProc: End ----- ");
  running_ = false;
}

// ---------------------------------------------------------------------------------------------
// Main object

CSDKMainObject::CSDKMainObject()
    : CSDKMainObject(SystemBodyAccess(platform::ModuleFolderOf(reinterpret_cast<const void*>(&SimulatorFileName)),
                                      SimulatorFileName())) {}

CSDKMainObject::CSDKMainObject(BodyAccess access) : table_(this, &msg_, std::move(access)) {
  cleanupEvent_.CreateLocal(platform::Event::Kind::AutoReset);
}

int CSDKMainObject::StartCommandThread() {
  if (commandThread_.joinable()) return 0;
  const int err = platform::TryStartThread(commandThread_, [this] { _SDKCommandProc(); });
  if (err != 0)
    log::Logger().Printf(-1, "CSDKMainObject::_SDKCommandProc: the thread cannot be started (%s).[Err.%d]",
                         std::generic_category().message(err).c_str(), err);
  return err;
}

void CSDKMainObject::EndForWantOfThread() {
  if (threadMissing_.exchange(true)) return;
  log::Logger().Printf(-1, "The server ends: a thread it needs cannot be started.");
  window_.Post(link::KA7_DEVICE_MSG_QUIT, 0, 0);
}

bool CSDKMainObject::OnCommandThread() const { return commandThreadId_.load() == std::this_thread::get_id(); }

bool CSDKMainObject::OpenLink() {
  const bool open = msg_.buffer().Init(true) && msg_.prc().Init();
  // Without the slots every client exchanges through the shared record alone.
  if (open) msg_.slots().Create();
  table_.EnumerateUsbBodies();
  stopFlag_ = 0;
  return open;
}

CSDKMainObject::~CSDKMainObject() {
  Stop();
  heartbeat_.Stop();
  msg_.Close();
  exeInfo_.Close();
  if (commandThread_.joinable()) commandThread_.join();
}

namespace {

// The server the exe-info block names, when it is another running one: the
// block's own program, not a process that took its id after a crash. It
// serves while the block names its window, and has withdrawn the window once
// it is on its way out.
struct OtherServer {
  pid_t pid = 0;  // 0: none
  bool serving = false;
};

OtherServer OtherLiveServer() {
  link::CCommExeInfo info;
  link::ExeInfoBlock block{};
  const bool read = info.Open() && info.get_Info(&block);
  info.Close();
  const pid_t pid = static_cast<pid_t>(block.processId);
  if (!read || pid <= 0 || static_cast<uint32_t>(pid) == platform::CurrentProcessId()) return {};
  char exe[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
  if (n <= 0) return {};  // gone, or ended and not yet collected
  std::string path(exe, static_cast<size_t>(n));
  static const std::string kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  if (path != block.modulePath) return {};
  return {pid, block.window != 0};
}

// The instance lock is in the runtime folder, the link's names are not: a
// server of the same names under another runtime folder (another session of
// the user, or a test's earlier home) holds no lock this one sees. Its set is
// live, not left by a crash. One that serves is waited for only as long as a
// server whose last client has just ended takes to go (its heartbeat looks
// again a second after a client's end): it may serve its own clients for as
// long as they run, and the client that started this one is told soon. The
// end of one on its way out is waited for, as a holder of the lock's is.
// False when another server still serves, or still runs after `timeoutMs`.
bool OtherServerEnded(int timeoutMs) {
  const OtherServer other = OtherLiveServer();
  if (other.pid == 0) return true;
  platform::Process process;
  if (process.Open(other.pid) != 0) return true;
  return process.WaitEnded(other.serving ? std::min(timeoutMs, kServingServerWaitMs) : timeoutMs);
}

}  // namespace

int CSDKMainObject::Run(const std::string& commandLine) {
  const std::string refusal = CheckCommandLine(commandLine);
  if (!refusal.empty()) {
    // No window to show a box on: the refusal goes to the error stream and the log.
    std::fprintf(stderr, "OrvelKa7S.exe: %s\n", refusal.c_str());
    refused_ = true;
    return 0;
  }
  // Before anything shared is created or cleared: a second server would clear the
  // link under the first one's clients.
  const platform::InstanceLock::Result instance = instance_.acquire(kInstanceWaitMs);
  if (instance == platform::InstanceLock::Result::Error) {
    // Not another server: the client that started this one must not say so.
    std::fprintf(stderr, "OrvelKa7S.exe: the single-instance lock cannot be taken.\n");
    refused_ = true;
    return 0;
  }
  if (instance != platform::InstanceLock::Result::Acquired || !OtherServerEnded(kInstanceWaitMs)) {
    std::fprintf(stderr, "OrvelKa7S.exe: %s\n", kRefusedSecond);
    refused_ = refusedForAnother_ = true;
    return 0;
  }
  // From here on the server makes objects that only its own end removes: a
  // logout's or a process group's signal waits for the message loop, which
  // then ends as after the last client's close.
  const int signals = platform::TerminationSignalFd();
  const std::string dataFolder = platform::SharedDataFolder();
  const std::string settings = dataFolder + "/Ka7SdkSettings.ini";
  const int level = std::max(1, platform::GetProfileInt(settings, "LOG", "Log_Level", 10));
  const int maxCount = std::clamp(platform::GetProfileInt(settings, "LOG", "Log_MaxCount", 100), 0, 500);
  auto& L = log::Logger();
  if (!L.running()) {
    L.SetFolder(dataFolder + "/Log/");
    L.SetPrefix("DebugKa7");
    L.SetTag("Ka7");
    L.SetLevel(level);
    L.SetMaxCount(maxCount);
    L.Start();
  }
  L.Printf(1, "Ka7SDK Start.");
  // No server runs but this one (it holds the instance lock): a link set still
  // there was left by one that ended without removing it. Its clients, if any
  // live, open the new set when they find this server.
  if (const int stale = link::RemoveServerLinkObjects(); stale > 0)
    L.Printf(1, "Removed %d objects of an earlier server's link.", stale);

  const int werr = window_.Create(
      [this](const platform::WindowMessage& m, const platform::MessageSender& s) { return ServerWindowProc(m, s); },
      [](const std::string& text) { log::Logger().Printf(-1, "Window: %s", text.c_str()); });
  if (werr != 0) {
    L.Printf(-1, "CSDKMainObject::Run: the window cannot be created.[Err.%d]", werr);
    return 0;
  }
  {
    log::TraceScope scope("CSDKMainObject::Run");
    L.Printf(5, ": Main Window is %llu", static_cast<unsigned long long>(window_.handle()));
  }
  if (signals >= 0) window_.WatchDescriptor(signals, [this] { EndOnSignal(); });
  OpenLink();
  if (StartCommandThread() != 0) {
    // Before it is published: the client that started it sees it end at its start.
    threadMissing_ = true;
    L.Printf(-1, "The server ends: a thread it needs cannot be started.");
    return EndInOrder(1);
  }

  const int period = AutoStopPeriodMs();
  L.Printf(1, "Start the automatic termination.[Timer:%dms]", period);
  autoStopArmed_ = true;
  window_.KillTimer(kAutoStopTimerId);
  window_.SetTimer(kAutoStopTimerId, static_cast<uint32_t>(period), [this](uint32_t id) { AutoStopTimerProc(id); });

  if (exeInfo_.Create()) {
    link::ExeInfoBlock block{};
    block.processId = platform::CurrentProcessId();
    block.threadId = platform::CurrentThreadId();
    block.window = window_.handle();
    const std::string path = platform::ExecutablePath();
    std::snprintf(block.modulePath, sizeof block.modulePath, "%s", path.c_str());
    log::TraceScope scope("CCommExeInfo::set_Info");
    exeInfo_.set_Info(block);
    L.Printf(5, ": HWND:%llu , PrcID:%u", static_cast<unsigned long long>(block.window), block.processId);
    L.Printf(5, ": Module path: '%s'", block.modulePath);
    // The client that started us waits for this (made by that client; none when
    // the server was started by hand).
    platform::Event ready;
    if (ready.Open(link::kServerReadyEvent, platform::Event::Kind::AutoReset, false) == 0) ready.Set();
  }

  const int code = window_.Run();
  return EndInOrder(threadMissing_ ? 1 : code);
}

int CSDKMainObject::EndInOrder(int code) {
  auto& L = log::Logger();
  // Clients no longer find the window, but the block names this process until
  // its names are gone: a server starting meanwhile under another runtime
  // folder (no instance lock in common) waits for this one's end; with the
  // block cleared first it took the names, and this one's end removed them.
  exeInfo_.Withdraw();
  window_.Destroy();
  Stop();
  // The last one out: the clients have ended (or have let the body go and are
  // told by the server's end); the named objects go with the server.
  link::RemoveServerLinkObjects();
  exeInfo_.Close();
  // The clients' start objects too, when the last client ended without closing.
  if (link::RemoveUnusedClientObjects()) L.Printf(5, "Removed the start objects of the clients.");
  L.Printf(1, "Ka7SDK Terminate.");
  return code;
}

void CSDKMainObject::Stop() {
  if (stopFlag_.exchange(1) == 1) return;
  log::TraceScope scope("CSDKMainObject::Stop");
  table_.DisconnectAll();
  auto& L = log::Logger();
  L.Printf(5, ": SDK Mic is stopped.");
  msg_.closeEvent().Set();
  L.Printf(5, ": SDK Message is stopped.");
  L.Printf(5, ": SDK Harbeat is stopped.");
  heartbeat_.Stop();
  if (commandThread_.joinable()) {
    L.Printf(5, ": Wait until the Command Thread is finished.");
    commandThread_.join();
  }
}

void CSDKMainObject::EndOnSignal() {
  const int sig = platform::DrainTerminationSignal();
  if (sig == 0) return;
  log::Logger().Printf(1, "Received the signal %s: the server ends.", platform::TerminationSignalName(sig).c_str());
  window_.PostQuit(0);
}

void CSDKMainObject::AutoStopTimerProc(uint32_t id) {
  if (id != kAutoStopTimerId) return;
  window_.KillTimer(kAutoStopTimerId);
  platform::SetLastError(0);
  log::Logger().Printf(1, "Received a automatic message.");
  window_.Post(link::KA7_DEVICE_MSG_QUIT, kAutoStopTimerId, 0);
}

int64_t CSDKMainObject::ServerWindowProc(const platform::WindowMessage& m, const platform::MessageSender& from) {
  auto& L = log::Logger();
  const uint32_t pid = static_cast<uint32_t>(m.wParam & 0xFFFFFFFFu);
  switch (m.message) {
    case link::KA7_DEVICE_MSG_PING:
      return link::kServerAnswer;
    case link::KA7_DEVICE_MSG_START_SERVICE:
      L.Printf(1, "Received a message of 'KA7_DEVICE_MSG_START_SERVICE'.[PrcID:%u , ObjAddress:%llx]", pid,
               static_cast<unsigned long long>(m.lParam));
      // A process registers itself only: the id it claims must be the sender's.
      if (!from.local && static_cast<uint32_t>(from.pid) != pid) {
        L.Printf(-1, "START_SERVICE refused: process %d claimed the id %u.", from.pid, pid);
        return link::kRegistrationRefused;
      }
      // A server that is ending serves nobody: its answer is neither a
      // registration nor the refusal of a full table.
      if (const int reg = StartServiceW(pid, m.lParam); reg != kNotServed)
        return reg >= 0 ? link::kServerAnswer : link::kRegistrationRefused;
      return -1;
    case link::KA7_DEVICE_MSG_STOP_SERVICE:
      L.Printf(1, "Received a message of 'KA7_DEVICE_MSG_STOP_SERVICE'.[PrcID:%u , ObjAddress:%llx]", pid,
               static_cast<unsigned long long>(m.lParam));
      if (!from.local && static_cast<uint32_t>(from.pid) != pid) {
        L.Printf(-1, "STOP_SERVICE refused: process %d named the id %u.", from.pid, pid);
        return link::kRegistrationRefused;
      }
      StopService(pid, m.lParam);
      return link::kServerAnswer;
    case link::KA7_DEVICE_MSG_DISABLE_AUTOSTOP:
      L.Printf(1, "Received a message of 'KA7_DEVICE_MSG_DISABLE_AUTOSTOP'.");
      if (autoStopArmed_.exchange(false)) L.Printf(1, "Stop the automatic termination.");
      window_.KillTimer(kAutoStopTimerId);
      return link::kServerAnswer;
    case link::KA7_DEVICE_MSG_SHOW_SIMGUI: {
      int shown = -1;
      if (table_.Slot(0) && BoundSimulatorExports().ShowSimulatorGui)
        shown = ShowSimulatorGui(static_cast<uintptr_t>(m.wParam), static_cast<int>(m.lParam & 0xFFFFFFFFu));
      L.Printf(1, "Received a message of 'KA7_DEVICE_MSG_SHOW_SIMGUI'.[Parent:%d , bShow:%d]",
               static_cast<int>(m.wParam), static_cast<int>(m.lParam & 0xFFFFFFFFu));
      // The sender (the string command ShowWindow) learns whether there is a window.
      return shown == 0 ? link::kServerAnswer : 0;
    }
    case link::KA7_DEVICE_MSG_QUIT:
      L.Printf(1, "Received a message of 'KA7_DEVICE_MSG_QUIT'.");
      // The automatic stop's own message may have been queued just before a
      // body connection disarmed it: the connected client keeps its server.
      if (m.wParam == kAutoStopTimerId && !autoStopArmed_) {
        L.Printf(1, "The automatic termination was stopped: the message is ignored.");
        return link::kServerAnswer;
      }
      window_.PostQuit(0);
      return link::kServerAnswer;
    default:
      return 0;
  }
}

}  // namespace ka7::server

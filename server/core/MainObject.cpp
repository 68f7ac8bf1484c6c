#include "MainObject.h"

#include "ProcessInfo.h"
#include "Folders.h"
#include "DevicePacket.h"
#include "JMicDriverSIM.h"
#include "LastError.h"
#include "Logger.h"
#include "ModulePath.h"
#include "Process.h"
#include "Profile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ka7::server {

using link::CCommMsgBuffer;
using link::RequestRecord;
using platform::MutexGuard;

namespace {

constexpr int kHeartbeatSendTimeoutMs = 10000;

int ParseDecimal(const std::string& s) {
  return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));  // blanks, sign, digits; none reads as 0
}

}  // namespace

std::string SimulatorFileName() {
#ifdef KA7_SERVER_TEST_HOOKS
  if (const char* v = std::getenv(kSimulatorFileEnv); v && *v) {
    const std::string name = v;
    if (name.find('/') == std::string::npos && name != "." && name != "..") return name;
  }
#endif
  return kSimulatorLibraryFile;
}

int AutoStopPeriodMs() {
  if (const char* v = std::getenv(kAutoStopEnv); v && *v) {
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (end && *end == 0 && ms >= 100 && ms < kAutoStopMs) return static_cast<int>(ms);
  }
  return kAutoStopMs;
}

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

void CSDKHardBeat::Start(platform::MessageWindow* window) {
  log::TraceScope scope("CSDKHardBeat::Start");
  if (running_) return;
  if (thread_.joinable()) thread_.join();
  window_ = window;
  if (!view_.Init(false)) return;
  close_.CreateLocal(platform::Event::Kind::ManualReset);
  wake_.CreateLocal(platform::Event::Kind::AutoReset);
  running_ = true;
  thread_ = std::thread([this] { _HardBeatProc(); });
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
  auto& L = log::Logger();
  L.Printf(5, "CSDKHardBeat::_HardBeatProc: Start --- ");
  uint32_t pids[link::kProcessSlots];
  int count = view_.GetLiveClients(pids);
  while (count > 0) {
    if (close_.IsSet()) break;
    std::vector<platform::Process> procs(static_cast<size_t>(count));
    std::vector<platform::Waitable> objects{close_, wake_};
    for (int i = 0; i < count; ++i)
      if (procs[i].Open(static_cast<pid_t>(pids[i])) == 0) objects.emplace_back(procs[i]);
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
      int64_t answer = 0;
      window_->Send(link::KA7_DEVICE_MSG_STOP_SERVICE, pid, object, &answer, kHeartbeatSendTimeoutMs);
    } else if (r < 0) {
      break;
    }
    if (close_.Wait(1000)) break;
    wake_.Reset();
    count = view_.GetLiveClients(pids);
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

void CSDKMainObject::StartCommandThread() {
  if (!commandThread_.joinable()) commandThread_ = std::thread([this] { _SDKCommandProc(); });
}

bool CSDKMainObject::OnCommandThread() const { return commandThreadId_.load() == std::this_thread::get_id(); }

bool CSDKMainObject::OpenLink() {
  const bool open = msg_.buffer().Init(true) && msg_.prc().Init();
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
  if (instance_.acquire(kInstanceWaitMs) != platform::InstanceLock::Result::Acquired) {
    std::fprintf(stderr, "OrvelKa7S.exe: %s\n", kRefusedSecond);
    refused_ = true;
    return 0;
  }
  const std::string dataFolder = platform::ExpandWindowsPath("%programdata%\\Orvel\\Shared\\Data\\Ka7");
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
  OpenLink();
  StartCommandThread();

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
  }

  const int code = window_.Run();

  exeInfo_.Close();
  window_.Destroy();
  Stop();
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

void CSDKMainObject::AutoStopTimerProc(uint32_t id) {
  if (id != kAutoStopTimerId) return;
  window_.KillTimer(kAutoStopTimerId);
  platform::SetLastError(0);
  log::Logger().Printf(1, "Received a automatic message.");
  window_.Post(link::KA7_DEVICE_MSG_QUIT, 0, 0);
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
      return StartServiceW(pid, m.lParam) >= 0 ? link::kServerAnswer : link::kRegistrationRefused;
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
    case link::KA7_DEVICE_MSG_SHOW_SIMGUI:
      if (table_.Slot(0) && BoundSimulatorExports().ShowSimulatorGui)
        ShowSimulatorGui(static_cast<uintptr_t>(m.wParam), static_cast<int>(m.lParam & 0xFFFFFFFFu));
      L.Printf(1, "Received a message of 'KA7_DEVICE_MSG_SHOW_SIMGUI'.[Parent:%d , bShow:%d]",
               static_cast<int>(m.wParam), static_cast<int>(m.lParam & 0xFFFFFFFFu));
      return link::kServerAnswer;
    case link::KA7_DEVICE_MSG_QUIT:
      L.Printf(1, "Received a message of 'KA7_DEVICE_MSG_QUIT'.");
      window_.PostQuit(0);
      return link::kServerAnswer;
    default:
      return 0;
  }
}

int CSDKMainObject::StartServiceW(uint32_t processId, uint64_t objectValue) {
  log::TraceScope scope("CSDKMainObject::StartServiceW", ": ProcessID:%u, ObjAddress:%llx", processId,
                        static_cast<unsigned long long>(objectValue));
  auto& buf = msg_.buffer();
  if (!buf.isOpen() || processId == 0) {
    log::Logger().Printf(5, ": RegisterNo:%d", -1);
    return -1;
  }
  int reg = -1;
  {
    CCommMsgBuffer::TableLock lock(buf);
    buf.SweepClients();
    auto& slots = buf.buffer()->processes;
    for (int i = 0; i < link::kProcessSlots && reg < 0; ++i)
      if (slots[i].processId == processId) reg = i;
    for (int i = 0; i < link::kProcessSlots && reg < 0; ++i)
      if (slots[i].processId == 0) {
        slots[i] = {processId, 0, objectValue};
        reg = i;
      }
    buf.SweepClients();
  }
  log::Logger().Printf(5, ": RegisterNo:%d", reg);
  if (reg >= 0) heartbeat_.Start(&window_);
  return reg;
}

int CSDKMainObject::StopService(uint32_t processId, uint64_t objectValue) {
  log::TraceScope scope("CSDKMainObject::StopService", ": ProcessID:%u, ObjAddress:%llx", processId,
                        static_cast<unsigned long long>(objectValue));
  auto& buf = msg_.buffer();
  if (!buf.isOpen()) return 0;
  int row = -1;
  {
    CCommMsgBuffer::TableLock lock(buf);
    for (int r = 0; r < link::kClientRows && row < 0; ++r)
      if (buf.buffer()->clients[r].processId == processId) row = r;
  }
  ClientCleanup(row);
  {
    CCommMsgBuffer::TableLock lock(buf);
    for (auto& s : buf.buffer()->processes)
      if (s.processId == processId) s = {0, 0, 0};
    buf.RemoveClient(processId);
    buf.SweepClients();
  }
  heartbeat_.Wake();
  return 0;
}

int CSDKMainObject::ClientCleanup(int clientRow) {
  log::TraceScope scope("CSDKMainObject::ClientCleanup", ": ClientID:%d", clientRow);
  auto& buf = msg_.buffer();
  // The client's own body: its row while still bound, else the first bound row's.
  BodyCleanup c{clientRow, link::kFreeRow, -1, 0};  // row -1 (a process without a row) stands for the simulated body
  if (buf.isOpen()) {
    CCommMsgBuffer::TableLock lock(buf);
    const auto& rows = buf.buffer()->clients;
    if (link::ValidRow(clientRow)) c.rowDevice = rows[clientRow].deviceIndex;
    if (c.rowDevice != link::kFreeRow && link::ValidRow(clientRow)) {
      c.device = c.rowDevice;
    } else {
      for (const auto& r : rows)
        if (r.deviceIndex != link::kFreeRow) {
          c.device = r.deviceIndex;
          break;
        }
    }
    buf.SweepClients();
    for (const auto& r : rows) c.bound += r.deviceIndex == c.rowDevice;
  }
  heartbeat_.Wake();
  if (c.device < -1) return 0;
  if (OnCommandThread() || !commandThread_.joinable()) {
    // The command thread itself (string command Disconnect), or no command thread
    // at all (the link was never opened to serve): nothing to hand over.
    std::lock_guard<std::recursive_timed_mutex> lock(commandLock_);
    RunBodyCleanup(c);
  } else {
    {
      std::lock_guard<std::mutex> lock(cleanupLock_);
      cleanups_.push_back(c);
    }
    cleanupEvent_.Set();
  }
  return 0;
}

void CSDKMainObject::RunQueuedCleanups() {
  std::vector<BodyCleanup> work;
  {
    std::lock_guard<std::mutex> lock(cleanupLock_);
    work.swap(cleanups_);
  }
  std::lock_guard<std::recursive_timed_mutex> lock(commandLock_);
  for (const BodyCleanup& c : work) RunBodyCleanup(c);
}

void CSDKMainObject::RunBodyCleanup(const BodyCleanup& c) {
  // Resolved here, on the thread that alone rebuilds the device table.
  CJMicDevice* body = SlotBody(c.device + 1);
  if (!body || !body->IsConnected() || !body->transport() || body->IsAvailable() == 0) return;
  auto& buf = msg_.buffer();
  int owner = -1, value = 0;
  if (link::EventSlot* slot = c.device <= 6 && buf.isOpen() ? &buf.eventPart()->slots[c.device + 1] : nullptr) {
    MutexGuard lock(buf.slock());
    owner = slot->busyOwner;
    value = slot->busyValue;
  }
  if (owner == c.clientRow && value != 0)
    // The busy lock with its body status file is not part of this server yet: the
    // flag stays, and says so.
    log::Logger().Printf(-1, "CSDKMainObject::ClientCleanup: the busy flag of client %d is not released.", c.clientRow);
  if (c.bound > 0) body->EnableProgrammableSwitch();
}

// ---------------------------------------------------------------------------------------------
// Command thread

void CSDKMainObject::_SDKCommandProc() {
  auto& L = log::Logger();
  L.Printf(5, "CSDKMainObject::_SDKCommandProc: Start --- ");
  auto& prc = msg_.prc();
  auto& buf = msg_.buffer();
  if (!prc.isOpen() || !buf.isOpen()) {
    // Without the link there is nothing to serve; the automatic stop ends the server.
    L.Printf(-1, "CSDKMainObject::_SDKCommandProc: the link is not open.");
    return;
  }
  commandThreadId_ = std::this_thread::get_id();
  while (stopFlag_ == 0) {
    const int r = platform::WaitForAny({prc.sendEvent(), msg_.closeEvent(), cleanupEvent_}, -1);
    if (r == 2) {
      if (stopFlag_ == 0) RunQueuedCleanups();
      continue;
    }
    if (r != 0) break;
    RequestRecord copy;
    {
      MutexGuard lock(prc.mlock());
      buf.buffer()->record.messageIndex++;
      std::memcpy(&copy, &buf.buffer()->record, sizeof copy);
    }
    if (stopFlag_ != 0) {
      L.Printf(5, "CSDKMainObject::_SDKCommandProc: Close event.[Normal]");
      break;
    }
    DispatchRequest(copy);
  }
  L.Printf(5, "CSDKMainObject::_SDKCommandProc: End ----- ");
}

void CSDKMainObject::DispatchRequest(RequestRecord& copy) {
  copy.request.result = 0;
  std::lock_guard<std::recursive_timed_mutex> lock(commandLock_);
  // The client's exchange stamp rides in the response half's first word.
  const int32_t stamp = copy.response.word0;
  switch (copy.request.type) {
    case link::kRequestPacket:
      SendPacket(copy);
      Receive_CmdMsg(copy);
      break;
    case link::kRequestString:
      ExecutionString(copy);
      copy.response.word0 = stamp;
      Receive_CmdMsg(copy);
      msg_.PutResponse(copy);
      break;
    case link::kRequestWaitReply:
      Receive_CmdMsg(copy);
      WaitForReplyFromDevice(copy);
      copy.response.word0 = stamp;
      msg_.PutResponse(copy);
      break;
    default:
      log::Logger().Printf(-1, "CSDKMainObject::_SDKCommandProc: unknown request type %d ignored.", copy.request.type);
      break;
  }
}

void CSDKMainObject::Receive_CmdMsg(const RequestRecord& copy) {
  auto& prc = msg_.prc();
  {
    MutexGuard lock(prc.mlock());
    link::RequestRecord& shared = msg_.buffer().buffer()->record;
    if (shared.messageIndex == copy.messageIndex) {
      std::memcpy(&shared, &copy, sizeof copy);
    } else {
      log::Logger().Printf(-1, " Receive_CmdMsg[SEQ:%d]: Message index is different( %d != %d)",
                           copy.request.sequence, shared.messageIndex, copy.messageIndex);
    }
  }
  prc.ackEvent().Set();
}

CJMicDevice* CSDKMainObject::SlotBody(int slot) { return table_.Slot(slot); }

CJMicDevice* CSDKMainObject::UsableBodyOfRow(int clientRow, int* deviceIndex) {
  const int device = msg_.DeviceIndexOfRow(clientRow);
  if (deviceIndex) *deviceIndex = device;
  if (device < -1) return nullptr;
  return SlotBody(device + 1);
}

void CSDKMainObject::SendPacket(RequestRecord& copy) {
  CJMicDevice* body = UsableBodyOfRow(copy.request.clientRow, nullptr);
  if (!body) {
    copy.request.result = -99;
    return;
  }
  uint8_t* packet = copy.request.payload;
  const int r = body->SendToDevice(packet, 1, 0);
  copy.request.result = r;
  if (r == 0) {
    copy.request.sequence = GetPacketSequence(packet);
    msg_.AddedToCacheCommand(copy);
  }
}

void CSDKMainObject::WaitForReplyFromDevice(RequestRecord& copy) {
  auto& L = log::Logger();
  const auto start = std::chrono::steady_clock::now();
  const int wanted = copy.request.sequence & 0xFFFF;
  const int timeout = copy.request.timeout;
  const int row = copy.request.clientRow;
  link::CmdMsg& resp = copy.response;
  resp.clientRow = row;
  int device = 0;
  CJMicDevice* body = UsableBodyOfRow(row, &device);
  int result = 0;
  auto finish = [&] {
    resp.type = copy.request.type;
    resp.length = link::kPacketSize;
    resp.sequence = wanted;
    resp.result = result;
  };
  if (!body) {
    result = -99;
    finish();
    return;
  }
  std::memset(resp.payload, 0, sizeof resp.payload);
  RequestRecord cached;
  if (msg_.RetrieveFromCache(wanted, &cached)) {
    resp = cached.response;
    L.Printf(5, "     Get[%d]: From cache memory.[Seq:%X, Que:%d].", device, wanted, msg_.GetPendingCount(row));
    result = 0;
    finish();
    resp.clientRow = row;
    return;
  }
  if (wanted == 0) L.Printf(5, "  Start[%d] : WaitForDevice.[Que:%d].", device, msg_.GetPendingCount(row));
  int resend = 1;
  int lastError = 0;
  if (msg_.GetPendingCount(row) >= 1) {
    for (;;) {
      if (stopFlag_ != 0) break;
      if (body->IsAvailable() == 0 || body->IsClosing()) {
        result = -15;
        break;
      }
      if (timeout != -1 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout)) {
        result = -19;
        break;
      }
      uint8_t reply[link::kPacketSize];
      const int r = body->ReceiveFromDevice(reply, 3, 1);
      if (r == kErrNoResponse) {
        result = wanted ? -14 : 0;
        msg_.LowerPending(device);
        break;
      }
      if (r != 0) {
        lastError = r;
        if (body->WaitForStatusPage(device, copy, &resend) != 0) {
          result = -14;
          L.Printf(-1, "    Err[%d] : WaitForDevice.[Que:%d].[Err.%d]", device, msg_.GetPendingCount(row), lastError);
          break;
        }
      } else {
        std::memcpy(resp.payload, reply, sizeof reply);
        RequestRecord filed = copy;
        filed.response.sequence = GetPacketSequence(reply);
        filed.response.clientRow = row;
        filed.response.type = copy.request.type;
        filed.response.length = link::kPacketSize;
        filed.response.result = 0;
        std::memcpy(filed.response.payload, reply, sizeof reply);
        msg_.AddedToCacheReply(filed);
        if (!wanted && link::IsRefusedAnswer(reply)) result = -1;
        if (wanted != 0 && filed.response.sequence == wanted) {
          result = 0;
          break;
        }
      }
      if (msg_.GetPendingCount(row) < 1) break;
    }
  }
  finish();
  // Through the packet log text: a password never reaches the log in the clear.
  if (wanted)
    L.Printf(5, "  Ret[%d]   : %s", device, link::PacketLogHex(resp.payload, 8).c_str());
  else
    L.Printf(5, "    End[%d] : WaitForDevice.[Que:%d].", device, msg_.GetPendingCount(row));
}

int CSDKMainObject::WaitResponse(int deviceIndex, int sequence, uint8_t* reply) {
  auto& L = log::Logger();
  L.Printf(5, "_JMIC[%d] Wait for SEQ:%X response.", deviceIndex, sequence);
  if (sequence == 0) return -11;
  std::lock_guard<std::recursive_timed_mutex> lock(commandLock_);
  CJMicDevice* body = SlotBody(deviceIndex + 1);
  if (!body) return -99;
  RequestRecord cached;
  if (msg_.RetrieveFromCache(sequence, &cached)) {
    L.Printf(5, "     Get[%d]: From cache memory.[Seq:%X]", deviceIndex, sequence);
    if (reply) std::memcpy(reply, cached.response.payload, link::kPacketSize);
    return 0;
  }
  uint8_t own[link::kPacketSize];
  uint8_t* buffer = reply ? reply : own;
  for (;;) {
    const int r = body->ReceiveFromDevice(buffer, 1, 0);
    if (r != 0) return r;
    if (stopFlag_ != 0) return 0;
    if (body->IsAvailable() == 0 || body->IsClosing()) return -15;
    const int seq = GetPacketSequence(buffer);
    int type = 0, row = 0;
    if (seq != 0 && msg_.FindCommand(seq, &type, &row)) {
      RequestRecord filed{};
      filed.response.type = type;
      filed.response.clientRow = row;
      filed.response.length = link::kPacketSize;
      filed.response.sequence = seq;
      filed.response.result = 0;
      std::memcpy(filed.response.payload, buffer, link::kPacketSize);
      msg_.AddedToCacheReply(filed);
    }
    if (seq == sequence) return 0;
  }
}

// ---------------------------------------------------------------------------------------------
// String commands

StringCommand ParseStringCommand(const std::string& text) {
  StringCommand out;
  std::string s = text.substr(0, link::kPayloadSize - 1);
  if (const size_t close = s.rfind(')'); close != std::string::npos) s.resize(close);
  std::string argText;
  if (const size_t open = s.rfind('('); open != std::string::npos) {
    out.name = s.substr(0, open);
    argText = s.substr(open + 1);
  } else {
    out.name = s;
  }
  size_t from = 0;
  for (;;) {
    const size_t comma = argText.find(',', from);
    out.args.push_back(ParseDecimal(argText.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
    if (comma == std::string::npos || out.args.size() >= 128) break;
    from = comma + 1;
  }
  return out;
}

void CSDKMainObject::ExecutionString(RequestRecord& copy) {
  char text[link::kPayloadSize];
  std::memcpy(text, copy.request.payload, sizeof text);
  text[sizeof text - 1] = 0;
  log::Logger().Printf(5, "ExecutionString: [%d] '%s'", copy.request.clientRow, text);
  const StringCommand parsed = ParseStringCommand(text);
  std::memset(copy.response.payload, 0, sizeof copy.response.payload);
  const int code = ExecuteStringCommand(copy.request.clientRow, parsed.name, parsed.args,
                                        reinterpret_cast<char*>(copy.response.payload));
  copy.response.payload[link::kPayloadSize - 1] = 0;
  copy.response.type = copy.request.type;
  copy.response.clientRow = copy.request.clientRow;
  copy.response.sequence = 0;
  copy.response.result = code;
}

int CSDKMainObject::GetOpticalFilePath(int number, char* text) {
  if (number < 0 || number > 6) return -11;
  // The optics files are not kept by this server yet: every file counts as missing.
  log::Logger().Printf(5, " GetOpticalFilePath(%d): the optics files are not available.", number);
  text[0] = 0;
  return -1;
}

int CSDKMainObject::ConnectBody(int slot) {
  CJMicDevice* b = SlotBody(slot);
  if (!b) return -1;
  const bool before = b->IsConnected();
  const int r = b->Connect();
  auto& buf = msg_.buffer();
  if (buf.isOpen()) {
    CCommMsgBuffer::TableLock lock(buf);
    buf.SweepClients();
  }
  heartbeat_.Wake();
  if (!before && b->IsConnected()) {
    int64_t answer = 0;
    window_.Send(link::KA7_DEVICE_MSG_DISABLE_AUTOSTOP, 0, 0, &answer, kHeartbeatSendTimeoutMs);
    // The optics database check of a first connection needs the optics files, which
    // this server does not keep yet.
    char path[link::kPayloadSize];
    if (GetOpticalFilePath(6, path) != 0)
      log::Logger().Printf(5, "_JMIC[%d] the optics database is not checked.", b->DeviceIndex());
  }
  return r;
}

int CSDKMainObject::ExecuteStringCommand(int clientRow, const std::string& name, const std::vector<int>& args,
                                         char* text) {
  auto& L = log::Logger();
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : 0; };
  auto& buf = msg_.buffer();
  const int slot = arg(0);
  auto answer = [&](const std::string& value) {
    std::snprintf(text, link::kPayloadSize, "%s", value.c_str());
    L.Printf(5, "   Execution result:%s = %s", name.c_str(), text);
  };

  if (name == "SetSoftwareTrigger") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    msg_.OnSoftwareTrigger(b->DeviceIndex(), static_cast<uint32_t>(arg(1)), static_cast<uint32_t>(arg(2)));
    return 0;
  }
  if (name == "RefreshConnections") {
    if (!buf.isOpen()) return 0;
    {
      CCommMsgBuffer::TableLock lock(buf);
      for (auto& p : buf.buffer()->processes) {
        if (p.processId == 0) continue;
        const bool hasRow = std::any_of(std::begin(buf.buffer()->clients), std::end(buf.buffer()->clients),
                                        [&](const link::ClientRow& r) { return r.processId == p.processId; });
        if (!hasRow) {
          const uint32_t pid = p.processId;
          p = {0, 0, 0};
          buf.RemoveClient(pid);
        }
      }
    }
    heartbeat_.Wake();
    return 0;
  }
  if (name == "GetDeviceCount") {
    answer(std::to_string(table_.EnumerateUsbBodies()));
    L.Printf(5, ": --- ");
    return 0;
  }
  if (name == "GetDeviceName") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    if (!b->transport()) return 0;
    char deviceName[link::kPayloadSize] = {};
    const int r = b->transport()->GetDeviceName(deviceName, sizeof deviceName);
    answer(r == 0 ? deviceName : "");
    return r;
  }
  if (name == "ControlerType") {
    CJMicDevice* b = SlotBody(slot);
    answer(std::to_string(!b ? -1 : b->transport() ? b->transport()->GetControllerType() : -99));
    return b ? 0 : -1;
  }
  if (name == "Connect") return ConnectBody(slot);
  if (name == "Disconnect") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    const int device = b->DeviceIndex();
    int bound = 0;
    if (buf.isOpen()) {
      CCommMsgBuffer::TableLock lock(buf);
      for (const auto& r : buf.buffer()->clients) bound += r.deviceIndex == device;
    }
    const int r = bound == 0 ? b->Disconnect() : -1;
    ClientCleanup(clientRow);
    return r;
  }
  if (name == "ShowWindow") {
    L.Printf(5, "   Execution : %s(0x%X,%d) ", name.c_str(), static_cast<unsigned>(arg(0)), arg(1));
    window_.Post(link::KA7_DEVICE_MSG_SHOW_SIMGUI, static_cast<uint64_t>(static_cast<uint32_t>(arg(0))),
                 arg(1) == 1 ? 1 : 0);
    return 0;
  }
  if (name == "GetOpticalFilePath") {
    const int r = GetOpticalFilePath(arg(0), text);
    L.Printf(5, "   Execution : %s(%d)-->'%s'", name.c_str(), arg(0), text);
    return r;
  }
  if (name == "SetIOSignalInfo") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    if (!b->transport()) return -99;
    return b->transport()->SetIOSignalInfo(arg(1), arg(2));
  }
  if (name == "SaveMetaDatas") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    b->SetSaveEvent();
    return 0;
  }
  if (name == "Ka7IsBusy") {
    if (!SlotBody(slot)) return -1;
    // The busy lock with its body status file is not part of this server yet.
    L.Printf(-1, "  Execution : %s(%d,%d) refused: the busy lock is not available.", name.c_str(), slot, arg(1));
    return -1;
  }
  if (name == "ZDriveKeep") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    return b->ZDriveKeep(arg(1), arg(2), arg(3));
  }
  if (name == "SetAssayMode") {
    CJMicDevice* b = SlotBody(slot);
    if (!b) return -1;
    return b->set_AssayMode(arg(1), arg(2));
  }
  L.Printf(5, "  Execution result: %s is error.", name.c_str());
  return -1;
}

}  // namespace ka7::server

#include "MainObject.h"

#include "Folders.h"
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
#include <sys/syscall.h>
#include <unistd.h>

namespace ka7::server {

using link::CCommMsgBuffer;
using link::RequestRecord;
using platform::MutexGuard;

namespace {

constexpr int kHeartbeatSendTimeoutMs = 10000;

uint16_t NextSequence() {
  static std::atomic<uint32_t> counter{0};
  uint32_t old = counter.load();
  uint32_t next;
  do {
    next = old >= 32767 ? 1 : old + 1;
  } while (!counter.compare_exchange_weak(old, next));
  return static_cast<uint16_t>(next);
}

int ParseDecimal(const std::string& s) {
  return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));  // blanks, sign, digits; none reads as 0
}

}  // namespace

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

CSDKMainObject::CSDKMainObject(std::unique_ptr<IBodyTable> bodies) : bodies_(std::move(bodies)) {}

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
  if (msg_.buffer().Init(true)) msg_.prc().Init();
  bodies_->Enumerate();

  stopFlag_ = 0;
  if (!commandThread_.joinable()) commandThread_ = std::thread([this] { _SDKCommandProc(); });

  const int period = AutoStopPeriodMs();
  L.Printf(1, "Start the automatic termination.[Timer:%dms]", period);
  autoStopArmed_ = true;
  window_.KillTimer(kAutoStopTimerId);
  window_.SetTimer(kAutoStopTimerId, static_cast<uint32_t>(period), [this](uint32_t id) { AutoStopTimerProc(id); });

  if (exeInfo_.Create()) {
    link::ExeInfoBlock block{};
    block.processId = static_cast<uint32_t>(::getpid());
    block.threadId = static_cast<uint32_t>(::syscall(SYS_gettid));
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
  for (int s = 0; s < kMaxSlots; ++s)
    if (IBody* b = bodies_->Slot(s)) b->Disconnect();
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
      // No simulator window yet: nothing to show.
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
  // The busy flag and the programmable switches come with the body connection;
  // until then the cleanup is the sweep of ended processes.
  log::TraceScope scope("CSDKMainObject::ClientCleanup", ": ClientID:%d", clientRow);
  msg_.buffer().SweepClients();
  heartbeat_.Wake();
  return 0;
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
  while (stopFlag_ == 0) {
    const int r = platform::WaitForAny({prc.sendEvent(), msg_.closeEvent()}, -1);
    if (r != 0) break;
    RequestRecord copy;
    {
      MutexGuard lock(prc.mlock());
      buf.buffer()->record.messageIndex++;
      std::memcpy(&copy, &buf.buffer()->record, sizeof copy);
    }
    copy.request.result = 0;
    std::lock_guard<std::mutex> lock(commandLock_);
    if (stopFlag_ != 0) {
      L.Printf(5, "CSDKMainObject::_SDKCommandProc: Close event.[Normal]");
      break;
    }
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
        L.Printf(-1, "CSDKMainObject::_SDKCommandProc: unknown request type %d ignored.", copy.request.type);
        break;
    }
  }
  L.Printf(5, "CSDKMainObject::_SDKCommandProc: End ----- ");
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

IBody* CSDKMainObject::SlotBody(int slot) {
  if (slot < 0 || slot >= bodies_->Count()) return nullptr;
  return bodies_->Slot(slot);
}

IBody* CSDKMainObject::UsableBodyOfRow(int clientRow, int* deviceIndex) {
  const int device = msg_.DeviceIndexOfRow(clientRow);
  if (deviceIndex) *deviceIndex = device;
  if (device < -1) return nullptr;
  IBody* b = SlotBody(device + 1);
  return b && b->IsUsable() ? b : nullptr;
}

void CSDKMainObject::SendPacket(RequestRecord& copy) {
  IBody* body = UsableBodyOfRow(copy.request.clientRow, nullptr);
  if (!body) {
    copy.request.result = -99;
    return;
  }
  uint8_t* packet = copy.request.payload;
  const uint16_t seq = NextSequence();
  packet[60] = static_cast<uint8_t>(seq >> 8);
  packet[61] = static_cast<uint8_t>(seq & 0xFF);
  const int r = body->SendToDevice(packet);
  copy.request.result = r;
  if (r == 0) {
    copy.request.sequence = seq;
    msg_.AddedToCacheCommand(copy);
  }
}

void CSDKMainObject::WaitForReplyFromDevice(RequestRecord& copy) {
  const auto start = std::chrono::steady_clock::now();
  const int wanted = copy.request.sequence & 0xFFFF;
  const int timeout = copy.request.timeout;
  link::CmdMsg& resp = copy.response;
  resp.clientRow = copy.request.clientRow;
  int device = 0;
  IBody* body = UsableBodyOfRow(copy.request.clientRow, &device);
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
    log::Logger().Printf(5, "     Get[%d]: From cache memory.[Seq:%X, Que:%d].", device, wanted,
                         msg_.GetPendingCount(copy.request.clientRow));
    result = 0;
    finish();
    resp.clientRow = copy.request.clientRow;
    return;
  }
  if (msg_.GetPendingCount(copy.request.clientRow) < 1) {
    finish();
    return;
  }
  for (;;) {
    if (stopFlag_ != 0) break;
    if (!body->IsUsable()) {
      result = -15;
      break;
    }
    if (timeout != -1 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout)) {
      result = -19;
      break;
    }
    uint8_t reply[link::kPacketSize];
    const int r = body->ReceiveFromDevice(reply);
    if (r == -98) {
      result = wanted ? -14 : 0;
      msg_.LowerPending(device);
      break;
    }
    if (r != 0) {
      result = -14;
      log::Logger().Printf(-1, "    Err[%d] : WaitForDevice.[Que:%d].", device, msg_.GetPendingCount(copy.request.clientRow));
      break;
    }
    std::memcpy(resp.payload, reply, sizeof reply);
    RequestRecord filed = copy;
    filed.response.sequence = reply[60] << 8 | reply[61];
    filed.response.clientRow = copy.request.clientRow;
    filed.response.type = copy.request.type;
    filed.response.length = link::kPacketSize;
    filed.response.result = 0;
    std::memcpy(filed.response.payload, reply, sizeof reply);
    msg_.AddedToCacheReply(filed);
    if (!wanted && (reply[1] & 0xF0) == 0xE0) result = -1;
    if ((filed.response.sequence & 0xFFFF) == wanted && wanted != 0) {
      result = 0;
      break;
    }
    if (msg_.GetPendingCount(copy.request.clientRow) < 1) break;
  }
  finish();
  if (wanted)
    log::Logger().Printf(5, "  Ret[%d]   : %s", device, FormatHexBytes(resp.payload, link::kPacketSize, 8).c_str());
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
  const std::string& name = parsed.name;
  const std::vector<int>& args = parsed.args;
  std::memset(copy.response.payload, 0, sizeof copy.response.payload);
  const int code = ExecuteStringCommand(copy.request.clientRow, name, args,
                                        reinterpret_cast<char*>(copy.response.payload));
  copy.response.payload[link::kPayloadSize - 1] = 0;
  copy.response.type = copy.request.type;
  copy.response.clientRow = copy.request.clientRow;
  copy.response.sequence = 0;
  copy.response.result = code;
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
    if (!SlotBody(slot)) return -1;
    msg_.OnSoftwareTrigger(slot - 1, static_cast<uint32_t>(arg(1)), static_cast<uint32_t>(arg(2)));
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
    answer(std::to_string(bodies_->Enumerate()));
    L.Printf(5, ": --- ");
    return 0;
  }
  if (name == "GetDeviceName") {
    IBody* b = SlotBody(slot);
    if (!b) return -1;
    answer(b->Name());
    return 0;
  }
  if (name == "ControlerType") {
    IBody* b = SlotBody(slot);
    answer(std::to_string(b ? b->ControllerType() : -1));
    return b ? 0 : -1;
  }
  if (name == "Connect") {
    IBody* b = SlotBody(slot);
    if (!b) return -1;
    const bool before = b->IsConnected();
    const int r = b->Connect();
    buf.SweepClients();
    heartbeat_.Wake();
    if (r == 0) msg_.SetAvailable(slot - 1, 1);
    if (!before && b->IsConnected()) {
      int64_t answerValue = 0;
      window_.Send(link::KA7_DEVICE_MSG_DISABLE_AUTOSTOP, 0, 0, &answerValue, kHeartbeatSendTimeoutMs);
    }
    return r;
  }
  if (name == "Disconnect") {
    IBody* b = SlotBody(slot);
    if (!b) return -1;
    int bound = 0;
    {
      CCommMsgBuffer::TableLock lock(buf);
      for (const auto& r : buf.buffer()->clients)
        if (r.deviceIndex == slot - 1) ++bound;
    }
    int r = -1;
    if (bound == 0) {
      r = b->Disconnect();
      msg_.SetAvailable(slot - 1, 0);
    }
    ClientCleanup(clientRow);
    return r;
  }
  L.Printf(5, "  Execution result: %s is error.", name.c_str());
  return -1;
}

}  // namespace ka7::server

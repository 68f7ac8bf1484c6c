// The body object: sends with the process-wide sequence number and retries, reply
// reads, the status thread with its one reconnect, the connection and the
// disconnection sequences.
#include "JMicDevice.h"

#include "DevicePacket.h"
#include "Ka7StatusPages.h"
#include "LastError.h"
#include "Logger.h"
#include "ThreadPolicy.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace ka7::server {

namespace page1 = status::page1;
namespace page2 = status::page2;
namespace page4 = status::page4;

using link::GetBE32;
using link::PacketCode;

namespace {

std::atomic<int> g_sequenceCounter{1};

constexpr int kGateWaitMs = 10000;    // a reconnect takes about 3 s
constexpr int kPagePolls = 600;
constexpr int kPagePollMs = 10;
constexpr int kPageWaitSliceMs = 100;
// The pause before each first-page request gives a real body's controller time
// between them; the simulated body (device index -1) answers at once.
constexpr int kFirstPagePauseMs = 100;
// An epi LED channel selection not shown on a published page 2 by then is sent
// again, six times at most, as the driver's selection does.
constexpr int kEpiLedTryMs = 100;
constexpr int kEpiLedTries = 6;

class SystemClock : public IBodyClock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0))); }
  bool PauseUnless(platform::Event& stop, int ms) override { return stop.Wait(std::max(ms, 0)); }
};


bool OneOf(uint32_t e, std::initializer_list<uint32_t> set) { return std::find(set.begin(), set.end(), e) != set.end(); }

const char* ControllerTag(int type) {
  return type == kControllerKa7E ? "<<<Ka7-E>>>" : type == kControllerKa7A ? "<<<Ka7-A>>>" : "<<<Ka7-\?\?\?>>>";
}

// "1.40" at byte 7 (cut at byte 18) as 140: digits, not a float, so that 1.40 is not 139.
int FirmwareOfReply(uint8_t reply[kBodyPacketSize]) {
  reply[18] = 0;
  const char* s = reinterpret_cast<const char*>(reply + 7);
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (!(*s >= '0' && *s <= '9') && !(*s == '.' && s[1] >= '0' && s[1] <= '9')) return 0;
  long whole = 0;
  while (*s >= '0' && *s <= '9' && whole < 10000000) whole = whole * 10 + (*s++ - '0');
  int fraction = 0;
  if (*s == '.') {
    ++s;
    for (int k = 0; k < 2; ++k) fraction = fraction * 10 + ((*s >= '0' && *s <= '9') ? (*s++ - '0') : 0);
  }
  const long v = whole * 100 + fraction;
  return static_cast<int>(negative ? -v : v);
}

}  // namespace

std::shared_ptr<IBodyClock> SystemBodyClock() {
  static std::shared_ptr<IBodyClock> clock = std::make_shared<SystemClock>();
  return clock;
}

uint16_t NextSequenceNumber() {
  int old = g_sequenceCounter.load();
  int next;
  do {
    next = old + 1 > 32767 ? 1 : old + 1;
  } while (!g_sequenceCounter.compare_exchange_weak(old, next));
  return static_cast<uint16_t>(old);
}

int GetPacketSequence(const uint8_t* packet) { return packet ? link::PacketSequence(packet) : 0; }

void BuildBodyPacket(uint8_t packet[kBodyPacketSize], uint16_t code, std::initializer_list<int32_t> params,
                     int controllerType) {
  std::memset(packet, 0, kBodyPacketSize);
  packet[0] = 1;
  link::PutBE16(packet + link::kPktCode, code);
  int at = link::kPktParams;
  for (int32_t p : params) {
    if (at + 4 > link::kPktParamsEnd) break;
    link::PutBE32(packet + at, static_cast<uint32_t>(p));
    at += 4;
  }
  link::ControllerTypeMark(packet, controllerType);
}

// ---------------------------------------------------------------------------------------------

CJMicDevice::CJMicDevice(CJMicDriverRequestInterface* request, CSDKEventInterface* events, TransportFactory factory,
                         std::shared_ptr<IBodyClock> clock)
    : request_(request), events_(events), factory_(std::move(factory)), clock_(std::move(clock)) {
  saveEvent_.CreateLocal(platform::Event::Kind::AutoReset);
  closingEvent_.CreateLocal(platform::Event::Kind::ManualReset);
  reconnectGate_.CreateLocal(platform::Event::Kind::AutoReset, true);
  statusChanged_.CreateLocal(platform::Event::Kind::AutoReset);
  zKeepEvent_.CreateLocal(platform::Event::Kind::AutoReset);
}

CJMicDevice::~CJMicDevice() {
  Disconnect();
  zKeepActive_ = 0;
  zKeepEvent_.Set();
  StopThread(zKeepThread_);
  closing_ = 1;
  closingEvent_.Set();
  WakePageWaits();
  saveEvent_.Set();
  StopThread(saveThread_);
  StopThread(statusThread_);
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  hasTransport_ = false;
  transport_.reset();
}

void CJMicDevice::PublishIdentity() {
  deviceIndex_ = transport_ ? transport_->GetDeviceIndex() : -99;
  controllerType_ = transport_ ? transport_->GetControllerType() : -99;
  hasTransport_ = transport_ != nullptr;
}

int CJMicDevice::SetDevice(int deviceIndex, int interfaceIndex, const char* deviceName, int controllerType) {
  {
    std::lock_guard<std::recursive_mutex> dl(deviceLock_);
    if (transport_ && transport_->SetDevice(deviceIndex, interfaceIndex, deviceName, controllerType) == 0) {
      PublishIdentity();
      return 1;
    }
  }
  Disconnect();
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  hasTransport_ = false;
  transport_.reset();
  PublishIdentity();
  if (deviceIndex < -1 || !factory_) return 0;
  transport_ = factory_(deviceIndex);
  if (!transport_) return 0;
  const int r = transport_->SetDevice(deviceIndex, interfaceIndex, deviceName, controllerType);
  PublishIdentity();
  return r;
}

int CJMicDevice::IsAvailable() { return connected_ == 1 && hasTransport_ ? availability_.load() : 0; }

void CJMicDevice::StatusPages(uint8_t out[256]) {
  std::lock_guard<std::mutex> lock(statusLock_);
  std::memcpy(out, pages_, sizeof pages_);
}

void CJMicDevice::PassReconnectGate() {
  if (!reconnectGate_.Wait(kGateWaitMs))
    log::Logger().Printf(-1, "_JMIC[%d] the reconnection did not end in time.", DeviceIndex());
  reconnectGate_.Set();
}

int CJMicDevice::ProbeDevice() {
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  return transport_ ? transport_->ReceivePNPDataFromDevice(nullptr, 0) : kErrNoDevice;
}

int CJMicDevice::IsXYNobWorking() {
  if (firmwareVersion_ >= 140) return 0;
  int bits;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    bits = pages_[1][48] & 3;
  }
  if (bits == 0) {
    std::this_thread::yield();
    std::lock_guard<std::mutex> lock(statusLock_);
    bits = pages_[1][48] & 3;
  }
  return bits;
}

int CJMicDevice::SendToDevice(uint8_t packet[kBodyPacketSize], int newSequence, int uncounted) {
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  if (!transport_) return kErrNoDevice;
  if (!packet) return kErrBadIndex;
  auto& L = log::Logger();
  const int dev = DeviceIndex();
  const uint16_t code = PacketCode(packet);
  if ((code == 0x0218 || code == 0x021C) && IsXYNobWorking() != 0) {
    L.Printf(-1, " Send[%d] ->: error. <%04X, XYNob is working>", dev, code);
    return -1;
  }
  if (pendingReplies_ > 0 && (code == lastCode_ || pendingReplies_ >= 8))
    request_->WaitResponse(dev, lastSequence_, nullptr);
  if (newSequence == 1) link::SetPacketSequence(packet, NextSequenceNumber());
  if (code == 0x23F4) {
    // Noted before it goes: the page that shows it may come before the send returns.
    const uint32_t channel = GetBE32(packet + link::kPktParams);
    if (channel >= 1 && channel <= 4) {
      epiLedAsked_.fetch_or(1u << channel);
      epiLedLastAsked_ = static_cast<int>(channel);
    }
  }
  if (code >= 0x0100 && code <= 0x01FF) L.Printf(1, " Send[%d] ->: <<<%04X,%d>>>", dev, code, packet[9]);
  if (L.Writes(1)) {
    char text[link::kPacketLogTextBytes];
    L.Printf(1, " Send[%d] ->: %s", dev, link::PacketLogHexInto(text, packet, 8));
  }
  int r = 0;
  for (int attempt = 0; attempt < 10; ++attempt) {
    r = transport_->SendToDeviceEx(packet);
    if (r == 0) {
      if (uncounted == 0) ++pendingReplies_;
      if (code == 0x17FF) {
        for (int k = 0; k < 3; ++k) {
          const uint8_t* sub = packet + link::kPktParams + 9 * k;
          if (sub[0] != 0xA0) continue;
          lastZSpeed_ = GetBE32(sub + 1);
          lastZTolerance_ = GetBE32(sub + 5);
          break;
        }
      }
      lastSequence_ = GetPacketSequence(packet);
      lastCode_ = code;
      MarkUnsavedGroups(packet);
      return 0;
    }
    const uint32_t e = platform::GetLastError();
    if (IsAvailable() == 0) return r;
    PassReconnectGate();
    if (OneOf(e, {20, 21, 22})) {
      L.Printf(-1, "_JMIC[%d] Device is not redy. [Err.%u]", dev, e);
      clock_->SleepMs(10);
      return kErrNoDevice;
    }
    if (!OneOf(e, {23, 87, 121, 122, 231, 997, 1117, 1450})) return r;
    const bool answers = ProbeDevice() == 0;
    if (answers) L.Printf(-1, "_JMIC[%d] Device is available. Retry send. [Err.%u]", dev, e);
    clock_->SleepMs(5);
    if (!answers) return r;
  }
  return r;
}

int CJMicDevice::ReceiveFromDevice(uint8_t reply[kBodyPacketSize], int tries, int onlyWhenPending, int withinMs) {
  const auto start = std::chrono::steady_clock::now();
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  if (!reply) return kErrBadIndex;
  std::memset(reply, 0, kBodyPacketSize);
  if (!transport_) return kErrNoDevice;
  auto& L = log::Logger();
  const int dev = DeviceIndex();
  int r = 0;
  for (int t = 0; t < std::max(tries, 1); ++t) {
    if (onlyWhenPending == 1 && pendingReplies_ <= 0) {
      L.Printf(5, "_JMIC[%d] no response. [info]", dev);
      return kErrNoResponse;
    }
    if (withinMs >= 0) {
      const auto left =
          withinMs - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (t > 0 && left <= 0) break;  // the caller's time is up: no further try
      r = transport_->ReceiveFromDeviceWithin(reply, static_cast<int>(std::max<int64_t>(left, 0)));
    } else {
      r = transport_->ReceiveFromDeviceEx(reply);
    }
    const uint32_t e = platform::GetLastError();
    if (reply[0] == 0) L.Printf(-1, "_JMIC[%d] bad response. [Err.%d]", dev, 24);
    PassReconnectGate();
    if (r == 0) {
      int p = pendingReplies_.load();
      while (p > 0 && !pendingReplies_.compare_exchange_weak(p, p - 1)) {
      }
      break;
    }
    if (IsAvailable() == 0) break;
    if (OneOf(e, {20, 21, 22})) {
      L.Printf(-1, "_JMIC[%d] Device is not redy. [Err.%u]", dev, e);
      clock_->SleepMs(10);
      r = kErrNoDevice;
      break;
    }
    if (!OneOf(e, {23, 24, 87, 121, 122, 231, 997, 1117, 1450})) break;
    const bool answers = ProbeDevice() == 0;
    if (answers) L.Printf(-1, "_JMIC[%d] Device is available. Retry receive. [Err.%u]", dev, e);
    clock_->SleepMs(5);
    if (!answers) break;
  }
  LogReceived(reply, r);
  return r;
}

void CJMicDevice::LogReceived(const uint8_t reply[kBodyPacketSize], int r) {
  auto& L = log::Logger();
  const bool bad = (reply[1] >> 4) == 0xE || (reply[1] & 0x0F) != 0 || r != 0;
  char text[link::kPacketLogTextBytes];
  if (bad) {
    if (L.Writes(-1))
      L.Printf(-1, " Recv[%d] <-: %s <NG:%04X-%X>", DeviceIndex(), link::PacketLogHexInto(text, reply, 8),
               PacketCode(reply), reply[1]);
  } else if (L.Writes(1)) {
    L.Printf(1, " Recv[%d] <-: %s <OK>", DeviceIndex(), link::PacketLogHexInto(text, reply, 8));
  }
  lastCode_ = 0;
}

bool CJMicDevice::RepliesAtOnce() {
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  return transport_ && transport_->RepliesAtOnce();
}

int CJMicDevice::TakeQuickReply(uint8_t reply[kBodyPacketSize], int withinMs, bool evenWhenNonePending) {
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  std::memset(reply, 0, kBodyPacketSize);
  if (!transport_ || !transport_->RepliesAtOnce()) return kErrNoDevice;
  if (pendingReplies_ <= 0 && !evenWhenNonePending) return kErrNoResponse;
  const int r = transport_->ReceiveFromDeviceWithin(reply, std::max(withinMs, 0));
  if (r != 0) return r;
  PassReconnectGate();
  int p = pendingReplies_.load();
  while (p > 0 && !pendingReplies_.compare_exchange_weak(p, p - 1)) {
  }
  if (reply[0] == 0) log::Logger().Printf(-1, "_JMIC[%d] bad response. [Err.%d]", DeviceIndex(), 24);
  LogReceived(reply, 0);
  return 0;
}

int CJMicDevice::SendAndWait(uint8_t packet[kBodyPacketSize], uint8_t reply[kBodyPacketSize]) {
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  if (reply) std::memset(reply, 0xFF, kBodyPacketSize);
  if (!reply || !packet) return kErrBadIndex;
  const int r = SendToDevice(packet, 1, 0);
  if (r != 0) return r;
  const int seq = GetPacketSequence(packet);
  if (seq == 0) return kErrBadIndex;
  return request_->WaitResponse(DeviceIndex(), seq, reply);
}

int CJMicDevice::Exchange(uint16_t code, std::initializer_list<int32_t> params, uint8_t reply[kBodyPacketSize]) {
  // Command lock before device lock, always: the reply wait takes the command lock.
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  std::lock_guard<std::recursive_mutex> dl(deviceLock_);
  uint8_t packet[kBodyPacketSize];
  BuildBodyPacket(packet, code, params, ControllerType());
  return SendAndWait(packet, reply);
}

int CJMicDevice::put_NewStatus(const uint8_t packet[kBodyPacketSize]) {
  auto& L = log::Logger();
  const int dev = DeviceIndex();
  if (packet[status::kBodyCode] == 0) {
    L.Printf(-1, "CJMicDevice::put_NewStatus _JMIC[%d] TYPECODE number is nkown. [Code.%X]", dev,
             packet[status::kBodyCode]);
    return -16;
  }
  const int page = packet[status::kKind] >> 4;
  if (page < 1 || page > status::kPageCount) {
    L.Printf(-1, "CJMicDevice::put_NewStatus _JMIC[%d] PAGE number is nkown. [Page.%X]", dev, page - 1);
    return -17;
  }
  if (L.Writes(1)) {
    char text[link::kPacketLogTextBytes];
    L.Printf(1, " NewStatus[%d] : %s", page, link::PacketLogHexInto(text, packet, 8));
  }
  uint8_t image[256];
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    std::memcpy(pages_[page - 1], packet, kBodyPacketSize);
    std::memcpy(image, pages_, sizeof image);
  }
  const int r = events_->OnNewStatus(dev, page - 1, image);
  // Only now may a first-page wait end: a client that connects reads the page
  // from its shared area, not from this cache.
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    published_ |= 1u << (page - 1);
    if (page == 2) {
      const int before = shownEpiLed_ & 7, now = packet[page2::Epi_LED] & 7;
      shownEpiLed_ = packet[page2::Epi_LED];
      NoteShownEpiLedChannel(before, now);
    }
  }
  pageCached_.notify_all();
  if (page == 2) {
    statusChanged_.Set();
    if (zKeepActive_ == 1) zKeepEvent_.Set();
  } else if (page == 4) {
    statusChanged_.Set();
  }
  return r;
}

void CJMicDevice::SetUnavailable() {
  availability_ = 0;
  WakePageWaits();
  statusChanged_.Set();
  zKeepEvent_.Set();
  events_->SetAvailable(DeviceIndex(), 0);
}

void CJMicDevice::_StatusProc() {
  platform::NameThisThread("ka7s status");
  auto& L = log::Logger();
  const int dev = DeviceIndex();
  L.Printf(1, "_JMIC[%d] CJMicDevice::_StatusProc Start --- ", dev);
  int errors = 0;
  int reconnected = 0;
  uint8_t packet[kBodyPacketSize];
  for (;;) {
    if (connected_ != 1) break;
    const int r = transport_->StatusFromDevice(packet);
    if (r == 0) {
      put_NewStatus(packet);
      errors = 0;
      reconnected = 0;
    }
    if (closing_ == 1) {
      L.Printf(5, "_JMIC[%d] --> shutdown.", dev);
      break;
    }
    if (r == 0) continue;
    if (r == kErrDeviceGone && reconnected == 0) {
      if (connected_ == 1) {
        log::TraceScope scope("CJMicDevice::ReConnect", ": _JMIC[%d]", dev);
        // The device lock first, then the gate, as the exchanges take them: the
        // handle is closed and opened only between two exchanges, and none runs
        // against a half-reconnected transport. A disconnection meanwhile wins:
        // the transport stays closed.
        std::lock_guard<std::recursive_mutex> dl(deviceLock_);
        if (!reconnectGate_.Wait(kGateWaitMs)) L.Printf(-1, "_JMIC[%d] the reconnect gate was not free.", dev);
        if (connected_ == 1 && closing_ == 0) {
          transport_->Disconnect();
          clock_->PauseUnless(closingEvent_, 3000);
          if (connected_ == 1 && closing_ == 0) transport_->Connect();
        }
        reconnectGate_.Set();
      }
      errors = 0;
      reconnected = 1;
    }
    if (transport_->ReceivePNPDataFromDevice(nullptr, 0) != 0) {
      SetUnavailable();
      break;
    }
    ++errors;
    L.Printf(-1, "_JMIC[%d] CJMicDevice::_StatusProc Failure to StatusFromDeviceEx.[Err.%d.%d] ", dev, r, errors);
    if (errors > 3) {
      L.Printf(-1, "_JMIC[%d] CJMicDevice::_StatusProc It exceeded the number of retries.", dev);
      SetUnavailable();
      break;
    }
    L.Printf(-1, "_JMIC[%d] CJMicDevice::_StatusProc wait %dms for error.", dev, 500);
    clock_->SleepMs(500);
  }
  L.Printf(1, "_JMIC[%d] CJMicDevice::_StatusProc End   --- ", dev);
  statusRunning_ = false;
}

void CJMicDevice::StopThread(std::thread& t) {
  if (t.joinable()) t.join();
}

bool CJMicDevice::StartThreads() {
  // A thread still running from the previous connection is left to run.
  if (!statusRunning_) {
    if (statusThread_.joinable()) statusThread_.join();
    statusRunning_ = true;
    if (const int err = platform::TryStartThread(statusThread_, [this] { _StatusProc(); }); err != 0) {
      statusRunning_ = false;
      return ThreadNotStarted("CJMicDevice::_StatusProc", err);
    }
  }
  if (!saveRunning_) {
    if (saveThread_.joinable()) saveThread_.join();
    closingEvent_.Reset();
    saveRunning_ = true;
    if (const int err = platform::TryStartThread(saveThread_, [this] { _Save_DatasProc(); }); err != 0) {
      saveRunning_ = false;
      return ThreadNotStarted("CJMicDevice::_Save_DatasProc", err);
    }
  }
  return true;
}

bool CJMicDevice::ThreadNotStarted(const char* thread, int err) {
  log::Logger().Printf(-1, "_JMIC[%d] %s: the thread cannot be started (%s).[Err.%d]", DeviceIndex(), thread,
                       std::generic_category().message(err).c_str(), err);
  request_->EndForWantOfThread();
  return false;
}

int CJMicDevice::Connect() {
  if (!transport_) return kErrNoDevice;
  const int dev = DeviceIndex();
  if (connected_ == 1) {
    int avail = events_->GetAvailable(dev);
    if (avail < 0) avail = availability_;  // a body without a shared area
    if (avail == 1) return 0;
    Disconnect();
  }
  log::TraceScope scope("CJMicDevice::Connect");
  events_->SetKeepZDriveStatus(dev, -1, 50, 1000, 0);
  events_->ForgetEpiLedChannels(dev);
  events_->ResetClientEvents();
  const int r = transport_->Connect();
  if (r != 0) return r;
  availability_ = 1;
  statusChanged_.Set();
  zKeepEvent_.Set();
  events_->SetAvailable(dev, 1);
  for (auto& u : unsaved_) u = 0;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    std::memset(pages_, 0, sizeof pages_);
    published_ = 0;
    shownEpiLed_ = 0;
  }
  {
    // Walks of the last connection selected on a body that may since have changed.
    std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
    epiLedWalkers_.clear();
    epiLedWalkFound_ = 0;
    epiLedAsked_ = 0;
    epiLedLastAsked_ = 0;
    epiLedPanelChoice_ = 0;
  }
  {
    std::lock_guard<std::recursive_mutex> dl(deviceLock_);
    lastCode_ = 0;
    pendingReplies_ = 0;
  }
  closing_ = 0;
  busySequence_ = 0;
  connected_ = 1;
  reconnectGate_.Set();
  statusChanged_.Reset();
  zKeepEvent_.Reset();
  zKeepActive_ = 0;
  if (!StartThreads()) {
    // Nothing was asked of the body yet: it is let go as after a failed first page.
    Disconnect();
    return kErrNoDevice;
  }
  log::Logger().Printf(1, "_JMIC[%d] %s", dev, ControllerTag(ControllerType()));
  const int first = GetStatusFirst();
  if (first != 0) {
    Disconnect();
    return first;
  }
  LearnEpiLedChannels();
  return 0;
}

bool CJMicDevice::SelectEpiLedChannel(int channel) {
  const int dev = DeviceIndex();
  uint8_t reply[kBodyPacketSize];
  for (int t = 0; t < kEpiLedTries; ++t) {
    if (Exchange(0x23F4, {channel}, reply) != 0) return false;
    // Woken as pages are published; the page must be in the clients' area too.
    const int64_t end = clock_->NowMs() + kEpiLedTryMs;
    std::unique_lock<std::mutex> lock(statusLock_);
    const auto shown = [&] { return (shownEpiLed_ & 7) == channel; };
    const auto ready = [&] { return closing_ == 1 || IsAvailable() == 0 || shown(); };
    for (;;) {
      if (shown()) return true;
      if (closing_ == 1 || IsAvailable() == 0) return false;
      const int64_t left = end - clock_->NowMs();
      if (left <= 0) break;
      clock_->WaitUntil(pageCached_, lock, static_cast<int>(left), ready);
    }
  }
  log::Logger().Printf(-1, "_JMIC[%d] epi LED channel %d not selected after %d tries.", dev, channel, kEpiLedTries);
  return false;
}

void CJMicDevice::LearnEpiLedChannels() {
  int found;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    if ((pages_[0][page1::Epi_LED] & 1) == 0) return;
    found = shownEpiLed_ & 7;
  }
  const int dev = DeviceIndex();
  log::TraceScope scope("CJMicDevice::LearnEpiLedChannels", ": _JMIC[%d] channel %d", dev, found);
  // No host's request comes in between: none crosses the walk, and none sees it.
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  int last = found;
  for (int channel = 1; channel <= 4; ++channel) {
    if (channel == found) continue;  // its state is on the page already
    if (!SelectEpiLedChannel(channel) && (closing_ == 1 || IsAvailable() == 0)) return;
    last = channel;
  }
  // Without a channel found there is none to go back to: the last stays.
  if (found >= 1 && found <= 4 && last != found) SelectEpiLedChannel(found);
}

void CJMicDevice::NoteShownEpiLedChannel(int before, int now) {
  if (now < 1 || now > 4) return;
  const uint32_t asked = epiLedAsked_.load();
  int last = now;
  if (epiLedLastAsked_.compare_exchange_strong(last, 0)) {
    // The last selection asked is shown: every one asked before it has had its turn.
    epiLedAsked_.fetch_and(~asked);
    return;
  }
  if (asked & (1u << now)) {
    epiLedAsked_.fetch_and(~(1u << now));
    return;
  }
  // Nobody asked for it: the body's own panel selected it.
  if (before >= 1 && before <= 4 && now != before) epiLedPanelChoice_ = now;
}

int CJMicDevice::ShownEpiLedChannel() {
  // As the hosts see it: the page in their shared area may be newer than the
  // one the status thread has noted as handed over.
  uint8_t image[256];
  int shown;
  if (events_->GetStatusSnapshot(DeviceIndex(), image) == 0) {
    shown = image[64 + page2::Epi_LED] & 7;
  } else {
    std::lock_guard<std::mutex> lock(statusLock_);
    shown = shownEpiLed_ & 7;
  }
  return shown >= 1 && shown <= 4 ? shown : 0;
}

void CJMicDevice::TakeEpiLedPanelChoice() {
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  const int chosen = epiLedPanelChoice_.exchange(0);
  if (chosen < 1 || chosen > 4 || epiLedWalkers_.empty() || chosen == epiLedWalkFound_) return;
  log::Logger().Printf(1, "_JMIC[%d] epi LED channel %d selected at the body's panel during a walk: the walk ends on it.",
                       DeviceIndex(), chosen);
  epiLedWalkFound_ = chosen;
}

int CJMicDevice::BeginEpiLedWalk(int clientRow, uint32_t processId, const HostState& state) {
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  // Walks whose hosts have gone are put back before this one finds anything.
  PutBackEndedEpiLedWalks(state);
  TakeEpiLedPanelChoice();
  if (epiLedWalkers_.empty()) epiLedWalkFound_ = ShownEpiLedChannel();
  const bool known = std::any_of(epiLedWalkers_.begin(), epiLedWalkers_.end(), [&](const EpiLedWalker& w) {
    return w.row == clientRow && w.pid == processId;
  });
  if (!known) epiLedWalkers_.push_back({clientRow, processId});
  log::Logger().Printf(5, "_JMIC[%d] epi LED walk of row %d begins: it ends on channel %d (%zu kept).", DeviceIndex(),
                       clientRow, epiLedWalkFound_, epiLedWalkers_.size());
  return epiLedWalkFound_;
}

void CJMicDevice::EndEpiLedWalk(int clientRow, uint32_t processId, const HostState& state) {
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  TakeEpiLedPanelChoice();
  std::erase_if(epiLedWalkers_, [&](const EpiLedWalker& w) { return w.row == clientRow && w.pid == processId; });
  const bool othersRun = std::any_of(epiLedWalkers_.begin(), epiLedWalkers_.end(),
                                     [&](const EpiLedWalker& w) { return state(w.row, w.pid) == Host::Running; });
  if (othersRun) {
    // The channel this walk leaves is chosen: a walk kept meanwhile (its host
    // stopped, say) whose host ends later leaves the body on it, and a walk
    // that begins now ends on it.
    if (const int left = ShownEpiLedChannel(); left != 0 && left != epiLedWalkFound_) {
      log::Logger().Printf(1, "_JMIC[%d] epi LED walk of row %d ended on channel %d: the walks kept end on it.",
                           DeviceIndex(), clientRow, left);
      epiLedWalkFound_ = left;
    }
    return;
  }
  for (const EpiLedWalker& w : epiLedWalkers_)
    log::Logger().Printf(1, "_JMIC[%d] epi LED walk of row %d (process %u) ended with its host; a later walk ended.",
                         DeviceIndex(), w.row, w.pid);
  epiLedWalkers_.clear();
  epiLedWalkFound_ = 0;
}

void CJMicDevice::NoteEpiLedSelection(int clientRow, uint32_t processId, const uint8_t* packet) {
  if (PacketCode(packet) != 0x23F4) return;
  NoteEpiLedChoice(clientRow, processId, static_cast<int>(GetBE32(packet + link::kPktParams)));
}

void CJMicDevice::NoteEpiLedChoice(int clientRow, uint32_t processId, int channel) {
  if (channel < 1 || channel > 4) return;
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  TakeEpiLedPanelChoice();
  if (epiLedWalkers_.empty() || channel == epiLedWalkFound_) return;
  const bool walks = std::any_of(epiLedWalkers_.begin(), epiLedWalkers_.end(), [&](const EpiLedWalker& w) {
    return w.row == clientRow && w.pid == processId;
  });
  if (walks) return;  // one of the walk's own selections
  log::Logger().Printf(1, "_JMIC[%d] epi LED channel %d selected by row %d during a walk: the walk ends on it.",
                       DeviceIndex(), channel, clientRow);
  epiLedWalkFound_ = channel;
}

void CJMicDevice::PutBackEndedEpiLedWalks(const HostState& state) {
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  if (epiLedWalkers_.empty()) return;
  // A walk under way ends on the channel found and puts it back itself; a host
  // that ended but holds its row may still have a selection on its way.
  for (const EpiLedWalker& w : epiLedWalkers_)
    if (state(w.row, w.pid) != Host::LetGo) return;
  TakeEpiLedPanelChoice();
  auto& L = log::Logger();
  for (const EpiLedWalker& w : epiLedWalkers_)
    L.Printf(1, "_JMIC[%d] epi LED walk of row %d (process %u) ended with its host.", DeviceIndex(), w.row, w.pid);
  const int found = epiLedWalkFound_;
  epiLedWalkers_.clear();
  epiLedWalkFound_ = 0;
  if (found < 1 || found > 4 || connected_ != 1 || closing_ == 1 || IsAvailable() == 0) return;
  // Sent even when the page shows it: a selection of the ended host may have
  // reached the body before this one and not be on a page yet.
  if (SelectEpiLedChannel(found))
    L.Printf(1, "_JMIC[%d] epi LED channel %d, found by the ended walk or chosen since, selected again.",
             DeviceIndex(), found);
}

int CJMicDevice::PollCachedPage(int page) {
  // Woken as the status thread publishes a page, or the body closes or is lost;
  // the slices only bound a wake-up that never comes. A page counts once it is
  // in the clients' shared area as well as cached here.
  const int64_t end = clock_->NowMs() + int64_t{kPagePolls} * kPagePollMs;
  std::unique_lock<std::mutex> lock(statusLock_);
  const auto there = [&] { return pages_[page - 1][0] != 0 && (published_ & (1u << (page - 1))) != 0; };
  const auto ready = [&] { return closing_ == 1 || IsAvailable() == 0 || there(); };
  for (;;) {
    if (closing_ == 1 || IsAvailable() == 0) return -1;
    if (there()) return 0;
    const int64_t left = end - clock_->NowMs();
    if (left <= 0) return -18;
    clock_->WaitUntil(pageCached_, lock, static_cast<int>(std::min<int64_t>(left, kPageWaitSliceMs)), ready);
  }
}

void CJMicDevice::WakePageWaits() {
  { std::lock_guard<std::mutex> lock(statusLock_); }
  pageCached_.notify_all();
}

int CJMicDevice::GetStatusFirst() {
  log::TraceScope scope("CJMicDevice::GetStatusFirst");
  if (!transport_) return kErrNoDevice;
  auto& L = log::Logger();
  const int dev = DeviceIndex();
  const int type = ControllerType();
  uint8_t reply[kBodyPacketSize];
  int r = 0;
  if (type == kControllerKa7E) {
    r = Exchange(0x0200, {4}, reply);
    if (r != 0) L.Printf(-1, "_JMIC[%d] Failure to GetStatusFirst(Page.4). [Err.%d]", dev, r);
    r = Exchange(0x0200, {3}, reply);
    if (r == 0) r = PollCachedPage(3);
    if (r != 0) {
      L.Printf(-1, "_JMIC[%d] Failure to GetStatusFirst(Page.3). [Err.%d]", dev, r);
      return r;
    }
  }
  for (int page : {2, 1}) {
    if (dev != -1) clock_->SleepMs(kFirstPagePauseMs);
    if (Exchange(0x0200, {page}, reply) != 0) continue;  // a refused request is passed over
    r = PollCachedPage(page);
    if (r != 0) {
      L.Printf(-1, "_JMIC[%d] Failure to GetStatusFirst(Page.%d). [Err.%d]", dev, page, r);
      return r;
    }
  }
  r = Exchange(0x0800, {1}, reply);
  firmwareVersion_ = r == 0 ? FirmwareOfReply(reply) : 0;
  bool busy;
  {
    std::lock_guard<std::mutex> lock(statusLock_);
    busy = (pages_[2][21] & 1) != 0;
  }
  if (busy) events_->SetBusyOwner(-1, dev, 1);
  StopAutofocus();
  return r;
}

void CJMicDevice::StopAutofocus() {
  if (ControllerType() != kControllerKa7E) return;
  uint8_t reply[kBodyPacketSize];
  Exchange(0x3608, {}, reply);
}

bool CJMicDevice::ReportsMoving(int deviceIndex, uint8_t* image) {
  uint8_t own[256] = {};
  if (!image) image = own;
  events_->GetStatusSnapshot(deviceIndex, image);
  const uint8_t* p2 = image + status::kPageSize;
  const uint8_t* p4 = image + 3 * status::kPageSize;
  return p2[page2::Moving] != 0 || p2[page2::Moving + 1] != 0 || p4[page4::Moving_TIRF] != 0;
}

int CJMicDevice::WaitForStatusPage(int deviceIndex, const link::RequestRecord& request, int* retry, int withinMs,
                                   const std::function<bool()>& stop) {
  const auto start = std::chrono::steady_clock::now();
  auto& L = log::Logger();
  uint8_t image[256] = {};
  if (ReportsMoving(deviceIndex, image)) {
    const uint8_t* p2 = image + status::kPageSize;
    const uint8_t* p4 = image + 3 * status::kPageSize;
    L.Printf(1, " Moving[%d] : Status(0x%X,0x%X,0x%X)", deviceIndex, p2[page2::Moving], p2[page2::Moving + 1],
             p4[page4::Moving_TIRF]);
    L.Printf(1, "CJMicDevice::WaitForStatusPage _JMIC[%d] Wait for the status page to change.", deviceIndex);
    // Bounded: a body that never reports again is given up by its status thread,
    // and a reply waited for with a time-out stops waiting when that passes.
    // At most 600 s, in looks at `stop` of a few milliseconds when one is given.
    const int look = stop ? 20 : 1000;
    const auto until = start + std::chrono::seconds(600);
    while (IsAvailable() != 0 && std::chrono::steady_clock::now() < until) {
      if (stop && stop()) break;
      int slice = look;
      if (withinMs >= 0) {
        const auto left = withinMs - std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start).count();
        if (left <= 0) break;
        slice = static_cast<int>(std::min<int64_t>(left, slice));
      }
      if (statusChanged_.Wait(slice)) break;
    }
    return 0;
  }
  if (retry && --*retry >= 0) {
    L.Printf(1, " retry : [%d] CmdSeq=0x%X", *retry, request.request.sequence & 0xFFFF);
    return 0;
  }
  int result = 0;
  link::RequestRecord entry;
  int pos = -1;
  while ((pos = request_->NextUnansweredEntry(&entry, pos)) >= 0) {
    L.Printf(1, " ReSendcmd: [%d] CmdSeq=0x%X", request.request.clientRow, entry.request.sequence & 0xFFFF);
    result = SendToDevice(entry.request.payload, 0, 1);
  }
  return result;
}

int CJMicDevice::Disconnect() {
  std::lock_guard<std::recursive_timed_mutex> cl(request_->GetCommandLock());
  std::unique_lock<std::recursive_mutex> dl(deviceLock_);
  if (!transport_) return kErrNoDevice;
  if (connected_ != 1) return 0;
  log::TraceScope scope("CJMicDevice::Disconnect");
  const int dev = DeviceIndex();
  set_AssayMode(0, 0);
  int avail = events_->GetAvailable(dev);
  if (avail < 0) avail = availability_;
  if (avail != 0) {
    StopAutofocus();
    // A body is never left locked for the next program that connects it.
    if (events_->IsBusy(dev) != 0 || GetKa7BodyEnable() == 0) SendKa7Busy(-1, 0, 0);
    SendSaveCommands(1);
    EnableProgrammableSwitch();
    // No host is left to end a walk over the epi LED channels.
    PutBackEndedEpiLedWalks([](int, uint32_t) { return Host::LetGo; });
  }
  closing_ = 1;
  // The save thread's pause and a reconnect's pause end at once: this
  // disconnection has saved everything and keeps the transport closed.
  closingEvent_.Set();
  WakePageWaits();
  SetUnavailable();
  connected_ = 0;
  // The body's threads may need the device lock on their way out. The transport
  // stays: only SetDevice replaces it, on this thread under the command lock.
  dl.unlock();
  zKeepActive_ = 0;
  zKeepEvent_.Set();
  StopThread(zKeepThread_);
  saveEvent_.Set();
  StopThread(saveThread_);
  PassReconnectGate();  // not in the middle of the status thread's reconnect
  int r;
  {
    std::lock_guard<std::recursive_mutex> relock(deviceLock_);
    r = transport_->Disconnect();
  }
  StopThread(statusThread_);
  return r;
}

}  // namespace ka7::server

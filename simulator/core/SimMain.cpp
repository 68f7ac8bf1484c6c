#include "SimMain.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FamilyCommands.h"
#include "HostLastError.h"
#include "Ka7SimulatorApi.h"
#include "Ka7StatusPages.h"
#include "LastError.h"
#include "SampleBody.h"

namespace ka7::sim {
namespace {

void SetErr(uint32_t code) { platform::SetHostLastError(code); }

std::atomic<SimGuiFactory> g_guiFactory{nullptr};

}  // namespace

void SetSimGuiFactory(SimGuiFactory factory) { g_guiFactory = factory; }

bool SimDisplayAvailable() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa && *qpa) return true;
  const char* d = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (d && *d) || (w && *w);
}

CKa7SimMain::CKa7SimMain() {
  Store.SetDefaults();
  replyEvent_.CreateLocal(platform::Event::Kind::AutoReset);
  std::snprintf(DeviceName, sizeof DeviceName, "%s", kSimDeviceName);
  ResetWorkers();
}

CKa7SimMain::~CKa7SimMain() {
  Disconnect();
  if (Store.SettingsLoaded == 1) Store.SaveSettings();
}

void CKa7SimMain::ResetWorkers() {
  {
    std::lock_guard<std::mutex> l(replyLock_);
    std::memset(replyRing_, 0, sizeof replyRing_);
    replyHead_ = replyCount_ = 0;
  }
  std::lock_guard<std::recursive_mutex> l(workerListLock_);
  for (auto& w : workers_)
    if (!w) w = std::make_shared<CKa7SimCmdExec>(Store, *this);
}

int CKa7SimMain::Connect() {
  // A new connection may wait for pages again, also after a disconnect.
  Store.StopEvent.Reset();
  Store.IsAvailable = 1;
  Store.ChangeEvent.Set();
  Store.SignalChange(true);
  Store.LoadSettings();
  Store.SaveSettings();
  IoSignal.Start();
  ResetWorkers();
  // The focus drive runs only with a focus-holding unit mounted.
  if (Store.Live(lv::acc::ZLK) != 0) StartStatusTimer();
  if (!gui_)
    if (SimGuiFactory f = g_guiFactory.load()) gui_ = f(*this);
  if (Store.Img(img::ShowSimulator) != 0) ShowGui(nullptr, Store.Img(img::ShowSimulator));
  Store.PrimeLastPages();
  return 0;
}

int CKa7SimMain::Disconnect() {
  IoSignal.Stop();
  StopStatusTimer();
  Store.WindowHandle = nullptr;
  Store.StatusChangedMsg = 0;
  Store.RefreshAllMsg = 0;
  // Its destructor stops and joins the window threads.
  gui_.reset();
  Store.StopEvent.Set();
  // A running Z-print scan holds a worker; end it before the workers stop.
  StopZPrintScan();
  Store.WriteStatusSections();
  std::array<std::shared_ptr<CKa7SimCmdExec>, kWorkerCount> old;
  {
    std::lock_guard<std::recursive_mutex> l(workerListLock_);
    old.swap(workers_);
  }
  // All are told first: a worker may wait for another's command (a move of
  // several units), which ends only once that one is told too.
  for (auto& w : old)
    if (w) w->AskToQuit();
  for (auto& w : old)
    if (w) w->Stop();
  // The stop watchers end on their workers' quit flags.
  stopWatchers_.JoinAll();
  // A first run's sample file is whole on disk before the body is gone.
  JoinSampleSweepFile();
  old = {};
  {
    std::lock_guard<std::mutex> l(replyLock_);
    replyHead_ = replyCount_ = 0;
  }
  Store.IsAvailable = 1;
  Store.ChangeEvent.Set();
  return 0;
}

int CKa7SimMain::GetDeviceName(char* buffer, int size) {
  if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", DeviceName);
  return 0;
}

int CKa7SimMain::GetEventData(uint8_t page[64]) {
  if (Store.IsAvailable == 0) return SetErr(kErrorCrc), -1;
  const int r = Store.WaitStatusPage(page);
  if (r != 0) SetErr(kErrorCrc);
  // The I/O lines reached the host: the next step clears them.
  if (r == 0 && page[status::kKind] == status::kKindPage3 && IoSignal.PulsesLeft() != 0) IoSignal.Wake();
  return r;
}

int CKa7SimMain::ReceivePNPDataFromDevice(uint8_t* buffer, int length) {
  if (Store.IsAvailable == 0) return SetErr(kErrorBadUnit), -1;
  static const uint8_t kPnp[8] = {0x01, 0x00, 0x5D, 0x9E, 0x36, 0x78, 0x58, 0x58};
  if (buffer && length > 0) std::memcpy(buffer, kPnp, static_cast<size_t>(length < 8 ? length : 8));
  return 1;
}

int CKa7SimMain::Send(const uint8_t packet[64]) {
  if (Store.IsAvailable == 0) return SetErr(kErrorCrc), -1;
  std::shared_ptr<CKa7SimCmdExec> w = AcquireWorker(1);
  if (!w) return -1;
  const uint64_t ticket = w->Load(packet, false, nullptr, true);
  if (ticket == 0) return -1;
  w->WaitIfSynchronous(packet[2] << 8 | packet[3], ticket);
  return 0;
}

int CKa7SimMain::Receive(uint8_t packet[64]) { return ReceiveWithin(packet, ReceiveTimeoutMs); }

int CKa7SimMain::ReceiveWithin(uint8_t packet[64], int timeoutMs) {
  if (Store.IsAvailable == 0) return SetErr(kErrorCrc), -1;
  if (!replyEvent_.Wait(std::clamp(timeoutMs, 0, ReceiveTimeoutMs.load()))) return SetErr(kErrorSemTimeout), -1;
  std::lock_guard<std::mutex> l(replyLock_);
  SetErr(0);
  if (replyCount_ == 0) return SetErr(kErrorIoDevice), -1;
  if (replyRing_[replyHead_][0] == 0) return SetErr(kErrorCrc), -1;
  std::memcpy(packet, replyRing_[replyHead_], 64);
  std::memset(replyRing_[replyHead_], 0, 64);
  --replyCount_;
  replyHead_ = (replyHead_ + 1) % kReplySlots;
  if (replyCount_ > 0) replyEvent_.Set();
  return 0;
}

int CKa7SimMain::ReplyCount() {
  std::lock_guard<std::mutex> l(replyLock_);
  return replyCount_;
}

void CKa7SimMain::PushReply(const uint8_t reply[64]) {
  {
    std::lock_guard<std::mutex> l(replyLock_);
    platform::SetLastError(0);
    if (replyCount_ >= kReplySlots) {
      platform::SetLastError(kErrorInsufficientBuffer);
      return;
    }
    std::memcpy(replyRing_[(replyHead_ + replyCount_) % kReplySlots], reply, 64);
    ++replyCount_;
  }
  // Set once the lock is free: a Receive woken under it would sleep again on the lock.
  replyEvent_.Set();
}

int CKa7SimMain::SetIOSignalInfo(int lineMask, int pulses) { return IoSignal.SetInfo(lineMask, pulses); }

int CKa7SimMain::ShowGui(void* parent, int show) {
  if (!gui_) return -1;
  return gui_->Show(parent, show);
}

std::shared_ptr<CKa7SimCmdExec> CKa7SimMain::AcquireWorker(int external) {
  std::lock_guard<std::recursive_mutex> l(workerListLock_);
  for (auto& w : workers_)
    if (w && w->TryTake(external)) return w;
  return nullptr;
}

int CKa7SimMain::MoveUnitChecked(int unit, int value) {
  if (value == 0) return -1;
  std::shared_ptr<CKa7SimCmdExec> w = AcquireWorker(1);
  if (!w) return 0;
  int result = 0;
  uint64_t ticket = 0;
  w->RunUnitMove(unit, value, &result, &ticket);
  if (ticket) w->WaitDone(ticket);
  return 0;
}

int CKa7SimMain::MoveUnit(int unit, int value) {
  std::shared_ptr<CKa7SimCmdExec> w = AcquireWorker(0);
  if (!w) return 0;
  w->MarkBothSets = 1;
  int result = 0;
  uint64_t ticket = 0;
  w->RunUnitMove(unit, value, &result, &ticket);
  if (ticket) w->WaitDone(ticket);
  return 0;
}

int CKa7SimMain::RunCommand(int code, int p1, int p2) {
  std::shared_ptr<CKa7SimCmdExec> w = AcquireWorker(0);
  if (!w) return 0;
  w->MarkBothSets = 1;
  int result = 0;
  uint64_t ticket = 0;
  w->RunCommand(code, p1, p2, &result, &ticket);
  if (ticket) w->WaitDone(ticket);
  return 0;
}

int CKa7SimMain::RunTextCommand(const char16_t* text) {
  if (!text) return -1;
  // "%X,%d,%d": hexadecimal code, then two decimal parameters; missing ones are 0.
  std::string narrow;
  for (const char16_t* p = text; *p && narrow.size() < 256; ++p)
    narrow.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
  unsigned code = 0;
  int p1 = 0, p2 = 0;
  std::sscanf(narrow.c_str(), "%X,%d,%d", &code, &p1, &p2);
  if (code == 0 || p1 == 0) return 0;
  return RunCommand(static_cast<int>(code), p1, p2);
}

int CKa7SimMain::RunPacket(const uint8_t packet[64]) {
  std::shared_ptr<CKa7SimCmdExec> w = AcquireWorker(0);
  if (!w) return 0;
  w->MarkBothSets = 1;
  int result = 0;
  const uint64_t ticket = w->Load(packet, true, &result, false);
  if (ticket == 0) return 0;
  w->WaitIfSynchronous(packet[2] << 8 | packet[3], ticket);
  w->WaitDone(ticket);
  return 0;
}

namespace {

// The numerical aperture: the third comma-separated field of the objective record.
double ApertureOf(const std::string& record) {
  size_t at = 0;
  for (int commas = 0; commas < 2; ++commas) {
    at = record.find(',', at);
    if (at == std::string::npos) return 0;
    ++at;
  }
  while (at < record.size() && (record[at] == ' ' || record[at] == '\t')) ++at;
  const size_t end = record.find(',', at);
  std::string field = record.substr(at, end == std::string::npos ? std::string::npos : end - at);
  while (!field.empty() && (static_cast<unsigned char>(field.back()) <= 15 || field.back() == ' ')) field.pop_back();
  double a = 0;
  // Locale-free, and a leading number is enough.
  if (std::from_chars(field.data(), field.data() + field.size(), a).ec != std::errc()) return 0;
  // Far outside any objective (or not finite): the Z arithmetic would overflow.
  return a > -1000 && a < 1000 ? a : 0;
}

}  // namespace

int CKa7SimMain::CalcFocusTarget(int* offsetOut) {
  using namespace lv;
  const int n = Store.Live(st::NosepieceTarget);
  // Only ten objective records exist.
  if (n <= 0 || n > 10) return Store.Live(st::ZStage_Pos);
  const double a = ApertureOf(Store.ImgText(img::ObjectiveNames + img::NameSlot * (n - 1), img::NameSlot));
  const int32_t base = static_cast<int32_t>((a + 1) * 220000);
  int32_t offset = (800000 - base) / 100;
  // Objectives below 2 are not usable with the focus-holding unit.
  if (offset < 0 || Store.Img(img::ObjectiveExtraValue + 4 * (n - 1)) < 2) offset = 0;
  if (offsetOut) *offsetOut = offset;
  // The offset is whatever a host stored: the sum is kept inside 32 bits.
  const int64_t target = int64_t{base} + 10 * (int64_t{Store.Live(rz::ZLK_Offset)} - offset);
  return static_cast<int>(std::clamp<int64_t>(target, INT32_MIN, INT32_MAX));
}

void CKa7SimMain::StatusTimerStep() {
  using namespace lv;
  CKa7SimData& s = Store;
  // A log replay drives the body: the periodic work pauses meanwhile.
  if (s.SimulationMode.load() != 0) return;
  const int32_t t = CalcFocusTarget(nullptr);
  s.SetLive(rz::ZLK_JP, std::abs(int64_t{s.Live(st::ZStage_Pos)} - t) <= 1000 ? 1 : 0);
  if ((s.Live(rz::Moving_ZLK) == 0 && s.Live(rz::ZLK_Status_Switch) == 0) || s.Live(rz::ZLK_Status_DM) != 0 ||
      s.Live(st::NosepieceTarget) <= 0)
    return;
  const int32_t target = CalcFocusTarget(nullptr);
  const int64_t d = int64_t{s.Live(st::ZStage_Pos)} - target;
  if (d == 0) return;
  int32_t z;
  if (std::abs(d) < 5000) {
    z = target;
    s.SetLive(rz::ZLK_Status_Switch, 1);
    s.SetLive(rz::Moving_ZLK, 0);
    s.SetLive(rz::ZLK_JP, 1);
    s.SetLive(rz::ZLK_Status_Focus, 1);
  } else {
    s.SetLive(rz::ZLK_Run, 1);
    s.SetLive(rz::ZLK_Status_Focus, 1);
    z = static_cast<int32_t>(s.Live(st::ZStage_Pos) - d / 2);  // halfway: between two 32-bit values
  }
  // The target moves too: the page builder would otherwise pull Z back to it.
  s.SetLive(st::ZStage_Target, z);
  s.SetLive(st::ZStage_Pos, z);
  s.SignalChange(false);
}

void CKa7SimMain::StartStatusTimer() {
  if (timerThread_.joinable()) return;
  timerQuit_ = false;
  // Counted before the thread runs, so that a test moving fake time on waits for its first step.
  Store.Clock.EnterPaced();
  timerThread_ = std::thread([this] {
    while (Store.Clock.PacedWait(kStatusTimerPeriodMs, timerQuit_)) StatusTimerStep();
    Store.Clock.LeavePaced();
  });
}

void CKa7SimMain::StopStatusTimer() {
  timerQuit_ = true;
  Store.Clock.Interrupt();
  if (timerThread_.joinable()) timerThread_.join();
}

}  // namespace ka7::sim

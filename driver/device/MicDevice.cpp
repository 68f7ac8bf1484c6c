#include "MicDevice.h"

#include "MetadataReader.h"
#include "DedicatedCommandTable.h"
#include "HostPointer.h"
#include "LibraryAttach.h"
#include "Logger.h"
#include "Ka7StatusPages.h"
#include "ModulePath.h"
#include "ProcessInfo.h"
#include "ThreadPolicy.h"
#include "TirfOptics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include <pthread.h>

namespace ka7::driver {
static_assert(link::kProcessSlots == 8, "kRefusedHostMessage names the number of host processes");

namespace {

// Set on the library's own threads: a host callback there must not close the
// device, since closing joins the very thread it runs on.
thread_local bool tlsLibraryThread = false;

void CopyMessage(char16_t* message, uint32_t length, const char16_t* text) {
  if (!message || length == 0) return;
  uint32_t i = 0;
  for (; i + 1 < length && text[i]; ++i) message[i] = text[i];
  message[i] = 0;
}

// Why a start of the server link lists and opens nothing.
constexpr const char* kUnwatchedText =
    "no thread can be started to watch the server (the thread limit of the user?); nothing is opened.";

bool MessageUsable(char16_t* message, uint32_t length) {
  return length != 0 && IsWritablePtr(message, static_cast<size_t>(length) * sizeof(char16_t));
}

// Plain pointer and lock: nothing here is torn down by the static destructors,
// whose order against the unload handler is not ours to choose.
std::atomic<CMicDevice*> g_device{nullptr};
std::mutex g_deviceMutex;
// The process that made the device object (set before the object is). In a
// child it forked, the object, its connection, its locks and its threads are
// that process's.
std::atomic<uint32_t> g_deviceMadeIn{0};

// The child has only the thread that forked: no thread of its holds the lock,
// and that thread is the child's own, whatever it was in the parent.
void AfterForkInChild() {
  new (&g_deviceMutex) std::mutex();
  tlsLibraryThread = false;
}

[[maybe_unused]] const int g_forkHandler = ::pthread_atfork(nullptr, nullptr, AfterForkInChild);

}  // namespace

void MarkLibraryThread() { tlsLibraryThread = true; }

bool CMicDevice::HoldsAConnection() const { return closed_ == 0 || current_.load() != nullptr; }

std::unique_lock<std::recursive_mutex> CMicDevice::LockApi() {
  std::unique_lock<std::recursive_mutex> lock(apiLock_, std::defer_lock);
  if (!tlsLibraryThread) {
    lock.lock();
    return lock;
  }
  // A body lost with its server is no body to serve, and a callback that
  // opened again would start a server and its watch from the library's own
  // threads (the watch among them): the host does that from its own.
  if (bodyLost_) return lock;
  // A host callback calling back in on one of our threads: the close holds this
  // lock while it waits for that thread, so once a close has begun it gives up.
  while (!lock.try_lock()) {
    if (Closing()) return lock;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return lock;
}

CMicDevice& TheMicDevice() {
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  if (CMicDevice* d = g_device.load()) return *d;
  auto* d = new CMicDevice();
  g_deviceMadeIn = platform::CurrentProcessId();
  g_device = d;
  return *d;
}

namespace {

bool MadeInAnotherProcess() {
  const uint32_t madeIn = g_deviceMadeIn.load();
  return madeIn != 0 && madeIn != platform::CurrentProcessId();
}

}  // namespace

bool ForkedFromItsOwner() {
  if (!MadeInAnotherProcess()) return false;
  std::lock_guard<std::mutex> lock(g_deviceMutex);
  const uint32_t parent = g_deviceMadeIn.load();
  if (parent == 0 || parent == platform::CurrentProcessId()) return false;  // another thread took over first
  CMicDevice* d = g_device.load();
  if (d && d->HoldsAConnection()) return true;
  // The parent had no body open: nothing of its object is this process's
  // (its registration with the server, its threads, its locks), so it is left
  // as it is, and this process makes an object and a connection of its own.
  g_device = nullptr;
  g_deviceMadeIn = 0;
  log::Logger().Printf(5, "Forked from process %u, which had no body open: this process makes its own connection.",
                       parent);
  return false;
}

int RefuseInForkedChild(const char* name, int result, uint32_t messageLength, char16_t* message) {
  log::Logger().Printf(-1, "%s: this process is a forked child of process %u, which had the body open when it forked: "
                           "that connection is the parent's, neither used nor closed here. [Err.%d]",
                       name, g_deviceMadeIn.load(), result);
  if (MessageUsable(message, messageLength)) CopyMessage(message, messageLength, kForkedChildMessage);
  return result;
}

void DestroyMicDevice() {
  // Destroying it here would close the parent's connection and join threads
  // that exist only there: the child leaves it as it is.
  if (MadeInAnotherProcess()) return;
  CMicDevice* d = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    d = g_device.exchange(nullptr);
  }
  delete d;
  g_deviceMadeIn = 0;
}

CMicDevice::CMicDevice() {
  for (auto& e : devEvents_) e.CreateLocal(platform::Event::Kind::AutoReset);
  for (auto& e : waitEvents_) e.CreateLocal(platform::Event::Kind::AutoReset);
  for (auto& w : workers_) w.ended.CreateLocal(platform::Event::Kind::ManualReset, true);
  pwssSpeedDefault_ = SdkSettings::PwssSpeed();
  pwssSpeed_ = pwssSpeedDefault_;
  pwsaSpeedDefault_ = SdkSettings::PwsaSpeed();
  pwsaSpeed_ = pwsaSpeedDefault_;
  pwssTick_ = pwsaTick_ = Tick() - 50;
  for (auto& c : controls_) c = -1;
  // The analyzer cube is found by its position name in either filter turret, turret 1
  // searched first; without references and a preference the locator would search nothing.
  // "ANALY" is the name our sample bodies and the control program give it.
  {
    const char16_t* const names[AnalyzerLocator::kReferenceRun] = {u"ANALY", u"ANALYZER", u"ANALYSER"};
    for (int i = 0; i < AnalyzerLocator::kReferenceRun; ++i) {
      OpticsNameRecord r{};
      for (int k = 0; names[i][k]; ++k) r.code[k] = names[i][k];
      analyzer_.SetReference(i, r);
    }
    analyzer_.SetReferenceIndex(0);
    analyzer_.SetPreferences(1, 0);
  }
  recipe_ = std::make_unique<CMicSoftRecipe>(
      [this](const MIC_DATA& record, MIC_DATA* out, bool first) {
        MarkLibraryThread();
        // Closing holds the API lock while it stops this thread: never block on it.
        std::unique_lock<std::recursive_mutex> api(apiLock_, std::defer_lock);
        while (!api.try_lock()) {
          if (recipe_->Stopped()) return MIC_RESULT_ABORTED;
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (recipe_->Stopped()) return MIC_RESULT_ABORTED;
        MIC_DATA copy = record;
        return MIC_DataSet(&copy, out, first);
      },
      [this](uint32_t code, MIC_DATA* record) { _Fire_GeneralCallback(code, &record->uiDataUsageMask); },
      [this](int32_t counters[24], int32_t* total) {
        int32_t all[kTriggerCounters] = {};
        *total = 0;
        std::shared_lock<std::shared_mutex> use(deviceUse_);
        if (COrvelDevice* d = current_.load()) d->ReadTriggerCounters(all, total);
        std::memcpy(counters, all, 24 * sizeof(int32_t));
      });
  InstallRecipeHooks();
}

void CMicDevice::InstallRecipeHooks() {
  RecipeHooks h;
  h.hardwarePulses = [this](int32_t pulses[24]) {
    uint8_t area[kDeviceAreaSize] = {};
    {
      std::shared_lock<std::shared_mutex> use(deviceUse_);
      if (COrvelDevice* d = current_.load()) d->ReadDeviceArea(area);
    }
    // Rising edges of page-3 bytes 23, 24 and 25: control lines, extension 0-7, 8-15.
    std::memcpy(pulses, area + kAreaRisingEdges, 24 * sizeof(int32_t));
  };
  h.readRegister = [this](const char* code, int32_t* value) {
    std::shared_lock<std::shared_mutex> use(deviceUse_);
    if (!current_.load()) return MIC_RESULT_UNAVAILABLE;
    return GetCommandValues(code, 1, value);
  };
  // Lines the body drives as outputs (page 3 byte 18, bytes 19-20) never pulse as inputs.
  h.triggerMasks = [this](uint32_t* control, uint32_t* extension) {
    uint8_t area[kDeviceAreaSize] = {};
    CopyDeviceArea(area, nullptr);
    const uint8_t* p3 = area + kAreaPage3;
    *control = p3[page3::Control_Box];
    *extension =
        static_cast<uint32_t>(p3[page3::Extension_Box]) | static_cast<uint32_t>(p3[page3::Extension_Box + 1]) << 8;
  };
  h.setIoSignalInfo = [this](int lines, int count) {
    std::shared_lock<std::shared_mutex> use(deviceUse_);
    COrvelDevice* d = current_.load();
    // Only the simulated body makes pulses when told.
    if (!d || d->deviceNumber != 0) return 0;
    return d->SetIOSignalInfo(lines, count);
  };
  recipe_->SetHooks(std::move(h));
}

CMicDevice::~CMicDevice() {
  // Nothing escapes the end of the library: what fails is said.
  try {
    recipe_->Stop_RcpSeq(false);
    MIC_Close();
  } catch (const std::exception& e) {
    log::Logger().Printf(-1, "CMicDevice: the close at the library's end failed: %s", e.what());
  } catch (...) {
    log::Logger().Printf(-1, "CMicDevice: the close at the library's end failed.");
  }
  // Every thread the object started ends before it goes, however long that takes.
  for (auto& w : workers_)
    if (w.thread.joinable()) w.thread.join();
  try {
    devices_.Close();
  } catch (const std::exception& e) {
    log::Logger().Printf(-1, "CMicDevice: the server link's end failed: %s", e.what());
  } catch (...) {
    log::Logger().Printf(-1, "CMicDevice: the server link's end failed.");
  }
}

int64_t CMicDevice::Tick() const {
  if (tick_) return tick_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------------------------------------
// Server link, device list, open and close

int CMicDevice::StartServerLink() {
  auto& L = log::Logger();
  if (firstStart_) {
    firstStart_ = false;
    const std::string path = platform::ModuleFolderOf(reinterpret_cast<const void*>(&TheMicDevice)) +
                             "/libKa7_Mic_Driver.so";
    L.Printf(5, "%s", path.c_str());
    L.Printf(5, "Ver.%s", KA7_VERSION_TEXT);
    L.Printf(5, "Zor2SDK Start.");
  }
  unwatched_ = false;
  if (devices_.FindOrStartServer() < 0) return 0;
  if (devices_.window() == 0) return 1;
  if (!devices_.registered()) {
    if (!devices_.StartWatch()) {
      unwatched_ = true;
      return 0;
    }
    registeredObject_ = reinterpret_cast<uintptr_t>(this);
    if (devices_.RegisterProcess(registeredObject_)) devices_.Refresh();
  }
  return 1;
}

int CMicDevice::MIC_GetDeviceList(int32_t* count, uint32_t** types) {
  log::TraceScope scope("CMicDevice::MIC_GetDeviceList");
  auto api = LockApi();
  if (!api.owns_lock()) return MIC_RESULT_DEVICE_ERROR;
  StartServerLink();
  if (IsWritablePtr(count, sizeof *count)) *count = 0;
  if (IsWritablePtr(types, sizeof *types)) *types = types_;
  int n = 0;
  {
    std::unique_lock<std::shared_mutex> use(deviceUse_);
    devices_.Refresh();
    n = devices_.deviceCount();
  }
  scope.Print(": Device Count = %d", n);
  if (n != 0 && IsWritablePtr(count, sizeof *count)) *count = n - 1;
  for (int i = 0; i < 100; ++i) types_[i] = 0xFFFFFFFF;
  for (int i = 1; i < n && i <= 100; ++i) {
    if (COrvelDevice* d = devices_.Device(i)) {
      types_[i - 1] = static_cast<uint32_t>(d->controllerType);
      scope.Print(": Device[%d] ControllerType = %d", i, d->controllerType.load());
    }
  }
  // No list could be read: a failure, not a list without bodies.
  if (unwatched_) {
    log::Logger().Printf(-1, "CMicDevice::MIC_GetDeviceList: %s [Err.%d]", kUnwatchedText, MIC_RESULT_DEVICE_ERROR);
    return MIC_RESULT_DEVICE_ERROR;
  }
  if (devices_.anotherServerRunning()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_GetDeviceList: %s [Err.%d]", link::kAnotherServerRunning,
                         MIC_RESULT_DEVICE_ERROR);
    return MIC_RESULT_DEVICE_ERROR;
  }
  return 0;
}

int CMicDevice::MIC_Open(int32_t index, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message,
                         bool simulator) {
  log::TraceScope scope(simulator ? "CMicDevice::MIC_SimulatorOpen" : "CMicDevice::MIC_Open");
  auto api = LockApi();
  if (!api.owns_lock()) return MIC_RESULT_DEVICE_ERROR;
  // A body lost with its server and not closed by the host (the control
  // program leaves the device open in some start modes) is closed here: it is
  // no open device any more, and the open goes on.
  // The end of a server killed just now is told first.
  devices_.AwaitEndedServerWalk();
  if (current_.load() && closed_ == 0 && bodyLost_) {
    scope.Print(": the body of the last open was lost with its server; it is closed first.");
    CloseSub();
  }
  StartServerLink();
  {
    std::unique_lock<std::shared_mutex> use(deviceUse_);
    devices_.Refresh();
  }
  scope.Print(": Device Count = %d", devices_.deviceCount());
  simulator_ = simulator ? 1 : 0;
  const int r = OpenOnAServingServer(simulator ? 0 : std::max(index, 1), accessoryMask, messageLength, message);
  if (MessageUsable(message, messageLength)) {
    const std::string shown = log::Narrow(message);
    scope.Print(simulator ? ": ret = %d(Message:'%s')" : ": ret = %d (Message='%s')", r, shown.c_str());
    if (r == 0) CopyMessage(message, messageLength, simulator ? u"Connected to simulator." : u"Connected to device.");
  } else {
    scope.Print(simulator ? ": ret = %d(Message: null)" : ": ret = %d (Message=null)", r);
  }
  return r;
}

int CMicDevice::OpenOnAServingServer(int index, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message) {
  const int simulator = simulator_;
  for (int attempt = 1;; ++attempt) {
    const int r = MIC_OpenSub(index, accessoryMask, messageLength, message);
    // The open's steps after the connection read what they can and go on:
    // only the server's answer at the end tells that it still serves.
    if (r != 0 || devices_.ServerServes()) return r;
    auto& L = log::Logger();
    const uint32_t server = devices_.serverPid();
    L.Printf(-1, "CMicDevice::MIC_OpenSub: the server (process %u) began its end during the open; the body is let go.",
             server);
    CloseSub();
    const ServerEnd end = devices_.AwaitServerEnd(server, kEndingServerOpenWaitMs);
    if (attempt > 1 || end != ServerEnd::Ended) {
      if (end == ServerEnd::Stopped)
        L.Printf(-1, "CMicDevice::MIC_OpenSub: the server (process %u) is stopped in its end; nothing is opened.", server);
      else if (end == ServerEnd::Running)
        L.Printf(-1, "CMicDevice::MIC_OpenSub: the server (process %u) has not ended within %d ms; nothing is opened.",
                 server, kEndingServerOpenWaitMs);
      else
        L.Printf(-1, "CMicDevice::MIC_OpenSub: the next server ended during the open as well; nothing is opened.");
      if (MessageUsable(message, messageLength)) CopyMessage(message, messageLength, u"Failure to connect.");
      return MIC_RESULT_DEVICE_ERROR;
    }
    // Ended: once more, on the server the next find starts.
    StartServerLink();
    {
      std::unique_lock<std::shared_mutex> use(deviceUse_);
      devices_.Refresh();
    }
    simulator_ = simulator;
  }
}

int CMicDevice::MIC_OpenSub(int index, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message) {
  log::TraceScope scope("CMicDevice::MIC_OpenSub", ": Index %d", index);
  const bool useMessage = MessageUsable(message, messageLength);
  if (useMessage) std::memset(message, 0, static_cast<size_t>(messageLength) * sizeof(char16_t));
  auto fail = [&](const char16_t* text, int result) {
    if (useMessage) CopyMessage(message, messageLength, text);
    return result;
  };
  if (COrvelDevice* cur = current_.load(); cur && (closed_ == 0 || cur->connected != 0))
    return fail(u"Already connected.", MIC_RESULT_DEVICE_ERROR);
  accessoryWaitErrors_ = 0;
  // A host beyond the server's table of host processes is refused whole: it
  // lists no device and holds no row, no request slot and no registration.
  auto refused = [&] {
    log::Logger().Printf(-1, "CMicDevice::MIC_OpenSub: the server serves %d host processes and all are open; "
                             "this one may open once one of them has closed.", link::kProcessSlots);
    current_ = nullptr;
    return fail(kRefusedHostMessage, MIC_RESULT_DEVICE_ERROR);
  };
  if (devices_.registrationRefused()) return refused();
  if (unwatched_) {
    log::Logger().Printf(-1, "CMicDevice::MIC_OpenSub: %s", kUnwatchedText);
    current_ = nullptr;
    return fail(u"Failure to connect.", MIC_RESULT_DEVICE_ERROR);
  }
  if (devices_.anotherServerRunning()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_OpenSub: %s No server can serve this process while it runs.",
                         link::kAnotherServerRunning);
    current_ = nullptr;
    return fail(kAnotherServerMessage, MIC_RESULT_DEVICE_ERROR);
  }
  // Not that there is no body: the server that has it answers nobody.
  if (const uint32_t stopped = devices_.stoppedServer()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_OpenSub: the server (process %u) is stopped and holds the link; "
                             "nothing is opened until it is continued or ended.", stopped);
    current_ = nullptr;
    return fail(kStoppedServerMessage, MIC_RESULT_DEVICE_ERROR);
  }
  COrvelDevice* d = index >= 0 && index < devices_.deviceCount() ? devices_.Device(index) : nullptr;
  if (!d) {
    current_ = nullptr;
    return fail(u"Device not found.", MIC_RESULT_NOT_FOUND);
  }
  if (d->connected != 0) return fail(u"Already connected.", MIC_RESULT_DEVICE_ERROR);
  // The workers of this open share their state with those of the last one: a
  // worker of that one still in a host callback ends before this open goes on.
  if (!WaitWorkersEnded(kLingeringWorkerWaitMs)) {
    log::Logger().Printf(-1, "CMicDevice::MIC_OpenSub: a callback of the last open has not returned.");
    return fail(u"Failure to connect.", MIC_RESULT_DEVICE_ERROR);
  }
  for (auto& e : devEvents_) e.Reset();
  for (auto& e : waitEvents_) e.Reset();
  settingTime_.Load();

  if (devices_.Connect(index) != 1) {
    if (devices_.registrationRefused()) return refused();
    current_ = nullptr;
    return fail(u"Failure to connect.", MIC_RESULT_DEVICE_ERROR);
  }
  // Everything the open reads of the body comes from its status pages: a
  // server of an older build ended the connection before they were in the
  // shared area, and a re-connection empties them for a moment.
  if (!WaitFirstPages(*d)) {
    log::Logger().Printf(-1, "CMicDevice::MIC_OpenSub: the body's status pages did not come within %d ms.",
                         kFirstPagesWaitMs);
    devices_.Disconnect(*d);
    d->connected = 0;
    current_ = nullptr;
    return fail(u"Failure to connect.", MIC_RESULT_DEVICE_ERROR);
  }
  bodyLost_ = false;
  dataSetsRunning_ = 0;
  dataSetsWithCallback_ = 0;
  {
    std::unique_lock<std::shared_mutex> use(deviceUse_);
    held_ = devices_.Hold(index);
    current_ = d;
    SetDevice(d);
    dedicated_.SetDevice(d);
  }
  closed_ = 0;
  dedicated_.SetZTraceRequested(false);
  postedZ_ = 0x7FFFFFFF;

  // Firmware version and the unit-8 query.
  struct UnitItem {
    uint32_t unit, item;
  } queries[4] = {{0, 0}, {0, 17}, {0, 18}, {8, 0}};
  version_ = 0;
  unit8Flag_ = 0;
  for (int q = 0; q < 4; ++q) {
    DedicatedCommandParam in{};
    std::memcpy(in.command, u"GET_VERSION", sizeof u"GET_VERSION");
    in.param = reinterpret_cast<uintptr_t>(&queries[q]);
    char16_t answer[16] = {};
    const int r = dedicated_.MIC_DedicatedCommand(kCmdGetVersion, &in, answer, simulator_);
    if (q == 0 && r == 0 && answer[0]) version_ = std::atof(log::Narrow(answer + 1).c_str());
    if (q == 3 && r == 0) unit8Flag_ = 1;
  }
  if (d->controllerType == 11) {
    const char* reads[3] = {"1C08", "1C0C", "1C04"};
    const char* sets[3] = {"1408,1", "140C,1", "1404,1"};
    for (int i = 0; i < 3; ++i) {
      int32_t v = 0;
      if (GetCommandValues(reads[i], 1, &v) != 0) v = 0;
      if (v == 0) SetCommand(sets[i]);
    }
  }
  ReadAllStatus();
  AssistCameraAddress();
  // Every worker starts from the state found at open: nothing is fired for it.
  Snapshot(cbArea_, cbRecord_);
  std::memcpy(cbxArea_, cbArea_, sizeof cbxArea_);
  std::memcpy(mutArea_, cbArea_, sizeof mutArea_);
  std::memcpy(ioArea_, cbArea_, sizeof ioArea_);
  ComputeMovingStatus(cbArea_, cbRecord_, accessoryMask_, &movingWord_, &movingCount_);
  posPrevious_ = MIC_DATA{};
  MIC_DataGet_FromStatus(~uint64_t{0}, 0x3FFF, &posPrevious_, cbArea_, cbRecord_);
  keptPosition_ = 0x7FFFFFFF;
  keptPending_ = keptResend_ = 0;
  nibble82_ = 0;

  d->owner = this;
  if (!StartWorkers()) {
    CloseSub();
    return fail(u"Failure to connect.", MIC_RESULT_DEVICE_ERROR);
  }
  dsMemory_.verifyErrorMask = 0;
  if (IsWritablePtr(accessoryMask, sizeof *accessoryMask)) *accessoryMask = accessoryMask_;
  types_[100] = static_cast<uint32_t>(d->controllerType);
  scope.Print(": ACCESSORYMASK = 0x%llX", static_cast<unsigned long long>(accessoryMask_.load()));
  // The recipe engine starts every open with an empty queue and the file of this process.
  recipe_->SetDevice(d);
  // Without a log folder there is no place for the file: none is named.
  const std::string& logFolder = log::Logger().folder();
  recipe_->SetLink(&devices_, logFolder.empty() ? std::string() : logFolder + log::Logger().prefix() + "_" + "Recipe.bin");
  recipe_->OpenIoptEvent();
  recipe_->ClearSteps();
  dedicated_.OnDeviceOpened();
  return 0;
}

bool CMicDevice::FirstPagesIn(const uint8_t* area, int controllerType) {
  const int kKa7E = 11;  // the only model with page 3
  return area[kAreaPage1 + status::kBodyCode] != 0 && area[kAreaPage2 + status::kBodyCode] != 0 &&
         (controllerType != kKa7E || area[kAreaPage3 + status::kBodyCode] != 0);
}

bool CMicDevice::WaitFirstPages(COrvelDevice& d) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFirstPagesWaitMs);
  for (bool said = false;; said = true) {
    const uint64_t seen = d.InfoCount();
    uint8_t area[kDeviceAreaSize];
    d.ReadDeviceArea(area);
    if (FirstPagesIn(area, d.controllerType)) return true;
    if (!said) log::Logger().Printf(5, "CMicDevice::MIC_OpenSub: waiting for the body's status pages.");
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // Woken as the server publishes a page; the slices bound a wake-up that never comes.
    d.WaitInfoAfter(seen, static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

int CMicDevice::MIC_Close() {
  log::TraceScope scope("CMicDevice::MIC_Close");
  if (tlsLibraryThread) {
    // Closing joins the library's threads; from one of them it could never finish.
    log::Logger().Printf(-1, "CMicDevice::MIC_Close: called from a callback of the library; refused.");
    return MIC_RESULT_DEVICE_ERROR;
  }
  std::lock_guard<std::recursive_mutex> api(apiLock_);
  if (!current_.load()) return MIC_RESULT_DEVICE_ERROR;
  return CloseSub();
}

int CMicDevice::CloseSub() {
  if (closed_.exchange(1) == 1) return 0;
  ++session_;
  COrvelDevice* d = current_.load();
  dedicated_.OnDeviceClosing();
  recipe_->Stop_RcpSeq(false);
  recipe_->SetDevice(nullptr);
  types_[100] = 0;
  dataSetsRunning_ = 0;
  dataSetsWithCallback_ = 0;
  for (auto& e : devEvents_) e.Set();
  for (auto& e : waitEvents_) e.Set();
  // A worker that did not end (a host callback still running) may still use the
  // body: its object is kept until the workers have ended, whatever a refresh
  // of the device list does to its slot.
  if (!StopWorkers() && held_) lingering_.push_back(held_);
  dedicated_.ClearGeneralCallbackSp();
  if (d) {
    d->owner = nullptr;
    if (d->connected) {
      devices_.Disconnect(*d);
      d->connected = 0;
      d->currentControllerType = 0;
    }
  }
  {
    std::unique_lock<std::shared_mutex> use(deviceUse_);
    current_ = nullptr;
    SetDevice(nullptr);
    dedicated_.SetDevice(nullptr);
    held_.reset();
  }
  if (devices_.registered()) {
    devices_.StopWatch();
    devices_.UnregisterProcess();
  }
  simulator_ = 0;
  return 0;
}

void CMicDevice::OnServerEnded(bool stopped) {
  MarkLibraryThread();
  if (closed_ != 0 || bodyLost_.exchange(true)) return;
  log::Logger().Printf(-1, "CMicDevice::OnServerEnded: the server %s; the body is no longer connected.",
                       stopped ? "is stopped" : "has ended");
  // Every later status read and command sees an unavailable body, and none
  // waits on the ended server's objects.
  int32_t available = 0;
  {
    std::lock_guard<std::mutex> lock(statusCopyLock_);
    std::memcpy(area_ + kAreaAvailable, &available, sizeof available);
  }
  _Fire_DedicatedCallback(15, &available);
  dedicated_.BinaryData_CallBack(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Callbacks

namespace {

// A callback pointer the library may call later: null (switched off) or code.
// The status callback's setter checks the same way; a pointer into data or into
// nothing would be called on a library thread and end the host.
bool CallbackUsable(const void* cb, const char* setter) {
  if (!cb || IsCallablePtr(cb)) return true;
  log::Logger().Printf(-1, "%s: the callback pointer is not code. [Err.%d]", setter, MIC_RESULT_UNAVAILABLE);
  return false;
}

// A setter's store: the callback, or null with MIC_RESULT_UNAVAILABLE when the pointer is not code.
template <typename Callback>
int StoreCallback(std::atomic<Callback>& slot, Callback cb, const char* setter) {
  if (!CallbackUsable(reinterpret_cast<const void*>(cb), setter)) {
    slot = nullptr;
    return MIC_RESULT_UNAVAILABLE;
  }
  slot = cb;
  return 0;
}

}  // namespace

int CMicDevice::MIC_MetaDataCallbackSet(MIC_MetaDataCallback cb) {
  log::TraceScope scope("CMicDevice::MIC_MetaDataCallbackSet");
  auto api = LockApi();
  return StoreCallback(metaCallback_, cb, "CMicDevice::MIC_MetaDataCallbackSet");
}

int CMicDevice::MIC_DedicatedCallbackSet(MIC_DedicatedCallback cb) {
  log::TraceScope scope("CMicDevice::MIC_DedicatedCallbackSet");
  auto api = LockApi();
  return StoreCallback(dedicatedCallback_, cb, "CMicDevice::MIC_DedicatedCallbackSet");
}

int CMicDevice::MIC_GeneralCallbackSet(MIC_GeneralCallback cb) {
  log::TraceScope scope("CMicDevice::MIC_GeneralCallbackSet");
  auto api = LockApi();
  return StoreCallback(generalCallback_, cb, "CMicDevice::MIC_GeneralCallbackSet");
}

// Host callbacks run with no lock of the library held: a callback may call any
// export, from any thread, while another library thread is inside one.
void CMicDevice::_Fire_MetaDataCallback(uint64_t value) {
  MIC_MetaDataCallback cb = metaCallback_;
  if (cb && closed_ != 1) cb(value);
}

void CMicDevice::_Fire_GeneralCallback(uint32_t eventCode, uint64_t* record) {
  log::TraceScope scope("CMicDevice::_Fire_GeneralCallback", ": EventCode(%d), DataUsageMask(%llX)",
                        static_cast<int>(eventCode), static_cast<unsigned long long>(record ? *record : 0));
  if (closed_ == 1) return;
  if (MIC_GeneralCallback cb = generalCallback_) cb(eventCode, record);
  if (current_.load()) dedicated_.FireGeneralCallbackSp(eventCode, record);
}

void CMicDevice::_Fire_DedicatedCallback(uint32_t eventCode, int32_t* param) {
  log::TraceScope scope("CMicDevice::_Fire_DedicatedCallback", ": EventCode(%d), PARAM INT(%d)",
                        static_cast<int>(eventCode), param ? *param : 0);
  MIC_DedicatedCallback cb = dedicatedCallback_;
  if (cb && closed_ != 1) cb(eventCode, param);
}

// ---------------------------------------------------------------------------------------------
// Dedicated commands

int CMicDevice::MIC_DedicatedCommand(const DedicatedCommandParam* in, void* out) {
  // The name must be readable before anything can be looked up. Read once: the
  // command works on this copy, which the host cannot change under it.
  HostCall call;
  DedicatedCommandParam record;
  if (!call.ReadRecord(&record, in, sizeof record, offsetof(DedicatedCommandParam, param))) {
    log::Logger().Printf(-1, "CMicDedicatedCmd::MIC_DedicatedCommand: InParam is null, Ret = %d",
                         MIC_RESULT_MISSING_PARAM);
    return MIC_RESULT_MISSING_PARAM;
  }
  in = &record;
  size_t units = 0;
  while (units < std::size(in->command) && in->command[units] != 0) ++units;
  if (std::u16string_view(in->command, units) == kEpiLedWalkCommand) return EpiLedWalkCommand(in->param, out);
  const int id = FindDedicatedCommand(in->command);
  log::TraceScope scope("CMicDevice::MIC_DedicatedCommand");
  // Assay mode may run a data set, which takes the API lock first.
  const bool serialised = id == kCmdStopXyAsyncMove || (id >= kCmdGetIoSignal && id <= kCmdSetIoOutPulse) ||
                          id == kCmdSetAssayMode;
  std::unique_lock<std::recursive_mutex> api;
  if (serialised) {
    api = LockApi();
    if (!api.owns_lock()) return MIC_RESULT_UNAVAILABLE;
  }
  std::shared_lock<std::shared_mutex> use(deviceUse_);
  const int r = dedicated_.MIC_DedicatedCommand(id, in, out, simulator_);
  if (id == kCmdRunAfZPrint && dedicated_.ZTraceRequested()) RecordZTrace();
  return r;
}

int CMicDevice::EpiLedWalkCommand(uint64_t value, void* out) {
  log::TraceScope scope("CMicDevice::EpiLedWalkCommand", ": %llu", static_cast<unsigned long long>(value));
  if (value > 1) {
    scope.Print(": neither 1 (begins) nor 0 (ends). [Err.%d]", MIC_RESULT_OUT_OF_RANGE);
    return MIC_RESULT_OUT_OF_RANGE;
  }
  std::shared_lock<std::shared_mutex> use(deviceUse_);
  COrvelDevice* d = current_.load();
  if (!d || closed_ == 1) {
    scope.Print(": Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  bool taken = false;
  const int32_t channel = d->EpiLedWalk(value == 1, &taken);
  // The server took it or not: a host can tell an older server from a walk with no channel.
  if (!taken) return MIC_RESULT_NOT_FOUND;
  if (IsWritablePtr(out, sizeof channel)) std::memcpy(out, &channel, sizeof channel);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Data and metadata

int CMicDevice::MIC_DataSetPrepare(MIC_DATA* data, uint64_t ioTrigger, uint64_t counter) {
  log::TraceScope scope("CMicDevice::MIC_DataSetPrepare");
  if (!IsReadablePtr(data, sizeof *data)) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataSetPrepare: InParam is null, Ret = %d", MIC_RESULT_MISSING_PARAM);
    return MIC_RESULT_MISSING_PARAM;
  }
  scope.Print(": Mask=%llX, uiIOforTrigger = %llX, uiCounter = %d", static_cast<unsigned long long>(data->uiDataUsageMask),
              static_cast<unsigned long long>(ioTrigger), static_cast<int>(counter));
  if (data->uiDataUsageMask == 0) {
    recipe_->Stop_RcpSeq(true);
    return 0;
  }
  if (const uint64_t unknown = data->uiDataUsageMask & ~kKnownDataBits) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataSetPrepare: Unknown mask bits %llX. [Err.%d]",
                         static_cast<unsigned long long>(unknown), MIC_RESULT_NOT_FOUND);
    return MIC_RESULT_NOT_FOUND;
  }
  MIC_DATA copy = *data;
  {
    std::shared_lock<std::shared_mutex> use(deviceUse_);
    if (!current_.load()) {
      log::Logger().Printf(-1, "CMicDevice::MIC_DataSetPrepare: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
      return MIC_RESULT_UNAVAILABLE;
    }
    copy.uiDataUsageMask = MakeEnabledDataMask(copy.uiDataUsageMask);
  }
  return recipe_->Start_RcpSeq(copy, ioTrigger, counter);
}

int CMicDevice::MIC_DataGet(MIC_DATA* data) {
  if (!IsWritablePtr(data, sizeof *data)) return MIC_RESULT_MISSING_PARAM;
  if (data->uiDataUsageMask == 0) return 0;
  log::TraceScope scope("CMicDevice::MIC_DataGet", ": Mask=%llX", static_cast<unsigned long long>(data->uiDataUsageMask));
  if (const uint64_t unknown = data->uiDataUsageMask & ~kKnownDataBits) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataGet: Unknown mask bits %llX. [Err.%d]",
                         static_cast<unsigned long long>(unknown), MIC_RESULT_NOT_FOUND);
    return MIC_RESULT_NOT_FOUND;
  }
  std::shared_lock<std::shared_mutex> use(deviceUse_);
  if (!current_.load()) {
    log::Logger().Printf(-1, "CMicDevice::MIC_DataGet: Device is null. [Err.%d]", MIC_RESULT_UNAVAILABLE);
    return MIC_RESULT_UNAVAILABLE;
  }
  if (!IsBodyAvailable()) {
    scope.Print(": IsAvailable[FALSE]");
    return MIC_RESULT_UNAVAILABLE;
  }
  HostRead found;
  const int r = ReadFromStatus(data->uiDataUsageMask, FilterSubMask(data->uiTirfSubMask | data->uiBrisaSubMask), data,
                               nullptr, nullptr, &found);
  // Pages the server has not written are not the body's state.
  if (found.pagesMissing) scope.Print(": the body's status pages are not there yet. [Err.%d]", MIC_RESULT_UNAVAILABLE);
  // The page shows the selected epi LED channel only: a channel the server
  // has not told is not known, and is never reported as off at step 0.
  if (r != 0 || !(data->uiDataUsageMask & (MIC_DATA_MASK_EPILED_POS | MIC_DATA_MASK_EPILED_SWITCH))) return r;
  const unsigned unknown = found.unknownEpiLed;
  const unsigned logged = unknownEpiLedLogged_.exchange(unknown);
  if (unknown == 0) return 0;
  std::string channels;
  for (int k = 0; k < 4; ++k) {
    if (!(unknown & (1u << k))) continue;
    if (data->uiDataUsageMask & MIC_DATA_MASK_EPILED_POS) data->iEPI_LEDPos[k] = -1;
    if (data->uiDataUsageMask & MIC_DATA_MASK_EPILED_SWITCH) data->iEPI_LEDSwitch[k] = -1;
    channels += (channels.empty() ? "" : ", ") + std::to_string(k + 1);
  }
  if (logged != unknown)
    log::Logger().Printf(-1,
                         "CMicDevice::MIC_DataGet: epi LED channel %s not known: the server has not told them "
                         "(it learns them as it connects the body; one of an older build keeps none). [Err.%d]",
                         channels.c_str(), MIC_RESULT_UNAVAILABLE);
  return MIC_RESULT_UNAVAILABLE;
}

void CMicDevice::SetMetadataCache(const MIC_METADATA& m) {
  std::lock_guard<std::mutex> meta(metadataLock_);
  metaCache_ = m;
}

void CMicDevice::SetOpticsTables(const OpticsTables& tables) {
  std::lock_guard<std::mutex> meta(metadataLock_);
  optics_ = tables;
}

// ---------------------------------------------------------------------------------------------
// Unit conversion

namespace {

// Metadata offsets the conversions read.
constexpr size_t kMagText1 = 8004, kMagText2 = 8084, kMagTextUnits = 10;
constexpr size_t kDiaLampMin = 9408, kDiaLampMax = 9412;

int SingleBit(uint64_t mask) {
  if (mask == 0 || (mask & (mask - 1)) != 0) return -1;
  return __builtin_ctzll(mask);
}

bool PlainItem(int bit) {
  return (bit >= KA7_DATA_BIT_NOSEPIECE && bit <= KA7_DATA_BIT_ZLK_DM) || bit == KA7_DATA_BIT_ZESCAPE ||
         (bit >= KA7_DATA_BIT_BARRIER1 && bit <= KA7_DATA_BIT_DIALAMP_SWITCH) ||
         (bit >= KA7_DATA_BIT_TUBEBASE_CAMPORT && bit <= KA7_DATA_BIT_EPILED_SWITCH);
}

double MagText(const MIC_METADATA& m, size_t offset) {
  char16_t text[kMagTextUnits + 1] = {};
  std::memcpy(text, reinterpret_cast<const uint8_t*>(&m) + offset, kMagTextUnits * sizeof(char16_t));
  return std::atof(log::Narrow(text).c_str());
}

// The items of a fixed scale: the physical value is the device value times
// the factor.
struct Scale {
  int bit;
  double factor;
  const char16_t* unit;
};
constexpr Scale kScales[] = {
    {KA7_DATA_BIT_ZPOSITION, 0.01, u"um"},
    {KA7_DATA_BIT_XPOSITION, 0.1, u"um"},
    {KA7_DATA_BIT_YPOSITION, 0.1, u"um"},
    {KA7_MIC_BIT_TIRF, kTirfStepUm, u"um"},
};

const Scale* ScaleOf(int bit) {
  for (const Scale& s : kScales)
    if (s.bit == bit) return &s;
  return nullptr;
}

// The magnification changer's two steps as the body names them; 1 and 1.5
// while it has named none.
struct ZoomSteps {
  double first, second;
};
ZoomSteps ZoomStepsOf(const MIC_METADATA& m) {
  const double first = MagText(m, kMagText1), second = MagText(m, kMagText2);
  return {first == 0 ? 1.0 : first, second == 0 ? 1.5 : second};
}

}  // namespace

int CMicDevice::MIC_Convert_GetParams(uint64_t mask, double* factor, uint32_t unitLength, char16_t* unit) {
  const bool factorOk = IsWritablePtr(factor, sizeof *factor);
  if (factorOk) *factor = 1.0;
  const int bit = SingleBit(mask);
  double f = 1.0;
  const char16_t* text = u"";
  if (const Scale* scale = ScaleOf(bit)) f = scale->factor, text = scale->unit;
  else if (bit == KA7_DATA_BIT_ZOOM || bit == KA7_DATA_BIT_DIALAMP_POS || PlainItem(bit)) f = 1.0;
  else return MIC_RESULT_NOT_FOUND;
  if (factorOk) *factor = f;
  if (unitLength != 0 && IsWritablePtr(unit, static_cast<size_t>(unitLength) * sizeof(char16_t)))
    CopyMessage(unit, unitLength, text);
  return 0;
}

int CMicDevice::MIC_Convert_Dev2Phys(uint64_t mask, int32_t d, double* physical) {
  if (!IsWritablePtr(physical, sizeof *physical)) return MIC_RESULT_MISSING_PARAM;
  *physical = d;
  const int bit = SingleBit(mask);
  if (const Scale* scale = ScaleOf(bit)) *physical = d * scale->factor;
  else if (bit == KA7_DATA_BIT_DIALAMP_POS) {
    std::lock_guard<std::mutex> meta(metadataLock_);
    const int64_t lo = MetadataWord(metaCache_, kDiaLampMin), hi = MetadataWord(metaCache_, kDiaLampMax);
    const double range = static_cast<double>(hi - lo);
    *physical = range < 1 ? 0.0 : std::trunc((d - lo) / range * 100 * 10) / 10;
  } else if (bit == KA7_DATA_BIT_ZOOM) {
    std::lock_guard<std::mutex> meta(metadataLock_);
    const ZoomSteps zoom = ZoomStepsOf(metaCache_);
    *physical = d == 1 ? zoom.first : d == 2 ? zoom.second : 0.0;
  } else if (!(PlainItem(bit) || bit == KA7_MIC_BIT_BRISA)) {
    return MIC_RESULT_NOT_FOUND;
  }
  return 0;
}

int CMicDevice::MIC_Convert_Phys2Dev(uint64_t mask, double p, int32_t* deviceValue) {
  if (!IsWritablePtr(deviceValue, sizeof *deviceValue)) return MIC_RESULT_MISSING_PARAM;
  // Out-of-range doubles saturate instead of being undefined.
  auto trunc32 = [](double v) -> int32_t {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
  };
  // A scaled value is rounded to the nearest step: 0.3 / 0.1 is a hair below 3 in
  // binary floating point, and truncating it would move the stage a step short.
  auto round32 = [&](double v) { return trunc32(std::round(v)); };
  *deviceValue = trunc32(p);
  const int bit = SingleBit(mask);
  if (const Scale* scale = ScaleOf(bit)) *deviceValue = round32(p / scale->factor);
  else if (bit == KA7_DATA_BIT_DIALAMP_POS) {
    std::lock_guard<std::mutex> meta(metadataLock_);
    const int64_t lo = MetadataWord(metaCache_, kDiaLampMin), hi = MetadataWord(metaCache_, kDiaLampMax);
    const int64_t range = hi - lo;
    if (range < 1) {
      *deviceValue = 0;
    } else {
      const int64_t v = static_cast<int64_t>(trunc32(p / 100 * static_cast<double>(range) + 0.5)) + lo;
      *deviceValue = static_cast<int32_t>(std::min<int64_t>(v, hi));
    }
  } else if (bit == KA7_DATA_BIT_ZOOM) {
    std::lock_guard<std::mutex> meta(metadataLock_);
    const ZoomSteps zoom = ZoomStepsOf(metaCache_);
    *deviceValue = p == zoom.first ? 1 : p == zoom.second ? 2 : 0;
  } else if (!(PlainItem(bit) || bit == KA7_MIC_BIT_BRISA)) {
    return MIC_RESULT_NOT_FOUND;
  }
  return 0;
}

}  // namespace ka7::driver

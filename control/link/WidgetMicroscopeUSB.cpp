#include "WidgetMicroscopeUSB.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

#include "DynamicLibrary.h"
#include "Ka7UsageBits.h"
#include "LinkEnv.h"
#include "ModulePath.h"
#include "LinkParts.h"

namespace {

constexpr int kPacket = MICUsbDevice::kPacket;
constexpr int kMessageLength = 128;
constexpr int kThreadStopFirstMs = 100;
constexpr int kThreadStopLastMs = 5000;
// As the program ends, how long it waits for whatever may wait on the body in
// the library (command sides whose thread is still there, the open thread at
// a list, open or close that may wait on the server's answer to a request of
// the program's), all of them together.
constexpr int kEndingCommandsWaitMs = 500;
// The open thread at work that waits on nothing of the program's (the
// start-up's list and open, a close asked while no command side was in the
// library) ends within the library's own bounds.
constexpr int kOpenWorkEndWaitMs = 5000;
// How long JoinEarlyStart waits for the list and open under way.
constexpr int kOpenJoinMs = 60000;

std::atomic<int> g_usbCallsLeft{0};

// The library refuses a list with this result only while a server of another
// session of the user serves, and says so in these words when it refuses an
// open for it.
constexpr int32_t kListRefusedForAnotherServer = -10;
constexpr char16_t kAnotherServerRunning[] = u"Another server is running.";

// The library's data record, as far as the link reads it: the usage mask
// first, the epi LED channels' steps, selected channel and switches.
constexpr size_t kDataRecordSize = 1312;
constexpr size_t kDataOffEpiLedSteps = 128;
constexpr size_t kDataOffEpiLedSwitches = 148;
constexpr uint64_t kDataEpiLedMask = (uint64_t(1) << KA7_DATA_BIT_EPILED_UNIT) |
                                     (uint64_t(1) << KA7_DATA_BIT_EPILED_POS) |
                                     (uint64_t(1) << KA7_DATA_BIT_EPILED_SWITCH);

// The library's record of a named command: a UTF-16 name in 256 units, then
// one pointer-sized value.
struct CommandRecord {
  char16_t command[256];
  uint64_t param;
};
static_assert(sizeof(CommandRecord) == 520, "the library reads 520 bytes");

using StatusCallbackFn = void (*)(const uint8_t packet[64]);

// The channel objects the library's callback reaches. The callback runs on the
// library's thread: it takes this lock while it uses them, and a side that
// closes clears them under the lock, so no callback touches a closed side.
// The lock is never held while the library is called: the library holds its
// own callback lock around the call of MicStatusCallback.
std::mutex g_usbLock;
MICUsbCmd* g_pUsbCmd = nullptr;
MICUsbStatus* g_pUsbStatus = nullptr;
std::atomic<StatusCallbackFn> g_pfnPrevStatusCallback{nullptr};

class SemaphoreGuard {
 public:
  explicit SemaphoreGuard(QSemaphore* s) : s_(s) { s_->acquire(); }
  ~SemaphoreGuard() { s_->release(); }
  SemaphoreGuard(const SemaphoreGuard&) = delete;
  SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

 private:
  QSemaphore* s_;
};

int PageKind(const uint8_t* packet) { return packet[ka7::status::kKind] >> 4; }

}  // namespace

extern "C" void MicStatusCallback(const uint8_t packet[64]) {
  if (!packet) return;
  if (StatusCallbackFn prev = g_pfnPrevStatusCallback.load()) prev(packet);
  std::lock_guard<std::mutex> lock(g_usbLock);
  if (!g_pUsbStatus) return;
  if (packet[ka7::status::kBodyCode] != 0) {
    g_pUsbStatus->pushPacket(packet, kPacket);
    return;
  }
  // The body is lost. Closing a side calls the library and joins threads, which
  // must not happen on the library's callback thread: the GUI thread does it.
  QMetaObject::invokeMethod(g_pUsbStatus, "DeviceLost", Qt::QueuedConnection);
}

// ---- the open thread ----

// Shared by the link and its open thread, under `lock`. The thread may
// outlive the link at the program's end (left in the library): it reaches the
// link only while `link` is set.
struct UsbOpenWork {
  struct Job {
    bool close = false;  // else a list and open
    bool atStartUp = false;
    // It may wait on the server's answer to an earlier request of the
    // program's (a long move): a list and open after the start-up's, a close
    // asked while a command side was still in the library.
    bool mayWaitOnTheBody = false;
    bool simulatorAllowed = false;
    uint64_t generation = 0;
  };

  std::mutex lock;
  std::condition_variable wake;  // a job asked, or the end
  std::condition_variable idle;  // a job done, or the thread ended
  std::deque<Job> jobs;
  std::optional<Job> running;
  // Counts the link's channels: an open asked for older ones is not wanted.
  uint64_t generation = 0;
  // The start mode lets the program close the library's device.
  bool closeAllowed = true;
  // The last open's outcome, until the link takes it; a device it opened is
  // the link's to close until then.
  std::optional<EarlyOpen> opened;
  // What the thread did, for the link's log (written on the link's thread).
  QStringList notes;
  WidgetMicroscopeUSB* link = nullptr;
  bool ending = false;
  bool finished = false;
  bool left = false;  // the link went while the thread was in the library

  // With `lock` held.
  bool Busy() const { return running.has_value() || !jobs.empty(); }
  bool OpenAsked(uint64_t forGeneration) const {
    auto current = [forGeneration](const Job& job) { return !job.close && job.generation == forGeneration; };
    return (running && current(*running)) || std::any_of(jobs.begin(), jobs.end(), current);
  }

  static void Run(std::shared_ptr<UsbOpenWork> work, std::string libraryPath);
  // The jobs, until the end.
  void Serve(const MicDriverFunctions& fn);
};

void UsbOpenWork::Run(std::shared_ptr<UsbOpenWork> work, std::string libraryPath) {
  {
    // A load of its own: the channels' loads stay as they are. Without the
    // library an open finds no body, as the boot's own would.
    ka7::platform::DynamicLibrary library;
    MicDriverFunctions fn;
    if (library.Load(libraryPath) == ka7::platform::DynamicLibrary::Result::Ok) {
      fn.getDeviceList = library.Function<MicDriverFunctions::GetDeviceListFn>("MIC_GetDeviceList");
      fn.open = library.Function<MicDriverFunctions::OpenFn>("MIC_Open");
      fn.simulatorOpen = library.Function<MicDriverFunctions::OpenFn>("MIC_SimulatorOpen");
      fn.close = library.Function<MicDriverFunctions::CloseFn>("MIC_Close");
    }
    work->Serve(fn);
  }
  // Its handle of the library is let go first: a thread left in the library
  // counts as such until it has.
  std::lock_guard<std::mutex> lock(work->lock);
  work->finished = true;
  if (work->left) --g_usbCallsLeft;
  work->idle.notify_all();
}

void UsbOpenWork::Serve(const MicDriverFunctions& fn) {
  std::unique_lock<std::mutex> guard(lock);
  for (;;) {
    wake.wait(guard, [&] { return !jobs.empty() || ending; });
    if (jobs.empty()) break;
    const Job job = jobs.front();
    jobs.pop_front();
    // An open for channels that have gone is not made; a close always is.
    if (!job.close && (ending || job.generation != generation)) {
      idle.notify_all();
      continue;
    }
    running = job;
    guard.unlock();
    EarlyOpen out;
    if (job.close) {
      if (fn.close) fn.close();
    } else if (fn.getDeviceList && fn.open && fn.simulatorOpen) {
      out = ListAndOpen(fn.getDeviceList, fn.open, fn.simulatorOpen, job.simulatorAllowed);
    }
    out.atStartUp = job.atStartUp;
    guard.lock();
    running.reset();
    if (job.close) {
      notes << QStringLiteral("### MIC_Close done.");
    } else {
      if (job.atStartUp)
        notes << QStringLiteral("### MIC_GetDeviceList early start done. ret=%1").arg(out.listResult);
      if (job.generation == generation && !ending) {
        opened = out;
      } else if (out.opened() && closeAllowed && fn.close) {
        // Opened for channels that went meanwhile: closed before anything
        // asked after them is done.
        guard.unlock();
        fn.close();
        guard.lock();
        notes << QStringLiteral("### The device opened for a connection given up meanwhile is closed.")
              << QStringLiteral("### MIC_Close done.");
      }
    }
    // Posted under the lock: the link cannot go meanwhile, and Qt drops what
    // is still posted to it once it has gone.
    if (link) QMetaObject::invokeMethod(link, &WidgetMicroscopeUSB::OpenWorkDone, Qt::QueuedConnection);
    idle.notify_all();
  }
}

// ---- MICUsbDevice ----

namespace {
QString& DriverPathOverride() {
  static QString path;
  return path;
}
}  // namespace

void MICUsbDevice::SetDriverLibraryPath(const QString& absolutePath) {
  DriverPathOverride() = absolutePath.startsWith(QLatin1Char('/')) ? absolutePath : QString();
}

QString MICUsbDevice::DriverLibraryPath() {
  if (!DriverPathOverride().isEmpty()) return DriverPathOverride();
  const QString exe = QString::fromStdString(ka7::platform::ExecutablePath());
  return QFileInfo(exe).absolutePath() + QStringLiteral("/libKa7_Mic_Driver.so");
}

MICUsbDevice::MICUsbDevice(bool createUsbConnection, QObject* parent)
    : QThread(parent),
      m_bCreateUSBConnection(createUsbConnection),
      m_pLibrary(std::make_unique<ka7::platform::DynamicLibrary>()),
      m_pQueueLock(std::make_unique<QSemaphore>(1)) {
  const QString path = DriverLibraryPath();
  if (m_pLibrary->Load(path.toStdString()) == ka7::platform::DynamicLibrary::Result::Ok) {
    m_fn.getDeviceList = m_pLibrary->Function<MicDriverFunctions::GetDeviceListFn>("MIC_GetDeviceList");
    m_fn.open = m_pLibrary->Function<MicDriverFunctions::OpenFn>("MIC_Open");
    m_fn.simulatorOpen = m_pLibrary->Function<MicDriverFunctions::OpenFn>("MIC_SimulatorOpen");
    m_fn.close = m_pLibrary->Function<MicDriverFunctions::CloseFn>("MIC_Close");
    m_fn.dedicatedCommand = m_pLibrary->Function<MicDriverFunctions::DedicatedCommandFn>("MIC_DedicatedCommand");
    m_fn.dataGet = m_pLibrary->Function<MicDriverFunctions::DataGetFn>("MIC_DataGet");
  }
  if (m_fn.complete()) {
    LinkLog(QStringLiteral("### Ka7_Mic_Driver(") + path + QStringLiteral(") loaded."));
  } else {
    // Written to the log file too: without the library no body can be reached.
    LinkLog(QStringLiteral("Ka7_Mic_Driver could not be loaded from ") + path + QStringLiteral(": ") +
            QString::fromStdString(m_pLibrary->loaded() ? std::string("a function is missing") : m_pLibrary->error()));
  }
  connect(this, &MICUsbDevice::disconnected, this, &MICUsbDevice::USB_Disconnected, Qt::QueuedConnection);
}

MICUsbDevice::~MICUsbDevice() {
  CloseLibraryDevice();
  m_bClosed = true;
}

bool MICUsbDevice::Ready() const { return m_pLibrary && m_fn.complete() && m_pQueueLock; }

void MICUsbDevice::Fail(const char* text, QAbstractSocket::SocketError err) {
  m_strError = QLatin1String(text);
  emit error(err);
}

bool MICUsbDevice::ClosesLibraryDevice() const {
  const int exec = LinkExecType();
  return Ready() && m_bCreateUSBConnection && !m_bClosed && exec != 2 && exec != 3 && exec != 4;
}

bool MICUsbDevice::TakeLibraryClose() {
  const bool closes = ClosesLibraryDevice();
  m_bClosed = true;
  return closes;
}

void MICUsbDevice::CloseLibraryDevice() {
  if (!ClosesLibraryDevice()) return;
  m_fn.close();
  LinkLog(QStringLiteral("### MIC_Close done."));
}

void MICUsbDevice::USB_Disconnected() {
  CloseLibraryDevice();
  m_bClosed = true;
}

int MICUsbDevice::DedicatedCommand(const char16_t* name, uint64_t param, void* out) {
  if (!Ready()) return -1;
  CommandRecord record{};
  for (int i = 0; name[i] && i < 255; ++i) record.command[i] = name[i];
  record.param = param;
  return m_fn.dedicatedCommand(&record, out);
}

QString MICUsbDevice::ReadEpiLedChannels(EpiLedChannels& out) {
  if (!Ready() || !m_fn.dataGet) return QStringLiteral("the library has no MIC_DataGet");
  if (!m_bOpen) return QStringLiteral("no body is open");
  alignas(8) uint8_t record[kDataRecordSize] = {};
  std::memcpy(record, &kDataEpiLedMask, sizeof kDataEpiLedMask);
  const int32_t result = m_fn.dataGet(record);
  if (result != 0) return QStringLiteral("MIC_DataGet ret=%1").arg(result);
  uint64_t mask = 0;
  std::memcpy(&mask, record, sizeof mask);
  const uint64_t wanted = kDataEpiLedMask & ~(uint64_t(1) << KA7_DATA_BIT_EPILED_UNIT);
  if ((mask & wanted) != wanted)
    return QStringLiteral("MIC_DataGet reports no channel states (mask %1)").arg(mask, 0, 16);
  std::memcpy(out.steps, record + kDataOffEpiLedSteps, sizeof out.steps);
  std::memcpy(out.switches, record + kDataOffEpiLedSwitches, sizeof out.switches);
  return {};
}

int MICUsbDevice::GetSystemType() {
  int32_t type = 0;
  DedicatedCommand(u"GET_SYSTEM_TYPE", 0, &type);
  return type;
}

EarlyOpen ListAndOpen(MicDriverFunctions::GetDeviceListFn list, MicDriverFunctions::OpenFn open,
                      MicDriverFunctions::OpenFn simulatorOpen, bool simulatorAllowed) {
  EarlyOpen out;
  int32_t count = 0;
  uint32_t* types = nullptr;
  out.listResult = list(&count, &types);
  out.listed = out.listResult == 0;
  if (out.listResult == kListRefusedForAnotherServer) {
    out.refused = true;
    out.message = QString::fromUtf16(kAnotherServerRunning);
    return out;
  }
  const int32_t index = out.listed ? count - 1 : -1;
  uint64_t accessories = 0;
  char16_t message[kMessageLength] = {};
  if (index >= 0) {
    out.tried = true;
    out.result = open(index, &accessories, kMessageLength, message);
  } else if (simulatorAllowed) {
    out.tried = out.simulator = true;
    out.result = simulatorOpen(index, &accessories, kMessageLength, message);
  } else if (!out.listed) {
    // Only the library can say why it read no list: its open of the first body tells.
    out.tried = true;
    out.result = open(0, &accessories, kMessageLength, message);
  }
  if (out.tried && out.result != 0) {
    message[kMessageLength - 1] = 0;
    out.message = QString::fromUtf16(message).trimmed();
  }
  // Served by now: the body is open as after a list.
  if (!out.listed && out.tried && out.result == 0) out.listed = true;
  return out;
}

void MICUsbDevice::connectToHost(const QString&, quint16) {
  if (!Ready()) {
    // Reported at once: a missing library is a failed connection, not one that
    // waits for ever.
    LinkLog(QStringLiteral("### MICUsbDevice::connectToHost. driver library missing."));
    Fail("HostNotFoundError", QAbstractSocket::HostNotFoundError);
    return;
  }
  if (m_bOpen) {
    LinkLog(QStringLiteral("### MICUsbDevice::connectToHost. already open."));
    return;
  }
  {
    SemaphoreGuard lock(m_pQueueLock.get());
    m_iBytesAvailable = 0;
  }
  // Listed and opened while the window was built, or now: the same calls.
  const bool early = m_early.has_value();
  const EarlyOpen opened = early ? *m_early
                                 : ListAndOpen(m_fn.getDeviceList, m_fn.open, m_fn.simulatorOpen,
                                               CurrentLinkSettings().supportSimulator);
  m_early.reset();
  const bool atStartUp = early && opened.atStartUp;
  m_strOpenFailure = opened.message;
  if (opened.refused)
    LinkLog(QStringLiteral("### MIC_GetDeviceList refused. ret=%1%2: another session's server serves; no open is tried.")
                .arg(opened.listResult)
                .arg(atStartUp ? QStringLiteral(" (begun at start-up)") : QString()));
  else if (!opened.message.isEmpty())
    LinkLog(QStringLiteral("### The driver library says: ") + opened.message);
  if (!opened.listed) {
    LinkLog(QStringLiteral("### MICUsbDevice::connectToHost. host not found."));
    Fail("HostNotFoundError", QAbstractSocket::HostNotFoundError);
    return;
  }
  const int32_t result = opened.result;
  if (opened.tried)
    LinkLog(QStringLiteral("### %1 done. ret=%2%3")
                .arg(opened.simulator ? QStringLiteral("MIC_SimulatorOpen") : QStringLiteral("MIC_Open"))
                .arg(result)
                .arg(atStartUp ? QStringLiteral(" (begun at start-up)") : QString()));
  if (result == 0) {
    m_bClosed = false;
    {
      SemaphoreGuard lock(m_pQueueLock.get());
      m_sentQueue.clear();
      m_answerQueue.clear();
    }
    m_bOpen = true;
    m_bSimulator = opened.simulator;
    m_strError = QStringLiteral("Success");
    LinkLog(QStringLiteral("### MICUsbDevice::connectToHost. Success."));
    return;
  }
  LinkLog(QStringLiteral("### MICUsbDevice::connectToHost. open error=%1.").arg(result));
  Fail("SocketAddressNotAvailableError", QAbstractSocket::SocketAddressNotAvailableError);
}

void MICUsbDevice::HoldEarlyOpen(const EarlyOpen& early) {
  m_early = early;
  if (early.listed && early.result == 0) m_bClosed = false;
}

void MICUsbDevice::close() {
  if (!m_pQueueLock) return;
  SemaphoreGuard lock(m_pQueueLock.get());
  m_iBytesAvailable = 0;
  m_strError = QStringLiteral("Success");
  m_bOpen = false;
  m_sentQueue.clear();
  m_answerQueue.clear();
  m_outbox.clear();
}

int MICUsbDevice::write(const QByteArray& frame) {
  if (!Ready()) return 0;
  if (!m_bOpen) {
    Fail("ConnectionRefusedError", QAbstractSocket::ConnectionRefusedError);
    return 0;
  }
  // The library reads 64 bytes; the two past the frame are 0.
  QByteArray packet(kPacket, '\0');
  std::memcpy(packet.data(), frame.constData(), size_t(qMin<qsizetype>(frame.size(), kWire)));
  {
    SemaphoreGuard lock(m_pQueueLock.get());
    m_outbox.append(packet);
  }
  // The command side's thread hands it over; the library may wait on the body.
  pushPacket(nullptr, 0);
  return kWire;
}

MICUsbDevice::ExchangeEnd MICUsbDevice::Exchange(const uint8_t* frame, uint8_t* answer) {
  if (!Ready()) return ExchangeEnd::kNotHandedOver;
  uint8_t packet[kPacket] = {};
  std::memcpy(packet, frame, kWire);
  uint8_t sent[kPacket] = {};
  if (DedicatedCommand(u"SEND_BINARY_DATA_TO_MIC", reinterpret_cast<uintptr_t>(packet), sent) != 0)
    return ExchangeEnd::kNotHandedOver;
  {
    SemaphoreGuard lock(m_pQueueLock.get());
    m_sentQueue.append(QByteArray(reinterpret_cast<const char*>(sent), kPacket));
  }
  return ReceiveAnswer(answer) ? ExchangeEnd::kAnswered : ExchangeEnd::kNoAnswer;
}

bool MICUsbDevice::ReceiveAnswer(uint8_t* answer) {
  QByteArray sent;
  {
    SemaphoreGuard lock(m_pQueueLock.get());
    if (m_sentQueue.isEmpty()) return false;
    sent = m_sentQueue.first();
  }
  std::memset(answer, 0, kPacket);
  const bool ok =
      DedicatedCommand(u"RECIVE_BINARY_DATA_FROM_MIC", reinterpret_cast<uintptr_t>(sent.constData()), answer) == 0;
  SemaphoreGuard lock(m_pQueueLock.get());
  if (!m_sentQueue.isEmpty()) m_sentQueue.removeFirst();
  return ok;
}

int MICUsbDevice::bytesAvailable() {
  if (!Ready()) return 0;
  SemaphoreGuard lock(m_pQueueLock.get());
  return m_iBytesAvailable;
}

void MICUsbDevice::StopThread(QSemaphore* wake, std::atomic<bool>& stop) {
  if (stop.load()) return;
  stop = true;
  wake->release();
  if (!wait(kThreadStopFirstMs)) {
    stop = true;
    wake->release();
    if (!wait(kThreadStopLastMs)) LinkLog(QStringLiteral("USB channel: its thread did not end in time."));
  }
}

// ---- MICUsbCmd ----

MICUsbCmd::MICUsbCmd(bool createUsbConnection, QObject* parent)
    : MICUsbDevice(createUsbConnection, parent),
      m_pWake(std::make_unique<QSemaphore>(1)),
      m_pPutBackDone(std::make_unique<QSemaphore>(0)) {}

MICUsbCmd::~MICUsbCmd() {
  if (m_bOpen) close();
  StopThread(m_pWake.get(), m_bStop);
}

void MICUsbCmd::StopCommandThread() {
  if (m_bStop.exchange(true)) return;
  m_pWake->release();
  // A thread in the library (waiting on a body at work, or on a server that
  // went) ends when the library returns; the window does not wait for that.
  QElapsedTimer waited;
  waited.start();
  while (!wait(kThreadStopFirstMs / 4)) {
    if (m_bInLibrary) return;
    if (waited.elapsed() > kThreadStopLastMs) {
      LinkLog(QStringLiteral("USB channel: its thread did not end in time."));
      return;
    }
  }
}

void MICUsbCmd::PostFailure(ExchangeEnd end) {
  QMetaObject::invokeMethod(
      this,
      [this, end] {
        // A side closed meanwhile has ended the connection already.
        if (!m_bOpen) return;
        if (end == ExchangeEnd::kNotHandedOver)
          Fail("SocketAccessError", QAbstractSocket::SocketAccessError);
        else
          Fail("SocketResourceError", QAbstractSocket::SocketResourceError);
      },
      Qt::QueuedConnection);
}

void MICUsbCmd::connectToHost(const QString& host, quint16 port) {
  if (m_bOpen) {
    LinkLog(QStringLiteral("### MICUsbCmd::connectToHost. already open."));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(g_usbLock);
    g_pUsbCmd = this;
  }
  if (m_pQueueLock) {
    SemaphoreGuard lock(m_pQueueLock.get());
    m_iBytesAvailable = 0;
  }
  bool statusOpen = false;
  {
    std::lock_guard<std::mutex> lock(g_usbLock);
    statusOpen = g_pUsbStatus && g_pUsbStatus->isOpen();
  }
  // A device opened at start-up is this program's own open, not another's.
  if (!statusOpen && (m_early || GetSystemType() == 0)) {
    if (!m_bCreateUSBConnection) {
      LinkLog(QStringLiteral("### MICUsbCmd::connectToHost. host not found."));
      Fail("HostNotFoundError", QAbstractSocket::HostNotFoundError);
      return;
    }
    MICUsbDevice::connectToHost(host, port);
    if (!m_bOpen) {
      LinkLog(QStringLiteral("### MICUsbCmd::connectToHost. connect error."));
      return;
    }
    LinkLog(QStringLiteral("### MICUsbCmd::connectToHost. Success."));
  } else {
    LinkLog(QStringLiteral("### MICUsbCmd::connectToHost. already connect.[%1/%2/%3]")
                .arg(statusOpen ? 1 : 0)
                .arg(GetSystemType())
                .arg(LinkExecType()));
    m_bCreateUSBConnection = false;
    m_bOpen = true;
    m_strError = QStringLiteral("Success");
  }
  m_bStop = false;
  m_pWake->acquire();
  start();
  emit connected();
}

void MICUsbCmd::run() {
  m_pWake->acquire();
  if (m_bStop) return;
  for (;;) {
    // The outbox in order: one frame's answer before the next is handed over.
    for (;;) {
      QByteArray frame;
      {
        SemaphoreGuard lock(m_pQueueLock.get());
        if (m_outbox.isEmpty()) break;
        frame = m_outbox.takeFirst();
      }
      uint8_t answer[kPacket] = {};
      m_bInLibrary = true;
      const ExchangeEnd end = Exchange(reinterpret_cast<const uint8_t*>(frame.constData()), answer);
      m_bInLibrary = false;
      if (m_bStop) return;
      if (end != ExchangeEnd::kAnswered) {
        // The link resets on the failure; what waits would fail alike.
        {
          SemaphoreGuard lock(m_pQueueLock.get());
          m_outbox.clear();
        }
        PostFailure(end);
        break;
      }
      {
        SemaphoreGuard lock(m_pQueueLock.get());
        m_answerQueue.append(QByteArray(reinterpret_cast<const char*>(answer), kPacket));
        m_iBytesAvailable = kPacket;
      }
      emit readyRead();
    }
    std::optional<PutBack> putBack;
    {
      SemaphoreGuard lock(m_pQueueLock.get());
      putBack.swap(m_putBack);
    }
    if (putBack) {
      m_bInLibrary = true;
      RunPutBack(*putBack);
      m_bInLibrary = false;
      {
        SemaphoreGuard lock(m_pQueueLock.get());
        m_putBackDone = *putBack;
      }
      m_pPutBackDone->release();
      if (m_bStop) return;
    }
    bool waiting = false;
    {
      SemaphoreGuard lock(m_pQueueLock.get());
      waiting = !m_answerQueue.isEmpty();
      m_iBytesAvailable = waiting ? kPacket : 0;
    }
    if (waiting) emit readyRead();
    m_pWake->acquire();
    if (m_bStop) return;
  }
}

bool MICUsbCmd::PutBackOnThread(PutBack& job, int ms) {
  if (!Ready() || m_bStop || !isRunning()) return false;
  while (m_pPutBackDone->tryAcquire()) {
  }
  {
    SemaphoreGuard lock(m_pQueueLock.get());
    // Nothing of the queue goes out any more: the put-back is the last.
    m_outbox.clear();
    m_putBack = job;
  }
  m_pWake->release();
  const bool done = m_pPutBackDone->tryAcquire(1, std::max(ms, 0));
  SemaphoreGuard lock(m_pQueueLock.get());
  if (!done) {
    m_putBack.reset();
    return false;
  }
  job = m_putBackDone;
  return true;
}

void MICUsbCmd::RunPutBack(PutBack& job) {
  if (job.askWalk) {
    int32_t endOn = 0;
    if (DedicatedCommand(u"SET_EPI_LED_WALK", 1, &endOn) == 0 && endOn >= 1 && endOn <= 4) {
      job.walkEndsOn = endOn;
      qmc::PutBE32(job.frame + qmc::kOffArgs, uint32_t(endOn));
    }
  }
  uint8_t answer[kPacket] = {};
  job.answered = Exchange(job.frame, answer) == ExchangeEnd::kAnswered &&
                 qmc::GetBE16(answer + qmc::kOffCode) == qmc::GetBE16(job.frame + qmc::kOffCode);
  if (job.answered && job.askWalk) {
    int32_t unused = 0;
    job.endTold = DedicatedCommand(u"SET_EPI_LED_WALK", 0, &unused) == 0;
  }
}

int MICUsbCmd::read(uint8_t* dest) {
  if (!Ready()) return 0;
  int n = 0;
  {
    SemaphoreGuard lock(m_pQueueLock.get());
    if (!m_answerQueue.isEmpty()) {
      std::memcpy(dest, m_answerQueue.first().constData(), kPacket);
      m_answerQueue.removeFirst();
      n = kPacket;
    }
    if (m_answerQueue.isEmpty()) m_iBytesAvailable = 0;
  }
  m_pWake->release();
  return n;
}

void MICUsbCmd::pushPacket(const uint8_t*, int) { m_pWake->release(); }

void MICUsbCmd::close() {
  if (!m_bOpen) return;
  LinkLog(QStringLiteral("### MICUsbCmd::close... m_bCreateUSBConnection=%1.").arg(m_bCreateUSBConnection ? 1 : 0));
  MICUsbDevice::close();
  StopCommandThread();
  {
    std::lock_guard<std::mutex> lock(g_usbLock);
    if (g_pUsbCmd == this) g_pUsbCmd = nullptr;
  }
  emit disconnected();
}

// ---- MICUsbStatus ----

MICUsbStatus::MICUsbStatus(bool createUsbConnection, QObject* parent)
    : MICUsbDevice(createUsbConnection, parent), m_pWake(std::make_unique<QSemaphore>(1)) {}

MICUsbStatus::~MICUsbStatus() {
  if (m_bOpen) close();
  RestoreCallback();
  StopThread(m_pWake.get(), m_bStop);
}

void MICUsbStatus::connectToHost(const QString& host, quint16 port) {
  if (m_bOpen) {
    LinkLog(QStringLiteral("### MICUsbStatus::connectToHost. already open."));
    return;
  }
  if (m_pQueueLock) {
    SemaphoreGuard lock(m_pQueueLock.get());
    std::memset(m_counters, 0, sizeof m_counters);
    m_iPendingSignals = 0;
    m_queueLow.clear();
    m_queuePage3.clear();
    m_queueHigh.clear();
    m_iBytesAvailable = 0;
  }
  bool commandOpen = false;
  {
    std::lock_guard<std::mutex> lock(g_usbLock);
    commandOpen = g_pUsbCmd && g_pUsbCmd->isOpen();
  }
  if (!commandOpen && GetSystemType() == 0) {
    if (!m_bCreateUSBConnection) {
      LinkLog(QStringLiteral("### MICUsbStatus::connectToHost. host not found."));
      Fail("HostNotFoundError", QAbstractSocket::HostNotFoundError);
      return;
    }
    MICUsbDevice::connectToHost(host, port);
    if (!m_bOpen) {
      LinkLog(QStringLiteral("### MICUsbStatus::connectToHost. connect error."));
      return;
    }
    if (!InstallCallback()) return;
    LinkLog(QStringLiteral("### MICUsbStatus::connectToHost. Success."));
  } else {
    LinkLog(QStringLiteral("### MICUsbStatus::connectToHost. already connect.[%1/%2/%3]")
                .arg(commandOpen ? 1 : 0)
                .arg(GetSystemType())
                .arg(LinkExecType()));
    m_bCreateUSBConnection = false;
    m_bOpen = true;
    m_strError = QStringLiteral("Success");
    if (!InstallCallback()) return;
  }
  emit connected();
}

bool MICUsbStatus::InstallCallback() {
  uint64_t previous = 0;
  int r = DedicatedCommand(u"GET_STATUS_CALLBACK_FROM_MIC", 0, &previous);
  if (r != 0) {
    LinkLog(QStringLiteral("### MICUsbDevice::connectToHost. connection refused[GET_STATUS_CALLBACK_FROM_MIC]=%1.")
                .arg(r));
    Fail("ConnectionRefusedError", QAbstractSocket::ConnectionRefusedError);
    return false;
  }
  auto prev = reinterpret_cast<StatusCallbackFn>(static_cast<uintptr_t>(previous));
  // Our own callback left by another side must not call itself.
  g_pfnPrevStatusCallback = prev == &MicStatusCallback ? nullptr : prev;
  {
    std::lock_guard<std::mutex> lock(g_usbLock);
    g_pUsbStatus = this;
  }
  m_bStop = false;
  m_pWake->acquire();
  start();
  r = DedicatedCommand(u"SET_STATUS_CALLBACK_FROM_MIC", reinterpret_cast<uintptr_t>(&MicStatusCallback), nullptr);
  if (r != 0) {
    LinkLog(QStringLiteral("### MICUsbDevice::connectToHost. connection refused[SET_STATUS_CALLBACK_FROM_MIC]=%1.")
                .arg(r));
    {
      std::lock_guard<std::mutex> lock(g_usbLock);
      if (g_pUsbStatus == this) g_pUsbStatus = nullptr;
    }
    g_pfnPrevStatusCallback = nullptr;
    StopThread(m_pWake.get(), m_bStop);
    Fail("ConnectionRefusedError", QAbstractSocket::ConnectionRefusedError);
    return false;
  }
  return true;
}

void MICUsbStatus::RestoreCallback() {
  bool ours = false;
  {
    std::lock_guard<std::mutex> lock(g_usbLock);
    if (g_pUsbStatus == this) {
      g_pUsbStatus = nullptr;
      ours = true;
    }
  }
  if (!ours) return;
  const StatusCallbackFn prev = g_pfnPrevStatusCallback.exchange(nullptr);
  DedicatedCommand(u"SET_STATUS_CALLBACK_FROM_MIC", reinterpret_cast<uintptr_t>(prev), nullptr);
}

void MICUsbStatus::pushPacket(const uint8_t* packet, int length) {
  if (m_bStop || !packet || length < kPacket || !m_pQueueLock) return;
  const int kind = PageKind(packet);
  if (kind != 0) {
    const QByteArray copy(reinterpret_cast<const char*>(packet), kPacket);
    SemaphoreGuard lock(m_pQueueLock.get());
    if (kind <= 2) {
      // The newest page of its kind stands for those before it (the change
      // bytes of a page 1 come from the library's counters as it is read): a
      // window that was busy gets what the body shows now, not a backlog.
      auto same = std::find_if(m_queueLow.begin(), m_queueLow.end(), [kind](const QByteArray& queued) {
        return PageKind(reinterpret_cast<const uint8_t*>(queued.constData())) == kind;
      });
      if (same != m_queueLow.end())
        *same = copy;
      else
        m_queueLow.append(copy);
    } else {
      // Only the latest page 3 and the latest higher page matter.
      QList<QByteArray>& queue = kind == 3 ? m_queuePage3 : m_queueHigh;
      if (!queue.isEmpty()) queue.removeFirst();
      queue.append(copy);
    }
  }
  m_pWake->release();
}

void MICUsbStatus::run() {
  m_pWake->acquire();
  if (m_bStop) return;
  for (;;) {
    bool signal = false;
    {
      SemaphoreGuard lock(m_pQueueLock.get());
      m_iBytesAvailable = 0;
      if (!m_queueLow.isEmpty() || !m_queuePage3.isEmpty() || !m_queueHigh.isEmpty()) {
        m_iBytesAvailable = kPacket;
        if (m_iPendingSignals > kMaxPendingSignals) {
          m_iPendingSignals = kMaxPendingSignals;
        } else {
          ++m_iPendingSignals;
          signal = true;
        }
      }
    }
    if (signal) emit readyRead();
    m_pWake->acquire();
    if (m_bStop) return;
  }
}

int MICUsbStatus::read(uint8_t* dest) {
  if (!Ready()) return 0;
  // A page 1 at the head gets its change bytes from the library's counters,
  // read before the queue lock is taken: the library is never called under it.
  bool pageOneFirst = false;
  {
    SemaphoreGuard lock(m_pQueueLock.get());
    pageOneFirst = !m_queueLow.isEmpty() && PageKind(reinterpret_cast<const uint8_t*>(m_queueLow.first().constData())) == 1;
  }
  uint32_t counters[kCounterGroups][kCountersPerGroup] = {};
  bool countersRead = false;
  if (pageOneFirst) countersRead = DedicatedCommand(u"GET_BINARY_COUNTER_FROM_MIC", 0, counters) == 0;

  int n = 0;
  {
    SemaphoreGuard lock(m_pQueueLock.get());
    QList<QByteArray>* queue = !m_queueLow.isEmpty()     ? &m_queueLow
                               : !m_queuePage3.isEmpty() ? &m_queuePage3
                               : !m_queueHigh.isEmpty()  ? &m_queueHigh
                                                         : nullptr;
    if (queue) {
      std::memcpy(dest, queue->first().constData(), kPacket);
      n = kPacket;
      bool keep = false;
      if (PageKind(dest) == 1) {
        uint8_t change[kCounterGroups] = {};
        int differences = 0;
        if (pageOneFirst && countersRead) {
          for (int g = 0; g < kCounterGroups; ++g)
            for (int i = 0; i < kCountersPerGroup; ++i)
              if (counters[g][i] != m_counters[g][i]) {
                change[g] |= uint8_t(1u << i);
                ++differences;
              }
          if (differences) std::memcpy(m_counters, counters, sizeof m_counters);
        }
        LinkLog(QStringLiteral("### Get_USBChanged_Sta:%1,%2,%3,%4,%5,%6,%7")
                    .arg(change[0]).arg(change[1]).arg(change[2]).arg(change[3])
                    .arg(change[4]).arg(change[5]).arg(change[6]), 2);
        LinkLog(QString::asprintf("Modified status change of micusb[%02X,%02X,%02X,%02X,%02X,%02X,%02X]", change[0],
                                  change[1], change[2], change[3], change[4], change[5], change[6]),
                1);
        std::memcpy(dest + ka7::status::page1::ChangeMaskA, change, kCounterGroups);
        std::memset(dest + ka7::status::page1::ChangeMaskB, 0, ka7::status::page1::kChangeMaskGroups);
        // A changed page is read once more with no change bytes, as a body
        // sends a page after its change flags were taken.
        keep = differences > 0;
      }
      if (!keep) queue->removeFirst();
    }
    const bool more = !m_queueLow.isEmpty() || !m_queuePage3.isEmpty() || !m_queueHigh.isEmpty();
    m_iBytesAvailable = more ? kPacket : 0;
    if (m_iPendingSignals > 0) --m_iPendingSignals;
  }
  m_pWake->release();
  return n;
}

void MICUsbStatus::close() {
  if (!m_bOpen) return;
  RestoreCallback();
  LinkLog(
      QStringLiteral("### MICUsbStatus::close... m_bCreateUSBConnection=%1.").arg(m_bCreateUSBConnection ? 1 : 0));
  MICUsbDevice::close();
  StopThread(m_pWake.get(), m_bStop);
  emit disconnected();
}

void MICUsbStatus::DeviceLost() {
  LinkLog(QStringLiteral("### The driver library reports the microscope lost."));
  emit bodyLost();
  MICUsbCmd* cmd = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_usbLock);
    cmd = g_pUsbCmd;
  }
  if (cmd) cmd->close();
  close();
}

// ---- WidgetMicroscopeUSB ----

WidgetMicroscopeUSB::WidgetMicroscopeUSB() { CreateSocket(); }

WidgetMicroscopeUSB::~WidgetMicroscopeUSB() {
  LinkLog(QStringLiteral("WidgetMicroscopeUSB::~WidgetMicroscopeUSB  IN"));
  PutBackEpiLedChannel();
  m_bEnding = true;
  DeleteSocket();
  // A thread still in the library waits there on the body (a long move's
  // answer): the program does not wait for the body's work. The library
  // returns from it in time; the object of a thread that has not is left, as
  // deleting it would end the program, and so is the library's device: the
  // server lets the body go with the program.
  QElapsedTimer waited;
  waited.start();
  EndOpenWork(kEndingCommandsWaitMs);
  for (const QPointer<MICUsbCmd>& channel : std::as_const(m_endingCommands)) {
    if (!channel) continue;
    if (channel->wait(QDeadlineTimer(std::max<qint64>(0, kEndingCommandsWaitMs - waited.elapsed())))) {
      delete channel.data();
      continue;
    }
    LinkLog(QStringLiteral("USB channel: its thread is still in the driver library as the link ends; the program "
                           "does not wait for the body's answer."));
    ++g_usbCallsLeft;
    connect(channel.data(), &QThread::finished, channel.data(), [] { --g_usbCallsLeft; }, Qt::DirectConnection);
    if (channel->isFinished()) --g_usbCallsLeft;
  }
  LinkLog(QStringLiteral("WidgetMicroscopeUSB::~WidgetMicroscopeUSB  OUT"));
}

int UsbCallsLeftInLibrary() { return g_usbCallsLeft.load(); }

void WidgetMicroscopeUSB::CreateSocket() {
  m_socketStatus = new MICUsbStatus(true, this);
  m_socketCommand = new MICUsbCmd(true, this);
  connect(m_socketStatus, &MICUsbDevice::connected, this, &WidgetMicroscopeUSB::StatusSockConnected);
  connect(m_socketStatus, &MICUsbDevice::disconnected, this, &WidgetMicroscopeUSB::StatusSockDisconnected);
  connect(m_socketStatus, &MICUsbDevice::error, this, &WidgetMicroscopeUSB::StatusSockError);
  connect(m_socketStatus, &MICUsbDevice::readyRead, this, &WidgetMicroscopeUSB::StatusSockRead);
  connect(m_socketStatus, &MICUsbStatus::bodyLost, this, &WidgetMicroscopeUSB::BodyLost);
  connect(m_socketCommand, &MICUsbDevice::connected, this, &WidgetMicroscopeUSB::CommandSockConnected);
  connect(m_socketCommand, &MICUsbDevice::disconnected, this, &WidgetMicroscopeUSB::CommandSockDisconnected);
  connect(m_socketCommand, &MICUsbDevice::error, this, &WidgetMicroscopeUSB::CommandSockError);
  connect(m_socketCommand, &MICUsbDevice::readyRead, this, &WidgetMicroscopeUSB::CommandSockRead);
}

bool WidgetMicroscopeUSB::StartOpenThread() {
  if (m_openThread.joinable()) return true;
  if (!m_openWork) {
    m_openWork = std::make_shared<UsbOpenWork>();
    m_openWork->link = this;
    const int exec = LinkExecType();
    m_openWork->closeAllowed = exec != 2 && exec != 3 && exec != 4;
  }
  try {
    m_openThread = std::thread(&UsbOpenWork::Run, m_openWork, MICUsbDevice::DriverLibraryPath().toStdString());
  } catch (const std::system_error&) {
    LinkLog(QStringLiteral("USB link: no thread for the driver library's open and close; they are made on the "
                           "window's thread."));
    return false;
  }
  return true;
}

bool WidgetMicroscopeUSB::AskOpen(bool atStartUp) {
  if (m_bEnding || !StartOpenThread()) return false;
  UsbOpenWork::Job job;
  job.atStartUp = atStartUp;
  job.mayWaitOnTheBody = !atStartUp;
  job.simulatorAllowed = CurrentLinkSettings().supportSimulator;
  std::lock_guard<std::mutex> lock(m_openWork->lock);
  job.generation = m_openWork->generation;
  m_openWork->jobs.push_back(job);
  m_openWork->wake.notify_one();
  return true;
}

bool WidgetMicroscopeUSB::OpenUnderWay() const {
  if (!m_openWork) return false;
  std::lock_guard<std::mutex> lock(m_openWork->lock);
  return m_openWork->OpenAsked(m_openWork->generation);
}

std::optional<EarlyOpen> WidgetMicroscopeUSB::TakeOpened() {
  if (!m_openWork) return std::nullopt;
  std::lock_guard<std::mutex> lock(m_openWork->lock);
  if (m_openWork->OpenAsked(m_openWork->generation)) return std::nullopt;
  return std::exchange(m_openWork->opened, std::nullopt);
}

void WidgetMicroscopeUSB::DropOpens(bool closeDevice, bool closeMayWait) {
  if (!m_openWork) return;
  std::lock_guard<std::mutex> lock(m_openWork->lock);
  ++m_openWork->generation;
  const std::optional<EarlyOpen> untaken = std::exchange(m_openWork->opened, std::nullopt);
  if (untaken && untaken->opened() && m_openWork->closeAllowed) closeDevice = true;
  if (!closeDevice) return;
  UsbOpenWork::Job job;
  job.close = true;
  job.mayWaitOnTheBody = closeMayWait;
  m_openWork->jobs.push_back(job);
  m_openWork->wake.notify_one();
}

void WidgetMicroscopeUSB::LogOpenWork() {
  if (!m_openWork) return;
  QStringList notes;
  {
    std::lock_guard<std::mutex> lock(m_openWork->lock);
    notes.swap(m_openWork->notes);
  }
  for (const QString& note : std::as_const(notes)) LinkLog(note);
}

void WidgetMicroscopeUSB::OpenWorkDone() {
  LogOpenWork();
  if (!m_connectAfterOpen || OpenUnderWay()) return;
  m_connectAfterOpen = false;
  if (m_state == ebmConnecting) ConnectSocket();
}

void WidgetMicroscopeUSB::EndOpenWork(int ms) {
  if (!m_openWork) return;
  bool finished = false;
  {
    std::unique_lock<std::mutex> lock(m_openWork->lock);
    m_openWork->ending = true;
    m_openWork->wake.notify_all();
    // What is left to do: the job under way and the closes asked (the
    // opens asked are not made any more).
    bool mayWait = m_openWork->running && m_openWork->running->mayWaitOnTheBody;
    for (const UsbOpenWork::Job& job : m_openWork->jobs) mayWait = mayWait || (job.close && job.mayWaitOnTheBody);
    finished = m_openWork->idle.wait_for(lock, std::chrono::milliseconds(mayWait ? ms : kOpenWorkEndWaitMs),
                                         [&] { return m_openWork->finished; });
    m_openWork->link = nullptr;
    if (!finished) {
      m_openWork->left = true;
      ++g_usbCallsLeft;
    }
  }
  LogOpenWork();
  if (!m_openThread.joinable()) return;
  if (finished) {
    m_openThread.join();
    return;
  }
  // Waiting there on the server's answer to an earlier request of the
  // program's: the program does not wait for the body's work.
  LinkLog(QStringLiteral("USB link: its open thread is still in the driver library as the link ends; the program "
                         "does not wait for it."));
  m_openThread.detach();
}

void WidgetMicroscopeUSB::StartServerEarly() {
  if (m_openWork) {
    std::lock_guard<std::mutex> lock(m_openWork->lock);
    if (m_openWork->OpenAsked(m_openWork->generation) || m_openWork->opened) return;
  }
  LinkLog(QStringLiteral("### MIC_GetDeviceList early start."));
  // Without a thread for it the boot lists and opens itself.
  AskOpen(true);
}

void WidgetMicroscopeUSB::JoinEarlyStart() {
  if (!m_openWork) return;
  {
    std::unique_lock<std::mutex> lock(m_openWork->lock);
    m_openWork->idle.wait_for(lock, std::chrono::milliseconds(kOpenJoinMs), [&] { return !m_openWork->Busy(); });
  }
  LogOpenWork();
}

void WidgetMicroscopeUSB::DeleteSocket() {
  m_connectAfterOpen = false;
  WidgetMicroscopeBase::DeleteSocket();
  // Signals first, so that closing raises none of the slots.
  if (m_socketStatus) m_socketStatus->disconnect();
  if (m_socketCommand) m_socketCommand->disconnect();
  if (m_socketStatus && m_socketStatus->isOpen()) m_socketStatus->close();
  if (m_socketCommand && m_socketCommand->isOpen()) m_socketCommand->close();
  // What the queued disconnected() would have done: the status side joined
  // the device and closes nothing.
  if (m_socketStatus) m_socketStatus->USB_Disconnected();
  // The library's close of the device the command side opened waits for the
  // call that side's thread may still be in (a long move's answer): it is
  // made on the open thread, before any open asked after it, so that a boot
  // right after finds none open. As the link goes, a side still in the
  // library closes nothing: the server lets the body go with the program.
  bool closeDevice = false;
  if (m_socketCommand && !(m_bEnding && m_socketCommand->isRunning())) {
    if (m_socketCommand->ClosesLibraryDevice() && StartOpenThread())
      closeDevice = m_socketCommand->TakeLibraryClose();
    else
      m_socketCommand->USB_Disconnected();
  }
  bool inLibrary = m_socketCommand && m_socketCommand->isRunning();
  for (const QPointer<MICUsbCmd>& channel : std::as_const(m_endingCommands))
    inLibrary = inLibrary || (channel && channel->isRunning());
  // An open under way or not taken is for these channels: a device it opens
  // is closed alike.
  DropOpens(closeDevice, inLibrary);
  if (m_socketStatus) m_socketStatus->deleteLater();
  if (m_socketCommand) LetCommandSideEnd(m_socketCommand);
  m_socketStatus = nullptr;
  m_socketCommand = nullptr;
}

void WidgetMicroscopeUSB::LetCommandSideEnd(MICUsbCmd* channel) {
  // Its thread may still be in the library, waiting on a body that went: the
  // object goes once the thread has ended.
  connect(channel, &QThread::finished, channel, &QObject::deleteLater);
  if (!channel->isRunning()) {
    channel->deleteLater();
    return;
  }
  channel->setParent(nullptr);
  m_endingCommands.removeAll(nullptr);
  m_endingCommands.append(channel);
}

void WidgetMicroscopeUSB::ConnectSocket() {
  m_bCommandConnected = false;
  m_bStatusConnected = false;
  m_bBodyLost = false;
  if (!m_socketCommand) CreateSocket();
  // Without the library the command side fails at once, as a connection that
  // cannot be made.
  if (m_socketCommand->LibraryLoaded()) {
    std::optional<EarlyOpen> opened = TakeOpened();
    // A list the start-up could not read is worth nothing: the boot lists
    // again. A refused one is the boot's answer: listing again would be
    // refused alike.
    if (opened && opened->atStartUp && !opened->listed && !opened->refused) opened.reset();
    if (opened) {
      m_socketCommand->HoldEarlyOpen(*opened);
      // The sequence's bound runs again from here.
      if (m_state == ebmConnecting) m_timerSequence.start();
    } else if (OpenUnderWay() || AskOpen(false)) {
      // The channels connect once the library has listed and opened. That
      // may wait for the server's answer to an earlier request of the
      // program's, as long as the body works on it: the library bounds that
      // wait, and the user may cancel meanwhile.
      m_connectAfterOpen = true;
      m_timerSequence.stop();
      return;
    }
    // No thread for it: listed and opened here.
  }
  m_socketCommand->connectToHost(m_strHost, quint16(m_iCommandPort));
  // A failure has replaced the channels already.
  if (m_socketCommand && m_socketCommand->isOpen() && m_socketStatus)
    m_socketStatus->connectToHost(m_strHost, quint16(m_iStatusPort));
}

int WidgetMicroscopeUSB::Send(const uint8_t* frame, int length) {
  if (!frame || length <= 0 || length > kWire) return 1;
  if (!m_socketCommand || !m_socketCommand->isOpen()) return -1;
  LogFrame("Command", frame, length, 1);
  // Copied first: a failed write resets the link through the error signal.
  m_protocol.LoadSendFrame(frame);
  MICUsbCmd* channel = m_socketCommand;
  const int written = channel->write(QByteArray(reinterpret_cast<const char*>(frame), length));
  // A refused write has reset the link (its error signal) and reported it.
  if (written != length || channel != m_socketCommand) return 1;
  // The answer comes as the network link's does: the command thread reads it
  // once the library returns, and a failure comes as the channel's error.
  return 0;
}

void WidgetMicroscopeUSB::CommandSockRead() {
  MICUsbCmd* channel = m_socketCommand;
  if (!channel) return;
  bool failed = false;
  while (channel == m_socketCommand && channel->bytesAvailable() >= kPacket) {
    uint8_t packet[kPacket];
    if (channel->read(packet) != kPacket) break;
    m_protocol.LoadAnswerFrame(packet);
    const uint32_t client = LinkClientId();
    if (client != 0 && qmc::GetBE32(packet + qmc::kOffAnswerClientId) != client) {
      LogFrame("OtherCon", packet, kPacket, 2);
      continue;
    }
    if (CommandSockReadCore(packet) < 0) failed = true;
  }
  // A handler that already reset the link has reported it.
  if (!failed || m_state == ebmIdle) return;
  ResetConnection();
  if (!m_host) return;
  LinkLog(QStringLiteral("[[DISCON]] WidgetMicroscopeUSB::CommandSockRead"));
  m_host->MicDisconnected(3);
}

void WidgetMicroscopeUSB::BodyLost() {
  LinkLog(QStringLiteral("### The microscope is no longer connected."));
  m_bBodyLost = true;
}

void WidgetMicroscopeUSB::ChannelClosed(const char* where) {
  m_bBodyLost = false;
  GiveUp(where, kLostBodyReason);
}

void WidgetMicroscopeUSB::CommandSockDisconnected() {
  if (!m_bBodyLost) {
    WidgetMicroscopeBase::CommandSockDisconnected();
    return;
  }
  LinkLog(QStringLiteral("CommandSock: disconnected."));
  ChannelClosed("CommandSockDisconnected");
}

void WidgetMicroscopeUSB::StatusSockDisconnected() {
  WidgetMicroscopeBase::StatusSockDisconnected();
  // Without status pages the link cannot follow the body: the connection ends.
  if (m_state < ebmConnecting || m_state > ebmConnected) return;
  if (m_bBodyLost) {
    ChannelClosed("StatusSockDisconnected");
    return;
  }
  ResetConnection();
  if (!m_host) return;
  LinkLog(QStringLiteral("[[DISCON]] WidgetMicroscopeUSB::StatusSockDisconnected"));
  m_host->MicDisconnected(0);
}

void WidgetMicroscopeUSB::StatusSockRead() {
  MICUsbStatus* channel = m_socketStatus;
  if (!channel) return;
  while (channel == m_socketStatus && channel->bytesAvailable() >= kPacket) {
    uint8_t page[kPacket];
    if (channel->read(page) != kPacket) break;
    HandleStatusPacket(page);
  }
}

void WidgetMicroscopeUSB::CommandSockError() {
  const QString error = m_socketCommand ? m_socketCommand->errorString() : QString();
  LinkLog(QStringLiteral("CommandSock: Sock error >> ") + error);
  // The library's own words on a failed open go with the report.
  m_strFailureReason = m_socketCommand ? m_socketCommand->openFailure() : QString();
  // A frame that cannot go through to a connected body: the body is lost
  // under the program (its server ended, its cable pulled), and said so.
  const bool lostBody = m_state == ebmConnected;
  m_bStatusConnected = false;
  m_bLinkError = true;
  ResetConnection();
  if (m_host) {
    LinkLog(QStringLiteral("[[DISCON]] WidgetMicroscopeUSB::CommandSockError"));
    m_host->MicDisconnected(lostBody ? MicLinkHost::kBodyLost : 2);
  }
  Emit(QStringLiteral("Command socket connection error has occurred. ") + error, 1);
}

void WidgetMicroscopeUSB::StatusSockError() {
  const QString error = m_socketStatus ? m_socketStatus->errorString() : QString();
  LinkLog(QStringLiteral("StatusSock: Sock error >> ") + error);
  Emit(QStringLiteral("Status socket connection error has occurred. ") + error, 1);
}

bool WidgetMicroscopeUSB::IsSimulatedBody() const { return m_socketCommand && m_socketCommand->openedSimulator(); }

bool WidgetMicroscopeUSB::TakeEpiLedChannels() {
  EpiLedChannels channels;
  QString why = m_socketCommand ? m_socketCommand->ReadEpiLedChannels(channels) : QStringLiteral("no command side");
  if (why.isEmpty() && !m_protocol.TakeEpiLedChannels(channels.steps, channels.switches))
    why = QStringLiteral("a value out of range");
  if (!why.isEmpty()) {
    LinkLog(QStringLiteral("The driver library gives no states of the epi LED channels (%1): each channel is "
                           "selected in turn to read it.")
                .arg(why));
    return false;
  }
  LinkLog(QStringLiteral("Epi LED channels from the driver library, step/switch: %1/%2 %3/%4 %5/%6 %7/%8; the body "
                         "stays on its channel.")
              .arg(channels.steps[0]).arg(channels.switches[0]).arg(channels.steps[1]).arg(channels.switches[1])
              .arg(channels.steps[2]).arg(channels.switches[2]).arg(channels.steps[3]).arg(channels.switches[3]));
  return true;
}

bool WidgetMicroscopeUSB::SendAndAwaitAnswer(const uint8_t* frame, int) {
  MICUsbCmd* channel = m_socketCommand;
  if (!frame || !channel || !channel->isOpen()) return false;
  // Nothing is reported: a failure's error signal would reset the link.
  const QSignalBlocker blocker(channel);
  LogFrame("Command", frame, kWire, 1);
  // As the link ends: the frame goes past the outbox, and the library hands
  // it over and fetches its answer before it returns, within its own bound.
  uint8_t answer[kPacket] = {};
  if (channel->Exchange(frame, answer) != MICUsbDevice::ExchangeEnd::kAnswered ||
      qmc::GetBE16(answer + qmc::kOffCode) != qmc::GetBE16(frame + qmc::kOffCode))
    return false;
  LogFrame((answer[qmc::kOffKind] >> 4) == qmc::kKindAcknowledged ? "[ACK]" : "[NACK]", answer, kWire, 1);
  return true;
}

bool WidgetMicroscopeUSB::PutBackAndAwaitAnswer(uint8_t* frame, int* channel, bool told, int ms) {
  MICUsbCmd* side = m_socketCommand;
  if (!frame || !side || !side->isOpen()) return false;
  MICUsbCmd::PutBack job;
  std::memcpy(job.frame, frame, kWire);
  job.askWalk = told;
  LogFrame("Command", frame, kWire, 1);
  if (!side->PutBackOnThread(job, ms)) return false;
  if (told && job.walkEndsOn == 0)
    LinkLog(QStringLiteral("The server does not say which channel the walk over the epi LED channels ends on: the "
                           "channel the walk found is selected."));
  if (job.walkEndsOn != 0) *channel = job.walkEndsOn;
  if (job.answered && told)
    LinkLog(job.endTold ? QStringLiteral("Epi LED walk's end told to the server.")
                        : QStringLiteral("The server did not take the epi LED walk's end."),
            2);
  return job.answered;
}

int WidgetMicroscopeUSB::TellEpiLedWalk(bool begin) {
  MICUsbCmd* channel = m_socketCommand;
  if (!channel || !channel->isOpen()) return -1;
  int32_t endOn = 0;
  const int r = channel->DedicatedCommand(u"SET_EPI_LED_WALK", begin ? 1 : 0, &endOn);
  if (r != 0) {
    // An older library or server: the walk goes as before.
    if (!std::exchange(m_bEpiWalkRefusalSaid, true))
      LinkLog(QStringLiteral("The driver library does not take SET_EPI_LED_WALK (ret=%1): should the program end in "
                             "a walk over the epi LED channels, nobody selects the channel it found again.")
                  .arg(r));
    return -1;
  }
  if (begin)
    LinkLog(QStringLiteral("Epi LED walk told to the server; it ends on channel %1.").arg(endOn), 2);
  else
    LinkLog(QStringLiteral("Epi LED walk's end told to the server."), 2);
  return begin && endOn >= 1 && endOn <= 4 ? endOn : 0;
}

bool WidgetMicroscopeUSB::ConnectAndGetCameraAddress(QString& address) {
  LinkLog(QStringLiteral("### ConnectAndGetCameraAddress: start... "));
  bool ok = false;
  MICUsbCmd* linkCommand = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_usbLock);
    linkCommand = g_pUsbCmd;
  }
  {
    MICUsbCmd probe(true, nullptr);
    probe.connectToHost(QString(), 0);
    if (probe.isOpen()) {
      uint8_t frame[kPacket] = {};
      if (m_protocol.MakeCameraAddressQuery({frame, 1}) == 1) {
        m_protocol.LoadSendFrame(frame);
        uint8_t answer[kPacket] = {};
        {
          if (probe.Exchange(frame, answer) == MICUsbDevice::ExchangeEnd::kAnswered) {
            m_protocol.LoadAnswerFrame(answer);
            if (ResponseAckCheck(answer) == 0) {
              m_protocol.ParseResponse();
              address = m_protocol.sDedicated.sAssistCameraMAC;
              m_protocol.sDedicated.uiDedicatedUsageMask = 0;
              LinkLog(QStringLiteral("### ConnectAndGetCameraAddress: get ") + address);
              ok = true;
            }
          }
        }
      }
      probe.close();
    }
  }
  // The probe stood in for the link's command side; a lost body must still
  // close the link's own.
  {
    std::lock_guard<std::mutex> lock(g_usbLock);
    if (!g_pUsbCmd && linkCommand && linkCommand == m_socketCommand && linkCommand->isOpen()) g_pUsbCmd = linkCommand;
  }
  LinkLog(QStringLiteral("### ConnectAndGetCameraAddress: finished."));
  return ok;
}

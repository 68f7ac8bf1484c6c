/*
 * Carries camera control requests to a socket on one thread and sends periodic keep-alive requests
 * from a second. A signal of UdpSocketWithHB blocks its caller while the worker's slot of the same
 * purpose runs on the socket thread and hands back the result. InitSocket has to come before the
 * other requests, which until then fail with false, 0 or -1. The heartbeat loop occupies its
 * thread for as long as it runs, so it is steered by atomic flags and a condition variable, not by
 * queued events.
 */
#include "UdpSocketWithHB.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>

#include "AppConfig.h"
#include "CamLog.h"
#include "GigECamApi.h"
#include "UdpSocket.h"

namespace {

// A thread that does not end in this time is left alone (and logged) rather
// than destroyed while it runs.
constexpr int kThreadStopWaitMs = 10000;

// quit() ends only the event loop; a slot still running has to return first, so the heartbeat loop
// must be told to stop before this is called. False means the thread is still running after the
// wait.
bool StopThread(QThread* thread, const char* what) {
  thread->quit();
  if (thread->wait(QDeadlineTimer(kThreadStopWaitMs))) return true;
  camlog::Write(camlog::Format("[[CCC]] UdpSocketWithHB %s thread did not end", what), 1);
  return false;
}

}  // namespace

// ---- UdpSocketThread ----

UdpSocketThread::~UdpSocketThread() = default;

void UdpSocketThread::SlotsInitSocket() {
  // The old socket goes first: with the assignment alone, the new one would be built while the old
  // still existed.
  socket_.reset();
  socket_ = std::make_unique<UdpSocket>();
}

void UdpSocketThread::SlotsSetStreamingEnabule(bool enable) {
  if (socket_) socket_->SetStreamingEnabule(enable);
}

// False stands for both a missing socket and a failed call; callers cannot tell them apart.
bool UdpSocketThread::SlotsSetIpAddress(quint8* ip_address) { return socket_ && socket_->SetIpAddress(ip_address); }

ushort UdpSocketThread::SlotsGetReceivePort() { return socket_ ? socket_->GetReceivePort() : 0; }

bool UdpSocketThread::SlotsSetDeviceDiscovery() { return socket_ && socket_->SetDeviceDiscovery(); }

bool UdpSocketThread::SlotsGetDeviceDiscovery(QByteArray* datagram) {
  return socket_ && socket_->GetDeviceDiscovery(datagram);
}

void UdpSocketThread::SlotsSetDirectAddress(ushort length, int address) {
  if (socket_) socket_->SetDirectAddress(length, static_cast<uint>(address));
}

bool UdpSocketThread::SlotsGetDirectAddress(QByteArray* datagram) {
  return socket_ && socket_->GetDirectAddress(datagram);
}

bool UdpSocketThread::SlotsReadDirectAddress(ushort length, int address, QByteArray* datagram) {
  if (!socket_) return false;
  // The cast keeps the bit pattern: an address from 0x80000000 up arrives as a negative int and
  // becomes itself again, -1 giving 0xFFFFFFFF.
  socket_->SetDirectAddress(length, static_cast<uint>(address));
  return socket_->GetDirectAddress(datagram);
}

void UdpSocketThread::SlotsSetRegisterData(QString name, quint8 kind, QString address, uint length,
                                           uint miscellaneous) {
  if (socket_) socket_->SetRegisterData(name, kind, address, length, miscellaneous);
}

// In this and the register slots below, -1 means InitSocket has not run.
CAM_API_STATUS UdpSocketThread::SlotsSetRegB(QString name, bool enable, int bit) {
  return socket_ ? socket_->SetRegB(name, enable, bit) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsSetRegI8(QString name, quint8 data) {
  return socket_ ? socket_->SetRegI8(name, data) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsSetRegI16(QString name, quint16 data) {
  return socket_ ? socket_->SetRegI16(name, data) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsSetRegI32(QString name, quint32 data, int append_address) {
  return socket_ ? socket_->SetRegI32(name, data, append_address) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsSetRegF(QString name, float data) {
  return socket_ ? socket_->SetRegF(name, data) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsSetRegA(QString name, QByteArray data) {
  return socket_ ? socket_->SetRegA(name, data) : -1;
}
// The getters write through pointers into the caller's variables. That works across threads
// because the blocking connection holds the caller until the slot returns. Without a socket the
// variables keep their old values.
CAM_API_STATUS UdpSocketThread::SlotsGetRegB(QString name, bool* enable, int bit) {
  return socket_ ? socket_->GetRegB(name, enable, bit) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsGetRegI8(QString name, quint8* data, int offset) {
  return socket_ ? socket_->GetRegI8(name, data, offset) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsGetRegI16(QString name, quint16* data, int offset) {
  return socket_ ? socket_->GetRegI16(name, data, offset) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsGetRegI32(QString name, quint32* data, int append_address) {
  return socket_ ? socket_->GetRegI32(name, data, append_address) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsGetRegF(QString name, float* data) {
  return socket_ ? socket_->GetRegF(name, data) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsGetRegS(QString name, QString* data) {
  return socket_ ? socket_->GetRegS(name, data) : -1;
}
CAM_API_STATUS UdpSocketThread::SlotsGetRegA(QString name, QByteArray* data) {
  return socket_ ? socket_->GetRegA(name, data) : -1;
}

bool UdpSocketThread::SlotsTipping(quint8* address, ushort port) {
  return socket_ && socket_->Tipping(address, port);
}

// ---- HeartBeatLoop ----

void HeartBeatLoop::SlotsSetIsHeartBeat(bool is_on_off) {
  // Stored before the wake-up, so that the woken loop already reads the new value.
  heartbeatOn_ = is_on_off;
  Wake();
}

// Final for this object: the flag is not cleared again, and a loop started later ends before its
// first beat.
void HeartBeatLoop::RequestStop() {
  stopRequested_ = true;
  Wake();
}

void HeartBeatLoop::Wake() {
  {
    // Setting the flag under the mutex closes the gap between the loop's test of it and its going
    // to sleep; a notification falling in that gap would be lost.
    std::lock_guard lock(wakeMutex_);
    wakeRequested_ = true;
  }
  woken_.notify_all();
}

// The first beat comes one full interval after the start. With 2500 ms the loop naps about 1000,
// 1000 and 500 ms, testing its end conditions between naps, then sends. The interval must be above
// 0, or no nap separates the beats.
void HeartBeatLoop::SlotsHeartBeatLoop(ulong interval_msec) {
  camlog::Write(QStringLiteral("[[CCC]] HeartBeat Loop IN"), 2);
  QElapsedTimer clock;
  clock.start();
  while (GigECamApi::_is_camera_open && !stopRequested_) {
    // Signed on purpose: 1200 ms elapsed of 1000 gives -200, a beat overdue, where an unsigned
    // difference would wrap to a huge wait.
    const qint64 due = static_cast<qint64>(interval_msec) - clock.elapsed();
    if (due > 0) {
      // Polling every few ms would cost a wake-up each time for nothing.
      std::unique_lock lock(wakeMutex_);
      woken_.wait_for(lock, std::chrono::milliseconds(std::min<qint64>(due, kLongestNapMs)),
                      [this] { return wakeRequested_; });
      // A wake-up sends no beat by itself; the loop goes back to test its flags and work out the
      // remaining time.
      wakeRequested_ = false;
      continue;
    }
    // Restarted before the requests, so their duration counts toward the next interval and beats
    // are spaced from start to start.
    clock.restart();
    ++beatsDue_;
    // The clock has already restarted, so switching the beats on takes effect at the next due
    // time, not at once.
    if (!heartbeatOn_) continue;
    camlog::Write(QStringLiteral("[[CCC]] HeartBeat send"), 2);
    // Reading the control privilege is the keep-alive every GigE Vision camera
    // counts; some count nothing else.
    quint32 privilege = 0;
    const CAM_API_STATUS ccp = GigECamApi::CamGetAccessPrivilege(&privilege);
    if (ccp != 0)
      camlog::Write(QStringLiteral("[[CCC]] HeartBeat GetAccessPrivilege error!  ret=") + QString::number(ccp, 16), 1);
    // Type 0 adds the version read, 1 adds the gain write, and any other value adds both.
    const int type = g_appConfig.testCamHeartbeatType;
    if (type != 1) {
      float version = 0.0f;
      const CAM_API_STATUS ret = GigECamApi::GetVersion(&version);
      if (ret != 0 || version == 0.0f)
        camlog::Write(QStringLiteral("[[CCC]] HeartBeat GetVersion error!  ret=") + QString::number(ret, 16) +
                          QStringLiteral(" ver=") + QString::number(version, 'g', 6),
                      1);
    }
    if (type != 0) {
      const CAM_API_STATUS ret = GigECamApi::SetCamGain(5.0f);
      if (ret != 0)
        camlog::Write(QStringLiteral("[[CCC]] HeartBeat SetCamGain error!  ret=") + QString::number(ret, 16), 1);
    }
  }
  camlog::Write(QStringLiteral("[[CCC]] HeartBeat Loop OUT"), 2);
}

// ---- UdpSocketWithHB ----

QThread::Priority UdpSocketWithHB::HeartBeatPriorityFor(int setting) {
  // QThread numbers its priorities from 0 (idle) to 6 (time critical). A setting of -1 or 9 would
  // name none of these and falls back to inheriting.
  return (setting >= 0 && setting <= 6) ? static_cast<QThread::Priority>(setting) : QThread::InheritPriority;
}

UdpSocketWithHB::UdpSocketWithHB(QObject* parent)
    : QObject(parent),
      socketThread_(new QThread(this)),
      heartbeatThread_(new QThread(this)),
      worker_(new UdpSocketThread),
      heartbeat_(new HeartBeatLoop) {
  // Named for profilers and the stream benchmark's per-thread figures.
  socketThread_->setObjectName(QStringLiteral("GvcpSocket"));
  heartbeatThread_->setObjectName(QStringLiteral("GvcpHeartbeat"));
  // Both objects are made without a parent, since Qt refuses to move an object that has one to
  // another thread.
  worker_->moveToThread(socketThread_);
  heartbeat_->moveToThread(heartbeatThread_);
  // Qt still handles deferred deletions when a thread finishes, so each object dies on its own
  // thread, the socket with its worker. Once a thread has ended, the pointer to its object is
  // dangling.
  connect(socketThread_, &QThread::finished, worker_, &QObject::deleteLater);
  connect(heartbeatThread_, &QThread::finished, heartbeat_, &QObject::deleteLater);

  constexpr auto kBlocking = Qt::BlockingQueuedConnection;
  auto* w = worker_;
  using W = UdpSocketThread;
  using S = UdpSocketWithHB;
  connect(this, &S::SetStreamingEnabule, w, &W::SlotsSetStreamingEnabule, kBlocking);
  connect(this, &S::SetIpAddress, w, &W::SlotsSetIpAddress, kBlocking);
  connect(this, &S::GetReceivePort, w, &W::SlotsGetReceivePort, kBlocking);
  connect(this, &S::SetDeviceDiscovery, w, &W::SlotsSetDeviceDiscovery, kBlocking);
  connect(this, &S::GetDeviceDiscovery, w, &W::SlotsGetDeviceDiscovery, kBlocking);
  connect(this, &S::SetDirectAddress, w, &W::SlotsSetDirectAddress, kBlocking);
  connect(this, &S::GetDirectAddress, w, &W::SlotsGetDirectAddress, kBlocking);
  connect(this, &S::ReadDirectAddress, w, &W::SlotsReadDirectAddress, kBlocking);
  connect(this, &S::SetRegisterData, w, &W::SlotsSetRegisterData, kBlocking);
  connect(this, &S::SetRegB, w, &W::SlotsSetRegB, kBlocking);
  connect(this, &S::SetRegI8, w, &W::SlotsSetRegI8, kBlocking);
  connect(this, &S::SetRegI16, w, &W::SlotsSetRegI16, kBlocking);
  connect(this, &S::SetRegI32, w, &W::SlotsSetRegI32, kBlocking);
  connect(this, &S::SetRegF, w, &W::SlotsSetRegF, kBlocking);
  connect(this, &S::SetRegA, w, &W::SlotsSetRegA, kBlocking);
  connect(this, &S::GetRegB, w, &W::SlotsGetRegB, kBlocking);
  connect(this, &S::GetRegI8, w, &W::SlotsGetRegI8, kBlocking);
  connect(this, &S::GetRegI16, w, &W::SlotsGetRegI16, kBlocking);
  connect(this, &S::GetRegI32, w, &W::SlotsGetRegI32, kBlocking);
  connect(this, &S::GetRegF, w, &W::SlotsGetRegF, kBlocking);
  connect(this, &S::GetRegS, w, &W::SlotsGetRegS, kBlocking);
  connect(this, &S::GetRegA, w, &W::SlotsGetRegA, kBlocking);
  connect(this, &S::InitSocket, w, &W::SlotsInitSocket, kBlocking);
  connect(this, &S::Tipping, w, &W::SlotsTipping, kBlocking);
  // Queued, so the emitter returns at once while the loop runs on. A second start during a running
  // loop waits in the queue until that loop ends.
  connect(this, &S::HeartBeatStart, heartbeat_, &HeartBeatLoop::SlotsHeartBeatLoop, Qt::QueuedConnection);
  // Direct, so the slot runs on the emitter's thread; a queued call would not be handled before
  // the loop it is meant to influence had ended.
  connect(this, &S::SetIsHeartBeat, heartbeat_, &HeartBeatLoop::SlotsSetIsHeartBeat, Qt::DirectConnection);

  socketThread_->start(QThread::InheritPriority);
  heartbeatThread_->start(HeartBeatPriorityFor(g_appConfig.testCamHeartbeatPriority));
}

UdpSocketWithHB::~UdpSocketWithHB() {
  // The heartbeat ends first: its beats are blocking calls into the socket
  // thread, which must still be running to answer them.
  heartbeat_->RequestStop();
  const bool heartbeatEnded = StopThread(heartbeatThread_, "heartbeat");
  const bool socketEnded = StopThread(socketThread_, "socket");
  // A thread still running must not be destroyed; it is left to the process.
  if (!heartbeatEnded) heartbeatThread_->setParent(nullptr);
  // Detached, the thread is no longer among the children that QObject's destructor deletes;
  // destroying a running QThread aborts the process.
  if (!socketEnded) socketThread_->setParent(nullptr);
}

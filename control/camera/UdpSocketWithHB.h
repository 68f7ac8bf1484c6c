#pragma once
// The control socket on a thread of its own, and the heartbeat that keeps the
// camera's control session alive from a second thread. Every socket operation
// is a signal with a blocking queued connection to the socket thread, so a
// caller on any other thread gets the result back and transactions never
// overlap. Never emit a socket operation from the socket thread itself.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "CameraTypes.h"

#include "UdpSocket.h"

// Lives on the socket thread and owns the control socket.
class UdpSocketThread : public QObject {
  Q_OBJECT
 public:
  UdpSocketThread() = default;
  ~UdpSocketThread() override;

 public slots:
  void SlotsInitSocket();
  void SlotsSetStreamingEnabule(bool enable);
  bool SlotsSetIpAddress(quint8* ip_address);
  ushort SlotsGetReceivePort();
  bool SlotsSetDeviceDiscovery();
  bool SlotsGetDeviceDiscovery(QByteArray* datagram);
  void SlotsSetDirectAddress(ushort length, int address);
  bool SlotsGetDirectAddress(QByteArray* datagram);
  bool SlotsReadDirectAddress(ushort length, int address, QByteArray* datagram);
  void SlotsSetRegisterData(QString name, quint8 kind, QString address, uint length, uint miscellaneous);
  CAM_API_STATUS SlotsSetRegB(QString name, bool enable, int bit);
  CAM_API_STATUS SlotsSetRegI8(QString name, quint8 data);
  CAM_API_STATUS SlotsSetRegI16(QString name, quint16 data);
  CAM_API_STATUS SlotsSetRegI32(QString name, quint32 data, int append_address);
  CAM_API_STATUS SlotsSetRegF(QString name, float data);
  CAM_API_STATUS SlotsSetRegA(QString name, QByteArray data);
  CAM_API_STATUS SlotsGetRegB(QString name, bool* enable, int bit);
  CAM_API_STATUS SlotsGetRegI8(QString name, quint8* data, int offset);
  CAM_API_STATUS SlotsGetRegI16(QString name, quint16* data, int offset);
  CAM_API_STATUS SlotsGetRegI32(QString name, quint32* data, int append_address);
  CAM_API_STATUS SlotsGetRegF(QString name, float* data);
  CAM_API_STATUS SlotsGetRegS(QString name, QString* data);
  CAM_API_STATUS SlotsGetRegA(QString name, QByteArray* data);
  bool SlotsTipping(quint8* address, ushort port);

 private:
  std::unique_ptr<UdpSocket> socket_;
};

// Lives on the heartbeat thread.
class HeartBeatLoop : public QObject {
  Q_OBJECT
 public:
  HeartBeatLoop() = default;
  bool IsHeartBeatOn() const { return heartbeatOn_; }
  // Ends a running loop at once, also while the camera stays open.
  void RequestStop();
  // Between beats the loop sleeps until the next one is due, woken at once by
  // a stop or a switch of the beats (the camera's close switches them off);
  // a camera-open flag cleared without either is seen after this long.
  static constexpr int kLongestNapMs = 1000;
  // Beats that came due, sent or (with the beats off) passed over.
  quint64 BeatsDue() const { return beatsDue_; }

 public slots:
  void SlotsHeartBeatLoop(ulong interval_msec);
  void SlotsSetIsHeartBeat(bool is_on_off);

 private:
  void Wake();

  std::atomic<bool> heartbeatOn_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<quint64> beatsDue_{0};
  std::mutex wakeMutex_;
  std::condition_variable woken_;
  bool wakeRequested_ = false;  // under wakeMutex_
};

class UdpSocketWithHB : public QObject {
  Q_OBJECT
 public:
  explicit UdpSocketWithHB(QObject* parent = nullptr);
  ~UdpSocketWithHB() override;

  bool IsHeartBeatOn() const { return heartbeat_->IsHeartBeatOn(); }
  quint64 HeartBeatsDue() const { return heartbeat_->BeatsDue(); }
  QThread::Priority HeartBeatThreadPriority() const { return heartbeatThread_->priority(); }
  // The priority TEST/CAM_HEARTBEAT_PRIORITY asks for: 0..6 as they are, else inherit.
  static QThread::Priority HeartBeatPriorityFor(int setting);

 signals:
  void SetStreamingEnabule(bool Enable);
  bool SetIpAddress(quint8* ip_address);
  ushort GetReceivePort();
  bool SetDeviceDiscovery();
  bool GetDeviceDiscovery(QByteArray* datagram);
  void SetDirectAddress(ushort length, int address);
  bool GetDirectAddress(QByteArray* datagram);
  // SetDirectAddress and GetDirectAddress as one transaction: no other
  // caller's request (a heartbeat's) comes between them to take the answer.
  bool ReadDirectAddress(ushort length, int address, QByteArray* datagram);
  void SetRegisterData(QString name, quint8 kind, QString address, uint length, uint miscellaneous);
  CAM_API_STATUS SetRegB(QString name, bool enable, int bit);
  CAM_API_STATUS SetRegI8(QString name, quint8 data);
  CAM_API_STATUS SetRegI16(QString name, quint16 data);
  CAM_API_STATUS SetRegI32(QString name, quint32 data, int append_address);
  CAM_API_STATUS SetRegF(QString name, float data);
  CAM_API_STATUS SetRegA(QString name, QByteArray data);
  CAM_API_STATUS GetRegB(QString name, bool* enable, int bit);
  CAM_API_STATUS GetRegI8(QString name, quint8* data, int offset);
  CAM_API_STATUS GetRegI16(QString name, quint16* data, int offset);
  CAM_API_STATUS GetRegI32(QString name, quint32* data, int append_address);
  CAM_API_STATUS GetRegF(QString name, float* data);
  CAM_API_STATUS GetRegS(QString name, QString* data);
  CAM_API_STATUS GetRegA(QString name, QByteArray* data);
  void HeartBeatStart(ulong interval);
  void SetIsHeartBeat(bool isOnOff);
  void InitSocket();
  bool Tipping(quint8* address, ushort port);

 private:
  QThread* socketThread_;
  QThread* heartbeatThread_;
  UdpSocketThread* worker_;
  HeartBeatLoop* heartbeat_;
};

#pragma once
// The link through the driver library: the body (or the simulated body) is
// reached through "libKa7_Mic_Driver.so", loaded by absolute path from the
// program's own folder. Two channel objects stand where the network link has
// its sockets: MICUsbCmd's thread hands each frame of its outbox to the library
// and fetches its answer (the library returns a motion's answer only once the
// body has ended it), MICUsbStatus receives the status pages that the library's
// callback delivers on the library's own thread. The GUI thread only puts
// frames in the outbox and reads what the threads announce: it never waits on
// the body, as with the network link's sockets. The library's list, open and
// close of a connection, which wait for the server's answer to an earlier
// request of this program, run on a thread of the link's own as well.
#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "WidgetMicroscopeBase.h"

namespace ka7::platform {
class DynamicLibrary;
}

// The functions of the driver library the link uses, bound by name: five it
// needs, and the data read, without which the link reads the epi LED
// channels by selecting each.
struct MicDriverFunctions {
  using GetDeviceListFn = int32_t (*)(int32_t* count, uint32_t** controllerTypes);
  using OpenFn = int32_t (*)(int32_t index, uint64_t* accessoryMask, uint32_t messageLength, char16_t* message);
  using CloseFn = int32_t (*)();
  using DedicatedCommandFn = int32_t (*)(void* in, void* out);
  // The library's data record (1312 bytes, see MICUsbDevice::ReadEpiLedChannels).
  using DataGetFn = int32_t (*)(void* record);

  GetDeviceListFn getDeviceList = nullptr;
  OpenFn open = nullptr;
  OpenFn simulatorOpen = nullptr;
  CloseFn close = nullptr;
  DedicatedCommandFn dedicatedCommand = nullptr;
  DataGetFn dataGet = nullptr;

  bool complete() const { return getDeviceList && open && simulatorOpen && close && dedicatedCommand; }
};

// The epi LED channels' steps and switches as the driver library reports them.
struct EpiLedChannels {
  int32_t steps[4] = {};
  int32_t switches[4] = {};
};

// The library's status callback; installed while a status side is open.
extern "C" void MicStatusCallback(const uint8_t packet[64]);

// What a connection's list and open came to (begun while the window was
// built, or by the boot).
struct EarlyOpen {
  int32_t listResult = -100;  // of MIC_GetDeviceList
  bool listed = false;        // the device list was read
  bool refused = false;       // the list was refused: no open was tried (message says why)
  bool tried = false;         // MIC_Open or MIC_SimulatorOpen was called
  int32_t result = -1;        // of that call; -1 when neither was tried
  bool simulator = false;
  QString message;            // the library's message of a failed open
  bool atStartUp = false;     // begun while the window was built, not by a boot

  bool opened() const { return listed && tried && result == 0; }
};

// How a connection opens a body: the device list, then the last body listed,
// else the simulated body when allowed. A list the library refuses because
// another session's server serves ends the attempt there: an open would be
// refused the same way, after another wait for that server. A list the library
// could not read otherwise is followed by the open all the same: its message
// says why, and it opens the body when a server serves by now.
EarlyOpen ListAndOpen(MicDriverFunctions::GetDeviceListFn list, MicDriverFunctions::OpenFn open,
                      MicDriverFunctions::OpenFn simulatorOpen, bool simulatorAllowed);

class MICUsbDevice : public QThread {
  Q_OBJECT

 public:
  static constexpr int kPacket = 64;

  MICUsbDevice(bool createUsbConnection, QObject* parent);
  ~MICUsbDevice() override;

  // Where the library is loaded from: the folder of the running program, or
  // the absolute path given (tests; an empty text restores the default).
  static QString DriverLibraryPath();
  static void SetDriverLibraryPath(const QString& absolutePath);

  virtual void close();
  virtual void connectToHost(const QString& host, quint16 port);
  virtual int read(uint8_t* dest) = 0;
  virtual void pushPacket(const uint8_t* packet, int length) = 0;

  // Puts one frame in the command thread's outbox: 62 when taken. Its answer,
  // or the failure of its hand-over, comes later through the signals.
  int write(const QByteArray& frame);
  // Hands one frame to the library and fetches its answer on the calling
  // thread, within the library's own bound.
  enum class ExchangeEnd { kAnswered, kNotHandedOver, kNoAnswer };
  ExchangeEnd Exchange(const uint8_t* frame, uint8_t* answer);
  int bytesAvailable();
  QString errorString() const { return m_strError; }
  bool isOpen() const { return m_bOpen; }
  // The controller type of the device open in the library, 0 when none.
  int GetSystemType();
  // Fetches the answer of the oldest frame handed over; false when it failed.
  bool ReceiveAnswer(uint8_t* answer);
  bool createsConnection() const { return m_bCreateUSBConnection; }
  // The device open in the library is the simulated body (MIC_SimulatorOpen).
  bool openedSimulator() const { return m_bOpen && m_bSimulator; }
  // The library's message of the last open when it failed; empty otherwise.
  QString openFailure() const { return m_strOpenFailure; }
  bool closedInLibrary() const { return m_bClosed; }

  // A named command of the library: `param` is the record's value. 0 success.
  int DedicatedCommand(const char16_t* name, uint64_t param, void* out);
  // The epi LED channels from the library's data read, which reports the
  // table the server keeps of them: empty when read, else why not.
  QString ReadEpiLedChannels(EpiLedChannels& out);
  // The open begun early: the next connectToHost takes its outcome instead of
  // listing and opening again; a device it opened is this channel's to close.
  void HoldEarlyOpen(const EarlyOpen& early);
  // The library's device is this channel's to close: it opened it, and the
  // start mode lets the program close it.
  bool ClosesLibraryDevice() const;
  // The same; from now on that close is the caller's, and the channel closes
  // nothing.
  bool TakeLibraryClose();
  // The library and its functions are there.
  bool LibraryLoaded() const { return Ready(); }

 signals:
  void connected();
  void disconnected();
  void error(QAbstractSocket::SocketError err);
  void readyRead();

 public slots:
  void USB_Disconnected();

 protected:
  bool Ready() const;
  void Fail(const char* text, QAbstractSocket::SocketError err);
  // Stops the thread loop: bounded waits, since the loop only waits on m_pWake.
  void StopThread(QSemaphore* wake, std::atomic<bool>& stop);
  void CloseLibraryDevice();

  bool m_bClosed = true;
  bool m_bCreateUSBConnection = true;
  std::unique_ptr<ka7::platform::DynamicLibrary> m_pLibrary;
  MicDriverFunctions m_fn;
  QString m_strError;
  bool m_bOpen = false;
  bool m_bSimulator = false;
  QString m_strOpenFailure;
  int32_t m_iBytesAvailable = 0;
  QList<QByteArray> m_sentQueue;
  QList<QByteArray> m_answerQueue;
  // Command side: frames the thread is still to hand over, oldest first.
  QList<QByteArray> m_outbox;
  std::unique_ptr<QSemaphore> m_pQueueLock;
  std::optional<EarlyOpen> m_early;
};

class MICUsbCmd : public MICUsbDevice {
  Q_OBJECT

 public:
  MICUsbCmd(bool createUsbConnection, QObject* parent);
  ~MICUsbCmd() override;

  void close() override;
  void connectToHost(const QString& host, quint16 port) override;
  int read(uint8_t* dest) override;
  void pushPacket(const uint8_t* packet, int length) override;
  // The thread is in a call of the library (it may wait there on the body).
  bool InLibrary() const { return m_bInLibrary.load(); }

  // The put-back of an epi LED channel as the link ends, done by the thread
  // after the exchange under way, so that no other thread exchanges over its
  // queue of sent frames: with `askWalk` the server is asked first which
  // channel the walk ends on, and the selection in `frame` goes to that one;
  // once the body has answered it, the walk's end is told.
  struct PutBack {
    uint8_t frame[kPacket] = {};
    bool askWalk = false;
    int32_t walkEndsOn = 0;  // the server's answer; 0 none
    bool answered = false;
    bool endTold = false;
  };
  // False when the thread has not done it within `ms`; one not begun by then
  // is dropped.
  bool PutBackOnThread(PutBack& job, int ms);

 protected:
  void run() override;

 private:
  // A frame that did not go through: said on the GUI thread, as a socket's error.
  void PostFailure(ExchangeEnd end);
  // Asks the thread to end; waits for it only while it is not in the library.
  void StopCommandThread();

  void RunPutBack(PutBack& job);

  std::unique_ptr<QSemaphore> m_pWake;
  std::atomic<bool> m_bStop{true};
  std::atomic<bool> m_bInLibrary{false};
  // Under the queue lock: the put-back for the thread, and its outcome.
  std::optional<PutBack> m_putBack;
  PutBack m_putBackDone;
  std::unique_ptr<QSemaphore> m_pPutBackDone;
};

class MICUsbStatus : public MICUsbDevice {
  Q_OBJECT
  friend class UsbStatusQueueTest;

 public:
  static constexpr int kCounterGroups = 7;
  static constexpr int kCountersPerGroup = 8;
  static constexpr int kMaxPendingSignals = 10;

  MICUsbStatus(bool createUsbConnection, QObject* parent);
  ~MICUsbStatus() override;

  void close() override;
  void connectToHost(const QString& host, quint16 port) override;
  int read(uint8_t* dest) override;
  // Called on the library's thread: copies the packet into its queue.
  void pushPacket(const uint8_t* packet, int length) override;

 signals:
  // The library reported the body lost; the sides close right after.
  void bodyLost();

 public slots:
  // The library reported the body lost: both sides close, on the GUI thread.
  void DeviceLost();

 protected:
  void run() override;

 private:
  bool InstallCallback();
  void RestoreCallback();

  std::unique_ptr<QSemaphore> m_pWake;
  std::atomic<bool> m_bStop{true};
  uint32_t m_counters[kCounterGroups][kCountersPerGroup] = {};
  int32_t m_iPendingSignals = 0;
  QList<QByteArray> m_queueLow;
  QList<QByteArray> m_queuePage3;
  QList<QByteArray> m_queueHigh;
};

// Threads of command sides let go as their link went, still in a call of the
// driver library (waiting on the body). While one is, the library must not be
// unloaded at the process's exit: its unload closes the device, which waits
// for that call.
int UsbCallsLeftInLibrary();

struct UsbOpenWork;

class WidgetMicroscopeUSB : public WidgetMicroscopeBase {
  Q_OBJECT
  friend struct UsbOpenWork;

 public:
  WidgetMicroscopeUSB();
  ~WidgetMicroscopeUSB() override;

  void CreateSocket() override;
  void DeleteSocket() override;
  void ConnectSocket() override;
  int Send(const uint8_t* frame, int length) override;
  bool ConnectAndGetCameraAddress(QString& address) override;
  bool IsSimulatedBody() const override;
  bool TakeEpiLedChannels() override;
  bool SendAndAwaitAnswer(const uint8_t* frame, int ms) override;
  // On the command side's thread (MICUsbCmd::PutBackOnThread).
  bool PutBackAndAwaitAnswer(uint8_t* frame, int* channel, bool told, int ms) override;
  // Through the driver library's named command SET_EPI_LED_WALK.
  int TellEpiLedWalk(bool begin) override;

  MICUsbCmd* CommandChannel() const { return m_socketCommand; }
  MICUsbStatus* StatusChannel() const { return m_socketStatus; }

  // Asks the library for its device list on the link's open thread, which
  // starts the library's server when none runs, and opens the device the boot
  // would open (the last one listed, else the simulated body when allowed):
  // the program builds its window meanwhile, and the connection boot takes the
  // open device. A device the boot never took is closed with the channels.
  void StartServerEarly();
  // Waits for the list and open under way (bounded; at once when none is)
  // and logs what the open thread did.
  void JoinEarlyStart();
  // A boot connects its channels once the open thread has listed and opened
  // the device, as a network link's sockets connect later: the window is not
  // held meanwhile, however long the library waits (on the server's answer to
  // an earlier request of this program, a move it goes on with after the
  // connection was lost).
  bool ConnectWaitsForOpen() const { return m_connectAfterOpen; }

 public slots:
  void CommandSockDisconnected() override;
  void CommandSockError() override;
  void CommandSockRead() override;
  void StatusSockError() override;
  void StatusSockDisconnected() override;
  void StatusSockRead() override;
  // The library reported the body lost (its server ended, or the body went):
  // the channels' disconnection that follows is said as a lost body.
  void BodyLost();

 private:
  MICUsbCmd* m_socketCommand = nullptr;
  MICUsbStatus* m_socketStatus = nullptr;
  // Command sides gone whose thread was still in a call of the library: each
  // is deleted once its thread ends, and joined (bounded) when the link goes.
  QList<QPointer<MICUsbCmd>> m_endingCommands;
  void LetCommandSideEnd(MICUsbCmd* channel);
  // The open thread: the library's list and open of a connection and the
  // close of a device whose channels have gone, one after another in the
  // order asked (a close before the next open). Its state is shared with the
  // thread, which may outlive the link at the program's end.
  std::shared_ptr<UsbOpenWork> m_openWork;
  std::thread m_openThread;
  bool StartOpenThread();
  // Asks for a list and open; false when the thread cannot run it.
  bool AskOpen(bool atStartUp);
  // A list and open of the channels to come is asked or under way.
  bool OpenUnderWay() const;
  // The outcome of the last list and open, once (none while one is under way).
  std::optional<EarlyOpen> TakeOpened();
  // The channels go: an open under way or not taken is not wanted any more,
  // and the library's device is closed on the thread when `closeDevice` (a
  // close that may wait on the body when `closeMayWait`).
  void DropOpens(bool closeDevice, bool closeMayWait);
  // On the link's thread whenever the open thread has done something.
  void OpenWorkDone();
  void LogOpenWork();
  // As the link goes: the thread ends within `ms` when what it has left to do
  // may wait on the body, else within the library's own bounds, or is left in
  // the library.
  void EndOpenWork(int ms);
  bool m_connectAfterOpen = false;
  bool m_bBodyLost = false;
  // The link goes (the program ends): a command side whose thread still waits
  // in the library on the body is not waited for.
  bool m_bEnding = false;
  // A library or server that does not take the walk's telling is said once.
  bool m_bEpiWalkRefusalSaid = false;
  // The reason a lost body is reported with: the one of a body found silent.
  static constexpr int kLostBodyReason = 5;
  // Ends the connection for a closed channel: a lost body with its reason.
  void ChannelClosed(const char* where);
};

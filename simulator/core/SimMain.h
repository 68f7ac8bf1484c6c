#pragma once
// CKa7SimMain: the simulated body behind the device-driver interface. It owns
// the data store, the 48 request workers and the reply ring that Receive empties.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "Event.h"
#include "SimCmdEvent.h"
#include "SimCmdExec.h"
#include "SimData.h"
#include "SimIoSignal.h"
#include "SimStopWatchers.h"

namespace ka7::sim {

inline constexpr int kWorkerCount = 48;

class CKa7SimMain;

// The simulator window as the core sees it; the window library provides it.
class ISimGui {
 public:
  virtual ~ISimGui() = default;
  // 0 when the window exists afterwards, -1 when it cannot be shown.
  virtual int Show(void* parent, int show) = 0;
};
using SimGuiFactory = std::unique_ptr<ISimGui> (*)(CKa7SimMain& main);
// Set once by the library before any Connect; without it there is no window.
void SetSimGuiFactory(SimGuiFactory factory);
// Whether a display (or the offscreen platform) is there for a window.
bool SimDisplayAvailable();
inline constexpr int kReplySlots = 48;

class CKa7SimMain : public CKa7SimCmdEvent {
 public:
  CKa7SimMain();
  ~CKa7SimMain() override;
  CKa7SimMain(const CKa7SimMain&) = delete;
  CKa7SimMain& operator=(const CKa7SimMain&) = delete;

  // The device-driver interface; failures leave the last error (platform layer).
  int Connect();
  int Disconnect();
  int GetControllerType() { return Store.ControllerType; }
  int GetDeviceName(char* buffer, int size);
  int GetEventData(uint8_t page[64]);
  int Receive(uint8_t packet[64]);
  // Receive waiting at most timeoutMs (0..ReceiveTimeoutMs).
  int ReceiveWithin(uint8_t packet[64], int timeoutMs);
  int ReceivePNPDataFromDevice(uint8_t* buffer, int length);
  int Send(const uint8_t packet[64]);
  int SetIOSignalInfo(int lineMask, int pulses);
  int ShowGui(void* parent, int show);

  // CKa7SimCmdEvent.
  void PushReply(const uint8_t reply[64]) override;
  std::shared_ptr<CKa7SimCmdExec> AcquireWorker(int external) override;
  int MoveUnitChecked(int unit, int value) override;
  int MoveUnit(int unit, int value) override;
  int RunTextCommand(const char16_t* text) override;
  int RunCommand(int code, int p1, int p2) override;
  int RunPacket(const uint8_t packet[64]) override;
  int CalcFocusTarget(int* offsetOut) override;
  std::recursive_mutex& GetLock() override { return moveLock_; }
  bool StartStopWatcher(std::function<void()> body) override { return stopWatchers_.Start(std::move(body)); }
  int StopWatchersRunning() { return stopWatchers_.Running(); }

  void ResetWorkers();
  int ReplyCount();

  // One step of the status timer: the focus-holding unit pulls Z toward focus.
  void StatusTimerStep();
  bool StatusTimerRunning() const { return timerThread_.joinable(); }

  CKa7SimData Store;
  CKa7SimIoSignal IoSignal{Store};
  char DeviceName[256] = {};

  // How long Receive waits for a reply (tests shorten it).
  std::atomic<int> ReceiveTimeoutMs{3000};
  // The pause before every status timer step, on the store's clock.
  static constexpr int kStatusTimerPeriodMs = 250;

 private:
  std::unique_ptr<ISimGui> gui_;
  void StartStatusTimer();
  void StopStatusTimer();

  std::mutex replyLock_;
  std::recursive_mutex workerListLock_;
  std::recursive_mutex moveLock_;
  std::array<std::shared_ptr<CKa7SimCmdExec>, kWorkerCount> workers_;
  CKa7SimStopWatchers stopWatchers_;
  platform::Event replyEvent_;
  std::thread timerThread_;
  std::atomic<bool> timerQuit_{false};
  uint8_t replyRing_[kReplySlots][64] = {};
  int replyHead_ = 0;
  int replyCount_ = 0;
};

}  // namespace ka7::sim

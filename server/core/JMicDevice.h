#pragma once
// The server's object for one body: sends with a process-wide sequence number and
// retries, reads replies, the status thread with its one reconnect and its give-up,
// the connection and disconnection sequences (JMicDevice.cpp), and the body's own
// services (settings save, programmable switches, assay-mode Z limit, Z-drive
// keeping: JMicDeviceServices.cpp).
#include "Event.h"
#include "JMicDriverInterface.h"
#include "LinkLayout.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ka7::server {

// An answer the body refused (kinds E1-EF).
inline bool IsRefusal(const uint8_t* reply) { return reply[1] >= 0xE1 && reply[1] <= 0xEF; }

// What a body asks of the server's main object.
class CJMicDriverRequestInterface {
 public:
  virtual ~CJMicDriverRequestInterface() = default;
  // 0 when the reply of `sequence` was found in the cache or read from the body.
  virtual int WaitResponse(int deviceIndex, int sequence, uint8_t* reply) = 0;
  // Held around dialogues that must not interleave with client requests.
  virtual std::recursive_timed_mutex& GetCommandLock() = 0;
  // The resend walk over the command/response cache.
  virtual int NextUnansweredEntry(link::RequestRecord* out, int start) = 0;
  // A thread the body needs could not be started (said by the body): the
  // server cannot serve on and ends in order.
  virtual void EndForWantOfThread() {}
};

// The event fan-out as the bodies see it.
class CSDKEventInterface {
 public:
  virtual ~CSDKEventInterface() = default;
  virtual void OnSoftwareTrigger(int deviceIndex, uint32_t mask8, uint32_t mask16) = 0;
  virtual int OnNewStatus(int deviceIndex, int pageIndex, const uint8_t image[256]) = 0;
  virtual int GetStatusSnapshot(int deviceIndex, uint8_t image[256]) = 0;
  virtual int SetAvailable(int deviceIndex, int value) = 0;
  virtual int GetAvailable(int deviceIndex) = 0;
  virtual int ResetClientEvents() = 0;
  virtual int SetKeepZDriveStatus(int deviceIndex, int status, int tolerance, int waitMs, int position) = 0;
  virtual void GetKeepZDriveStatus(int deviceIndex, int* status, int* tolerance, int* waitMs, int* position) = 0;
  virtual void SetBusyOwner(int owner, int deviceIndex, int value) = 0;
  virtual int IsBusy(int deviceIndex) = 0;
  // A new connection of the body: what its epi LED channels held is not known.
  virtual void ForgetEpiLedChannels(int deviceIndex) = 0;
};

// Time as the body object sees it: tests replace it to run the long pauses at once.
class IBodyClock {
 public:
  virtual ~IBodyClock() = default;
  virtual int64_t NowMs() = 0;
  virtual void SleepMs(int ms) = 0;
  // A pause that `stop` cuts short: true when stop is set (at once or during the pause).
  virtual bool PauseUnless(platform::Event& stop, int ms) = 0;
  // Waits on `cv` with `lock` held until `ready` holds or `ms` pass; `ready` as it
  // stands at the end. Tests' clocks advance by `ms` instead of waiting.
  virtual bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int ms,
                         const std::function<bool()>& ready) {
    return cv.wait_for(lock, std::chrono::milliseconds(std::max(ms, 0)), ready);
  }
};
std::shared_ptr<IBodyClock> SystemBodyClock();

// Makes the transport of a body: the simulator transport for device index -1, a
// USB transport for the others.
using TransportFactory = std::function<std::unique_ptr<CJMicDriverInterface>(int deviceIndex)>;

// Next number of the process-wide sequence counter: 1 to 32767, then 1 again.
uint16_t NextSequenceNumber();
// Bytes 60-61, big-endian; 0 for no packet.
int GetPacketSequence(const uint8_t* packet);
// A packet the body object builds itself: byte 0 = 1, the code, 32-bit parameters
// from byte 6 and the controller-type mark in bytes 58-59.
void BuildBodyPacket(uint8_t packet[kBodyPacketSize], uint16_t code, std::initializer_list<int32_t> params,
                     int controllerType);
// The settings group a successfully sent command marks unsaved (0-31), -2 for a
// 0104 that clears group g (returned in *cleared), -1 for none.
int UnsavedGroupOf(const uint8_t* packet, int* cleared);

class CJMicDevice {
 public:
  CJMicDevice(CJMicDriverRequestInterface* request, CSDKEventInterface* events, TransportFactory factory,
              std::shared_ptr<IBodyClock> clock = SystemBodyClock());
  ~CJMicDevice();
  CJMicDevice(const CJMicDevice&) = delete;
  CJMicDevice& operator=(const CJMicDevice&) = delete;

  // 1 when nothing changed, else the new transport's SetDevice; 0 for a device index below -1.
  int SetDevice(int deviceIndex, int interfaceIndex, const char* deviceName, int controllerType);
  int Connect();
  int Disconnect();
  int IsAvailable();
  bool IsConnected() const { return connected_ == 1; }
  bool IsClosing() const { return closing_ == 1; }
  // Replaced only by SetDevice on the command thread, with the body's threads stopped.
  CJMicDriverInterface* transport() { return transport_.get(); }
  // Copies taken when the transport was set: the body's threads read them while
  // SetDevice may be changing the transport.
  int DeviceIndex() const { return deviceIndex_.load(); }
  int ControllerType() const { return controllerType_.load(); }
  int FirmwareVersion() const { return firmwareVersion_; }
  int PendingReplies() const { return pendingReplies_; }

  int SendToDevice(uint8_t packet[kBodyPacketSize], int newSequence, int uncounted);
  // withinMs >= 0 bounds the whole read: no try starts once it has passed, and
  // each waits no longer than what is left (a reply waited for with a time-out).
  int ReceiveFromDevice(uint8_t reply[kBodyPacketSize], int tries, int onlyWhenPending, int withinMs = -1);
  // Whether the transport's replies follow their packets at once (see
  // CJMicDriverInterface::RepliesAtOnce).
  bool RepliesAtOnce();
  // One read of a reply expected at once, waiting at most withinMs: 0 and the
  // reply (logged as ReceiveFromDevice logs it), or an error with nothing
  // logged (kErrNoResponse when nothing is pending or nothing came in time):
  // a reply that is only slow is read later by a reply wait.
  // `evenWhenNonePending` reads also when no reply counts as outstanding.
  int TakeQuickReply(uint8_t reply[kBodyPacketSize], int withinMs, bool evenWhenNonePending = false);
  int SendAndWait(uint8_t packet[kBodyPacketSize], uint8_t reply[kBodyPacketSize]);
  int put_NewStatus(const uint8_t packet[kBodyPacketSize]);
  // Whether the last status pages show the body moving; `image` (may be null)
  // receives them (256 bytes).
  bool ReportsMoving(int deviceIndex, uint8_t* image = nullptr);
  // After a failed reply read: 0 to keep reading, else the last resend's result.
  // withinMs >= 0 bounds the wait for a moving body's next status page.
  // `stop` (may be empty) is asked every few milliseconds while the body moves.
  int WaitForStatusPage(int deviceIndex, const link::RequestRecord& request, int* retry, int withinMs = -1,
                        const std::function<bool()>& stop = {});
  int IsXYNobWorking();
  void StopAutofocus();

  // Settings save, programmable switches, assay-mode Z limit, Z-drive keeping.
  void SetSaveEvent() { saveEvent_.Set(); }
  int SendSaveCommands(int all);
  int EnableProgrammableSwitch();
  int set_AssayMode(int mode, int zLimit);
  int ZDriveKeep(int on, int tolerance, int timeMs);
  void KeepZDrive();
  bool UnsavedGroup(int g) const { return g >= 0 && g < 32 && unsaved_[g] != 0; }

  // Busy lock and body status file (Ka7-E bodies only; others are left alone).
  // type 0 release, 1 lock, 2 flag only, 3 lock unless the knobs are working.
  int SendKa7Busy(int client, int type, int check);
  int SendBusyFlag(int client, int type);
  int SaveStatusOfKa7Body();
  int RestoreStatusToKa7Body(int client, int type);
  // 0 when the body's operator controls are in their locked state, else 1.
  int GetKa7BodyEnable();

  // The status page cache (pages 1-4), copied under the status lock.
  void StatusPages(uint8_t out[256]);

  // A host's walk over the epi LED channels: it selects channels and, at its
  // end, the one it found. Begun, it is kept with the host's row and process;
  // the answer is the channel the walk is to end on: the one the first walk
  // still kept found (a second walk finds the first one's selection), else the
  // one selected now; 0 when the body shows none. What is chosen while walks
  // are kept replaces what they found: a selection of a host that does not
  // walk, the channel a walk leaves as it ends, a selection at the body's
  // panel. Once every walk kept has a host that ended and let its row go (so
  // that no request of it can still reach the body), the channel found or
  // chosen last is selected again. A walk that ends while only walks of ended
  // hosts are left to keep ends those too: the channel it left was chosen
  // after their hosts ended. Everything here runs under the command lock.
  enum class Host { Running, Ended, LetGo };
  using HostState = std::function<Host(int clientRow, uint32_t processId)>;
  int BeginEpiLedWalk(int clientRow, uint32_t processId, const HostState& state);
  void EndEpiLedWalk(int clientRow, uint32_t processId, const HostState& state);
  void PutBackEndedEpiLedWalks(const HostState& state);
  // A host's packet on its way to the body: a selection of a host that walks
  // no channels is a choice.
  void NoteEpiLedSelection(int clientRow, uint32_t processId, const uint8_t* packet);
  // A host's selection of the channel the body already stands on: no packet
  // goes, and it is a choice all the same.
  void NoteEpiLedChoice(int clientRow, uint32_t processId, int channel);

 private:
  int GetStatusFirst();
  // Once per connection, when the body has the epi LED illuminator: each of its
  // channels selected in turn, so that the pages bring every channel's state to
  // the clients' channel table, then the channel found selected again.
  void LearnEpiLedChannels();
  // "23F4" with the channel until a published page 2 shows it (six tries); false
  // when it does not, or the body went.
  bool SelectEpiLedChannel(int channel);
  // Sends a packet built here and waits for its reply (reply pre-filled with 0xFF).
  int Exchange(uint16_t code, std::initializer_list<int32_t> params, uint8_t reply[kBodyPacketSize]);
  // Sends `setCode` with bytes 6-51 of `source` (its first parameter replaced when asked).
  int ExchangeEcho(uint16_t setCode, const uint8_t* source, uint8_t reply[kBodyPacketSize], bool replaceFirst,
                   int32_t first);
  int PollCachedPage(int page);
  void PassReconnectGate();
  // The log line of a reply read (or of a failed read, r != 0).
  void LogReceived(const uint8_t reply[kBodyPacketSize], int r);
  // 0 when the device still answers its plug-and-play request.
  int ProbeDevice();
  void MarkUnsavedGroups(const uint8_t* packet);
  // The status and save threads; false when one cannot be started (said in
  // the log, the server asked to end).
  bool StartThreads();
  // Says that `thread` cannot be started (`err`) and asks the server to end; false.
  bool ThreadNotStarted(const char* thread, int err);
  void StopThread(std::thread& t);
  void _StatusProc();
  void _Save_DatasProc();
  void _ZKeepProc();
  void SetUnavailable();
  void WakePageWaits();
  void PublishIdentity();  // under deviceLock_

  CJMicDriverRequestInterface* request_;
  CSDKEventInterface* events_;
  TransportFactory factory_;
  std::shared_ptr<IBodyClock> clock_;

  platform::Event saveEvent_;
  platform::Event closingEvent_;  // manual reset: set while the body's threads are to end
  std::atomic<int> firmwareVersion_{0};
  std::atomic<int> closing_{0};
  std::atomic<int> availability_{0};
  int lastCode_ = 0;
  int lastSequence_ = 0;
  std::atomic<int> pendingReplies_{0};
  std::atomic<int> connected_{0};
  std::atomic<int> busySequence_{0};
  std::atomic<int> unsaved_[32] = {};
  std::recursive_mutex deviceLock_;
  std::mutex statusLock_;
  std::condition_variable pageCached_;  // under statusLock_: a page published, the body closing or lost
  platform::Event reconnectGate_;
  platform::Event statusChanged_;
  std::unique_ptr<CJMicDriverInterface> transport_;  // changed under deviceLock_
  std::atomic<bool> hasTransport_{false};
  std::atomic<int> deviceIndex_{-99};
  std::atomic<int> controllerType_{-99};
  uint8_t pages_[4][kBodyPacketSize] = {};
  unsigned published_ = 0;  // under statusLock_: bit n-1, page n handed to the event fan-out since connecting
  uint8_t shownEpiLed_ = 0;  // under statusLock_: page 2's epi LED byte as last handed to the fan-out
  struct EpiLedWalker {
    int row;
    uint32_t pid;
  };
  std::vector<EpiLedWalker> epiLedWalkers_;  // under the command lock: hosts' walks under way
  int epiLedWalkFound_ = 0;                   // under the command lock: the channel the first of them found
  // Bit n: channel n selected by a request sent and not yet shown by a page;
  // a page that shows another channel than the last one shows a selection
  // at the body's panel, kept here (0 none) until the command lock takes it.
  std::atomic<uint32_t> epiLedAsked_{0};
  std::atomic<int> epiLedLastAsked_{0};
  std::atomic<int> epiLedPanelChoice_{0};
  // Under the command lock: what the panel chose goes over what kept walks found.
  void TakeEpiLedPanelChoice();
  // The channel page 2 shows now, as the hosts see it; 0 none.
  int ShownEpiLedChannel();
  // Under the status lock, as page 2 comes: the channel it showed before and the one it shows.
  void NoteShownEpiLedChannel(int before, int now);
  std::thread statusThread_, saveThread_, zKeepThread_;
  std::atomic<bool> statusRunning_{false}, saveRunning_{false}, zKeepRunning_{false};
  platform::Event zKeepEvent_;
  std::atomic<int> zKeepActive_{0};
  std::atomic<int> lastZSpeed_{1};
  std::atomic<int> lastZTolerance_{0};
  int zKeepPhase_ = 0;
  int64_t zKeepStamp_ = 0;
  std::vector<int32_t> savedZLimits_;
};

}  // namespace ka7::server

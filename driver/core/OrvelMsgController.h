#pragma once
// The client half of one exchange with the server: writes a request into the
// shared record, wakes the server, waits for ACK (and RES), reads the result
// back; plus the INFO thread that turns the server's per-row event into a call
// of its owner.
#include "BodyAnswerBound.h"
#include "CommMsgBuffer.h"
#include "CommMsgPrc.h"
#include "Event.h"
#include "LinkLayout.h"
#include "Process.h"
#include "RequestSlots.h"
#include "ServerLook.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace ka7::driver {

// The body's answer bound: the control program's link waits as long.
inline constexpr int kExchangeTimeoutMs = ka7::kBodyAnswerMs;
inline constexpr int kNoTimeout = -1;
// A server that leaves a request this long without ACK or RES must prove that it
// is alive by answering a ping within the same time; one that does not is given
// up, so a hung server costs a caller at most twice this. One that is stopped
// is given up sooner (ServerLook), one that ended at once.
inline constexpr int kServerAnswerMs = 5000;

// Told when the server reports something for this controller's body.
class COrvelMsgEvent {
 public:
  virtual ~COrvelMsgEvent() = default;
  virtual void OnServerInfo() = 0;
  // The server process has ended, or is stopped (a debugger, Ctrl-Z): nothing
  // serves the body any more. Called on the thread that watches the server,
  // before the body is disconnected.
  virtual void OnServerEnded(bool /*stopped*/) {}
};

// The request slot of this process on one server: one for all its controllers
// (the device list's and each body's), claimed by the first that opens its link
// and given back when the last one closes it. Its requests are one at a time
// anyway (the process's exchange gate), so a second slot bought nothing and
// took a slot from another host.
struct ProcessRequestSlot {
  ProcessRequestSlot() = default;
  ProcessRequestSlot(const ProcessRequestSlot&) = delete;
  ProcessRequestSlot& operator=(const ProcessRequestSlot&) = delete;
  ~ProcessRequestSlot();
  // The process's lease on the running server's table: the one its controllers
  // hold already, or a new one with a slot claimed (-1 when every slot is
  // taken). Null when the server offers no table.
  static std::shared_ptr<ProcessRequestSlot> Acquire();

  link::CCommRequestSlots view;
  int slot = -1;
  std::mutex notesLock;  // the one writer of the slot's notes of replies taken
};

class COrvelMsgController {
 public:
  COrvelMsgController();
  virtual ~COrvelMsgController();
  COrvelMsgController(const COrvelMsgController&) = delete;
  COrvelMsgController& operator=(const COrvelMsgController&) = delete;

  // Opens the shared buffers and then the exchange objects, and shares the
  // process's request slot when the server offers them (see RequestSlots.h).
  // `server`, when known, is the server process the link belongs to: every
  // wait for it ends once it has ended, before the watch of the server has
  // told this controller (it may wait for a lock the waiter holds).
  bool OpenLink(uint32_t server = 0);
  void CloseLink();
  bool linkOpen() { return buffer_.isOpen() && prc_.isOpen(); }
  // The claimed request slot, -1 when this controller uses the shared record.
  int requestSlot() const { return slot_; }
  // Whether the calling thread's requests go through the slot: it has one and
  // this thread holds no exchange.
  bool ViaSlot() const;

  // One request; `shortParam` (may be null) is sent for type 2 and receives the
  // server's 16-bit value. Takes the exchange lock itself (recursively). A type 2
  // request returns once it is posted: Response waits for its answer.
  bool Request(int type, const void* payload, int length, int16_t* shortParam, int timeoutMs);
  // The response half of the request just made; the caller holds the exchange lock.
  bool Response(void* buffer, int length);
  // The reply to the packet sent with `sequence`, when the server filed it in
  // the cache before it answered the send (see RequestSlot::handedPosition):
  // taken from its cache entry while the entry still holds it, as a reply wait
  // would have been served, without another exchange. False otherwise (the
  // caller then waits for the reply as before).
  bool TakeHandedReply(uint16_t sequence, uint8_t out[64]);
  // A server string command (Request type 1, then Response) under the exchange lock.
  bool SendServerCommand(const char* text, char* reply, int replyLength, int timeoutMs);
  // One request and its response (reply may be null): in this controller's
  // slot when it has one and this thread holds no exchange, else under the
  // exchange lock through the shared record.
  bool RequestWithResponse(int type, const void* payload, int length, int16_t* shortParam, int timeoutMs,
                           void* reply, int replyLength);

  // Takes the exchange lock, giving up on the abort event or after timeoutMs.
  // An abandoned lock is repaired before it is used. One thread of this process
  // at a time queues for it (the others wait their turn in the process): the
  // lock serves processes in the order they came, so a host with many threads
  // holds another back by one exchange at most, not by one per thread. Held,
  // it also keeps the server from the request slots: the requests made under it
  // go through the shared record, with nothing of another host between them.
  bool LockExchange(int timeoutMs);
  void UnlockExchange();

  // False (and logged) when no thread can be started.
  bool StartInfoThread();
  void StopInfoThread();
  bool infoThreadRunning() const { return infoRunning_; }
  // INFO events taken so far (with or without an owner), and a wait of at most
  // `ms` for one past `seen`: true when one came.
  uint64_t InfoCount();
  bool WaitInfoAfter(uint64_t seen, int ms);

  // Tests shorten the silence a server is allowed (kServerAnswerMs).
  void SetServerAnswerMs(int ms) { answerMs_ = ms > 0 ? ms : kServerAnswerMs; }
  // Whether the server named by the exe-info block answers a ping in time; a
  // ping is given up as `look` (when given) gives the server up.
  bool ServerAnswers(ServerLook* look = nullptr);
  // A look at the server whose objects the link was opened on.
  ServerLook LookAtServer() const { return ServerLook(serverPid_, serverStart_); }

  platform::Event& abortEvent() { return abort_; }
  link::CCommMsgBuffer& buffer() { return buffer_; }
  link::CCommMsgPrc& prc() { return prc_; }
  // The view of the slot table (a closed one without).
  link::CCommRequestSlots& slots();
  uint64_t linkObject() const { return reinterpret_cast<uintptr_t>(this); }

  // Read by the INFO and watch threads while the opening thread sets it.
  std::atomic<COrvelMsgEvent*> owner{nullptr};
  std::atomic<int> clientRow{-99};
  std::atomic<int> deviceIndex{-99};

 private:
  void _StatusProc();
  void RepairAbandonedExchange();
  // Waits for `e` or the abort event: 0 e, 1 abort, kWaitTimeout when timeoutMs
  // (< 0: none) passed, kWaitFailed when the server stopped answering.
  int WaitForServer(platform::Event& e, int timeoutMs);
  // The slot path of Request and Response.
  bool SlotRequest(int type, const void* payload, int length, int16_t* shortParam, int timeoutMs);
  bool SlotResponse(void* buffer, int length);
  // Waits until the server is done with this slot's last request (0), or as WaitForServer.
  int WaitSlotIdle(int timeoutMs);
  // True (and logged) when this process has given the link's server up as stopped
  // and it still is: a request then is not even posted.
  bool ServerGivenUp(const char* where);

  platform::Event abort_;
  std::mutex serverLock_;  // guards server_ only
  std::shared_ptr<const platform::Process> server_;
  link::CCommMsgBuffer buffer_;
  link::CCommMsgPrc prc_;
  std::shared_ptr<ProcessRequestSlot> lease_;
  int slot_ = -1;  // lease_'s slot
  platform::Event slotDone_;
  // The last packet sent through the slot whose reply the server had filed.
  std::mutex handedLock_;
  uint16_t handedSequence_ = 0;  // 0: none (under handedLock_)
  int handedPosition_ = -1;
  std::atomic<int32_t> stamp_{0};
  std::thread info_;
  std::atomic<bool> infoRunning_{false};
  std::mutex infoCountLock_;
  std::condition_variable infoCounted_;
  uint64_t infoCount_ = 0;  // under infoCountLock_
  std::atomic<int> answerMs_{kServerAnswerMs};
  // The server whose objects the link was opened on (0: unknown).
  std::atomic<uint32_t> serverPid_{0};
  std::atomic<unsigned long long> serverStart_{0};
};

}  // namespace ka7::driver

#include "OrvelMsgController.h"

#include "CommExeInfo.h"
#include "LastError.h"
#include "Logger.h"
#include "MessageWindow.h"
#include "ProcessInfo.h"
#include "ThreadPolicy.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ka7::driver {

using link::MsgBuffer;
using platform::MutexGuard;
using platform::NamedMutex;

namespace {

int32_t NewStamp() {
  static std::atomic<uint32_t> counter{0};
  const uint32_t v = (platform::CurrentProcessId() << 12) ^ (++counter * 2654435761u);
  return static_cast<int32_t>(v == 0 ? 1 : v);
}

}  // namespace

COrvelMsgController::COrvelMsgController() { abort_.CreateLocal(platform::Event::Kind::ManualReset); }

COrvelMsgController::~COrvelMsgController() {
  abort_.Set();
  StopInfoThread();
  CloseLink();
}

ProcessRequestSlot::~ProcessRequestSlot() {
  view.Release(slot);
  view.Close();
}

std::shared_ptr<ProcessRequestSlot> ProcessRequestSlot::Acquire() {
  struct Current {
    std::mutex lock;
    std::weak_ptr<ProcessRequestSlot> lease;
  };
  static auto* current = new Current;  // never destroyed: leases may go at exit
  auto fresh = std::make_shared<ProcessRequestSlot>();
  if (!fresh->view.Open()) return nullptr;
  std::lock_guard<std::mutex> lock(current->lock);
  const std::shared_ptr<ProcessRequestSlot> held = current->lease.lock();
  // The same server's table (a new server makes a new one).
  const bool same = held && held->view.table()->instance == fresh->view.table()->instance;
  if (same && held->slot >= 0) return held;
  fresh->slot = fresh->view.Claim();
  if (fresh->slot < 0) {
    // The table stays open: the end of a hold wakes the server through it.
    log::Logger().Printf(5, "COrvelMsgController: every request slot is taken; the shared record serves.");
    if (same) return held;
  }
  current->lease = fresh;
  return fresh;
}

bool COrvelMsgController::OpenLink(uint32_t server) {
  if (server != 0) {
    std::lock_guard<std::mutex> lock(serverLock_);
    if (!server_ || static_cast<uint32_t>(server_->pid()) != server) {
      auto watched = std::make_shared<platform::Process>();
      if (watched->Open(static_cast<pid_t>(server)) == 0) {
        // Watched once for every wait of the link: a wait then costs no thread.
        if (const int err = watched->WatchEnd(); err != 0)
          log::Logger().Printf(-1, "COrvelMsgController: the end of the server (process %u) cannot be watched: no "
                                   "thread can be started; its waits look for it in slices.[Err.%d]", server, err);
        server_ = std::move(watched);
      } else {
        server_.reset();
      }
    }
    if (serverPid_ != server) {
      serverPid_ = server;
      serverStart_ = platform::ProcessStartTime(static_cast<pid_t>(server));
    }
  }
  if (linkOpen()) return true;
  if (!buffer_.Init(false) || !prc_.Init()) return false;
  if (serverPid_ == 0) {
    // Not told which server: the one the exe-info block names.
    const ServerLook published = ServerLook::OfPublishedServer();
    serverPid_ = published.pid();
    serverStart_ = published.startTime();
  }
  if (!lease_) {
    lease_ = ProcessRequestSlot::Acquire();
    slot_ = lease_ ? lease_->slot : -1;
    if (slot_ >= 0) slotDone_.Attach(&lease_->view.table()->slots[slot_].done);
  }
  return true;
}

void COrvelMsgController::CloseLink() {
  {
    std::lock_guard<std::mutex> lock(handedLock_);
    handedSequence_ = 0;
  }
  slotDone_.Close();
  slot_ = -1;
  lease_.reset();
  serverPid_ = 0;
  serverStart_ = 0;
  prc_.Close();
  buffer_.Close();
  std::lock_guard<std::mutex> lock(serverLock_);
  server_.reset();
}

link::CCommRequestSlots& COrvelMsgController::slots() {
  static auto* none = new link::CCommRequestSlots;  // never opened
  return lease_ ? lease_->view : *none;
}

void COrvelMsgController::RepairAbandonedExchange() {
  // The previous holder died inside an exchange. The server may still be working
  // on its request: moving the message index keeps that request's write-back from
  // landing on ours, and its late ACK or RES is recognised as not ours.
  log::Logger().Printf(-1, "COrvelMsgController: the exchange lock was abandoned; exchange state repaired.");
  MutexGuard lock(prc_.mlock());
  buffer_.buffer()->record.messageIndex++;
  prc_.ackEvent().Reset();
  prc_.resEvent().Reset();
}

bool COrvelMsgController::ServerAnswers(ServerLook* look) {
  link::CCommExeInfo info;
  link::ExeInfoBlock block{};
  if (info.Open()) info.get_Info(&block);
  info.Close();
  if (block.window == 0 || block.processId == 0) return false;
  int64_t answer = 0;
  pid_t peer = 0;
  const std::function<bool()> stop = [look] { return look && look->GiveUp(); };
  if (platform::SendWindowMessageUnless(block.window, link::KA7_DEVICE_MSG_PING, platform::CurrentProcessId(), 0,
                                        answerMs_, stop, &answer, &peer) != 0)
    return false;
  return answer == link::kServerAnswer && static_cast<uint32_t>(peer) == block.processId;
}

bool COrvelMsgController::ServerGivenUp(const char* where) {
  if (!ServerLook::GivenUp(serverPid_)) return false;
  log::Logger().Printf(5, "%s: the server (process %u) is stopped.", where, serverPid_.load());
  platform::SetLastError(ETIMEDOUT);
  return true;
}

int COrvelMsgController::WaitForServer(platform::Event& e, int timeoutMs) {
  std::shared_ptr<const platform::Process> server;
  {
    std::lock_guard<std::mutex> lock(serverLock_);
    server = server_;
  }
  const auto start = std::chrono::steady_clock::now();
  ServerLook look = LookAtServer();
  auto heard = start;  // the last sign of life: the start, or an answered ping
  auto giveUp = [&] {
    log::Logger().Printf(-1, "COrvelMsgController: the server (process %u) %s; the wait is given up.", look.pid(),
                         look.stopped() ? "is stopped" : "has ended");
    platform::SetLastError(ETIMEDOUT);
    return platform::kWaitFailed;
  };
  for (;;) {
    // In short slices: a server that stops or ends is seen within a moment.
    int slice = kServerLookMs;
    if (timeoutMs >= 0) {
      const auto spent =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      slice = static_cast<int>(std::clamp<int64_t>(timeoutMs - spent, 0, slice));
    }
    int r = server ? platform::WaitForAny({e, abort_, *server}, slice) : platform::WaitForAny({e, abort_}, slice);
    if (r == platform::kWaitLost) {
      // Not an end: the server is looked at in slices from here.
      log::Logger().Printf(-1, "COrvelMsgController: the end of the server cannot be watched; it is looked at "
                               "instead.[Err.%u]", platform::GetLastError());
      r = platform::WaitForAny({e, abort_}, slice);
      if (r == platform::kWaitTimeout && server->HasEnded()) r = 2;
      server.reset();  // its end is still seen by the look and the ping below
    }
    if (r == 2) {
      log::Logger().Printf(-1, "COrvelMsgController: the server has ended.");
      platform::SetLastError(ESRCH);
      return platform::kWaitFailed;
    }
    if (r != platform::kWaitTimeout) return r;
    const auto now = std::chrono::steady_clock::now();
    if (timeoutMs >= 0 && now - start >= std::chrono::milliseconds(timeoutMs)) return platform::kWaitTimeout;
    if (look.GiveUp()) return giveUp();
    // A stopped server answers no ping: it is looked at until it runs or is given up.
    if (look.seenStopped() || now - heard < std::chrono::milliseconds(answerMs_.load())) continue;
    // Quiet for a while: a server that is busy still answers its ping.
    if (!ServerAnswers(&look)) {
      if (look.GiveUp()) return giveUp();
      log::Logger().Printf(-1, "COrvelMsgController: the server does not answer.[%dms]", answerMs_.load());
      platform::SetLastError(ETIMEDOUT);
      return platform::kWaitFailed;
    }
    heard = std::chrono::steady_clock::now();
  }
}

namespace {

// Holds of the exchange lock by this thread (any controller): requests made
// under one go through the shared record, so that they stay together.
thread_local int t_exchangeHolds = 0;

// The threads of this process that want the exchange, in the order they came:
// only the one holding the gate queues for the shared lock. Recursive for its
// holder, as the shared lock is; handed straight to the next waiter, so that
// no thread overtakes one that waits.
class ExchangeGate {
 public:
  static ExchangeGate& Instance() {
    static auto* gate = new ExchangeGate;  // never destroyed: threads may still leave it at exit
    return *gate;
  }

  // True when this thread holds the gate; false after timeoutMs (< 0: none)
  // or when `abort` is set.
  bool Enter(int timeoutMs, platform::Event& abort) {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (depth_ > 0 && holder_ == self) {
      ++depth_;
      return true;
    }
    if (depth_ == 0 && waiters_.empty()) {
      holder_ = self;
      depth_ = 1;
      return true;
    }
    if (timeoutMs == 0) return false;
    platform::Event turn;
    turn.CreateLocal(platform::Event::Kind::ManualReset);
    waiters_.push_back({self, &turn});
    lock.unlock();
    platform::WaitForAny({turn, abort}, timeoutMs);
    lock.lock();
    if (depth_ > 0 && holder_ == self) return true;  // handed over, perhaps as the wait ended
    std::erase_if(waiters_, [&](const Waiter& w) { return w.turn == &turn; });
    return false;
  }

  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ == 0 || holder_ != std::this_thread::get_id() || --depth_ > 0) return;
    if (waiters_.empty()) return;
    const Waiter next = waiters_.front();
    waiters_.pop_front();
    holder_ = next.thread;
    depth_ = 1;
    next.turn->Set();  // under the mutex: the waiter's event lives until it has seen its turn
  }

 private:
  struct Waiter {
    std::thread::id thread;
    platform::Event* turn;
  };
  std::mutex mutex_;
  std::thread::id holder_;
  int depth_ = 0;
  std::deque<Waiter> waiters_;
};

}  // namespace

bool COrvelMsgController::LockExchange(int timeoutMs) {
  if (!prc_.isOpen() || abort_.IsSet() || ServerGivenUp("COrvelMsgController::LockExchange")) return false;
  const auto start = std::chrono::steady_clock::now();
  ExchangeGate& gate = ExchangeGate::Instance();
  if (!gate.Enter(timeoutMs, abort_)) return false;
  int left = timeoutMs;
  if (timeoutMs > 0) {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    left = static_cast<int>(std::max<int64_t>(1, timeoutMs - spent));
  }
  // One wait that keeps its place in the arrival order and looks at the abort
  // event and the server as it wakes: whoever holds the lock waits for a server
  // that may have stopped.
  ServerLook look = LookAtServer();
  const auto status = prc_.exchangeLock().Lock(left, [&] { return abort_.IsSet() || look.GiveUp(); });
  if (status == NamedMutex::Status::Acquired) {
    ++t_exchangeHolds;
    return true;
  }
  if (status == NamedMutex::Status::Abandoned) {
    RepairAbandonedExchange();
    ++t_exchangeHolds;
    return true;
  }
  gate.Leave();
  return false;
}

void COrvelMsgController::UnlockExchange() {
  // The shared lock first: the process queued next gets it before another
  // thread of this one can queue again.
  prc_.exchangeLock().Unlock();
  ExchangeGate::Instance().Leave();
  // The server left the slots alone while the exchange was held.
  if (--t_exchangeHolds == 0 && lease_) lease_->view.postedEvent().Set();
}

namespace {

// Milliseconds left of timeoutMs (< 0: none) since start.
int MsLeft(std::chrono::steady_clock::time_point start, int timeoutMs) {
  if (timeoutMs < 0) return -1;
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  return static_cast<int>(std::max<int64_t>(0, timeoutMs - spent));
}

void FillRequest(link::CmdMsg& req, int type, const void* payload, int length, const int16_t* shortParam,
                 int timeoutMs, int clientRow) {
  std::memset(&req, 0, sizeof req);
  req.type = type;
  req.clientRow = clientRow;
  req.length = length;
  req.result = -1;
  req.timeout = timeoutMs;
  if (type == link::kRequestPacket && payload && length > 0) {
    std::memcpy(req.payload, payload, static_cast<size_t>(std::min(length, link::kPayloadSize)));
  } else if (type == link::kRequestWaitReply) {
    if (shortParam) req.sequence = static_cast<uint16_t>(*shortParam);
  } else if (type == link::kRequestString && payload) {
    std::strncpy(reinterpret_cast<char*>(req.payload), static_cast<const char*>(payload), link::kPayloadSize - 1);
  }
}

}  // namespace

// Decided by the calling thread's own state, the same for a Request and its
// Response: other threads of the host use the same controller meanwhile.
bool COrvelMsgController::ViaSlot() const { return slot_ >= 0 && t_exchangeHolds == 0; }

int COrvelMsgController::WaitSlotIdle(int timeoutMs) {
  link::RequestSlot& s = lease_->view.table()->slots[slot_];
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (s.state.load() == link::kSlotIdle) return 0;
    const int r = WaitForServer(slotDone_, MsLeft(start, timeoutMs));
    if (r != 0) return r;
  }
}

bool COrvelMsgController::SlotRequest(int type, const void* payload, int length, int16_t* shortParam, int timeoutMs) {
  auto& L = log::Logger();
  if (ServerGivenUp("COrvelMsgController::Request")) return false;
  ExchangeGate& gate = ExchangeGate::Instance();
  if (abort_.IsSet() || !gate.Enter(timeoutMs, abort_)) {
    L.Printf(5, "COrvelMsgController::Request: %s", abort_.IsSet() ? "AbortEvent is signal." : "Request timeout.");
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  link::RequestSlot& s = lease_->view.table()->slots[slot_];
  // A request given up while the server worked on it still holds the slot:
  // its answer is not this one's, and its request must not be overwritten.
  int r = WaitSlotIdle(timeoutMs);
  if (r == 0) {
    stamp_ = NewStamp();
    FillRequest(s.request, type, payload, length, shortParam, timeoutMs, clientRow);
    s.stamp = stamp_;
    s.state.store(link::kSlotPosted);
    lease_->view.postedEvent().Set();
    if (type == link::kRequestWaitReply) {
      // Answered in the slot; the caller's Response reads it.
      gate.Leave();
      return true;
    }
  }
  bool ok = false;
  while (r == 0) {
    if (s.answered.load() == stamp_) {
      const int32_t result = s.request.result;
      const uint16_t sequence = static_cast<uint16_t>(s.request.sequence & 0xFFFF);
      if (shortParam) *shortParam = static_cast<int16_t>(sequence);
      if (result != 0) {
        L.Printf(5, "COrvelMsgController::Request: Command error.[code:%d]", result);
      } else {
        ok = true;
        if (type == link::kRequestPacket) {
          std::lock_guard<std::mutex> lock(handedLock_);
          handedSequence_ = s.handedPosition >= 0 ? sequence : 0;
          handedPosition_ = s.handedPosition;
        }
      }
      break;
    }
    r = WaitForServer(slotDone_, MsLeft(start, timeoutMs));
    if (r != 0) {
      // Given up: taken back unless the server is on it already.
      uint32_t posted = link::kSlotPosted;
      s.state.compare_exchange_strong(posted, link::kSlotIdle);
    }
  }
  if (r == 1)
    L.Printf(5, "COrvelMsgController::Request: AbortEvent is signal.");
  else if (r != 0)
    L.Printf(5, "COrvelMsgController::Request: Request timeout.[Time:%d]", timeoutMs);
  gate.Leave();
  return ok;
}

bool COrvelMsgController::SlotResponse(void* out, int length) {
  auto& L = log::Logger();
  link::RequestSlot& s = lease_->view.table()->slots[slot_];
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (s.answered.load() == stamp_) {
      const int32_t result = s.response.result;
      if (out && length > 0)
        std::memcpy(out, s.response.payload, static_cast<size_t>(std::min(length, link::kPayloadSize)));
      if (result != 0) {
        L.Printf(5, "COrvelMsgController::Response: Command error.[code:%d]", result);
        return false;
      }
      return true;
    }
    // Bounded as the shared record's Response: by the server's liveness and the exchange time-out.
    const int r = WaitForServer(slotDone_, MsLeft(start, kExchangeTimeoutMs));
    if (r == 0) continue;
    uint32_t posted = link::kSlotPosted;
    s.state.compare_exchange_strong(posted, link::kSlotIdle);
    if (r == 1)
      L.Printf(5, "COrvelMsgController::Response: AbortEvent is signal.");
    else
      L.Printf(5, "COrvelMsgController::Response: Response timeout.[Time:%d]", kExchangeTimeoutMs);
    return false;
  }
}

bool COrvelMsgController::Request(int type, const void* payload, int length, int16_t* shortParam, int timeoutMs) {
  auto& L = log::Logger();
  if (!linkOpen()) return false;
  if (ViaSlot()) return SlotRequest(type, payload, length, shortParam, timeoutMs);
  if (ServerGivenUp("COrvelMsgController::Request")) return false;
  if (!LockExchange(timeoutMs)) {
    L.Printf(5, "COrvelMsgController::Request: %s", abort_.IsSet() ? "AbortEvent is signal." : "Request timeout.");
    return false;
  }
  MsgBuffer* b = buffer_.buffer();
  int32_t writtenIndex = 0;
  stamp_ = NewStamp();
  ServerLook look = LookAtServer();
  const std::function<bool()> serverGone = [&look] { return look.GiveUp(); };
  {
    // The server holds MLOCK only for a copy: one that keeps it is not answering.
    MutexGuard lock(prc_.mlock(), answerMs_, serverGone);
    if (!lock.owns()) {
      L.Printf(-1, "COrvelMsgController::Request: the message lock is not free.");
      UnlockExchange();
      return false;
    }
    FillRequest(b->record.request, type, payload, length, shortParam, timeoutMs, clientRow);
    // In the request half: the response half may still hold the late response of
    // a request whose host gave up or died, which the server writes whenever it
    // is done; a stamp of ours written there made that response look like ours.
    b->record.request.word0 = stamp_;
    writtenIndex = b->record.messageIndex;
  }
  prc_.ackEvent().Reset();
  prc_.sendEvent().Set();
  if (type == link::kRequestWaitReply) {
    // The server acknowledges a reply wait before it starts and answers it with RES
    // in any case: the caller's Response waits for that alone, one wake-up less.
    UnlockExchange();
    return true;
  }

  bool ok = false;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    int left = -1;
    if (timeoutMs >= 0) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      left = static_cast<int>(std::max<int64_t>(0, timeoutMs - spent.count()));
    }
    const int r = WaitForServer(prc_.ackEvent(), left);
    if (r != 0) {
      if (r == 1)
        L.Printf(5, "COrvelMsgController::Request: AbortEvent is signal.");
      else
        L.Printf(5, "COrvelMsgController::Request: Request timeout.[Time:%d]", timeoutMs);
      // Given up: a late write-back of this request must not land on the next one.
      MutexGuard lock(prc_.mlock(), answerMs_, serverGone);
      if (lock.owns()) b->record.messageIndex++;
      break;
    }
    int32_t result = 0;
    {
      MutexGuard lock(prc_.mlock(), answerMs_, serverGone);
      if (!lock.owns()) break;
      // An ACK from before the server took our request is not ours.
      if (b->record.messageIndex == writtenIndex) continue;
      result = b->record.request.result;
      if (shortParam) *shortParam = static_cast<int16_t>(b->record.request.sequence & 0xFFFF);
    }
    if (result != 0) {
      L.Printf(5, "COrvelMsgController::Request: Command error.[code:%d]", result);
    } else {
      ok = true;
    }
    break;
  }
  UnlockExchange();
  return ok;
}

bool COrvelMsgController::Response(void* out, int length) {
  auto& L = log::Logger();
  if (!linkOpen()) return false;
  if (ViaSlot()) return SlotResponse(out, length);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // No time-out of its own (the server honours the request's), but bounded: by
    // the server's liveness and, for a server that answers pings while its
    // command thread stays stuck, by the exchange time-out.
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const int r = WaitForServer(prc_.resEvent(), static_cast<int>(std::max<int64_t>(0, kExchangeTimeoutMs - spent)));
    if (r == 1) {
      L.Printf(5, "COrvelMsgController::Response: AbortEvent is signal.");
      return false;
    }
    if (r != 0) {
      L.Printf(5, "COrvelMsgController::Response: Response timeout.[Time:%d]", kExchangeTimeoutMs);
      return false;
    }
    ServerLook look = LookAtServer();
    MutexGuard lock(prc_.mlock(), answerMs_, [&look] { return look.GiveUp(); });
    if (!lock.owns()) return false;
    const link::CmdMsg& resp = buffer_.buffer()->record.response;
    if (resp.word0 != stamp_) continue;  // a response to another request (the server echoes our stamp)
    const int32_t result = resp.result;
    if (out && length > 0) std::memcpy(out, resp.payload, static_cast<size_t>(std::min(length, link::kPayloadSize)));
    if (result != 0) {
      L.Printf(5, "COrvelMsgController::Response: Command error.[code:%d]", result);
      return false;
    }
    return true;
  }
}

bool COrvelMsgController::TakeHandedReply(uint16_t sequence, uint8_t out[64]) {
  std::lock_guard<std::mutex> lock(handedLock_);
  if (sequence == 0 || handedSequence_ != sequence || slot_ < 0 || !linkOpen()) return false;
  handedSequence_ = 0;
  const int position = handedPosition_;
  const int row = clientRow;
  if (position < 0 || position >= link::kCacheEntries || !link::ValidRow(row)) return false;
  // A copy no write of the server overlapped, without CLOCK (a host stopped
  // while it held it once held every other host).
  bool mine = false;
  const link::RequestRecord& e = buffer_.buffer()->cache[position];
  const bool steady = buffer_.ReadSteady([&] {
    // Still this packet's entry, with its reply: otherwise the reply wait
    // decides (a reply no longer cached is refused there).
    mine = (e.request.sequence & 0xFFFF) == sequence && (e.response.sequence & 0xFFFF) == sequence &&
           e.request.clientRow == row;
    if (mine) std::memcpy(out, e.response.payload, link::kPacketSize);
  });
  if (!steady || !mine) return false;
  // Told to the server in the slot, whose notes the process's controllers write one at a time.
  std::lock_guard<std::mutex> notes(lease_->notesLock);
  link::RequestSlot& s = lease_->view.table()->slots[slot_];
  const uint32_t n = s.takenWritten.load(std::memory_order_relaxed);
  s.taken[n % link::kTakenNotes] = {position, sequence, row, 0};
  s.takenWritten.store(n + 1, std::memory_order_release);
  return true;
}

bool COrvelMsgController::RequestWithResponse(int type, const void* payload, int length, int16_t* shortParam,
                                              int timeoutMs, void* reply, int replyLength) {
  if (!linkOpen()) return false;
  if (ViaSlot()) {
    // One thread of this process at a time, for the whole pair.
    ExchangeGate& gate = ExchangeGate::Instance();
    if (abort_.IsSet() || !gate.Enter(timeoutMs, abort_)) return false;
    const bool ok = Request(type, payload, length, shortParam, timeoutMs) && Response(reply, replyLength);
    gate.Leave();
    return ok;
  }
  if (!LockExchange(timeoutMs)) return false;
  const bool ok = Request(type, payload, length, shortParam, timeoutMs) && Response(reply, replyLength);
  UnlockExchange();
  return ok;
}

bool COrvelMsgController::SendServerCommand(const char* text, char* reply, int replyLength, int timeoutMs) {
  if (reply && replyLength > 0) reply[0] = 0;
  const bool ok = RequestWithResponse(link::kRequestString, text, -1, nullptr, timeoutMs, reply, replyLength);
  if (reply && replyLength > 0) reply[replyLength - 1] = 0;
  return ok;
}

bool COrvelMsgController::StartInfoThread() {
  if (infoRunning_) return true;
  if (info_.joinable()) info_.join();
  infoRunning_ = true;
  if (const int err = platform::TryStartThread(info_, [this] { _StatusProc(); }); err != 0) {
    infoRunning_ = false;
    log::Logger().Printf(-1, "COrvelMsgController: the INFO thread cannot be started.[Err.%d]", err);
    return false;
  }
  return true;
}

void COrvelMsgController::StopInfoThread() {
  if (info_.joinable()) {
    abort_.Set();
    info_.join();
  }
}

uint64_t COrvelMsgController::InfoCount() {
  std::lock_guard<std::mutex> lock(infoCountLock_);
  return infoCount_;
}

bool COrvelMsgController::WaitInfoAfter(uint64_t seen, int ms) {
  std::unique_lock<std::mutex> lock(infoCountLock_);
  return infoCounted_.wait_for(lock, std::chrono::milliseconds(ms > 0 ? ms : 0), [&] { return infoCount_ != seen; });
}

void COrvelMsgController::_StatusProc() {
  platform::NameThisThread("mic info");
  const int row = clientRow;
  const int device = deviceIndex;
  platform::Event* info = prc_.GetInfoEvent(row);
  log::Logger().Printf(5, "[%d,%d] COrvelMsgController::_StatusProc Start --- ", row, device);
  for (;;) {
    const int r = info ? platform::WaitForAny({*info, abort_}, kNoTimeout) : (abort_.Wait(kNoTimeout) ? 1 : -2);
    if (r != 0) break;
    {
      std::lock_guard<std::mutex> lock(infoCountLock_);
      ++infoCount_;
    }
    infoCounted_.notify_all();
    if (COrvelMsgEvent* o = owner.load()) o->OnServerInfo();
  }
  log::Logger().Printf(5, "[%d,%d] COrvelMsgController::_StatusProc End   --- ", row, device);
  infoRunning_ = false;
}

}  // namespace ka7::driver

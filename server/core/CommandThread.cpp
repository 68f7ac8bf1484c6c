// The command thread: every client request taken from the shared record and run
// under the command lock, the reply waits through the command/response cache, the
// registration of client processes and the cleanup after a client.
#include "MainObject.h"

#include "DevicePacket.h"
#include "Logger.h"
#include "Process.h"
#include "ThreadPolicy.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace ka7::server {

namespace {
// How often a wait for a body looks whether the host it waits for is still
// there: a request of a host that has ended is dropped within this time.
constexpr int kRequesterLookMs = 20;
// One read of a reply as the transports make it (the simulated body's receive
// time): no reply within it is a failed read.
constexpr int kReplyReadMs = 3000;
// A read that ended because the host of the request has ended (no transport's code).
constexpr int kErrRequesterGone = -1001;
// A read that ended because a request served meanwhile filed the awaited reply.
constexpr int kErrFiledMeanwhile = -1002;
// What such a host's wait or string command answers, had it still been there.
constexpr int kRequesterGoneResult = -14;
// How long the command thread waits for the reply of a packet to a body that
// answers at once before it answers the send without it. A reply in time
// spares the host a whole exchange (its reply wait), the command thread a
// wake-up; a command that takes longer (a move) holds the thread this long.
constexpr int kHandOverMs = 2;
}  // namespace

using link::CCommMsgBuffer;
using link::RequestRecord;
using platform::MutexGuard;

int CSDKMainObject::StartServiceW(uint32_t processId, uint64_t objectValue) {
  log::TraceScope scope("CSDKMainObject::StartServiceW", ": ProcessID:%u, ObjAddress:%llx", processId,
                        static_cast<unsigned long long>(objectValue));
  auto& buf = msg_.buffer();
  if (!buf.isOpen() || processId == 0) {
    log::Logger().Printf(5, ": RegisterNo:%d", -1);
    return -1;
  }
  int reg = -1;
  {
    CCommMsgBuffer::TableLock lock(buf);
    buf.SweepClients();
    auto& slots = buf.buffer()->processes;
    for (int i = 0; i < link::kProcessSlots && reg < 0; ++i)
      if (slots[i].processId == processId) reg = i;
    for (int i = 0; i < link::kProcessSlots && reg < 0; ++i)
      if (slots[i].processId == 0) {
        slots[i] = {processId, 0, objectValue};
        reg = i;
      }
    buf.SweepClients();
  }
  log::Logger().Printf(5, ": RegisterNo:%d", reg);
  if (reg < 0) {
    log::Logger().Printf(-1, ": Process %u refused: the server serves %d host processes and all are registered.",
                         processId, link::kProcessSlots);
  } else if (heartbeat_.Start(&window_) != 0) {
    // Nobody would see its hosts end: it serves none.
    EndForWantOfThread();
    return kNotServed;
  }
  return reg;
}

int CSDKMainObject::StopService(uint32_t processId, uint64_t objectValue) {
  log::TraceScope scope("CSDKMainObject::StopService", ": ProcessID:%u, ObjAddress:%llx", processId,
                        static_cast<unsigned long long>(objectValue));
  auto& buf = msg_.buffer();
  if (!buf.isOpen()) return 0;
  std::vector<int> rows;
  {
    CCommMsgBuffer::TableLock lock(buf);
    for (int r = 0; r < link::kClientRows; ++r)
      if (processId != 0 && buf.buffer()->clients[r].processId == processId) rows.push_back(r);
  }
  // Every row of the process gives back what it held: the busy flag it set and
  // the answers it has not collected (taken while the rows are still its own,
  // so that no new host's answers go with them).
  if (rows.empty()) ClientCleanup(-1);
  std::vector<int> bodies;
  for (const int row : rows) {
    if (const int d = msg_.DeviceIndexOfRow(row); d != link::kFreeRow) bodies.push_back(d);
    ClientCleanup(row);
    msg_.ReleaseAnswersOfRow(row);
  }
  {
    CCommMsgBuffer::TableLock lock(buf);
    for (auto& s : buf.buffer()->processes)
      if (s.processId == processId) s = {0, 0, 0};
    buf.RemoveClient(processId);
    buf.SweepClients();
  }
  // A process that has ended gives its request slot back too (one that only
  // unregisters keeps it for its next open). A request it left posted is the
  // command thread's to end, which it is woken for: the host may have ended
  // between its post and its wake-up, and nothing else may come to wake it.
  if (processId != 0 && platform::ProcessEnded(static_cast<pid_t>(processId)) && msg_.slots().isOpen()) {
    msg_.slots().FreeSlotsOf(processId);
    for (const auto& s : msg_.slots().table()->slots)
      if (s.owner.load() == processId) cleanupEvent_.Set();
  }
  // Its rows let go, none of its selections can reach a body any more: a walk
  // over the epi LED channels it left is put back now.
  for (const int d : bodies) QueueBodyCleanup({-1, d, link::kFreeRow, 0, true});
  heartbeat_.Wake();
  return 0;
}

int CSDKMainObject::ClientCleanup(int clientRow) {
  log::TraceScope scope("CSDKMainObject::ClientCleanup", ": ClientID:%d", clientRow);
  auto& buf = msg_.buffer();
  // The client's own body: its row while still bound, else the first bound row's.
  BodyCleanup c{clientRow, link::kFreeRow, -1, 0};  // row -1 (a process without a row) stands for the simulated body
  if (buf.isOpen()) {
    CCommMsgBuffer::TableLock lock(buf);
    const auto& rows = buf.buffer()->clients;
    if (link::ValidRow(clientRow)) c.rowDevice = rows[clientRow].deviceIndex;
    if (c.rowDevice != link::kFreeRow && link::ValidRow(clientRow)) {
      c.device = c.rowDevice;
    } else {
      for (const auto& r : rows)
        if (r.deviceIndex != link::kFreeRow) {
          c.device = r.deviceIndex;
          break;
        }
    }
    buf.SweepClients();
    for (const auto& r : rows) c.bound += r.deviceIndex == c.rowDevice;
  }
  heartbeat_.Wake();
  if (c.device < -1) return 0;
  QueueBodyCleanup(c);
  return 0;
}

void CSDKMainObject::QueueBodyCleanup(const BodyCleanup& c) {
  if (OnCommandThread() || !commandThread_.joinable()) {
    // The command thread itself (string command Disconnect), or no command thread
    // at all (the link was never opened to serve): nothing to hand over.
    std::lock_guard<std::recursive_timed_mutex> lock(commandLock_);
    RunBodyCleanup(c);
  } else {
    {
      std::lock_guard<std::mutex> lock(cleanupLock_);
      cleanups_.push_back(c);
    }
    cleanupEvent_.Set();
  }
}

void CSDKMainObject::RunQueuedCleanups() {
  // Before the bodies' cleanups, which may take their time: the slots of hosts
  // that have ended are free at once.
  EndRequestsOfEndedHosts();
  std::vector<BodyCleanup> work;
  {
    std::lock_guard<std::mutex> lock(cleanupLock_);
    work.swap(cleanups_);
  }
  std::lock_guard<std::recursive_timed_mutex> lock(commandLock_);
  for (const BodyCleanup& c : work) RunBodyCleanup(c);
}

void CSDKMainObject::EndRequestsOfEndedHosts() {
  link::RequestSlotTable* t = msg_.slots().table();
  if (!t) return;
  for (link::RequestSlot& s : t->slots) {
    // The state first: a post seen here is the owner's seen next, since a new
    // claimer of a dead host's slot posts only once the slot is idle, and only
    // this thread makes a posted slot idle (the dead host cannot take it back).
    if (s.state.load() != link::kSlotPosted) continue;
    const uint32_t owner = s.owner.load();
    if (owner == 0 || !platform::ProcessEnded(static_cast<pid_t>(owner))) continue;
    uint32_t posted = link::kSlotPosted;
    if (!s.state.compare_exchange_strong(posted, link::kSlotTaken)) continue;
    log::Logger().Printf(-1, "CSDKMainObject::_SDKCommandProc: a request of an ended host dropped.[Slot, Pid:%u]",
                         owner);
    s.request.result = -1;
    s.response.result = kRequesterGoneResult;
    s.handedPosition = -1;
    s.state.store(link::kSlotIdle);
    s.answered.store(s.stamp);
    platform::Event done;
    done.Attach(&s.done);
    done.Set();
    uint32_t ended = owner;
    s.owner.compare_exchange_strong(ended, 0);
  }
}

void CSDKMainObject::RunBodyCleanup(const BodyCleanup& c) {
  // Resolved here, on the thread that alone rebuilds the device table.
  CJMicDevice* body = SlotBody(c.device + 1);
  if (!body || !body->IsConnected() || !body->transport() || body->IsAvailable() == 0) return;
  const auto state = [this](int row, uint32_t pid) { return HostOf(row, pid); };
  if (c.walksOnly) {
    body->PutBackEndedEpiLedWalks(state);
    return;
  }
  auto& buf = msg_.buffer();
  int owner = -1, value = 0;
  if (link::EventSlot* slot = c.device <= 6 && buf.isOpen() ? &buf.eventPart()->slots[c.device + 1] : nullptr) {
    std::lock_guard<std::recursive_mutex> lock(CCommMsgBuffer::statusLock());
    owner = slot->busyOwner;
    value = slot->busyValue;
  }
  // A client that ended while holding the body busy gives it back.
  if (owner == c.clientRow && value != 0) body->SendKa7Busy(c.clientRow, 0, 1);
  // One that ended in the middle of a walk over the epi LED channels leaves the
  // channel the walk found, whether or not other hosts are left.
  body->PutBackEndedEpiLedWalks(state);
  if (c.bound <= 0) return;
  // Switches known to be enabled are left alone: enabling them again would
  // have the body report its switch settings changed to every other host.
  if (msg_.SwitchesKnownEnabled(c.device)) {
    log::Logger().Printf(1, "_JMIC[%d] The programmable switches are all enabled.", c.device);
    return;
  }
  body->EnableProgrammableSwitch();
}

CJMicDevice::Host CSDKMainObject::HostOf(int clientRow, uint32_t processId) {
  if (msg_.ProcessOfRow(clientRow) != processId) return CJMicDevice::Host::LetGo;
  return platform::ProcessEnded(static_cast<pid_t>(processId)) ? CJMicDevice::Host::Ended
                                                                : CJMicDevice::Host::Running;
}

// ---------------------------------------------------------------------------------------------
// Command thread

void CSDKMainObject::_SDKCommandProc() {
  platform::NameThisThread("ka7s command");
  auto& L = log::Logger();
  L.Printf(5, "CSDKMainObject::_SDKCommandProc: Start --- ");
  auto& prc = msg_.prc();
  auto& buf = msg_.buffer();
  if (!prc.isOpen() || !buf.isOpen()) {
    // Without the link there is nothing to serve; the automatic stop ends the server.
    L.Printf(-1, "CSDKMainObject::_SDKCommandProc: the link is not open.");
    return;
  }
  commandThreadId_ = std::this_thread::get_id();
  // Without the slots the table's event stands for nothing: a local one never set.
  platform::Event noSlots;
  noSlots.CreateLocal(platform::Event::Kind::AutoReset);
  platform::Event& posted = msg_.slots().isOpen() ? msg_.slots().postedEvent() : noSlots;
  while (stopFlag_ == 0) {
    // Sleeps until a request comes: spinning for the next one cost the machine
    // processors and bought no shorter round trip. The shared record comes
    // before a pass over the slots, so neither holds the other back for more
    // than one pass or one request.
    // A host that holds the exchange lock holds back the hosts of the shared
    // record only: the slots are served between its requests (a stopped or
    // hung holder once held every host back for as long as it kept the lock).
    const int r = platform::WaitForAny({prc.sendEvent(), msg_.closeEvent(), cleanupEvent_, posted}, -1);
    if (r == 2) {
      if (stopFlag_ == 0) RunQueuedCleanups();
      continue;
    }
    if (r == 3) {
      ServeRequestSlots();
      continue;
    }
    if (r != 0) break;
    if (!ServeSharedRecord()) {
      L.Printf(5, "CSDKMainObject::_SDKCommandProc: Close event.[Normal]");
      break;
    }
  }
  // Replies their hosts took since the last request are logged before the thread goes.
  if (commandLock_.try_lock_for(std::chrono::milliseconds(100))) {
    CollectTakenReplies();
    commandLock_.unlock();
  }
  L.Printf(5, "CSDKMainObject::_SDKCommandProc: End ----- ");
}

bool CSDKMainObject::ServeSharedRecord() {
  auto& buf = msg_.buffer();
  RequestRecord copy;
  {
    // The record's host holds MLOCK while it writes its request and sets SEND
    // after it; one that holds it now (stopped or hung, or giving a request up)
    // has no request here to serve: this SEND was an earlier one's.
    MutexGuard lock(msg_.prc().mlock(), link::kRecordLockWaitMs);
    if (!lock.owns()) {
      log::Logger().Printf(-1, "CSDKMainObject::_SDKCommandProc: MLOCK was not free within %d ms; SEND passed over.",
                           link::kRecordLockWaitMs);
      return stopFlag_ == 0;
    }
    buf.buffer()->record.messageIndex++;
    std::memcpy(&copy, &buf.buffer()->record, sizeof copy);
  }
  if (stopFlag_ != 0) return false;
  servingRecord_ = true;
  DispatchRequest(copy);
  servingRecord_ = false;
  return true;
}

bool CSDKMainObject::ServeOthersMeanwhile() {
  if (stopFlag_ != 0 || !OnCommandThread()) return false;
  // The wait's own host, which the requests served meanwhile replace.
  const uint32_t requester = requester_;
  bool served = false;
  // The record answers one request at a time: its own wait is never overtaken.
  if (!servingRecord_ && msg_.prc().sendEvent().Wait(0)) {
    served = true;
    ServeSharedRecord();
  }
  if (stopFlag_ == 0 && cleanupEvent_.Wait(0)) {
    served = true;
    RunQueuedCleanups();
  }
  if (stopFlag_ == 0) served = ServeRequestSlots() || served;
  requester_ = requester;
  return served;
}

void CSDKMainObject::DispatchRequest(RequestRecord& copy, bool viaRecord, int* handedPosition) {
  copy.request.result = 0;
  if (handedPosition) *handedPosition = -1;
  std::lock_guard<std::recursive_timed_mutex> lock(commandLock_);
  // Before anything can be filed: entries whose replies their hosts took are free to go.
  CollectTakenReplies();
  // The client's exchange stamp comes in the request half's first word and goes
  // back in the response half's.
  const int32_t stamp = copy.request.word0;
  auto acknowledge = [&] {
    if (viaRecord) Receive_CmdMsg(copy);
  };
  // Taken now: the row of a host that ends is cleared meanwhile. Looked at
  // cheaply here (a host that has ended but is not collected yet is seen by the
  // waits, which look closer).
  requester_ = msg_.ProcessOfRow(copy.request.clientRow);
  if (requester_ != 0 && !platform::ProcessExists(static_cast<pid_t>(requester_)) &&
      copy.request.type >= link::kRequestPacket && copy.request.type <= link::kRequestWaitReply) {
    // Nobody would read its answer: nothing is sent or waited for on its behalf.
    log::Logger().Printf(-1, "CSDKMainObject::_SDKCommandProc: a request of an ended host dropped.[Row:%d, Pid:%u]",
                         copy.request.clientRow, requester_);
    copy.request.result = -1;
    copy.response.result = kRequesterGoneResult;
    copy.response.word0 = stamp;
    acknowledge();
    if (viaRecord && copy.request.type != link::kRequestPacket) msg_.PutResponse(copy);
    return;
  }
  switch (copy.request.type) {
    case link::kRequestPacket:
      SendPacket(copy);
      if (handedPosition && copy.request.result == 0) *handedPosition = HandOverReply(copy);
      acknowledge();
      break;
    case link::kRequestString:
      ExecutionString(copy);
      copy.response.word0 = stamp;
      acknowledge();
      if (viaRecord) msg_.PutResponse(copy);
      break;
    case link::kRequestWaitReply:
      acknowledge();
      WaitForReplyFromDevice(copy);
      copy.response.word0 = stamp;
      if (viaRecord) msg_.PutResponse(copy);
      break;
    default:
      // Refused at once: left unanswered, the client would hold the exchange,
      // and every other client with it, until its own time-out.
      log::Logger().Printf(-1, "CSDKMainObject::_SDKCommandProc: unknown request type %d refused.", copy.request.type);
      copy.request.result = kUnknownRequest;
      acknowledge();
      break;
  }
}

bool CSDKMainObject::ServeRequestSlots() {
  link::RequestSlotTable* t = msg_.slots().table();
  if (!t) return false;
  bool served = false;
  const int start = nextSlot_;
  for (int k = 0; k < link::kRequestSlots && stopFlag_ == 0; ++k) {
    const int i = (start + k) % link::kRequestSlots;
    link::RequestSlot& s = t->slots[i];
    // Looked at before it is taken: a locked exchange on every idle slot of the
    // table cost each pass the host processes' cache lines.
    if (s.state.load(std::memory_order_acquire) != link::kSlotPosted) continue;
    uint32_t posted = link::kSlotPosted;
    // Taken only as posted: a host that gave its request up took it back first.
    if (!s.state.compare_exchange_strong(posted, link::kSlotTaken)) continue;
    served = true;
    RequestRecord copy{};
    copy.request = s.request;
    const int32_t stamp = s.stamp;
    copy.request.word0 = stamp;
    // Only while no other request waits: with others queued the command thread
    // serves them rather than wait for this body's reply, and this host's reply
    // wait collects it as before.
    int handed = -1;
    DispatchRequest(copy, false, OtherRequestsWaiting(*t, i) ? nullptr : &handed);
    s.request.result = copy.request.result;
    s.request.sequence = copy.request.sequence;
    s.response = copy.response;
    s.handedPosition = handed;
    s.state.store(link::kSlotIdle);
    s.answered.store(stamp);
    platform::Event done;
    done.Attach(&s.done);
    done.Set();
    // A host that ended while its request waited here: the cleanup after it
    // left the slot to the request (it was kept by its dead owner for good).
    // Looked at closer only when the request's row is no longer the owner's.
    if (const uint32_t owner = s.owner.load();
        owner != 0 && msg_.ProcessOfRow(copy.request.clientRow) != owner &&
        platform::ProcessEnded(static_cast<pid_t>(owner))) {
      uint32_t ended = owner;
      s.owner.compare_exchange_strong(ended, 0);
    }
    // The next pass starts after the one served last: every slot gets its turn.
    nextSlot_ = (i + 1) % link::kRequestSlots;
  }
  return served;
}

void CSDKMainObject::Receive_CmdMsg(const RequestRecord& copy) {
  auto& prc = msg_.prc();
  {
    // Its host waits for ACK without MLOCK: a holder now is giving the request
    // up (and has moved the message index) or is another's, whose record this
    // write-back must not touch.
    MutexGuard lock(prc.mlock(), link::kRecordLockWaitMs);
    link::RequestRecord& shared = msg_.buffer().buffer()->record;
    if (!lock.owns()) {
      log::Logger().Printf(-1, " Receive_CmdMsg[SEQ:%d]: MLOCK was not free within %d ms; not written back.",
                           copy.request.sequence, link::kRecordLockWaitMs);
    } else if (shared.messageIndex == copy.messageIndex) {
      std::memcpy(&shared, &copy, sizeof copy);
    } else {
      log::Logger().Printf(-1, " Receive_CmdMsg[SEQ:%d]: Message index is different( %d != %d)",
                           copy.request.sequence, shared.messageIndex, copy.messageIndex);
    }
  }
  prc.ackEvent().Set();
}

CJMicDevice* CSDKMainObject::SlotBody(int slot) { return table_.Slot(slot); }

CJMicDevice* CSDKMainObject::UsableBodyOfRow(int clientRow, int* deviceIndex) {
  const int device = msg_.DeviceIndexOfRow(clientRow);
  if (deviceIndex) *deviceIndex = device;
  if (device < -1) return nullptr;
  return SlotBody(device + 1);
}

void CSDKMainObject::SendPacket(RequestRecord& copy) {
  CJMicDevice* body = UsableBodyOfRow(copy.request.clientRow, nullptr);
  if (!body) {
    copy.request.result = -99;
    return;
  }
  uint8_t* packet = copy.request.payload;
  body->NoteEpiLedSelection(copy.request.clientRow, requester_, packet);
  const int r = body->SendToDevice(packet, 1, 0);
  copy.request.result = r;
  if (r == 0) {
    copy.request.sequence = GetPacketSequence(packet);
    msg_.AddedToCacheCommand(copy);
  }
}

bool CSDKMainObject::OtherRequestsWaiting(const link::RequestSlotTable& t, int served) {
  if (msg_.prc().sendEvent().IsSet()) return true;
  for (int i = 0; i < link::kRequestSlots; ++i)
    if (i != served && t.slots[i].state.load() == link::kSlotPosted) return true;
  return false;
}

int CSDKMainObject::FileReply(const uint8_t reply[link::kPacketSize], int clientRow) {
  RequestRecord filed{};
  filed.response.sequence = GetPacketSequence(reply);
  filed.response.clientRow = clientRow;
  filed.response.type = link::kRequestWaitReply;
  filed.response.length = link::kPacketSize;
  filed.response.result = 0;
  std::memcpy(filed.response.payload, reply, link::kPacketSize);
  return msg_.AddedToCacheReply(filed);
}

int CSDKMainObject::HandOverReply(const RequestRecord& sent) {
  const int wanted = sent.request.sequence & 0xFFFF;
  const int row = sent.request.clientRow;
  CJMicDevice* body = UsableBodyOfRow(row, nullptr);
  if (!body || wanted == 0 || !body->RepliesAtOnce()) return -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverMs);
  for (;;) {
    if (stopFlag_ != 0 || body->IsAvailable() == 0 || body->IsClosing()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    uint8_t reply[link::kPacketSize];
    // Nothing in time: the reply stays with the body for the host's reply wait.
    if (body->TakeQuickReply(reply, static_cast<int>(std::max<int64_t>(left, 0))) != 0) return -1;
    // Replies of other packets read on the way are filed for their hosts, as a reply wait files them.
    const int position = FileReply(reply, row);
    if (GetPacketSequence(reply) == wanted) return position >= 0 ? position : -1;
    if (left <= 0) return -1;
  }
}

void CSDKMainObject::CollectTakenReplies() {
  msg_.CollectTakenReplies([this](int sequence, int clientRow) {
    // Logged as a reply wait served from the cache is; the line's figures take
    // the table's and the cache's locks, so only when the line is written.
    auto& L = log::Logger();
    if (!L.Writes(5)) return;
    L.Printf(5, "     Get[%d]: From cache memory.[Seq:%X, Que:%d].", msg_.DeviceIndexOfRow(clientRow), sequence,
             msg_.GetPendingCount(clientRow));
  });
}

bool CSDKMainObject::RequesterGone() const {
  return requester_ != 0 && platform::ProcessEnded(static_cast<pid_t>(requester_));
}

int CSDKMainObject::ReadNextReply(CJMicDevice* body, uint8_t reply[link::kPacketSize], int msLeft,
                                  const std::function<bool()>& meanwhile) {
  const auto start = std::chrono::steady_clock::now();
  const int readMs = msLeft < 0 ? kReplyReadMs : std::min(msLeft, kReplyReadMs);
  for (;;) {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const int slice = static_cast<int>(std::clamp<int64_t>(readMs - spent, 0, kRequesterLookMs));
    const int r = body->TakeQuickReply(reply, slice);
    if (r == 0 || r == kErrNoResponse) return r;
    if (RequesterGone()) return kErrRequesterGone;
    if (meanwhile && meanwhile()) return kErrFiledMeanwhile;
    // Out of time, or the body went: the read is made once more as a failed one
    // is made (logged, the device probed), and its result stands.
    if (slice == 0 || stopFlag_ != 0 || body->IsAvailable() == 0 || body->IsClosing())
      return body->ReceiveFromDevice(reply, 1, 1, 0);
  }
}

void CSDKMainObject::WaitForReplyFromDevice(RequestRecord& copy) {
  auto& L = log::Logger();
  const auto start = std::chrono::steady_clock::now();
  const int wanted = copy.request.sequence & 0xFFFF;
  const int timeout = copy.request.timeout;
  const int row = copy.request.clientRow;
  // What is left of the request's time-out (-1: none).
  auto msLeft = [&]() -> int {
    if (timeout == -1) return -1;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    return static_cast<int>(std::clamp<int64_t>(timeout - spent, 0, INT32_MAX));
  };
  link::CmdMsg& resp = copy.response;
  resp.clientRow = row;
  int device = 0;
  CJMicDevice* body = UsableBodyOfRow(row, &device);
  int result = 0;
  auto finish = [&] {
    resp.type = copy.request.type;
    resp.length = link::kPacketSize;
    resp.sequence = wanted;
    resp.result = result;
  };
  if (!body) {
    result = -99;
    finish();
    return;
  }
  std::memset(resp.payload, 0, sizeof resp.payload);
  RequestRecord cached;
  if (msg_.RetrieveFromCache(wanted, &cached, row)) {
    resp = cached.response;
    L.Printf(5, "     Get[%d]: From cache memory.[Seq:%X, Que:%d].", device, wanted, msg_.GetPendingCount(row));
    result = 0;
    finish();
    resp.clientRow = row;
    return;
  }
  if (wanted == 0) L.Printf(5, "  Start[%d] : WaitForDevice.[Que:%d].", device, msg_.GetPendingCount(row));
  int resend = 1;
  int lastError = 0;
  if (wanted != 0 && !SentToBody(wanted, device)) {
    // A number never sent to this body has no reply to wait for: reading the
    // body for it would hold every other client's request back until the
    // time-out, and with nothing pending it came back as a success with an
    // empty answer. Refused at once. So is a number whose entry a full cache
    // had to give up: its reply, whenever it comes, has nowhere to go.
    result = -14;
    L.Printf(-1, "    Err[%d] : WaitForDevice.[Que:%d].[Seq:%X was not sent or is no longer cached]", device,
             msg_.GetPendingCount(row), wanted);
  } else if (wanted != 0 || msg_.GetPendingCount(row) >= 1) {
    // A number is waited for until its own reply comes, the body has nothing
    // more to answer, or the time is up: the answer of another packet never
    // stands for it, however the counts of pending replies stand.
    if (wanted != 0) result = -14;
    // Between reads that bring nothing, the other hosts' requests are served:
    // a reply that does not come, or comes late, holds them back for one read
    // slice (or one look at a moving body's status), not for this wait's whole
    // time-out. True once one of them has read this wait's reply and filed it.
    bool filedMeanwhile = false;
    auto serveOthers = [&] {
      if (!filedMeanwhile && ServeOthersMeanwhile() && wanted != 0)
        filedMeanwhile = msg_.RetrieveFromCache(wanted, &cached, row);
      return filedMeanwhile;
    };
    for (;;) {
      if (filedMeanwhile) {
        resp = cached.response;
        resp.clientRow = row;
        result = 0;
        break;
      }
      if (stopFlag_ != 0) break;
      if (body->IsAvailable() == 0 || body->IsClosing()) {
        result = -15;
        break;
      }
      if (timeout != -1 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeout)) {
        result = -19;
        break;
      }
      if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kRequesterLookMs) && RequesterGone()) {
        // Its host has ended: nobody reads this answer, and every other host waits behind it.
        result = -14;
        L.Printf(-1, "    Err[%d] : WaitForDevice.[Que:%d].[the host of the wait (Pid:%u) has ended]", device,
                 msg_.GetPendingCount(row), requester_);
        break;
      }
      // The request's own time-out bounds the read too: a body that does not
      // answer costs the client (and every client queued behind it) that long,
      // not three of the transport's own read waits.
      uint8_t reply[link::kPacketSize];
      int r = body->RepliesAtOnce() ? ReadNextReply(body, reply, msLeft(), serveOthers)
                                    : body->ReceiveFromDevice(reply, 3, 1, msLeft());
      if (r != 0 && r != kErrFiledMeanwhile && r != kErrRequesterGone && !body->RepliesAtOnce()) serveOthers();
      if (r == kErrRequesterGone) continue;
      // The body counts nothing outstanding, yet this number has no reply: a
      // reply a resend brought twice took the place of another in the count.
      // One short look whether it is there all the same.
      if (r == kErrNoResponse && wanted != 0 && body->RepliesAtOnce() &&
          body->TakeQuickReply(reply, kRequesterLookMs, true) == 0)
        r = 0;
      if (r == kErrNoResponse) {
        result = wanted ? -14 : 0;
        msg_.LowerPending(device);
        break;
      }
      if (r != 0 && !filedMeanwhile) {
        lastError = r;
        // The server's end does not wait for a body at work: the wait is
        // answered as it stands, and the server ends.
        const auto stop = [&] { return stopFlag_ != 0 || RequesterGone() || serveOthers(); };
        if (body->WaitForStatusPage(device, copy, &resend, msLeft(), stop) != 0) {
          result = -14;
          L.Printf(-1, "    Err[%d] : WaitForDevice.[Que:%d].[Err.%d]", device, msg_.GetPendingCount(row), lastError);
          break;
        }
        // Resent as often as it is resent and still unanswered after a whole
        // read of its own: its reply will not come. A body at work (a move)
        // answers when it is done, and is waited for.
        if (wanted != 0 && !filedMeanwhile && msg_.GivenUp(wanted) && !body->ReportsMoving(device)) {
          result = -14;
          L.Printf(-1, "    Err[%d] : WaitForDevice.[Que:%d].[Seq:%X given up, Err.%d]", device,
                   msg_.GetPendingCount(row), wanted, lastError);
          break;
        }
      } else if (r == 0) {
        const int position = FileReply(reply, row);
        if (wanted == 0) {
          std::memcpy(resp.payload, reply, sizeof reply);
          if (link::IsRefusedAnswer(reply)) result = -1;
        } else if (GetPacketSequence(reply) == wanted) {
          std::memcpy(resp.payload, reply, sizeof reply);
          msg_.MarkCollected(position, row);
          result = 0;
          break;
        }
      }
      if (wanted == 0 && msg_.GetPendingCount(row) < 1) break;
    }
  }
  // A wait for every reply has taken the row's replies: their entries may go.
  if (wanted == 0) msg_.MarkAnsweredCollected(row);
  finish();
  // Through the packet log text: a password never reaches the log in the clear.
  if (wanted) {
    if (L.Writes(5)) L.Printf(5, "  Ret[%d]   : %s", device, link::PacketLogHex(resp.payload, 8).c_str());
  } else {
    L.Printf(5, "    End[%d] : WaitForDevice.[Que:%d].", device, msg_.GetPendingCount(row));
  }
}

bool CSDKMainObject::SentToBody(int sequence, int device) {
  int type = 0, commandRow = 0;
  if (!msg_.FindCommand(sequence, &type, &commandRow)) return false;
  return link::ValidRow(commandRow) && msg_.DeviceIndexOfRow(commandRow) == device;
}

int CSDKMainObject::WaitResponse(int deviceIndex, int sequence, uint8_t* reply) {
  auto& L = log::Logger();
  L.Printf(5, "_JMIC[%d] Wait for SEQ:%X response.", deviceIndex, sequence);
  if (sequence == 0) return -11;
  std::lock_guard<std::recursive_timed_mutex> lock(commandLock_);
  CJMicDevice* body = SlotBody(deviceIndex + 1);
  if (!body) return -99;
  RequestRecord cached;
  if (msg_.RetrieveFromCache(sequence, &cached)) {
    L.Printf(5, "     Get[%d]: From cache memory.[Seq:%X]", deviceIndex, sequence);
    if (reply) std::memcpy(reply, cached.response.payload, link::kPacketSize);
    return 0;
  }
  uint8_t own[link::kPacketSize];
  uint8_t* buffer = reply ? reply : own;
  for (;;) {
    const int r = body->ReceiveFromDevice(buffer, 1, 0);
    if (r != 0) return r;
    if (stopFlag_ != 0) return 0;
    if (body->IsAvailable() == 0 || body->IsClosing()) return -15;
    const int seq = GetPacketSequence(buffer);
    int type = 0, row = 0;
    if (seq != 0 && msg_.FindCommand(seq, &type, &row)) {
      RequestRecord filed{};
      filed.response.type = type;
      filed.response.clientRow = row;
      filed.response.length = link::kPacketSize;
      filed.response.sequence = seq;
      filed.response.result = 0;
      std::memcpy(filed.response.payload, buffer, link::kPacketSize);
      msg_.AddedToCacheReply(filed);
    }
    if (seq == sequence) return 0;
  }
}

}  // namespace ka7::server

/*
 * Carries out one 64-byte request at a time on a thread of its own. TryTake reserves an idle
 * worker, Load hands it the packet and a ticket, and Execute finds the handler, which answers
 * through Reply or ReplyError. An uncaptured request has its answer pushed to the owner and frees
 * the worker at once. A captured one pushes nothing, reports errors through the result pointer,
 * and leaves the worker in Done until WaitDone frees it. The recursive lock guards the request and
 * state fields, while the events only wake sleepers.
 */
#include "SimCmdExec.h"

#include <cstring>

#include "CommandTable.h"
#include "LastError.h"
#include "SimUtil.h"
#include "ThreadPolicy.h"

namespace ka7::sim {

using simsetup::ReadU32BE;
using simsetup::WriteU32BE;

// Echoes the code and the two bytes after it, and swaps the four-byte fields at 52 and 56 so that
// the answer carries them the other way round. The rest is zero, and callers fill in values from
// byte 6 on.
void BuildAcceptedReply(const uint8_t request[64], uint8_t reply[64]) {
  std::memset(reply, 0, 64);
  reply[0] = 0x01;
  reply[1] = 0xA0;
  std::memcpy(reply + 2, request + 2, 4);
  std::memcpy(reply + 52, request + 56, 4);
  std::memcpy(reply + 56, request + 52, 4);
  std::memcpy(reply + 60, request + 60, 2);
}

void BuildRefusal(const uint8_t request[64], int number, uint8_t reply[64]) {
  BuildAcceptedReply(request, reply);
  // Only the low four bits of the number fit: error 5 gives 0xE5, and 18 would give 0xE2. The full
  // number is kept in lastError_.
  reply[1] = static_cast<uint8_t>(0xE0 | (number & 0x0F));
}

CKa7SimCmdExec::CKa7SimCmdExec(CKa7SimData& store, CKa7SimCmdEvent& owner) : store_(store), owner_(owner) {
  replyProduced_.CreateLocal(platform::Event::Kind::AutoReset);
  go_.CreateLocal(platform::Event::Kind::AutoReset);
  stateChanged_.CreateLocal(platform::Event::Kind::AutoReset);
}

CKa7SimCmdExec::~CKa7SimCmdExec() { Stop(); }

// The flag is set before the events, so whoever wakes already sees it. Nothing is joined here.
void CKa7SimCmdExec::AskToQuit() {
  quit_ = 1;
  replyProduced_.Set();
  stateChanged_.Set();
  go_.Set();
}

void CKa7SimCmdExec::Stop() {
  AskToQuit();
  // A thread cannot join itself, so a call from the worker's own thread only leaves the request to
  // quit.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CKa7SimCmdExec::SetState(WorkerState s) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  state_ = s;
  stateChanged_.Set();
}

WorkerState CKa7SimCmdExec::State() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return state_;
}

int16_t CKa7SimCmdExec::LastError() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return lastError_;
}

int16_t CKa7SimCmdExec::CodeInProgress() {
  std::lock_guard<std::recursive_mutex> l(lock_);
  return codeInProgress_;
}

// Test and change happen under one lock, so two callers cannot get the same worker. Taken reserves
// it until Load makes it Busy.
bool CKa7SimCmdExec::TryTake(int external) {
  std::lock_guard<std::recursive_mutex> l(lock_);
  if (state_ != WorkerState::Idle || quit_) return false;
  state_ = WorkerState::Taken;
  stateChanged_.Set();
  External = external;
  return true;
}

// Returns the ticket of the request, or 0 when the worker is busy or quitting. The result pointer
// is kept and written from the worker thread, so it must stay valid until the request has
// finished.
uint64_t CKa7SimCmdExec::Load(const uint8_t packet[64], bool captured, int* resultOut, bool clearLastError) {
  replyProduced_.Set();
  uint64_t ticket = 0;
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    if (state_ == WorkerState::Busy || quit_) return 0;
    captured_ = captured ? 1 : 0;
    resultOut_ = resultOut;
    state_ = WorkerState::Busy;
    stateChanged_.Set();
    std::memcpy(request_, packet, 64);
    codeInProgress_ = static_cast<int16_t>(packet[2] << 8 | packet[3]);
    if (clearLastError) lastError_ = 0;
    ticket = ++ticket_;
    // Cleared before the worker can run, so that its reply is never cleared with it.
    replyProduced_.Reset();
    // The thread is started by the first request, and again if it had ended. The old one is joined
    // first, because assigning to a joinable std::thread terminates the program.
    if (!thread_.joinable() || threadEnded_) {
      if (thread_.joinable()) thread_.join();
      threadEnded_ = false;
      thread_ = std::thread(&CKa7SimCmdExec::ThreadProc, this);
    }
  }
  // Woken once the lock is free: woken under it, the worker would first sleep
  // again on the lock, one more wake-up for every request.
  go_.Set();
  return ticket;
}

void CKa7SimCmdExec::ThreadProc() {
  platform::NameThisThread("sim worker");
  // A wake-up set before the thread reaches the wait is not lost, since the event stays set until
  // one wait consumes it.
  while (!quit_) {
    // Sleeps until a request comes: Stop sets the quit flag and then wakes it.
    if (go_.Wait(-1)) Execute();
  }
  threadEnded_ = true;
}

// E0 codes write and the others read. The low byte picks the field: 0x30 is the eight bytes at the
// start of the record, any other value a 32-bit number at 16 + 4 * low, so E802 reads at offset
// 24.
void CKa7SimCmdExec::ServeParamDb(const uint8_t packet[64], int code, int captured) {
  const int low = code & 0xFF;
  const bool write = (code >> 8) == 0xE0;
  if (!write && low == 0xB4) return;  // no answer at all
  const uint32_t index = static_cast<uint32_t>(ReadU32BE(packet + 6));
  // The index is unsigned, so negative numbers fail this test too.
  if (index > 98) {
    ReplyError(packet, kSimErrRange, captured);
    return;
  }
  const int record = img::ParamDb + img::ParamDbRecordSize * static_cast<int>(index);
  uint8_t reply[64];
  BuildAcceptedReply(packet, reply);
  if (write) {
    if (low == 0x30)
      store_.SetImgBytes(record, packet + 10, 8);
    else
      store_.SetImg(record + 16 + 4 * low, ReadU32BE(packet + 10));
  } else if (low == 0x30) {
    store_.ImgBytes(record, reply + 6, 8);
  } else {
    WriteU32BE(reply + 6, static_cast<uint32_t>(store_.Img(record + 16 + 4 * low)));
  }
  Reply(reply, captured);
}

void CKa7SimCmdExec::Execute() {
  if (quit_) return;
  uint8_t packet[64];
  int captured;
  uint64_t ticket;
  {
    // The packet is copied with its ticket, so the handler runs without the lock and the state can
    // be queried meanwhile.
    std::lock_guard<std::recursive_mutex> l(lock_);
    std::memcpy(packet, request_, 64);
    captured = captured_;
    ticket = ticket_;
  }
  const int code = packet[2] << 8 | packet[3];
  platform::SetLastError(0);
  if (const SimCommandEntry* row = FindCommand(code)) {
    {
      std::lock_guard<std::recursive_mutex> l(lock_);
      codeInProgress_ = static_cast<int16_t>(code);
    }
    // An error injected at this point replaces the handler, so the command has no effect. The
    // check in Reply comes after the handler has done its work.
    if (store_.TakeInjectedError())
      ReplyError(packet, store_.Img(img::InjectErrorCode), captured);
    else
      row->handler(*this, packet, captured);
  } else if ((code >> 8) == 0xE0 || (code >> 8) == 0xE8) {
    ServeParamDb(packet, code, captured);
  } else {
    ReplyError(packet, kSimErrNotInTable, captured);
  }
  std::lock_guard<std::recursive_mutex> l(lock_);
  finished_ = ticket;
  // Done keeps a captured worker away from TryTake until its caller has collected the outcome.
  state_ = captured ? WorkerState::Done : WorkerState::Idle;
  codeInProgress_ = 0;
  MarkBothSets = 0;
  if (state_ == WorkerState::Idle) External = 1;
  stateChanged_.Set();
}

void CKa7SimCmdExec::Reply(const uint8_t reply[64], int captured) {
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    lastError_ = 0;
  }
  // The answer is dropped, yet the event is still set so that a thread waiting for the reply goes
  // on.
  if (External && store_.TakeNoResponse()) {
    store_.SignalChange(false);
    replyProduced_.Set();
    return;
  }
  if (External && store_.TakeInjectedError()) {
    store_.SignalChange(false);
    const int number = store_.Img(img::InjectErrorCode);
    uint8_t refusal[64] = {};
    refusal[0] = 0x01;
    refusal[1] = static_cast<uint8_t>(0xE0 | (number & 0x0F));
    // Built from the reply, whose fields at 52 and 56 are already swapped. BuildRefusal would swap
    // them back.
    std::memcpy(refusal + 2, reply + 2, 4);
    std::memcpy(refusal + 52, reply + 52, 10);
    {
      std::lock_guard<std::recursive_mutex> l(lock_);
      lastError_ = static_cast<int16_t>(number);
      if (captured && resultOut_) *resultOut_ = number;
    }
    replyProduced_.Set();
    if (!captured) owner_.PushReply(refusal);
    return;
  }
  replyProduced_.Set();
  if (!captured) owner_.PushReply(reply);
}

// A captured request learns of the error only through lastError_ and the result pointer. Otherwise
// a refusal packet goes to the owner.
void CKa7SimCmdExec::ReplyError(const uint8_t packet[64], int number, int captured) {
  {
    std::lock_guard<std::recursive_mutex> l(lock_);
    lastError_ = static_cast<int16_t>(number);
    if (captured && resultOut_) *resultOut_ = number;
  }
  replyProduced_.Set();
  if (captured) return;
  uint8_t refusal[64];
  BuildRefusal(packet, number, refusal);
  owner_.PushReply(refusal);
}

void CKa7SimCmdExec::WaitDone(uint64_t ticket) {
  for (;;) {
    {
      std::lock_guard<std::recursive_mutex> l(lock_);
      if (finished_ >= ticket) break;
    }
    // Stopping: the thread ends soon; until then it may still write the result.
    if (quit_ && threadEnded_) return;
    // The timeout makes the loop look again even if another waiter consumed the wake-up.
    stateChanged_.Wait(100);
  }
  std::lock_guard<std::recursive_mutex> l(lock_);
  // Frees the worker only when no later request has been loaded meanwhile.
  if (ticket_ == ticket && (state_ == WorkerState::Done || state_ == WorkerState::Idle)) {
    External = 1;
    MarkBothSets = 0;
    state_ = WorkerState::Idle;
    codeInProgress_ = 0;
    stateChanged_.Set();
  }
}

// Returns 1 after waiting and 0 for commands that go on in the background. The reply may come
// before the handler returns, so WaitDone follows the wait for the reply.
int CKa7SimCmdExec::WaitIfSynchronous(int code, uint64_t ticket) {
  const SimCommandEntry* row = FindCommand(code);
  if (!row || row->waitFlag != 1) return 0;
  while (!replyProduced_.Wait(100) && !quit_) {
  }
  store_.Sleep(10);
  WaitDone(ticket);
  return 1;
}

// Returns 2 when the worker took no request, 4 when the command has already finished and 1 when it
// is still under way. After 1 the caller needs the ticket for WaitDone.
int CKa7SimCmdExec::RunCommand(int code, int p1, int p2, int* resultOut, uint64_t* ticketOut) {
  uint8_t packet[64] = {};
  packet[2] = static_cast<uint8_t>(code >> 8);
  packet[3] = static_cast<uint8_t>(code);
  WriteU32BE(packet + 6, static_cast<uint32_t>(p1));
  WriteU32BE(packet + 10, static_cast<uint32_t>(p2));
  const uint64_t ticket = Load(packet, true, resultOut, false);
  if (ticketOut) *ticketOut = ticket;
  if (ticket == 0) return 2;
  return WaitIfSynchronous(code, ticket) ? 4 : 1;
}

// Unit 0x80 becomes code D180, whose row carries the wait flag, so that move returns only when it
// is complete.
int CKa7SimCmdExec::RunUnitMove(int unit, int value, int* resultOut, uint64_t* ticketOut) {
  return RunCommand(0xD100 + (unit & 0xFF), value, 0, resultOut, ticketOut);
}

// Runs the handler on the calling thread, within the current request and without a ticket of its
// own. It passes as captured, so no reply is pushed, and an unknown code returns 0.
int CKa7SimCmdExec::ExecuteInline(int code, int p1, int p2) {
  // No worker lock here: the nested command may move a unit for a while, and
  // every taker of a worker would wait on that lock meanwhile.
  uint8_t packet[64] = {};
  packet[2] = static_cast<uint8_t>(code >> 8);
  packet[3] = static_cast<uint8_t>(code);
  WriteU32BE(packet + 6, static_cast<uint32_t>(p1));
  WriteU32BE(packet + 10, static_cast<uint32_t>(p2));
  const SimCommandEntry* row = FindCommand(code);
  return row ? row->handler(*this, packet, 1) : 0;
}

}  // namespace ka7::sim

#pragma once
// One request worker: a thread that runs one command packet at a time through
// the command table and hands the answer to the reply ring or to its caller.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "Event.h"
#include "SimCmdEvent.h"
#include "SimData.h"

namespace ka7::sim {

enum class WorkerState : int32_t { Idle = 0, Taken = 1, Busy = 2, Done = 4 };

// Refusal numbers of the simulated body.
enum SimReplyError : int {
  kSimErrNotInTable = 1,
  kSimErrRange = 2,
  kSimErrNotMounted = 5,
  kSimErrRefused = 7,
  kSimErrBlocked = 8,
  kSimErrNotSupported = 9,
};

class CKa7SimCmdExec;
using SimCommandHandler = int (*)(CKa7SimCmdExec& worker, const uint8_t packet[64], int captured);

struct SimCommandEntry {
  uint64_t code;
  SimCommandHandler handler;
  uint64_t waitFlag;
};

class CKa7SimCmdExec : public std::enable_shared_from_this<CKa7SimCmdExec> {
 public:
  CKa7SimCmdExec(CKa7SimData& store, CKa7SimCmdEvent& owner);
  ~CKa7SimCmdExec();
  CKa7SimCmdExec(const CKa7SimCmdExec&) = delete;
  CKa7SimCmdExec& operator=(const CKa7SimCmdExec&) = delete;

  CKa7SimData& Store() { return store_; }
  CKa7SimCmdEvent& Owner() { return owner_; }

  std::atomic<int32_t> MarkBothSets{0};
  std::atomic<int32_t> External{1};

  // Loads a request and wakes the thread. Returns the request's ticket, 0 when
  // the worker is busy or stopping. The ticket names the request in the waits,
  // so that a caller never waits for, or frees, a later request of another caller.
  uint64_t Load(const uint8_t packet[64], bool captured, int* resultOut, bool clearLastError);
  // 2 when the worker was busy, 4 when the code waited for its answer, else 1.
  int RunCommand(int code, int p1, int p2, int* resultOut, uint64_t* ticketOut = nullptr);
  int RunUnitMove(int unit, int value, int* resultOut, uint64_t* ticketOut = nullptr);
  int ExecuteInline(int code, int p1, int p2);
  int WaitIfSynchronous(int code, uint64_t ticket);
  void WaitDone(uint64_t ticket);

  // Answers: the one sink of accepted replies and the one sink of refusals.
  void Reply(const uint8_t reply[64], int captured);
  void ReplyError(const uint8_t packet[64], int number, int captured);

  // Taking and freeing, under the worker's lock.
  bool TryTake(int external);
  WorkerState State();
  int16_t LastError();
  int16_t CodeInProgress();
  bool Quitting() const { return quit_.load() != 0; }
  // Tells the worker to quit, without waiting for it.
  void AskToQuit();
  // Ends the thread and every wait that polls the quit flag; joins the thread.
  void Stop();

 private:
  void ThreadProc();
  void Execute();
  void SetState(WorkerState s);
  void ServeParamDb(const uint8_t packet[64], int code, int captured);

  CKa7SimData& store_;
  CKa7SimCmdEvent& owner_;
  std::recursive_mutex lock_;
  std::atomic<int32_t> quit_{0};
  int16_t lastError_ = 0;
  int16_t codeInProgress_ = 0;
  WorkerState state_ = WorkerState::Idle;
  platform::Event replyProduced_, go_, stateChanged_;
  std::thread thread_;
  std::atomic<bool> threadEnded_{false};
  uint8_t request_[64] = {};
  uint64_t ticket_ = 0;    // the request loaded last
  uint64_t finished_ = 0;  // the request whose Execute ended last
  int captured_ = 0;
  int* resultOut_ = nullptr;
};

// The accepted reply frame built from a request.
void BuildAcceptedReply(const uint8_t request[64], uint8_t reply[64]);
// The refusal frame with the number in the low nibble of byte 1.
void BuildRefusal(const uint8_t request[64], int number, uint8_t reply[64]);

}  // namespace ka7::sim

#pragma once
// The message buffer and the event part with their three mutexes: one view per
// owner (the server has two, every client controller one).
#include "LinkLayout.h"
#include "NamedMutex.h"
#include "SharedMemory.h"

#include <cstdint>
#include <vector>

namespace ka7::link {

class CCommMsgBuffer {
 public:
  CCommMsgBuffer() = default;
  CCommMsgBuffer(const CCommMsgBuffer&) = delete;
  CCommMsgBuffer& operator=(const CCommMsgBuffer&) = delete;

  // Opens (or creates) the mutexes and both mappings; clears them when `clear`
  // is given or when this call created the message buffer.
  bool Init(bool clear);
  void Init_SharedMemory();
  void Close();
  bool isOpen() const { return msg_.valid() && ev_.valid(); }

  MsgBuffer* buffer() const { return static_cast<MsgBuffer*>(msg_.data()); }
  EventPart* eventPart() const { return static_cast<EventPart*>(ev_.data()); }
  platform::NamedMutex& plock() { return plock_; }
  platform::NamedMutex& slock() { return slock_; }
  platform::NamedMutex& clock() { return clock_; }

  // Holds PLOCK; when its last owner died holding it, the process table and the
  // client rows are repaired first.
  class TableLock {
   public:
    explicit TableLock(CCommMsgBuffer& b);
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    bool owns() const { return guard_.owns(); }

   private:
    platform::MutexGuard guard_;
  };

  // Under PLOCK: the ids of the registered processes that are alive (at most 8);
  // ended ones are taken out of the process table on the way. Their client rows
  // stay for the server's cleanup after the process, which also gives back what
  // the rows held (a busy flag, answers).
  int GetLiveClients(uint32_t pids[kProcessSlots]);
  // Every process the tables name, registered or holding a client row, once
  // each: whether it is registered, whether it lives, and the link object of its
  // first row (0 when it has none).
  struct Host {
    uint32_t pid;
    uint64_t linkObject;
    bool registered;
    bool alive;
  };
  std::vector<Host> Hosts();
  // The same sweep; returns the first live process id or 0.
  uint32_t SweepClients();
  // Frees every client row of the process. The caller holds PLOCK.
  void RemoveClient(uint32_t pid);
  // Frees rows whose owner ended or whose fields no valid writer would leave.
  // The caller holds PLOCK.
  void RepairTables();

 private:
  platform::SharedSegment msg_, ev_;
  platform::NamedMutex plock_, slock_, clock_;
};

}  // namespace ka7::link

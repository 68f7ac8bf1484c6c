#pragma once
// The message buffer and the event part with their three mutexes: one view per
// owner (the server has two, every client controller one).
#include "LinkLayout.h"
#include "NamedMutex.h"
#include "SharedMemory.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace ka7::link {

// How long anybody waits for PLOCK before going on without it. A host stopped
// (a debugger, Ctrl-Z) or hung while it holds the lock for a moment kept the
// server, and every host with it, waiting for as long as it stayed so. What is
// done under the lock is safe without it: a row is claimed by one
// compare-and-swap of its process id and given back by its owner, the server
// writes only its process table and the rows of processes that ended or
// unregistered, and the threads of one process keep each other out with a lock
// of their own.
inline constexpr int kTableLockWaitMs = 200;
// How long a host tries for a steady copy of what the server writes meanwhile.
inline constexpr int kSteadyReadMs = 1000;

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

  // Holds the tables for this process's threads (one at a time) and PLOCK, the
  // latter for kTableLockWaitMs at most (see there); when its last owner died
  // holding it, the process table and the client rows are repaired first.
  // Nested holds of a thread go with the outermost one.
  class TableLock {
   public:
    explicit TableLock(CCommMsgBuffer& b);
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
    // Whether PLOCK is held (false: passed over).
    bool owns() const { return named_; }
    bool abandoned() const { return abandoned_; }

   private:
    CCommMsgBuffer& b_;
    bool outer_ = false;
    bool named_ = false;
    bool abandoned_ = false;
  };

  // A client row is claimed, read and given back field by field, without PLOCK:
  // the claim is one compare-and-swap of the process id from 0 (so that two
  // claimers never share a row); the device index and the link object follow.
  // A row is given back with its process id written last.
  static bool ClaimRow(ClientRow& row, int32_t deviceIndex, uint32_t pid, uint64_t linkObject);
  static void FreeRow(ClientRow& row);
  static int32_t RowDevice(const ClientRow& row);
  static uint32_t RowProcess(const ClientRow& row);

  // The server's writes of the device areas and the event part (status) and of
  // the cache: its threads take these locks of the process (never SLOCK and
  // CLOCK, which a stopped host could hold), and a write counts itself in the
  // buffer's write generation while it is under way.
  static std::recursive_mutex& statusLock();
  static std::recursive_mutex& cacheLock();
  class SharedWrite {
   public:
    SharedWrite(CCommMsgBuffer& b, std::recursive_mutex& lock);
    ~SharedWrite();
    SharedWrite(const SharedWrite&) = delete;
    SharedWrite& operator=(const SharedWrite&) = delete;

   private:
    CCommMsgBuffer& b_;
    std::unique_lock<std::recursive_mutex> lock_;
  };
  // Runs `wake` (a host's event set) once no write of the calling thread is
  // under way: at once, or as its outermost SharedWrite ends, after its lock.
  // A host woken reads what was written at once; one woken inside a write
  // found it under way and waited for it in 1 ms sleeps.
  static void AfterWrites(std::function<void()> wake);
  // A host's copy of what the server writes so: `copy` runs again until no
  // write of the server overlapped it, for kSteadyReadMs at most. False when
  // no steady copy came (`copy`'s last run stands).
  bool ReadSteady(const std::function<void()>& copy) const;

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
  // Frees every client row of the process. The caller holds the tables.
  void RemoveClient(uint32_t pid);
  // Frees rows whose owner ended or whose fields no valid writer would leave.
  // The caller holds the tables.
  void RepairTables();

 private:
  platform::SharedSegment msg_, ev_;
  platform::NamedMutex plock_, slock_, clock_;
};

}  // namespace ka7::link

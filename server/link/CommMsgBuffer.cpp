/*
 * Keeps the shared message buffer and event part mapped in this process and orders the access to
 * them. The client rows and the process table are worked on under a TableLock, which takes a lock
 * of this process first and PLOCK second, while a single row is claimed or freed by atomics alone.
 * Data the server writes goes through SharedWrite, whose count in writeGeneration lets ReadSteady
 * notice an overlapping write and copy again. Init has to succeed first: on a closed buffer the
 * table methods and ReadSteady do nothing and return empty, 0 or false.
 */
#include "CommMsgBuffer.h"

#include "LastError.h"
#include "Logger.h"
#include "Process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace ka7::link {

using platform::SharedSegment;

namespace {

// A process id that cannot be opened counts as ended, just like one that opens but has finished.
bool Alive(uint32_t pid) {
  platform::Process p;
  return p.Open(static_cast<pid_t>(pid)) == 0 && !p.HasEnded();
}

}  // namespace

namespace {

// The tables' lock among this process's threads, and a thread's holds of it.
std::recursive_mutex& ProcessTables() {
  static auto* m = new std::recursive_mutex;  // never destroyed: threads may hold it at exit
  return *m;
}
// Only the step from 0 to 1 takes PLOCK; deeper holds of the same thread just count.
thread_local int t_tableHolds = 0;

}  // namespace

CCommMsgBuffer::TableLock::TableLock(CCommMsgBuffer& b) : b_(b) {
  ProcessTables().lock();
  // outer_ stays false for a nested hold, so its destructor leaves PLOCK to the outermost one.
  if (t_tableHolds++ > 0) return;
  outer_ = true;
  const auto status = b.plock_.Lock(kTableLockWaitMs);
  // An abandoned mutex is still acquired, so it counts as held and the destructor must unlock it.
  named_ = status == platform::NamedMutex::Status::Acquired || status == platform::NamedMutex::Status::Abandoned;
  // Init takes this lock before the mappings are open, so the repair below is skipped there and
  // Init runs it later, from abandoned().
  abandoned_ = status == platform::NamedMutex::Status::Abandoned;
  if (!named_) {
    log::Logger().Printf(-1, "CCommMsgBuffer: PLOCK was not free within %d ms; the tables are used without it.",
                         kTableLockWaitMs);
  } else if (abandoned_ && b.isOpen()) {
    log::Logger().Printf(-1, "CCommMsgBuffer: PLOCK was abandoned; client tables repaired.");
    b.RepairTables();
  }
}

CCommMsgBuffer::TableLock::~TableLock() {
  --t_tableHolds;
  // PLOCK goes back before the process lock, so the next thread let in does not find it still held
  // by this one.
  if (outer_ && named_) b_.plock_.Unlock();
  ProcessTables().unlock();
}

bool CCommMsgBuffer::ClaimRow(ClientRow& row, int32_t deviceIndex, uint32_t pid, uint64_t linkObject) {
  uint32_t none = 0;
  // Process id 0 marks a free row, so claiming with 0 would succeed and leave the row open to
  // others. Until the two stores below are done, the row shows its owner with the fields of a free
  // row, which RepairTables tolerates while the owner lives.
  if (pid == 0 || !std::atomic_ref<uint32_t>(row.processId).compare_exchange_strong(none, pid)) return false;
  std::atomic_ref<uint64_t>(row.linkObject).store(linkObject);
  std::atomic_ref<int32_t>(row.deviceIndex).store(deviceIndex);
  return true;
}

void CCommMsgBuffer::FreeRow(ClientRow& row) {
  std::atomic_ref<uint64_t>(row.linkObject).store(0);
  std::atomic_ref<int32_t>(row.deviceIndex).store(kFreeRow);
  // Last, because from here another process may claim the row; a field cleared later would wipe
  // the new owner's value.
  std::atomic_ref<uint32_t>(row.processId).store(0);
}

int32_t CCommMsgBuffer::RowDevice(const ClientRow& row) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(row.deviceIndex)).load();
}

uint32_t CCommMsgBuffer::RowProcess(const ClientRow& row) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(row.processId)).load();
}

std::recursive_mutex& CCommMsgBuffer::statusLock() {
  static auto* m = new std::recursive_mutex;  // never destroyed: threads may hold it at exit
  return *m;
}

std::recursive_mutex& CCommMsgBuffer::cacheLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

namespace {

// The calling thread's writes under way (nested ones count), and the wakes
// asked for meanwhile.
thread_local int t_writes = 0;
thread_local std::vector<std::function<void()>> t_wakes;

}  // namespace

CCommMsgBuffer::SharedWrite::SharedWrite(CCommMsgBuffer& b, std::recursive_mutex& lock) : b_(b), lock_(lock) {
  ++t_writes;
  if (!b_.isOpen()) return;
  // The low byte counts writes under way, the bits above it writes done. One write takes 0x0300 to
  // 0x0301, and the destructor's 0xFF (0x100 less 1) takes that to 0x0400. Two overlapping writes,
  // one under each lock, go 0x0301, 0x0302, 0x0401, 0x0500.
  std::atomic_ref<uint32_t>(b_.buffer()->writeGeneration).fetch_add(1, std::memory_order_relaxed);
  // Keeps the data written next from becoming visible ahead of the raised count.
  std::atomic_thread_fence(std::memory_order_release);
}

CCommMsgBuffer::SharedWrite::~SharedWrite() {
  // One write less under way, one more done.
  if (b_.isOpen()) std::atomic_ref<uint32_t>(b_.buffer()->writeGeneration).fetch_add(0xFF, std::memory_order_release);
  // Unlocked by hand, since the member would otherwise let go only after the wakes below had run.
  lock_.unlock();
  if (--t_writes > 0 || t_wakes.empty()) return;
  std::vector<std::function<void()>> wakes;
  // Emptied before running, so a wake that itself makes a SharedWrite does not run the same list
  // again.
  wakes.swap(t_wakes);
  for (const auto& wake : wakes) wake();
}

void CCommMsgBuffer::AfterWrites(std::function<void()> wake) {
  if (t_writes > 0) t_wakes.push_back(std::move(wake));
  else wake();
}

bool CCommMsgBuffer::ReadSteady(const std::function<void()>& copy) const {
  if (!isOpen()) return false;
  std::atomic_ref<uint32_t> generation(buffer()->writeGeneration);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSteadyReadMs);
  for (int tries = 1;; ++tries) {
    const uint32_t before = generation.load(std::memory_order_acquire);
    copy();
    std::atomic_thread_fence(std::memory_order_acquire);
    // Both tests are needed: a low byte of 0 shows that no write was under way at the start, an
    // equal value that none began during the copy. With 0x0300 before, both 0x0301 and 0x0400
    // after mean another try.
    if ((before & 0xFF) == 0 && generation.load(std::memory_order_relaxed) == before) return true;
    // Tested after the copy, so `copy` runs at least once even when the time is up.
    if (std::chrono::steady_clock::now() >= until) return false;
    if (tries % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool CCommMsgBuffer::Init(bool clear) {
  if (isOpen()) return true;
  log::TraceScope scope("CCommMsgBuffer::Init", ": Prefix:'%s', Init:%d", kProductPrefix, clear ? 1 : 0);
  auto& L = log::Logger();
  if (plock_.Open(PlockName(), true) != 0) {
    L.Printf(-1, ": Failure to CreateMutex(%s).[Err.%u]", PlockName().c_str(), platform::GetLastError());
    return false;
  }
  TableLock lock(*this);
  if (slock_.Open(SlockName(), true) != 0) {
    L.Printf(-1, ": Failure to CreateMutex(%s).[Err.%u]", SlockName().c_str(), platform::GetLastError());
    return false;
  }
  if (clock_.Open(ClockName(), true) != 0) {
    L.Printf(-1, ": Failure to CreateMutex(%s).[Err.%u]", ClockName().c_str(), platform::GetLastError());
    return false;
  }
  int err = msg_.Open(MsgBufferMappingName(), sizeof(MsgBuffer), SharedSegment::Mode::OpenOrCreate);
  // Only a caller that clears may replace a mapping that does not fit; for others the error
  // stands.
  if ((err == EINVAL || err == EACCES) && clear)
    err = msg_.Open(MsgBufferMappingName(), sizeof(MsgBuffer), SharedSegment::Mode::Replace);
  if (err != 0) {
    L.Printf(-1, ": Failure to OpenFileMapping.[Err.%d]", err);
    return false;
  }
  const bool created = msg_.created();
  err = ev_.Open(EventPartMappingName(), sizeof(EventPart), SharedSegment::Mode::OpenOrCreate);
  if ((err == EINVAL || err == EACCES) && clear)
    err = ev_.Open(EventPartMappingName(), sizeof(EventPart), SharedSegment::Mode::Replace);
  if (err != 0) {
    L.Printf(-1, ": Failure to OpenFileMapping.[Err.%d,'EvPart']", err);
    msg_.Close();
    return false;
  }
  if (clear || created) {
    Init_SharedMemory();
  } else if (lock.abandoned()) {
    L.Printf(-1, "CCommMsgBuffer: PLOCK was abandoned; client tables repaired.");
    RepairTables();
  }
  L.Printf(5, ": Shared buffer size %d,", static_cast<int>(sizeof(MsgBuffer)));
  return true;
}

void CCommMsgBuffer::Init_SharedMemory() {
  log::TraceScope scope("CCommMsgBuffer::Init_SharedMemory");
  std::memset(eventPart(), 0, sizeof(EventPart));
  // The value at rest is -1, not 0, so this has to follow the memset; the same goes for kFreeRow
  // in the client rows below.
  for (auto& s : eventPart()->slots) s.busyOwner = -1;
  log::Logger().Printf(5, ": Shared memory is initialized.[EvPart]");
  std::memset(buffer(), 0, sizeof(MsgBuffer));
  for (auto& r : buffer()->clients) r = {kFreeRow, 0, 0};
  log::Logger().Printf(5, ": Shared memory is initialized.");
}

void CCommMsgBuffer::Close() {
  msg_.Close();
  ev_.Close();
  plock_.Close();
  slock_.Close();
  clock_.Close();
}

void CCommMsgBuffer::RemoveClient(uint32_t pid) {
  // Every free row carries process id 0, so 0 would match all of those.
  if (!isOpen() || pid == 0) return;
  for (auto& r : buffer()->clients)
    if (RowProcess(r) == pid) FreeRow(r);
}

void CCommMsgBuffer::RepairTables() {
  if (!isOpen()) return;
  for (auto& r : buffer()->clients) {
    const uint32_t pid = RowProcess(r);
    const int32_t device = RowDevice(r);
    // A live process's row that reads free is being claimed or given back.
    const bool bad = pid == 0 ? device != kFreeRow : ((device < -1 && device != kFreeRow) || !Alive(pid));
    // For example, a row with process id 0 but device 2 is freed, while a live process's row with
    // device -1 stays.
    if (bad) FreeRow(r);
  }
  for (auto& s : buffer()->processes)
    if (s.processId != 0 && !Alive(s.processId)) s = {0, 0, 0};
}

int CCommMsgBuffer::GetLiveClients(uint32_t pids[kProcessSlots]) {
  if (!isOpen()) return 0;
  TableLock lock(*this);
  int count = 0;
  for (auto& s : buffer()->processes) {
    if (s.processId == 0) continue;
    // The ids are packed from index 0 in table order; entries past the returned count are left
    // unset.
    if (Alive(s.processId)) pids[count++] = s.processId;
    else s = {0, 0, 0};
  }
  return count;
}

std::vector<CCommMsgBuffer::Host> CCommMsgBuffer::Hosts() {
  std::vector<Host> hosts;
  if (!isOpen()) return hosts;
  TableLock lock(*this);
  auto find = [&](uint32_t pid) -> Host* {
    for (Host& h : hosts)
      if (h.pid == pid) return &h;
    return nullptr;
  };
  // Rows go first, so a process with several keeps the link object of its first, and one found
  // only in the process table gets 0.
  for (const auto& r : buffer()->clients)
    if (r.processId != 0 && !find(r.processId)) hosts.push_back({r.processId, r.linkObject, false, false});
  for (const auto& s : buffer()->processes) {
    if (s.processId == 0) continue;
    if (Host* h = find(s.processId)) h->registered = true;
    else hosts.push_back({s.processId, 0, true, false});
  }
  for (Host& h : hosts) h.alive = Alive(h.pid);
  return hosts;
}

uint32_t CCommMsgBuffer::SweepClients() {
  uint32_t pids[kProcessSlots];
  return GetLiveClients(pids) > 0 ? pids[0] : 0;
}

}  // namespace ka7::link

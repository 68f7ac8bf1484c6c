#include "CommMsgBuffer.h"

#include "LastError.h"
#include "Logger.h"
#include "Process.h"

#include <cerrno>
#include <cstring>

namespace ka7::link {

using platform::SharedSegment;

namespace {

bool Alive(uint32_t pid) {
  platform::Process p;
  return p.Open(static_cast<pid_t>(pid)) == 0 && !p.HasEnded();
}

}  // namespace

CCommMsgBuffer::TableLock::TableLock(CCommMsgBuffer& b) : guard_(b.plock_) {
  if (guard_.abandoned()) {
    log::Logger().Printf(-1, "CCommMsgBuffer: PLOCK was abandoned; client tables repaired.");
    b.RepairTables();
  }
}

CCommMsgBuffer::TableLock::~TableLock() = default;

bool CCommMsgBuffer::Init(bool clear) {
  if (isOpen()) return true;
  log::TraceScope scope("CCommMsgBuffer::Init", ": Prefix:'%s', Init:%d", kProductPrefix, clear ? 1 : 0);
  auto& L = log::Logger();
  if (plock_.Open(PlockName(), true) != 0) {
    L.Printf(-1, ": Failure to CreateMutex(%s).[Err.%u]", PlockName().c_str(), platform::GetLastError());
    return false;
  }
  platform::MutexGuard lock(plock_);
  if (slock_.Open(SlockName(), true) != 0) {
    L.Printf(-1, ": Failure to CreateMutex(%s).[Err.%u]", SlockName().c_str(), platform::GetLastError());
    return false;
  }
  if (clock_.Open(ClockName(), true) != 0) {
    L.Printf(-1, ": Failure to CreateMutex(%s).[Err.%u]", ClockName().c_str(), platform::GetLastError());
    return false;
  }
  int err = msg_.Open(MsgBufferMappingName(), sizeof(MsgBuffer), SharedSegment::Mode::OpenOrCreate);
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
  if (!isOpen() || pid == 0) return;
  for (auto& r : buffer()->clients)
    if (r.processId == pid) r = {kFreeRow, 0, 0};
}

void CCommMsgBuffer::RepairTables() {
  if (!isOpen()) return;
  for (auto& r : buffer()->clients) {
    const bool bad = r.processId == 0 ? r.deviceIndex != kFreeRow : (r.deviceIndex < -1 || !Alive(r.processId));
    if (bad) r = {kFreeRow, 0, 0};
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

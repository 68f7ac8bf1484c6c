#include "CommExeInfo.h"

#include "LastError.h"
#include "Logger.h"
#include "Process.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ka7::link {

using platform::MutexGuard;
using platform::SharedSegment;

namespace {

// A guard of the block's mutex that is not waited for past kExeInfoLockWaitMs.
struct BlockGuard : MutexGuard {
  BlockGuard(platform::NamedMutex& m, const char* what) : MutexGuard(m, kExeInfoLockWaitMs) {
    if (!owns() && !failed())
      log::Logger().Printf(-1, "CCommExeInfo: the block's mutex was held past %d ms (a stopped process); %s without it.",
                           kExeInfoLockWaitMs, what);
  }
  bool failed() const { return status() == platform::NamedMutex::Status::Failed; }
};

}  // namespace

void CCommExeInfo::DropIfStale() {
  // A block left by a server that died is not trusted: its window is gone.
  ExeInfoBlock* b = block();
  if (b->processId != 0 && !platform::ProcessExists(static_cast<pid_t>(b->processId))) {
    log::Logger().Printf(1, "CCommExeInfo: stale block of process %u dropped.", b->processId);
    std::memset(b, 0, sizeof *b);
  }
}

bool CCommExeInfo::Create() {
  if (isOpen()) return true;
  log::TraceScope scope("CCommExeInfo::Create", ": Prefix:'%s'", kProductPrefix);
  if (mutex_.Open(ExeInfoMutexName(), true) != 0) {
    log::Logger().Printf(-1, ": Failure to CreateMutex(%s).[Err.%u]", ExeInfoMutexName().c_str(), platform::GetLastError());
    return false;
  }
  int err = 0;
  {
    // Let go before the mutex is closed: a lock left held in an unmapped
    // segment is never seen as abandoned, and every other process waits on it.
    BlockGuard lock(mutex_, "created");
    err = seg_.Open(ExeInfoMappingName(), sizeof(ExeInfoBlock), SharedSegment::Mode::OpenOrCreate);
    if (err == EINVAL || err == EACCES)  // the wrong size or loose permissions: not ours to trust
      err = seg_.Open(ExeInfoMappingName(), sizeof(ExeInfoBlock), SharedSegment::Mode::Replace);
  }
  if (err != 0) {
    log::Logger().Printf(-1, ": Failure to CreateFileMapping.[Err.%d]", err);
    mutex_.Close();
    return false;
  }
  if (seg_.created()) {
    log::Logger().Printf(5, ": Shared memory to initialize.");
    std::memset(block(), 0, sizeof(ExeInfoBlock));
  } else {
    DropIfStale();
  }
  log::Logger().Printf(5, ": Shared buffer size %d", static_cast<int>(sizeof(ExeInfoBlock)));
  return true;
}

bool CCommExeInfo::Open() {
  if (isOpen()) return true;
  if (mutex_.Open(ExeInfoMutexName(), false) != 0) return false;
  int err = 0;
  {
    BlockGuard lock(mutex_, "opened");  // released before a close, as in Create
    err = seg_.Open(ExeInfoMappingName(), sizeof(ExeInfoBlock), SharedSegment::Mode::OpenExisting);
  }
  if (err != 0) {
    mutex_.Close();
    return false;
  }
  return true;
}

bool CCommExeInfo::get_Info(ExeInfoBlock* out) {
  std::memset(out, 0, sizeof *out);
  if (!isOpen()) return false;
  BlockGuard lock(mutex_, "read");
  if (lock.failed()) return false;
  if (lock.abandoned()) DropIfStale();
  std::memcpy(out, block(), sizeof *out);
  out->modulePath[sizeof out->modulePath - 1] = 0;
  return true;
}

bool CCommExeInfo::set_Info(const ExeInfoBlock& in) {
  if (!isOpen()) return false;
  BlockGuard lock(mutex_, "written");
  if (lock.failed()) return false;
  std::memcpy(block(), &in, sizeof in);
  return true;
}

void CCommExeInfo::Withdraw() {
  if (!isOpen()) return;
  MutexGuard lock(mutex_, kExeInfoEndLockWaitMs);
  if (!lock.owns())
    log::Logger().Printf(-1, "CCommExeInfo: the block's mutex was not free within %d ms; withdrawn without it.",
                         kExeInfoEndLockWaitMs);
  if (block()->processId == static_cast<uint32_t>(::getpid())) block()->window = 0;
}

void CCommExeInfo::Close() {
  if (isOpen()) {
    MutexGuard lock(mutex_, kExeInfoEndLockWaitMs);
    if (block()->processId == static_cast<uint32_t>(::getpid())) std::memset(block(), 0, sizeof(ExeInfoBlock));
  }
  seg_.Close();
  mutex_.Close();
}

}  // namespace ka7::link

#pragma once
// A named, process-shared, robust and recursive mutex (the stand-in of a global
// named mutex). When its owner dies the next locker gets Abandoned: the mutex is
// already made consistent and held, and the caller repairs what it guards.
#include "SharedMemory.h"

#include <string>

namespace ka7::platform {

class NamedMutex {
 public:
  enum class Status { Acquired, Abandoned, TimedOut, Failed };

  NamedMutex() = default;
  ~NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Opens the mutex, creating it when `create` is set. 0 or an errno value.
  int Open(const std::string& name, bool create);
  void Close();
  bool valid() const { return seg_.valid(); }

  // timeoutMs < 0 waits without limit. The calling thread may take it again.
  Status Lock(int timeoutMs = -1);
  void Unlock();

 private:
  void* mutex() const;
  SharedSegment seg_;
};

// Holds a NamedMutex for a scope. `abandoned()` tells the holder to repair.
class MutexGuard {
 public:
  explicit MutexGuard(NamedMutex& m, int timeoutMs = -1) : m_(m), status_(m.Lock(timeoutMs)) {}
  ~MutexGuard() { if (owns()) m_.Unlock(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;
  bool owns() const {
    return status_ == NamedMutex::Status::Acquired || status_ == NamedMutex::Status::Abandoned;
  }
  bool abandoned() const { return status_ == NamedMutex::Status::Abandoned; }
  NamedMutex::Status status() const { return status_; }

 private:
  NamedMutex& m_;
  NamedMutex::Status status_;
};

}  // namespace ka7::platform

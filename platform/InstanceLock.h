#pragma once
// One running instance per user: an exclusive lock on a file in the runtime folder.
// The kernel drops the lock when its owner ends, however it ends, so a killed
// instance never blocks the next start.
#include <string>

namespace ka7::platform {

class InstanceLock {
 public:
  enum class Result { Acquired, HeldByOther, Error };

  explicit InstanceLock(const std::string& name);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  Result acquire();
  // Tries again until timeoutMs has passed (a holder on its way out lets go).
  // The kernel offers no timed wait for this lock: the tries are 10 ms apart,
  // which is meant for start-up paths, never for a request path.
  Result acquire(int timeoutMs);
  void release();
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace ka7::platform

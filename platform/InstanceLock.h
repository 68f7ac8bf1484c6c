#pragma once
// One running instance: an exclusive lock on a file, in the runtime folder
// (one instance per user's session) or beside the data it guards (one
// program per data folder, whatever session it runs in). The kernel drops
// the lock when its owner ends, however it ends, so a killed instance never
// blocks the next start.
//
// A holder also holds a "runs on" mark (a lock on one byte of the same file)
// from acquire() until it says it is ending (markEnding()): a start that
// finds the lock held can tell a holder on its way out, worth waiting for,
// from one that runs on.
#include <functional>
#include <string>
#include <sys/types.h>

namespace ka7::platform {

class InstanceLock {
 public:
  enum class Result { Acquired, HeldByOther, Error };

  // The lock file of `name` in the runtime folder.
  explicit InstanceLock(const std::string& name);
  // The lock file `fileName` in `folder` (made when missing, never removed).
  InstanceLock(const std::string& folder, const std::string& fileName);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The holder writes its process id into the file, for the words of the
  // one that is refused.
  Result acquire();
  // Tries again until timeoutMs has passed (a holder on its way out lets go).
  // The kernel offers no timed wait for this lock: the tries are 10 ms apart,
  // which is meant for start-up paths, never for a request path.
  Result acquire(int timeoutMs);

  // What a start that waits for an ending holder comes to.
  enum class Wait { Acquired, HolderRunsOn, HolderStillEnding, Error };
  // acquire(), and while the holder says it is ending, tries again (10 ms
  // apart) until timeoutMs has passed; a holder that runs on is not waited
  // for. `waiting` is called once, before the first wait.
  Wait acquireOnceHolderEnds(int timeoutMs, const std::function<void()>& waiting = {});

  void release();
  bool held() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The errno value of the last Error.
  int error() const { return error_; }
  // The process id the holder wrote into the file; 0 when none can be read.
  pid_t holder() const;
  // Whether the file's holder has given up its "runs on" mark, or has a
  // signal pending that ends it or asks it to end (SIGTERM, SIGINT, SIGHUP,
  // SIGKILL): it is ending. Meaningful only while another holds the lock
  // (acquire() said so).
  bool holderEnding() const;

  // Gives up the "runs on" mark; the lock itself stays held until release().
  void markEnding();
  // markEnding() from the handler of the termination signals
  // (TerminationSignalFd()) as soon as one arrives, until release(): a holder
  // asked to end says so at once, also while its threads are busy.
  void markEndingOnTerminationSignal();

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace ka7::platform

#pragma once
// The exe-info block by which a client finds the running server.
#include "LinkLayout.h"
#include "NamedMutex.h"
#include "SharedMemory.h"

namespace ka7::link {

// How long a server on its way out waits for the block's mutex. A host stopped
// (a debugger, Ctrl-Z) while it reads the block holds the mutex for as long as
// it stays so: the server then writes its own block without it.
inline constexpr int kExeInfoEndLockWaitMs = 500;
// How long anyone else waits for it. The block is a few words, copied in and
// out under the mutex: a holder that keeps it longer is stopped, and the block
// is then read or written without it (a client checks what it read by asking
// the window it names for its process).
inline constexpr int kExeInfoLockWaitMs = 2000;

class CCommExeInfo {
 public:
  // Server: opens or creates the mutex and the block. A new block, or one left by
  // a server that is no longer alive, starts zeroed.
  bool Create();
  // Client: opens the existing mutex and block; false when no server made them.
  bool Open();
  // Copies the block out (zero-filled first) / in, under the block's mutex.
  bool get_Info(ExeInfoBlock* out);
  bool set_Info(const ExeInfoBlock& in);
  // Server on its way out: clears the window in the block when it names this
  // process, so that clients no longer find the server, but keeps the process
  // id until the names are removed (a server starting meanwhile waits for its end).
  void Withdraw();
  // Zeroes the block when it names this process, then closes everything.
  void Close();
  bool isOpen() const { return seg_.valid() && mutex_.valid(); }

 private:
  ExeInfoBlock* block() const { return static_cast<ExeInfoBlock*>(seg_.data()); }
  void DropIfStale();
  platform::SharedSegment seg_;
  platform::NamedMutex mutex_;
};

}  // namespace ka7::link

#pragma once
// The points of the arrival-order mutex's take and release paths at which the
// kill tests end a process. Compiled in only where KA7_MUTEX_KILL_POINTS is
// defined (the test helper's own copy of the mutex); the shipped library has none.
namespace ka7::platform {

enum class MutexPoint {
  TicketTaken = 1,     // a ticket taken, its owner not recorded yet
  TicketRecorded,      // the ticket's owner recorded
  QueuedAsleep,        // about to sleep in the queue
  WaitingInMutex,      // next in line, about to wait in the mutex itself
  MutexTaken,          // the mutex taken, the holder not recorded yet
  HolderRecorded,      // the holder recorded, the turn not moved to its ticket yet
  TurnMoved,           // the turn moved on, its new owner not called yet
  ReleaseStarted,      // holding, about to release
  HolderCleared,       // the holder word cleared, the mutex still held
  Unlocked,            // the mutex released, the turn not moved on yet
  Count
};

// Called at each point; the helper decides whether to end the process there.
void MutexKillPoint(MutexPoint point);

}  // namespace ka7::platform

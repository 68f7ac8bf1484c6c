#pragma once
// Scheduling of the calling thread.

namespace ka7::platform {

// The calling thread keeps its priority but no longer cuts into the thread
// that wakes it on a busy processor: it runs when that one sleeps or its turn
// ends (SCHED_BATCH). For work that may wait a moment, woken by a thread that
// must not be held up. False when the system refuses.
bool RunWithoutPreemptingOnWakeUp();
// The calling thread runs so.
bool RunsWithoutPreemptingOnWakeUp();

}  // namespace ka7::platform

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
// Names the calling thread (at most 15 characters are kept), as tools such as
// top, perf and /proc show it.
void NameThisThread(const char* name);

}  // namespace ka7::platform

#pragma once
// The start of threads and the scheduling of the calling thread.
#include <cerrno>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace ka7::platform {

// Starts `body` on a new thread held by `out`: 0, or the errno value when no
// thread can be started (EAGAIN at the thread limit), said by the caller
// rather than thrown through it.
template <class Body>
int TryStartThread(std::thread& out, Body&& body) {
  try {
    out = std::thread(std::forward<Body>(body));
    return 0;
  } catch (const std::system_error& e) {
    return e.code().value() != 0 ? e.code().value() : EAGAIN;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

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

/*
 * Sets the scheduling policy and the name of the calling thread.
 */
#include "ThreadPolicy.h"

#include <pthread.h>
#include <sched.h>

#include <cstring>

namespace ka7::platform {

bool RunWithoutPreemptingOnWakeUp() {
  // SCHED_BATCH accepts only static priority 0.
  const sched_param none{};
  return ::sched_setscheduler(0, SCHED_BATCH, &none) == 0;
}

bool RunsWithoutPreemptingOnWakeUp() { return ::sched_getscheduler(0) == SCHED_BATCH; }

void NameThisThread(const char* name) {
  // Linux refuses names longer than 15 characters plus the terminator, so longer ones are cut.
  char shortName[16] = {};
  std::strncpy(shortName, name, sizeof shortName - 1);
  ::pthread_setname_np(::pthread_self(), shortName);
}

}  // namespace ka7::platform

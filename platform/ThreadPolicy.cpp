#include "ThreadPolicy.h"

#include <sched.h>

namespace ka7::platform {

bool RunWithoutPreemptingOnWakeUp() {
  const sched_param none{};
  return ::sched_setscheduler(0, SCHED_BATCH, &none) == 0;
}

bool RunsWithoutPreemptingOnWakeUp() { return ::sched_getscheduler(0) == SCHED_BATCH; }

}  // namespace ka7::platform

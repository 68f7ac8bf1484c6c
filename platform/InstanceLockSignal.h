#pragma once
// Between InstanceLock and the termination signals' handler: the handler
// drops the "runs on" mark of every lock that asked for it. Async-signal-safe.
namespace ka7::platform {

void DropRunsOnMarksFromSignalHandler();

}  // namespace ka7::platform

#pragma once
// "Show Setup": the set-up program is started from the simulator library's own
// folder by its absolute path, after the settings are saved.
#include <functional>
#include <string>

#include "Process.h"
#include "SimData.h"

namespace ka7::simwin {

inline constexpr const char* kSetupProgramName = "OrvelKa7SimSetup";

// Full path of the set-up program in `folder` (a trailing "/" optional), or
// empty when no executable regular file is there.
std::string FindSetupProgram(const std::string& folder);
// The folder this library (or program) was loaded from.
std::string OwnFolder();

enum class SetupLaunchResult { NotFound, Started, StartFailed };

// How an ended set-up program left: its OK result 1002 reaches a parent as
// the low 8 bits of the exit code (234), Cancel as 2; anything else, or a
// signal, counts as failed. `waitStatus` as platform::Process gives it.
enum class SetupOutcome { Ok, Cancelled, Failed };
SetupOutcome SetupOutcomeOf(int waitStatus);
const char* SetupOutcomeText(SetupOutcome outcome);

// Finds the program, saves the settings, tells the user (inform) and starts it.
// Nothing is saved or shown when the program is missing. A start that fails is
// logged and told too. `started` keeps the process, so that it is collected
// when it ends instead of lingering.
SetupLaunchResult LaunchSetup(sim::CKa7SimData& store, const std::string& folder,
                              const std::function<void(const char* caption, const char* text)>& inform,
                              platform::Process* started);

}  // namespace ka7::simwin

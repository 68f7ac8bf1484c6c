/*
 * Starts a separate set-up program and later translates how it ended. LaunchSetup takes its path
 * from FindSetupProgram, where an empty string means there is nothing to start, then saves,
 * notifies and spawns in that order. SetupOutcomeOf and SetupOutcomeText apply once the child has
 * ended.
 */
#include "SimSetupLaunch.h"

#include "FileOps.h"
#include "ModulePath.h"

namespace ka7::simwin {

std::string FindSetupProgram(const std::string& folder) {
  // A relative folder would depend on the current directory, so it finds nothing.
  if (folder.empty() || folder[0] != '/') return {};
  std::string path = folder;
  if (path.back() != '/') path += '/';
  path += kSetupProgramName;
  return platform::FileExists(path) && platform::RegularFileSize(path) > 0 ? path : std::string();
}

std::string OwnFolder() {
  // The variable's address lies in the module holding this code, which is how its folder is looked
  // up.
  static const int anchor = 0;
  return platform::ModuleFolderOf(&anchor);
}

SetupOutcome SetupOutcomeOf(int waitStatus) {
  constexpr int kOk = 1002, kCancel = 2;
  // A signal shows in the low seven bits, the exit code in bits 8 to 15: Cancel arrives as 0x0200,
  // OK as 0xEA00.
  if (waitStatus < 0 || (waitStatus & 0x7f) != 0) return SetupOutcome::Failed;
  const int code = (waitStatus >> 8) & 0xff;
  if (code == (kOk & 0xff)) return SetupOutcome::Ok;
  if (code == kCancel) return SetupOutcome::Cancelled;
  return SetupOutcome::Failed;
}

const char* SetupOutcomeText(SetupOutcome outcome) {
  switch (outcome) {
    case SetupOutcome::Ok: return "OK";
    case SetupOutcome::Cancelled: return "cancelled";
    default: return "failed";
  }
}

SetupLaunchResult LaunchSetup(sim::CKa7SimData& store, const std::string& folder,
                              const std::function<void(const char*, const char*)>& inform, platform::Process* started) {
  const std::string path = FindSetupProgram(folder);
  if (path.empty()) return SetupLaunchResult::NotFound;
  store.SaveSettings();
  if (inform) inform("Information", "Please disconnect the simulator first in order to operate setup.");
  platform::Process p;
  const int err = platform::Process::Spawn(path, {}, &p);
  if (err != 0) {
    sim::SimLog("cannot start %s (error %d)", path.c_str(), err);
    if (inform) inform("Information", "The set-up program could not be started.");
    return SetupLaunchResult::StartFailed;
  }
  // After a failed start *started keeps what it held.
  if (started) *started = std::move(p);
  return SetupLaunchResult::Started;
}

}  // namespace ka7::simwin

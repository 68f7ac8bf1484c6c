// Shared by the program tests of Ka7Control and OrvelKa7SimSetup: a program
// ended while its look waits on a display that never answers.
#pragma once

#include "Process.h"
#include "StandInXServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <memory>
#include <signal.h>
#include <vector>

namespace ka7::testing {

// `p` has just started on a display that never answers. Its children (the
// look's process) are watched, it is ended with `sig`, and every child must
// end with it. False when the round does not count: the program had already
// given up the display (a slow machine) or showed no child.
inline bool EndedDuringItsLookLeavesNoChild(QProcess& p, int sig) {
  const pid_t program = pid_t(p.processId());
  std::vector<pid_t> children;
  QElapsedTimer waited;
  waited.start();
  while ((children = ChildrenOf(program)).empty() && !p.waitForFinished(5) && waited.elapsed() < 15000) {
  }
  // Watched before the program ends: its id cannot go to another process meanwhile.
  std::vector<std::unique_ptr<ka7::platform::Process>> looks;
  for (const pid_t child : children) {
    looks.push_back(std::make_unique<ka7::platform::Process>());
    if (looks.back()->Open(child) != 0) looks.pop_back();
  }
  ::kill(program, sig);
  const bool ended = p.waitForFinished(15000);
  EXPECT_TRUE(ended) << "the program did not end";
  if (!ended || p.exitStatus() != QProcess::CrashExit || looks.empty()) return false;
  for (const auto& look : looks)
    EXPECT_TRUE(look->WaitEnded(15000)) << "process " << look->pid() << " outlived the program";
  for (const auto& look : looks)
    if (!look->HasEnded()) look->Signal(SIGKILL);
  return true;
}

}  // namespace ka7::testing

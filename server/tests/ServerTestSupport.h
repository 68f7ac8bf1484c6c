#pragma once
// Shared by the server and driver tests: a private name prefix and private
// folders per test (tests run in parallel), the programs in the output folder,
// and small waits that are always bounded.
#include "LinkLayout.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ka7::testing {

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Output folder (where the test binary, OrvelKa7S and the helpers live).
  static std::string BinDir();
  static std::string ServerPath() { return BinDir() + "/OrvelKa7S"; }
  static std::string ClientPath() { return BinDir() + "/driver_link_client"; }

  // Starts a process and keeps it to be killed at the end of the test.
  platform::Process& Start(const std::string& path, const std::vector<std::string>& args);
  // Whether the live process pid runs the server program (never this process).
  static bool IsServerProgram(pid_t pid);
  // Exit code of a finished process, or -1.
  static int ExitCode(const platform::Process& p);
  // The exe-info block as the server published it (zero when none).
  static link::ExeInfoBlock ReadExeInfo();
  // Waits up to timeoutMs for the condition, checking every few milliseconds.
  static bool WaitFor(const std::function<bool()>& condition, int timeoutMs);
  // Waits for a running server to publish itself; returns its process id or 0.
  static uint32_t WaitForServer(int timeoutMs, uint32_t notPid = 0);
  // Live server processes of this test (the server program with this test's name
  // prefix in its environment), found in /proc.
  std::vector<pid_t> ServersOfThisTest() const;
  // The names in /dev/shm under this test's prefix, sorted.
  std::vector<std::string> SharedObjectsOfThisTest() const;
  // Every log file in this test's data folder whose name begins with `name`
  // ("DebugKa7_" the server's, "DebugKa7Mic_" the driver's), one after the other.
  std::string LogsNamed(const std::string& name) const;
  // Whether every thread of the process is stopped (state "T" in /proc).
  static bool ProcessStopped(pid_t pid);

  std::string prefix_;
  std::string dir_;
  std::vector<std::unique_ptr<platform::Process>> started_;
  // Sets a variable for the test's length: TearDown puts back what it held.
  void SetEnv(const char* name, const std::string& value);

 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

}  // namespace ka7::testing

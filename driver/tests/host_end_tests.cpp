// What a host that ends leaves to the other hosts of the body, as a host of our
// own on the library sees it: another host process disables programmable
// switches of the simulated sample body and ends, killed or closing, without
// enabling them again.
#include "ChainTestSupport.h"
#include "Event.h"
#include "Ka7_Mic_Driver.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using HostEnd = ka7::testing::SimulatedBodyTest;

// The switches' enable states as a host reads them (1 enabled), or -1s when the read fails.
using Switches = std::array<int32_t, 8>;

std::string Text(const Switches& s) {
  std::string out;
  for (int32_t v : s) out += std::to_string(v) + " ";
  return out;
}

}  // namespace

// The server enables the switches again once their host has gone: a switch a
// killed host left disabled would stay dead for every user of the body, the
// control program's keys included. The first and the last of the eight are
// left disabled.
TEST_F(HostEnd, SwitchesAHostLeftDisabledReadEnabledAgainOnceItEnds) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  auto read = [&] {
    Switches s{};
    if (Command(MIC_CMD_GET_PROGRAMMABLE_SWITCH_ENABLE, nullptr, s.data()) != 0) s.fill(-1);
    return s;
  };
  const Switches all{1, 1, 1, 1, 1, 1, 1, 1};
  ASSERT_EQ(read(), all) << "the sample body starts with every switch enabled";
  const struct {
    const char* how;
    bool killed;
  } cases[] = {{"killed", true}, {"closing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string ready = std::string("disabled_") + c.how, close = std::string("close_") + c.how;
    auto& host = Start(BinDir() + "/server_chain_host",
                       {"disable-switches", BinDir() + "/libKa7_Mic_Driver.so", ready, close, "1", "8"});
    ka7::platform::Event disabled;
    ASSERT_EQ(disabled.Open(ready, ka7::platform::Event::Kind::ManualReset, true), 0);
    ASSERT_TRUE(disabled.Wait(60000)) << "the other host did not disable the switches; it ended "
                                      << (host.HasEnded() ? std::to_string(ExitCode(host)) : "not");
    EXPECT_EQ(read(), (Switches{0, 1, 1, 1, 1, 1, 1, 0})) << "every host sees what the other host set";
    if (c.killed) {
      ASSERT_TRUE(host.Signal(SIGKILL));
    } else {
      ka7::platform::Event go;
      ASSERT_EQ(go.Open(close, ka7::platform::Event::Kind::ManualReset, true), 0);
      go.Set();
    }
    ASSERT_TRUE(host.WaitEnded(60000));
    if (!c.killed) {
      EXPECT_EQ(ExitCode(host), 0);
    }
    // The server sees the end within its heartbeat and enables them on its command thread.
    Switches now{};
    EXPECT_TRUE(WaitFor([&] { return (now = read()) == all; }, 30000)) << "read " << Text(now);
  }
}

// A host that opened the body forks: the child's end runs the library's own
// (its static objects and exit handlers), which must neither crash nor close
// the parent's connection; a child that opens or closes is refused in words.
// The child reports through its exit code: 0 when every step went as expected.
TEST_F(HostEnd, AForkedChildsEndLeavesTheParentsConnectionAsItIs) {
  ASSERT_NO_FATAL_FAILURE(OpenSimulatedBody());
  auto readX = [&](int32_t* x) {
    MIC_DATA data{};
    data.uiDataUsageMask = MIC_DATA_MASK_XPOSITION;
    const int r = lib_.dataGet(&data);
    *x = data.iXPOSITION;
    return r;
  };
  int32_t x = 0;
  ASSERT_EQ(readX(&x), 0);
  std::array<int32_t, 8> switches{};
  ASSERT_EQ(Command(MIC_CMD_GET_PROGRAMMABLE_SWITCH_ENABLE, nullptr, switches.data()), 0);
  enum class End { kExit, kCloseThenExit, kOpenCloseThenExit };
  const struct {
    const char* how;
    End end;
  } cases[] = {{"exit", End::kExit}, {"MIC_Close, then exit", End::kCloseThenExit},
               {"MIC_SimulatorOpen and MIC_Close, then exit", End::kOpenCloseThenExit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int step = 0;
      if (c.end == End::kOpenCloseThenExit) {
        uint64_t mounted = 0;
        char16_t text[64] = {};
        if (lib_.simulatorOpen(0, &mounted, 64, text) != MIC_RESULT_DEVICE_ERROR) step = 1;
        else if (std::u16string(text) != u"The parent process had it open when it forked this one.") step = 2;
      }
      if (step == 0 && c.end != End::kExit && lib_.close() != MIC_RESULT_DEVICE_ERROR) step = 3;
      int32_t childX = 0;
      if (step == 0 && c.end != End::kExit && readX(&childX) != MIC_RESULT_UNAVAILABLE) step = 4;
      std::exit(step);  // the library's exit handler and static objects run here
    }
    int status = 0;
    pid_t ended = 0;
    EXPECT_TRUE(WaitFor([&] { return (ended = ::waitpid(child, &status, WNOHANG)) != 0; }, 60000))
        << "the child has not ended";
    if (ended == 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's step that went otherwise";
    }
    // The parent's connection serves as before: a command to the body and back, and its status.
    switches.fill(-1);
    EXPECT_EQ(Command(MIC_CMD_GET_PROGRAMMABLE_SWITCH_ENABLE, nullptr, switches.data()), 0);
    EXPECT_EQ(switches[0], 1);
    EXPECT_EQ(readX(&x), 0);
  }
}

namespace {

// The driver's log files of a test's data folder: name and text.
std::vector<std::pair<std::string, std::string>> DriverLogFiles(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      std::string text;
      if (name.rfind("DebugKa7Mic_", 0) == 0 && ka7::platform::ReadFileBytes(folder + name, &text))
        out.emplace_back(name, text);
    }
    ::closedir(d);
  }
  return out;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// A host of our own does something with the library, or nothing, and forks:
// its child opens a connection of its own unless the host had the body open
// as it forked, and then is refused in words that say so, while the host's
// connection serves on. Either way the child writes a driver log of its own.
TEST_F(HostEnd, AForkedChildOpensItsOwnUnlessItsParentHadTheBodyOpenAsItForked) {
  const std::string opens = "list 0 open 0 'Connected to simulator.' command 0 data 0 close 0";
  const std::string refused =
      "list -10 open -10 'The parent process had it open when it forked this one.' command -9 data -9 close -10";
  const struct {
    const char* before;
    bool daemon;
    const std::string& child;
  } cases[] = {{"load", false, opens},       {"convert", false, opens}, {"list", false, opens},
               {"list", true, opens},        {"open-close", false, opens}, {"open", false, refused}};
  const std::string logFolder = dir_ + "/data/Orvel/Shared/Data/Ka7/Log/";
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + (c.daemon ? ", the child a daemon" : ""));
    const std::string report = dir_ + "/fork_report_" + std::to_string(n++);
    std::vector<std::string> args = {"fork", BinDir() + "/libKa7_Mic_Driver.so", c.before, report};
    if (c.daemon) args.push_back("daemon");
    auto& host = Start(BinDir() + "/server_chain_host", args);
    ASSERT_TRUE(host.WaitEnded(90000)) << "the host has not ended";
    EXPECT_EQ(ExitCode(host), 0) << "see the host's words above";
    std::string said;
    ASSERT_TRUE(ka7::platform::ReadFileBytes(report, &said)) << "the host wrote no report";
    // "child PID: ...", then the parent's command after the child's end when it kept its open.
    const size_t colon = said.find(": ");
    ASSERT_EQ(said.rfind("child ", 0), 0u) << said;
    ASSERT_NE(colon, std::string::npos) << said;
    const pid_t child = static_cast<pid_t>(std::atoi(said.c_str() + 6));
    const std::string childSaid = said.substr(colon + 2, said.find('\n') - colon - 2);
    EXPECT_EQ(childSaid, c.child);
    if (c.child == refused) {
      EXPECT_NE(said.find("\nparent: command 0\n"), std::string::npos) << said;
    }

    // The child's own log: files of its own, begun with a line that names the
    // host and the host's files and the child's, and ended.
    const std::string forked = "This process was forked from process " + std::to_string(host.pid()) + " (log files ";
    std::string childFile, childLog, logs;
    const bool ended = WaitFor(
        [&] {
          childFile.clear();
          childLog.clear();
          logs.clear();
          for (const auto& [name, text] : DriverLogFiles(logFolder)) {
            logs += name + ":\n" + text;
            if (text.find(forked) != std::string::npos) childFile = name, childLog = text;
          }
          return EndsWith(childLog, "Zor2 End Log --------------------------------------\r\n");
        },
        10000);
    if (!ended) {
      if (child > 0) ::kill(child, SIGKILL);
      ADD_FAILURE() << "no log of the child ended whole; the logs:\n" << logs;
      continue;
    }
    // "PARENT): it writes log files of its own (CHILD)."
    const size_t at = childLog.find(forked) + forked.size();
    const std::string names = childLog.substr(at, childLog.find('\r', at) - at);
    const std::string parentPrefix = names.substr(0, names.find(')'));
    const std::string own = "of its own (";
    const size_t childAt = names.find(own) == std::string::npos ? names.size() : names.find(own) + own.size();
    const size_t childEnd = names.rfind(')');
    const std::string childPrefix =
        childEnd != std::string::npos && childAt < childEnd ? names.substr(childAt, childEnd - childAt) : std::string();
    EXPECT_NE(childPrefix, parentPrefix) << names;
    EXPECT_EQ(childFile.rfind(childPrefix + "_", 0), 0u) << "the child wrote into " << childFile << ": " << names;
    if (c.child == opens) {
      EXPECT_NE(childLog.find("CMicDevice::MIC_SimulatorOpen: ret = 0("), std::string::npos) << childLog;
    } else {
      EXPECT_NE(childLog.find("MIC_SimulatorOpen: this process is a forked child of process " +
                              std::to_string(host.pid()) + ", which had the body open when it forked"),
                std::string::npos)
          << childLog;
    }
  }
}

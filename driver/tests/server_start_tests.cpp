// The driver and the server across processes: one server however many hosts start
// at once, a server that stops answering costs a bounded wait, a server that
// is stopped or dies is said to the host as a lost body and replaced by one this
// process registers with and watches again, and a server another session of
// the user runs is said to the host at once.
#include "CommMsgBuffer.h"
#include "Logger.h"
#include "MicDevice.h"
#include "OrvelDevices.h"
#include "ServerTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstring>
#include <future>
#include <iterator>
#include <memory>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fstream>
#include <string>

using namespace ka7;
using ka7::testing::LinkTest;

namespace {

class ServerStart : public LinkTest {
 protected:
  // The client rows of the running server that this process holds.
  static int RowsOfThisProcess() {
    link::CCommMsgBuffer view;
    if (!view.Init(false)) return -1;
    int rows = 0;
    {
      link::CCommMsgBuffer::TableLock lock(view);
      for (const auto& r : view.buffer()->clients) rows += r.processId == static_cast<uint32_t>(::getpid()) ? 1 : 0;
    }
    view.Close();
    return rows;
  }
  // Whether this process is in the running server's process table.
  static bool RegisteredWithServer() {
    link::CCommMsgBuffer view;
    if (!view.Init(false)) return false;
    bool found = false;
    {
      link::CCommMsgBuffer::TableLock lock(view);
      for (const auto& p : view.buffer()->processes) found = found || p.processId == static_cast<uint32_t>(::getpid());
    }
    view.Close();
    return found;
  }
};

// What the host's callbacks were told: the status pages and the dedicated events.
struct HostHeard {
  std::mutex m;
  std::vector<std::vector<uint8_t>> pages;
  std::vector<std::pair<uint32_t, int32_t>> events;
  bool BodyLost() {
    std::lock_guard<std::mutex> l(m);
    bool zeroPage = false, unavailable = false;
    for (const auto& p : pages) zeroPage = zeroPage || std::all_of(p.begin(), p.end(), [](uint8_t b) { return b == 0; });
    for (const auto& e : events) unavailable = unavailable || (e.first == 15 && e.second == 0);
    return zeroPage && unavailable;
  }
};
HostHeard g_heard;
void ClearHeard() {
  std::lock_guard<std::mutex> l(g_heard.m);
  g_heard.pages.clear();
  g_heard.events.clear();
}
void HeardPage(const uint8_t packet[64]) {
  std::lock_guard<std::mutex> l(g_heard.m);
  g_heard.pages.emplace_back(packet, packet + 64);
}
void HeardEvent(uint32_t code, int32_t* param) {
  std::lock_guard<std::mutex> l(g_heard.m);
  g_heard.events.emplace_back(code, param ? *param : -1);
}

}  // namespace

// Eight hosts from cold, all at once: one server comes up, every round trip of
// every host succeeds with its own answer, and no second server is left behind.
TEST_F(ServerStart, EightHostsAtOnceShareOneServer) {
  std::vector<platform::Process*> hosts;
  for (int i = 0; i < 8; ++i) hosts.push_back(&Start(ClientPath(), {"roundtrips", "2500"}));
  for (size_t i = 0; i < hosts.size(); ++i) {
    ASSERT_TRUE(hosts[i]->WaitEnded(60000)) << "host " << i << " did not finish";
    EXPECT_EQ(ExitCode(*hosts[i]), 0) << "host " << i;
  }
  EXPECT_EQ(ServersOfThisTest().size(), 1u);
}

// A server that is alive but answers nothing (stopped) costs a host a bounded
// wait: the round trip fails instead of hanging, sending and receiving alike.
TEST_F(ServerStart, AStoppedServerCostsABoundedWait) {
  driver::COrvelDevices devices;
  ASSERT_GE(devices.FindOrStartServer(), 0);
  devices.StartWatch();
  ASSERT_TRUE(devices.RegisterProcess(reinterpret_cast<uintptr_t>(&devices)));
  devices.Refresh();
  ASSERT_EQ(devices.Connect(0), 1);
  driver::COrvelDevice* dev = devices.Device(0);
  ASSERT_NE(dev, nullptr);
  uint8_t packet[64] = {1, 0, 0x0A, 0x00};
  uint8_t reply[64] = {};
  ASSERT_EQ(dev->SendRawPacket(packet, reply), 0);

  dev->SetServerAnswerMs(300);
  const pid_t server = static_cast<pid_t>(devices.serverPid());
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // The signal takes effect a moment later: until every thread of the server
  // has stopped, it may still answer.
  ASSERT_TRUE(WaitFor([&] { return ProcessStopped(server); }, 5000));
  struct Step {
    const char* what;
    std::function<int()> run;
  };
  const Step steps[] = {
      {"send", [&] { return dev->SendBinary(" test", packet); }},
      {"receive", [&] { return dev->ReceiveBinary(" test", packet, reply); }},
      {"server command", [&] { return dev->SendServerCommand("GetDeviceCount", nullptr, 0, driver::kNoTimeout) ? 0 : -1; }},
  };
  for (const Step& s : steps) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_NE(s.run(), 0) << s.what;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 3000) << s.what;
  }
  ::kill(server, SIGCONT);
  devices.StopWatch();
}

// The server dies while no body is open: the next use starts a new server, and
// this process registers with it and watches it as it did the first.
TEST_F(ServerStart, AfterAServerDeathTheNextServerIsRegisteredAndWatched) {
  driver::CMicDevice dev;
  int32_t count = 0;
  uint32_t* types = nullptr;
  uint32_t previous = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(dev.MIC_GetDeviceList(&count, &types), 0);
    const uint32_t server = WaitForServer(10000, previous);
    ASSERT_NE(server, 0u);
    EXPECT_TRUE(RegisteredWithServer());
    ASSERT_EQ(::kill(static_cast<pid_t>(server), SIGKILL), 0);
    // Reaped by this process (its parent) once the watch has seen it end.
    EXPECT_TRUE(WaitFor([&] { return ::kill(static_cast<pid_t>(server), 0) != 0; }, 10000));
    previous = server;
  }
}

// The server dies under an open body (killed): the host is told as when a body
// is lost (event 15 with 0 and the all-zero status page) instead of nothing,
// nothing it asks waits on the ended server, and its next open, without a close
// in between (the control program leaves the device open in some start
// modes), opens the body on a new server.
TEST_F(ServerStart, AServerThatDiesIsSaidAsALostBodyAndTheNextOpenServesAgain) {
  constexpr int kStateWaitMs = 20000;  // a bound for a fault, not a speed
  {
    std::lock_guard<std::mutex> l(g_heard.m);
    g_heard.pages.clear();
    g_heard.events.clear();
  }
  driver::CMicDevice dev;
  int32_t count = -1;
  uint32_t* types = nullptr;
  ASSERT_EQ(dev.MIC_GetDeviceList(&count, &types), 0);
  uint64_t accessories = 0;
  char16_t message[64] = {};
  ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0);
  ASSERT_EQ(dev.MIC_DedicatedCallbackSet(&HeardEvent), 0);
  DedicatedCommandParam callback{};
  const char16_t name[] = u"SET_STATUS_CALLBACK_FROM_MIC";
  std::copy(std::begin(name), std::end(name), callback.command);
  callback.param = reinterpret_cast<uintptr_t>(&HeardPage);
  ASSERT_EQ(dev.MIC_DedicatedCommand(&callback, nullptr), 0);
  const uint32_t server = ReadExeInfo().processId;
  ASSERT_TRUE(IsServerProgram(static_cast<pid_t>(server)));

  ASSERT_EQ(::kill(static_cast<pid_t>(server), SIGKILL), 0);
  EXPECT_TRUE(WaitFor([] { return g_heard.BodyLost(); }, kStateWaitMs)) << "the host was not told";
  MIC_DATA data{};
  data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(dev.MIC_DataGet(&data), MIC_RESULT_UNAVAILABLE);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(), 1000)
      << "a read waited on the ended server";

  ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
  const uint32_t next = WaitForServer(kStateWaitMs, server);
  EXPECT_NE(next, 0u);
  EXPECT_NE(next, server);
  data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
  EXPECT_EQ(dev.MIC_DataGet(&data), 0);
  EXPECT_EQ(dev.MIC_Close(), 0);
}

// Another session of the user (another runtime folder, the same names) has a
// server serving: the server this process starts refuses to run, and each
// call of the host says why at once, with the result of a failed connection,
// instead of listing no body once the refused server had waited ten seconds
// for the other one's end. The other session's server is left alone.
TEST_F(ServerStart, AServerOfAnotherSessionIsSaidByEveryCallAtOnce) {
  const std::string other = dir_ + "/other";
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  auto& first = Start(ServerPath(), {std::string(link::kServerSwitch) + std::to_string(::getpid())});
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  ASSERT_EQ(WaitForServer(30000), static_cast<uint32_t>(first.pid()));

  driver::CMicDevice dev;
  struct Call {
    const char* name;
    std::function<int(char16_t*)> run;
  };
  const Call calls[] = {
      {"MIC_GetDeviceList",
       [&](char16_t*) {
         int32_t count = -1;
         uint32_t* types = nullptr;
         const int r = dev.MIC_GetDeviceList(&count, &types);
         EXPECT_EQ(count, 0);
         return r;
       }},
      {"MIC_Open", [&](char16_t* m) { uint64_t a = 0; return dev.MIC_Open(0, &a, 64, m, false); }},
      {"MIC_SimulatorOpen", [&](char16_t* m) { uint64_t a = 0; return dev.MIC_Open(-1, &a, 64, m, true); }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    char16_t message[64] = {};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.run(message), MIC_RESULT_DEVICE_ERROR);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 5000) << "the refusal was waited for";
    if (std::string(c.name) != "MIC_GetDeviceList") {
      EXPECT_EQ(log::Narrow(message), "Another server is running.");
    }
  }
  EXPECT_FALSE(first.HasEnded());
  EXPECT_EQ(ReadExeInfo().processId, static_cast<uint32_t>(first.pid()));
  EXPECT_EQ(ServersOfThisTest(), std::vector<pid_t>{first.pid()}) << "a refused server was left";
}

// A server stopped (a debugger, Ctrl-Z) under an open body is given up within a
// moment, as one that ended: a command of the host fails instead of waiting for
// it, the host is told that the body is lost, its read says so at once, its
// close ends and its open finds no body. Continued, the same server serves the next host and this one
// again, and this host holds one client row, not one left from before; killed,
// a new server does. (Each request waited 10 s for a stopped server, and a
// close four of them, so that a host's end took most of a minute.)
TEST_F(ServerStart, AStoppedServerIsGivenUpWithinAMomentAndServesOnceContinued) {
  // A bound for a fault, not a speed: far below the 40 s of the close's
  // requests, far above a loaded machine's stall.
  constexpr int kGivenUpMs = 15000;
  constexpr int kStateWaitMs = 60000;
  ::unsetenv("KA7_TEST_SIMULATOR_FILE");  // the simulated body itself, whose nosepiece moves; restored by the fixture
  for (const bool continued : {true, false}) {
    SCOPED_TRACE(continued ? "continued" : "killed");
    ClearHeard();
    driver::CMicDevice dev;
    uint64_t accessories = 0;
    char16_t message[64] = {};
    ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
    ASSERT_EQ(dev.MIC_DedicatedCallbackSet(&HeardEvent), 0);
    DedicatedCommandParam callback{};
    const char16_t name[] = u"SET_STATUS_CALLBACK_FROM_MIC";
    std::copy(std::begin(name), std::end(name), callback.command);
    callback.param = reinterpret_cast<uintptr_t>(&HeardPage);
    ASSERT_EQ(dev.MIC_DedicatedCommand(&callback, nullptr), 0);
    MIC_DATA data{};
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    ASSERT_EQ(dev.MIC_DataGet(&data), 0);
    const int position = data.iNOSEPIECE;
    const auto server = static_cast<pid_t>(ReadExeInfo().processId);
    ASSERT_TRUE(IsServerProgram(server));

    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_TRUE(WaitFor([&] { return ProcessStopped(server); }, kStateWaitMs));
    // Each call on a thread of its own: one that waits on the server is seen
    // waiting, and let go by continuing the server.
    auto ends = [&](const char* what, const std::function<int()>& call, int* result) {
      auto pending = std::async(std::launch::async, call);
      const bool ended = pending.wait_for(std::chrono::milliseconds(kGivenUpMs)) == std::future_status::ready;
      if (!ended) ::kill(server, SIGCONT);
      *result = pending.get();
      EXPECT_TRUE(ended) << what << " waited on the stopped server";
      return ended;
    };
    int moved = 0;
    ASSERT_TRUE(ends("a move of the nosepiece", [&] {
      MIC_DATA move{};
      move.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
      move.iNOSEPIECE = position % 6 + 1;
      return dev.MIC_DataSet(&move, nullptr, false);
    }, &moved));
    EXPECT_NE(moved, 0);
    EXPECT_TRUE(WaitFor([] { return g_heard.BodyLost(); }, kGivenUpMs)) << "the host was not told";
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    EXPECT_EQ(dev.MIC_DataGet(&data), MIC_RESULT_UNAVAILABLE);
    int closed = -1;
    ASSERT_TRUE(ends("the close", [&] { return dev.MIC_Close(); }, &closed));
    EXPECT_EQ(closed, 0);
    // No second server is started beside it: it holds the link's names.
    int reopened = 0;
    ASSERT_TRUE(ends("an open", [&] { return dev.MIC_Open(-1, &accessories, 64, message, true); }, &reopened));
    EXPECT_EQ(reopened, MIC_RESULT_NOT_FOUND);
    EXPECT_EQ(log::Narrow(message), "Device not found.");
    EXPECT_EQ(ServersOfThisTest(), std::vector<pid_t>{server});
    EXPECT_TRUE(ProcessStopped(server)) << "stopped all along";

    ASSERT_EQ(::kill(server, continued ? SIGCONT : SIGKILL), 0);
    ASSERT_TRUE(WaitFor([&] { return continued ? !ProcessStopped(server) : !IsServerProgram(server); }, kStateWaitMs));
    auto& next = Start(ClientPath(), {"roundtrips-any", "300"});
    ASSERT_TRUE(next.WaitEnded(kStateWaitMs));
    EXPECT_EQ(ExitCode(next), 0) << "the next host was not served";
    ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
    const auto serving = static_cast<pid_t>(ReadExeInfo().processId);
    if (continued) {
      EXPECT_EQ(serving, server);
    } else {
      EXPECT_NE(serving, server);
    }
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    EXPECT_EQ(dev.MIC_DataGet(&data), 0);
    EXPECT_EQ(RowsOfThisProcess(), 1);
    EXPECT_EQ(dev.MIC_Close(), 0);
  }
}

// The server killed under an open body, and the host's open right after, before
// the driver can have seen the end: every open starts a new server and opens the
// body on it, with a close before it or without. (An open that came before the
// driver had gone over the ended server's bodies was answered -5 or -10.)
TEST_F(ServerStart, AnOpenRightAfterItsServerIsKilledStartsANewServerEveryTime) {
  driver::CMicDevice dev;
  uint64_t accessories = 0;
  char16_t message[64] = {};
  ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
  for (int round = 0; round < 30; ++round) {
    const bool closeFirst = round % 2 == 1;
    SCOPED_TRACE("round " + std::to_string(round) + (closeFirst ? ", closed first" : ", not closed"));
    const auto server = static_cast<pid_t>(ReadExeInfo().processId);
    ASSERT_TRUE(IsServerProgram(server));
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    if (closeFirst) {
      EXPECT_EQ(dev.MIC_Close(), 0);
    }
    ASSERT_EQ(dev.MIC_Open(-1, &accessories, 64, message, true), 0) << log::Narrow(message);
    EXPECT_NE(static_cast<pid_t>(ReadExeInfo().processId), server);
    MIC_DATA data{};
    data.uiDataUsageMask = MIC_DATA_MASK_NOSEPIECE;
    EXPECT_EQ(dev.MIC_DataGet(&data), 0);
  }
  EXPECT_EQ(dev.MIC_Close(), 0);
}

// The driver and the server across processes: one server however many hosts start
// at once, a server that stops answering costs a bounded wait, and a server that
// dies is replaced by one this process registers with and watches again.
#include "CommMsgBuffer.h"
#include "MicDevice.h"
#include "OrvelDevices.h"
#include "ServerTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstring>
#include <memory>
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <string>

using namespace ka7;
using ka7::testing::LinkTest;

namespace {

class ServerStart : public LinkTest {
 protected:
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

// The server process with real processes: command line, publication of the link,
// ping, registration limits, the automatic stop and the stop after the clients.
#include "CommExeInfo.h"
#include "CommMsgBuffer.h"
#include "Folders.h"
#include "LinkLayout.h"
#include "MainObject.h"
#include "MessageWindow.h"
#include "NamedMutex.h"
#include "ServerTestSupport.h"
#include "SharedMemory.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ka7;
using ka7::testing::LinkTest;

TEST(ServerLayout, SizesAndOffsetsOfTheSharedBlocks) {
  struct Case {
    const char* what;
    size_t actual, expected;
  } cases[] = {
      {"ExeInfoBlock", sizeof(link::ExeInfoBlock), 3616},
      {"exe window", offsetof(link::ExeInfoBlock, window), 16},
      {"exe path", offsetof(link::ExeInfoBlock, modulePath), 24},
      {"MsgBuffer", sizeof(link::MsgBuffer), 145856},
      {"client table", offsetof(link::MsgBuffer, clients), 128},
      {"request index", offsetof(link::MsgBuffer, record.messageIndex), 640},
      {"request result", offsetof(link::MsgBuffer, record.request.result), 648},
      {"request type", offsetof(link::MsgBuffer, record.request.type), 652},
      {"request sequence", offsetof(link::MsgBuffer, record.request.sequence), 656},
      {"request time-out", offsetof(link::MsgBuffer, record.request.timeout), 660},
      {"request row", offsetof(link::MsgBuffer, record.request.clientRow), 664},
      {"request length", offsetof(link::MsgBuffer, record.request.length), 668},
      {"request payload", offsetof(link::MsgBuffer, record.request.payload), 672},
      {"response result", offsetof(link::MsgBuffer, record.response.result), 1188},
      {"response sequence", offsetof(link::MsgBuffer, record.response.sequence), 1196},
      {"response row", offsetof(link::MsgBuffer, record.response.clientRow), 1204},
      {"response length", offsetof(link::MsgBuffer, record.response.length), 1208},
      {"response payload", offsetof(link::MsgBuffer, record.response.payload), 1212},
      {"device areas", offsetof(link::MsgBuffer, devices), 1724},
      {"cache", offsetof(link::MsgBuffer, cache), 7100},
      {"DeviceArea", sizeof(link::DeviceArea), 672},
      {"availability", offsetof(link::DeviceArea, available), 460},
      {"status pages", offsetof(link::DeviceArea, statusPages), 464},
      {"Z-keep position", offsetof(link::DeviceArea, zKeepPosition), 668},
      {"EventPart", sizeof(link::EventPart), 16384},
      {"EventSlot", sizeof(link::EventSlot), 2048},
      {"page 4 counter", offsetof(link::EventSlot, page4Counter), 408},
      {"page 4", offsetof(link::EventSlot, page4), 412},
      {"CmdMsg", sizeof(link::CmdMsg), 540},
      {"RequestRecord", sizeof(link::RequestRecord), 1084},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
  EXPECT_EQ(link::InfoEventName(7), "Global\\CMMMSGPRC_KA7_INFO_7_MSG_C0826.EVENT");
  EXPECT_EQ(link::IoptEventName(12), "Global\\CMMMSGPRC_KA7_IOPT_12_MSG_C0826.EVENT");
  EXPECT_EQ(link::MsgBufferMappingName(), "_COMMBUFF_KA7_READWRITE_C0826_.FILE");
}

TEST(ServerCommandLine, AcceptsOnlyTheSwitchWithAProcessId) {
  struct Case {
    const char* line;
    const char* refusal;
  } cases[] = {
      {"", server::kRefusedAlone},
      {"/OTHER 12", server::kRefusedAlone},
      {"/FROM_KA7SDK", server::kRefusedNoPid},
      {"/FROM_KA7SDK0", server::kRefusedNoPid},
      {"/FROM_KA7SDK 12", server::kRefusedNoPid},
      {"/FROM_KA7SDKx12", server::kRefusedNoPid},
      {"/FROM_KA7SDK12", ""},
      {"\"/opt/x y/OrvelKa7S\" /FROM_KA7SDK4711 trailing", ""},
      {"/FROM_KA7SDK99999999999999999999", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(server::CheckCommandLine(c.line), c.refusal) << c.line;
}

TEST(ServerHex, FormatsGroups) {
  const uint8_t b[] = {0x01, 0xAB, 0x00, 0xFF, 0x10};
  EXPECT_EQ(server::FormatHexBytes(b, 5, 2), "01AB,00FF,10");
  EXPECT_EQ(server::FormatHexBytes(b, 5, 0), "01AB00FF10");
  EXPECT_EQ(server::FormatHexBytes(b, 5, 12), "01AB00FF10");
  EXPECT_EQ(server::FormatHexBytes(b, 0, 2), "");
  uint8_t reply[64] = {};
  EXPECT_EQ(server::FormatHexBytes(reply, 64, 8).size(), 128u + 7u);
}

TEST(ServerAutoStop, PeriodMayOnlyBeShortened) {
  struct Case {
    const char* value;
    int expected;
  } cases[] = {{nullptr, 60000}, {"250", 250}, {"99", 60000}, {"120000", 60000}, {"5s", 60000}, {"", 60000}};
  for (const auto& c : cases) {
    if (c.value) ::setenv(server::kAutoStopEnv, c.value, 1); else ::unsetenv(server::kAutoStopEnv);
    EXPECT_EQ(server::AutoStopPeriodMs(), c.expected) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv(server::kAutoStopEnv);
}

namespace {
class ServerLink : public LinkTest {};
}  // namespace

// A process that finds the exe-info mutex but not its block (a server on its way
// out removes them one after the other) lets the mutex go: left held in a closed
// segment it was never seen as abandoned, and every server and client after it
// waited on it for ever.
TEST_F(ServerLink, AnExeInfoWithoutItsBlockLeavesTheMutexFree) {
  platform::NamedMutex mutex;
  ASSERT_EQ(mutex.Open(link::ExeInfoMutexName(), true), 0);
  link::CCommExeInfo info;
  EXPECT_FALSE(info.Open());
  platform::NamedMutex::Status status = platform::NamedMutex::Status::Failed;
  std::thread other([&] {
    platform::NamedMutex again;
    if (again.Open(link::ExeInfoMutexName(), false) != 0) return;
    status = again.Lock(2000);
    if (status == platform::NamedMutex::Status::Acquired) again.Unlock();
  });
  other.join();
  EXPECT_EQ(status, platform::NamedMutex::Status::Acquired);
  // Create, too, lets it go on its way out of a failure; and a block that is
  // there is read under it as before.
  ASSERT_TRUE(info.Create());
  link::ExeInfoBlock b{};
  b.processId = static_cast<uint32_t>(::getpid());
  ASSERT_TRUE(info.set_Info(b));
  EXPECT_EQ(ReadExeInfo().processId, b.processId);
}

class ServerProcess : public LinkTest {
 protected:
  platform::Process& StartServer(int autoStopMs = 0) {
    if (autoStopMs > 0) ::setenv(server::kAutoStopEnv, std::to_string(autoStopMs).c_str(), 1);
    auto& p = Start(ServerPath(), {std::string(link::kServerSwitch) + std::to_string(::getpid())});
    ::unsetenv(server::kAutoStopEnv);
    return p;
  }
  std::string Ready(const std::string& tag) { return "ready_" + tag; }
  bool WaitReady(const std::string& tag, int timeoutMs = 15000) {
    platform::Event e;
    if (e.Open(Ready(tag), platform::Event::Kind::ManualReset, true) != 0) return false;
    return e.Wait(timeoutMs);
  }
};

TEST_F(ServerProcess, RefusesABadCommandLineAndCreatesNothing) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/FROM_KA7SDK"}, {"/FROM_KA7SDK0"}}) {
    auto& p = Start(ServerPath(), args);
    ASSERT_TRUE(p.WaitEnded(10000));
    EXPECT_EQ(ExitCode(p), 1);
  }
  platform::SharedSegment s;
  EXPECT_EQ(s.Open(link::ExeInfoMappingName(), sizeof(link::ExeInfoBlock), platform::SharedSegment::Mode::OpenExisting),
            ENOENT);
}

TEST_F(ServerProcess, PublishesTheLinkAndAnswersThePing) {
  auto& server = StartServer();
  ASSERT_EQ(WaitForServer(10000), static_cast<uint32_t>(server.pid()));
  const link::ExeInfoBlock b = ReadExeInfo();
  EXPECT_NE(b.threadId, 0u);
  EXPECT_NE(b.window, 0u);
  char real[PATH_MAX];
  ASSERT_TRUE(::realpath(ServerPath().c_str(), real));
  EXPECT_STREQ(b.modulePath, real);
  for (uint8_t z : b.zero0) EXPECT_EQ(z, 0);
  for (uint8_t z : b.zero1) ASSERT_EQ(z, 0);

  int64_t answer = 0;
  pid_t peer = 0;
  ASSERT_EQ(platform::SendWindowMessage(b.window, link::KA7_DEVICE_MSG_PING, ::getpid(), 0, 5000, &answer, &peer), 0);
  EXPECT_EQ(answer, link::kServerAnswer);
  EXPECT_EQ(peer, server.pid());

  link::CCommMsgBuffer view;
  ASSERT_TRUE(view.Init(false));
  for (const auto& row : view.buffer()->clients) {
    EXPECT_EQ(row.deviceIndex, link::kFreeRow);
    EXPECT_EQ(row.processId, 0u);
  }
  for (const auto& slot : view.eventPart()->slots) EXPECT_EQ(slot.busyOwner, -1);
  // Segments and the endpoint are private to the user.
  struct stat st{};
  ASSERT_EQ(::stat(("/dev/shm" + platform::SharedSegment::OsName(link::MsgBufferMappingName())).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(platform::WindowEndpointPath(b.window).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The quit message ends it; the block is zeroed before the process ends.
  ASSERT_EQ(platform::SendWindowMessage(b.window, link::KA7_DEVICE_MSG_QUIT, 0, 0, 5000, &answer), 0);
  ASSERT_TRUE(server.WaitEnded(10000));
  EXPECT_EQ(ExitCode(server), 0);
  EXPECT_EQ(ReadExeInfo().processId, 0u);
}

TEST_F(ServerProcess, RegistrationChecksTheSenderAndIsLimitedToEight) {
  auto& server = StartServer();
  ASSERT_NE(WaitForServer(10000), 0u);
  const auto window = ReadExeInfo().window;
  int64_t answer = -1;
  // A process cannot register another one.
  ASSERT_EQ(platform::SendWindowMessage(window, link::KA7_DEVICE_MSG_START_SERVICE, 1, 0, 5000, &answer), 0);
  EXPECT_EQ(answer, link::kRegistrationRefused);

  for (int i = 0; i < 8; ++i) Start(ClientPath(), {"register", Ready("c" + std::to_string(i))});
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(WaitReady("c" + std::to_string(i))) << i;
  // The ninth client process is refused, and knows it.
  auto& ninth = Start(ClientPath(), {"register", Ready("c8")});
  ASSERT_TRUE(ninth.WaitEnded(15000));
  EXPECT_EQ(ExitCode(ninth), 3);
  ASSERT_EQ(platform::SendWindowMessage(window, link::KA7_DEVICE_MSG_START_SERVICE, ::getpid(), 7, 5000, &answer), 0);
  EXPECT_EQ(answer, link::kRegistrationRefused);
  EXPECT_FALSE(server.HasEnded());
}

TEST_F(ServerProcess, StopsItselfWhenNoBodyWasConnected) {
  // Long enough for the client to find this server on a loaded machine (with
  // 300 ms it sometimes found none and started a second one).
  auto& server = StartServer(2000);
  ASSERT_NE(WaitForServer(10000), 0u);
  // A registered client does not keep it alive without a body connection.
  Start(ClientPath(), {"register", Ready("r")});
  ASSERT_TRUE(WaitReady("r"));
  ASSERT_TRUE(server.WaitEnded(15000));
  EXPECT_EQ(ExitCode(server), 0);
  EXPECT_EQ(ReadExeInfo().processId, 0u);
}

TEST_F(ServerProcess, ABodyConnectionDisarmsTheTimerAndTheLastClientEndStopsIt) {
  // Long enough for the client to start the server and connect on a loaded machine.
  ::setenv(server::kAutoStopEnv, "2000", 1);
  // The client starts the server itself, which inherits the short timer.
  auto& client = Start(ClientPath(), {"connect", "0", "1", Ready("a")});
  ::unsetenv(server::kAutoStopEnv);
  ASSERT_TRUE(WaitReady("a"));
  platform::Process server;
  ASSERT_EQ(server.Open(static_cast<pid_t>(ReadExeInfo().processId)), 0);
  EXPECT_FALSE(server.WaitEnded(3000));  // well past the 2 s timer
  client.Signal(SIGKILL);
  ASSERT_TRUE(client.WaitEnded(5000));
  EXPECT_TRUE(server.WaitEnded(15000));
}

// Named objects outlive their processes here: the last one out removes them.
// A client that exchanges with the simulated body and ends cleanly, then the
// server that stops after it, leave nothing under the prefix.
TEST_F(ServerProcess, ACleanEndOfTheClientsAndTheServerLeavesNoObjects) {
  auto& a = Start(ClientPath(), {"roundtrips", "300"});
  auto& b = Start(ClientPath(), {"roundtrips", "500"});
  ASSERT_TRUE(a.WaitEnded(30000));
  ASSERT_TRUE(b.WaitEnded(30000));
  EXPECT_EQ(ExitCode(a), 0);
  EXPECT_EQ(ExitCode(b), 0);
  ASSERT_TRUE(WaitFor([&] { return ServersOfThisTest().empty(); }, 20000)) << "the server did not stop";
  EXPECT_EQ(SharedObjectsOfThisTest(), std::vector<std::string>{});
}

// The clients' own objects (the start lock, the server-ready event) were
// removed only by a client's clean end: a last client killed left them
// behind, after the server had gone with its own set.
TEST_F(ServerProcess, TheLastClientKilledLeavesNoObjectsOnceTheServerStops) {
  auto& client = Start(ClientPath(), {"connect", "0", "1", Ready("a")});
  ASSERT_TRUE(WaitReady("a"));
  platform::SharedSegment::Unlink(Ready("a"));  // the test's own
  client.Signal(SIGKILL);
  ASSERT_TRUE(client.WaitEnded(5000));
  ASSERT_TRUE(WaitFor([&] { return ServersOfThisTest().empty(); }, 20000)) << "the server did not stop";
  EXPECT_EQ(SharedObjectsOfThisTest(), std::vector<std::string>{});
}

// A host held behind another's request that is never answered waits for that
// request's whole time-out (300 s). A tenth of it tells such a hold from a
// busy machine, which has held one round trip for 3 s.
constexpr int kHeldBehindMs = 30000;

// One client sending packets of random codes and asking for the answers of
// numbers it never sent, against the real simulated body: an honest host beside it
// gets every answer, and none of its round trips waits behind the other's.
TEST_F(ServerProcess, RandomRequestsOfOneClientDoNotHoldAnHonestHostBack) {
  ::unsetenv(server::kSimulatorFileEnv);  // restored by the fixture
  auto& honest = Start(ClientPath(), {"roundtrips-any", "200"});
  ASSERT_TRUE(honest.WaitEnded(30000));
  ASSERT_EQ(ExitCode(honest), 0) << "the honest host alone";
  std::vector<platform::Process*> random;
  for (int seed : {1, 2, 3}) random.push_back(&Start(ClientPath(), {"random", "5000", std::to_string(seed)}));
  auto& host = Start(ClientPath(), {"roundtrips-any", "4000", std::to_string(kHeldBehindMs)});
  ASSERT_TRUE(host.WaitEnded(4000 + 2 * kHeldBehindMs));
  EXPECT_EQ(ExitCode(host), 0) << "7: a round trip failed, 9: one took longer than " << kHeldBehindMs << " ms";
  for (auto* r : random) EXPECT_TRUE(r->WaitEnded(60000));
}

// Requests the server cannot serve are refused, not left to the client's
// time-out: answers of numbers nobody sent and requests of kinds it does not
// know (those were left unanswered, and the client held the exchange, and every
// other client with it, for its whole time-out of 300 s).
TEST_F(ServerProcess, RequestsThatCannotBeServedAreRefusedAtOnce) {
  ::unsetenv(server::kSimulatorFileEnv);  // restored by the fixture
  auto& client = Start(ClientPath(), {"unserved", "1500", std::to_string(kHeldBehindMs)});
  ASSERT_TRUE(client.WaitEnded(1500 + 2 * kHeldBehindMs));
  EXPECT_EQ(ExitCode(client), 0) << "7: a request was served, 9: a refusal took longer than " << kHeldBehindMs << " ms";
}

// The flood's own requests wait for an answer at most this long.
constexpr int kFloodRequestMs = 1000;
// One round trip of the honest host beside the flood: one of the flood's
// requests ahead of it and its own (about 0.1 s, even with twenty of these
// tests on two busy cores), with room for the 3 s a busy machine has held
// one round trip. Still under the 9 s that one of the flood's reply waits took
// when it read the body past its own time-out, or eight of its requests ahead.
constexpr int kOneRequestMs = 6 * kFloodRequestMs;

// One client flooding from eight threads at once (packets of random codes, some
// of them waited for, answers of numbers never sent, requests of kinds the
// server does not know, random server commands) beside an honest host: no round
// trip of the honest host waits longer than one request's own time-out. Waiters
// of the exchange used to give their place up every 200 ms and queue again; with
// a queue that long the tickets ran past the queue's ring, a turn given up was
// no longer told from one still wanted, and every host stalled for minutes.
TEST_F(ServerProcess, AFloodFromOneClientHoldsAnHonestHostBackNoLongerThanOneRequest) {
  ::unsetenv(server::kSimulatorFileEnv);  // restored by the fixture
  auto& honest = Start(ClientPath(), {"roundtrips-any", "200"});
  ASSERT_TRUE(honest.WaitEnded(30000));
  ASSERT_EQ(ExitCode(honest), 0) << "the honest host alone";
  auto& flood = Start(ClientPath(), {"flood", "6000", "8", "7", std::to_string(kFloodRequestMs)});
  auto& host = Start(ClientPath(), {"roundtrips-any", "5000", std::to_string(kOneRequestMs)});
  ASSERT_TRUE(host.WaitEnded(90000));
  EXPECT_EQ(ExitCode(host), 0) << "7: a round trip failed, 9: one took longer than " << kOneRequestMs << " ms";
  EXPECT_TRUE(flood.WaitEnded(90000));
}

// A set left by a crash (server and clients killed) is removed by the next
// server when it starts: an object the new server never makes itself is gone.
TEST_F(ServerProcess, AStartingServerRemovesTheSetACrashLeft) {
  auto& client = Start(ClientPath(), {"connect", "0", "1", Ready("a")});
  ASSERT_TRUE(WaitReady("a"));
  const uint32_t first = ReadExeInfo().processId;
  ASSERT_NE(first, 0u);
  client.Signal(SIGKILL);
  ASSERT_TRUE(client.WaitEnded(5000));
  {
    platform::Process server;
    ASSERT_EQ(server.Open(static_cast<pid_t>(first)), 0);
    server.Signal(SIGKILL);
    ASSERT_TRUE(server.WaitEnded(5000));
  }
  {
    platform::Event planted;
    ASSERT_EQ(planted.Open(link::IoptEventName(31), platform::Event::Kind::AutoReset, true), 0);
  }
  const std::string plantedName = platform::IpcName(link::IoptEventName(31));
  const auto before = SharedObjectsOfThisTest();
  ASSERT_NE(std::find(before.begin(), before.end(), plantedName), before.end());
  ASSERT_NE(std::find(before.begin(), before.end(), platform::IpcName(link::InfoEventName(0))), before.end());

  StartServer();
  ASSERT_NE(WaitForServer(10000, first), 0u);
  const auto after = SharedObjectsOfThisTest();
  EXPECT_EQ(std::find(after.begin(), after.end(), plantedName), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), platform::IpcName(link::InfoEventName(0))), after.end());
  // The new server's own set is there and answers.
  EXPECT_NE(std::find(after.begin(), after.end(), platform::IpcName(link::MsgBufferMappingName())), after.end());
}

TEST_F(ServerProcess, RowsOfAnEndedClientAreCleared) {
  auto& a = Start(ClientPath(), {"connect", "0", "2", Ready("a")});
  ASSERT_TRUE(WaitReady("a"));
  Start(ClientPath(), {"register", Ready("b")});  // keeps the server running
  ASSERT_TRUE(WaitReady("b"));
  link::CCommMsgBuffer view;
  ASSERT_TRUE(view.Init(false));
  auto rowsOf = [&](uint32_t pid) {
    link::CCommMsgBuffer::TableLock lock(view);
    int n = 0;
    for (const auto& r : view.buffer()->clients) n += r.processId == pid;
    return n;
  };
  const uint32_t pidA = static_cast<uint32_t>(a.pid());
  EXPECT_EQ(rowsOf(pidA), 2);
  a.Signal(SIGKILL);
  ASSERT_TRUE(a.WaitEnded(5000));
  EXPECT_TRUE(WaitFor([&] { return rowsOf(pidA) == 0; }, 15000));
  {
    link::CCommMsgBuffer::TableLock lock(view);
    for (const auto& s : view.buffer()->processes) EXPECT_NE(s.processId, pidA);
  }
  platform::Process server;
  ASSERT_EQ(server.Open(static_cast<pid_t>(ReadExeInfo().processId)), 0);
  EXPECT_FALSE(server.HasEnded());
}

// A second server started while one runs gives up without touching the link: the
// first keeps its block, its clients' rows and its answers.
TEST_F(ServerProcess, ASecondServerLeavesTheFirstAlone) {
  auto& first = StartServer();
  ASSERT_EQ(WaitForServer(10000), static_cast<uint32_t>(first.pid()));
  {
    link::CCommMsgBuffer view;
    ASSERT_TRUE(view.Init(false));
    view.buffer()->clients[3] = {-1, static_cast<uint32_t>(::getpid()), 42};
  }
  auto& second = StartServer();
  ASSERT_TRUE(second.WaitEnded(server::kInstanceWaitMs + 10000));
  EXPECT_EQ(ExitCode(second), link::kServerExitAnotherServer);
  EXPECT_FALSE(first.HasEnded());
  const link::ExeInfoBlock b = ReadExeInfo();
  EXPECT_EQ(b.processId, static_cast<uint32_t>(first.pid()));
  link::CCommMsgBuffer view;
  ASSERT_TRUE(view.Init(false));
  EXPECT_EQ(view.buffer()->clients[3].linkObject, 42u);
  int64_t answer = 0;
  ASSERT_EQ(platform::SendWindowMessage(b.window, link::KA7_DEVICE_MSG_PING, ::getpid(), 0, 5000, &answer), 0);
  EXPECT_EQ(answer, link::kServerAnswer);
}

// A server started under another runtime folder with the same names (another
// session of the user; a test's next home) sees no instance lock there, yet
// the names are in use: while the first runs it gives up without touching
// them, and while the first ends it waits for that end, then serves with its
// set kept whole.
class ServerOfAnotherRuntimeFolder : public ServerProcess {
 protected:
  platform::Process& StartServerThere() {
    const std::string saved = std::getenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_RUNTIME_DIR", other_.c_str(), 1);
    auto& p = StartServer();
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    return p;
  }
  void SetUp() override {
    ServerProcess::SetUp();
    other_ = dir_ + "/other";
    ASSERT_EQ(::mkdir(other_.c_str(), 0700), 0);
  }
  bool Present(const std::string& name) const {
    const auto names = SharedObjectsOfThisTest();
    return std::find(names.begin(), names.end(), platform::IpcName(name)) != names.end();
  }
  // Whether the process holds a process file descriptor: a starting server
  // waits on one for another server's end.
  static bool WaitsOnAProcess(pid_t pid) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fds.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
      char target[64];
      const ssize_t n = ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target);
      if (n > 0 && std::string(target, static_cast<size_t>(n)) == "anon_inode:[pidfd]") found = true;
    }
    ::closedir(d);
    return found;
  }
  std::string other_;
};

TEST_F(ServerOfAnotherRuntimeFolder, LeavesARunningServerAlone) {
  auto& first = StartServer();
  ASSERT_EQ(WaitForServer(10000), static_cast<uint32_t>(first.pid()));
  {
    link::CCommMsgBuffer view;
    ASSERT_TRUE(view.Init(false));
    view.buffer()->clients[3] = {-1, static_cast<uint32_t>(::getpid()), 42};
  }
  auto& second = StartServerThere();
  ASSERT_TRUE(second.WaitEnded(2 * server::kInstanceWaitMs + 10000));
  EXPECT_EQ(ExitCode(second), link::kServerExitAnotherServer);
  EXPECT_FALSE(first.HasEnded());
  const link::ExeInfoBlock b = ReadExeInfo();
  EXPECT_EQ(b.processId, static_cast<uint32_t>(first.pid()));
  link::CCommMsgBuffer view;
  ASSERT_TRUE(view.Init(false));
  EXPECT_EQ(view.buffer()->clients[3].linkObject, 42u);
  int64_t answer = 0;
  ASSERT_EQ(platform::SendWindowMessage(b.window, link::KA7_DEVICE_MSG_PING, ::getpid(), 0, 5000, &answer), 0);
  EXPECT_EQ(answer, link::kServerAnswer);
}

// The first server is held in its end (the disconnection of its body, between
// the loss of its window and the removal of its names) while the second
// starts: the block still names the first, so the second waits for its end
// instead of taking the names that the first's end then removed (the second's
// clients then never got status).
TEST_F(ServerOfAnotherRuntimeFolder, ServesOnceAnEndingServerHasGoneAndKeepsItsSet) {
  constexpr int kStateWaitMs = 60000;  // a bound for a fault, not a speed
  auto& first = StartServer();
  ASSERT_EQ(WaitForServer(kStateWaitMs), static_cast<uint32_t>(first.pid()));
  const auto firstWindow = ReadExeInfo().window;
  auto& client = Start(ClientPath(), {"connect", "0", "1", Ready("a")});
  ASSERT_TRUE(WaitReady("a", kStateWaitMs));
  const std::string hold = dir_ + "/ka7-stub-held-disconnect", held = dir_ + "/ka7-stub-disconnect-held";
  FILE* f = std::fopen(hold.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  int64_t answer = 0;
  ASSERT_EQ(platform::SendWindowMessage(firstWindow, link::KA7_DEVICE_MSG_QUIT, 0, 0, 5000, &answer), 0);
  ASSERT_TRUE(WaitFor([&] { return ::access(held.c_str(), F_OK) == 0 || first.HasEnded(); }, kStateWaitMs));
  ASSERT_FALSE(first.HasEnded());
  // No client restarts a server in the first's folder meanwhile.
  client.Signal(SIGKILL);
  ASSERT_TRUE(client.WaitEnded(kStateWaitMs));
  // Found by no client, yet named in the block.
  const link::ExeInfoBlock ending = ReadExeInfo();
  EXPECT_EQ(ending.processId, static_cast<uint32_t>(first.pid()));
  EXPECT_EQ(ending.window, 0u);

  auto& second = StartServerThere();
  const auto secondPid = static_cast<uint32_t>(second.pid());
  // Waiting for the first's end, or (the fault) published over the first's names.
  ASSERT_TRUE(WaitFor([&] {
    return WaitsOnAProcess(second.pid()) || ReadExeInfo().processId == secondPid || second.HasEnded();
  }, kStateWaitMs));
  ASSERT_EQ(std::remove(hold.c_str()), 0);
  ASSERT_TRUE(first.WaitEnded(kStateWaitMs));
  EXPECT_EQ(ExitCode(first), 0);
  ASSERT_EQ(WaitForServer(kStateWaitMs, static_cast<uint32_t>(first.pid())), secondPid);
  EXPECT_TRUE(Present(link::MsgBufferMappingName())) << "the first's end took the second's link";
  EXPECT_TRUE(Present(link::ExeInfoMappingName()));
  ::setenv("XDG_RUNTIME_DIR", other_.c_str(), 1);
  const int sent =
      platform::SendWindowMessage(ReadExeInfo().window, link::KA7_DEVICE_MSG_PING, ::getpid(), 0, 5000, &answer);
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  ASSERT_EQ(sent, 0);
  EXPECT_EQ(answer, link::kServerAnswer);
  EXPECT_FALSE(second.HasEnded());
}

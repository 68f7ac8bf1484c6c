// The driver's server link against the real OrvelKa7S: finding or starting the
// server, registration, client rows, the SEND/ACK/RES exchange, INFO wake-ups,
// and the failure cases (abandoned exchange lock, killed server, stale block).
#include "CommExeInfo.h"
#include "DevicePacket.h"
#include "OrvelDevices.h"
#include "ServerTestSupport.h"

#include <cstdio>
#include <cstring>
#include <atomic>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace ka7;
using ka7::testing::LinkTest;

namespace {

class CountingOwner : public driver::COrvelMsgEvent {
 public:
  void OnServerInfo() override { ++calls; }
  std::atomic<int> calls{0};
};

class DriverLink : public LinkTest {
 protected:
  // A client in this process, as the driver library will be in its host.
  void Open(driver::COrvelDevices& d) {
    ASSERT_GE(d.FindOrStartServer(), 0);
    d.StartWatch();
    ASSERT_TRUE(d.RegisterProcess(reinterpret_cast<uintptr_t>(&d)));
    d.Refresh();
    ASSERT_EQ(d.deviceCount(), 1);
  }
  bool WaitReady(const std::string& name, int timeoutMs = 15000) {
    platform::Event e;
    return e.Open(name, platform::Event::Kind::ManualReset, true) == 0 && e.Wait(timeoutMs);
  }
  static void Packet(uint8_t* p, uint16_t code, int32_t value) {
    std::memset(p, 0, 64);
    p[0] = 1;
    p[2] = static_cast<uint8_t>(code >> 8);
    p[3] = static_cast<uint8_t>(code);
    for (int i = 0; i < 4; ++i) p[6 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
  }
};

}  // namespace

TEST_F(DriverLink, StartsTheServerBesideItselfAndUsesARunningOne) {
  EXPECT_EQ(driver::COrvelDevices::FindServerExe(), BinDir() + "/OrvelKa7S");
  driver::COrvelDevices first;
  ASSERT_EQ(first.FindOrStartServer(), 0);  // none ran: started
  const uint32_t pid = first.serverPid();
  EXPECT_EQ(ReadExeInfo().processId, pid);
  driver::COrvelDevices second;
  EXPECT_EQ(second.FindOrStartServer(), 1);  // found, no second process
  EXPECT_EQ(second.serverPid(), pid);
  EXPECT_EQ(second.window(), first.window());
}

TEST_F(DriverLink, ExchangesRequestsAndWakesOnServerEvents) {
  driver::COrvelDevices devices;
  Open(devices);
  driver::COrvelDevice* dev = devices.Device(0);
  ASSERT_NE(dev, nullptr);
  EXPECT_FALSE(dev->name.empty());  // whatever body the server serves as device 0
  EXPECT_EQ(dev->controllerType, 11);
  CountingOwner owner;
  dev->owner = &owner;
  ASSERT_EQ(devices.Connect(0), 1);
  const int row = dev->clientRow;
  ASSERT_GE(row, 0);
  EXPECT_EQ(dev->deviceIndex, -1);
  EXPECT_EQ(devices.Connect(0), 1);  // again: the same row, nothing sent
  EXPECT_EQ(dev->clientRow, row);
  {
    link::CCommMsgBuffer::TableLock lock(dev->buffer());
    const auto& r = dev->buffer().buffer()->clients[row];
    EXPECT_EQ(r.processId, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(r.deviceIndex, -1);
    EXPECT_EQ(r.linkObject, dev->linkObject());
  }
  const int callsAfterConnect = owner.calls;

  // Type 0 returns the stamped sequence number; type 2 collects the answer.
  uint8_t packet[64];
  Packet(packet, 0x1100, 1234);
  int16_t seq = 0;
  ASSERT_TRUE(dev->Request(link::kRequestPacket, packet, 64, &seq, driver::kExchangeTimeoutMs));
  ASSERT_NE(seq, 0);
  ASSERT_TRUE(dev->LockExchange(10000));
  ASSERT_TRUE(dev->Request(link::kRequestWaitReply, nullptr, 64, &seq, 10000));
  uint8_t reply[64] = {};
  ASSERT_TRUE(dev->Response(reply, 64));
  dev->UnlockExchange();
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(reply[1], 0xA0);
  EXPECT_EQ(reply[2] << 8 | reply[3], 0x1100);
  EXPECT_EQ(reply[60] << 8 | reply[61], static_cast<uint16_t>(seq));
  EXPECT_EQ(reply[9], 1234 & 0xFF);
  // The counted reply (code 1100) reached the INFO thread.
  EXPECT_TRUE(WaitFor([&] { return owner.calls > callsAfterConnect; }, 5000));

  // A server event wakes the INFO thread: a software trigger on the body.
  const int before = owner.calls;
  char answer[256];
  ASSERT_TRUE(dev->SendServerCommand("SetSoftwareTrigger(0,5,0)", answer, 255, 10000));
  EXPECT_TRUE(WaitFor([&] { return owner.calls > before; }, 5000));
  {
    link::DeviceArea area{};
    EXPECT_TRUE(dev->buffer().ReadSteady([&] { area = dev->buffer().buffer()->devices[0]; }));
    EXPECT_EQ(area.risingEdges[0], 1);
    EXPECT_EQ(area.risingEdges[2], 1);
    EXPECT_EQ(area.available, 1);
  }

  // A reply wait with nothing pending is the no-op: success and an empty answer.
  int16_t none = 0;
  ASSERT_TRUE(dev->LockExchange(10000));
  ASSERT_TRUE(dev->Request(link::kRequestWaitReply, nullptr, 64, &none, 10000));
  std::memset(reply, 0xEE, sizeof reply);
  EXPECT_TRUE(dev->Response(reply, 64));
  dev->UnlockExchange();
  EXPECT_EQ(reply[0], 0);

  // Unknown and bad-slot commands fail, and the reply text still arrives.
  EXPECT_FALSE(dev->SendServerCommand("NoSuchCommand(1)", answer, 255, 10000));
  EXPECT_FALSE(dev->SendServerCommand("ControlerType(5)", answer, 255, 10000));
  EXPECT_STREQ(answer, "-1");

  EXPECT_EQ(devices.Disconnect(*dev), 1);
  EXPECT_EQ(dev->clientRow, -1);
  EXPECT_FALSE(dev->infoThreadRunning());
  link::CCommMsgBuffer::TableLock lock(dev->buffer());
  EXPECT_EQ(dev->buffer().buffer()->clients[row].processId, 0u);
}

TEST_F(DriverLink, TheThirtyThirdRowIsRefused) {
  driver::COrvelDevices devices;
  Open(devices);
  // Another process takes all 32 rows.
  Start(ClientPath(), {"connect", "0", "32", "ready_rows"});
  ASSERT_TRUE(WaitReady("ready_rows", 30000));
  driver::COrvelMsgController extra;
  EXPECT_EQ(devices.Connect(extra, 0), 0);
  EXPECT_LT(extra.clientRow, 0);
  EXPECT_FALSE(extra.infoThreadRunning());
}

TEST_F(DriverLink, AClientKilledHoldingTheExchangeLockDoesNotBlockTheNext) {
  driver::COrvelDevices devices;
  Open(devices);
  auto& holder = Start(ClientPath(), {"hold-exchange", "ready_hold"});
  ASSERT_TRUE(WaitReady("ready_hold"));
  driver::COrvelMsgController c;
  ASSERT_TRUE(c.OpenLink());
  // A request of its own slot goes on while another host holds the lock (it
  // was kept back for as long as the holder kept it).
  ASSERT_GE(c.requestSlot(), 0);
  char answer[256];
  EXPECT_TRUE(c.SendServerCommand("GetDeviceCount", answer, 255, 10000));
  holder.Signal(SIGKILL);
  ASSERT_TRUE(holder.WaitEnded(5000));
  ASSERT_TRUE(c.SendServerCommand("GetDeviceCount", answer, 255, 10000));
  EXPECT_STREQ(answer, "1");
  ASSERT_TRUE(c.SendServerCommand("GetDeviceName(0)", answer, 255, 10000));
  EXPECT_EQ(std::string(answer), devices.Device(0)->name);
}

// A host that took every request slot holds nobody back: a controller without
// a slot exchanges through the shared record, and once that host has ended its
// slots are taken over.
TEST_F(DriverLink, AHostHoldingEverySlotLeavesTheSharedRecordAndItsSlotsGoOnWhenItEnds) {
  auto& other = Start(ClientPath(), {"take-slots", "ready_slots"});
  ASSERT_TRUE(WaitReady("ready_slots", 30000));
  driver::COrvelDevices devices;
  Open(devices);
  char answer[256];
  driver::COrvelMsgController late;
  ASSERT_TRUE(late.OpenLink());
  EXPECT_EQ(late.requestSlot(), -1);
  ASSERT_TRUE(late.SendServerCommand("GetDeviceCount", answer, 255, 10000));
  EXPECT_STREQ(answer, "1");
  other.Signal(SIGKILL);
  ASSERT_TRUE(other.WaitEnded(5000));
  driver::COrvelMsgController next;
  ASSERT_TRUE(next.OpenLink());
  EXPECT_GE(next.requestSlot(), 0);
  ASSERT_TRUE(next.SendServerCommand("GetDeviceName(0)", answer, 255, 10000));
  EXPECT_EQ(std::string(answer), devices.Device(0)->name);
}

// A host process takes one request slot, whatever number of controllers it
// uses: the device list's, the open body's and any other. (The list and the
// body took one each, so that from the seventeenth host on the hosts had none
// and went through the shared record.) The slot goes back when the last of
// them lets it go, and the next controller takes one again.
TEST_F(DriverLink, AHostProcessTakesOneRequestSlot) {
  driver::COrvelDevices devices;
  Open(devices);
  // Keeps the server once this process has closed its list.
  Start(ClientPath(), {"register", "ready_keep"});
  ASSERT_TRUE(WaitReady("ready_keep"));
  ASSERT_EQ(devices.Connect(0), 1);
  driver::COrvelDevice* dev = devices.Device(0);
  auto extra = std::make_unique<driver::COrvelMsgController>();
  ASSERT_TRUE(extra->OpenLink());
  link::CCommRequestSlots table;
  ASSERT_TRUE(table.Open());
  auto mine = [&] {
    int n = 0;
    for (const auto& s : table.table()->slots) n += s.owner.load() == static_cast<uint32_t>(::getpid());
    return n;
  };
  EXPECT_EQ(mine(), 1);
  ASSERT_GE(dev->requestSlot(), 0);
  EXPECT_EQ(extra->requestSlot(), dev->requestSlot());
  char answer[256];
  ASSERT_TRUE(extra->SendServerCommand("GetDeviceCount", answer, 255, 10000));
  EXPECT_STREQ(answer, "1");
  uint8_t packet[64], reply[64] = {};
  Packet(packet, 0x0A00, 7);
  ASSERT_EQ(dev->SendRawPacket(packet, reply), 0);
  EXPECT_EQ(reply[60] << 8 | reply[61], packet[60] << 8 | packet[61]);

  devices.Disconnect(*dev);
  devices.Close();
  EXPECT_EQ(mine(), 1);  // the extra controller still holds it
  extra.reset();
  EXPECT_EQ(mine(), 0);
  driver::COrvelMsgController again;
  ASSERT_TRUE(again.OpenLink());
  EXPECT_GE(again.requestSlot(), 0);
  EXPECT_EQ(mine(), 1);
}

namespace {
// State letter of a process from /proc (R, S, T ...), or 0 when unreadable.
char ProcessState(pid_t pid);
}  // namespace

// The threads of one host queue for the exchange among themselves: another host
// that came after them gets its turn right after the exchange under way. (All of
// a host's threads used to queue in the shared lock, so one host with eight
// threads, each waiting a second for a reply that never came, held every other
// host back for eight seconds.)
TEST_F(DriverLink, ManyThreadsOfOneHostHoldAnotherHostBackByOneExchangeAtMost) {
  driver::COrvelMsgController c;
  ASSERT_TRUE(c.OpenLink());
  ASSERT_TRUE(c.LockExchange(10000));
  platform::Event otherHolds;
  ASSERT_EQ(otherHolds.Open("other_holds", platform::Event::Kind::ManualReset, true), 0);
  constexpr int kThreads = 3;
  std::atomic<int> beforeOther{0}, taken{0};
  std::atomic<pid_t> tids[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      driver::COrvelMsgController mine;
      if (!mine.OpenLink()) return;
      tids[i] = static_cast<pid_t>(::gettid());
      if (!mine.LockExchange(30000)) return;
      if (!otherHolds.IsSet()) ++beforeOther;
      ++taken;
      mine.UnlockExchange();
    });
    ASSERT_TRUE(WaitFor([&] { return tids[i] != 0 && ProcessState(tids[i]) == 'S'; }, 5000)) << "thread " << i;
  }
  auto& other = Start(ClientPath(), {"queue-exchange", "other_queued", "other_holds"});
  ASSERT_TRUE(WaitReady("other_queued"));
  ASSERT_TRUE(WaitFor([&] { return ProcessState(other.pid()) == 'S'; }, 5000));
  c.UnlockExchange();
  EXPECT_TRUE(WaitReady("other_holds", 10000));
  EXPECT_EQ(beforeOther.load(), 0) << "threads that took the lock before the host that queued after them";
  other.Signal(SIGKILL);  // the next thread gets the lock abandoned, and repairs it
  ASSERT_TRUE(other.WaitEnded(5000));
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), kThreads);
}

// The threads of a host share its controller. One that comes while another
// holds the exchange waits its turn without changing where the holder reads
// its answer from (the holder's went through the shared record; a flag of the
// controller once sent its read to the slot, where it waited 300 s while
// holding the exchange, and every host with it).
TEST_F(DriverLink, AThreadWaitingItsTurnLeavesTheHoldersAnswerWhereItIs) {
  driver::COrvelDevices devices;
  Open(devices);
  ASSERT_EQ(devices.Connect(0), 1);
  driver::COrvelDevice* dev = devices.Device(0);
  ASSERT_GE(dev->requestSlot(), 0);
  uint8_t mine[64], theirs[64];
  Packet(mine, 0x1100, 1);
  Packet(theirs, 0x1100, 2);
  ASSERT_TRUE(dev->LockExchange(10000));
  int16_t seq = 0;
  ASSERT_TRUE(dev->Request(link::kRequestPacket, mine, 64, &seq, 10000));
  ASSERT_TRUE(dev->Request(link::kRequestWaitReply, nullptr, 64, &seq, 10000));
  std::atomic<pid_t> tid{0};
  auto other = std::async(std::launch::async, [&] {
    tid = static_cast<pid_t>(::gettid());
    int16_t s = 0;
    return dev->Request(link::kRequestPacket, theirs, 64, &s, 10000);
  });
  ASSERT_TRUE(WaitFor([&] { return tid != 0 && ProcessState(tid) == 'S'; }, 5000));
  // The read is this thread's (it holds the exchange); a read that went astray
  // is ended after 10 s.
  std::atomic<bool> read{false};
  std::thread watchdog([&] {
    if (!WaitFor([&] { return read.load(); }, 10000)) dev->abortEvent().Set();
  });
  uint8_t reply[64] = {};
  const bool answered = dev->Response(reply, 64);
  read = true;
  watchdog.join();
  EXPECT_TRUE(answered) << "the holder's answer was looked for elsewhere";
  EXPECT_EQ(link::PacketSequence(reply), static_cast<uint16_t>(seq));
  dev->UnlockExchange();
  if (answered) {
    EXPECT_TRUE(other.get());
  }
}

namespace {
// State letter of a process from /proc (R, S, T ...), or 0 when unreadable.
char ProcessState(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buf[512] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  const char* close = static_cast<const char*>(std::memchr(buf, ')', n));
  return (close && close + 2 < buf + n) ? close[2] : 0;
}
}  // namespace

TEST_F(DriverLink, AKilledServerEndsAPendingRequestThroughTheAbortPath) {
  driver::COrvelDevices devices;
  Open(devices);
  ASSERT_EQ(devices.Connect(0), 1);
  driver::COrvelDevice* dev = devices.Device(0);
  const pid_t server = static_cast<pid_t>(devices.serverPid());
  ASSERT_EQ(::kill(server, SIGSTOP), 0);  // it will never answer
  // The stop takes effect asynchronously; on a loaded machine the server could
  // still answer a request sent right away.
  ASSERT_TRUE(WaitFor([&] { return ProcessState(server) == 'T'; }, 5000));
  auto pending = std::async(std::launch::async, [&] {
    char answer[256];
    return dev->SendServerCommand("GetDeviceCount", answer, 255, driver::kExchangeTimeoutMs);
  });
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(pending.get());
  // The request may see the end itself a moment before the watch sets the
  // abort event of every body of the ended server.
  EXPECT_TRUE(WaitFor([&] { return dev->abortEvent().IsSet(); }, 10000));
  EXPECT_TRUE(WaitFor([&] { return dev->connected == 0; }, 10000));
}

// The server ends while a request of a host that holds its device list's lock
// waits for it (a close's disconnection: the server may be ending in order on
// a signal, the host closing on the same one): the request fails once the
// server has ended, although the watch, which waits for that lock, cannot set
// the abort event. (It waited out the silence a busy server is allowed, 5 s
// per request, and a close made two.)
TEST_F(DriverLink, ARequestTheWatchCannotReachEndsWithTheServer) {
  driver::COrvelDevices devices;
  Open(devices);
  ASSERT_EQ(devices.Connect(0), 1);
  driver::COrvelDevice* dev = devices.Device(0);
  dev->SetServerAnswerMs(600000);  // a bound no test waits for
  const pid_t server = static_cast<pid_t>(devices.serverPid());
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  ASSERT_TRUE(WaitFor([&] { return ProcessStopped(server); }, 5000));
  ASSERT_GE(dev->requestSlot(), 0);
  const auto& slot = dev->slots().table()->slots[dev->requestSlot()];
  auto closing = std::async(std::launch::async, [&] { return devices.Disconnect(*dev); });
  // Whatever happens below, the close is let go before the test ends.
  struct LetGo {
    driver::COrvelDevice* dev;
    ~LetGo() { dev->abortEvent().Set(); }
  } letGo{dev};
  ASSERT_TRUE(WaitFor([&] { return slot.state.load() == link::kSlotPosted; }, 10000)) << "no request under way";
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_EQ(closing.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the request waited on the ended server";
  closing.get();
  EXPECT_TRUE(WaitFor([&] { return dev->connected == 0; }, 10000));
}

TEST_F(DriverLink, AStaleBlockOfADeadServerIsReplaced) {
  // A block that names a process that has ended, as a killed server leaves it.
  platform::Process gone;
  ASSERT_EQ(platform::Process::Spawn("/bin/true", {}, &gone), 0);
  ASSERT_TRUE(gone.WaitEnded(5000));
  const uint32_t deadPid = static_cast<uint32_t>(gone.pid());
  gone.Close();
  {
    link::CCommExeInfo info;
    ASSERT_TRUE(info.Create());
    link::ExeInfoBlock b{};
    b.processId = deadPid;
    b.window = 0x1234;
    ASSERT_TRUE(info.set_Info(b));
  }
  driver::COrvelDevices devices;
  EXPECT_EQ(devices.FindOrStartServer(), 0);  // not trusted: a new server was started
  EXPECT_NE(devices.serverPid(), deadPid);
  EXPECT_EQ(ReadExeInfo().processId, devices.serverPid());
  EXPECT_TRUE(devices.RegisterProcess(1));
}

TEST_F(DriverLink, RunsWithDifferentPrefixesNeverMeet) {
  driver::COrvelDevices a;
  Open(a);
  ASSERT_EQ(a.Connect(0), 1);
  const std::string first = prefix_;
  ::setenv("KA7_IPC_PREFIX", (prefix_ + "b_").c_str(), 1);
  {
    driver::COrvelDevices b;
    ASSERT_EQ(b.FindOrStartServer(), 0);  // its own server, not the first one
    EXPECT_NE(b.serverPid(), a.serverPid());
    b.StartWatch();
    ASSERT_TRUE(b.RegisterProcess(2));
    b.Refresh();
    ASSERT_EQ(b.Connect(0), 1);
    EXPECT_EQ(b.Device(0)->clientRow, 0);  // the first run's row 0 is not seen here
    char answer[256];
    EXPECT_TRUE(b.Device(0)->SendServerCommand("GetDeviceCount", answer, 255, 10000));
    platform::Process other;
    ASSERT_EQ(other.Open(static_cast<pid_t>(b.serverPid())), 0);
    b.Close();
    other.Signal(SIGKILL);
    other.WaitEnded(5000);
  }
  ::setenv("KA7_IPC_PREFIX", first.c_str(), 1);
  char answer[256];
  EXPECT_TRUE(a.Device(0)->SendServerCommand("GetDeviceCount", answer, 255, 10000));
  // The second run's segments carry this test's prefix too and go with it.
}

TEST_F(DriverLink, TheExchangeLockExcludesAnotherHostWhileHeld) {
  // Hosts in a loop of exchanges must take turns: the lock the link creates is
  // the kind that keeps turns (its order is tested with the platform), and
  // nobody opens it as the other kind.
  driver::COrvelDevices devices;
  Open(devices);
  driver::COrvelMsgController c;
  ASSERT_TRUE(c.OpenLink());
  platform::NamedMutex other;
  EXPECT_NE(other.Open(link::ExchangeLockName(), false, platform::NamedMutex::Order::Any), 0);
  ASSERT_EQ(other.Open(link::ExchangeLockName(), false, platform::NamedMutex::Order::Arrival), 0);
  ASSERT_TRUE(c.LockExchange(10000));
  // Another thread, as another host would be (this one may take it again).
  std::async(std::launch::async, [&] { EXPECT_EQ(other.Lock(0), platform::NamedMutex::Status::TimedOut); }).get();
  c.UnlockExchange();
  std::async(std::launch::async, [&] {
    EXPECT_EQ(other.Lock(1000), platform::NamedMutex::Status::Acquired);
    other.Unlock();
  }).get();
}

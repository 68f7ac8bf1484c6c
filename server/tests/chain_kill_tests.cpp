// Many hosts on one server, some of them killed or stopped at random instants:
// two steady hosts check every answer they get, on the string path (a query
// through the exchange lock and the shared record) and on the binary path (in
// a request slot, or through the shared record when no slot was left). Hosts
// beyond the server's table of host processes, and what a host that ends
// leaves behind, registered or not.
#include "CommMsgBuffer.h"
#include "MainObject.h"
#include "RequestSlots.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace ka7;
using ka7::testing::LinkTest;

namespace {

using Clock = std::chrono::steady_clock;

// No call of a steady host may take longer (a loaded machine of two cores included).
constexpr int kCallLimitMs = 5000;

class ChainHosts : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ::unsetenv(server::kSimulatorFileEnv);  // the real simulated body; restored by the fixture
    const char* seed = std::getenv("KA7_CHAIN_SEED");
    seed_ = seed ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10)) : 5601;
    std::printf("seed %u (KA7_CHAIN_SEED)\n", seed_);
  }
  void TearDown() override {
    slots_.Close();
    view_.Close();
    LinkTest::TearDown();
  }

  static std::string HostPath() { return BinDir() + "/server_chain_host"; }
  static std::string LibPath() { return BinDir() + "/libKa7_Mic_Driver.so"; }
  std::string Ready(const std::string& tag) { return "ready_" + tag; }
  bool WaitReady(const std::string& tag, int timeoutMs = 60000) {
    platform::Event e;
    if (e.Open(Ready(tag), platform::Event::Kind::ManualReset, true) != 0) return false;
    return e.Wait(timeoutMs);
  }
  platform::Process& StartSteady(const std::string& tag, int ms, int limitMs = kCallLimitMs) {
    return Start(HostPath(), {"steady", LibPath(), std::to_string(ms), std::to_string(seed_ + tag.size() * 7919),
                              Ready(tag), std::to_string(limitMs)});
  }
  platform::Process& StartHold(const std::string& tag) { return Start(HostPath(), {"hold", LibPath(), tag}); }
  static bool IsSet(const std::string& name) {
    platform::Event e;
    return e.Open(name, platform::Event::Kind::ManualReset, true) == 0 && e.IsSet();
  }
  static void Set(const std::string& name) {
    platform::Event e;
    ASSERT_EQ(e.Open(name, platform::Event::Kind::ManualReset, true), 0);
    e.Set();
  }
  static bool WaitSet(const std::string& name, int timeoutMs = 60000) {
    platform::Event e;
    return e.Open(name, platform::Event::Kind::ManualReset, true) == 0 && e.Wait(timeoutMs);
  }
  // How a "hold" host's open came out: "ready", "refused", or "ended" (it did not get that far).
  std::string OpenOutcome(const std::string& tag, const platform::Process& p) {
    std::string out = "none";
    WaitFor(
        [&] {
          if (IsSet("ready_" + tag)) out = "ready";
          else if (IsSet("refused_" + tag)) out = "refused";
          else if (p.HasEnded()) out = "ended";
          return out != "none";
        },
        60000);
    return out;
  }
  // What the link's tables give a process: client rows, an entry of the process
  // table, request slots.
  struct Held {
    int rows = 0, firstRow = -1;
    bool registered = false;
    int slots = 0;
  };
  Held HeldBy(uint32_t pid) {
    Held h;
    if (!view_.isOpen()) {
      EXPECT_TRUE(view_.Init(false));
    }
    if (!slots_.isOpen()) {
      EXPECT_TRUE(slots_.Open());
    }
    {
      link::CCommMsgBuffer::TableLock lock(view_);
      for (int r = 0; r < link::kClientRows; ++r)
        if (view_.buffer()->clients[r].processId == pid && h.rows++ == 0) h.firstRow = r;
      for (const auto& p : view_.buffer()->processes) h.registered = h.registered || p.processId == pid;
    }
    for (const auto& s : slots_.table()->slots) h.slots += s.owner.load() == pid;
    return h;
  }

  // The states of the slots the process owns (posted: a request the server has
  // not taken; taken: one it serves).
  std::string SlotStates(uint32_t pid) {
    std::string out;
    for (const auto& s : slots_.table()->slots) {
      if (s.owner.load() != pid) continue;
      const uint32_t state = s.state.load();
      out += out.empty() ? "" : ", ";
      out += state == link::kSlotPosted ? "posted" : state == link::kSlotTaken ? "taken" : "idle";
    }
    return out.empty() ? "none" : out;
  }

  // Claims every free request slot but `leave`: the hosts that come next use the
  // shared record (the slots of a host that ends are free again).
  void TakeSlots(int leave) {
    ASSERT_TRUE(slots_.Open());
    int free = 0;
    for (const auto& s : slots_.table()->slots) free += s.owner.load() == 0;
    for (int i = 0; i < free - leave; ++i) ASSERT_GE(slots_.Claim(), 0);
  }

  uint32_t seed_ = 0;
  link::CCommRequestSlots slots_;
  link::CCommMsgBuffer view_;
};

// Victims started one after another, six alive at a time, each killed at a
// random instant of its first 1.5 s (its open included); the two steady hosts
// check every answer and the time of every call. All victims but one at a time
// work through the shared record, where one killed inside an exchange leaves
// the lock, and perhaps a response still to come, to whoever takes it next.
TEST_F(ChainHosts, SteadyHostsGetTheirOwnAnswersWhileOthersAreKilledAtRandom) {
  constexpr int kVictimsMs = 12000;
  constexpr int kSteadyMs = kVictimsMs + 2000;
  // The first steady host keeps its slots: its binary calls go through one.
  auto& slotted = StartSteady("slotted", kSteadyMs + 4000);
  ASSERT_TRUE(WaitReady("slotted"));
  // The second one finds none: its calls go through the shared record.
  TakeSlots(0);
  auto& shared = StartSteady("shared", kSteadyMs);
  ASSERT_TRUE(WaitReady("shared"));
  slots_.Close();
  TakeSlots(1);

  std::mt19937 random(seed_);
  struct Victim {
    platform::Process* process;
    Clock::time_point killAt;
  };
  std::vector<Victim> alive;
  int started = 0;
  const auto end = Clock::now() + std::chrono::milliseconds(kVictimsMs);
  while (Clock::now() < end) {
    while (alive.size() < 6) {
      auto& p = Start(HostPath(), {"victim", LibPath(), std::to_string(random())});
      alive.push_back({&p, Clock::now() + std::chrono::milliseconds(random() % 1500)});
      ++started;
    }
    auto next = std::min_element(alive.begin(), alive.end(),
                                 [](const Victim& a, const Victim& b) { return a.killAt < b.killAt; });
    std::this_thread::sleep_until(next->killAt);
    next->process->Signal(SIGKILL);
    EXPECT_TRUE(next->process->WaitEnded(5000));
    alive.erase(next);
  }
  for (const Victim& v : alive) v.process->Signal(SIGKILL);
  std::printf("%d victims\n", started);
  for (auto* steady : {&slotted, &shared}) {
    ASSERT_TRUE(steady->WaitEnded(kSteadyMs + 60000)) << "a steady host did not finish";
    EXPECT_EQ(ExitCode(*steady), 0) << "7: a call failed, 8: an answer of another call, 9: a call took longer than "
                                    << kCallLimitMs << " ms";
  }
}

// Hosts stopped (SIGSTOP: a debugger, Ctrl-Z) at random instants of their open,
// and one that holds the exchange lock and does nothing more, stay so while
// the two steady hosts work: no call of theirs waits for them. (A host stopped
// in its open held the exchange lock, and every host waited for as long as it
// stayed stopped; slot requests waited behind the lock too.)
TEST_F(ChainHosts, StoppedHostsAndAHeldExchangeLockHoldNoSteadyHostBack) {
  // The stops and the hold outlast the steady hosts by far.
  constexpr int kSteadyMs = 6000;
  auto& first = StartSteady("first", kSteadyMs);
  auto& second = StartSteady("second", kSteadyMs);
  ASSERT_TRUE(WaitReady("first"));
  ASSERT_TRUE(WaitReady("second"));
  Start(ClientPath(), {"hold-exchange", Ready("holder")});
  ASSERT_TRUE(WaitReady("holder"));
  std::mt19937 random(seed_);
  std::vector<platform::Process*> stopped;
  for (int i = 0; i < 3; ++i) {
    auto& v = Start(HostPath(), {"victim", LibPath(), std::to_string(random())});
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 1200));
    ASSERT_TRUE(v.Signal(SIGSTOP));
    ASSERT_TRUE(WaitFor([&] { return ProcessStopped(v.pid()); }, 5000));
    stopped.push_back(&v);
  }
  for (auto* steady : {&first, &second}) {
    ASSERT_TRUE(steady->WaitEnded(kSteadyMs + 60000)) << "a steady host did not finish";
    EXPECT_EQ(ExitCode(*steady), 0) << "7: a call failed, 8: an answer of another call, 9: a call took longer than "
                                    << kCallLimitMs << " ms";
  }
  for (auto* v : stopped) v->Signal(SIGKILL);
}

// A host stopped while it holds one of the link's locks for a moment (the
// table lock while it claims its row, the status lock or the cache lock while
// it copies, the record lock inside an exchange) holds no steady host back for
// as long as it stays stopped. (The server waited for such a lock without a
// bound, and its window with it: every call of every host failed once the
// server no longer answered.)
class ChainHostsLockHeld : public ChainHosts, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChainHostsLockHeld, ByAStoppedHostHoldsNoSteadyHostBack) {
  // Longer than any call may take.
  constexpr int kHoldMs = kCallLimitMs + 2000;
  constexpr int kSteadyMs = kHoldMs + 3000;
  auto& first = StartSteady("first", kSteadyMs);
  auto& second = StartSteady("second", kSteadyMs);
  ASSERT_TRUE(WaitReady("first"));
  ASSERT_TRUE(WaitReady("second"));
  auto& holder = Start(ClientPath(), {"hold-lock", GetParam(), Ready("holder")});
  ASSERT_TRUE(WaitReady("holder"));
  const auto until = Clock::now() + std::chrono::milliseconds(kHoldMs);
  ASSERT_TRUE(holder.Signal(SIGSTOP));
  ASSERT_TRUE(WaitFor([&] { return ProcessStopped(holder.pid()); }, 5000));
  for (auto* steady : {&first, &second}) {
    ASSERT_TRUE(steady->WaitEnded(kSteadyMs + 60000)) << "a steady host did not finish";
    EXPECT_EQ(ExitCode(*steady), 0) << "7: a call failed, 8: an answer of another call, 9: a call took longer than "
                                    << kCallLimitMs << " ms";
  }
  // Stopped for the steady hosts' whole run.
  EXPECT_GE(Clock::now(), until);
  EXPECT_TRUE(ProcessStopped(holder.pid()));
}

INSTANTIATE_TEST_SUITE_P(Locks, ChainHostsLockHeld, ::testing::Values("plock", "slock", "clock", "mlock"));

// The server serves the hosts of eight processes. A ninth and a tenth were
// accepted unregistered: nobody watched them, and when the first eight closed
// the server quit under them (every later call failed). Now a host beyond the
// table is refused at its open, holding nothing, and opens once a host has
// closed; and the server stays while any host that has it open lives.
TEST_F(ChainHosts, AHostBeyondTheEighthIsRefusedAtItsOpenAndTheServerStaysWhileAnyHostLives) {
  const int table = link::kProcessSlots;
  std::vector<platform::Process*> hosts;
  for (int i = 0; i < table; ++i) hosts.push_back(&StartHold("h" + std::to_string(i)));
  for (int i = 0; i < table; ++i) ASSERT_EQ(OpenOutcome("h" + std::to_string(i), *hosts[i]), "ready") << i;
  const uint32_t serverPid = ReadExeInfo().processId;
  platform::Process server;
  ASSERT_EQ(server.Open(static_cast<pid_t>(serverPid)), 0);

  auto& ninth = StartHold("h8");
  auto& tenth = StartHold("h9");
  EXPECT_EQ(OpenOutcome("h8", ninth), "refused");
  ASSERT_EQ(OpenOutcome("h9", tenth), "refused");
  for (const auto* p : {&ninth, &tenth}) {
    const Held h = HeldBy(static_cast<uint32_t>(p->pid()));
    EXPECT_EQ(h.rows, 0);
    EXPECT_FALSE(h.registered);
    EXPECT_EQ(h.slots, 0);
  }

  // One of the eight closes: the ninth opens now.
  Set("stop_h0");
  ASSERT_TRUE(hosts[0]->WaitEnded(60000));
  EXPECT_EQ(ExitCode(*hosts[0]), 0);
  Set("retry_h8");
  WaitFor([&] { return IsSet("ready_h8") || ninth.HasEnded(); }, 60000);
  ASSERT_TRUE(IsSet("ready_h8")) << "the ninth host did not open once one of the eight had closed";
  EXPECT_TRUE(HeldBy(static_cast<uint32_t>(ninth.pid())).registered);

  // The other seven close; the ninth goes on with the server it has open.
  for (int i = 1; i < table; ++i) Set("stop_h" + std::to_string(i));
  for (int i = 1; i < table; ++i) {
    ASSERT_TRUE(hosts[i]->WaitEnded(60000)) << i;
    EXPECT_EQ(ExitCode(*hosts[i]), 0) << i;
  }
  Set("mark_h8");
  ASSERT_TRUE(WaitSet("ran_h8")) << "the ninth host did not go on for 3 s";
  EXPECT_FALSE(server.HasEnded());
  Set("stop_h8");
  ASSERT_TRUE(ninth.WaitEnded(60000));
  EXPECT_EQ(ExitCode(ninth), 0) << "7: a call of the ninth host failed, 8: it got another call's answer";

  // The tenth never opened: with no host open the server goes.
  Set("stop_h9");
  ASSERT_TRUE(tenth.WaitEnded(60000));
  EXPECT_EQ(ExitCode(tenth), 3);
  EXPECT_TRUE(server.WaitEnded(15000)) << "the server outlived its hosts";
}

// A host that ends without closing gives back its client row, its request slot,
// the body's busy flag it set and its uncollected answers within the same time,
// whether the server registered it or not. (Rows of an unregistered host that
// was killed were never freed: 28 such hosts and 4 killed left no row for a new
// host.) The server stays while a host that holds a row lives, registered or
// not, and goes once none is left.
TEST_F(ChainHosts, AHostThatEndsGivesItsRowSlotAndBusyFlagBackRegisteredOrNot) {
  // Cleaned up after by the heartbeat as soon as it sees the process end; the
  // bound leaves room for a loaded machine.
  constexpr int kReclaimMs = 10000;
  auto& keeper = StartHold("keeper");
  ASSERT_EQ(OpenOutcome("keeper", keeper), "ready");
  platform::Process server;
  ASSERT_EQ(server.Open(static_cast<pid_t>(ReadExeInfo().processId)), 0);
  for (const bool registered : {true, false}) {
    const std::string tag = registered ? "registered" : "unregistered";
    auto& host = Start(ClientPath(), {"busy", registered ? "1" : "0", tag});
    ASSERT_TRUE(WaitSet("ready_" + tag)) << tag;
    const uint32_t pid = static_cast<uint32_t>(host.pid());
    const Held h = HeldBy(pid);
    ASSERT_EQ(h.rows, 1) << tag;
    EXPECT_EQ(h.registered, registered) << tag;
    EXPECT_EQ(h.slots, 1) << tag;
    auto busy = [&] {
      link::EventSlot e{};
      view_.ReadSteady([&] { std::memcpy(&e, &view_.eventPart()->slots[0], offsetof(link::EventSlot, zero0)); });
      return e.busyValue != 0 ? e.busyOwner : -1;
    };
    EXPECT_EQ(busy(), h.firstRow) << tag;

    if (!registered) {
      // The last registered host closes: the connected one keeps the server.
      Set("stop_keeper");
      ASSERT_TRUE(keeper.WaitEnded(60000));
      EXPECT_EQ(ExitCode(keeper), 0);
      Set("mark_" + tag);
      ASSERT_TRUE(WaitSet("ran_" + tag)) << "the unregistered host did not go on for 3 s";
      EXPECT_FALSE(IsSet("failed_" + tag)) << "a call failed: the server went under a connected host";
      ASSERT_FALSE(server.HasEnded());
    }

    ASSERT_TRUE(host.Signal(SIGKILL));
    ASSERT_TRUE(host.WaitEnded(5000));
    const auto t0 = Clock::now();
    const bool back = WaitFor(
        [&] {
          const Held left = HeldBy(pid);
          return left.rows == 0 && !left.registered && left.slots == 0 && busy() < 0;
        },
        kReclaimMs);
    const Held left = HeldBy(pid);
    EXPECT_TRUE(back) << tag << ": rows " << left.rows << ", registered " << left.registered << ", slots "
                      << left.slots << " (" << SlotStates(pid) << "), busy owner " << busy() << ", the server "
                      << (server.HasEnded() ? "has ended" : "runs");
    std::printf("%s host: given back after %lld ms\n", tag.c_str(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count()));
  }
  EXPECT_TRUE(server.WaitEnded(15000)) << "the server outlived its hosts";
}

// A host that ends between the post of a request in its slot and the wake-up
// of the server's command thread leaves nothing to wake it: here the only
// other host is idle. The server ended the request and gave the slot back
// only when another host posted one (never, here); a killed host's slot
// was kept by its dead owner, its request posted. It is given back as the
// host's end is seen, and the server stays for the other host.
TEST_F(ChainHosts, AHostThatEndsBetweenItsPostAndTheWakeUpGivesItsSlotBack) {
  constexpr int kReclaimMs = 10000;  // as above
  auto& keeper = Start(ClientPath(), {"register", Ready("keeper")});
  ASSERT_TRUE(WaitReady("keeper"));
  auto& host = Start(ClientPath(), {"post-unwoken", Ready("poster")});
  ASSERT_TRUE(WaitReady("poster"));
  platform::Process server;
  ASSERT_EQ(server.Open(static_cast<pid_t>(ReadExeInfo().processId)), 0);
  const uint32_t pid = static_cast<uint32_t>(host.pid());
  ASSERT_TRUE(HeldBy(pid).registered);
  ASSERT_NE(SlotStates(pid).find("posted"), std::string::npos) << SlotStates(pid);
  ASSERT_TRUE(host.Signal(SIGKILL));
  ASSERT_TRUE(host.WaitEnded(5000));
  const bool back = WaitFor(
      [&] {
        const Held left = HeldBy(pid);
        return !left.registered && left.slots == 0;
      },
      kReclaimMs);
  EXPECT_TRUE(back) << "registered " << HeldBy(pid).registered << ", slots " << HeldBy(pid).slots << " ("
                    << SlotStates(pid) << ")";
  EXPECT_FALSE(server.HasEnded()) << "the server went under the other host";
  EXPECT_FALSE(keeper.HasEnded());
}

}  // namespace

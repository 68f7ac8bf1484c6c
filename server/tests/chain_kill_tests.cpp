// Many hosts on one server, some of them killed or stopped at random instants:
// two steady hosts check every answer they get, on the string path (a query
// through the exchange lock and the shared record) and on the binary path (in
// a request slot, or through the shared record when no slot was left).
#include "MainObject.h"
#include "RequestSlots.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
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

}  // namespace

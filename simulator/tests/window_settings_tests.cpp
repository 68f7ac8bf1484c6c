// The settings the simulator window writes, driven without a window against the
// simulated body they steer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "Ka7SimulatorApi.h"
#include "LastError.h"
#include "SimMain.h"
#include "SimTestSupport.h"
#include "SimWindowSettings.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Drives the settings object and the simulated body together in one process, with no window in
// between. Each test changes a control through settings_, which writes into sim_.Store, and then
// looks for the effect in the store itself, in the view that Read returns, in the status pages, or
// in what Send, Receive and GetEventData give a host. The fixture connects the body on a fake
// clock before each test, so every test starts from a fresh store.
class SimWindowSettings : public ::testing::Test {
 protected:
  ScopedTestEnv env_;
  CKa7SimMain sim_;
  // Bound to the store inside sim_, so it must stay declared after it: members are built in
  // declaration order and destroyed in reverse.
  CKa7SimWindowSettings settings_{sim_.Store};

  void SetUp() override {
    sim_.Store.Clock.UseFakeTime();
    sim_.ReceiveTimeoutMs = kStateWaitMs;
    // A fatal failure here makes the framework skip the test body, so no test runs against an
    // unconnected body.
    ASSERT_EQ(sim_.Connect(), 0);
  }

  // Sends one request and waits up to ReceiveTimeoutMs for its answer. The checks are not fatal:
  // on failure the caller still gets the reply, which starts as zeros. Unsuitable while NoResponse
  // is set, since the missing answer would count as a failure.
  Packet Exchange(const Packet& request) {
    EXPECT_EQ(sim_.Send(request.data()), 0);
    Packet reply{};
    EXPECT_EQ(sim_.Receive(reply.data()), 0) << "code " << std::hex << Code(request);
    return reply;
  }
  // Builds the pages straight from the store, so no page due to a host is used up. Pages are 64
  // bytes long and page one starts at 0, which puts byte 48 of page two at 64 + 48 = 112.
  uint8_t PageTwoByte48() {
    uint8_t pages[256];
    sim_.Store.BuildStatusPages(pages);
    return pages[64 + 48];
  }
};

}  // namespace

TEST_F(SimWindowSettings, ConnectBuildsNoWindow) {
  EXPECT_EQ(sim_.Store.WindowHandle.load(), nullptr);
  EXPECT_EQ(sim_.Store.StatusChangedMsg.load(), 0u);
  EXPECT_EQ(sim_.Store.RefreshAllMsg.load(), 0u);
  EXPECT_EQ(sim_.ShowGui(nullptr, 1), -1);
}

TEST_F(SimWindowSettings, EachControlWritesTheFieldTheBodyReads) {
  const SimWindowSettingsView start = settings_.Read();
  EXPECT_EQ(start.isAvailable, 1);
  EXPECT_EQ(start.simulateIOTrigger, 1);
  EXPECT_EQ(start.injectErrorCount, 0);
  EXPECT_EQ(start.injectErrorCode, 2);  // the default after the settings are read
  EXPECT_EQ(start.noResponse, 0);
  EXPECT_EQ(start.xyKnobSpeed, 0);

  // Each row checks the stored field as well as the view, so a setter and Read that agreed on a
  // wrong field would still fail. The function pointers accept only lambdas that capture nothing.
  struct Case {
    const char* control;
    void (*apply)(CKa7SimWindowSettings&);
    int32_t (*stored)(const CKa7SimData&);
    int32_t (*shown)(const SimWindowSettingsView&);
    int32_t expected;
  } cases[] = {
      {"IsAvailable off", [](CKa7SimWindowSettings& s) { s.SetAvailable(false); },
       [](const CKa7SimData& d) { return d.IsAvailable.load(); }, [](const SimWindowSettingsView& v) { return v.isAvailable; }, 0},
      {"IsAvailable on", [](CKa7SimWindowSettings& s) { s.SetAvailable(true); },
       [](const CKa7SimData& d) { return d.IsAvailable.load(); }, [](const SimWindowSettingsView& v) { return v.isAvailable; }, 1},
      {"Simulate a I/O trigger off", [](CKa7SimWindowSettings& s) { s.SetSimulateIOTrigger(false); },
       [](const CKa7SimData& d) { return d.SimulateIOTrigger.load(); },
       [](const SimWindowSettingsView& v) { return v.simulateIOTrigger; }, 0},
      {"Set Err.7: number", [](CKa7SimWindowSettings& s) { EXPECT_TRUE(s.SetInjectedError(7)); },
       [](const CKa7SimData& d) { return d.Img(img::InjectErrorCode); },
       [](const SimWindowSettingsView& v) { return v.injectErrorCode; }, 7},
      {"Set Err.7: count", [](CKa7SimWindowSettings&) {},
       [](const CKa7SimData& d) { return d.Img(img::InjectErrorCount); },
       [](const SimWindowSettingsView& v) { return v.injectErrorCount; }, 1},
      {"Set Err.9 three times", [](CKa7SimWindowSettings& s) { EXPECT_TRUE(s.SetInjectedError(9, 3)); },
       [](const CKa7SimData& d) { return d.Img(img::InjectErrorCount); },
       [](const SimWindowSettingsView& v) { return v.injectErrorCount; }, 3},
      {"No Res on", [](CKa7SimWindowSettings& s) { s.SetNoResponse(true); },
       [](const CKa7SimData& d) { return d.Img(img::NoResponse); }, [](const SimWindowSettingsView& v) { return v.noResponse; }, 1},
      {"Low", [](CKa7SimWindowSettings& s) { EXPECT_TRUE(s.SetXYKnobSpeed(CKa7SimWindowSettings::kKnobLow)); },
       [](const CKa7SimData& d) { return d.Live(lv::st::XYKnobSpeed); },
       [](const SimWindowSettingsView& v) { return v.xyKnobSpeed; }, 1},
      {"Start", [](CKa7SimWindowSettings& s) { s.SetStartSwitch(true); },
       [](const CKa7SimData& d) { return d.Live(lv::st::StartSwitch); },
       [](const SimWindowSettingsView& v) { return v.startSwitch; }, 1},
      {"Stop", [](CKa7SimWindowSettings& s) { s.SetStopSwitch(true); },
       [](const CKa7SimData& d) { return d.Live(lv::st::StopSwitch); },
       [](const SimWindowSettingsView& v) { return v.stopSwitch; }, 1},
  };
  // The rows share one store and run in order. "Set Err.7: count" applies nothing and reads the
  // count of 1 left by the row before it, so the two must stay together.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    c.apply(settings_);
    EXPECT_EQ(c.stored(sim_.Store), c.expected);
    EXPECT_EQ(c.shown(settings_.Read()), c.expected);
  }
}

TEST_F(SimWindowSettings, OutOfRangeChoicesAreRefusedAndChangeNothing) {
  // Moves the number and the speed off their starting values (2 and 0), so that a refused call
  // which reset them would show. A count of 0 is accepted here, while -1 is refused below.
  ASSERT_TRUE(settings_.SetInjectedError(4, 0));
  ASSERT_TRUE(settings_.SetXYKnobSpeed(1));
  const SimWindowSettingsView before = settings_.Read();
  struct Case {
    int number, count;
  } injected[] = {{0, 1}, {10, 1}, {-3, 1}, {5, -1}};
  for (const Case& c : injected) EXPECT_FALSE(settings_.SetInjectedError(c.number, c.count)) << c.number << "," << c.count;
  for (int speed : {-1, 2, 100}) EXPECT_FALSE(settings_.SetXYKnobSpeed(speed)) << speed;
  const SimWindowSettingsView after = settings_.Read();
  EXPECT_EQ(after.injectErrorCode, before.injectErrorCode);
  EXPECT_EQ(after.injectErrorCount, before.injectErrorCount);
  EXPECT_EQ(after.xyKnobSpeed, before.xyKnobSpeed);
}

TEST_F(SimWindowSettings, InjectedErrorAndNoResponseSteerTheAnswers) {
  // With no count given, one error is injected: request 11 is refused with code 6 and keeps its
  // sequence number, and request 12 is accepted.
  ASSERT_TRUE(settings_.SetInjectedError(6));
  const Packet refused = Exchange(MakePacket(0x0200, {1}, 11, 0x0A0B0C0D));
  EXPECT_EQ(Refusal(refused), 6);
  EXPECT_EQ(Seq(refused), 11);
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0x0200, {1}, 12))));

  settings_.SetNoResponse(true);
  ASSERT_EQ(sim_.Send(MakePacket(0x0200, {1}, 13).data()), 0);
  // One answer only: the request takes the switch, and no answer comes.
  ASSERT_TRUE(WaitFor([&] { return settings_.Read().noResponse == 0; })) << "the request was not taken";
  // The next Receive has to run out its whole timeout, so this wait applies to that call alone and
  // is put back before the next Exchange.
  sim_.ReceiveTimeoutMs = 200;
  Packet none{};
  EXPECT_EQ(sim_.Receive(none.data()), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorSemTimeout);
  sim_.ReceiveTimeoutMs = kStateWaitMs;
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0x0200, {1}, 14))));
}

TEST_F(SimWindowSettings, KnobSpeedShowsInStatusPageTwo) {
  EXPECT_EQ(PageTwoByte48() & 0x10, 0);
  ASSERT_TRUE(settings_.SetXYKnobSpeed(CKa7SimWindowSettings::kKnobLow));
  EXPECT_EQ(PageTwoByte48() & 0x10, 0x10);
  // The change reaches a host as the next status page, page 2.
  uint8_t page[64] = {};
  ASSERT_EQ(sim_.GetEventData(page), 0);
  // The page number sits in the high four bits of byte 1: 0x20 to 0x2F all give 2.
  EXPECT_EQ(page[1] >> 4, 2);
  EXPECT_EQ(page[48] & 0x10, 0x10);
  ASSERT_TRUE(settings_.SetXYKnobSpeed(CKa7SimWindowSettings::kKnobNormal));
  EXPECT_EQ(PageTwoByte48() & 0x10, 0);
}

TEST_F(SimWindowSettings, AnUnavailableBodyEndsTheStatusWaitAndRefusesRequests) {
  // A host thread waits for the next page; switching the body off ends that wait.
  auto waiting = std::async(std::launch::async, [this] {
    uint8_t page[64];
    int r;
    // Pages already due are handed out first; the wait that follows must end.
    while ((r = sim_.GetEventData(page)) == 0) {
    }
    return r;
  });
  // Only a hint to the scheduler. The body may be switched off before the thread has begun to
  // wait, and the result must be -1 either way.
  std::this_thread::yield();
  settings_.SetAvailable(false);
  const bool ended = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The failing assertion below leaves the test, and the destructor of a future from std::async
  // blocks until its thread is done; without this the test would hang.
  if (!ended) sim_.Store.StopEvent.Set();  // lets the waiting thread go, so that the failure is reported
  ASSERT_TRUE(ended) << "the status wait did not end";
  EXPECT_EQ(waiting.get(), -1);

  EXPECT_EQ(sim_.Send(MakePacket(0x0200, {1}).data()), -1);
  // Read directly after the call it belongs to, because the two refusals leave different codes.
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorCrc);
  uint8_t pnp[8];
  EXPECT_EQ(sim_.ReceivePNPDataFromDevice(pnp, 8), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorBadUnit);

  settings_.SetAvailable(true);
  // Accepted without a second Connect: switching the body back on is enough.
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0x0200, {1}))));
}

// Epi LED unit, Fervolux steps, the camera switch and the PWS switches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Sends the light-source requests 0x23F4, 0x23F8, 0x23FC, 0x23D0 and 0x23D1 to a simulated
// controller and checks the refusal number and the live fields left behind. The tests write their
// starting values straight into sim_.Store, run a packet on a worker through Run, or through Send
// and Receive in one test, and read the same store again. Rows of the step tables build on what
// the rows before them left. One test swaps in a fake clock to look at the store while a request
// is pausing.
class SimFamilyLightSources : public FamilyTest {
 protected:
  // Runs a request to its end (these answer before they act); the refusal number or 0.
  int Run(const Packet& request, bool external) { return RunOnWorker(request, external ? 1 : 0, false); }
};

TEST_F(SimFamilyLightSources, EpiLedFervoluxAndCamera) {
  CKa7SimData& s = sim_.Store;
  s.ControllerType = kBodyA;  // every body type
  s.SetLive(lv::st::Epi_LED_Unit, 1);
  // The fields of the four units lie 8 bytes apart, so u = 2 addresses unit 3, whose level and
  // switch the steps check beside the level of unit 1.
  for (int u = 0; u < 4; ++u) {
    s.SetLive(lv::st::Epi_LED1_Pos + 8 * u, 5);
    s.SetLive(lv::st::Epi_LED1_Switch + 8 * u, 1);
  }
  s.SetLive(lv::st::Fervolux_Shutter, 0);
  s.SetLive(lv::st::Fervolux_Pos, 1);
  s.SetLive(lv::st::Camera, 0);
  // The store is not reset between steps, so a row added or moved changes what later rows must
  // expect. For 0x23F4, 1 to 4 select a unit, 5 and 6 step the selected unit's level down and up,
  // 7 and 8 switch it off and on. With unit 3 selected, 5 takes level3 from 5 to 4 while level1
  // stays at 6. The level stops at 6, and a repeated 6 is still accepted. For 0x23F8, 1 toggles
  // the shutter, and 4 is refused with 2 only when it comes from outside.
  const struct {
    Packet request;
    bool external;
    int refusal;
    int unit, level1, level3, switch3, fervoShutter, fervoLevel, camera;  // afterwards
  } steps[] = {
      {MakePacket(0x23F4, {1}), true, 0, 1, 5, 5, 1, 0, 1, 0},
      {MakePacket(0x23F4, {6}), true, 0, 1, 6, 5, 1, 0, 1, 0},
      {MakePacket(0x23F4, {6}), true, 0, 1, 6, 5, 1, 0, 1, 0},
      {MakePacket(0x23F4, {3}), true, 0, 3, 6, 5, 1, 0, 1, 0},
      {MakePacket(0x23F4, {7}), true, 0, 3, 6, 5, 0, 0, 1, 0},
      {MakePacket(0x23F4, {5}), true, 0, 3, 6, 4, 0, 0, 1, 0},
      {MakePacket(0x23F4, {8}), true, 0, 3, 6, 4, 1, 0, 1, 0},
      {MakePacket(0x23F4, {9}), true, 2, 3, 6, 4, 1, 0, 1, 0},
      {MakePacket(0x23F4, {0}), true, 2, 3, 6, 4, 1, 0, 1, 0},
      {MakePacket(0x23F8, {1}), true, 0, 3, 6, 4, 1, 1, 1, 0},
      {MakePacket(0x23F8, {2}), true, 0, 3, 6, 4, 1, 1, 1, 0},
      {MakePacket(0x23F8, {3}), true, 0, 3, 6, 4, 1, 1, 2, 0},
      {MakePacket(0x23F8, {1}), true, 0, 3, 6, 4, 1, 0, 2, 0},
      {MakePacket(0x23F8, {4}), true, 2, 3, 6, 4, 1, 0, 2, 0},
      {MakePacket(0x23F8, {4}), false, 0, 3, 6, 4, 1, 0, 2, 0},
      {MakePacket(0x23FC, {1}), true, 0, 3, 6, 4, 1, 0, 2, 1},
      {MakePacket(0x23FC, {2}), true, 2, 3, 6, 4, 1, 0, 2, 1},
      {MakePacket(0x23FC, {0}), true, 0, 3, 6, 4, 1, 0, 2, 0},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    EXPECT_EQ(Run(st.request, st.external), st.refusal) << what;
    EXPECT_EQ(s.Live(lv::st::Epi_LED_Unit), st.unit) << what;
    EXPECT_EQ(s.Live(lv::st::Epi_LED1_Pos), st.level1) << what;
    EXPECT_EQ(s.Live(lv::st::Epi_LED3_Pos), st.level3) << what;
    EXPECT_EQ(s.Live(lv::st::Epi_LED3_Switch), st.switch3) << what;
    EXPECT_EQ(s.Live(lv::st::Fervolux_Shutter), st.fervoShutter) << what;
    EXPECT_EQ(s.Live(lv::st::Fervolux_Pos), st.fervoLevel) << what;
    EXPECT_EQ(s.Live(lv::st::Camera), st.camera) << what;
  }
}

TEST_F(SimFamilyLightSources, EpiLedChannelSelectAndPageRequestOfTheDataStep) {
  for (int n = 1; n <= 4; ++n) {
    // The answer to the selection is received before 0x0200 goes out, so the second Receive gets
    // the answer to the page request.
    ASSERT_EQ(sim_.Send(MakePacket(0x23F4, {n}).data()), 0);
    Packet r{};
    ASSERT_EQ(sim_.Receive(r.data()), 0);
    EXPECT_TRUE(Accepted(r)) << n;
    ASSERT_EQ(sim_.Send(MakePacket(0x0200, {2}).data()), 0);
    ASSERT_EQ(sim_.Receive(r.data()), 0);
    EXPECT_TRUE(Accepted(r)) << n;
  }
}

// The status pages are built when the change event is set: a new selection has
// to set it while its request still sleeps under the lock, or the next
// selection waiting there replaces it before any page shows it. What the end
// of a request changes is signalled then.
TEST_F(SimFamilyLightSources, ANewSelectionIsSignalledWhileItsRequestStillHoldsTheLock) {
  CKa7SimData& s = sim_.Store;
  bool duringPause = false;
  int unitDuringPause = 0;
  s.Clock.UseFakeTime([&](int ms) {
    if (ms != 50) return;
    duringPause = s.ChangeEvent.IsSet();
    unitDuringPause = s.Live(lv::st::Epi_LED_Unit);
    s.ChangeEvent.Reset();  // as a page build would take it
  });
  // The signal comes during the pause only when the unit changes and its level needs no
  // correction. Going from unit 1 to 3 at level 4 signals at once; at level 0 or 9 the level is
  // first brought to 1 or 6, and the signal waits for the end.
  const struct {
    const char* what;
    int selected, op, level;  // before the request; the level is that of unit 3
    bool signalledAtOnce, signalledAtEnd;
    int unitAfter, levelAfter;
  } cases[] = {
      {"new unit", 1, 3, 4, true, false, 3, 4},
      {"new unit at level 0: shown once it is 1", 1, 3, 0, false, true, 3, 1},
      {"new unit above level 6: shown once it is 6", 1, 3, 9, false, true, 3, 6},
      {"unit already selected", 3, 3, 4, false, true, 3, 4},
      {"step up", 3, 6, 4, false, true, 3, 5},
      {"step down at level 1", 3, 5, 1, false, true, 3, 1},
      {"switch on", 3, 8, 4, false, true, 3, 4},
  };
  for (const auto& c : cases) {
    s.SetLive(lv::st::Epi_LED_Unit, c.selected);
    s.SetLive(lv::st::Epi_LED3_Pos, c.level);
    // Clears a signal left by the case before, which would otherwise count as one raised during
    // this request.
    s.ChangeEvent.Reset();
    duringPause = false;
    unitDuringPause = 0;
    EXPECT_EQ(Run(MakePacket(0x23F4, {c.op}), true), 0) << c.what;
    EXPECT_EQ(duringPause, c.signalledAtOnce) << c.what;
    // The selection is already stored during the pause in every case, also where the signal comes
    // later.
    EXPECT_EQ(unitDuringPause, c.unitAfter) << c.what;
    // The clock callback has cleared the event, so an event set here was raised after the pause.
    EXPECT_EQ(s.ChangeEvent.IsSet(), c.signalledAtEnd) << c.what;
    EXPECT_EQ(s.Live(lv::st::Epi_LED_Unit), c.unitAfter) << c.what;
    EXPECT_EQ(s.Live(lv::st::Epi_LED3_Pos), c.levelAfter) << c.what;
  }
}

TEST_F(SimFamilyLightSources, PwsSwitches) {
  CKa7SimData& s = sim_.Store;
  // Positions count from 1, so position 2 writes the second slot. The slot starts zero-filled,
  // which clears the tail of an older name. The text must not be longer than img::NameSlot, as the
  // copy takes its full length.
  auto objective = [&](int position, const char* text) {
    uint8_t slot[img::NameSlot] = {};
    std::memcpy(slot, text, std::strlen(text));
    s.SetImgBytes(img::ObjectiveNames + img::NameSlot * (position - 1), slot, sizeof slot);
  };
  objective(2, "A,10,0.3,1,M,1,BF,PL, 2 ");
  objective(3, "B,20,0.5,1,M,1,BF,PL,1");
  s.SetLive(lv::st::PWSS_Switch, 0);
  s.SetLive(lv::st::PWSA_Switch, 0);
  // Asking for the state already in place is refused with 7: 0x23D0 {1, 5} works once on position
  // 2, and its repeat fails. The second parameter may go up to 25 for 0x23D0 and up to 75 for
  // 0x23D1. State 2 of 0x23D1 is stored as 1 in PWSA_Switch, so the request value and the expected
  // field differ.
  const struct {
    int body;
    int nosepiece;
    Packet request;
    int refusal;
    int32_t pwss, pwsa;  // afterwards
  } steps[] = {
      {kBodyA, 2, MakePacket(0x23D0, {1, 5}), 1, 0, 0},
      {11, 0, MakePacket(0x23D0, {1, 5}), 7, 0, 0},
      {11, 3, MakePacket(0x23D0, {1, 5}), 7, 0, 0},
      {11, 2, MakePacket(0x23D0, {1, 26}), 2, 0, 0},
      {11, 2, MakePacket(0x23D0, {3, 5}), 2, 0, 0},
      {11, 2, MakePacket(0x23D0, {1, 5}), 0, 1, 0},
      {11, 2, MakePacket(0x23D0, {1, 5}), 7, 1, 0},
      {11, 3, MakePacket(0x23D0, {2, 25}), 0, 2, 0},
      {11, 3, MakePacket(0x23D0, {0, 1}), 0, 0, 0},
      {11, 3, MakePacket(0x23D1, {1, 5}), 2, 0, 0},
      {11, 3, MakePacket(0x23D1, {0, 5}), 7, 0, 0},
      {11, 3, MakePacket(0x23D1, {2, 76}), 2, 0, 0},
      {11, 3, MakePacket(0x23D1, {2, 75}), 0, 0, 1},
      {11, 3, MakePacket(0x23D1, {2, 75}), 7, 0, 1},
      {11, 3, MakePacket(0x23D1, {0, 1}), 0, 0, 0},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.body;
    s.SetLive(lv::st::Nosepiece_Pos, st.nosepiece);
    EXPECT_EQ(Run(st.request, true), st.refusal) << what;
    EXPECT_EQ(s.Live(lv::st::PWSS_Switch), st.pwss) << what;
    EXPECT_EQ(s.Live(lv::st::PWSA_Switch), st.pwsa) << what;
  }
  // State 1 of the PWSA switch is refused for the simulator's own requests too.
  s.ControllerType = 11;
  EXPECT_EQ(Run(MakePacket(0x23D1, {1, 5}), false), 2);
}

}  // namespace

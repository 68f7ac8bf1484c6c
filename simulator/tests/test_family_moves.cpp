// Absolute, initialise and relative unit moves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "FamilyCommands.h"
#include "KeyFunctions.h"
#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Drives the unit moves of the simulator: absolute 0xD1xx, initialise 0xD0xx, relative 0xD2xx, the
// multi-unit request 0x21FF and the body keys of 0x23D4. Most tests walk a table whose rows set
// live fields and image settings, send a packet as a client or from the window, then compare the
// refusal and the resulting fields. A fake clock replaces real waiting and calls back at every
// pause, which lets the tests see values in the middle of a move. Two plain tests check the key
// name table without a controller.
constexpr int32_t kUnsetField = -999999999;

// The clock callback copies the watched fields into seen_ at each pause, so a test sets watched_,
// clears seen_, sends its request and then reads the recorded course of the move.
class SimFamilyMoves : public FamilyTest {
 protected:
  // Guards seen_ alone. The callback reads watched_ without it, so watched_ has to be set before
  // the request starts.
  std::mutex seenLock_;
  std::vector<std::vector<int32_t>> seen_;  // the watched fields at every pause
  // Offsets of live fields; a recorded entry holds their values in this same order, so v[0]
  // belongs to watched_[0].
  std::vector<int> watched_;

  // Besides the call by the test framework, the table tests call this themselves before a row to
  // get back to the defaults. It leaves watched_ and seen_ as they are, so a test clears seen_
  // afterwards, once its own setup is done.
  void SetUp() override {
    CKa7SimData& s = sim_.Store;
    s.Clock.UseFakeTime([this, &s](int) {
      std::vector<int32_t> v;
      for (int f : watched_) v.push_back(s.Live(f));
      // Send pauses on the caller's thread too.
      std::lock_guard<std::mutex> l(seenLock_);
      seen_.push_back(v);
    });
    sim_.ReceiveTimeoutMs = kStateWaitMs;
    s.SetDefaults();
    s.ResetStatus();
    for (int i = 0; i < 6; ++i) s.SetImg(img::ZStage_EscapeSetting + 4 * i, 0);
  }

  // An E body without a collar, nosepiece on 1, Z at 100000 and the stage at its origin.
  void StartFromHome() {
    CKa7SimData& s = sim_.Store;
    s.ControllerType = kBodyE;
    s.SetLive(lv::acc::Correction_Collar, 0);
    s.SetLive(lv::st::Nosepiece_Pos, 1);
    s.SetLive(lv::st::NosepieceTarget, 1);
    s.SetLive(lv::st::Condenser_Pos, 1);
    // Position and target start out equal. The tests read the end of a Z move from ZStage_Target,
    // and an unchanged 100000 there shows that nothing drove Z.
    s.SetLive(lv::st::ZStage_Pos, 100000);
    s.SetLive(lv::st::ZStage_Target, 100000);
    s.SetLive(lv::st::XStage_Pos, 0);
    s.SetLive(lv::st::YStage_Pos, 0);
  }
};

TEST_F(SimFamilyMoves, TestsAndResults) {
  CKa7SimData& s = sim_.Store;
  // Pairs of rows show where origin matters. Nosepiece value 0x1002 makes a client's turn fail
  // with 5, yet the window turns to 3; an A body refuses the client with 1, but not the window.
  // The window may also drive X to 600000, which a client is refused with 2. A position outside
  // the range, such as 7 for the nosepiece, gives 2. Rows with a refusal and a field check that
  // the unit stayed where it was.
  const struct {
    std::function<void()> prepare;  // null: nothing
    bool window;
    Packet request;
    int refusal;
    int field;  // live field checked afterwards, -1 none
    int32_t value;
  } steps[] = {  // each step starts from the reset state
      {[&] { s.SetLive(lv::st::Nosepiece_Pos, 2); }, false, MakePacket(0xD180, {2}), 0, lv::st::Nosepiece_Pos, 2},
      {[&] { s.SetLive(lv::acc::Correction_Collar, 1); }, false, MakePacket(0xD180, {5}), 8, lv::st::Nosepiece_Pos, 1},
      {[&] { s.SetImg(img::NosepieceDirEnable, 0); }, false, MakePacket(0xD180, {3}), 7, lv::st::Nosepiece_Pos, 1},
      {[&] { s.SetLive(lv::acc::Nosepiece, 0x1002); }, false, MakePacket(0xD180, {3}), 5, lv::st::Nosepiece_Pos, 1},
      {[&] { s.SetLive(lv::acc::Nosepiece, 0x1002); }, true, MakePacket(0xD180, {3}), 0, lv::st::Nosepiece_Pos, 3},
      {[&] { s.SetLive(lv::st::PWSS_Switch, 1); }, false, MakePacket(0xD180, {4}), 7, lv::st::Nosepiece_Pos, 1},
      {[&] { s.ControllerType = kBodyA; }, false, MakePacket(0xD180, {4}), 1, lv::st::Nosepiece_Pos, 1},
      {[&] { s.ControllerType = kBodyA; }, true, MakePacket(0xD180, {4}), 0, lv::st::Nosepiece_Pos, 4},
      {nullptr, false, MakePacket(0xD180, {7}), 2, -1, 0},
      {[&] { s.SetLive(lv::st::ZStage_Escape, 1); }, false, MakePacket(0xD1A0, {5000, 7, 3}), 7, -1, 0},
      {nullptr, false, MakePacket(0xD1A0, {5000, 20, 3}), 2, -1, 0},
      {[&] { s.SetImg(img::ZStage_UpperLimit, 4000); }, false, MakePacket(0xD1A0, {5000, 7, 3}), 2, -1, 0},
      {nullptr, false, MakePacket(0xD1A0, {5000, 7, 3}), 0, lv::st::ZStage_Target, 5000},
      {[&] { s.SetLive(lv::st::Moving_ZStage, 1); }, false, MakePacket(0xD1A0, {6000, 7, 3}), 7, -1, 0},
      {nullptr, false, MakePacket(0xD1A8, {600000, 5, 1}), 2, -1, 0},
      {nullptr, true, MakePacket(0xD1A8, {600000, 5, 1}), 0, lv::st::XStage_Pos, 600000},
      {nullptr, false, MakePacket(0xD1AC, {-375000, 5, 1}), 0, lv::st::YStage_Pos, -375000},
      {[&] { s.SetLive(lv::st::Moving_YStage, 1); }, false, MakePacket(0xD1AC, {0, 5, 1}), 7, -1, 0},
      {[&] { s.SetLive(lv::st::NosepieceTarget, 0); }, false, MakePacket(0xD1B5, {700}), 8, -1, 0},
      {[&] { s.SetLive(lv::st::NosepieceTarget, 0); s.SetLive(lv::st::Dia_LED_Pos, 700); }, false,
       MakePacket(0xD1B5, {700}), 0, lv::st::Dia_LED_Pos, 700},
      {[&] { s.SetLive(lv::st::NosepieceTarget, 3); }, false, MakePacket(0xD1B5, {900}), 0, lv::st::Dia_LED_Pos, 900},
      {nullptr, false, MakePacket(0xD1B5, {2101}), 2, -1, 0},
      {[&] { s.SetLive(lv::acc::Correction_CollarType, 1); }, false, MakePacket(0xD1BC, {4960}), 0,
       lv::st::Correction_Collar_Pos, 4960},
      {[&] { s.SetLive(lv::acc::Correction_CollarType, 1); }, false, MakePacket(0xD1BC, {4961}), 2, -1, 0},
      {[&] { s.SetLive(lv::acc::Correction_Collar, 0); }, false, MakePacket(0xD1BC, {99999}), 5, -1, 0},
      {[&] { SetFirmware("V1.20"); }, false, MakePacket(0xD1D8, {100, 5}), 1, -1, 0},
      {[&] { SetFirmware("V1.30"); }, false, MakePacket(0xD1D8, {100, 5}), 0, lv::au::TIRF1X, 100},
      {[&] { SetFirmware("V1.30"); }, false, MakePacket(0xD1DD, {-24321, 5}), 2, -1, 0},
      {[&] { SetFirmware("V1.30"); s.SetLive(lv::acc::TIRF3, 0); }, false, MakePacket(0xD1DD, {5, 5}), 5, -1, 0},
      {nullptr, false, MakePacket(0xD198, {3}), 0, lv::st::BottomUnit, 1},
      {nullptr, false, MakePacket(0xD198, {2}), 0, lv::st::BertrandLens, 0},
      {nullptr, false, MakePacket(0xD18C, {7}), 2, -1, 0},
      {[&] { s.SetLive(lv::acc::Turret1_Motorized, 0); }, false, MakePacket(0xD18C, {4}), 5, -1, 0},
      {nullptr, false, MakePacket(0xD18C, {4}), 0, lv::st::Turret1_Pos, 4},
      {[&] { s.ControllerType = kBodyA; }, true, MakePacket(0xD190, {3}), 0, lv::st::Turret2_Pos, 3},
      {[&] { s.SetLive(lv::acc::Condenser, 2); }, false, MakePacket(0xD188, {4}), 5, -1, 0},
      {nullptr, false, MakePacket(0xD188, {4}), 0, lv::st::Condenser_Pos, 4},
      {[&] { s.ControllerType = kBodyA; }, false, MakePacket(0xD1B4, {0}), 0, lv::st::Dia_LED_Switch, 0},
      {[&] { s.ControllerType = kBodyA; }, false, MakePacket(0xD1B0, {1}), 1, -1, 0},
      {nullptr, false, MakePacket(0xD1C2, {2}), 0, lv::st::MOSA_SubBranch, 2},
      {[&] { s.SetLive(lv::rz::ZLK_Status_DM, 1); }, false, MakePacket(0xD1C8, {1}), 8, lv::rz::ZLK_Status_Switch, 0},
      {nullptr, false, MakePacket(0xD1C8, {1}), 0, lv::rz::ZLK_Status_Switch, 1},
      {nullptr, false, MakePacket(0xD1C8, {2}), 0, lv::rz::ZLK_Status_Switch, 0},
      {nullptr, false, MakePacket(0xD1CA, {2}), 0, lv::rz::ZLK_Status_DM, 1},
      {nullptr, false, MakePacket(0xD1CA, {1}), 0, lv::rz::ZLK_Status_DM, 0},
      {[&] { s.SetLive(lv::rz::ZLK_ERR, 1); }, false, MakePacket(0xD1C9, {100}), 8, -1, 0},
      {nullptr, false, MakePacket(0xD1C9, {40001}), 2, -1, 0},
      {nullptr, false, MakePacket(0xD1C9, {1234}), 0, lv::rz::ZLK_Offset, 1234},
      {nullptr, false, MakePacket(0xD1CB, {4095}), 0, lv::rz::ZLK_LED_Pos, 4095},
      {nullptr, false, MakePacket(0xD183, {1}), 9, -1, 0},
      {nullptr, false, MakePacket(0xD1F0, {1}), 9, -1, 0},
      {nullptr, false, MakePacket(0xD1E1, {50}), 1, -1, 0},
      {[&] { SetFirmware("V1.40"); s.SetLive(lv::acc::Brisa, 0); }, false, MakePacket(0xD1E1, {50}), 5, -1, 0},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    // Without the reset a row would see the last one's result: the window's turn to 3 would break
    // a later row that expects the nosepiece still on 1.
    SetUp();
    s.ControllerType = kBodyE;
    SetFirmware("V1.30");
    s.SetLive(lv::st::ZStage_Escape, 0);
    s.SetLive(lv::st::Moving_ZStage, 0);
    s.SetLive(lv::st::Moving_YStage, 0);
    s.SetLive(lv::st::PWSS_Switch, 0);
    // With the collar present, a client's turn from 1 to 5 is refused with 8, while asking for the
    // position already in place answers 0. The 0xD1BC rows need it present, since without it they
    // get 5.
    s.SetLive(lv::acc::Correction_Collar, 1);
    s.SetLive(lv::acc::TIRF3, 1);
    // Runs after the common setup so that a row can override it, as the row with V1.20 does for
    // 0xD1D8, which is accepted with V1.30.
    if (st.prepare) st.prepare();
    if (st.window) {
      EXPECT_EQ(FromWindow(st.request), st.refusal) << what;
    } else {
      EXPECT_EQ(Refusal(Exchange(st.request)), st.refusal) << what;
    }
    // A row with field -1 checks the refusal alone. The other rows also check the store, for a
    // refused request too.
    if (st.field >= 0) {
      EXPECT_EQ(s.Live(st.field), st.value) << what;
    }
  }
}

TEST_F(SimFamilyMoves, NosepieceTurnCarriesTheObjectiveSettings) {
  CKa7SimData& s = sim_.Store;
  // All cases turn from position 1 to 3, and a case switches on one kind of follow-up. The columns
  // that keep their home values prove that the other follow-ups stayed out.
  const struct {
    const char* what;
    bool window;
    std::function<void()> prepare;
    int32_t z, x, y, condenser, lamp;  // afterwards
  } cases[] = {
      {"plain turn", false, nullptr, 100000, 0, 0, 1, 0},
      {"focus correction", false,
       [&] {
         // The correction is the difference between the two positions' values, four bytes apart:
         // position 1 has 1000 and position 3, at + 8, has 1500. Z therefore goes from 100000 to
         // 100500.
         s.SetImg(img::ZStage_EnableCollar, 1);
         s.SetImg(img::ZStage_Collar1 + 0, 1000);
         s.SetImg(img::ZStage_Collar1 + 8, 1500);
       },
       100500, 0, 0, 1, 0},
      {"focus correction, one unset", false,
       [&] {
         s.SetImg(img::ZStage_EnableCollar, 1);
         s.SetImg(img::ZStage_Collar1 + 0, 1000);
         // This value marks a field as not set. One such field of the pair is enough to drop the
         // correction, so Z stays at 100000 and the marker does not enter the sum.
         s.SetImg(img::ZStage_Collar1 + 8, kUnsetField);
       },
       100000, 0, 0, 1, 0},
      {"coaxial correction", false,
       [&] {
         s.SetImg(img::XYCoaxial_Enabled, 1);
         s.SetImg(img::XYCoaxial_Revolver1_Enabled, 1);
         s.SetImg(img::XYCoaxial_Revolver1_Enabled + 8, 1);
         // X moves by the new position's value minus the old one's, 25 - 10 = 15. Y does the same
         // with the fields from 2840 on, 6 - (-4) = 10. Both start at 0, so the expected positions
         // equal the differences.
         s.SetImg(2816, 10);
         s.SetImg(2816 + 8, 25);
         s.SetImg(2840, -4);
         s.SetImg(2840 + 8, 6);
       },
       100000, 15, 10, 1, 0},
      {"observation link", false,
       [&] {
         s.SetLive(lv::rz::ObservationRevolver_Enable, 1);
         // These fields are indexed by the position itself, hence 4 * 3 for position 3, unlike the
         // corrections above, where position 3 is at + 8. The first field enables the condenser
         // for this position, and the second holds its target, 5.
         s.SetImg(3100 + 4 * 3, 1);
         s.SetImg(3132 + 4 * 3, 5);
       },
       100000, 0, 0, 5, 0},
      {"observation link from the window", true,
       [&] {
         // The same settings as in the case before, but the turn comes from the window, which does
         // not follow the link: the condenser stays on 1.
         s.SetLive(lv::rz::ObservationRevolver_Enable, 1);
         s.SetImg(3100 + 4 * 3, 1);
         s.SetImg(3132 + 4 * 3, 5);
       },
       100000, 0, 0, 1, 0},
      {"lamp level of the objective", false, [&] { s.SetImg(3004 + 8, 1234); }, 100000, 0, 0, 1, 1234},
  };
  for (const auto& c : cases) {
    SetUp();
    StartFromHome();
    // Starting from 0 makes a lamp column of 0 mean that no level was applied; the last case
    // expects the 1234 stored for position 3.
    s.SetLive(lv::st::Dia_LED_Pos, 0);
    if (c.prepare) c.prepare();
    watched_ = {lv::st::Nosepiece_Pos, lv::st::Moving_Nosepiece};
    // Cleared after the setup so that seen_[0] is the first pause of this turn.
    seen_.clear();
    if (c.window) {
      EXPECT_EQ(FromWindow(MakePacket(0xD180, {3})), 0) << c.what;
    } else {
      EXPECT_TRUE(Accepted(Exchange(MakePacket(0xD180, {3})))) << c.what;
    }
    EXPECT_EQ(s.Live(lv::st::Nosepiece_Pos), 3) << c.what;
    EXPECT_EQ(s.Live(lv::st::Moving_Nosepiece), 0) << c.what;
    EXPECT_EQ(s.Live(lv::st::ZStage_Target), c.z) << c.what;
    EXPECT_EQ(s.Live(lv::st::XStage_Pos), c.x) << c.what;
    EXPECT_EQ(s.Live(lv::st::YStage_Pos), c.y) << c.what;
    EXPECT_EQ(s.Live(lv::st::Condenser_Pos), c.condenser) << c.what;
    EXPECT_EQ(s.Live(lv::st::Dia_LED_Pos), c.lamp) << c.what;
    // Stops the test before the indexing below if the turn paused fewer than twice.
    ASSERT_GE(seen_.size(), 2u) << c.what;
    // The position field reads 0 while the nosepiece is between two positions, and the new number
    // appears before the moving flag drops. Code that waits for a finished turn therefore has to
    // look at the flag as well.
    EXPECT_EQ(seen_[0], (std::vector<int32_t>{0, 1})) << c.what;  // turning
    EXPECT_EQ(seen_[1], (std::vector<int32_t>{3, 1})) << c.what;  // arrived, settling
  }
}

// The focus-holding offset follows the objective in place; with none selected it stays.
TEST_F(SimFamilyMoves, FocusOffsetFromTheObjectiveInPlace) {
  CKa7SimData& s = sim_.Store;
  // 4810 is the offset computed for the objective set up on position 3, and 1234 is the value
  // written before the request. The result thus tells whether the offset was computed or left
  // alone. The last row is refused with 2 and must not touch it, even though position 7 comes from
  // the window.
  const struct {
    const char* what;
    Packet request;
    bool window;
    int32_t nosepieceTarget;  // before
    int refusal;
    int32_t offset;  // afterwards
  } cases[] = {
      {"offset -1 computes it", MakePacket(0xD1C9, {-1}), false, 3, 0, 4810},
      {"offset -1 without an objective", MakePacket(0xD1C9, {-1}), false, 0, 0, 1234},
      {"initialise computes it", MakePacket(0xD0C9), false, 3, 0, 4810},
      {"initialise without an objective", MakePacket(0xD0C9), false, 0, 0, 1234},
      {"nosepiece turn to the objective", MakePacket(0xD180, {3}), false, 1, 0, 4810},
      {"nosepiece turn to no position", MakePacket(0xD180, {0}), true, 1, 0, 1234},
      {"nosepiece beyond six from the window", MakePacket(0xD180, {7}), true, 1, 2, 1234},
  };
  for (const auto& c : cases) {
    SetUp();
    s.ControllerType = kBodyE;
    s.SetLive(lv::acc::ZLK, 1);
    s.SetLive(lv::acc::Correction_Collar, 0);
    s.SetLive(lv::rz::ZLK_ERR, 0);
    s.SetLive(lv::st::Nosepiece_Pos, 1);
    // In the first and third case the position is 1 and the target 3, yet the offset is computed
    // for position 3. The target field therefore decides which objective counts as in place.
    s.SetLive(lv::st::NosepieceTarget, c.nosepieceTarget);
    s.SetLive(lv::rz::ZLK_Offset, 1234);
    // Slots count from 0, so slot 2 belongs to position 3. The extra value below uses the same
    // index, and the two have to stay on the same objective.
    s.SetImgText(img::ObjectiveNames + img::NameSlot * 2, img::NameSlot, "UPLAN20X,20, 0.45,2");
    s.SetImg(img::ObjectiveExtraValue + 4 * 2, 2);
    if (c.window) {
      EXPECT_EQ(FromWindow(c.request), c.refusal) << c.what;
    } else {
      EXPECT_EQ(Refusal(Exchange(c.request)), c.refusal) << c.what;
    }
    EXPECT_EQ(s.Live(lv::rz::ZLK_Offset), c.offset) << c.what;
    EXPECT_EQ(s.Live(lv::st::Moving_Nosepiece), 0) << c.what;
    EXPECT_EQ(s.Live(lv::rz::Moving_ZLK_Offset), 0) << c.what;
  }
}

// Each element set up through 6100/6200 drives its own unit, and only that one.
TEST_F(SimFamilyMoves, NosepieceTurnSetsEachLinkedElement) {
  CKa7SimData& s = sim_.Store;
  // The order matches the parameters of 0x6100 and 0x6200 after the leading nosepiece position, so
  // element e is parameter e + 2 of both requests.
  const int fields[7] = {lv::st::Condenser_Pos,   lv::st::Turret1_Pos,
                         lv::st::Turret2_Pos,     lv::st::Turret1_Shutter,
                         lv::st::Turret2_Shutter, lv::st::FilterwheelBarrier1_Pos,
                         lv::st::FilterwheelBarrier2_Pos};
  // The starting values differ from what the enabled elements are to receive, so an element that
  // was not driven shows up. The last case expects its starting value on purpose.
  const int32_t before[7] = {1, 1, 1, 0, 0, 1, 1};
  const struct {
    const char* what;
    int element;  // enabled for position 3
    int32_t position;
    int32_t expected;
  } cases[] = {
      {"condenser", 0, 5, 5},           {"filter turret 1", 1, 4, 4},
      {"filter turret 2", 2, 3, 3},     {"shutter of turret 1", 3, 1, 1},
      {"shutter of turret 2", 4, 1, 1}, {"barrier wheel 1", 5, 6, 6},
      {"barrier wheel 2", 6, 7, 7},     {"stored position 0 is not applied", 1, 0, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    s.ControllerType = kBodyE;
    s.SetLive(lv::acc::Correction_Collar, 0);
    s.SetLive(lv::st::Nosepiece_Pos, 1);
    s.SetLive(lv::st::NosepieceTarget, 1);
    for (int e = 0; e < 7; ++e) s.SetLive(fields[e], before[e]);
    int32_t flags[7] = {}, positions[7] = {};
    // One flag is raised per case. Two at once could hide an element that drives its neighbour's
    // unit.
    flags[c.element] = 1;
    positions[c.element] = c.position;
    ASSERT_TRUE(Accepted(Exchange(MakePacket(0x6000, {1})))) << c.what;
    ASSERT_TRUE(Accepted(Exchange(MakePacket(
        0x6100, {3, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], flags[6]})))) << c.what;
    // The position test of an enabled element would refuse 0: set the positions first.
    ASSERT_TRUE(Internal(MakePacket(0x6200, {3, positions[0], positions[1], positions[2], positions[3],
                                             positions[4], positions[5], positions[6]})) == 0) << c.what;
    ASSERT_TRUE(Accepted(Exchange(MakePacket(0xD180, {3})))) << c.what;
    EXPECT_EQ(s.Live(lv::st::Nosepiece_Pos), 3) << c.what;
    // Checks the other six units as well: a turret 1 case expects 4 in Turret1_Pos and the values
    // of before everywhere else.
    for (int e = 0; e < 7; ++e)
      EXPECT_EQ(s.Live(fields[e]), e == c.element ? c.expected : before[e]) << c.what << ", element " << e;
  }
}

TEST_F(SimFamilyMoves, TurretStepShowsPositionZeroWhileTurning) {
  CKa7SimData& s = sim_.Store;
  s.ControllerType = kBodyE;
  s.SetLive(lv::st::FilterwheelBarrier1_Pos, 1);
  watched_ = {lv::st::FilterwheelBarrier1_Pos, lv::st::Moving_FilterwheelBarrier1};
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0xD194, {6}))));
  // The exact list also fixes the number of pauses at two: one with position 0 while the wheel
  // turns, one with 6 and the flag still up.
  EXPECT_EQ(seen_, (std::vector<std::vector<int32_t>>{{0, 1}, {6, 1}}));
  EXPECT_EQ(s.Live(lv::st::Moving_FilterwheelBarrier1), 0);
  // The same position again: answered at once, no step.
  seen_.clear();
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0xD194, {6}))));
  EXPECT_TRUE(seen_.empty());
  // An X move that changes the position leaves the settle pause pending.
  s.XSettlePending = 0;
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0xD1A8, {1000, 5, 1}))));
  EXPECT_EQ(s.XSettlePending.load(), 1);
}

TEST_F(SimFamilyMoves, MovesTakeTheirTime) {
  CKa7SimData& s = sim_.Store;
  // The Z cases show that its pause depends on the distance. From 100000 to 160001 it takes 50 ms,
  // and to 150000 none. With the focus correction, Z goes 70000 - 10000 = 60000 up to 160000,
  // which adds its 50 ms to the 300 ms of the nosepiece and makes 350.
  const struct {
    const char* what;
    std::function<void()> prepare;
    Packet request;
    int moving;          // the flag raised during the pauses
    int64_t ms;          // simulated travel time
    int field;           // afterwards
    int32_t value;
  } cases[] = {
      {"stage X", nullptr, MakePacket(0xD1A8, {100000, 5, 1}), lv::st::Moving_XStage, 150, lv::st::XStage_Pos, 100000},
      {"stage Y", nullptr, MakePacket(0xD1AC, {-50000, 5, 1}), lv::st::Moving_YStage, 150, lv::st::YStage_Pos, -50000},
      {"Z far", nullptr, MakePacket(0xD1A0, {160001, 5, 1}), lv::st::Moving_ZStage, 50, lv::st::ZStage_Target,
       160001},
      {"Z near: no pause", nullptr, MakePacket(0xD1A0, {150000, 5, 1}), -1, 0, lv::st::ZStage_Target, 150000},
      {"correction collar", [&] { s.SetLive(lv::acc::Correction_Collar, 1); }, MakePacket(0xD1BC, {3000}),
       lv::st::Moving_Correction_Collar, 150, lv::st::Correction_Collar_Pos, 3000},
      {"condenser turret", nullptr, MakePacket(0xD188, {4}), lv::st::Moving_Condenser, 100, lv::st::Condenser_Pos, 4},
      {"light path", nullptr, MakePacket(0xD198, {3}), lv::st::Moving_LightPath, 300, lv::st::LightPath_Pos, 3},
      {"nosepiece", nullptr, MakePacket(0xD180, {2}), lv::st::Moving_Nosepiece, 300, lv::st::Nosepiece_Pos, 2},
      // The objectives' focus correction drives Z after the turn: 60000 up, with Z's own pause.
      {"nosepiece with focus correction",
       [&] {
         s.SetImg(img::ZStage_EnableCollar, 1);
         s.SetImg(img::ZStage_Collar1 + 0, 10000);
         s.SetImg(img::ZStage_Collar1 + 4, 70000);
       },
       MakePacket(0xD180, {2}), lv::st::Moving_ZStage, 350, lv::st::ZStage_Target, 160000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    StartFromHome();
    s.SetLive(lv::st::LightPath_Pos, 1);
    s.SetLive(lv::st::Correction_Collar_Pos, 0);
    if (c.prepare) c.prepare();
    // A case without a flag still watches a field so that the entries have a defined shape, but
    // its values are not checked.
    watched_ = {c.moving >= 0 ? c.moving : lv::st::Moving_ZStage};
    seen_.clear();
    // Read after the setup, so the difference covers the request alone. The time is that of the
    // fake clock, which makes exact equality possible.
    const int64_t from = s.Clock.NowTicks();
    // On a worker of its own, as a client's request, without the wait of Send.
    EXPECT_EQ(RunOnWorker(c.request, 1, false), 0);
    EXPECT_EQ(ElapsedMs(from, s.Clock.NowTicks()), c.ms);
    EXPECT_EQ(s.Live(c.field), c.value);
    if (c.moving >= 0) {
      // One pause with the flag up is enough. In the focus correction case the early pauses belong
      // to the nosepiece, and the Z flag is still down there.
      bool raised = false;
      for (const auto& v : seen_) raised = raised || v[0] == 1;
      EXPECT_TRUE(raised) << "no pause with the moving flag up";
      EXPECT_EQ(s.Live(c.moving), 0);
    }
  }
}

// A slow stage (the settings' Sim_StageTravelRate) travels at its rate: the
// move lasts as long as its distance takes, the position walks toward the
// target step by step with the moving flag up, each step shown, and the
// answer comes once the stage has arrived. Without the rate a move takes its
// 150 ms.
TEST_F(SimFamilyMoves, ASlowStageTravelsAtItsRate) {
  CKa7SimData& s = sim_.Store;
  // The time is distance over rate: 120000 at 10000 a second gives 12000 ms, and 50000 at 20000
  // gives 2500 ms. Ten units at 10000 would take 1 ms but still cost one full step of 100 ms. Rate
  // 0 turns the travel off and leaves the fixed 150 ms.
  const struct {
    const char* what;
    int32_t rate;  // units a second
    Packet request;
    int pos, moving;
    int32_t target;
    int64_t ms;
  } cases[] = {
      {"X, 12 s", 10000, MakePacket(0xD1A8, {120000, 5, 1}), lv::st::XStage_Pos, lv::st::Moving_XStage, 120000, 12000},
      {"Y backwards, 2.5 s", 20000, MakePacket(0xD1AC, {-50000, 5, 1}), lv::st::YStage_Pos, lv::st::Moving_YStage,
       -50000, 2500},
      {"X, a short way: one step", 10000, MakePacket(0xD1A8, {10, 5, 1}), lv::st::XStage_Pos, lv::st::Moving_XStage,
       10, 100},
      {"X without a rate", 0, MakePacket(0xD1A8, {120000, 5, 1}), lv::st::XStage_Pos, lv::st::Moving_XStage, 120000,
       150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    StartFromHome();
    s.StageTravelRate = c.rate;
    watched_ = {c.pos, c.moving};
    seen_.clear();
    const int64_t from = s.Clock.NowTicks();
    EXPECT_EQ(RunOnWorker(c.request, 1, false), 0);
    EXPECT_EQ(ElapsedMs(from, s.Clock.NowTicks()), c.ms);
    EXPECT_EQ(s.Live(c.pos), c.target);
    EXPECT_EQ(s.Live(c.moving), 0);
    // Every pause: the flag up and the position on its way, never back, never past.
    ASSERT_FALSE(seen_.empty());
    // Both axes start at 0 through StartFromHome, so 0 is the right bound for the first pause in
    // either direction.
    int32_t last = 0;
    for (const auto& v : seen_) {
      EXPECT_EQ(v[1], 1);
      // Equality with the last value is allowed, as the first pause may still show the start.
      // Equality with the target is not: the target may appear only after the last pause. For a
      // negative target both comparisons turn round.
      EXPECT_TRUE(c.target > 0 ? v[0] >= last && v[0] < c.target : v[0] <= last && v[0] > c.target) << v[0];
      last = v[0];
    }
    // The long moves pause once per 100 ms, 12000 / 100 = 120 and 2500 / 100 = 25 times. The case
    // without a rate does not follow this step length, so short moves are left out.
    if (c.ms >= 1000) {
      EXPECT_EQ(seen_.size(), size_t(c.ms / 100)) << "a step each tenth of a second";
    }
  }
  s.StageTravelRate = 0;
}

TEST_F(SimFamilyMoves, KeyMoveLeavesTheOtherWorkersFree) {
  CKa7SimData& s = sim_.Store;
  s.ControllerType = kBodyE;
  // 0x23D4 is refused with 1 on V1.10, so the key needs this firmware to start its move.
  SetFirmware("V1.20");
  s.SetLive(lv::acc::Correction_Collar, 0);
  s.SetLive(lv::st::Nosepiece_Pos, 1);
  // Shared between the thread that pauses in the clock callback and the test's thread, hence
  // atomic. held says the nosepiece is turning and blocked, release lets it go on, and timedOut
  // records that nobody released it in time.
  std::atomic<bool> held{false}, release{false}, timedOut{false};
  // The nosepiece of key 13 is held while it turns, until another request has been answered.
  s.Clock.UseFakeTime([&](int ms) {
    // The exchange comes last, so a pause of another length or of another unit does not use up the
    // one hold. Once held is set, later pauses pass straight through.
    if (ms != 50 || s.Live(lv::st::Moving_Nosepiece) != 1 || held.exchange(true)) return;
    // This uses the real clock, since the fake one stands still while the callback blocks. The
    // limit of 5 seconds turns a deadlock into a failed check.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!release.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    timedOut = !release.load();
  });
  // Exchange waits for the answer, which cannot come while the callback holds the move, so it
  // needs a thread of its own. If an assertion ends the test early, the destructor of the future
  // still waits for that thread, and the callback's time limit lets it finish.
  auto key = std::async(std::launch::async, [&] { return Exchange(MakePacket(0x23D4, {13, 0})); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!held.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_TRUE(held.load());
  // Taking a worker must not wait for the key's move.
  auto w = sim_.AcquireWorker(1);
  ASSERT_NE(w, nullptr);
  int result = -1;
  // Load returns a ticket, and WaitDone waits for that one request. If the key's move blocked this
  // worker, the wait would last until the callback gave up, and timedOut would then be set.
  const uint64_t t = w->Load(MakePacket(0x1A04).data(), true, &result, false);
  w->WaitDone(t);
  EXPECT_EQ(result, -1);  // accepted: no refusal written
  EXPECT_FALSE(timedOut.load()) << "the other request waited for the key's move";
  // Released only after the check above. Releasing earlier would let the key finish and would
  // prove nothing about the other worker.
  release = true;
  EXPECT_TRUE(Accepted(key.get()));
  EXPECT_EQ(s.Live(lv::st::Nosepiece_Pos), 3);
}

TEST_F(SimFamilyMoves, InitialiseBringsUnitsHome) {
  CKa7SimData& s = sim_.Store;
  // Home is not the same for all units: Turret2 and barrier wheel 2 go to 2, barrier wheel 1 and
  // the nosepiece to 1, Z to 50000. Initialising X or Z also puts the limits back and enables
  // them, so the changed X limit of 100000 returns to 570000. The halogen request keeps the level
  // 33, while the LED request brings it to 0. Rows with a refusal and empty lists check the
  // refusal alone.
  const struct {
    std::function<void()> prepare;
    int body;
    int code;
    int refusal;
    std::vector<std::pair<int, int32_t>> live;  // fields afterwards
    std::vector<std::pair<int, int32_t>> image;
  } steps[] = {
      {nullptr, kBodyE, 0xD090, 0, {{lv::st::Turret2_Pos, 2}, {lv::st::Moving_Turret2, 0}}, {}},
      {nullptr, kBodyE, 0xD095, 0, {{lv::st::FilterwheelBarrier2_Pos, 2}}, {}},
      {nullptr, kBodyE, 0xD094, 0, {{lv::st::FilterwheelBarrier1_Pos, 1}}, {}},
      {[&] { s.SetImg(img::XStage_UpperLimit, 100000); s.SetImg(img::XStage_EnableLimit, 0);
             s.SetLive(lv::st::XStage_Pos, 5); },
       kBodyE, 0xD0A8, 0, {{lv::st::XStage_Pos, 0}, {lv::st::Moving_XStage, 0}},
       {{img::XStage_UpperLimit, 570000}, {img::XStage_LowerLimit, -570000}, {img::XStage_EnableLimit, 1}}},
      {[&] { s.SetLive(lv::st::ZStage_Escape, 1); s.SetImg(img::ZStage_LowerLimit, 7); }, kBodyE, 0xD0A0, 0,
       {{lv::st::ZStage_Pos, 50000}, {lv::st::ZStage_Target, 50000}, {lv::st::ZStage_Escape, 0}},
       {{img::ZStage_LowerLimit, 0}, {img::ZStage_UpperLimit, 1000000}, {img::ZStage_EnableLimit, 1}}},
      {[&] { s.SetLive(lv::rz::ZLK_Status_DM, 1); }, kBodyE, 0xD0CA, 0,
       {{lv::rz::ZLK_Status_DM, 0}, {lv::rz::Moving_ZLK_DM, 0}}, {}},
      {[&] { s.SetLive(lv::acc::Dia_Halogen, 0); }, kBodyE, 0xD0B6, 5, {}, {}},
      {[&] { s.SetLive(lv::acc::Dia_Halogen, 1); s.SetLive(lv::st::Dia_Halogen_Pos, 33); }, kBodyA, 0xD0B7, 0,
       {{lv::st::Dia_Halogen_Pos, 33}}, {}},
      {[&] { s.SetLive(lv::st::Dia_LED_Pos, 33); }, kBodyA, 0xD0B5, 0, {{lv::st::Dia_LED_Pos, 0}}, {}},
      {nullptr, kBodyA, 0xD080, 1, {}, {}},
      {[&] { s.SetLive(lv::acc::Nosepiece, 0x1002); }, kBodyE, 0xD080, 5, {}, {}},
      {[&] { s.SetLive(lv::st::Nosepiece_Pos, 4); }, kBodyE, 0xD080, 0,
       {{lv::st::Nosepiece_Pos, 1}, {lv::st::NosepieceTarget, 1}, {lv::st::Moving_Nosepiece, 0}}, {}},
      {nullptr, kBodyE, 0xD083, 9, {}, {}},
      {nullptr, kBodyE, 0xD0F2, 9, {}, {}},
      {nullptr, kBodyA, 0xD09C, 1, {}, {}},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    SetUp();
    s.ControllerType = st.body;
    if (st.prepare) st.prepare();
    EXPECT_EQ(Refusal(Exchange(MakePacket(st.code))), st.refusal) << what;
    for (const auto& [field, value] : st.live) EXPECT_EQ(s.Live(field), value) << what << " field " << field;
    for (const auto& [off, value] : st.image) EXPECT_EQ(s.Img(off), value) << what << " image " << off;
  }
  // The dichroic mirror shows its moving flag during the pause.
  SetUp();
  s.ControllerType = kBodyE;
  // SetUp has run again, but watched_ still has to be set, since SetUp does not touch it.
  watched_ = {lv::rz::Moving_ZLK_DM};
  seen_.clear();
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0xD0CA))));
  // The count is fixed first because both entries are indexed. The flag is up in the first pause
  // and already down in the second.
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0], std::vector<int32_t>{1});
  EXPECT_EQ(seen_[1], std::vector<int32_t>{0});
}

TEST_F(SimFamilyMoves, RelativeMovesRunTheAbsoluteMove) {
  CKa7SimData& s = sim_.Store;
  // The distance is added to the current value, and the sum must pass the absolute move's tests. Z
  // at 3000 with -5000 gives -2000 and is refused with 2; with 2000 it reaches 5000. Turning units
  // wrap round: nosepiece 1 with -1 goes to 6, light path 4 with 1 goes to 1, but a nosepiece step
  // of 2 is refused. X and Z rows set speed and tolerance in the image, as the request carries
  // just the distance. 0xD2CA has no distance and toggles the mirror.
  const struct {
    std::function<void()> prepare;
    bool window;
    Packet request;
    int refusal;
    int field;  // live field afterwards, -1 none
    int32_t value;
  } steps[] = {
      {[&] { s.SetLive(lv::st::Nosepiece_Pos, 1); }, false, MakePacket(0xD280, {-1}), 0, lv::st::Nosepiece_Pos, 6},
      {nullptr, false, MakePacket(0xD280, {2}), 2, -1, 0},
      {nullptr, true, MakePacket(0xD280, {2}), 2, -1, 0},
      {[&] { s.SetLive(lv::st::LightPath_Pos, 4); }, false, MakePacket(0xD298, {1}), 0, lv::st::LightPath_Pos, 1},
      {[&] { s.SetLive(lv::st::ZStage_Pos, 3000); }, false, MakePacket(0xD2A0, {-5000}), 2, -1, 0},
      {[&] { s.SetLive(lv::st::ZStage_Pos, 3000); s.SetImg(img::ZStage_Speed, 5); s.SetImg(img::ZStage_Tolerance, 1); },
       false, MakePacket(0xD2A0, {2000}), 0, lv::st::ZStage_Target, 5000},
      {[&] { s.SetLive(lv::st::XStage_Pos, 100); s.SetImg(img::XStage_Speed, 5); s.SetImg(img::XStage_Tolerance, 1); },
       false, MakePacket(0xD2A8, {-300}), 0, lv::st::XStage_Pos, -200},
      // Sums past 32 bits stay past the range instead of wrapping back into it.
      {[&] { s.SetLive(lv::st::XStage_Pos, INT32_MAX - 100); s.SetImg(img::XStage_Speed, 5); },
       false, MakePacket(0xD2A8, {INT32_MAX}), 2, lv::st::XStage_Pos, INT32_MAX - 100},
      {[&] { s.SetLive(lv::st::YStage_Pos, INT32_MIN + 100); s.SetImg(img::YStage_Speed, 5); },
       false, MakePacket(0xD2AC, {INT32_MIN}), 2, lv::st::YStage_Pos, INT32_MIN + 100},
      {[&] { s.SetLive(lv::st::Nosepiece_Pos, INT32_MAX); }, false, MakePacket(0xD280, {1}), 0, lv::st::Nosepiece_Pos, 1},
      {[&] { s.SetLive(lv::st::Correction_Collar_Pos, INT32_MAX); }, false, MakePacket(0xD2BC, {1}), 2, -1, 0},
      {[&] { s.SetLive(lv::au::TIRF1X, INT32_MIN + 5); }, false, MakePacket(0xD2D8, {-30000, 5}), 2, lv::au::TIRF1X,
       INT32_MIN + 5},
      {[&] { s.SetLive(lv::st::Dia_Halogen_Pos, INT32_MAX); s.SetLive(lv::st::NosepieceTarget, 2); }, false,
       MakePacket(0xD2B7, {5}), 2, lv::st::Dia_Halogen_Pos, INT32_MAX},
      {[&] { s.SetLive(lv::rz::ZLK_Status_DM, 0); }, false, MakePacket(0xD2CA), 0, lv::rz::ZLK_Status_DM, 1},
      {[&] { s.SetLive(lv::rz::ZLK_Status_DM, 1); }, false, MakePacket(0xD2CA), 0, lv::rz::ZLK_Status_DM, 0},
      {nullptr, false, MakePacket(0xD2DA, {30000, 5}), 2, -1, 0},
      {[&] { s.SetLive(lv::au::TIRF1X, -10000); }, false, MakePacket(0xD2D8, {30000, 5}), 0, lv::au::TIRF1X, 20000},
      {[&] { s.SetLive(lv::au::TIRF1X, 20000); }, false, MakePacket(0xD2D8, {10000, 5}), 2, lv::au::TIRF1X, 20000},
      {[&] { s.ControllerType = kBodyA; }, false, MakePacket(0xD2C4, {9}), 0, -1, 0},
      {nullptr, false, MakePacket(0xD2F0), 9, -1, 0},
      {nullptr, false, MakePacket(0xD2B0, {1}), 9, -1, 0},
      {[&] { s.SetLive(lv::st::Dia_Halogen_Switch, 1); }, false, MakePacket(0xD2B6, {1}), 2, -1, 0},
      {[&] { s.SetLive(lv::st::Dia_Halogen_Switch, 1); }, false, MakePacket(0xD2B6, {-1}), 0,
       lv::st::Dia_Halogen_Switch, 0},
      {[&] { s.SetLive(lv::st::NosepieceTarget, 0); }, false, MakePacket(0xD2B7, {5}), 8, -1, 0},
      {[&] { s.SetLive(lv::st::NosepieceTarget, 2); s.SetLive(lv::st::Dia_Halogen_Pos, 100); }, false,
       MakePacket(0xD2B7, {5}), 0, lv::st::Dia_Halogen_Pos, 105},
      {[&] { s.SetLive(lv::st::Correction_Collar_Pos, 6280); }, false, MakePacket(0xD2BC, {1}), 2, -1, 0},
      {[&] { s.SetLive(lv::st::Correction_Collar_Pos, 0); }, false, MakePacket(0xD2BC, {-1}), 0,
       lv::st::Correction_Collar_Pos, -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    SetUp();
    s.ControllerType = kBodyE;
    SetFirmware("V1.30");
    s.SetLive(lv::acc::Correction_Collar, 1);
    // The collar type sets the top of the range. With type 0 the sum 6280 + 1 is refused, while
    // type 1 already refuses 4961 in TestsAndResults. The last row shows that -1 is still
    // accepted.
    s.SetLive(lv::acc::Correction_CollarType, 0);
    s.SetLive(lv::acc::TIRF1, 1);
    // Runs after the common setup, so a row can change the body or a flag, as the 0xD2C4 row does
    // with the A body.
    if (st.prepare) st.prepare();
    if (st.window) {
      EXPECT_EQ(FromWindow(st.request), st.refusal) << what;
    } else {
      const Packet r = Exchange(st.request);
      EXPECT_EQ(Refusal(r), st.refusal) << what;
      // Checked on refusals too: a client matches the answer to its request by this code, although
      // the absolute move did the work.
      EXPECT_EQ(Code(r), Code(st.request)) << what;  // the answer keeps the relative code
    }
    if (st.field >= 0) {
      EXPECT_EQ(s.Live(st.field), st.value) << what;
    }
  }
}

// Builds a 0x21FF request: from byte 6 on, five bytes per entry, the unit byte and then the target
// with its highest byte first. The unsigned cast keeps the bit pattern of negative targets, so
// -50000 becomes FF FF 3C B0. Nothing checks the length, so the list has to fit the packet.
Packet Moves(std::initializer_list<std::pair<uint8_t, int32_t>> moves) {
  Packet p = MakePacket(0x21FF);
  int at = 6;
  for (const auto& [unit, target] : moves) {
    p[at] = unit;
    for (int i = 0; i < 4; ++i) p[at + 1 + i] = static_cast<uint8_t>(static_cast<uint32_t>(target) >> (24 - 8 * i));
    at += 5;
  }
  return p;
}

TEST_F(SimFamilyMoves, MultiUnitMove) {
  CKa7SimData& s = sim_.Store;
  // One refused entry does not stop the others. In the second case the nosepiece refuses 7 with 2,
  // and Z still goes to 1000. The fifth byte of an entry's slot carries its own refusal, and byte1
  // shows it for the whole request as 0xE0 plus the number: 0xE2 there, 0xE9 for unit 0x83 in the
  // third case, 0xA0 when nothing was refused.
  const struct {
    Packet request;
    uint8_t byte1;
    std::vector<uint8_t> slots;  // bytes 6 on, five per entry
    std::vector<std::pair<int, int32_t>> live;
  } cases[] = {
      {Moves({{0xA8, 100000}, {0xAC, -50000}}), 0xA0, {0xA8, 0, 0, 0, 0, 0xAC, 0, 0, 0, 0},
       {{lv::st::XStage_Pos, 100000}, {lv::st::YStage_Pos, -50000}}},
      {Moves({{0x80, 7}, {0xA0, 1000}}), 0xE2, {0x80, 0, 0, 0, 2, 0xA0, 0, 0, 0, 0},
       {{lv::st::Nosepiece_Pos, 1}, {lv::st::ZStage_Target, 1000}}},
      {Moves({{0x80, 3}, {0x83, 1}, {0x98, 2}}), 0xE9, {0x80, 0, 0, 0, 0, 0x83, 0, 0, 0, 9, 0x98, 0, 0, 0, 0},
       {{lv::st::Nosepiece_Pos, 3}, {lv::st::LightPath_Pos, 2}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string what = "case " + std::to_string(n++);
    SetUp();
    s.ControllerType = kBodyE;
    s.SetLive(lv::st::Nosepiece_Pos, 1);
    s.SetLive(lv::st::LightPath_Pos, 1);
    // An entry has room for a target but not for a speed, so the stage speeds are put into the
    // image beforehand.
    s.SetImg(img::XStage_Speed, 5);
    s.SetImg(img::YStage_Speed, 5);
    s.SetImg(img::ZStage_Speed, 5);
    const Packet r = Exchange(c.request);
    EXPECT_EQ(r[1], c.byte1) << what;
    for (size_t i = 0; i < c.slots.size(); ++i) EXPECT_EQ(r[6 + i], c.slots[i]) << what << " byte " << 6 + i;
    for (const auto& [field, value] : c.live) EXPECT_EQ(s.Live(field), value) << what << " field " << field;
  }
  // A request without a single entry is refused with 1, not accepted as an empty move.
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x21FF))), 1);
}

// A move whose code waits for its answer (the nosepiece) ends before the next entry's move starts.
TEST_F(SimFamilyMoves, MultiUnitMoveRunsAWaitingMoveToItsEndFirst) {
  CKa7SimData& s = sim_.Store;
  s.ControllerType = kBodyE;
  // A collar would make the nosepiece entry fail with 8, and there would be no turn left to wait
  // for.
  s.SetLive(lv::acc::Correction_Collar, 0);
  s.SetLive(lv::st::Nosepiece_Pos, 1);
  s.SetLive(lv::st::XStage_Pos, 0);
  s.SetImg(img::XStage_Speed, 5);
  watched_ = {lv::st::Nosepiece_Pos, lv::st::Moving_Nosepiece, lv::st::Moving_XStage};
  seen_.clear();
  const Packet r = Exchange(Moves({{0x80, 3}, {0xA8, 100000}}));
  EXPECT_EQ(r[1], 0xA0);
  EXPECT_EQ(s.Live(lv::st::XStage_Pos), 100000);
  int stageSteps = 0;
  std::lock_guard<std::mutex> l(seenLock_);
  for (const auto& v : seen_) {
    // Pauses of the nosepiece's own turn are skipped; the rule concerns the moments when X is
    // moving.
    if (v[2] != 1) continue;
    ++stageSteps;
    EXPECT_EQ(v[0], 3);  // the nosepiece has arrived
    EXPECT_EQ(v[1], 0);
  }
  // Without this check the loop would pass even if no pause had shown X moving.
  EXPECT_GT(stageSteps, 0);
}

// With every worker taken, an entry is skipped after a pause and reported as accepted.
TEST_F(SimFamilyMoves, MultiUnitMoveWithoutAFreeWorker) {
  CKa7SimData& s = sim_.Store;
  s.ControllerType = kBodyE;
  s.SetLive(lv::st::XStage_Pos, 0);
  // Holding the pointers keeps the workers taken until the test ends.
  std::vector<std::shared_ptr<CKa7SimCmdExec>> taken;
  // The bound i + 1 takes one worker fewer than there are. Taking the last one as well would leave
  // none to run the 0x21FF request itself.
  for (int i = 0; i + 1 < kWorkerCount; ++i) taken.push_back(sim_.AcquireWorker(1));  // one left for 21FF
  ASSERT_NE(taken.back(), nullptr);
  // With no watched fields a pause adds an empty entry, which is enough here: the test asks
  // whether there was a pause, not what it showed.
  watched_ = {};
  seen_.clear();
  const Packet r = Exchange(Moves({{0xA8, 100000}}));
  EXPECT_EQ(r[1], 0xA0);
  EXPECT_EQ(r[6], 0xA8);
  EXPECT_EQ(r[10], 0);
  EXPECT_EQ(s.Live(lv::st::XStage_Pos), 0);  // not moved
  std::lock_guard<std::mutex> l(seenLock_);
  EXPECT_FALSE(seen_.empty());  // the pause before giving up on the entry
}

TEST_F(SimFamilyMoves, KeyTableHas112Entries) {
  int entries = 0;
  // An optional counts as 1 when it has a value, so the sum is the number of keys with a command.
  // The range goes well past 218, the highest key listed below, to catch stray entries.
  for (int key = 0; key < 1000; ++key) entries += LookupKeyCommand(key).has_value();
  EXPECT_EQ(entries, 112);
  // The text is the request code in hex followed by its parameters. Key 13 gives "D180,3", the
  // nosepiece to position 3, and key 19 gives "D280,-1", one step back. Gaps such as 17 and 82 and
  // the numbers just outside the table, 0 and 219, have no entry.
  const struct {
    int key;
    const char* text;  // null: no entry
  } cases[] = {
      {10, "D280,1"}, {13, "D180,3"}, {19, "D280,-1"}, {27, "D188,7"},  {74, "D198,3"},  {80, "D198,4"},
      {81, "D298,1"}, {93, "23A0,8"}, {95, "23A0,10"}, {152, "D2C1,2"}, {144, "D1B9,4"}, {198, "42FF,8"},
      {205, "4005,1"}, {218, "4008,1"}, {17, nullptr}, {82, nullptr},  {0, nullptr},     {219, nullptr},
  };
  for (const auto& c : cases) {
    const auto text = LookupKeyCommand(c.key);
    if (c.text) {
      // Has to stop the test here, as the next line reads the value of the optional.
      ASSERT_TRUE(text.has_value()) << c.key;
      EXPECT_EQ(*text, c.text) << c.key;
    } else {
      EXPECT_FALSE(text.has_value()) << c.key;
    }
  }
}

// Widens each char to one char16_t, which is right for plain ASCII text such as the table rows.
std::u16string Text16(const char* text) { return std::u16string(text, text + std::strlen(text)); }

TEST(SimKeyFunctions, LookupByNumber) {
  // The number is right-aligned in three places. A number without a row gives row 0, be it a gap
  // such as 17, the first one past the end, 364, or a negative one down to INT32_MIN, so a caller
  // gets a valid text for any number.
  const struct {
    int number;
    const char* row;
  } cases[] = {
      {340, "[340]key_Z_MEM_RECALL1"}, {17, "[  0]Key_NONE"},        {363, "[363]key_XY_RECALL4"},
      {0, "[  0]Key_NONE"},            {10, "[ 10]Key_REVO_SHIFT"},  {180, "[180]key_CORCOL_SHIFT"},
      {198, "[198]key_MODE_8"},        {228, "[228]key_Ctl_IO8"},    {238, "[238]key_Ctrl_IO8_2"},
      {252, "[252]key_Ex_IO2"},        {266, "[266]key_Ex_IO16"},    {272, "[272]key_Ex_IO2_2"},
      {306, "[306]key_Ex_IO16_3"},     {345, "[345]key_XY_MEM_RECALL2"},
      {351, "[351]key_Z_MEMORY4"},     {-1, "[  0]Key_NONE"},        {364, "[  0]Key_NONE"},
      {INT32_MIN, "[  0]Key_NONE"},    {1000, "[  0]Key_NONE"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::u16string(LookupKeyFunctionName(c.number)), Text16(c.row)) << c.number;
}

// 260 rows of "[nnn]name", numbers ascending without a repeat, and every body key
// that runs a command has a name.
TEST(SimKeyFunctions, TableShape) {
  // Starts at -1 so that row 0 passes the ascending test as well.
  int previous = -1, rows = 0;
  for (const auto& row : KeyFunctionTable) {
    const std::u16string text(row);
    // Five characters of "[nnn]" and at least one of the name. This also covers the fixed indexes
    // read below.
    ASSERT_GE(text.size(), 6u);
    // Strictly less, which leaves room for the terminating zero in a buffer of that size.
    ASSERT_LT(text.size(), static_cast<size_t>(kKeyFunctionTextSize));
    ASSERT_EQ(text[0], u'[');
    ASSERT_EQ(text[4], u']');
    // Reads the three places as a decimal number and skips the padding: "[ 10]" gives 1, then 1 *
    // 10 + 0 = 10.
    int number = 0;
    for (int i = 1; i < 4; ++i)
      if (text[i] != u' ') number = number * 10 + (text[i] - u'0');
    EXPECT_GT(number, previous) << rows;
    // Lower-case "key_" from the colour-correction row on.
    EXPECT_EQ(text.substr(5, 4), number >= 180 ? u"key_" : u"Key_") << number;
    // Ties the lookup to the table: a number must lead back to the very row it was read from.
    EXPECT_EQ(LookupKeyFunctionName(number), row) << number;
    previous = number;
    ++rows;
  }
  EXPECT_EQ(rows, kKeyFunctionCount);
  // Starts at 1 because row 0 is the answer for unknown numbers. A key that runs a command but
  // gets row 0 has no name of its own.
  for (int key = 1; key < 1000; ++key)
    if (LookupKeyCommand(key)) {
      EXPECT_NE(LookupKeyFunctionName(key), KeyFunctionTable[0]) << key;
    }
}

TEST_F(SimFamilyMoves, EmulatedBodyKeys) {
  CKa7SimData& s = sim_.Store;
  // The rows build on each other. Key 13 takes the nosepiece from 1 to 3, and key 19 then steps it
  // back to 2. The same key is refused with 1 on V1.10 and with 2 when its second parameter is 2;
  // key 17 has no command and gives 1. A refusal of the command behind the key comes through as
  // the key's own, as the 9 of key 111 shows.
  const struct {
    const char* firmware;
    Packet request;
    int refusal;
    int field;  // live field afterwards, -1 none
    int32_t value;
  } steps[] = {
      {"V1.10", MakePacket(0x23D4, {13, 0}), 1, lv::st::Nosepiece_Pos, 1},
      {"V1.20", MakePacket(0x23D4, {13, 2}), 2, lv::st::Nosepiece_Pos, 1},
      {"V1.20", MakePacket(0x23D4, {17, 0}), 1, -1, 0},
      {"V1.20", MakePacket(0x23D4, {13, 0}), 0, lv::st::Nosepiece_Pos, 3},
      {"V1.20", MakePacket(0x23D4, {19, 1}), 0, lv::st::Nosepiece_Pos, 2},
      {"V1.20", MakePacket(0x23D4, {111, 0}), 9, -1, 0},
      {"V1.20", MakePacket(0x23D4, {38, 0}), 0, lv::st::Turret1_Pos, 2},
  };
  // Set once before the loop, not per step, since the steps rely on the positions reached before
  // them.
  s.SetLive(lv::acc::Correction_Collar, 0);
  s.SetLive(lv::st::Nosepiece_Pos, 1);
  s.SetLive(lv::st::Turret1_Pos, 1);
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = kBodyE;
    SetFirmware(st.firmware);
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    // The answer carries the key request's code, not that of the command the key ran.
    EXPECT_EQ(Code(r), 0x23D4) << what;
    if (st.field >= 0) {
      EXPECT_EQ(s.Live(st.field), st.value) << what;
    }
  }
}

}  // namespace

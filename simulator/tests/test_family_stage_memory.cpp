// Nosepiece toggle pairs, soft-limit switches, stored positions and TIRF directions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Checks toggle pairs, limit switches, stored positions and TIRF directions by sending a setting,
// then reading it back by query or straight from the store. The first test repeats the fixture
// set-up before each step, which restores the unit values but keeps accepted settings, so its
// table must run in order. The other two cover requests made by the simulator itself and the sign
// change of a live position when its direction flips. The constant marks a position that is not
// stored, both in answers and in requests that clear one.
constexpr int32_t kUnset = -999999;

class SimFamilyStageMemory : public NoLanFamilyTest {
 protected:
  // Also called by the first test before each step, not just by the framework. The base set-up
  // runs first so that the four unit values written here are the ones that stand.
  void SetUp() override {
    NoLanFamilyTest::SetUp();
    sim_.Store.SetLive(lv::acc::Nosepiece, 1);
    sim_.Store.SetLive(lv::acc::ZStage, 1);
    sim_.Store.SetLive(lv::acc::XStage, 1);
    sim_.Store.SetLive(lv::acc::YStage, 1);
  }
  // As the simulator itself, but with both change sets marked.
  int Internal(const Packet& request) { return FromWindow(request); }
};

// Refusals, answers and counters are checked together. For 0x1414 the query lists four first
// values, then four second values: {1, -570000, 375000} ends up at answers 1 and 5. Sending kUnset
// as the first value clears the whole slot, so {4, kUnset, 0} leaves no 0 behind, while kUnset as
// the second value alone is refused with 2.
TEST_F(SimFamilyStageMemory, SettingsAndQueries) {
  CKa7SimData& s = sim_.Store;
  // The first step expects eight kUnset values, so the reset must come before the table runs.
  s.ResetStatus();
  const struct {
    // Changes a unit value for one step; the next SetUp puts it back to 1. With XStage at 2, for
    // example, 0x1408 gets refusal 1, and the same request is accepted one step later.
    std::function<void()> prepare;
    int body;
    const char* firmware;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;
    // Clearing a position counts as a change too: 0x1410 {2, kUnset} raises counter 66 just as
    // storing 500 did. Refused requests and queries must leave all 100 counters alone.
    int counter;  // change counter index one higher afterwards, -1 none
  } steps[] = {
      {nullptr, kBodyE, "V1.80", MakePacket(0x1C14), 0, {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset}, -1},
      {nullptr, kBodyE, "V1.80", MakePacket(0x1400, {1, 3, 3}), 2, {}, -1},
      {nullptr, kBodyE, "V1.80", MakePacket(0x1400, {1, 2, 5}), 0, {}, 3 * 8 + 2},
      {nullptr, kBodyE, "V1.80", MakePacket(0x1C00, {1}), 0, {1, 2, 5}, -1},
      {nullptr, kBodyE, "V1.80", MakePacket(0x1400, {3, 2, 5}), 2, {}, -1},
      {nullptr, kBodyE, "V1.80", MakePacket(0x1400, {2, 1, 7}), 2, {}, -1},
      {[&] { s.SetLive(lv::acc::Nosepiece, 2); }, kBodyE, "V1.80", MakePacket(0x1400, {2, 1, 4}), 1, {}, -1},
      {[&] { s.SetLive(lv::acc::Nosepiece, 2); }, kBodyE, "V1.80", MakePacket(0x1C00, {2}), 1, {}, -1},
      {nullptr, kBodyA, "V1.80", MakePacket(0x1C00, {1}), 1, {}, -1},
      {[&] { s.SetLive(lv::acc::XStage, 2); }, kBodyE, "V1.80", MakePacket(0x1408, {0}), 1, {}, -1},
      {nullptr, kBodyE, "V1.80", MakePacket(0x1408, {0}), 0, {}, 3 * 8 + 6},
      {nullptr, kBodyE, "V1.80", MakePacket(0x1C08), 0, {0}, -1},
      {nullptr, kBodyE, "V1.80", MakePacket(0x1404, {2}), 2, {}, -1},
      {nullptr, kBodyE, "V1.80", MakePacket(0x140C, {0}), 0, {}, 3 * 8 + 7},
      {[&] { s.SetLive(lv::acc::ZStage, 0); }, kBodyE, "V1.80", MakePacket(0x1C04), 1, {}, -1},
      {nullptr, kBodyE, "V1.80", MakePacket(0x1410, {2, 1000001}), 2, {}, -1},
      {nullptr, kBodyE, "V1.10", MakePacket(0x1410, {2, 500}), 1, {}, -1},
      {nullptr, kBodyE, "V1.20", MakePacket(0x1410, {2, 500}), 0, {}, 66},  // group 6 counts after the second group
      {nullptr, kBodyE, "V1.20", MakePacket(0x1C10, {9}), 0, {kUnset, 500, kUnset, kUnset}, -1},
      {nullptr, kBodyE, "V1.20", MakePacket(0x1410, {2, kUnset}), 0, {}, 66},
      {nullptr, kBodyE, "V1.20", MakePacket(0x1410, {5, 0}), 2, {}, -1},
      {nullptr, kBodyE, "V1.20", MakePacket(0x1414, {4, 100, 200}), 0, {}, 67},
      {nullptr, kBodyE, "V1.20", MakePacket(0x1414, {4, kUnset, 0}), 0, {}, 67},
      {nullptr, kBodyE, "V1.20", MakePacket(0x1414, {1, 100, kUnset}), 2, {}, -1},
      {nullptr, kBodyE, "V1.20", MakePacket(0x1414, {1, 570001, 0}), 2, {}, -1},
      {nullptr, kBodyE, "V1.20", MakePacket(0x1414, {1, -570000, 375000}), 0, {}, 67},
      {nullptr, kBodyE, "V1.20", MakePacket(0x1C14), 0, {-570000, kUnset, kUnset, kUnset, 375000, kUnset, kUnset, kUnset}, -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    // Must come before prepare, whose unit values it would otherwise overwrite. Settings survive
    // it: the pair {2, 5} stored by one step is still answered by the next.
    SetUp();
    if (st.prepare) st.prepare();
    s.ControllerType = st.body;
    SetFirmware(st.firmware);
    int32_t counters[100];
    // Read after set-up and prepare, so whatever those writes do to the counters is not charged to
    // the request.
    for (int i = 0; i < 100; ++i) counters[i] = s.Live(lv::ChangeCounters + 4 * i);
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    for (size_t i = 0; i < st.answer.size(); ++i) EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * i), counters[i] + (i == st.counter ? 1 : 0)) << what << " " << i;
  }
}

// Unit and position range tests are skipped on this route, but the rule that a pair must differ
// still holds.
TEST_F(SimFamilyStageMemory, RequestsOfTheSimulatorSkipTheUnitTests) {
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::acc::XStage, 2);
  // The table above expects refusal 1 for this same request with XStage at 2.
  EXPECT_EQ(Internal(MakePacket(0x1408, {0})), 0);
  EXPECT_EQ(s.Img(img::XStage_EnableLimit), 0);
  // The two positions of a toggle must differ for every request.
  s.SetImg(img::NosepieceToggle1_1, 1);
  s.SetImg(img::NosepieceToggle1_2, 2);
  EXPECT_EQ(Internal(MakePacket(0x1400, {1, 1, 1})), 2);
  // Position 7 is refused with 2 when it arrives through Exchange; here both 9 and 7 are stored.
  EXPECT_EQ(Internal(MakePacket(0x1400, {1, 9, 7})), 0);
  EXPECT_EQ(s.Img(img::NosepieceToggle1_1), 9);
  EXPECT_EQ(s.Img(img::NosepieceToggle1_2), 7);
  EXPECT_EQ(Internal(MakePacket(0x1400, {1, 3, 3})), 2);
  // The refused {1, 3, 3} must leave the earlier pair untouched.
  EXPECT_EQ(s.Img(img::NosepieceToggle1_2), 7);
}

// Flipping a direction negates the live coordinate of that axis. {1, 0} turns X from 1234 to
// -1234, and sending it again changes nothing because the direction is already set. {0, 1} then
// brings X back to 1234 and turns Y from 55 to -55.
TEST_F(SimFamilyStageMemory, TirfDirectionKeepsThePlace) {
  CKa7SimData& s = sim_.Store;
  const struct {
    const char* firmware;
    Packet request;
    int refusal;
    // For a refused step these repeat the previous values, which shows that a refusal moves
    // nothing.
    int32_t x, y;  // TIRF 1 position afterwards
  } steps[] = {
      {"V1.20", MakePacket(0x1418, {1, 0}), 1, 1234, 55},
      {"V1.30", MakePacket(0x1418, {1, 0}), 0, -1234, 55},
      {"V1.30", MakePacket(0x1418, {1, 0}), 0, -1234, 55},
      {"V1.30", MakePacket(0x1418, {1, 2}), 2, -1234, 55},
      {"V1.30", MakePacket(0x1418, {0, 1}), 0, 1234, -55},
  };
  // Both directions start at 0, since the expected signs depend on which flips really happen.
  s.SetLive(lv::au::TIRF1InvertX, 0);
  s.SetLive(lv::au::TIRF1InvertY, 0);
  s.SetLive(lv::au::TIRF1X, 1234);
  s.SetLive(lv::au::TIRF1Y, 55);
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    SetFirmware(st.firmware);
    EXPECT_EQ(Refusal(Exchange(st.request)), st.refusal) << what;
    EXPECT_EQ(s.Live(lv::au::TIRF1X), st.x) << what;
    EXPECT_EQ(s.Live(lv::au::TIRF1Y), st.y) << what;
  }
  // The answer is {0, 1}, the last accepted pair.
  const Packet r = Exchange(MakePacket(0x1C18));
  EXPECT_EQ(Value(r, 1), 0);
  EXPECT_EQ(Value(r, 2), 1);
  // After a reload of the status sections units 1 and 2 are upright, unit 3 inverted.
  s.ReadStatusSections();
  EXPECT_EQ(Value(Exchange(MakePacket(0x1C20)), 1), 1);
  EXPECT_EQ(Value(Exchange(MakePacket(0x1C20)), 2), 1);
  // This value was 1 before the reload, so the directions set by request do not outlast it.
  EXPECT_EQ(Value(Exchange(MakePacket(0x1C18)), 2), 0);
}

}  // namespace

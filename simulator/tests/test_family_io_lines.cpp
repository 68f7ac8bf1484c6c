// Control-box and extension-box I/O lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Exercises the I/O lines of the control box and the extension box: settings per line, bit masks,
// output levels and a timed pulse. The requests of a test build on each other, since the masks set
// first decide which level bits get through later and queries read back what earlier rows stored.
// The status is reset before each test, so levels start from a known state.
class SimFamilyIoLines : public FamilyTest {
 protected:
  void SetUp() override {
    // The base class sets up first; the reset then works on the prepared store.
    FamilyTest::SetUp();
    sim_.Store.ResetStatus();
  }
};

// Levels pass through the masks. With 0x3300 at 5, writing 0xFF leaves 0xFF & 5 = 5. For the
// extension box, 0x330C = 3 and 0x3308 = 15 turn 0xFFFF into 15 << 8 | 3 << 4 = 0x0F30; the
// remaining two groups of four bits stay 0, in keeping with the zeros read from 0x3B04 and 0x3B10.
// Line numbers start at 1 and end at 8 or 16 depending on the command, so rows try the last valid
// number and, for some commands, the one after it.
TEST_F(SimFamilyIoLines, SettingsAndLevels) {
  CKa7SimData& s = sim_.Store;
  const struct {
    int body;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;
  } steps[] = {
      {kBodyE, MakePacket(0x3300, {0x05}), 0, {}},
      {kBodyE, MakePacket(0x3510, {0xFF, 0}), 0, {}},
      {kBodyE, MakePacket(0x3D10), 0, {5, 0}},
      {kBodyE, MakePacket(0x3B00), 0, {5}},
      {kBodyE, MakePacket(0x3300, {256}), 2, {}},
      {kBodyE, MakePacket(0x330C, {3}), 0, {}},
      {kBodyE, MakePacket(0x3308, {0xF}), 0, {}},
      {kBodyE, MakePacket(0x3B04), 0, {0}},
      {kBodyE, MakePacket(0x3B0C), 0, {3}},
      {kBodyE, MakePacket(0x3B08), 0, {15}},
      {kBodyE, MakePacket(0x3B08), 0, {15}},
      {kBodyE, MakePacket(0x3B10), 0, {0}},
      {kBodyE, MakePacket(0x3308, {16}), 2, {}},
      {kBodyE, MakePacket(0x3B08), 0, {15}},
      {kBodyE, MakePacket(0x3510, {0, 0xFFFF}), 0, {}},
      {kBodyE, MakePacket(0x3D10), 0, {0, 0x0F30}},
      {kBodyE, MakePacket(0x350C, {16, 1, 200}), 0, {}},
      {kBodyE, MakePacket(0x3D0C, {16}), 0, {16, 1, 200}},
      {kBodyE, MakePacket(0x350C, {17, 1, 200}), 2, {}},
      {kBodyE, MakePacket(0x3508, {2, 2, 10}), 2, {}},
      {kBodyE, MakePacket(0x3508, {2, 1, 256}), 2, {}},
      {kBodyE, MakePacket(0x3508, {8, 1, 255}), 0, {}},
      {kBodyE, MakePacket(0x3D08, {8}), 0, {8, 1, 255}},
      {kBodyE, MakePacket(0x3D08, {9}), 2, {}},
      {kBodyE, MakePacket(0x3D00, {1}), 0, {1, 0}},
      {kBodyE, MakePacket(0x3500, {3, 7}), 2, {}},
      {kBodyE, MakePacket(0x3500, {3, 6}), 0, {}},
      {kBodyE, MakePacket(0x3D00, {3}), 0, {3, 6}},
      {kBodyE, MakePacket(0x3504, {16, 2}), 0, {}},
      {kBodyE, MakePacket(0x3D04, {16}), 0, {16, 2}},
      {kBodyE, MakePacket(0x3400, {8, -77}), 0, {}},
      {kBodyE, MakePacket(0x3C00, {8}), 0, {8, -77}},
      {kBodyE, MakePacket(0x3C00, {0}), 2, {}},
      {kBodyE, MakePacket(0x3404, {16, 5}), 0, {}},
      {kBodyE, MakePacket(0x3C04, {16}), 0, {16, 5}},
      {kBodyE, MakePacket(0x3408, {1, 221}), 0, {}},
      {kBodyE, MakePacket(0x3C08, {1}), 0, {1, 221}},
      {kBodyE, MakePacket(0x340C, {12, 30}), 0, {}},
      {kBodyE, MakePacket(0x3C0C, {12}), 0, {12, 30}},
      {kBodyE, MakePacket(0x340C, {17, 30}), 2, {}},
      {kBodyE, MakePacket(0x3410, {3}), 0, {}},
      {kBodyE, MakePacket(0x3C10), 0, {3}},
      {kBodyE, MakePacket(0x3414, {-1}), 0, {}},
      {kBodyE, MakePacket(0x3C14), 0, {-1}},
      {kBodyA, MakePacket(0x3400, {1, 1}), 1, {}},
      {kBodyA, MakePacket(0x3D10), 1, {}},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    // Set for each row because kBodyA refuses these commands with 1, as the last two rows show.
    s.ControllerType = st.body;
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    for (size_t i = 0; i < st.answer.size(); ++i) EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
  }
  EXPECT_EQ(s.Img(img::Extension_BoxWave + 4 * 15), 1);
  EXPECT_EQ(s.Img(img::Extension_BoxPulse + 4 * 15), 200);
  EXPECT_EQ(s.Img(24688), 0);  // output type of control line 1 untouched
  // The last rows left kBodyA behind, which would refuse the query below.
  s.ControllerType = kBodyE;
  // The same request with 7 was refused with 2 as a packet. Sent internally it skips the range
  // test, and the 7 replaces the 6 stored before.
  EXPECT_EQ(Internal(MakePacket(0x3500, {3, 7})), 0);
  EXPECT_EQ(Value(Exchange(MakePacket(0x3D00, {3})), 2), 7);
}

TEST_F(SimFamilyIoLines, PulseRaisesThenDropsTheLevels) {
  CKa7SimData& s = sim_.Store;
  std::vector<int32_t> seen;
  // The fake clock calls this function with the length of a wait, so the levels can be sampled in
  // the middle of the pulse. Two waits of 100 ms are expected, one after the raise and one after
  // the drop, which gives {1, 0}.
  s.Clock.UseFakeTime([&](int ms) {
    if (ms == 100) seen.push_back(s.Live(lv::rz::Control_BoxSignal));
  });
  // Sets the mask bit for the line first, since that mask limits which control-box levels can be
  // raised.
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3300, {0x01}))));
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3514, {0x01, 0}))));
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 0}));
  // Both level words must read 0 once the pulse is over.
  const Packet r = Exchange(MakePacket(0x3D14));
  EXPECT_EQ(Value(r, 1), 0);
  EXPECT_EQ(Value(r, 2), 0);
}

}  // namespace

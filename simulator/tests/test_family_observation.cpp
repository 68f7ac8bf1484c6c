// Observation settings per objective.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

class SimFamilyObservation : public NoLanFamilyTest {};

// The steps share one store and must stay in this order, because earlier requests decide later
// outcomes. The 0x6200 packet {3, 8, ...} is accepted first, but once 0x6100 has written the
// enables of position 3 the same packet is refused with 2.
TEST_F(SimFamilyObservation, SwitchesAndElementTables) {
  CKa7SimData& s = sim_.Store;
  s.ResetStatus();
  const struct {
    int body;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;
    // Eight counters make a group, so 48 + 2 * 8 + 4 = 68 is bit 4 of group 2, counted after the
    // first 48.
    int counter;  // change counter index one higher afterwards, -1 none
  } steps[] = {
      {kBodyE, MakePacket(0x6804), 0, {1}, -1},
      {kBodyE, MakePacket(0x6800), 0, {0}, -1},
      {kBodyE, MakePacket(0x600C, {5}), 0, {}, -1},
      {kBodyE, MakePacket(0x680C), 0, {5}, -1},
      {kBodyA, MakePacket(0x6004, {0}), 1, {}, -1},
      {kBodyA, MakePacket(0x6804), 1, {}, -1},
      {kBodyE, MakePacket(0x6004, {0}), 0, {}, 48 + 2 * 8 + 4},
      {kBodyE, MakePacket(0x6000, {1}), 0, {}, 48 + 2 * 8 + 0},
      {kBodyE, MakePacket(0x6800), 0, {1}, -1},
      {kBodyE, MakePacket(0x6200, {3, 8, 1, 1, 0, 0, 1, 1}), 0, {}, 48 + 2 * 8 + 1},
      {kBodyE, MakePacket(0x6100, {3, 1, 0, 0, 0, 0, 0, 0}), 0, {}, 48 + 2 * 8 + 0},
      {kBodyE, MakePacket(0x6200, {3, 8, 1, 1, 0, 0, 1, 1}), 2, {}, -1},
      {kBodyE, MakePacket(0x6200, {3, 5, 9, 1, 0, 0, 1, 1}), 0, {}, 48 + 2 * 8 + 1},
      {kBodyE, MakePacket(0x6A00, {3}), 0, {3, 5, 9, 1, 0, 0, 1, 1}, -1},
      {kBodyE, MakePacket(0x6100, {4, 0, 1, 0, 2, 0, 0, 0}), 2, {}, -1},
      {kBodyE, MakePacket(0x6100, {4, 0, 1, 0, 1, 0, 0, 1}), 0, {}, 48 + 2 * 8 + 0},
      {kBodyE, MakePacket(0x6900, {4}), 0, {4, 0, 1, 0, 1, 0, 0, 1}, -1},
      {kBodyE, MakePacket(0x6900, {7}), 2, {}, -1},
      {kBodyE, MakePacket(0x6100, {0, 0, 0, 0, 0, 0, 0, 0}), 2, {}, -1},
      {kBodyE, MakePacket(0x6200, {4, 0, 7, 0, 2, 0, 0, 8}), 2, {}, -1},
      {kBodyE, MakePacket(0x6200, {4, 0, 6, 0, 1, 0, 0, 7}), 0, {}, 48 + 2 * 8 + 1},
      {kBodyA, MakePacket(0x6A00, {4}), 1, {}, -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.body;
    // All 100 counters are copied before the exchange, so a step fails if it moves a wrong counter
    // as well as if it misses its own.
    int32_t counters[100];
    for (int i = 0; i < 100; ++i) counters[i] = s.Live(lv::ChangeCounters + 4 * i);
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    for (size_t i = 0; i < st.answer.size(); ++i) EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * i), counters[i] + (i == st.counter ? 1 : 0)) << what << " " << i;
  }
  // Enable table of element 0 and position table of element 6, entry 4.
  EXPECT_EQ(s.Img(3100 + 4 * 3), 1);
  EXPECT_EQ(s.Img(3132 + 64 * 6 + 4 * 4), 7);
}

// The set raises bit 1 in mask word 2, the same group and bit as counter 48 + 2 * 8 + 1, and
// reading the table back with 0x6A00 takes it down.
TEST_F(SimFamilyObservation, QueryClearsTheSecondGroupBit) {
  CKa7SimData& s = sim_.Store;
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x6200, {1, 1, 1, 1, 0, 0, 1, 1}))));
  EXPECT_NE(s.Live(lv::rz::Gr2ChangeMaskB + 4 * 2) & 0x2, 0);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x6A00, {1}))));
  EXPECT_EQ(s.Live(lv::rz::Gr2ChangeMaskB + 4 * 2) & 0x2, 0);
}

}  // namespace

// Unit behaviour switches, unit speeds and batch speeds of the E body.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Sends request packets to the simulator and checks the refusal code, the answered values and what
// the store holds afterwards. The tests of switches and speeds each walk a table whose rows run in
// order on one store, so a query row reads what an earlier set row left there and reordering rows
// breaks the expected answers. Both copy 100 change counters just before a request and compare
// them after it. The batch tests build their packets with SpeedRecords and watch the stored speeds
// instead, which also shows how far a refused batch got.
class SimFamilyUnitControl : public FamilyTest {};

// Live values that a step puts into the store before its request. One value off its normal 1 is
// enough to turn an accepted request into a refused one: 0x1D00 answers 2 with kAll but is refused
// with 1 when nosepiece is 2, and 0x1510 is refused with 5 when turret1Shutter is 0.
struct Units {
  int nosepiece, condenser, turret1Motor, turret1Shutter;
};
constexpr Units kAll{1, 1, 1, 1};

TEST_F(SimFamilyUnitControl, BehaviourSwitches) {
  CKa7SimData& s = sim_.Store;
  s.SetImg(img::Protocol_LAN, 0);
  const struct {
    int body;
    Units units;
    Packet request;
    int refusal;
    // Expected values from parameter 1 of the answer on; an empty list compares nothing.
    std::vector<int32_t> answer;
    // The index is group times 8 plus bit: 4 * 8 + 2 is counter 34, bit 2 of group 4. The mask 0x6
    // at the end of the test covers bits 1 and 2 of that same group, the two that the table's sets
    // count.
    int counter;  // change counter index that the step adds one to, -1 none
  } steps[] = {
      {kBodyE, kAll, MakePacket(0x1500, {2}), 0, {}, -1},
      {kBodyE, kAll, MakePacket(0x1D00), 0, {2}, -1},
      {kBodyE, kAll, MakePacket(0x1500, {3}), 2, {}, -1},
      {kBodyE, {2, 1, 1, 1}, MakePacket(0x1508, {1}), 1, {}, -1},
      {kBodyE, {2, 1, 1, 1}, MakePacket(0x1D00), 1, {}, -1},
      {kBodyE, {1, 1, 1, 0}, MakePacket(0x1510, {1}), 5, {}, -1},
      {kBodyE, {1, 1, 0, 1}, MakePacket(0x1D10), 5, {}, -1},
      {kBodyE, kAll, MakePacket(0x1510, {1}), 0, {}, 4 * 8 + 2},
      {kBodyE, kAll, MakePacket(0x1D10), 0, {1}, -1},
      {kBodyA, kAll, MakePacket(0x1504, {1}), 1, {}, -1},
      {kBodyE, kAll, MakePacket(0x1504, {1}), 0, {}, -1},
      {kBodyE, kAll, MakePacket(0x1D04), 0, {1}, -1},
      {kBodyE, kAll, MakePacket(0x1504, {2}), 2, {}, -1},
      {kBodyE, {1, 2, 1, 1}, MakePacket(0x150C, {1}), 1, {}, -1},
      {kBodyE, kAll, MakePacket(0x150C, {1}), 0, {}, 4 * 8 + 1},
      {kBodyE, kAll, MakePacket(0x1D0C), 0, {1}, -1},
      {kBodyE, kAll, MakePacket(0x1514, {0}), 5, {}, -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    // Body and units are written again for each row, so a unit changed for one row is back to its
    // own value in the next.
    s.ControllerType = st.body;
    s.SetLive(lv::acc::Nosepiece, st.units.nosepiece);
    s.SetLive(lv::acc::Condenser, st.units.condenser);
    s.SetLive(lv::acc::Turret1_Motorized, st.units.turret1Motor);
    s.SetLive(lv::acc::Turret1_Shutter, st.units.turret1Shutter);
    // Turret 2 has its motor but no shutter throughout; under this setting the last row, 0x1514,
    // expects refusal 5.
    s.SetLive(lv::acc::Turret2_Motorized, 1);
    s.SetLive(lv::acc::Turret2_Shutter, 0);
    int32_t counters[100];
    // Copied after the units are set, so that only changes made by the exchange itself are
    // compared.
    for (int i = 0; i < 100; ++i) counters[i] = s.Live(lv::ChangeCounters + 4 * i);
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    for (size_t i = 0; i < st.answer.size(); ++i) EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
    // A counter of -1 matches no index, so all 100 counters have to stand still. This also holds
    // refused requests to leaving no trace here.
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * i), counters[i] + (i == st.counter ? 1 : 0)) << what << " " << i;
  }
  // The query clears the bit that the set marked.
  EXPECT_EQ(s.Live(lv::ChangeMaskB + 4 * 4) & 0x6, 0);
}

TEST_F(SimFamilyUnitControl, SpeedsAndCustomSpeedTables) {
  CKa7SimData& s = sim_.Store;
  s.SetImg(img::Protocol_LAN, 0);
  // Entries run from 0 to 9: index 9 is taken, while 10 and -1 are refused with 2. A query answers
  // the index first and then the six values. Entry 0 is filled through 0x1714 and 0x1718 with
  // different numbers before either is read back, so a mix-up of the two tables would show.
  const struct {
    int body;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;
    int counter;
  } steps[] = {
      {kBodyE, MakePacket(0x1710, {3, 1, 2, 3, 4, 5, 6}), 0, {}, 5 * 8 + 0},
      {kBodyE, MakePacket(0x1F10, {3}), 0, {3, 1, 2, 3, 4, 5, 6}, -1},
      {kBodyE, MakePacket(0x1F10, {4}), 0, {4}, -1},
      {kBodyE, MakePacket(0x170C, {10, 1}), 2, {}, -1},
      {kBodyE, MakePacket(0x1F0C, {-1}), 2, {}, -1},
      {kBodyE, MakePacket(0x170C, {9, -7, 0, 0, 0, 0, 8}), 0, {}, 5 * 8 + 2},
      {kBodyE, MakePacket(0x1F0C, {9}), 0, {9, -7, 0, 0, 0, 0, 8}, -1},
      {kBodyE, MakePacket(0x1714, {0, 11, 12, 13, 14, 15, 16}), 0, {}, 5 * 8 + 1},
      {kBodyE, MakePacket(0x1718, {0, 21, 22, 23, 24, 25, 26}), 0, {}, -1},
      {kBodyE, MakePacket(0x1F18, {0}), 0, {0, 21, 22, 23, 24, 25, 26}, -1},
      {kBodyE, MakePacket(0x1F14, {0}), 0, {0, 11, 12, 13, 14, 15, 16}, -1},
      {kBodyE, MakePacket(0x1704, {1}), 0, {}, -1},
      {kBodyE, MakePacket(0x1F04), 0, {1}, -1},
      {kBodyE, MakePacket(0x1708, {2}), 2, {}, -1},
      {kBodyE, MakePacket(0x1700, {1}), 0, {}, -1},
      {kBodyE, MakePacket(0x1F00), 0, {1}, -1},
      {kBodyA, MakePacket(0x1704, {1}), 1, {}, -1},
      {kBodyA, MakePacket(0x1F04), 1, {}, -1},
      {kBodyA, MakePacket(0x1F10, {3}), 1, {}, -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.body;
    int32_t counters[100];
    for (int i = 0; i < 100; ++i) counters[i] = s.Live(lv::ChangeCounters + 4 * i);
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    for (size_t i = 0; i < st.answer.size(); ++i) EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * i), counters[i] + (i == st.counter ? 1 : 0)) << what << " " << i;
  }
  // Column by column: parameter 2 of entry 3 of the X table.
  EXPECT_EQ(s.Img(img::XSpeedTable + 40 + 12), 2);
}

// Builds a 0x17FF request from records of nine bytes that start at byte 6: the unit byte, then
// speed and tolerance as four bytes each, highest byte first. The second record thus starts at
// byte 15 and the third at 24. The list has to fit the packet.
Packet SpeedRecords(std::initializer_list<std::tuple<uint8_t, int32_t, int32_t>> records) {
  Packet p = MakePacket(0x17FF);
  int at = 6;
  for (const auto& [unit, speed, tolerance] : records) {
    p[at] = unit;
    for (int i = 0; i < 4; ++i) {
      // The cast to unsigned comes before the shift, so a negative number is split into its plain
      // bit pattern. Speed 19 becomes 0, 0, 0, 19.
      p[at + 1 + i] = static_cast<uint8_t>(static_cast<uint32_t>(speed) >> (24 - 8 * i));
      p[at + 5 + i] = static_cast<uint8_t>(static_cast<uint32_t>(tolerance) >> (24 - 8 * i));
    }
    at += 9;
  }
  return p;
}

TEST_F(SimFamilyUnitControl, BatchSpeeds) {
  CKa7SimData& s = sim_.Store;
  // Records take effect one after the other, and a refusal does not undo those before it: in the
  // third row Y becomes 7 although the 10 for 0xD8 is refused. Z speed 20, tolerance 10 and TIRF
  // speed 10 are the first values refused. Unit byte 0 ends the list, which is why X stays 19 in
  // the last row.
  const struct {
    int body;
    Packet request;
    int refusal;
    int32_t zSpeed, zTolerance, xSpeed, ySpeed, tirf1X, tirf3Y;  // afterwards
  } steps[] = {
      {kBodyA, SpeedRecords({{0xA0, 5, 2}}), 1, 0, 0, 0, 0, 0, 0},
      {kBodyE, SpeedRecords({{0xA0, 5, 2}, {0xA8, 19, 9}, {0xDD, 9, 0}}), 0, 5, 2, 19, 0, 0, 9},
      {kBodyE, SpeedRecords({{0xAC, 7, 1}, {0xD8, 10, 0}}), 2, 5, 2, 19, 7, 0, 9},
      {kBodyE, SpeedRecords({{0xD8, 3, 0}, {0xA0, 20, 0}}), 2, 5, 2, 19, 7, 3, 9},
      {kBodyE, SpeedRecords({{0xA0, 4, 10}}), 2, 5, 2, 19, 7, 3, 9},
      {kBodyE, SpeedRecords({{0xB0, 4, 1}}), 2, 5, 2, 19, 7, 3, 9},
      {kBodyE, SpeedRecords({{0xA0, 6, 3}, {0, 1, 1}, {0xA8, 1, 1}}), 0, 6, 3, 19, 7, 3, 9},
  };
  // The first row is refused and expects zeros, so the watched fields need a known start.
  s.SetImg(img::ZStage_Speed, 0);
  s.SetImg(img::ZStage_Tolerance, 0);
  s.SetImg(img::XStage_Speed, 0);
  s.SetImg(img::YStage_Speed, 0);
  // TIRF fields lie four bytes apart from 2864 for unit byte 0xD8 on; 0xDD is five further, at
  // 2884.
  s.SetImg(2864, 0);
  s.SetImg(2884, 0);
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.body;
    EXPECT_EQ(Refusal(Exchange(st.request)), st.refusal) << what;
    EXPECT_EQ(s.Img(img::ZStage_Speed), st.zSpeed) << what;
    EXPECT_EQ(s.Img(img::ZStage_Tolerance), st.zTolerance) << what;
    EXPECT_EQ(s.Img(img::XStage_Speed), st.xSpeed) << what;
    EXPECT_EQ(s.Img(img::YStage_Speed), st.ySpeed) << what;
    EXPECT_EQ(s.Img(2864), st.tirf1X) << what;
    EXPECT_EQ(s.Img(2884), st.tirf3Y) << what;
  }
}

// Requests from inside the library skip the range tests, but not the unit test.
TEST_F(SimFamilyUnitControl, BatchSpeedsFromInside) {
  CKa7SimData& s = sim_.Store;
  s.ControllerType = kBodyE;
  const struct {
    const char* what;
    Packet request;
    int refusal;
    // Image field to compare, or -1 where the request is refused and no field is looked at.
    int field;
    int32_t value;  // afterwards
  } cases[] = {
      {"TIRF speed 12", SpeedRecords({{0xD9, 12, 0}}), 0, 2868, 12},
      {"Z speed 25, tolerance 12", SpeedRecords({{0xA0, 25, 12}}), 0, img::ZStage_Tolerance, 12},
      {"unit byte 80", SpeedRecords({{0x80, 1, 1}}), 2, -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Internal(c.request), c.refusal) << c.what;
    if (c.field >= 0) {
      EXPECT_EQ(s.Img(c.field), c.value) << c.what;
    }
  }
  // The same TIRF speed from outside is refused.
  EXPECT_EQ(Refusal(Exchange(SpeedRecords({{0xD9, 12, 0}}))), 2);
}

}  // namespace

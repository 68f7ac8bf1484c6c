// Observation-mode presets: enable flags, names, values and taking the positions.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Checks the eight-step family of observation-mode preset requests: enable flags, names, stored
// values, taking the current positions and recalling them. Small builders lay out the packets, the
// first table then sends them and compares the 46 answer bytes and the change counters. The taking
// test fills a preset from the live fields with 0x42FF and reads it back by query. The recall test
// stores positions, moves the units away, recalls the preset and uses the fake clock to see in
// which order they move.
class SimFamilyModePresets : public NoLanFamilyTest {};

using Bytes = std::vector<uint8_t>;

// Writes unit and value bytes in turn from byte 6 on. There is no bounds check, so the list has to
// fit the packet.
Packet Pairs(int code, std::initializer_list<std::pair<uint8_t, uint8_t>> pairs) {
  Packet p = MakePacket(code);
  int at = 6;
  for (const auto& [u, v] : pairs) {
    p[at++] = u;
    p[at++] = v;
  }
  return p;
}

// A record takes five bytes: the unit byte, then the value with its highest byte first. {0x98, 7}
// becomes 98 00 00 00 07. The cast to unsigned makes a negative value shift as its bit pattern, so
// -20 gives FF FF FF EC.
Packet Records(int code, std::initializer_list<std::pair<uint8_t, int32_t>> records) {
  Packet p = MakePacket(code);
  int at = 6;
  for (const auto& [u, v] : records) {
    p[at] = u;
    const auto x = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[at + 1 + i] = static_cast<uint8_t>(x >> (24 - 8 * i));
    at += 5;
  }
  return p;
}

// Builds the same layout as Records without the packet head, for comparing with answer bytes from
// 6 on. The two must be changed together.
Bytes RecordBytes(std::initializer_list<std::pair<uint8_t, int32_t>> records) {
  Bytes b;
  for (const auto& [u, v] : records) {
    b.push_back(u);
    const auto x = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(x >> (24 - 8 * i)));
  }
  return b;
}

// Copies at most 14 characters and stops at the end of a shorter text. "Fluorescence 2" has
// exactly 14 and so fills the name field.
Packet Name(int code, const char* text) {
  Packet p = MakePacket(code);
  for (int i = 0; i < 14 && text[i]; ++i) p[6 + i] = static_cast<uint8_t>(text[i]);
  return p;
}

TEST_F(SimFamilyModePresets, ListsNamesAndValues) {
  CKa7SimData& s = sim_.Store;
  s.SetDefaults();
  // Nine records of five bytes fill bytes 6 to 50, which leaves byte 51 as the place of a tenth
  // unit byte.
  Packet tenRecords = Records(0x4211, {{0x80, 1}, {0x88, 2}, {0x8C, 3}, {0x90, 4}, {0x94, 5}, {0x95, 6}, {0x98, 7},
                                       {0xB0, 8}, {0xB1, 9}});
  tenRecords[51] = 0xC0;  // a tenth record would start here: never read
  Packet askTen = MakePacket(0x4A11);
  for (int i = 0; i < 10; ++i) askTen[6 + 5 * i] = static_cast<uint8_t>(0x80 + i);
  // The last digit of the code picks the preset, and the counter index follows it from 0: 0x4103
  // raises 48 + 2, and 0x4202 raises 48 + 8 + 1. Names, values and 0x4224 share the second group
  // of eight. Later rows read what earlier ones stored; preset 2 was not written, so 0x4A12
  // answers its defaults. The 7 of 0x4224 is read back as 1.
  const struct {
    int body;
    Packet request;
    int refusal;
    Bytes data;    // answer bytes from 6
    int counter;   // change counter index one higher afterwards, -1 none
  } steps[] = {
      {kBodyE, MakePacket(0x4A01), 0, {'M', 'D', '1', ' '}, -1},
      {kBodyA, Pairs(0x4101, {{0x80, 1}, {0xA0, 0}}), 0, {}, 48 + 0},
      {kBodyA, Pairs(0x4901, {{0x80, 0}, {0xA0, 0}, {0x88, 0}}), 0, {0x80, 1, 0xA0, 0, 0x88, 0}, -1},
      {kBodyE, Pairs(0x4103, {}), 0, {}, 48 + 2},
      {kBodyE, Name(0x4202, "Fluorescence 2"), 0, {}, 48 + 8 + 1},
      {kBodyE, MakePacket(0x4A02), 0, {'F', 'l', 'u', 'o', 'r', 'e', 's', 'c', 'e', 'n', 'c', 'e', ' ', '2'}, -1},
      {kBodyE, tenRecords, 0, {}, 48 + 8 + 0},
      {kBodyE, Records(0x4A11, {{0x98, 0}, {0xA0, 0}}), 0, RecordBytes({{0x98, 7}, {0xA0, 0}}), -1},
      {kBodyE, Records(0x4A12, {{0x80, 0}, {0xB0, 0}, {0xA0, 0}}), 0, RecordBytes({{0x80, 1}, {0xB0, 2}, {0xA0, 0}}),
       -1},
      {kBodyE, MakePacket(0x4224, {7}), 0, {}, 48 + 8 + 3},
      {kBodyE, MakePacket(0x4A24), 0, {0, 0, 0, 1}, -1},
      {kBodyE, MakePacket(0x42FF, {9}), 2, {}, -1},
      {kBodyE, MakePacket(0x42FF, {0}), 2, {}, -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.body;
    int32_t counters[100];
    for (int i = 0; i < 100; ++i) counters[i] = s.Live(lv::ChangeCounters + 4 * i);
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    if (st.refusal == 0) {
      // Bytes past the expected data must be 0, so a stray extra record in the answer is caught
      // too.
      for (size_t i = 0; i < 46; ++i) EXPECT_EQ(r[6 + i], i < st.data.size() ? st.data[i] : 0) << what << " " << i;
    }
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * i), counters[i] + (i == st.counter ? 1 : 0)) << what << " " << i;
  }
  // A preset's block is 1024 bytes, 256 fields of four bytes indexed by the unit byte. Preset 1
  // begins at 1024 * 1, not at 0.
  EXPECT_EQ(s.Img(img::ModePresetValues + 1024 * 1 + 4 * 0xB1), 9);
  EXPECT_EQ(s.Img(img::ModePresetValues + 1024 * 1 + 4 * 0xC0), 1);  // its default: no tenth record
  EXPECT_EQ(s.Img(img::ModePresetEnables + 1024 * 1 + 4 * 0x80), 1);
  // Ten unit bytes asked: nine records answered, bytes 51 on as the standard answer has them.
  const Packet r = Exchange(askTen);
  ASSERT_TRUE(Accepted(r));
  EXPECT_EQ(r[6], 0x80);
  EXPECT_EQ(r[6 + 4], 1);
  // The ninth record starts at 6 + 40 = 46. The tenth unit byte asked, 0x89, stood at byte 51,
  // where the answer must have 0.
  EXPECT_EQ(r[6 + 5 * 8], 0x88);
  EXPECT_EQ(r[51], 0);
}

TEST_F(SimFamilyModePresets, TakingThePositions) {
  CKa7SimData& s = sim_.Store;
  s.ControllerType = kBodyA;
  // The nosepiece is taken from its target field, but Z from its position: the expected value is
  // 123456, not the target 999.
  s.SetLive(lv::st::NosepieceTarget, 4);
  s.SetLive(lv::st::ZStage_Pos, 123456);
  s.SetLive(lv::st::ZStage_Target, 999);
  s.SetLive(lv::rz::ZLK_Offset, -20);
  s.SetImg(img::ModePresetEnables + 1024 * 3 + 4 * 0x33, 7);  // another unit byte: left alone
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x42FF, {3}))));
  const Packet r = Exchange(Records(0x4A13, {{0x80, 0}, {0xA0, 0}, {0xC9, 0}}));
  for (const auto& [at, unit, value] : {std::tuple{6, 0x80, 4}, std::tuple{11, 0xA0, 123456}, std::tuple{16, 0xC9, -20}}) {
    EXPECT_EQ(r[at], unit);
    EXPECT_EQ(static_cast<int32_t>(r[at + 1] << 24 | r[at + 2] << 16 | r[at + 3] << 8 | r[at + 4]), value) << unit;
  }
  // The flags stand in the odd bytes: 7 for 0x80, 9 for 0xCA, 11 for 0x33 and 13 for 0x81. Taking
  // sets the first two to 1 and leaves the 7 written above.
  const Packet e = Exchange(Pairs(0x4903, {{0x80, 0}, {0xCA, 0}, {0x33, 0}, {0x81, 0}}));
  EXPECT_EQ(e[7], 1);
  EXPECT_EQ(e[9], 1);
  EXPECT_EQ(e[11], 7);
  EXPECT_EQ(e[13], 0);
}

TEST_F(SimFamilyModePresets, RecallReplaysTheTakenPositions) {
  CKa7SimData& s = sim_.Store;
  s.SetDefaults();
  s.ResetStatus();
  std::vector<int> order;  // units in the order the recall moves them
  // A unit is noted at each pause that finds its flag up, so it can appear several times; the
  // checks therefore use the first and last entry, not the whole list.
  s.Clock.UseFakeTime([&](int) {
    if (s.Live(lv::st::Moving_Nosepiece)) order.push_back(0x80);
    if (s.Live(lv::st::Moving_ZStage)) order.push_back(0xA0);
  });
  s.ControllerType = kBodyA;
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x4001, {1}))), 1);
  EXPECT_TRUE(Accepted(Exchange(Pairs(0x4101, {{0x80, 1}}))));
  s.ControllerType = kBodyE;
  // Nothing enabled: answered, nothing moved.
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0x4002, {1}))));
  EXPECT_TRUE(order.empty());

  s.SetLive(lv::st::Nosepiece_Pos, 2);
  s.SetLive(lv::st::NosepieceTarget, 2);
  s.SetLive(lv::st::ZStage_Pos, 300000);
  s.SetLive(lv::st::ZStage_Target, 300000);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x42FF, {3}))));
  // Move the nosepiece and Z away, then recall preset 3 from the window.
  s.SetLive(lv::st::Nosepiece_Pos, 5);
  s.SetLive(lv::st::NosepieceTarget, 5);
  // Z is put 200000 away from the stored 300000. A short Z move runs without a pause and would
  // leave no entry in order.
  s.SetLive(lv::st::ZStage_Pos, 100000);
  s.SetLive(lv::st::ZStage_Target, 100000);
  for (int i = 0; i < 6; ++i) s.SetImg(img::ZStage_EscapeSetting + 4 * i, 0);
  EXPECT_EQ(sim_.RunCommand(0x4003, 1, 0), 0);
  EXPECT_EQ(s.Live(lv::st::Nosepiece_Pos), 2);
  EXPECT_EQ(s.Live(lv::st::ZStage_Target), 300000);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), 0x80);  // the nosepiece first
  EXPECT_EQ(order.back(), 0xA0);

  // A stored value that a unit refuses leaves that unit; the others still move.
  ASSERT_TRUE(Accepted(Exchange(Records(0x4214, {{0x88, 9}, {0x98, 3}}))));
  ASSERT_TRUE(Accepted(Exchange(Pairs(0x4104, {{0x88, 1}, {0x98, 1}}))));
  s.SetLive(lv::st::Condenser_Pos, 1);
  s.SetLive(lv::st::LightPath_Pos, 1);
  EXPECT_TRUE(Accepted(Exchange(MakePacket(0x4004, {1}))));
  EXPECT_EQ(s.Live(lv::st::Condenser_Pos), 1);
  EXPECT_EQ(s.Live(lv::st::LightPath_Pos), 3);
}

}  // namespace

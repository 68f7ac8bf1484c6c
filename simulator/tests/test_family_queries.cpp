// The query families a control program walks through at connection: firmware
// versions, change counter pages, network settings, equipment and the codes
// acknowledged without effect; and the connection walk itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

class SimFamilyQueries : public FamilyTest {
 protected:
  void SetUp() override {
    FamilyTest::SetUp();
    sim_.Store.LoadSettings();  // fills the unit version defaults
  }
};

using Bytes = std::vector<uint8_t>;

// Gives a field of exactly n bytes: shorter text is filled up with zeros, longer text is cut and
// then has no terminator. Text("V1.80", 6) is five characters and one zero.
Bytes Text(const char* s, size_t n) {
  Bytes b(n, 0);
  for (size_t i = 0; i < n && s[i]; ++i) b[i] = static_cast<uint8_t>(s[i]);
  return b;
}

// Answer bytes from 6 on, as many as expected; the rest of the data bytes must be zero.
void ExpectData(const Packet& r, const Bytes& expected, const std::string& what) {
  // The 46 data bytes are packet bytes 6 to 51. Expected bytes past the 46th would never be
  // compared, so an expectation must not be longer than that.
  for (size_t i = 0; i < 46; ++i) {
    const uint8_t want = i < expected.size() ? expected[i] : 0;
    EXPECT_EQ(r[6 + i], want) << what << " byte " << 6 + i;
  }
}

// An empty data list with refusal 0 still checks something: the request must be accepted and its
// data bytes must all be zero. The body type matters as well as the code, as 0x0810 with part 18
// is answered on the E body and refused with 1 on the A body.
TEST_F(SimFamilyQueries, FirmwareVersions) {
  const struct {
    int body;
    int code;
    int32_t part;
    int refusal;
    Bytes data;
  } cases[] = {
      {kBodyE, 0x0800, 1, 0, Text("V1.80", 6)},
      {kBodyE, 0x0800, 0, 0, Text("V1.80", 6)},
      {kBodyE, 0x0810, 17, 0, {0x56, 0x21}},
      {kBodyE, 0x0800, 18, 0, {0x56, 0x12}},
      {kBodyE, 0x0804, 0, 0, {0x1F, 0xF0}},
      {kBodyE, 0x0884, 0, 0, {0x8F, 0xF0}},
      {kBodyE, 0x0880, 17, 0, {}},
      {kBodyE, 0x0808, 2, 0, {}},
      {kBodyE, 0x0808, 1, 0, Text("CPU_0001", 10)},
      {kBodyE, 0x0814, 17, 0, Text("SIM_CTL_02", 10)},
      {kBodyE, 0x0814, 18, 0, Text("SIM_HNK_02", 10)},
      {kBodyE, 0x0818, 17, 0, Text("FPGACTL2", 8)},
      {kBodyE, 0x0888, 18, 0, {}},
      {kBodyA, 0x0810, 18, 1, {}},
      {kBodyA, 0x0810, 1, 0, Text("V1.80", 6)},
      {kBodyA, 0x0820, 0, 1, {}},
      {kBodyE, 0x0824, 0, 5, {}},
  };
  for (const auto& c : cases) {
    sim_.Store.ControllerType = c.body;
    const Packet r = Exchange(MakePacket(c.code, {c.part}));
    const std::string what = "code " + std::to_string(c.code) + " part " + std::to_string(c.part);
    EXPECT_EQ(Refusal(r), c.refusal) << what;
    // The data of a refused request is not compared, so the empty lists in those rows say nothing
    // about it.
    if (c.refusal == 0) {
      EXPECT_TRUE(Accepted(r)) << what;
      ExpectData(r, c.data, what);
    }
  }
}

// The version can be read only while the shared block is open. The block is therefore opened
// before the unit is marked as fitted, and a failure to open it ends the test at once instead of
// showing up as a wrong version.
TEST_F(SimFamilyQueries, FirmwareOfTheLedUnit) {
  ASSERT_GE(sim_.Store.Brisa.OpenSharedMemory(), 0);
  sim_.Store.SetLive(lv::acc::Brisa, 1);
  const Packet r = Exchange(MakePacket(0x0820));
  ASSERT_TRUE(Accepted(r));
  ExpectData(r, Text("V2.10", 6), "0820");
  sim_.Store.Brisa.CloseSharedMemory();
  // The block gone, nothing is read and nothing answered as if it were.
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x0828))), 5);
}

// A page is its number in four bytes followed by 40 one-byte counters. Page 1 holds counters 0 to
// 39, so group 5 bit 0, which is 5 * 8 + 0 = 40, comes first on page 2. Pages 0 and 3 are refused
// with 2.
TEST_F(SimFamilyQueries, ChangeCounterPages) {
  Packet ramp = MakePacket(0x0400, {1});
  for (int i = 0; i < 40; ++i) ramp[10 + i] = static_cast<uint8_t>(i);
  Packet high = MakePacket(0x0400, {2});
  // Starting at the highest byte value shows the wrap: the first mark turns 255 into 0 and the
  // second turns 0 into 1. The steps depend on each other and cannot be reordered.
  high[10] = 255;
  Bytes rampAnswer{0, 0, 0, 1};
  for (int i = 0; i < 40; ++i) rampAnswer.push_back(static_cast<uint8_t>(i));
  const struct {
    Packet request;
    int markGroup;  // -1: none; first-group group 5 bit 0 is the first counter of page 2
    int refusal;
    Bytes data;
  } steps[] = {
      {ramp, -1, 0, {}},
      {MakePacket(0x0C00, {1}), -1, 0, rampAnswer},
      {high, -1, 0, {}},
      {MakePacket(0x0C00, {2}), -1, 0, {0, 0, 0, 2, 255}},
      {MakePacket(0x0C00, {2}), 5, 0, {0, 0, 0, 2, 0}},
      {MakePacket(0x0C00, {2}), 5, 0, {0, 0, 0, 2, 1}},
      {MakePacket(0x0C00, {3}), -1, 2, {}},
      {MakePacket(0x0400, {0}), -1, 2, {}},
  };
  int n = 0;
  for (const auto& s : steps) {
    // The mark is made before the exchange, so the answer of the same step must already contain
    // it.
    if (s.markGroup >= 0) sim_.Store.MarkChangedGr1(s.markGroup, 0, false);
    const Packet r = Exchange(s.request);
    const std::string what = "step " + std::to_string(n++);
    EXPECT_EQ(Refusal(r), s.refusal) << what;
    if (s.refusal == 0) ExpectData(r, s.data, what);
  }
}

// Writes 16-bit values, high byte first, from byte 6 on, unlike the four-byte parameters of
// MakePacket. 192 becomes 0x00 0xC0. There is no check against the end of the packet; 23 words
// fill the data bytes.
Packet Words(int code, std::initializer_list<uint16_t> words) {
  Packet p = MakePacket(code);
  int at = 6;
  for (uint16_t v : words) {
    p[at++] = static_cast<uint8_t>(v >> 8);
    p[at++] = static_cast<uint8_t>(v);
  }
  return p;
}

TEST_F(SimFamilyQueries, NetworkSettings) {
  Packet serial = MakePacket(0x5024);
  const char* text = "KA7-SIM-02-07X";  // 14 characters: the 14th is not taken
  for (int i = 0; i < 14; ++i) serial[6 + i] = static_cast<uint8_t>(text[i]);
  const struct {
    int body;
    Packet request;
    int refusal;
    Bytes data;
  } steps[] = {
      {kBodyA, Words(0x5000, {192, 168, 0, 10}), 0, {}},
      {kBodyA, MakePacket(0x5800), 0, {0, 0xC0, 0, 0xA8, 0, 0, 0, 0x0A}},
      {kBodyA, MakePacket(0x5840), 0, {0, 0xC0, 0, 0xA8, 0, 0, 0, 0x0A}},
      {kBodyE, Words(0x5000, {192, 168, 256, 10}), 2, {}},
      {kBodyE, MakePacket(0x5800), 0, {0, 0xC0, 0, 0xA8, 0, 0, 0, 0x0A}},
      {kBodyE, Words(0x5010, {1, 2, 3, 4, 5, 6, 7, 8}), 0, {}},
      {kBodyE, MakePacket(0x5810), 0, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {kBodyE, Words(0x5014, {64}), 0, {}},
      {kBodyE, MakePacket(0x5854), 0, {0, 64, 0, 0}},
      {kBodyE, Words(0x5018, {2}), 2, {}},
      {kBodyE, Words(0x5018, {1}), 0, {}},
      {kBodyE, MakePacket(0x5818), 0, {0, 1}},
      {kBodyE, Words(0x5020, {0, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}), 0, {}},
      {kBodyE, MakePacket(0x5820), 0, {0, 0, 0, 0x1B, 0, 0x2C, 0, 0x3D, 0, 0x4E, 0, 0x5F}},
      {kBodyE, Words(0x5028, {1, 2, 3, 4, 5, 300}), 2, {}},
      {kBodyE, MakePacket(0x5828), 0, {}},
      {kBodyE, Words(0x50FF, {1}), 0, {}},
      {kBodyE, MakePacket(0x58FF), 0, {0, 1}},
      {kBodyE, serial, 0, {}},
      {kBodyE, MakePacket(0x5824), 0, Text("KA7-SIM-02-07", 13)},
  };
  int n = 0;
  for (const auto& s : steps) {
    sim_.Store.ControllerType = s.body;
    const Packet r = Exchange(s.request);
    const std::string what = "step " + std::to_string(n++);
    EXPECT_EQ(Refusal(r), s.refusal) << what;
    if (s.refusal == 0) ExpectData(r, s.data, what);
  }
  uint8_t field[64];
  // The query answer ends after 46 data bytes, so the stored field is read directly to see all 64.
  // Byte 13 would hold the X if the 14th character had been taken.
  sim_.Store.ImgBytes(img::Board_No, field, sizeof field);
  for (int i = 13; i < 64; ++i) EXPECT_EQ(field[i], 0) << i;
}

// Packs groups of 11 bytes from byte 6 on: two for the slot number, high byte first, eight for the
// code and one left at zero. Group k starts at 6 + 11 * k, so four groups end at byte 49 and a
// fifth runs beyond the data bytes.
Packet Groups(std::initializer_list<std::pair<int, const char*>> groups) {
  Packet p = MakePacket(0x1000);
  int at = 6;
  for (const auto& [slot, code] : groups) {
    p[at] = static_cast<uint8_t>(slot >> 8);
    p[at + 1] = static_cast<uint8_t>(slot);
    for (int i = 0; i < 8 && code[i]; ++i) p[at + 2 + i] = static_cast<uint8_t>(code[i]);
    at += 11;
  }
  return p;
}

// Builds one group as the answer to 0x1800 carries it, in the same 11-byte layout that Groups
// sends.
Bytes Group(int slot, const char* code) {
  Bytes b{static_cast<uint8_t>(slot >> 8), static_cast<uint8_t>(slot)};
  const Bytes t = Text(code, 8);
  b.insert(b.end(), t.begin(), t.end());
  b.push_back(0);
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// High byte first, like the packet parameters. The conversion to unsigned keeps the shifts well
// defined for negative values: Int(-4960) is FF FF EC A0.
Bytes Int(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
          static_cast<uint8_t>(u)};
}

// Slot 0 ends a list, for sets as well as queries: NOT, sent after it for slot 7, is not stored,
// and a query for {0, 3} brings no group at all. A slot above 100 refuses the request with 2, but
// groups ahead of it are already stored, which is why CND-A is found in slot 3 after the refused
// set.
TEST_F(SimFamilyQueries, Equipment) {
  // An empty slot is answered as eight spaces, not zeros, so Text("", 8) would not match here.
  const char* kBlank = "        ";  // an empty slot as the settings file leaves it
  // These live values are the starting point of the 0x1004 steps. The first request moves the
  // first answered value to 2 and the next one back to 1, while the second value stays 0
  // throughout.
  sim_.Store.SetLive(lv::acc::Turret1, 1);
  sim_.Store.SetLive(lv::acc::Turret2, 0);
  sim_.Store.SetLive(lv::acc::Dia_LED, 1);
  const struct {
    int body;
    Packet request;
    int refusal;
    Bytes data;
  } steps[] = {
      {kBodyE, Groups({{5, "OBJ40X"}, {0, "LOST"}, {7, "NOT"}}), 0, {}},
      {kBodyE, Words(0x1800, {5, 7}), 0, Join({Group(5, "OBJ40X"), Group(7, kBlank)})},
      {kBodyE, Groups({{3, "CND-A"}, {101, "BAD"}}), 2, {}},
      {kBodyE, Words(0x1800, {3, 7}), 0, Join({Group(3, "CND-A"), Group(7, kBlank)})},
      {kBodyE, Words(0x1800, {0, 3}), 0, {}},
      {kBodyE, Words(0x1800, {3, 0x7FFF}), 2, {}},
      {kBodyE, Words(0x1800, {98, 100, 99}), 0, Join({Group(98, kBlank), Group(100, kBlank), Group(99, kBlank)})},
      {kBodyA, MakePacket(0x1004), 0, {}},
      {kBodyA, MakePacket(0x1804), 0, Join({Int(2), Int(0)})},
      {kBodyA, MakePacket(0x1004), 0, {}},
      {kBodyA, MakePacket(0x1804), 0, Join({Int(1), Int(0)})},
      {kBodyE, MakePacket(0x100C, {2}), 0, {}},
      {kBodyE, MakePacket(0x180C), 0, Int(2)},
      {kBodyE, MakePacket(0x100C, {1}), 0, {}},
      {kBodyE, MakePacket(0x180C), 0, Int(1)},
      {kBodyE, MakePacket(0x100C, {0}), 0, {}},
      {kBodyE, MakePacket(0x180C), 0, Int(1)},
      {kBodyE, MakePacket(0x100C, {3}), 2, {}},
      {kBodyE, MakePacket(0x1010, {3}), 0, {}},
      {kBodyE, MakePacket(0x1810), 0, Int(3)},
      {kBodyE, MakePacket(0x1014, {4}), 2, {}},
      {kBodyA, MakePacket(0x1010, {1}), 1, {}},
      {kBodyA, MakePacket(0x1814), 1, {}},
      {kBodyE, MakePacket(0x1810), 0, Int(3)},
  };
  int n = 0;
  for (const auto& s : steps) {
    sim_.Store.ControllerType = s.body;
    const Packet r = Exchange(s.request);
    const std::string what = "step " + std::to_string(n++);
    EXPECT_EQ(Refusal(r), s.refusal) << what;
    if (s.refusal == 0) ExpectData(r, s.data, what);
  }
}

// Only four groups fit whole into the data bytes. The fifth starts at 6 + 4 * 11 = 50, so its slot
// number takes bytes 50 and 51 and its characters have no room. Writing them anyway would run over
// the bytes behind the data, which the sequence check guards.
TEST_F(SimFamilyQueries, FifthEquipmentGroupLeavesTheIdAndSequenceAlone) {
  Exchange(Groups({{1, "AAAAAAAA"}, {2, "BBBBBBBB"}, {3, "CCCCCCCC"}, {4, "DDDDDDDD"}, {5, "EEEEEEEE"}}));
  const Packet r = Exchange(Words(0x1800, {1, 2, 3, 4, 5}));
  ASSERT_TRUE(Accepted(r));
  // The second group starts at byte 17, and its text follows the two slot bytes.
  EXPECT_EQ(r[17 + 2], 'B');
  EXPECT_EQ(r[50], 0);
  EXPECT_EQ(r[51], 5);
  EXPECT_EQ(Seq(r), 1);
}

TEST_F(SimFamilyQueries, CodesAcknowledgedWithoutEffect) {
  const struct {
    int body;
    Packet request;
    int refusal;
  } cases[] = {
      {kBodyE, MakePacket(0xC100, {5, -1, 7}), 0}, {kBodyA, MakePacket(0xC100, {5}), 1},
      {kBodyE, MakePacket(0xC938), 0},             {kBodyE, MakePacket(0xC138, {3}), 0},
      {kBodyE, MakePacket(0x1B14, {7}), 0},        {kBodyA, MakePacket(0xD09C), 1},
      {kBodyE, MakePacket(0x3F0C), 0},             {kBodyE, MakePacket(0xC950), 0},
  };
  for (const auto& c : cases) {
    sim_.Store.ControllerType = c.body;
    const Packet r = Exchange(c.request);
    const std::string what = "code " + std::to_string(Code(c.request));
    EXPECT_EQ(Refusal(r), c.refusal) << what;
    // The empty expectation demands zeros in all data bytes, so parameters such as 5, -1, 7 must
    // not be echoed in the answer.
    if (c.refusal == 0) ExpectData(r, {}, what);
  }
}

// Some ranges depend on the equipment and not just the code. For 0x28BC the collar type picks the
// limits: 1 gives -4960 to 4960 and 0 gives -6280 to 6280. Without a nosepiece 0x28F0 is refused
// with 5, while 0x28F1 is still answered.
TEST_F(SimFamilyQueries, PhysicalRanges) {
  const Bytes z01{0x3C, 0x23, 0xD7, 0x0A}, xy01{0x3D, 0xCC, 0xCC, 0xCD};
  const struct {
    int body;
    int nosepiece;
    int collarType;
    int code;
    int refusal;
    Bytes data;
  } cases[] = {
      {kBodyE, 1, 0, 0x28A0, 0, Join({Int(0), Int(1000000), Int(1), z01})},
      {kBodyA, 1, 0, 0x28A8, 0, Join({Int(-570000), Int(570000), Int(1), xy01})},
      {kBodyA, 1, 0, 0x28AC, 0, Join({Int(-375000), Int(375000), Int(1), xy01})},
      {kBodyA, 1, 0, 0x2880, 0, Join({Int(1), Int(6), Int(1), Int(1)})},
      {kBodyA, 1, 0, 0x28B7, 0, Join({Int(0), Int(2100), Int(1), Int(1)})},
      {kBodyE, 0, 0, 0x28F0, 5, {}},
      {kBodyE, 1, 0, 0x28F0, 0, Join({Int(0), Int(1), Int(1), Int(1)})},
      {kBodyE, 0, 0, 0x28F1, 0, Join({Int(0), Int(1), Int(1), Int(1)})},
      {kBodyE, 1, 1, 0x28BC, 0, Join({Int(-4960), Int(4960)})},
      {kBodyE, 1, 0, 0x28BC, 0, Join({Int(-6280), Int(6280)})},
      {kBodyA, 1, 1, 0x28BC, 1, {}},
      {kBodyE, 1, 0, 0x28C9, 0, Join({Int(0), Int(18350)})},
      {kBodyE, 1, 0, 0x28CB, 0, Join({Int(0), Int(4095)})},
      {kBodyA, 1, 0, 0x28CB, 1, {}},
      {kBodyE, 1, 0, 0x28E0, 1, {}},
      {kBodyE, 1, 0, 0x28C4, 1, {}},
  };
  for (const auto& c : cases) {
    sim_.Store.ControllerType = c.body;
    // Both values are written for every case, so none inherits the equipment of the case before
    // it.
    sim_.Store.SetLive(lv::acc::Nosepiece, c.nosepiece);
    sim_.Store.SetLive(lv::acc::Correction_CollarType, c.collarType);
    // The two 77s are there to be ignored: any trace of them in the answer would break the byte
    // comparison.
    const Packet r = Exchange(MakePacket(c.code, {77, 77}));
    const std::string what = "code " + std::to_string(c.code);
    EXPECT_EQ(Refusal(r), c.refusal) << what;
    if (c.refusal == 0) ExpectData(r, c.data, what);
  }
}

// Builds the objective record, which fills the data bytes exactly: position at 6, order at 10,
// three 16-bit numbers at 18, 20 and 22, model at 24, three short texts at 38, 42 and 46, and the
// closing number at 50. Texts are cut at their field width, so one that fills its field has no
// terminator. mag counts tenths and na thousandths.
Packet Objective(int position, const char* order, uint16_t mag, uint16_t na, uint16_t zlk, const char* model,
                 const char* wd, const char* usage, const char* type, uint16_t closing) {
  Packet p = MakePacket(0x1100, {position});
  auto text = [&](int at, int width, const char* t) {
    for (int i = 0; i < width && t[i]; ++i) p[at + i] = static_cast<uint8_t>(t[i]);
  };
  auto u16 = [&](int at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v >> 8);
    p[at + 1] = static_cast<uint8_t>(v);
  };
  text(10, 8, order);
  u16(18, mag);
  u16(20, na);
  u16(22, zlk);
  text(24, 14, model);
  text(38, 4, wd);
  text(42, 4, usage);
  text(46, 4, type);
  u16(50, closing);
  return p;
}

// The full name has 30 bytes from byte 10 and the short one 10 bytes from byte 40. Both are cut
// without notice, and blanks are sent as given, so that trimming can be tested on the receiving
// side.
Packet Names(int code, int position, const char* full, const char* shortName) {
  Packet p = MakePacket(code, {position});
  for (int i = 0; i < 30 && full[i]; ++i) p[10 + i] = static_cast<uint8_t>(full[i]);
  for (int i = 0; i < 10 && shortName[i]; ++i) p[40 + i] = static_cast<uint8_t>(shortName[i]);
  return p;
}

// Bytes 20 to 39 stay zero between the phase text and the df byte. The expected answer needs the
// same gap, as the 20 zero bytes in optics show.
Packet Optics(int position, uint8_t collar, uint16_t mask, const char* ph, uint8_t df, const char* vrex) {
  Packet p = MakePacket(0x1138, {position});
  p[10] = collar;
  p[11] = static_cast<uint8_t>(mask >> 8);
  p[12] = static_cast<uint8_t>(mask);
  for (int i = 0; i < 7 && ph[i]; ++i) p[13 + i] = static_cast<uint8_t>(ph[i]);
  p[40] = df;
  for (int i = 0; i < 3 && vrex[i]; ++i) p[41 + i] = static_cast<uint8_t>(vrex[i]);
  return p;
}

Bytes U16s(std::initializer_list<uint16_t> values) {
  Bytes b;
  for (uint16_t v : values) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  }
  return b;
}

// Records travel as fixed fields but are stored as text separated by commas, and the steps check
// both directions. Set values 100 and 1450 are stored as 10 and 1.45, and the query turns them
// back. The highest position depends on the code: 7 is refused for 0x1900 but accepted for 0x1930,
// where 9 is refused.
TEST_F(SimFamilyQueries, OpticalNamesAndObjectiveRecords) {
  CKa7SimData& s = sim_.Store;
  // Writes a slot directly, to test texts that no set request here produces: blanks around a
  // number, a word in place of a number, missing fields or a single name. The whole slot is
  // written, so nothing of an older text remains behind the new one. Slots lie 128 bytes apart, so
  // position 3 is at offset 256.
  auto slot = [&](int off, const char* text) {
    uint8_t b[img::NameSlot] = {};
    std::memcpy(b, text, std::strlen(text));
    s.SetImgBytes(off, b, sizeof b);
  };
  Bytes optics = Join({Int(2), {2}, U16s({0x0005}), Text("PH2", 7), Text("", 20), {1}, Text("V1", 3)});
  const struct {
    std::function<void()> prepare;  // null: nothing
    Packet request;
    int refusal;
    Bytes data;
    const char* slotText;  // the stored text afterwards, or null
    int slotOff;
  } steps[] = {
      {nullptr, Objective(1, "MPLN10X", 100, 1450, 2, "UPLXAPO10X", "3.1", "BF", "APO", 2), 0, {},
       "MPLN10X,10,1.45,2,UPLXAPO10X,3.1,BF,APO,2", img::ObjectiveNames},
      {nullptr, MakePacket(0x1900, {1}), 0,
       Join({Int(1), Text("MPLN10X", 8), U16s({100, 1450, 2}), Text("UPLXAPO10X", 14), Text("3.1", 4),
             Text("BF", 4), Text("APO", 4), U16s({2})}),
       nullptr, 0},
      {[&] { slot(img::ObjectiveNames + 128, "LUC40X, 40 ,1.001,3,M40,0.5,FL,PLN,0"); }, MakePacket(0x1900, {2}), 0,
       Join({Int(2), Text("LUC40X", 8), U16s({400, 1001, 3}), Text("M40", 14), Text("0.5", 4), Text("FL", 4),
             Text("PLN", 4), U16s({0})}),
       nullptr, 0},
      {[&] { slot(img::ObjectiveNames + 256, "X60,sixty,0.95"); }, MakePacket(0x1900, {3}), 0,
       Join({Int(3), Text("X60", 8), U16s({0, 950})}), nullptr, 0},
      {nullptr, MakePacket(0x1900, {5}), 0, Int(5), nullptr, 0},
      {nullptr, MakePacket(0x1900, {7}), 2, {}, nullptr, 0},
      {nullptr, Objective(0, "A", 1, 1, 1, "B", "C", "D", "E", 1), 2, {}, nullptr, 0},
      {nullptr, Optics(2, 2, 5, "PH2", 1, "V1"), 0, {}, "2,5,PH2,,,,,,1,V1", img::ObjectiveNames2 + 128},
      {nullptr, MakePacket(0x1938, {2}), 0, optics, nullptr, 0},
      {nullptr, Names(0x1104, 3, "   Phase ring 2   ", " PH2 "), 0, {}, "Phase ring 2\\e,PH2\\e",
       img::CondenserNames + 256},
      {nullptr, MakePacket(0x1904, {3}), 0, Join({Int(3), Text("Phase ring 2", 30), Text("PH2", 10)}), nullptr, 0},
      {[&] { slot(img::LightPath_Prism, "EYE,EYE"); }, MakePacket(0x1918, {1}), 0,
       Join({Int(1), Text("EYE", 30), Text("EYE", 10)}), nullptr, 0},
      {[&] { slot(img::DIC_Prism + 128, "DICT"); }, MakePacket(0x1928, {2}), 0,
       Join({Int(2), Text("DICT", 30), Text("DICT", 10)}), nullptr, 0},
      {nullptr, MakePacket(0x190C, {6}), 0, Int(6), nullptr, 0},
      {nullptr, Names(0x1120, 2, "Mirror", "M"), 2, {}, nullptr, 0},
      {nullptr, Names(0x1124, 1, "Mirror 2", "M2"), 0, {}, "Mirror 2\\e,M2\\e", img::Mosa_MainBranch2},
      {nullptr, MakePacket(0x1924, {2}), 2, {}, nullptr, 0},
      {nullptr, Names(0x1130, 7, "Camera port seven", "CAM7"), 0, {}, nullptr, 0},
      {nullptr, MakePacket(0x1930, {7}), 0, Join({Int(7), Text("Camera port seven", 30), Text("CAM7", 10)}),
       nullptr, 0},
      {nullptr, MakePacket(0x1930, {9}), 2, {}, nullptr, 0},
      {nullptr, MakePacket(0x1134, {385, 470, 555, 630}), 0, {}, nullptr, 0},
      {nullptr, MakePacket(0x1934), 0, Join({Int(385), Int(470), Int(555), Int(630)}), nullptr, 0},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    // The preparation has to come before the exchange, because the query of the same step reads
    // the slot it fills. In X60,sixty,0.95 the word reads as 0, 0.95 as 950, and the missing
    // fields as zero.
    if (st.prepare) st.prepare();
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    if (st.refusal == 0) ExpectData(r, st.data, what);
    // Names are stored trimmed and each closed by a backslash and an e, which the query removes
    // again. Texts without that mark are read too, and a lone name such as DICT answers for both
    // the full and the short one.
    if (st.slotText) {
      EXPECT_EQ(s.ImgText(st.slotOff, img::NameSlot), st.slotText) << what;
    }
  }
  EXPECT_EQ(s.Img(img::ObjectiveExtraValue), 2);  // the ZLK number of position 1
}

TEST_F(SimFamilyQueries, OpticalNameSetMarksAndQueryClears) {
  CKa7SimData& s = sim_.Store;
  s.SetImg(img::Protocol_LAN, 0);
  const int counter = lv::ChangeCounters + 4 * 1;  // first group 0, bit 1: the condenser names
  // The counter is compared with its value before the set, so the test does not depend on where it
  // starts.
  const int32_t before = s.Live(counter);
  ASSERT_TRUE(Accepted(Exchange(Names(0x1104, 1, "Bright field", "BF"))));
  EXPECT_EQ(s.Live(counter), before + 1);
  EXPECT_NE(s.Live(lv::ChangeMaskB) & 0x2, 0);
  // The reset stands between set and query so that the final wait, which does not block, can
  // succeed only if the query itself signalled the event.
  s.ChangeEvent.Reset();
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x1904, {1}))));
  EXPECT_EQ(s.Live(lv::ChangeMaskB) & 0x2, 0);
  EXPECT_TRUE(s.ChangeEvent.Wait(0));
}

// The queries of a control program's connection, in its order, for the fully
// equipped E body of the default settings.
std::vector<Packet> ConnectionWalk() {
  std::vector<Packet> walk = {MakePacket(0x5820), Words(0x1800, {98, 100, 99}), MakePacket(0x0200, {1}),
                              MakePacket(0x0800, {1})};
  auto add = [&](int code, std::initializer_list<int32_t> params = {}) { walk.push_back(MakePacket(code, params)); };
  // Counts from 1 up to and including last, as positions in these requests start at 1.
  auto indexed = [&](int code, int last) {
    for (int n = 1; n <= last; ++n) add(code, {n});
  };
  // Metadata.
  for (int n = 1; n <= 6; ++n) {
    add(0x1900, {n});
    add(0x1938, {n});
  }
  indexed(0x1908, 6);
  indexed(0x190C, 6);
  indexed(0x1904, 7);
  indexed(0x1910, 7);
  indexed(0x1914, 7);
  indexed(0x1918, 4);
  indexed(0x191C, 4);
  indexed(0x1920, 1);
  indexed(0x1924, 1);
  indexed(0x1928, 6);
  indexed(0x192C, 2);
  indexed(0x1930, 2);
  for (int code : {0x1934, 0x1B08, 0x1A08, 0x1B0C, 0x1A0C, 0x1B04, 0x1C08, 0x1C0C, 0x1C04}) add(code);
  // Data state.
  add(0x0200, {2});
  add(0x0200, {3});
  add(0x0200, {4});
  // 0x23F4 selects the channel that the following page query reports, so each pair must stay
  // together and in this order.
  for (int n = 1; n <= 4; ++n) {  // status page 2 once with each epi LED channel selected
    add(0x23F4, {n});
    add(0x0200, {2});
  }
  // Dedicated data.
  add(0x0810, {17});
  add(0x0810, {18});
  add(0x0880, {0});
  // Runs through 0x0A04, 0x0A08 and so on up to 0x0A40, 16 codes in steps of 4.
  for (int code = 0x0A04; code <= 0x0A40; code += 4) add(code);
  add(0x0B00);
  indexed(0x0B04, 4);
  add(0x0B08);
  indexed(0x0B10, 8);
  indexed(0x0B14, 2);
  indexed(0x0B18, 10);
  add(0x0B1C);
  indexed(0x0B24, 2);
  add(0x0B30);
  // 0x1800 takes 16-bit slot numbers, so it is built with Words; add would send each number in
  // four bytes.
  walk.push_back(Words(0x1800, {1, 2, 3, 4}));
  add(0x1810);
  add(0x1814);
  for (int code : {0x1A00, 0x1A04, 0x1A10, 0x1A14, 0x1A1C, 0x1A20, 0x1A24, 0x1A28, 0x1A2C, 0x1A30, 0x1A34, 0x1B00,
                   0x1B10, 0x1B14, 0x1B18, 0x1B1C, 0x1B20, 0x1B24, 0x1B28, 0x1B2C, 0x1B30})
    add(code);
  add(0x1C00, {1});
  add(0x1C00, {2});
  for (int code : {0x1C10, 0x1C14, 0x1D00, 0x1D04, 0x1D08, 0x1D0C, 0x1D10, 0x1D14, 0x1F04, 0x1F08, 0x5800, 0x5804,
                   0x5808, 0x5810, 0x5814, 0x5818, 0x5824, 0x5828, 0x58FF, 0x6800, 0x6804, 0x680C})
    add(code);
  indexed(0x6900, 6);
  indexed(0x6A00, 6);
  add(0xE830, {0});
  // Stored modes: name, values, enables of each of the eight.
  for (int n = 1; n <= 8; ++n) {
    add(0x4A00 + n);
    // The mode number is part of the code: mode 3 uses 0x4A03, 0x4A13 and 0x4903. The latter two
    // must list the units they ask about.
    Packet values = MakePacket(0x4A10 + n);
    Packet enables = MakePacket(0x4900 + n);
    const uint8_t units[] = {0x80, 0x88, 0x8C, 0x90, 0x94, 0x95, 0x98, 0xA0, 0xA8};
    for (int i = 0; i < 9; ++i) {
      // The two requests space the unit bytes differently, leaving four bytes after each for a
      // value and one for an enable. The ninth value entry starts at 6 + 5 * 8 = 46 and ends at
      // byte 50, just inside the data bytes.
      values[6 + 5 * i] = units[i];
      enables[6 + 2 * i] = units[i];
    }
    walk.push_back(values);
    walk.push_back(enables);
  }
  // Change tables.
  add(0x0C00, {1});
  add(0x0C00, {2});
  // The camera power of the data step.
  add(0x23FC, {1});
  return walk;
}

TEST_F(SimFamilyQueries, ConnectionQueriesAreAnswered) {
  // The walk runs in order against one store, since it also contains selecting requests. A failed
  // request does not stop it, so one run names every code that was not accepted. The hex setting
  // stays on for the whole message, so a parameter of 10 is printed as a.
  for (const auto& request : ConnectionWalk()) {
    const Packet r = Exchange(request);
    EXPECT_TRUE(Accepted(r)) << "code " << std::hex << Code(request) << " value " << Value(request, 1);
  }
  // The first steps answer on every body type.
  const Packet first[] = {MakePacket(0x5820), Words(0x1800, {98, 100, 99}), MakePacket(0x0200, {1}),
                          MakePacket(0x0800, {1}), MakePacket(0x0200, {2}), MakePacket(0x0C00, {1}),
                          MakePacket(0x0C00, {2}), MakePacket(0x5828), MakePacket(0xE830, {0})};
  // The body type changes on the same store, after the full walk on the default body.
  sim_.Store.ControllerType = kBodyA;
  for (const auto& request : first) {
    const Packet r = Exchange(request);
    EXPECT_TRUE(Accepted(r)) << "code " << std::hex << Code(request);
  }
}

}  // namespace

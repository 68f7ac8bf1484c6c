// Focus-offset search and simulated readings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FamilyCommands.h"
#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Checks the focus-offset search, which picks recorded readings from a CSV file between two Z
// bounds, and the readings the simulator makes up itself. A search takes its bounds from the Z
// target at the moment of two separate requests; after that, each read request hands out the next
// recorded line. Without matching lines the values come from a pseudo-random generator whose state
// starts afresh in a new thread, which lets exact numbers be expected.
class SimFamilyFocusSearch : public FamilyTest {
 protected:
  void WriteSamples(const std::string& text) {
    const std::filesystem::path path = SampleFilePath();
    // A fatal assertion in a helper leaves just the helper, not the test that called it.
    ASSERT_FALSE(path.empty());
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before any request reads it. An existing file is overwritten.
    std::ofstream(path) << text;
  }
};

TEST_F(SimFamilyFocusSearch, GeneratorOfTheFirmware) {
  std::vector<int> first;
  // A new thread gives the generator its starting state, whatever this thread has drawn before.
  // The join is needed before the vector is read.
  std::thread([&] {
    for (int i = 0; i < 6; ++i) first.push_back(SimRandom());
  }).join();
  EXPECT_EQ(first, (std::vector<int>{41, 18467, 6334, 26500, 19169, 15724}));
}

TEST_F(SimFamilyFocusSearch, SampleFileIsInTheDataFolder) {
  const std::string path = SampleFilePath();
  const char* data = std::getenv("XDG_DATA_HOME");
  // Stops here if the variable is unset, because building a std::string from a null pointer is
  // undefined.
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(path, std::string(data) + "/Orvel/Shared/Data/sample_data.csv");
}

TEST_F(SimFamilyFocusSearch, SearchOverRecordedReadings) {
  CKa7SimData& s = sim_.Store;
  // The bounds 60000 and 40000 include both ends, so the lines at 40000, 50000 and 60000 count and
  // 0xD350 answers 3. Blanks after a comma or before a number and extra columns are accepted, and
  // the line without numbers is skipped. Each 0xD342 then returns one line, with the reading as
  // value 2 and its Z as value 8. A new 0xD340 {0} alone brings the count back to 0.
  WriteSamples("z,reading,extra\n30000,11,9\n 40000, 12\n50000,-13,x\nnot a line\n60000,14\n70000,15\n");
  const struct {
    int body;
    int32_t zTarget;  // before the request
    Packet request;
    int refusal;
    std::vector<int32_t> exact;  // value index (1-based) and value pairs, flattened
  } steps[] = {
      {kBodyA, 60000, MakePacket(0xD340, {0}), 1, {}},
      {kBodyE, 60000, MakePacket(0xD340, {0}), 0, {}},
      {kBodyE, 40000, MakePacket(0xD340, {1}), 0, {}},
      {kBodyE, 0, MakePacket(0xD350), 0, {1, 3}},
      {kBodyE, 0, MakePacket(0xD342), 0, {2, 12, 8, 40000}},
      {kBodyE, 0, MakePacket(0xD342), 0, {2, -13, 8, 50000}},
      {kBodyE, 0, MakePacket(0xD342), 0, {2, 14, 8, 60000}},
      {kBodyA, 0, MakePacket(0xD342), 1, {}},
      {kBodyE, 30000, MakePacket(0xD340, {0}), 0, {}},
      {kBodyE, 0, MakePacket(0xD350), 0, {1, 0}},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.body;
    // Has to precede the exchange: 0xD340 carries no position itself and takes its bound from this
    // target.
    s.SetLive(lv::st::ZStage_Target, st.zTarget);
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    for (size_t i = 0; i + 1 < st.exact.size(); i += 2) EXPECT_EQ(Value(r, st.exact[i]), st.exact[i + 1]) << what;
    if (Code(st.request) == 0xD342 && st.refusal == 0) {
      // Values 2 and 8 are left out because they come from the file and are compared exactly
      // above; the other seven are random within 1000 to 1999.
      for (int k : {1, 3, 4, 5, 6, 7, 9}) {
        EXPECT_GE(Value(r, k), 1000) << what;
        EXPECT_LE(Value(r, k), 1999) << what;
      }
    }
  }
}

TEST_F(SimFamilyFocusSearch, RandomReadingsWithoutSamples) {
  // Bounds that admit no line: nothing is loaded, whatever an earlier search left.
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::st::ZStage_Target, 0);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0xD340, {0}))));
  s.SetLive(lv::st::ZStage_Target, 1);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0xD340, {1}))));
  EXPECT_EQ(Value(Exchange(MakePacket(0xD350)), 1), 0);
  // A fresh worker thread draws the generator's first values.
  const Packet r = Exchange(MakePacket(0xD342));
  ASSERT_TRUE(Accepted(r));
  // Most values are 1000 plus the draw modulo 1000: 41 gives 1041 and 6334 gives 1334. The second
  // does not follow this: 18467 gives 1167, which matches 1000 + 18467 % 300.
  const std::vector<int32_t> expected{1041, 1167, 1334, 1500, 1169, 1724, 1478, 1358, 1962};
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(Value(r, k), expected[static_cast<size_t>(k - 1)]) << k;
}

TEST_F(SimFamilyFocusSearch, SimulatedReadings) {
  CKa7SimData& s = sim_.Store;
  s.ControllerType = kBodyA;
  s.SetLive(lv::st::ZStage_Target, 70000);
  s.SetLive(lv::st::Moving_ZStage, 1);
  s.SetLive(lv::st::ZStage_Limit, 0);
  s.SetLive(lv::acc::ZStage, 1);
  s.SetLive(lv::rz::ZLK_LED_Pos, 321);
  s.SetLive(lv::st::XStage_Pos, -5);
  s.SetLive(lv::st::YStage_Pos, 6);
  const struct {
    Packet request;
    std::vector<int32_t> answer;
  } cases[] = {
      {MakePacket(0xD9A0), {70000, 1, 0, 1}},
      {MakePacket(0xD9CB), {321}},
      {MakePacket(0xD9D0), {-5, 6}},
  };
  for (const auto& c : cases) {
    const Packet r = Exchange(c.request);
    ASSERT_TRUE(Accepted(r));
    for (size_t i = 0; i < c.answer.size(); ++i) EXPECT_EQ(Value(r, static_cast<int>(i) + 1), c.answer[i]);
  }
  // At the focus the distance is only the noise.
  const int32_t focus = sim_.CalcFocusTarget(nullptr);
  s.SetLive(lv::st::ZStage_Pos, focus);
  // Repeated because the noise differs from draw to draw; it may lie from -15 to 14, so the range
  // is not symmetric.
  for (int i = 0; i < 20; ++i) {
    const Packet r = Exchange(MakePacket(0xDA03));
    EXPECT_GE(Value(r, 3), -15);
    EXPECT_LE(Value(r, 3), 14);
    // The cast turns a negative value into a very large one, so a single comparison checks both
    // ends, 0 and 32767.
    EXPECT_LE(static_cast<uint32_t>(Value(r, 1)), 32767u);
  }
  // 1000 above the focus: the distance is -1000 with the same noise.
  s.SetLive(lv::st::ZStage_Pos, focus + 1000);
  // The distance is focus minus position, so a stage above the focus reads negative: -1000 - 15 =
  // -1015 and -1000 + 14 = -986.
  for (int i = 0; i < 20; ++i) {
    const Packet r = Exchange(MakePacket(0xDA03));
    EXPECT_GE(Value(r, 3), -1015);
    EXPECT_LE(Value(r, 3), -986);
  }
}

}  // namespace

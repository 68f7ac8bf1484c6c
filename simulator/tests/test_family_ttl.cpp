// TTL drive settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FamilyTestSupport.h"
#include "Ka7SimulatorApi.h"
#include "LastError.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Checks the TTL settings by request, by query and in the stored image. The first test sends a
// table in order on one store, so queries see what earlier steps set, then reads image values that
// some queries do not report. The second covers the one setting that gets no reply when accepted.
class SimFamilyTtl : public FamilyTest {};

TEST_F(SimFamilyTtl, SettingsAndQueries) {
  CKa7SimData& s = sim_.Store;
  // 0x3700 and 0x3701 write the same value, so 0x3F00 answers 40 after the second. The limits of
  // 0x3704 are tested at the edge: 255 and 65535 pass, 256 or 65536 gets 2.
  const struct {
    int body;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;
  } steps[] = {
      {kBodyE, MakePacket(0x3700, {250}), 0, {}},
      {kBodyE, MakePacket(0x3F00), 0, {250}},
      {kBodyE, MakePacket(0x3F01), 0, {250, 2}},
      {kBodyE, MakePacket(0x3701, {40}), 0, {}},
      {kBodyE, MakePacket(0x3F00), 0, {40}},
      {kBodyE, MakePacket(0x3700, {-250}), 0, {}},
      {kBodyE, MakePacket(0x3F01), 0, {-250, -2}},
      {kBodyE, MakePacket(0x3704, {256, 1}), 2, {}},
      {kBodyE, MakePacket(0x3704, {255, 65536}), 2, {}},
      {kBodyE, MakePacket(0x3704, {255, 65535}), 0, {}},
      {kBodyE, MakePacket(0x3F05), 0, {0}},
      {kBodyE, MakePacket(0x3F04), 0, {0}},
      {kBodyE, MakePacket(0x3709, {7}), 0, {}},
      {kBodyE, MakePacket(0x3F08), 0, {7}},
      {kBodyE, MakePacket(0x3F09), 0, {7}},
      {kBodyE, MakePacket(0x370C, {1, 2}), 0, {}},
      {kBodyE, MakePacket(0x3F0D), 0, {0}},
      {kBodyE, MakePacket(0x3710, {9}), 0, {}},
      {kBodyE, MakePacket(0x3F11), 0, {9}},
      {kBodyE, MakePacket(0x3714, {3, 4}), 0, {}},
      {kBodyE, MakePacket(0x3F15), 0, {0}},
      {kBodyE, MakePacket(0x373F, {2}), 2, {}},
      {kBodyE, MakePacket(0x3702, {1}), 1, {}},
      {kBodyE, MakePacket(0x3F02), 1, {}},
      {kBodyA, MakePacket(0x3700, {1}), 1, {}},
      {kBodyA, MakePacket(0x3F3F), 1, {}},
      {kBodyA, MakePacket(0x373F, {1}), 1, {}},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.body;
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    for (size_t i = 0; i < st.answer.size(); ++i) EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
  }
  // 0x3F04 and 0x3F05 answer 0 even after {255, 65535} was accepted, so the image is read
  // directly. This must precede the internal request below, which overwrites 3060.
  EXPECT_EQ(s.Img(3060), 255);
  EXPECT_EQ(s.Img(3064), 65535);
  EXPECT_EQ(s.Img(3080), 4);
  // From inside the library no range is tested.
  s.ControllerType = kBodyE;
  EXPECT_EQ(Internal(MakePacket(0x3704, {256, 1})), 0);
  EXPECT_EQ(s.Img(3060), 256);
}

TEST_F(SimFamilyTtl, SwitchIsNotAnswered) {
  // Uses Send alone because Exchange expects a reply.
  ASSERT_EQ(sim_.Send(MakePacket(0x373F, {1}).data()), 0);
  // Keeps the wait for a reply that should not come down to 200 ms.
  sim_.ReceiveTimeoutMs = 200;
  Packet none{};
  EXPECT_EQ(sim_.Receive(none.data()), -1);
  EXPECT_EQ(ka7::platform::GetLastError(), kErrorSemTimeout);
  // Restored before the next Exchange, which needs the normal wait.
  sim_.ReceiveTimeoutMs = kStateWaitMs;
  // The query answers 1, so the unanswered request did take effect.
  EXPECT_EQ(Value(Exchange(MakePacket(0x3F3F)), 1), 1);
}

}  // namespace

// Z-print scan.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "FamilyCommands.h"
#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Runs Z-print scans on fake time and checks the recorded Z positions, the pulses on the chosen
// signal line and where the drive ends. A line has to be chosen with 0x3600 first; 0x3604 then
// scans, 0x3E14 reads a record and 0x3610 drives back to one. The fixture samples both signal
// levels at the 15 ms pauses, so the samples give the pulse sequence in order. A record beyond the
// end of the scan reads as kEmpty.
constexpr int32_t kEmpty = 99999999;

class SimFamilyZPrintScan : public FamilyTest {
 protected:
  std::vector<int32_t> controlLevels_, extensionLevels_;  // at each 15 ms pause

  void SetUp() override {
    CKa7SimData& s = sim_.Store;
    // Only the 15 ms pauses belong to the pulses; pauses of other lengths are left out, or the
    // even and odd positions of the samples would shift.
    s.Clock.UseFakeTime([this, &s](int ms) {
      if (ms == 15) {
        controlLevels_.push_back(s.Live(lv::rz::Control_BoxSignal));
        extensionLevels_.push_back(s.Live(lv::rz::Extension_BoxSignal));
      }
    });
    sim_.ReceiveTimeoutMs = kStateWaitMs;
    s.SetLive(lv::st::ZStage_Escape, 0);
  }

  int32_t Record(int i) { return Value(Exchange(MakePacket(0x3E14, {i})), 1); }
};

TEST_F(SimFamilyZPrintScan, ScansRecordAndPulse) {
  CKa7SimData& s = sim_.Store;
  const struct {
    int32_t line, fromZ, distance;
    int32_t endTarget;
    std::vector<std::pair<int, int32_t>> records;  // index, value
    int pulses;
    int32_t controlLevel, extensionLevel;  // raised level of each pulse
  } scans[] = {
      {3, 5000, 1000, 6000, {{0, 5000}, {1, 5005}, {199, 5995}, {200, kEmpty}}, 200, 4, 0},
      {3, 999000, 5000, 1000000, {{0, 999000}, {199, 999995}, {200, kEmpty}}, 200, 4, 0},
      {20, 10000, -1000, 9000, {{0, 10000}, {1, 9995}, {199, 9005}, {200, kEmpty}}, 200, 0, 0x800},
      {1, 100, 50, 150, {{0, 100}, {49, 149}, {50, kEmpty}}, 50, 1, 0},
      {24, 300, -300, 0, {{0, 300}, {1, 299}, {299, 1}, {300, kEmpty}}, 300, 0, 0x8000},
      {2, 700, 0, 700, {{0, kEmpty}}, 0, 2, 0},
  };
  int n = 0;
  for (const auto& sc : scans) {
    const std::string what = "scan " + std::to_string(n++);
    ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3600, {sc.line})))) << what;
    s.SetLive(lv::st::ZStage_Pos, sc.fromZ);
    // Switched on beforehand, so that the 0 found afterwards is the work of the scan.
    s.SetLive(lv::rz::ZLK_Status_Switch, 1);
    controlLevels_.clear();
    extensionLevels_.clear();
    ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3604, {sc.distance, 5})))) << what;
    EXPECT_EQ(s.Live(lv::st::ZStage_Target), sc.endTarget) << what;
    EXPECT_EQ(s.Live(lv::st::Moving_ZStage), 0) << what;
    EXPECT_EQ(s.Live(lv::rz::ZLK_Status_Switch), 0) << what;
    // Two pauses for each pulse, raised and cleared, and one more: 200 pulses give 401 samples,
    // and a scan of distance 0 still gives one. The assertion also keeps the indexes below in
    // range.
    ASSERT_EQ(controlLevels_.size(), static_cast<size_t>(2 * sc.pulses + 1)) << what;
    for (int p = 0; p < sc.pulses; ++p) {
      EXPECT_EQ(controlLevels_[2 * p], sc.controlLevel) << what << " pulse " << p;
      EXPECT_EQ(extensionLevels_[2 * p], sc.extensionLevel) << what << " pulse " << p;
      EXPECT_EQ(controlLevels_[2 * p + 1], 0) << what;
      EXPECT_EQ(extensionLevels_[2 * p + 1], 0) << what;
    }
    for (const auto& [i, v] : sc.records) EXPECT_EQ(Record(i), v) << what << " record " << i;
  }
}

TEST_F(SimFamilyZPrintScan, RefusalsAndGoingToARecord) {
  CKa7SimData& s = sim_.Store;
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x3600, {25}))), 2);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x3600, {0}))), 2);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3600, {5}))));
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x3604, {2000000}))), 2);
  EXPECT_EQ(Internal(MakePacket(0x3604, {-2000000})), 2);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x3E14, {5000}))), 2);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x3E14, {-1}))), 2);
  // Before the first scan there is no recorded position to go to, hence refusal 7.
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x3610, {3}))), 7);
  s.SetLive(lv::st::ZStage_Pos, 20000);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3604, {2000}))));
  // Z is put far away, so the target can only come from the record. A distance of 2000 goes in
  // steps of 10, which puts record 3 at 20000 + 3 * 10 = 20030.
  s.SetLive(lv::st::ZStage_Pos, 900000);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3610, {3, 99}))));
  EXPECT_EQ(s.Live(lv::st::ZStage_Target), 20030);
  // With Z escaped the drive stays, and the answer is still OK.
  s.SetLive(lv::st::ZStage_Escape, 1);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3610, {4}))));
  EXPECT_EQ(s.Live(lv::st::ZStage_Target), 20030);
  s.ControllerType = kBodyA;
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x3E14, {3}))), 1);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x3608))), 1);
}

TEST_F(SimFamilyZPrintScan, StopEndsTheScanEarly) {
  CKa7SimData& s = sim_.Store;
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3600, {1}))));
  int pauses = 0;
  s.Clock.UseFakeTime([&](int ms) {
    // Each step pauses twice, so the twentieth pause is the second one of the tenth step. That
    // step is still completed: record 9 holds 5000 + 9 * 5 = 5045.
    if (ms == 15 && ++pauses == 20) StopZPrintScan();  // during the tenth step
  });
  s.SetLive(lv::st::ZStage_Pos, 5000);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x3604, {1000}))));
  // Ten steps recorded; Z stands one step beyond the last record.
  EXPECT_EQ(Record(9), 5045);
  EXPECT_EQ(Record(10), kEmpty);
  EXPECT_EQ(s.Live(lv::st::ZStage_Target), 5050);
  EXPECT_EQ(s.Live(lv::st::Moving_ZStage), 0);
}

}  // namespace

// Body switches, programmable buttons and displays.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Sends setting and query packets for body switches, buttons and displays to the simulator, and
// checks the refusal code, the answered values and the change counters. A setting is normally
// confirmed by a later query, so the order of requests matters: what one step stores in
// sim_.Store, the next ones read back. Body type and firmware decide whether a command exists at
// all. Further tests cover requests that skip the range tests, the display flag held in shared
// memory, and the signals a query or setting gives to the window.
class SimFamilyBodySwitches : public NoLanFamilyTest {};

// Rows run in order on one store and are not independent. Refusal 1 goes with a body or firmware
// lacking the command, 2 with a value out of range, and 5 here with the display of 0x032C while
// its shared memory is not open. For example 0x0328 {1, 1} gives 1 on V1.10 but 0 on V1.20, and
// {8, 2} then gives 2. Settings outlive a change of body: 77 stored on kBodyE is read back on
// kBodyA.
TEST_F(SimFamilyBodySwitches, SettingsAndQueries) {
  CKa7SimData& s = sim_.Store;
  const struct {
    int body;
    const char* firmware;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;
    // The index is written as group * 8 + bit, so 2 * 8 + 4 is counter 20. Queries and refused
    // settings carry -1, and so does 0x0320, which is accepted without moving a counter.
    int counter;  // change counter index one higher afterwards, -1 none
  } steps[] = {
      {kBodyA, "V1.80", MakePacket(0x0310, {2, 311}), 0, {}, 2 * 8 + 4},
      {kBodyA, "V1.80", MakePacket(0x0B10, {2}), 0, {2, 311}, -1},
      {kBodyE, "V1.80", MakePacket(0x0310, {9, 1}), 2, {}, -1},
      {kBodyA, "V1.80", MakePacket(0x0304, {3, 1}), 0, {}, 2 * 8 + 1},
      {kBodyA, "V1.80", MakePacket(0x0B04, {3}), 0, {3, 1}, -1},
      {kBodyA, "V1.80", MakePacket(0x0B04, {5}), 2, {}, -1},
      {kBodyE, "V1.80", MakePacket(0x0318, {10, 7, 8, 9}), 0, {}, 2 * 8 + 6},
      {kBodyE, "V1.80", MakePacket(0x0318, {9, 4, 5, 6}), 0, {}, 2 * 8 + 6},
      {kBodyE, "V1.80", MakePacket(0x0B18, {10}), 0, {10, 7, 8, 9}, -1},
      {kBodyE, "V1.80", MakePacket(0x0B18, {9}), 0, {9, 4, 5, 6}, -1},
      {kBodyE, "V1.80", MakePacket(0x0B1C), 0, {4}, -1},
      {kBodyE, "V1.80", MakePacket(0x031C, {6}), 0, {}, 2 * 8 + 6},
      {kBodyE, "V1.80", MakePacket(0x0B1C), 0, {6}, -1},
      {kBodyA, "V1.80", MakePacket(0x031C, {6}), 1, {}, -1},
      {kBodyE, "V1.80", MakePacket(0x0324, {2, 3}), 0, {}, 4 * 8 + 6},
      {kBodyE, "V1.80", MakePacket(0x0B24, {2}), 0, {2, 3}, -1},
      {kBodyE, "V1.80", MakePacket(0x0324, {3, 3}), 2, {}, -1},
      {kBodyE, "V1.10", MakePacket(0x0328, {1, 1}), 1, {}, -1},
      {kBodyE, "V1.20", MakePacket(0x0328, {1, 1}), 0, {}, 2 * 8 + 4},
      {kBodyE, "V1.20", MakePacket(0x0B28), 0, {1, 0, 0, 0, 0, 0, 0, 0}, -1},
      {kBodyE, "V1.20", MakePacket(0x0328, {8, 2}), 2, {}, -1},
      {kBodyA, "V1.80", MakePacket(0x0320, {1}), 0, {}, -1},
      {kBodyA, "V1.80", MakePacket(0x0B20), 0, {1}, -1},
      {kBodyA, "V1.80", MakePacket(0x0320, {2}), 2, {}, -1},
      {kBodyE, "V1.80", MakePacket(0x0300, {0}), 0, {}, 2 * 8 + 7},
      {kBodyE, "V1.80", MakePacket(0x0B00), 0, {0}, -1},
      {kBodyE, "V1.80", MakePacket(0x0300, {2}), 2, {}, -1},
      {kBodyA, "V1.80", MakePacket(0x0308, {1}), 1, {}, -1},
      {kBodyE, "V1.80", MakePacket(0x0308, {1}), 0, {}, 2 * 8 + 5},
      {kBodyE, "V1.80", MakePacket(0x0B08), 0, {1}, -1},
      {kBodyE, "V1.80", MakePacket(0x0314, {2, 77}), 0, {}, 2 * 8 + 4},
      {kBodyA, "V1.80", MakePacket(0x0B14, {2}), 0, {2, 77}, -1},
      {kBodyA, "V1.80", MakePacket(0x0B14, {3}), 2, {}, -1},
      {kBodyE, "V1.10", MakePacket(0x0330, {1}), 1, {}, -1},
      {kBodyE, "V1.20", MakePacket(0x0330, {1}), 0, {}, 66 + 7},  // group 6 counts after the second group
      {kBodyE, "V1.20", MakePacket(0x0B30), 0, {1}, -1},
      {kBodyE, "V1.30", MakePacket(0x032C, {1}), 1, {}, -1},
      {kBodyE, "V1.40", MakePacket(0x032C, {1}), 5, {}, -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    // Body and firmware are set before the counters are copied, so whatever these two lines change
    // cannot be mistaken for an effect of the request.
    s.ControllerType = st.body;
    SetFirmware(st.firmware);
    int32_t counters[100];
    for (int i = 0; i < 100; ++i) counters[i] = s.Live(lv::ChangeCounters + 4 * i);
    const Packet r = Exchange(st.request);
    EXPECT_EQ(Refusal(r), st.refusal) << what;
    // Answer values are counted from 1, hence the + 1. A row with an empty list checks no values,
    // just the refusal code and the counters.
    for (size_t i = 0; i < st.answer.size(); ++i) EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
    // The whole block of 100 is compared, not just the expected counter, so a request that also
    // bumps a neighbouring one fails here.
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * i), counters[i] + (i == st.counter ? 1 : 0)) << what << " " << i;
  }
  // Places are 4 bytes apart and groups start at 1, so group 3 lies at (3 - 1) * 4 = 8. The 1
  // comes from the accepted 0x0304 {3, 1}.
  EXPECT_EQ(s.Img(img::Ka7Body_FDsiable + 8), 1);  // group 3: the right panel
  // The 3 was stored by 0x0324 {2, 3}; the refused {3, 3} after it must not have disturbed it.
  EXPECT_EQ(s.Img(img::Ka7Shuttle_Switch2Mode), 3);
}

// The simulator's own requests skip the range tests: a switch group far outside
// the four is taken and changes nothing (no place is worked out for it).
TEST_F(SimFamilyBodySwitches, InternalRequestForAGroupOutsideTheTableChangesNothing) {
  CKa7SimData& s = sim_.Store;
  s.ControllerType = kBodyA;
  SetFirmware("V1.80");
  // 0 and 5 lie directly beside the valid groups 1 to 4. The two extremes catch arithmetic done
  // before the check: INT32_MIN - 1 already overflows a signed 32-bit value.
  for (int32_t group : {INT32_MIN, -1, 0, 5, INT32_MAX}) {
    int32_t before[4];
    // The answer repeats the group as value 1, so its state is value 2.
    for (int g = 0; g < 4; ++g) before[g] = Value(Exchange(MakePacket(0x0B04, {g + 1})), 2);
    EXPECT_EQ(Internal(MakePacket(0x0304, {group, 1})), 0) << group;
    for (int g = 0; g < 4; ++g) EXPECT_EQ(Value(Exchange(MakePacket(0x0B04, {g + 1})), 2), before[g]) << group;
  }
}

TEST_F(SimFamilyBodySwitches, RemoteControlDisplayOfTheLedUnit) {
  CKa7SimData& s = sim_.Store;
  SetFirmware("V1.40");
  ASSERT_GE(s.Brisa.OpenSharedMemory(), 0);
  s.SetLive(lv::acc::Brisa, 1);
  // Cleared first, so that the 0 read after the refused value 5 shows that nothing was written.
  // With the shared memory open that request gives 2 for its range instead of 5.
  s.Brisa.SetRemoconDisplay(0, 0);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x032C, {5}))), 2);
  EXPECT_EQ(s.Brisa.GetRemoconDisplay(0), 0);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x032C, {1}))));
  EXPECT_EQ(s.Brisa.GetRemoconDisplay(0), 1);
  EXPECT_EQ(Value(Exchange(MakePacket(0x0B2C)), 1), 1);
  // From the window no range is tested: any non-zero value shows the display.
  s.Brisa.SetRemoconDisplay(0, 0);
  // The flag is back at 0 before this call, so the 1 read next must come from it. The 5 is stored
  // as 1, not as 5.
  EXPECT_EQ(sim_.RunCommand(0x032C, 5, 0), 0);
  EXPECT_EQ(s.Brisa.GetRemoconDisplay(0), 1);
  s.Brisa.CloseSharedMemory();
  // Once the shared memory is closed even the query is refused, with the same code 5 that a
  // setting gets.
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x0B2C))), 5);
}

TEST_F(SimFamilyBodySwitches, ButtonQuerySignalsOnlyTheChangeEvent) {
  struct Sink : ISimWindowSink {
    std::vector<uint32_t> posted;
    void PostMessage(uint32_t m) override { posted.push_back(m); }
  } sink;
  CKa7SimData& s = sim_.Store;
  s.WindowHandle = &sink;
  s.StatusChangedMsg = kStatusChangedMsg;
  s.RefreshAllMsg = kRefreshAllMsg;
  // Reset after the setup, so that a signal found below was raised by the query.
  s.ChangeEvent.Reset();
  const Packet r = Exchange(MakePacket(0x0B10, {1}));
  EXPECT_EQ(Value(r, 2), 221);
  // A timeout of 0 polls the event without blocking, so the signal must already be there when the
  // exchange returns.
  EXPECT_TRUE(s.ChangeEvent.Wait(0));
  EXPECT_TRUE(sink.posted.empty());
  // A real setting does post to the window. This also proves that the sink is connected, without
  // which the empty list above would mean nothing.
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x0314, {1, 3}))));
  EXPECT_FALSE(sink.posted.empty());
  // The sink lives on this function's stack while the store belongs to the fixture and outlives
  // it, so the pointer must be dropped before the body ends.
  s.WindowHandle = nullptr;
}

}  // namespace

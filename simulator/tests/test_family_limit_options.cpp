// Nosepiece limit, upper stage limits, ZLK options, Dia LED levels and LED modes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Checks setting requests in the 0x12xx range against the 0x1Axx queries that read them back. One
// table runs requests either as a client through Exchange or from the window through FromWindow,
// and compares refusals, answers and the change counters. The second test covers the LED modes,
// which need both the accessory flag and the open shared memory of s.Brisa. Settings stay stored
// from one step to the next, while body, firmware and the X stage fields are written anew for each
// table step.
class SimFamilyLimitOptions : public NoLanFamilyTest {};

TEST_F(SimFamilyLimitOptions, SettingsAndQueries) {
  CKa7SimData& s = sim_.Store;
  // The defaults describe an E body with X at 0 and no limit reached; a row names just the members
  // that differ.
  struct State {
    int body = kBodyE;
    int32_t x = 0, xLimit = 0;
  };
  // A query row reads what an earlier row stored: 0x1208 {570000} is read back by 0x1A08. With
  // xLimit at 1, a limit of 400000 is refused with 7 from outside but accepted from the window.
  // The window does not get past the refusal at X 450000. A refused request must leave the old
  // value, so 0x1A08 still answers 400000 after it.
  const struct {
    State state;
    bool window;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;
    int counter;  // change counter index one higher afterwards, -1 none
  } steps[] = {
      {{}, false, MakePacket(0x1208, {9999}), 2, {}, -1},
      {{}, false, MakePacket(0x1208, {570000}), 0, {}, 3 * 8 + 6},
      {{}, false, MakePacket(0x1A08), 0, {570000}, -1},
      {{.x = 300000}, false, MakePacket(0x1208, {200000}), 7, {}, -1},
      {{.xLimit = 1}, false, MakePacket(0x1208, {400000}), 7, {}, -1},
      {{.xLimit = 1}, true, MakePacket(0x1208, {400000}), 0, {}, 3 * 8 + 6},
      {{.x = 450000}, true, MakePacket(0x1208, {500000}), 7, {}, -1},
      {{}, false, MakePacket(0x1A08), 0, {400000}, -1},
      {{}, false, MakePacket(0x120C, {375001}), 2, {}, -1},
      {{}, false, MakePacket(0x120C, {300000}), 0, {}, 3 * 8 + 7},
      {{}, false, MakePacket(0x1A0C), 0, {300000}, -1},
      {{.body = kBodyA}, false, MakePacket(0x1A0C), 1, {}, -1},
      {{}, false, MakePacket(0x1200, {3, 0}), 2, {}, -1},
      {{}, false, MakePacket(0x1200, {2, 1}), 0, {}, 3 * 8 + 0},
      {{}, false, MakePacket(0x1A00), 0, {2, 1}, -1},
      {{.body = kBodyA}, false, MakePacket(0x1210, {1}), 1, {}, -1},
      {{}, false, MakePacket(0x1210, {1}), 0, {}, -1},
      {{}, false, MakePacket(0x1A10), 0, {1}, -1},
      {{}, false, MakePacket(0x1214, {2}), 2, {}, -1},
      {{}, false, MakePacket(0x1214, {1}), 0, {}, -1},
      {{}, false, MakePacket(0x1A14), 0, {1}, -1},
      {{}, false, MakePacket(0x121C, {3, 2101}), 2, {}, -1},
      {{}, false, MakePacket(0x121C, {7, 100}), 2, {}, -1},
      {{.body = kBodyA}, false, MakePacket(0x121C, {3, 2100}), 0, {}, -1},
      {{.body = kBodyA}, true, MakePacket(0x121C, {7, 99}), 0, {}, -1},
      {{.body = kBodyA}, false, MakePacket(0x1A1C), 0, {0, 0, 2100, 0, 0, 0}, -1},
      {{}, false, MakePacket(0x1238, {1}), 1, {}, -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.state.body;
    SetFirmware("V1.30");
    s.SetLive(lv::st::XStage_Pos, st.state.x);
    s.SetLive(lv::st::XStage_Limit, st.state.xLimit);
    // The snapshot is taken after the setup writes, so any difference found below comes from the
    // request. Comparing all 100 counters also catches a request that raises a wrong one in
    // addition.
    int32_t counters[100];
    for (int i = 0; i < 100; ++i) counters[i] = s.Live(lv::ChangeCounters + 4 * i);
    if (st.window) {
      EXPECT_EQ(FromWindow(st.request), st.refusal) << what;
    } else {
      const Packet r = Exchange(st.request);
      EXPECT_EQ(Refusal(r), st.refusal) << what;
      // Answer values are numbered from 1, so answer[0] belongs to value 1. A row with an empty
      // answer checks the refusal alone.
      for (size_t i = 0; i < st.answer.size(); ++i)
        EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
    }
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * i), counters[i] + (i == st.counter ? 1 : 0)) << what << " " << i;
  }
  // A nosepiece limit loaded out of range answers 0.
  s.SetImg(img::NosepieceDir, 3);
  EXPECT_EQ(Value(Exchange(MakePacket(0x1A00)), 1), 0);
}

TEST_F(SimFamilyLimitOptions, LedIlluminatorModes) {
  CKa7SimData& s = sim_.Store;
  s.SetLive(lv::acc::Brisa, 0);
  SetFirmware("V1.40");
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x1238, {1}))), 5);
  // The shared memory is opened before the accessory flag goes up, so that the next request finds
  // both and fails on its value 3 with refusal 2, not with 5.
  ASSERT_GE(s.Brisa.OpenSharedMemory(), 0);
  s.SetLive(lv::acc::Brisa, 1);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x1238, {3}))), 2);
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x1238, {2}))));
  EXPECT_EQ(s.Brisa.GetSyncMode(0), 2);
  EXPECT_EQ(Value(Exchange(MakePacket(0x1A38)), 1), 2);
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x123C, {7}))), 2);
  // The window may pass a value that a client may not. The 7 is stored as 1, which the getter and
  // the query 0x1A3C both show.
  EXPECT_EQ(FromWindow(MakePacket(0x123C, {7})), 0);
  EXPECT_EQ(s.Brisa.GetTriggerEnable(0), 1);
  EXPECT_EQ(Value(Exchange(MakePacket(0x1A3C)), 1), 1);
  s.ControllerType = kBodyA;
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x1A3C))), 1);
  s.ControllerType = kBodyE;
  // The accessory flag is still 1 here, so the refusal 5 that follows comes from the closed memory
  // alone.
  s.Brisa.CloseSharedMemory();
  EXPECT_EQ(Refusal(Exchange(MakePacket(0x1A38))), 5);
}

}  // namespace

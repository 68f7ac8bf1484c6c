// Stage limits, Z escape and initial positions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Sends setting requests to the simulated controller and reads the results back through matching
// queries, whose code is 0x800 higher, as with 0x1304 and 0x1B04. The first test runs its steps in
// table order on one store: live state is written again before each request, while accepted
// settings stay and feed later queries. Requests go through Exchange, which returns a reply, or
// through FromWindow, which yields just a refusal code. The second test follows the change
// counters and one mask bit.
class SimFamilyStageLimits : public NoLanFamilyTest {};

// The route matters as well as the state: with Z at 600000, a limit of 500000 gets refusal 7
// through Exchange but is stored through FromWindow. The later 0x1B04 query still answers 500000
// because the refused 99999 in between changed nothing. Moving or inserting a step can therefore
// change what later steps expect.
TEST_F(SimFamilyStageLimits, SettingsAndQueries) {
  CKa7SimData& s = sim_.Store;
  // Fields a step leaves out take these defaults, so {.pws = 1} still means kBodyE, V2.20 and zero
  // positions.
  struct State {
    int body = kBodyE;
    const char* firmware = "V2.20";
    int pws = 0;
    int32_t z = 0, x = 0, xLimit = 0;
  };
  const struct {
    State state;
    // True selects FromWindow. The answer list is not compared on that route, so stored results
    // need a check function or a later query.
    bool window;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;
    // Since it runs after the request, it can also prepare the next step: one writes 150000 as the
    // escape position, and the following 0x1B10 query answers 1.
    std::function<void()> check;  // null: nothing more
  } steps[] = {
      {{.z = 600000}, false, MakePacket(0x1304, {500000}), 7, {}, nullptr},
      {{.z = 600000}, true, MakePacket(0x1304, {500000}), 0, {}, [&] { EXPECT_EQ(s.Img(img::ZStage_UpperLimit), 500000); }},
      {{}, false, MakePacket(0x1304, {99999}), 2, {}, nullptr},
      {{}, false, MakePacket(0x1B04), 0, {500000}, nullptr},
      {{}, false, MakePacket(0x1308, {-5000}), 2, {}, nullptr},
      {{}, true, MakePacket(0x1308, {-5000}), 0, {}, [&] { EXPECT_EQ(s.Img(img::XStage_LowerLimit), -5000); }},
      {{.x = -6000}, true, MakePacket(0x1308, {-7000}), 7, {}, nullptr},
      {{.x = 100, .xLimit = 1}, true, MakePacket(0x1308, {-20000}), 0, {}, nullptr},
      {{.x = 100, .xLimit = 1}, false, MakePacket(0x1308, {-30000}), 7, {}, nullptr},
      {{}, false, MakePacket(0x1B08), 0, {-20000}, nullptr},
      {{}, false, MakePacket(0x1310, {3}), 0, {}, [&] { EXPECT_EQ(s.Img(img::ZStage_EscapePos), 300000); }},
      {{}, false, MakePacket(0x1B10), 0, {3}, nullptr},
      {{}, false, MakePacket(0x1310, {0}), 0, {}, [&] { EXPECT_EQ(s.Img(img::ZStage_EscapePos), 50000); }},
      {{}, false, MakePacket(0x1B10), 0, {0}, [&] { s.SetImg(img::ZStage_EscapePos, 150000); }},
      {{}, false, MakePacket(0x1B10), 0, {1}, nullptr},
      {{}, false, MakePacket(0x1310, {-1}), 2, {}, nullptr},
      {{}, true, MakePacket(0x1310, {30000}), 2, {}, nullptr},
      {{.pws = 1}, false, MakePacket(0x1310, {3}), 7, {}, nullptr},
      {{.pws = 1}, false, MakePacket(0x1300, {0, 0, 0, 0, 0, 0}), 7, {}, nullptr},
      {{}, false, MakePacket(0x1300, {0, 1, 0, 1, 0, 1}), 0, {}, nullptr},
      {{}, false, MakePacket(0x1B00), 0, {0, 1, 0, 1, 0, 1}, nullptr},
      {{}, false, MakePacket(0x1300, {0, 1, 0, 1, 0, 2}), 2, {}, nullptr},
      {{.pws = 1}, false, MakePacket(0x1B00), 0, {1, 1, 1, 1, 1, 1},
       [&] { EXPECT_EQ(s.Img(img::ZStage_EscapeSetting + 4), 1); }},
      {{.firmware = "V2.10"}, false, MakePacket(0x131C, {2}), 2, {}, nullptr},
      {{.firmware = "V2.20"}, false, MakePacket(0x131C, {2}), 0, {}, nullptr},
      {{}, false, MakePacket(0x1B1C), 0, {2}, [&] { s.SetImg(img::NosepieceDirEnable, 5); }},
      {{}, false, MakePacket(0x1B1C), 0, {1}, nullptr},
      {{.pws = 1}, false, MakePacket(0x1B1C), 0, {0}, [&] { EXPECT_EQ(s.Img(img::NosepieceDirEnable), 0); }},
      {{.body = kBodyA}, false, MakePacket(0x1318, {4}), 0, {}, nullptr},
      {{.body = kBodyA}, false, MakePacket(0x1B18), 0, {4}, nullptr},
      {{.body = kBodyA}, false, MakePacket(0x1318, {8}), 2, {}, nullptr},
      {{.firmware = "V2.10"}, false, MakePacket(0x1312, {100}), 1, {}, nullptr},
      {{}, false, MakePacket(0x1312, {100}), 0, {}, nullptr},
      {{}, false, MakePacket(0x1B12), 0, {100}, nullptr},
      {{}, false, MakePacket(0x1314, {7}), 0, {}, nullptr},
      {{}, false, MakePacket(0x1B14), 0, {0}, nullptr},
      {{.body = kBodyA}, false, MakePacket(0x1320, {3}), 1, {}, nullptr},
      {{}, false, MakePacket(0x1320, {8}), 2, {}, nullptr},
      {{}, false, MakePacket(0x1320, {-1}), 2, {}, nullptr},
      {{}, false, MakePacket(0x1320, {0}), 0, {}, nullptr},
      {{}, false, MakePacket(0x1B20), 0, {0}, nullptr},
      {{}, false, MakePacket(0x1324, {4}), 0, {}, nullptr},
      {{}, false, MakePacket(0x1B24), 0, {4}, nullptr},
      {{}, false, MakePacket(0x1330, {3}), 2, {}, nullptr},
      {{}, false, MakePacket(0x132C, {2}), 0, {}, nullptr},
      {{}, false, MakePacket(0x1B2C), 0, {2}, nullptr},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.state.body;
    // Firmware must be in place before the request because it decides the outcome: 0x131C {2} gets
    // 2 on V2.10 and 0 on V2.20.
    SetFirmware(st.state.firmware);
    s.SetLive(lv::acc::PWSUnit, st.state.pws);
    s.SetLive(lv::st::ZStage_Pos, st.state.z);
    s.SetLive(lv::st::XStage_Pos, st.state.x);
    s.SetLive(lv::st::XStage_Limit, st.state.xLimit);
    if (st.window) {
      EXPECT_EQ(FromWindow(st.request), st.refusal) << what;
    } else {
      const Packet r = Exchange(st.request);
      EXPECT_EQ(Refusal(r), st.refusal) << what;
      // Reply values count from 1, so answer[0] is compared with Value(r, 1). Further values in
      // the reply are not looked at.
      for (size_t i = 0; i < st.answer.size(); ++i)
        EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
    }
    // An empty std::function tests false; calling it would throw std::bad_function_call.
    if (st.check) st.check();
  }
}

// Each accepted setting must raise its own counter by exactly one and leave the other 99 alone;
// with -1 none may move.
TEST_F(SimFamilyStageLimits, MarksAndCounters) {
  CKa7SimData& s = sim_.Store;
  const struct {
    Packet request;
    // The index is group * 8 + bit: 3 * 8 + 5 gives 29 for 0x1304, which is read at byte offset 4
    // * 29 = 116 from ChangeCounters.
    int counter;  // change counter index one higher afterwards, -1 none
  } steps[] = {
      {MakePacket(0x1314, {7}), 4 * 8 + 4},  {MakePacket(0x1318, {2}), 4 * 8 + 7}, {MakePacket(0x1310, {1}), 5 * 8 + 3},
      {MakePacket(0x1304, {900000}), 3 * 8 + 5}, {MakePacket(0x1324, {2}), -1},   {MakePacket(0x131C, {1}), -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    // Taken anew for each step, so the comparison shows the effect of one request and not the sum
    // of earlier ones.
    int32_t counters[100];
    for (int i = 0; i < 100; ++i) counters[i] = s.Live(lv::ChangeCounters + 4 * i);
    // A refused setting would make the counter comparison meaningless, so the test stops here.
    ASSERT_TRUE(Accepted(Exchange(st.request))) << n;
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * i), counters[i] + (i == st.counter ? 1 : 0)) << n << " " << i;
    ++n;
  }
  // The Z upper limit query clears its bit.
  EXPECT_NE(s.Live(lv::ChangeMaskB + 4 * 3) & (1 << 5), 0);
  // The bit was set by the 0x1304 step: counter 29 corresponds to word 3, bit 5 of the mask. The
  // two settings sent after it left the bit standing, so the query is what clears it.
  ASSERT_TRUE(Accepted(Exchange(MakePacket(0x1B04))));
  EXPECT_EQ(s.Live(lv::ChangeMaskB + 4 * 3) & (1 << 5), 0);
}

}  // namespace

// Objective focus correction and coaxial correction per nosepiece position.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FamilyTestSupport.h"

using namespace ka7::sim;
using namespace ka7::simtest;

namespace {

// Runs one long sequence of requests that store, clear and read back focus (Z) and coaxial (X, Y)
// corrections for six nosepiece positions. Each step first writes body, firmware, nosepiece target
// and stage positions into the live data, then sends its request as a packet or as a window
// command, and finally compares refusal, answer and change counters. Corrections accumulate in the
// store from step to step, so inserting or moving a row changes what later queries must return.
class SimFamilyCorrections : public NoLanFamilyTest {};

TEST_F(SimFamilyCorrections, FocusAndCoaxialCorrection) {
  CKa7SimData& s = sim_.Store;
  // The table depends on the starting values: step 5 expects six zero flags before anything has
  // been stored.
  s.SetDefaults();
  // The defaults let a row name just what differs. {} means position 2 with Z 4000, X 100 and Y
  // -50, while {.target = 5, .z = -300} keeps the rest.
  struct State {
    int body = kBodyE;
    const char* firmware = "V2.20";
    int target = 2;
    int32_t z = 4000, x = 100, y = -50;
  };
  // For 0x1220, 1 stores the current Z at the target position, 0 clears that position, 9 clears
  // all six, and 5 is accepted without altering the values. Storing at positions 2 and 5 gives {0,
  // 4000, 0, 0, -300, 0}. Refusal 8 appears with target 0 or while the 0x1204 switch is 1. 0x1228
  // works alike for X and Y, but refuses 5. 0x1222 and 0x122A write values directly and move no
  // counter; 0x122A leaves the flags of 0x1A28 alone.
  const struct {
    State state;
    // True sends the request as the window does. Position 7 of 0x1222 is then accepted instead of
    // refused with 2, yet the 88 turns up in none of the six places afterwards.
    bool window;
    Packet request;
    int refusal;
    std::vector<int32_t> answer;
    int counter;  // change counter index one higher afterwards, -1 none
  } steps[] = {
      {{.target = 0}, false, MakePacket(0x1220, {1}), 8, {}, -1},
      {{.target = 0}, false, MakePacket(0x1220, {9}), 8, {}, -1},
      {{}, false, MakePacket(0x1204, {5}), 0, {}, 3 * 8 + 3},
      {{}, false, MakePacket(0x1A04), 0, {1}, -1},
      {{}, false, MakePacket(0x1220, {1}), 8, {}, -1},
      {{}, false, MakePacket(0x1A20), 0, {0, 0, 0, 0, 0, 0}, -1},
      {{}, false, MakePacket(0x1204, {0}), 0, {}, 3 * 8 + 3},
      {{}, false, MakePacket(0x1220, {1}), 0, {}, 3 * 8 + 3},
      {{.target = 5, .z = -300}, false, MakePacket(0x1220, {1}), 0, {}, 3 * 8 + 3},
      {{}, false, MakePacket(0x1A20), 0, {0, 1, 0, 0, 1, 0}, -1},
      {{}, false, MakePacket(0x1A2C), 0, {0, 4000, 0, 0, -300, 0}, -1},
      {{}, false, MakePacket(0x1220, {5}), 0, {}, 3 * 8 + 3},
      {{}, false, MakePacket(0x1A2C), 0, {0, 4000, 0, 0, -300, 0}, -1},
      {{}, false, MakePacket(0x1220, {0}), 0, {}, 3 * 8 + 3},
      {{}, false, MakePacket(0x1A20), 0, {0, 0, 0, 0, 1, 0}, -1},
      {{}, false, MakePacket(0x1220, {9}), 0, {}, 3 * 8 + 3},
      {{}, false, MakePacket(0x1A2C), 0, {0, 0, 0, 0, 0, 0}, -1},
      {{.firmware = "V2.10"}, false, MakePacket(0x1222, {3, 77}), 1, {}, -1},
      {{.body = kBodyA}, false, MakePacket(0x1222, {3, 77}), 1, {}, -1},
      {{}, false, MakePacket(0x1222, {3, 77}), 0, {}, -1},
      {{}, false, MakePacket(0x1222, {7, 77}), 2, {}, -1},
      {{}, true, MakePacket(0x1222, {7, 88}), 0, {}, -1},
      {{}, false, MakePacket(0x1A2C), 0, {0, 0, 77, 0, 0, 0}, -1},
      {{}, false, MakePacket(0x1224, {2}), 2, {}, -1},
      {{}, false, MakePacket(0x1224, {1}), 0, {}, 3 * 8 + 4},
      {{}, false, MakePacket(0x1A24), 0, {1}, -1},
      {{}, false, MakePacket(0x1228, {1}), 8, {}, -1},
      {{}, false, MakePacket(0x1A28), 0, {0, 0, 0, 0, 0, 0}, -1},
      {{}, true, MakePacket(0x1228, {5}), 2, {}, -1},
      {{}, false, MakePacket(0x1224, {0}), 0, {}, 3 * 8 + 4},
      {{}, false, MakePacket(0x1228, {1}), 0, {}, 3 * 8 + 4},
      {{}, false, MakePacket(0x1A28), 0, {0, 1, 0, 0, 0, 0}, -1},
      {{}, false, MakePacket(0x1A30), 0, {0, 100, 0, 0, 0, 0}, -1},
      {{}, false, MakePacket(0x1A34), 0, {0, -50, 0, 0, 0, 0}, -1},
      {{}, false, MakePacket(0x122A, {4, 11, 22}), 0, {}, -1},
      {{}, false, MakePacket(0x1A30), 0, {0, 100, 0, 11, 0, 0}, -1},
      {{}, false, MakePacket(0x1A34), 0, {0, -50, 0, 22, 0, 0}, -1},
      {{}, false, MakePacket(0x1A28), 0, {0, 1, 0, 0, 0, 0}, -1},
      {{.target = 0}, false, MakePacket(0x1228, {9}), 8, {}, -1},
      {{}, false, MakePacket(0x1228, {0}), 0, {}, 3 * 8 + 4},
      {{}, false, MakePacket(0x1A30), 0, {0, 0, 0, 11, 0, 0}, -1},
      {{}, false, MakePacket(0x1228, {9}), 0, {}, 3 * 8 + 4},
      {{}, false, MakePacket(0x1A34), 0, {0, 0, 0, 0, 0, 0}, -1},
      {{.body = kBodyA}, false, MakePacket(0x1A30), 1, {}, -1},
      {{.body = kBodyA}, false, MakePacket(0x1204, {1}), 1, {}, -1},
  };
  int n = 0;
  for (const auto& st : steps) {
    const std::string what = "step " + std::to_string(n++);
    s.ControllerType = st.state.body;
    SetFirmware(st.state.firmware);
    // The inputs are rewritten for every step, so the target 5 of one row does not leak into the
    // next. This must come before the request, which takes position and coordinates from these
    // live values.
    s.SetLive(lv::st::NosepieceTarget, st.state.target);
    s.SetLive(lv::st::ZStage_Pos, st.state.z);
    s.SetLive(lv::st::XStage_Pos, st.state.x);
    s.SetLive(lv::st::YStage_Pos, st.state.y);
    int32_t counters[100];
    for (int i = 0; i < 100; ++i) counters[i] = s.Live(lv::ChangeCounters + 4 * i);
    // This path yields just a refusal code and no packet, so rows using it leave their answer list
    // empty.
    if (st.window) {
      EXPECT_EQ(FromWindow(st.request), st.refusal) << what;
    } else {
      const Packet r = Exchange(st.request);
      EXPECT_EQ(Refusal(r), st.refusal) << what;
      for (size_t i = 0; i < st.answer.size(); ++i)
        EXPECT_EQ(Value(r, static_cast<int>(i) + 1), st.answer[i]) << what;
    }
    // Accepted does not imply counted: 0x1222 and 0x122A succeed with -1, and then all 100
    // counters must be unchanged.
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(s.Live(lv::ChangeCounters + 4 * i), counters[i] + (i == st.counter ? 1 : 0)) << what << " " << i;
  }
}

}  // namespace

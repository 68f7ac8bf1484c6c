// The long procedures against a scripted body on a counting clock: the immersion
// dispenser's sequences and stop, the assay-mode XY limits, the focus-holding
// offset search with its sample tables, line fit and signal sweep.
#include "AssayXYLimits.h"
#include "DispenserSequences.h"
#include "MaskBit.h"
#include "MetadataReader.h"
#include "ProcedureBody.h"
#include "ZlkOffsetSearch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace ka7::driver;

namespace {

using ka7::Bit;

// A body with a dispenser and a focus-holding unit. The unit, when on, holds Z at
// a position that rises linearly with its offset; its sensor signal over a sweep
// peaks at `peakOffset`. Every data set and text is recorded in order.
class ProcedureScriptedBody : public IProcedureBody {
 public:
  // State of the body.
  int32_t nosepiece = 2, z = 150000, supply = 0, absorb = 0;
  int32_t zlkSwitch = 0, zlkOffset = 10000, zlkDm = 0, escape = 0;
  bool unitDisabled = false;
  int32_t led = 40;
  uint64_t accessories = Bit(36) | 0x200;
  double firmware = 2.1;
  int supplyDefault = 2, absorbDefault = 20;
  MIC_METADATA meta{};
  bool busyOther = false;
  int32_t busy = 3;
  // The unit's model: Z held = zAt20000 + slope * (offset - 20000).
  int32_t zAt20000 = 100000;
  int32_t zPerOffset = 2;
  int32_t peakOffset = 33000;
  int32_t recorded = 200;  // samples a sweep records
  bool recordingFails = false;
  bool offsetLimitsFail = false;
  // Sweep bookkeeping.
  int32_t sweepFrom = 0;
  std::function<int32_t(int32_t offset)> signal;
  // Hooks: a data set result, and something that happens as time passes.
  std::function<int(const MIC_DATA&)> dataSetResult;
  std::function<void(int64_t now)> onSleep;

  // What happened.
  std::vector<MIC_DATA> sets;
  std::vector<std::string> events;  // "set ...", texts, "busy,N"
  int64_t now = 0;
  int64_t slept = 0;
  // A stop's final step runs on another thread while the sequence's command returns.
  std::mutex lock;

  ProcedureScriptedBody() {
    SetZUpper(1000000);
    for (int p = 1; p <= 6; ++p) SetObjective(p, p == 1 ? 1 : 2, u"OB20X01");
  }
  void SetZUpper(int32_t upper) {
    const int32_t pair[2] = {0, upper};
    std::memcpy(reinterpret_cast<uint8_t*>(&meta) + kZRangeLog, pair, sizeof pair);
  }
  void SetObjective(int position, int32_t count, const char16_t* code) {
    uint8_t* at = reinterpret_cast<uint8_t*>(&meta) + 8 + 192 * (position - 1);
    std::memcpy(at + 100, &count, 4);
    char16_t c[8] = {};
    for (int i = 0; i < 8 && code[i]; ++i) c[i] = code[i];
    std::memcpy(at, c, sizeof c);
  }
  int32_t HeldZ(int32_t offset) const { return zAt20000 + zPerOffset * (offset - 20000); }

  int DataSet(const MIC_DATA& r) override {
    std::lock_guard<std::mutex> hold(lock);
    sets.push_back(r);
    const uint64_t m = r.uiDataUsageMask;
    std::string e = "set";
    if (m & Bit(0)) e += " z=" + std::to_string(r.iZPOSITION) + "/" + std::to_string(r.iZSpeed) + "/" +
                         std::to_string(r.iZTolerance);
    if (m & Bit(3)) e += " np=" + std::to_string(r.iNOSEPIECE);
    if (m & Bit(16)) e += " sw=" + std::to_string(r.iZLK_SWITCH);
    if (m & Bit(17)) e += " ofs=" + std::to_string(r.iZLK_OFFSET);
    if (m & Bit(19)) e += " dm=" + std::to_string(r.iZLK_DM);
    if (m & Bit(56)) e += " supply=" + std::to_string(r.iPWSS_Switch) + "/" + std::to_string(r.iPWSS_Speed);
    if (m & Bit(58)) e += " absorb=" + std::to_string(r.iPWSA_Switch) + "/" + std::to_string(r.iPWSA_Speed);
    events.push_back(e);
    if (dataSetResult)
      if (int f = dataSetResult(r); f != 0) return f;
    if (m & Bit(3)) nosepiece = r.iNOSEPIECE;
    if (m & Bit(19)) zlkDm = r.iZLK_DM;
    if (m & Bit(17)) zlkOffset = r.iZLK_OFFSET;
    if (m & Bit(16)) zlkSwitch = r.iZLK_SWITCH;
    if ((m & Bit(0)) && !zlkSwitch) z = r.iZPOSITION;
    if (m & Bit(22)) escape = r.iZEscape;
    if (m & Bit(56)) supply = r.iPWSS_Switch;
    if (m & Bit(58)) absorb = r.iPWSA_Switch;
    if (zlkSwitch) z = HeldZ(zlkOffset);
    return 0;
  }
  int ReadStatus(uint64_t mask, MIC_DATA* out) override {
    if (mask & Bit(0)) out->iZPOSITION = z;
    if (mask & Bit(3)) out->iNOSEPIECE = nosepiece;
    if (mask & Bit(16)) out->iZLK_SWITCH = zlkSwitch;
    if (mask & Bit(17)) out->iZLK_OFFSET = zlkOffset;
    if (mask & Bit(18)) out->iZLK_STATUS = unitDisabled ? 0x10 : 0;
    if (mask & Bit(19)) out->iZLK_DM = zlkDm;
    if (mask & Bit(22)) out->iZEscape = escape;
    if (mask & Bit(56)) out->iPWSS_Switch = supply, out->iPWSS_Speed = supplyDefault;
    if (mask & Bit(58)) out->iPWSA_Switch = absorb, out->iPWSA_Speed = absorbDefault;
    return 0;
  }
  int SendText(const std::string& text) override {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(text);
    if (text == "D340,1") sweepFrom = zlkOffset;
    if (text.rfind("D1CB,", 0) == 0) led = std::atoi(text.c_str() + 5);
    if (recordingFails && text.rfind("D340", 0) == 0) return -9;
    return 0;
  }
  int GetValues(const std::string& text, int count, int32_t* values) override {
    for (int i = 0; i < count; ++i) values[i] = 0;
    if (text == "28C9") {
      if (offsetLimitsFail) return -10;
      values[0] = 0;
      values[1] = 40000;
      return 0;
    }
    if (text == "D9CB") {
      values[0] = led;
      return 0;
    }
    return -9;
  }
  int GetText(const std::string& text, std::string* answer) override {
    if (text == "D350") {
      *answer = std::to_string(recorded);
      return 0;
    }
    if (text.rfind("D342,", 0) == 0) {
      const int h = std::atoi(text.c_str() + 5);
      // Sample h of the sweep from sweepFrom to the offset now.
      const double at = sweepFrom + (static_cast<double>(h) - 1) * (zlkOffset - sweepFrom) / recorded;
      const int32_t v = signal ? signal(static_cast<int32_t>(at))
                               : std::max<int32_t>(1, 5000 - static_cast<int32_t>(std::fabs(at - peakOffset)) / 2);
      *answer = "7," + std::to_string(v) + ",0,0,0,0,0,0,0";
      return 0;
    }
    return -9;
  }
  uint64_t AccessoryMask() override { return accessories; }
  double FirmwareVersion() override { return firmware; }
  void PumpDefaultSpeeds(int* s, int* a) override {
    *s = supplyDefault;
    *a = absorbDefault;
  }
  bool Metadata(MIC_METADATA* out) override {
    *out = meta;
    return true;
  }
  int WaitForZlk(int ms, int32_t* status, int32_t* offset, int32_t* zz, int32_t* sw) override {
    Sleep(std::min(ms, 20));
    *status = unitDisabled ? 0x10 : 0;
    *offset = zlkOffset;
    *zz = z;
    *sw = zlkSwitch;
    return 0;
  }
  int SetBusy(int value) override {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back("busy," + std::to_string(value));
    busy = value;
    return 0;
  }
  int ReadBusy(int32_t* value) override {
    *value = busy;
    return 0;
  }
  bool BusyOwnedByOther() override { return busyOther; }
  void Sleep(int ms) override {
    now += ms;
    slept += ms;
    if (onSleep) onSleep(now);
  }
  int64_t NowMs() override { return now; }

  std::vector<std::string> Sets() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e.rfind("set", 0) == 0) out.push_back(e);
    return out;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& e : events) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

using Texts = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Immersion dispenser

TEST(ImmersionDispenser, InitiateWithDefaultsRunsTheWholeSequence) {
  ProcedureScriptedBody body;
  ImmersionDispenser wid;
  const int32_t in[7] = {};
  ASSERT_EQ(wid.Run(body, 311, in), 0);
  EXPECT_EQ(body.events, (Texts{
                             "busy,1",
                             "131C,0",
                             "set absorb=1/20",
                             "set z=0/7/9",
                             "set supply=1/2",
                             "set supply=0/2",
                             "set z=150000/7/0",
                             "set absorb=0/20",
                             "busy,3",  // the body's own busy value comes back
                         }));
  // 5000 ms before the supply, 180000 ms of supply, 5000 ms before the absorb pump stops.
  EXPECT_EQ(body.slept, 5000 + 180000 + 5000);
  EXPECT_EQ(wid.kind(), kWidNone);
  EXPECT_EQ(body.supply, 0);
  EXPECT_EQ(body.absorb, 0);
}

TEST(ImmersionDispenser, RefusalsComeBeforeAnyHardwareAction) {
  struct Case {
    const char* what;
    int id;
    std::vector<int32_t> in;
    std::function<void(ProcedureScriptedBody&)> setUp;
    int expected;
  } cases[] = {
      {"supply not below absorb", 311, {0, 0, 20, 20, 0, 0, 0}, nullptr, -4},
      {"rotation 2 before firmware 2.2", 311, {2, 0, 0, 0, 0, 0, 0}, nullptr, -4},
      {"Z speed 20", 311, {0, 20, 0, 0, 0, 0, 0}, nullptr, -4},
      {"supply speed 26", 311, {0, 0, 26, 0, 0, 0, 0}, nullptr, -4},
      {"absorb speed 76", 311, {0, 0, 0, 76, 0, 0, 0}, nullptr, -4},
      {"delay 1000000", 311, {0, 0, 0, 0, 1000000, 0, 0}, nullptr, -4},
      {"remaining 1000000", 311, {0, 0, 0, 0, 0, 1, 1000001}, nullptr, -4},
      {"not mounted: initiate", 311, {0, 0, 0, 0, 0, 0, 0}, [](ProcedureScriptedBody& b) { b.accessories = 0; }, -100},
      {"not mounted: replenish", 312, std::vector<int32_t>(9, 0), [](ProcedureScriptedBody& b) { b.accessories = 0; }, -9},
      {"not mounted: discharge", 313, {0}, [](ProcedureScriptedBody& b) { b.accessories = 0; }, -9},
      {"Z upper limit 249999", 312, std::vector<int32_t>(9, 0), [](ProcedureScriptedBody& b) { b.SetZUpper(249999); }, -9},
      {"bubble Z 250001", 312, {0, 0, 250001, 0, 0, 0, 0, 0, 0}, nullptr, -4},
      {"bubble time 10001", 312, {0, 0, 0, 10001, 0, 0, 0, 0, 0}, nullptr, -4},
      {"discharge time 1000000", 313, {1000000}, nullptr, -4},
      {"no objective in place", 311, std::vector<int32_t>(7, 0), [](ProcedureScriptedBody& b) { b.nosepiece = 0; }, -4},
      {"objective not for immersion", 311, std::vector<int32_t>(7, 0), [](ProcedureScriptedBody& b) { b.nosepiece = 1; }, -4},
      {"another client holds the busy flag", 311, std::vector<int32_t>(7, 0),
       [](ProcedureScriptedBody& b) { b.busyOther = true; }, -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProcedureScriptedBody body;
    if (c.setUp) c.setUp(body);
    ImmersionDispenser wid;
    EXPECT_EQ(wid.Run(body, c.id, c.in.data()), c.expected);
    EXPECT_TRUE(body.Sets().empty());
    EXPECT_EQ(body.Count("131C"), 0);
    EXPECT_EQ(wid.kind(), kWidNone);
  }
  ImmersionDispenser wid;
  ProcedureScriptedBody body;
  EXPECT_EQ(wid.Run(body, 311, nullptr), -6);
}

TEST(ImmersionDispenser, RotationTwoNeedsFirmwareTwoPointTwo) {
  ProcedureScriptedBody body;
  body.firmware = 2.2;
  ImmersionDispenser wid;
  const int32_t in[7] = {2, 0, 0, 0, 1, 1, 0};
  EXPECT_EQ(wid.Run(body, 311, in), 0);
  EXPECT_EQ(body.events[1], "131C,2");
}

TEST(ImmersionDispenser, ReplenishRemovesBubblesOnlyFromSixteenMilliseconds) {
  for (int32_t bubbleTime : {15, 16}) {
    SCOPED_TRACE(bubbleTime);
    ProcedureScriptedBody body;
    ImmersionDispenser wid;
    const int32_t in[9] = {1, 5, 200000, bubbleTime, 3, 30, 100, 200, 0};
    ASSERT_EQ(wid.Run(body, 312, in), 0);
    Texts expected = {"set absorb=1/30"};
    if (bubbleTime >= 16)
      expected.insert(expected.end(), {"set z=200000/5/9", "set supply=1/3", "set supply=0/3"});
    expected.insert(expected.end(),
                    {"set z=0/5/9", "set supply=1/3", "set supply=0/2", "set z=150000/7/0", "set absorb=0/20"});
    EXPECT_EQ(body.Sets(), expected);
    EXPECT_EQ(body.events[1], "131C,1");
  }
}

TEST(ImmersionDispenser, StoppedAbsorbPumpAbortsAndStopsTheSupplyPump) {
  ProcedureScriptedBody body;
  ImmersionDispenser wid;
  // The absorb pump stops 2 s into the supply.
  body.onSleep = [&](int64_t now) {
    if (now >= 5000 + 2000) body.absorb = 0;
  };
  const int32_t in[7] = {};
  EXPECT_EQ(wid.Run(body, 311, in), -9);
  // Water must not be fed with nothing taking it away.
  EXPECT_EQ(body.supply, 0);
  EXPECT_EQ(body.Sets().back(), "set supply=0/0");
  EXPECT_LT(body.now, 5000 + 2200);
}

TEST(ImmersionDispenser, FinalZMoveKeepsTheZLimit) {
  // Upper limit 260000: one move back, to the limit, and none beyond it; a range
  // never read (upper 0) limits nothing.
  for (const auto& [upper, expected] : {std::pair<int32_t, const char*>{260000, "set z=260000/7/0"},
                                        std::pair<int32_t, const char*>{0, "set z=300000/7/0"}}) {
    SCOPED_TRACE(upper);
    ProcedureScriptedBody body;
    body.z = 300000;
    body.SetZUpper(upper);
    ImmersionDispenser wid;
    const int32_t in[7] = {0, 0, 0, 0, 1, 1, 0};
    ASSERT_EQ(wid.Run(body, 311, in), 0);
    int backMoves = 0;
    for (const auto& s : body.Sets())
      if (s.rfind("set z=", 0) == 0 && s != "set z=0/7/9") {
        ++backMoves;
        EXPECT_EQ(s, expected);
      }
    EXPECT_EQ(backMoves, 1);
  }
}

TEST(ImmersionDispenser, DischargeRunsToItsEnd) {
  ProcedureScriptedBody body;
  ImmersionDispenser wid;
  const int32_t in[1] = {0};
  ASSERT_EQ(wid.Run(body, 313, in), 0);
  EXPECT_EQ(body.events, (Texts{"set supply=2/20 absorb=1/20", "set supply=0/20 absorb=0/20", "131C,1"}));
  EXPECT_EQ(body.slept, 90000);
  EXPECT_EQ(body.supply, 0);
  EXPECT_EQ(body.absorb, 0);
}

TEST(ImmersionDispenser, StopWithoutASequenceDoesNothing) {
  ProcedureScriptedBody body;
  ImmersionDispenser wid;
  const int32_t in[2] = {0, 0};
  EXPECT_EQ(wid.Run(body, 314, in), 0);
  EXPECT_TRUE(body.events.empty());
}

// A stop from another thread during initiate's supply wait.
TEST(ImmersionDispenser, StopFromAnotherThreadEndsTheSequenceSafely) {
  for (int keepZ : {0, 1}) {
    SCOPED_TRACE(keepZ);
    ProcedureScriptedBody body;
    ImmersionDispenser wid;
    std::thread stopper;
    std::atomic<bool> started{false};
    std::atomic<int> stopResult{1};
    body.onSleep = [&](int64_t now) {
      if (now < 5000 + 1000 || started.exchange(true)) return;
      stopper = std::thread([&] {
        const int32_t stop[2] = {keepZ, 3000};
        stopResult = wid.Run(body, 314, stop);
      });
      // The sequence goes on only once the stop has asked for the abort.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!wid.abortRequested() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    };
    const int32_t in[7] = {};
    EXPECT_EQ(wid.Run(body, 311, in), -9);
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    EXPECT_EQ(stopResult.load(), 0);
    EXPECT_EQ(body.supply, 0);
    EXPECT_EQ(body.absorb, 0);
    const Texts sets = body.Sets();
    ASSERT_GE(sets.size(), 4u);
    if (keepZ) {
      EXPECT_EQ(body.z, 0);
      EXPECT_EQ(std::vector<std::string>(sets.end() - 2, sets.end()), (Texts{"set supply=0/2", "set absorb=0/20"}));
    } else {
      EXPECT_EQ(body.z, 150000);
      EXPECT_EQ(std::vector<std::string>(sets.end() - 3, sets.end()),
                (Texts{"set supply=0/2", "set z=150000/7/0", "set absorb=0/20"}));
    }
    EXPECT_EQ(wid.kind(), kWidNone);
    EXPECT_FALSE(wid.abortRequested());
  }
}

// Closing the device during a discharge: no waiting, no Z move, both pumps off.
TEST(ImmersionDispenser, ClosingDuringADischargeStopsThePumpsAtOnce) {
  ProcedureScriptedBody body;
  ImmersionDispenser wid;
  std::thread closer;
  std::atomic<bool> started{false};
  body.onSleep = [&](int64_t now) {
    if (now < 1000 || started.exchange(true)) return;
    closer = std::thread([&] { wid.OnDeviceClosing(body); });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!wid.abortRequested() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  };
  const int32_t in[1] = {0};
  EXPECT_EQ(wid.Run(body, 313, in), -9);
  ASSERT_TRUE(closer.joinable());
  closer.join();
  EXPECT_EQ(body.supply, 0);
  EXPECT_EQ(body.absorb, 0);
  EXPECT_EQ(body.Count("set z="), 0);
  EXPECT_EQ(body.Count("131C"), 0);
  EXPECT_LT(body.now, 1200);  // the final step waited nothing
}

// ---------------------------------------------------------------------------------------------
// Assay-mode XY limits

TEST(AssayXYLimits, TargetsAreClampedToTheObjectivesArea) {
  struct Case {
    const char16_t* code;
    uint64_t mask;
    int32_t x, y, wantX, wantY;
  } cases[] = {
      {u"OB04X01", Bit(1) | Bit(2), -600000, 0, -570000, 0},
      {u"OB40X01", Bit(1) | Bit(2), -600000, 0, -472000, 0},
      {u"OB100X01", Bit(1) | Bit(2), 600000, 300000, 472000, 260500},
      {u"OB10X01", Bit(1) | Bit(2), 487501, -276001, 487500, -276000},
      {u"OB10X01", Bit(1) | Bit(2), 487500, -276000, 487500, -276000},
      {u"OB20X01", Bit(2), -900000, 900000, -900000, 264520},  // only Y named: X untouched
      {u"OB20X02", Bit(1), -900000, 900000, -473350, 900000},
      {u"ob04x01", Bit(1) | Bit(2), -600000, 0, -600000, 0},  // case counts
      {u"", Bit(1) | Bit(2), -600000, 0, -600000, 0},          // no objective in place
  };
  for (const Case& c : cases) {
    MIC_DATA d = FreshDataRecord(c.mask);
    d.iXPOSITION = c.x;
    d.iYPOSITION = c.y;
    ClampToAssayXYLimits(c.code, &d);
    EXPECT_EQ(d.iXPOSITION, c.wantX);
    EXPECT_EQ(d.iYPOSITION, c.wantY);
  }
  EXPECT_FALSE(ClampToAssayXYLimits(u"OB04X01", nullptr));
}

// ---------------------------------------------------------------------------------------------
// Focus-holding offset search: tables, fit, texts

TEST(ZlkSearchTables, SlotsCountsAndPrediction) {
  ZlkSearchTables t;
  t.Reset(0);
  // Offsets -4 to 49999 are kept; the counter grows even for an overwritten slot.
  t.Store(1, -5, 100);
  t.Store(1, 50000, 100);
  t.Store(7, 100, 100);
  t.Store(0, 100, 100);
  EXPECT_EQ(t.Count(1), 0);
  for (int i = 0; i < 4; ++i) t.Store(1, 1000 * i, 10000 + 2000 * i);
  EXPECT_EQ(t.Count(1), 4);
  EXPECT_EQ(t.Predict(1, 13000), -1);  // fewer than 5 samples
  t.Store(1, 4000, 18000);
  EXPECT_EQ(t.Predict(1, 13000), 1500);
  EXPECT_EQ(t.Predict(1, 10001), 0);  // truncated toward zero
  // Same slot (4000 / 5 == 4004 / 5): the later sample wins.
  t.Store(1, 4004, 90000);
  EXPECT_EQ(t.Count(1), 6);
  EXPECT_NE(t.Predict(1, 13000), 1500);
  t.Reset(1);
  EXPECT_EQ(t.Count(1), 0);
  EXPECT_EQ(t.Predict(1, 13000), -1);
  // Five samples in one slot are one point: no line; nor do points that share one Z.
  for (int i = 0; i < 5; ++i) t.Store(2, 500 + i, 10000 + 100 * i);
  EXPECT_EQ(t.Predict(2, 10000), -1);
  for (int i = 0; i < 5; ++i) t.Store(3, 1000 * i, 5000);
  EXPECT_EQ(t.Predict(3, 5000), -1);
  EXPECT_EQ(t.Predict(9, 5000), -1);
}

TEST(ZlkSearchTables, FitAndSolve) {
  const double xs[] = {1, 2, 3, 4}, ys[] = {3, 5, 7, 9};
  double a = 0, b = 0;
  ASSERT_TRUE(FitLine(xs, ys, 4, &a, &b));
  EXPECT_NEAR(a, 2.0, 1e-9);
  EXPECT_NEAR(b, 1.0, 1e-9);
  const double same[] = {5, 5, 5};
  EXPECT_FALSE(FitLine(same, ys, 3, &a, &b));
  EXPECT_FALSE(FitLine(xs, ys, 1, &a, &b));
  double zeroColumn[2][3] = {{0, 1, 2}, {0, 3, 4}};
  EXPECT_FALSE(SolveLinearSystem(zeroColumn));
  // The larger entry of a column is the pivot: no division by the tiny one.
  double m[2][3] = {{1e-20, 1, 1}, {1, 1, 2}};
  ASSERT_TRUE(SolveLinearSystem(m));
  EXPECT_NEAR(m[0][2], 1.0, 1e-9);
  EXPECT_NEAR(m[1][2], 1.0, 1e-9);
}

TEST(ZlkSearchTables, SplitTextKeepsEmptyFields) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;
  } cases[] = {
      {"", {""}},
      {"abc", {"abc"}},
      {"1,2", {"1", "2"}},
      {",,", {"", "", ""}},
      {"7,,9,", {"7", "", "9", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitText(c.text, ','), c.fields) << c.text;
}

TEST(ZlkSignalSweep, RecordingListsEveryTenthSampleInOffsetOrder) {
  ZlkSearchTables tables;
  ProcedureScriptedBody body;
  body.recorded = 25;
  body.signal = [](int32_t) { return 100; };
  ZlkSearchContext context;
  context.body = &body;
  ZlkOffsetSearch search(context, tables);
  // Upward: samples 1, 11 and 21 at a, a + (b-a)/3, a + 2(b-a)/3.
  body.sweepFrom = 1000;
  body.zlkOffset = 2000;
  auto up = search.ReadZlkRecording(1000, 2000);
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(up[0].offset, 1000);
  EXPECT_EQ(up[1].offset, 1333);
  EXPECT_EQ(up[2].offset, 1666);
  EXPECT_EQ(up[1].value, 100);
  // Downward: the first recorded sample, at a, is the last entry.
  auto down = search.ReadZlkRecording(2000, 1000);
  ASSERT_EQ(down.size(), 3u);
  EXPECT_EQ(down[2].offset, 2000);
  EXPECT_EQ(down[1].offset, 1666);
  EXPECT_EQ(down[0].offset, 1333);
  // Nothing recorded.
  body.recorded = 0;
  EXPECT_TRUE(search.ReadZlkRecording(0, 100).empty());
  // A count no recording reaches is bounded, not allocated.
  body.recorded = 2000000000;
  EXPECT_EQ(search.ReadZlkRecording(0, 100000).size(), 10000u);
}

// The candidate range around the peak of the sweep: the signal shapes and the limits.
TEST(ZlkSignalSweep, CandidateRangeAroundThePeak) {
  struct Case {
    const char* what;
    int32_t present;  // the unit's offset before the sweep
    std::function<int32_t(int32_t)> signal;
    int result;
    int32_t lower, upper;
  } cases[] = {
      {"peak in the middle, lower half", 10000,
       [](int32_t o) { return std::max<int32_t>(1, 5000 - std::abs(o - 20000) / 2); }, 0, 16000, 24000},
      {"peak in the middle, upper half sweeps down first", 30000,
       [](int32_t o) { return std::max<int32_t>(1, 5000 - std::abs(o - 20000) / 2); }, 0, 16000, 24000},
      {"peak near the lower limit", 10000, [](int32_t o) { return std::max<int32_t>(1, 5000 - std::abs(o - 1000)); },
       0, 0, 4000},
      {"first steep change is a fall: the first positive entry", 10000,
       [](int32_t o) { return std::max<int32_t>(1, 20000 - o); }, 0, 0, 4000},
      {"still rising at the end", 10000, [](int32_t o) { return o + 1; }, 0, 34000, 40000},
      {"no signal", 10000, [](int32_t) { return 0; }, 1, 0, 40000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZlkSearchTables tables;
    ProcedureScriptedBody body;
    body.zlkOffset = c.present;
    body.signal = c.signal;
    ZlkSearchContext context;
    context.body = &body;
    context.start.iZPOSITION = 123456;
    ZlkOffsetSearch search(context, tables);
    int32_t lower = 0, upper = 40000;
    ASSERT_EQ(search.GetCandidateRange(&lower, &upper), c.result);
    EXPECT_NEAR(lower, c.lower, 1000);
    EXPECT_NEAR(upper, c.upper, 1000);
    // Unit off, mirror in, Z held; the LED at 24 for the sweep and back to the user's level after it.
    EXPECT_EQ(body.Sets().front(), "set z=123456/-1/-1 sw=0 dm=2");
    EXPECT_EQ(body.Count("D1CB,24"), 1);
    EXPECT_EQ(body.led, 40);
  }
}

// ---------------------------------------------------------------------------------------------
// Focus-holding offset search: whole searches

struct SearchFixture {
  ZlkSearchTables tables;
  ProcedureScriptedBody body;
  SearchFixture() { tables.Reset(0); }
  int Run(int stopLevel = 0) { return RunZlkSearchOffset(body, tables, stopLevel); }
};

TEST(ZlkOffsetSearch, FindsTheOffsetThenPredictsItNextTime) {
  SearchFixture f;
  f.body.z = 130000;  // the unit holds 130000 at offset 35000
  ASSERT_EQ(f.Run(), 0);
  EXPECT_EQ(f.body.zlkSwitch, 1);
  EXPECT_NEAR(f.body.zlkOffset, 35000, 1);  // the fitted line, truncated
  EXPECT_NEAR(f.body.z, 130000, 2);
  EXPECT_GE(f.tables.Count(2), 5);
  EXPECT_EQ(f.body.Count("D340,1"), 1);  // one sweep found the peak
  EXPECT_EQ(f.body.events.front(), "busy,1");
  EXPECT_EQ(f.body.events.back(), "busy,0");

  // Later, elsewhere: the line through the samples gives the offset at once.
  f.body.events.clear();
  f.body.zlkSwitch = 0;
  f.body.zlkOffset = 5000;
  f.body.z = 124000;
  ASSERT_EQ(f.Run(), 0);
  EXPECT_EQ(f.body.Count("D340"), 0);
  EXPECT_NEAR(f.body.zlkOffset, 32000, 1);
  EXPECT_EQ(f.body.zlkSwitch, 1);
}

TEST(ZlkOffsetSearch, ShortCutsAndRefusals) {
  struct Case {
    const char* what;
    std::function<void(ProcedureScriptedBody&)> setUp;
    int result;
    bool moves;
  } cases[] = {
      {"Z drive escaped", [](ProcedureScriptedBody& b) { b.escape = 1; }, -9, false},
      {"unit already on", [](ProcedureScriptedBody& b) { b.zlkSwitch = 1; }, 0, false},
      {"another client holds the busy flag", [](ProcedureScriptedBody& b) { b.busyOther = true; }, -9, false},
      // Switched on at its present offset it holds within 9 of the start.
      {"present offset holds Z", [](ProcedureScriptedBody& b) { b.z = b.HeldZ(b.zlkOffset) + 9; }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SearchFixture f;
    c.setUp(f.body);
    EXPECT_EQ(f.Run(), c.result);
    EXPECT_EQ(!f.body.Sets().empty(), c.moves);
    EXPECT_EQ(f.body.Count("D340"), 0);
  }
}

TEST(ZlkOffsetSearch, FailuresRestoreTheStartState) {
  struct Case {
    const char* what;
    std::function<void(ProcedureScriptedBody&)> setUp;
  } cases[] = {
      {"no peak in either sweep", [](ProcedureScriptedBody& b) { b.signal = [](int32_t) { return 0; }; }},
      {"recording cannot start", [](ProcedureScriptedBody& b) { b.recordingFails = true; }},
      // Nothing the unit can reach holds the start Z: the fit lands outside the limits.
      {"target beyond the offset range", [](ProcedureScriptedBody& b) { b.z = b.HeldZ(45000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SearchFixture f;
    c.setUp(f.body);
    const int32_t z0 = f.body.z;
    EXPECT_EQ(f.Run(), -9);
    const MIC_DATA& last = f.body.sets.back();
    EXPECT_EQ(last.uiDataUsageMask, 0x4B0009u);
    EXPECT_EQ(last.iZPOSITION, z0);
    EXPECT_EQ(last.iZLK_SWITCH, 0);
    EXPECT_EQ(last.iZLK_OFFSET, 10000);
    EXPECT_EQ(f.body.zlkSwitch, 0);
    EXPECT_EQ(f.body.led, 40);
    EXPECT_EQ(f.body.events.back(), "busy,0");
  }
}

TEST(ZlkOffsetSearch, AnObjectiveOutsideTheTableKeepsTheOthersSamples) {
  SearchFixture f;
  for (int i = 0; i < 6; ++i) f.tables.Store(2, 1000 * i, 10000 + 100 * i);
  f.body.nosepiece = 0;
  f.body.z = 130000;
  EXPECT_EQ(f.Run(), -9);  // no sample is stored for it, so nothing can be fitted
  EXPECT_EQ(f.tables.Count(2), 6);
  EXPECT_EQ(f.body.sets.back().uiDataUsageMask, 0x4B0009u);
}

TEST(ZlkOffsetSearch, StopLevelBoundsTheRefinementPasses) {
  // A stop level of 1 or 2 allows a single pass with step 400: the samples are 400 apart.
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    SearchFixture f;
    f.body.z = 130000;
    f.Run(level);
    int sets = 0;
    for (const auto& e : f.body.events) sets += e.rfind("set ofs=", 0) == 0 && e != "set ofs=0" && e != "set ofs=40000";
    EXPECT_LE(sets, 12);
  }
  SearchFixture f;
  f.body.z = 130000;
  EXPECT_EQ(f.Run(0), 0);  // 0 runs as 99: refined to the exact offset
  EXPECT_NEAR(f.body.zlkOffset, 35000, 1);
}

}  // namespace

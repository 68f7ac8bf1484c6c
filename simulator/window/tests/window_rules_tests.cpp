// The simulator window's rules, driven without a window: the numeric edit
// field, the name fields, the main window's actions on the store, the log
// replay, the LED panel's linked set, the mode presets, the body keys and the
// set-up launch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "DevicePacket.h"
#include "Logger.h"
#include "SimBodyRules.h"
#include "SimEditField.h"
#include "SimLogReplay.h"
#include "SimMain.h"
#include "SimMainActions.h"
#include "SimPanelRules.h"
#include "SimPrgButtonsDialog.h"
#include "SimSettingsWindow.h"
#include "SimSetupLaunch.h"
#include "SimTestSupport.h"

using namespace ka7;
using namespace ka7::simwin;
using namespace ka7::sim::lv;
namespace img = ka7::sim::img;

namespace {

// The main object as the window sees it, recording what it is asked to run.
class RecordingMain : public sim::CKa7SimCmdEvent {
 public:
  // The defaulted comparison lets a test check a recorded request as one pair, unit and value
  // together, instead of field by field.
  struct Move {
    int unit, value;
    bool operator==(const Move&) const = default;
  };
  // Requests are appended in call order, so back() is the latest one, and an unchanged size()
  // proves that an action asked for nothing.
  std::vector<Move> moves;
  std::vector<std::array<int, 3>> commands;
  std::vector<std::string> texts;
  std::vector<std::array<uint8_t, 64>> packets;
  // GetLock hands out a reference to this member, so the object must outlive whoever holds the
  // lock. Being recursive, it can be taken again by the thread that already owns it.
  std::recursive_mutex lock;

  void PushReply(const uint8_t*) override {}
  std::shared_ptr<sim::CKa7SimCmdExec> AcquireWorker(int) override { return nullptr; }
  // Both move entries end in the same list, so a test sees the unit and value but cannot tell
  // which of the two was called.
  int MoveUnitChecked(int u, int v) override { return MoveUnit(u, v); }
  int MoveUnit(int u, int v) override {
    moves.push_back({u, v});
    return 0;
  }
  // Each UTF-16 unit is narrowed to one char, which keeps ASCII commands such as "1304,4321"
  // intact but not other characters. A null pointer is recorded as an empty text.
  int RunTextCommand(const char16_t* t) override {
    std::string s;
    for (; t && *t; ++t) s.push_back(static_cast<char>(*t));
    texts.push_back(s);
    return 0;
  }
  int RunCommand(int c, int p1, int p2) override {
    commands.push_back({c, p1, p2});
    return 0;
  }
  // The array parameter is really a pointer, so the caller must supply 64 readable bytes. They are
  // copied because the record has to outlive the caller's buffer.
  int RunPacket(const uint8_t p[64]) override {
    std::array<uint8_t, 64> a;
    std::memcpy(a.data(), p, 64);
    packets.push_back(a);
    return 0;
  }
  int CalcFocusTarget(int*) override { return 0; }
  std::recursive_mutex& GetLock() override { return lock; }
  bool StartStopWatcher(std::function<void()>) override { return false; }
};

// Counts window messages without looking at their number. The counter is atomic, so posts from
// another thread would be counted correctly too.
class CountingSink : public sim::ISimWindowSink {
 public:
  std::atomic<int> posts{0};
  void PostMessage(uint32_t) override { ++posts; }
};

}  // namespace

// --- numeric edit field ---

TEST(SimEditField, CommitTable) {
  // Each refused row must fall back to the "100" committed beforehand: 9999999 lies above 570100,
  // so the field shows 100 again. "12abc" keeps its leading number, and 2.26 with one decimal is
  // rounded to 2.3.
  const struct {
    EditKind kind;
    int decimals;
    double lo, hi;
    const char* typed;
    bool valid;
    const char* shown;
  } cases[] = {
      {EditKind::SignedInt, 0, -570100, 570100, "12abc", true, "12"},
      {EditKind::SignedInt, 0, -570100, 570100, "9999999", false, "100"},
      {EditKind::SignedInt, 0, -570100, 570100, "-570100", true, "-570100"},
      {EditKind::SignedInt, 0, -570100, 570100, "", false, "100"},
      {EditKind::SignedInt, 0, -570100, 570100, "abc", false, "100"},  // no number at all: refused
      {EditKind::SignedDecimal, 2, -10, 10, "1.5", true, "1.50"},
      {EditKind::UnsignedDecimal, 1, 0, 10, "2.26", true, "2.3"},
      {EditKind::UnsignedInt, 0, 0, 2100, "2101", false, "100"},
      {EditKind::SignedInt, 0, -6280, 13280, "  -42", true, "-42"},
  };
  for (const auto& c : cases) {
    CEditFieldRules f;
    f.Setup(c.kind, c.decimals, c.lo, c.hi);
    // Rows whose upper limit is 10 cannot commit the starting "100", so a failure is accepted
    // there. Those rows type valid texts, so they never need the fallback value.
    ASSERT_TRUE(f.SetTextAndCommit("100") || c.lo > 100 || c.hi < 100);
    // The typed text is put in first without being judged; Commit then decides on it, as when the
    // user leaves the field.
    f.SyncText(c.typed);
    EXPECT_EQ(f.Commit(), c.valid) << c.typed;
    EXPECT_EQ(f.Text(), c.shown) << c.typed;
    // The committed value follows the formatted text, not the typed one: "1.5" with two decimals
    // is held as "1.50".
    EXPECT_EQ(f.Committed(), c.valid ? std::string(c.shown) : std::string("100")) << c.typed;
  }
}

TEST(SimEditField, TypedCharacters) {
  // s and e are the start and end of the selection; equal values mean a bare caret. A character is
  // judged as if the selection were already gone: with 0..1 selected in "-3" the sign drops out,
  // so a 5 may stand in front.
  const struct {
    EditKind kind;
    const char* text;
    char c;
    int s, e;
    bool accepted;
  } cases[] = {
      {EditKind::UnsignedInt, "12", '-', 0, 0, false},   // never a minus
      {EditKind::UnsignedInt, "12", '+', 1, 1, false},   // a plus only in front
      {EditKind::UnsignedInt, "", '+', 0, 0, true},
      {EditKind::SignedInt, "-3", '5', 0, 0, false},     // nothing in front of a sign
      {EditKind::SignedInt, "-3", '5', 0, 1, true},      // the sign selected: replaced
      {EditKind::SignedInt, "3", '-', 1, 1, false},
      {EditKind::SignedInt, "3", '.', 1, 1, false},
      {EditKind::SignedInt, "3", 'x', 1, 1, false},
      {EditKind::SignedDecimal, "1.5", '.', 3, 3, false},  // a second point
      {EditKind::SignedDecimal, "1.5", '.', 1, 2, true},   // the point selected
      {EditKind::SignedDecimal, "15", '.', 1, 1, true},
      {EditKind::UnsignedDecimal, "", '-', 0, 0, false},
  };
  for (const auto& c : cases) {
    CEditFieldRules f;
    // The limits are far wider than the texts used, so a refusal here comes from the kind of field
    // and not from its range.
    f.Setup(c.kind, 2, -1e9, 1e9);
    f.SyncText(c.text);
    EXPECT_EQ(f.AcceptChar(c.c, c.s, c.e), c.accepted) << c.text << " + " << c.c << " at " << c.s << ".." << c.e;
  }
  CEditFieldRules off;
  EXPECT_TRUE(off.AcceptChar('x', 0, 0));  // without the check flag everything goes
}

TEST(SimEditField, SetValueRewritesOnlyAChange) {
  CEditFieldRules f;
  f.Setup(EditKind::SignedInt, 0, -10, 1000100);
  EXPECT_TRUE(f.SetValue(1234.0));
  EXPECT_EQ(f.Text(), "1234");
  EXPECT_EQ(f.CommittedInt(), 1234);
  // The same number again leaves the text alone and returns false, so a periodic refresh can use
  // the result to tell whether anything changed.
  EXPECT_FALSE(f.SetValue(1234.0));
  // Whole numbers are printed through a floating-point format with no decimals; the decimals given
  // to Setup go straight into the precision.
  EXPECT_EQ(f.GetFormat(), "%0.0f");
  CEditFieldRules d;
  d.Setup(EditKind::UnsignedDecimal, 3, 0, 10);
  EXPECT_EQ(d.GetFormat(), "%0.3f");
}

// --- name fields ---

TEST(SimNameFields, ExtractFieldTable) {
  // Two notations are read. With "\e" after each name a comma may belong to the name, so
  // "x,y\e,short\e" has the fields "x,y" and "short"; without it each comma separates. An index
  // past the end gives the last field, an empty middle field stays empty, and trailing blanks are
  // dropped.
  const struct {
    const char* text;
    int n;
    const char* field;
  } cases[] = {
      {"a,b,c", 1, "b"},           {"a,b,c", 2, "c"},       {"a,b,c", 3, "c"},        {"a,b,c", 9, "c"},
      {"x,y\\e,short\\e", 0, "x,y"}, {"x,y\\e,short\\e", 1, "short"}, {"EYE,EYE", 1, "EYE"}, {"name  ,b", 0, "name"},
      {"", 0, ""},                  {"a,,c", 1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractField(std::string(c.text), c.n), c.field) << c.text << " " << c.n;
}

TEST(SimNameFields, JoinAndSplitRoundTrip) {
  // Blanks at both ends are trimmed before joining, and the long name is stored first. The "\e"
  // marks keep the comma inside "Long, name" from splitting it.
  const std::string pair = JoinNamePair("  Long, name  ", " S1 ");
  EXPECT_EQ(pair, "Long, name\\e,S1\\e");
  std::string s, l;
  // The outputs come as short name, then long name, the reverse of the stored order. Swapping the
  // two pointers would compile and mix up the names.
  SplitNamePair(pair, &s, &l);
  EXPECT_EQ(l, "Long, name");
  EXPECT_EQ(s, "S1");
  // An overlong pair is cut to 127 characters, which leaves room for a closing zero in the
  // 128-byte name slots used further down.
  EXPECT_LE(JoinNamePair(std::string(200, 'L'), "S").size(), 127u);
}

// --- main window actions ---

TEST(SimMainWindowRules, NosepieceStepTable) {
  // c is the starting position, delta the step and t the expected target. With dir 0 and limit 0
  // the steps wrap, 6 to 1 and 1 to 6, and a start of 0, between positions, goes back to 6. A step
  // that is not allowed returns the start, so the caller sees no change.
  const struct {
    int dir, limit, c, delta, t;
  } cases[] = {
      {0, 0, 6, +1, 1}, {0, 0, 1, -1, 6}, {0, 0, 3, +1, 4}, {0, 0, 0, -1, 6},
      {1, 0, 6, +1, 6}, {1, 0, 1, -1, 1},  // "Return": stops at the ends
      {0, 1, 6, +1, 6}, {0, 1, 1, -1, 1},  // the second value stops wrapping too
      {2, 0, 4, +1, 4}, {2, 0, 6, -1, 6},  // "Special": never onto 5
      {2, 0, 6, +1, 1}, {2, 0, 1, -1, 6}, {2, 0, 3, +1, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NosepieceStepTarget(c.c, c.delta, c.dir, c.limit), c.t)
        << "dir " << c.dir << " limit " << c.limit << " from " << c.c << " by " << c.delta;
}

class SimMainActionsTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse. act_ is made from store_ and main_,
  // so it has to be declared after both, and env_ comes first so that the environment is in place
  // before the store.
  simtest::ScopedTestEnv env_;
  sim::CKa7SimData store_;
  RecordingMain main_;
  CountingSink sink_;
  CSimMainActions act_{store_, main_};
  void SetUp() override {
    store_.Clock.UseFakeTime();
    store_.SetDefaults();
    // The store gets a plain pointer to the sink, which is a member of the same fixture and
    // therefore valid for the whole test.
    store_.WindowHandle = &sink_;
    store_.StatusChangedMsg = sim::kStatusChangedMsg;
  }
};

TEST_F(SimMainActionsTest, NosepieceSelectionAndSteps) {
  // With Correction_Collar set, choosing item 5 asks the nosepiece for position 4.
  store_.SetLive(acc::Correction_Collar, 1);
  act_.SelectNosepiece(5);
  ASSERT_EQ(main_.moves.size(), 1u);
  EXPECT_EQ(main_.moves[0], (RecordingMain::Move{kUnitNosepiece, 4}));
  store_.SetLive(acc::Correction_Collar, 0);
  store_.SetImg(img::NosepieceDir, 0);
  store_.SetImg(img::NosepieceLimitSwitch, 0);
  // With direction 0 and the limit value 0, the step from 6 wraps, so the move requested is to 1,
  // the same result as in the step table above.
  act_.StepNosepiece(6, +1);
  EXPECT_EQ(main_.moves.back(), (RecordingMain::Move{kUnitNosepiece, 1}));
  // Disabled direction: no move from the list or the buttons, only a refresh.
  store_.SetImg(img::NosepieceDirEnable, 0);
  // Both counters are noted before three refused calls. Together these must add no move and
  // exactly one post, so a refresh from each call would fail the test as well.
  const size_t before = main_.moves.size();
  const int posts = sink_.posts;
  act_.SelectNosepiece(3);
  act_.StepNosepiece(3, +1);
  act_.StepNosepiece(3, -1);
  EXPECT_EQ(main_.moves.size(), before);
  EXPECT_EQ(sink_.posts, posts + 1);
  // Item 0 stops the nosepiece between positions.
  store_.SetImg(img::NosepieceDirEnable, 1);
  // The position starts at 3 so that the 0 read back can only come from the selection.
  store_.SetLive(st::Nosepiece_Pos, 3);
  act_.SelectNosepiece(0);
  EXPECT_EQ(store_.Live(st::Nosepiece_Pos), 0);
}

TEST_F(SimMainActionsTest, DiaSliderSetsOnlyThePresetOfItsPosition) {
  // The six presets lie four bytes apart, one per nosepiece position: position 3 uses 3004 + 4 * 2
  // = 3012.
  constexpr int kPreset1 = 3004;
  store_.SetLive(acc::Dia_LED, 1);
  for (int p = 1; p <= 6; ++p) {
    // The presets are refilled with 100 to 105 on each round. Otherwise a 777 left by the previous
    // position would hide a write to the wrong one.
    for (int k = 0; k < 6; ++k) store_.SetImg(kPreset1 + 4 * k, 100 + k);
    store_.SetLive(st::NosepieceTarget, p);
    act_.OnSlider(SliderId::Dia, 777);
    EXPECT_EQ(store_.Live(st::Dia_LED_Pos), 777);
    for (int k = 0; k < 6; ++k)
      EXPECT_EQ(store_.Img(kPreset1 + 4 * k), k == p - 1 ? 777 : 100 + k) << "position " << p << " preset " << k + 1;
  }
  // The halogen lamp has no presets: only its voltage moves.
  store_.SetLive(acc::Dia_LED, 0);
  // The LED position gets a distinct value first, so a stray write by the halogen branch would
  // show.
  store_.SetLive(st::Dia_LED_Pos, 5);
  act_.OnSlider(SliderId::Dia, 300);
  EXPECT_EQ(store_.Live(st::Dia_Halogen_Pos), 300);
  EXPECT_EQ(store_.Live(st::Dia_LED_Pos), 5);
}

TEST_F(SimMainActionsTest, SlidersEditsAndSwitches) {
  store_.SetLive(st::ZStage_Escape, 1);
  store_.SetLive(st::ZStage_Pos, 500);
  store_.SetLive(rz::ZLK_Status_Switch, 1);
  // Escape is still set, so the slider must leave the 500 in place even though 20 would mean a
  // different height.
  act_.OnSlider(SliderId::Z, 20);
  EXPECT_EQ(store_.Live(st::ZStage_Pos), 500);  // escaped: nothing changes
  store_.SetLive(st::ZStage_Escape, 0);
  // One slider step is 100 position units, so 20 becomes 2000. Position and target are set
  // together, which leaves no distance still to travel.
  act_.OnSlider(SliderId::Z, 20);
  EXPECT_EQ(store_.Live(st::ZStage_Pos), 2000);
  EXPECT_EQ(store_.Live(st::ZStage_Target), 2000);
  EXPECT_EQ(store_.Live(rz::ZLK_Status_Switch), 0);  // focus holding off
  store_.SetLive(acc::TIRF1, 1);
  store_.SetLive(acc::TIRF2, 0);
  store_.SetLive(acc::TIRF3, 1);
  store_.SetLive(au::TIRF2X, 55);
  // The last argument counts modules from 0, so 2 addresses the third one. The same call also
  // resets the X value of the module that is not mounted, here from 55 to 0.
  act_.OnSlider(SliderId::TirfX, -300, 2);
  EXPECT_EQ(store_.Live(au::TIRF3X), -300);
  EXPECT_EQ(store_.Live(au::TIRF2X), 0);  // unmounted module cleared
  // An edited position is stored as typed, negative values included, without the slider's factor
  // of 100.
  act_.OnEditDone(EditId::X, -123456);
  EXPECT_EQ(store_.Live(st::XStage_Pos), -123456);
  // The controller type decides what a light path change does to the Bertrand lens: type 11 takes
  // it out, type 13 leaves it in. The lens is set to 1 before each call so the difference shows.
  store_.ControllerType = 11;
  store_.SetLive(st::BertrandLens, 1);
  act_.SetLightPath(2);
  EXPECT_EQ(store_.Live(st::BertrandLens), 0);
  store_.ControllerType = 13;
  store_.SetLive(st::BertrandLens, 1);
  act_.SetLightPath(3);
  EXPECT_EQ(store_.Live(st::BertrandLens), 1);
  // Both switches are turned on first because releasing the stop switch has to clear the two of
  // them in one call.
  store_.SetLive(st::PWSS_Switch, 1);
  store_.SetLive(st::PWSA_Switch, 1);
  act_.SetStopSwitch(false);
  EXPECT_EQ(store_.Live(st::PWSS_Switch), 0);
  EXPECT_EQ(store_.Live(st::PWSA_Switch), 0);
  act_.PwssOn();
  // back() on an empty vector is undefined, so the test must stop here if nothing was recorded.
  ASSERT_FALSE(main_.commands.empty());
  EXPECT_EQ(main_.commands.back(), (std::array<int, 3>{0x23D0, 1, 0}));
  // Preset 7 reaches the main object as parameter 0, not as 7.
  act_.RecallModePreset(7);
  EXPECT_EQ(main_.commands.back(), (std::array<int, 3>{0x4008, 0, 0}));
}

TEST(SimMainWindowRules, ShutterPairsTable) {
  // acc1 and acc2 give the role of each shutter: 1 EPI, 2 DIA, 3 AUX. st1 and st2 give its state:
  // 1 open, 2 closed. The result uses the same state codes, with 0 for nothing to show; a first
  // role of 4 gives -1 for all three groups.
  const struct {
    int acc1, acc2, st1, st2;
    int epi, dia, aux;
  } cases[] = {
      {1, 2, 1, 2, 1, 2, 0},  // EPI open, DIA closed, no AUX
      {2, 1, 2, 1, 1, 2, 0},  // roles swapped
      {0, 3, 0, 1, 2, 2, 1},  // no first shutter, second AUX: EPI and DIA show closed
      {1, 2, 7, 2, 0, 2, 0},  // an unknown state shows neither
      {4, 2, 1, 1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShutterPairState(c.acc1, c.acc2, c.st1, c.st2, ShutterRole::Epi), c.epi);
    EXPECT_EQ(ShutterPairState(c.acc1, c.acc2, c.st1, c.st2, ShutterRole::Dia), c.dia);
    EXPECT_EQ(ShutterPairState(c.acc1, c.acc2, c.st1, c.st2, ShutterRole::Aux), c.aux);
  }
  // A group can be used when its role is on one of the two shutters, so with roles 0 and 3 AUX is
  // enabled and EPI is not. Role 5 enables DIA even with no second shutter.
  EXPECT_FALSE(ShutterGroupEnabled(0, 3, ShutterRole::Epi));
  EXPECT_TRUE(ShutterGroupEnabled(0, 3, ShutterRole::Aux));
  EXPECT_TRUE(ShutterGroupEnabled(5, 0, ShutterRole::Dia));
  // The flag replaces the objective's name by dashes but keeps the item number, so the list keeps
  // its numbering.
  EXPECT_EQ(ObjectiveItemText(5, "X100", true), "5:---------");
  EXPECT_EQ(ObjectiveItemText(5, "X100", false), "5:X100");
}

TEST(SimSettingsRules, ShutterRolesAndCounters) {
  // Choosing the role the other shutter holds swaps the two: 2 and 1 with a pick of 1 become 1 and
  // 2. If the role is free, the other shutter keeps its own: 1 and 2 with a pick of 3 become 3 and
  // 2. The two roles thus stay different.
  const struct {
    int mine, other, role, mineAfter, otherAfter;
  } cases[] = {{2, 1, 1, 1, 2}, {1, 3, 3, 3, 1}, {1, 2, 3, 3, 2}, {3, 2, 2, 2, 3}};
  for (const auto& c : cases) {
    // The function changes both roles through its arguments, so it works on copies; the table is
    // constant.
    int m = c.mine, o = c.other;
    PickShutterRole(m, o, c.role);
    EXPECT_EQ(m, c.mineAfter);
    EXPECT_EQ(o, c.otherAfter);
  }
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  const std::string t = CounterInfoText(s);
  // rfind with start 0 can match only at the very beginning, so a result of 0 means "starts with".
  // The counters run down the columns, which puts 01, 11, 21 and 31 side by side in the first row.
  EXPECT_EQ(t.rfind("Mic Update Counter:0x0000\n\nGr1-01:0x00  Gr1-11:0x00  Gr1-21:0x00  Gr1-31:0x00\n", 0), 0u) << t;
  EXPECT_NE(t.find("\n\nGr2-01:0x00  Gr2-11:0x00"), std::string::npos);
}

TEST(SimPrgButtonRules, ShuttleListsAndCommandTexts) {
  const auto two = ShuttleEntries(2, false);
  // Five entries end with number 6, so the number in a label is not the row plus one. Code that
  // maps a row to a function has to use the entry itself.
  ASSERT_EQ(two.size(), 5u);
  EXPECT_EQ(two.back().second, "6:Fervolux");
  const auto one = ShuttleEntries(1, true);
  ASSERT_EQ(one.size(), 8u);
  EXPECT_EQ(one[4].second, "5:Ex.PH");
  EXPECT_EQ(one.back().second, "8:FL2<Shutter only opens>");
  // The flag chooses the command number, 0324 or 0310; the two values follow in decimal without
  // padding.
  EXPECT_EQ(ButtonCommandText(true, 2, 6), "0324,2,6");
  EXPECT_EQ(ButtonCommandText(false, 3, 12), "0310,3,12");
}

// --- log replay on a real log of the driver's logger ---

namespace {

// The log is written by the driver's own logger rather than from fixed strings, so a change of its
// line format makes the replay tests fail. The folder must be empty beforehand, because the path
// returned is simply the first entry found in it.
std::string WriteDriverLog(const std::string& dir, const std::vector<std::array<uint8_t, 64>>& answers,
                           const std::array<uint8_t, 64>& sent, const std::array<uint8_t, 64>& page) {
  log::CLogger L;
  L.SetFolder(dir);
  L.SetPrefix("DebugKa7");
  L.SetTag("Ka7");
  L.SetLevel(10);
  L.Start();
  L.Printf(1, " Send[0] ->: %s", link::PacketLogHex(sent.data(), 8).c_str());
  for (const auto& a : answers) {
    // The top three bits of byte 1 mark a refusal: 0xE7 & 0xE0 is 0xE0, so that answer is logged
    // as NG, while 0xA0 & 0xE0 is 0xA0 and is logged as OK. Bytes 2 and 3 form the code shown,
    // high byte first: 0x11 and 0x00 print as 1100.
    if ((a[1] & 0xE0) == 0xE0)
      L.Printf(-1, " Recv[0] <-: %s <NG:%04X-%X>", link::PacketLogHex(a.data(), 8).c_str(), a[2] << 8 | a[3], a[1]);
    else
      L.Printf(1, " Recv[0] <-: %s <OK>", link::PacketLogHex(a.data(), 8).c_str());
  }
  L.Printf(5, " NewStatus[%d] : %s", 1, link::PacketLogHex(page.data(), 8).c_str());
  // This line belongs to no known kind. It must be missing from what ReadLogFile returns, which is
  // why five lines are expected later.
  L.Printf(1, "Something else entirely");
  // Stop has to come before the file is read back, so that the lines are completely written.
  L.Stop();
  for (const auto& e : std::filesystem::directory_iterator(dir)) return e.path().string();
  return {};
}

}  // namespace

TEST(SimLogReplay, ReplaysTheLinesOfADriverLog) {
  simtest::ScopedTestEnv env;
  // The process number in the folder name keeps test runs going on at the same time out of each
  // other's files.
  const std::string dir = std::filesystem::temp_directory_path() / ("k7replay" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::array<uint8_t, 64> answer{}, refused{}, sent{}, page{};
  answer[0] = 0x01, answer[1] = 0xA0, answer[2] = 0xD9, answer[3] = 0x80, answer[9] = 3;
  refused[0] = 0x01, refused[1] = 0xE7, refused[2] = 0x11, refused[3] = 0x00;
  sent[0] = 0x01, sent[2] = 0x10, sent[3] = 0x04;
  page[0] = 0x01, page[1] = 0x10;
  const std::string path = WriteDriverLog(dir, {answer, refused}, sent, page);
  ASSERT_FALSE(path.empty());

  // A foreign file first, then the log: the drop takes the log.
  const std::string other = dir + "/notes.txt";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // file is looked at.
  std::ofstream(other) << "just some text\n";
  EXPECT_EQ(FirstKa7Log({dir + "/missing.log", other, path}), path);

  std::vector<std::string> lines;
  ASSERT_TRUE(ReadLogFile(path, &lines));
  std::vector<LogLineKind> kinds;
  for (const auto& l : lines) kinds.push_back(ClassifyLogLine(l));
  const std::vector<LogLineKind> expected = {LogLineKind::StartMarker, LogLineKind::SentCommand,
                                             LogLineKind::ReceivedAnswer, LogLineKind::ReceivedAnswer,
                                             LogLineKind::StatusPage};
  // The replay below addresses the lines by index, so the test stops here if the order differs.
  // Accepted and refused answers share one kind; they are told apart only when replayed.
  ASSERT_EQ(kinds, expected) << lines.size();

  sim::CKa7SimData store;
  RecordingMain main;
  uint8_t ran[64];
  EXPECT_EQ(ReplayLogLine(lines[0], store, main), ReplayResult::Nothing);
  EXPECT_EQ(ReplayLogLine(lines[1], store, main, ran), ReplayResult::RanCommand);
  EXPECT_EQ(std::memcmp(ran, sent.data(), 64), 0);
  ASSERT_EQ(ReplayLogLine(lines[2], store, main, ran), ReplayResult::RanAnswer);
  ASSERT_EQ(main.packets.size(), 2u);
  // 0xD9 becomes 0xD1, so bit 0x08 is cleared while the low code byte 0x80 stays.
  EXPECT_EQ(main.packets[1][2], 0xD1);  // the query code turned into its set code
  EXPECT_EQ(main.packets[1][3], 0x80);
  // Byte 9 survives the trip through the log, so the 8 handed to PacketLogHex does not limit the
  // text to eight bytes.
  EXPECT_EQ(main.packets[1][9], 3);
  EXPECT_EQ(ReplayLogLine(lines[3], store, main), ReplayResult::CommandError);
  EXPECT_EQ(main.packets.size(), 2u);  // a refused answer runs nothing
  EXPECT_EQ(ReplayLogLine(lines[4], store, main), ReplayResult::AppliedStatus);

  EXPECT_EQ(NextLineOfKind(lines, 2, LogLineKind::ReceivedAnswer), 3);
  EXPECT_EQ(NextLineOfKind(lines, 3, LogLineKind::ReceivedAnswer), -1);
  EXPECT_EQ(NextLineOfKind(lines, -1, LogLineKind::SentCommand), 1);
  EXPECT_EQ(PreviousStatusLine(lines, 1), -1);  // line 0 is never chosen
  std::filesystem::remove_all(dir);
}

TEST(SimLogReplay, PiecesAndKindsByTheTextAtIndex28) {
  const std::string stamp = "2026-12-12 22:00:00.000 Ka7 ";
  // The parser finds the text by a fixed column, so time stamp, three-letter tag and blanks must
  // add up to exactly this width. A tag of another length would shift each kind of line.
  ASSERT_EQ(stamp.size(), kLogTextIndex);
  // Loading and replaying are separate decisions: this line is kept for display but has no kind,
  // so there is nothing to replay.
  EXPECT_TRUE(IsLoadedLogPiece(stamp + " SendStringData(x)"));
  EXPECT_EQ(ClassifyLogLine(stamp + " SendStringData(x)"), LogLineKind::None);
  EXPECT_TRUE(IsLoadedLogPiece(stamp + " Send[1] ->: 00"));
  // Without the blank in front of "Send" the text at the fixed column does not match, and the line
  // is dropped.
  EXPECT_FALSE(IsLoadedLogPiece(stamp + "Sendx"));
  EXPECT_TRUE(IsKa7LogFirstLine(stamp + "Start Log ---"));
  EXPECT_FALSE(IsKa7LogFirstLine("2026-12-12 22:00:00.000 Qm8 Start"));
  // A broken hexadecimal text converts up to the first bad character; the 65-byte limit holds.
  sim::CKa7SimData store;
  RecordingMain main;
  uint8_t ran[64];
  std::string hex;
  for (int i = 0; i < 80; ++i) hex += "7F";
  // Conversion yields 0x01 and 0x00 and ends at the first Z, so the 7F bytes behind it are not
  // used. ran is not initialised here, so the 0 in byte 2 shows that the rest is filled with
  // zeros.
  ReplayLogLine(stamp + " Send[0] ->: 0100ZZ" + hex, store, main, ran);
  EXPECT_EQ(ran[0], 0x01);
  EXPECT_EQ(ran[1], 0x00);
  EXPECT_EQ(ran[2], 0x00);
  // Eighty bytes of text are more than a packet holds. The conversion has to end by its own limit,
  // while the last byte, 63, must still be filled.
  ReplayLogLine((stamp + " Send[0] ->: " + hex).substr(0, 400), store, main, ran);
  EXPECT_EQ(ran[63], 0x7F);
}

// --- LED illuminator panel ---

TEST(SimBrisaPanelRules, LinkedSetTable) {
  // Each linked channel gets v * its reference / the reference of channel n, where n counts from
  // 1. Multiplying first in whole numbers and cutting the rest gives 80 * 25 / 50 = 40 and 10 * 2
  // / 3 = 6. A reference of -1 leaves its channel out, and the result is -1 there.
  const struct {
    int refs[4];
    int n, v;
    int out[4];
  } cases[] = {
      {{50, -1, 25, -1}, 1, 80, {80, -1, 40, -1}},
      {{3, -1, 2, -1}, 1, 10, {10, -1, 6, -1}},
      {{7, 7, -1, -1}, 1, 61, {61, 61, -1, -1}},  // a floating ratio gave 60
      {{-1, 10, -1, -1}, 1, 33, {33, -1, -1, -1}},  // no reference: just this channel
      {{0, 4, -1, -1}, 1, 5, {5, 20, -1, -1}},       // a reference of 0 counts as 1
  };
  for (const auto& c : cases) {
    simsetup::BrisaUnitRecord r{};
    // The four references are copied as 16 raw bytes at the member's offset, so neither its
    // declared type nor its alignment matters here.
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, multiRef), c.refs, 16);
    const auto got = LinkedSetValues(r, c.n, c.v);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[static_cast<size_t>(k)], c.out[k]) << "channel " << k + 1;
  }
  // Every pair of references up to 100: the channel set gets exactly its value.
  for (int ref = 1; ref <= 100; ++ref)
    for (int v = 0; v <= 100; ++v) {
      // The value is multiplied and divided by the same reference, so whole-number arithmetic has
      // to return it unchanged for all 10100 pairs.
      simsetup::BrisaUnitRecord r{};
      const int refs[4] = {ref, -1, -1, -1};
      std::memcpy(reinterpret_cast<uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, multiRef), refs, 16);
      ASSERT_EQ(LinkedSetValues(r, 1, v)[0], v) << ref << " " << v;
    }
}

TEST(SimBrisaPanelRules, ModesApplicationAndTrackbar) {
  simtest::ScopedTestEnv env;
  simsetup::CBrisaSimStore b;
  // The setters below work on the shared memory, so the test ends here if it cannot be opened.
  ASSERT_EQ(b.OpenSharedMemory(), 1);
  CBrisaPanelRules rules(b);
  b.SetSyncMode(0, 1);
  b.SetUseType(0, 0);
  EXPECT_FALSE(rules.OnSyncMode(0, 2));  // Vis needs Industry
  // A refused mode must leave the stored one untouched, not just return false.
  EXPECT_EQ(b.GetSyncMode(0), 1);
  // Channel 2 is switched on with an intensity of 30 so that the reset by the mode change can be
  // seen.
  b.SetSwitch(0, 2, 1);
  b.SetIntensity(0, 2, 30);
  EXPECT_TRUE(rules.OnUseType(0, 1));
  EXPECT_TRUE(rules.OnSyncMode(0, 2));
  EXPECT_EQ(b.GetSwitch(0, 2), 0);  // a mode change switches all off
  EXPECT_EQ(b.GetIntensity(0, 2), 0);
  EXPECT_FALSE(rules.OnUseType(0, 0));  // Bio while Vis
  EXPECT_EQ(b.GetUseType(0), 1);
  // Sync: channel 1 sets all four, inside the unit's range.
  rules.OnSyncMode(0, 0);
  simsetup::BrisaUnitRecord r{};
  b.GetUnit(0, &r);
  int32_t hi;
  // The upper limit is read from the unit's own record, so the checks below hold whatever range
  // the store starts with.
  std::memcpy(&hi, reinterpret_cast<uint8_t*>(&r) + offsetof(simsetup::BrisaUnitRecord, intensityMax), 4);
  ASSERT_GT(hi, 0);
  // A thumb position beyond the range is pulled back to the limit, whereas typed text beyond it,
  // checked below, is refused and changes nothing.
  rules.OnTrackbar(0, 1, CBrisaPanelRules::Scroll::Thumb, hi + 20);
  for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(b.GetIntensity(0, ch), hi) << ch;
  EXPECT_FALSE(rules.OnIntensityText(0, 1, std::to_string(hi + 1)));
  EXPECT_EQ(b.GetIntensity(0, 1), hi);
  // A page step lowers the value by 20 and stops at 0. The position argument is 0 here and plays
  // no part: the new value comes from the stored intensity.
  rules.OnTrackbar(0, 1, CBrisaPanelRules::Scroll::PageLeft, 0);
  EXPECT_EQ(b.GetIntensity(0, 1), hi - 20 < 0 ? 0 : hi - 20);
  b.CloseSharedMemory();
}

TEST(SimBrisaPanelRules, ApplicationListEnabledFromVersionTwo) {
  simsetup::BrisaUnitRecord r{};
  // Five characters in an array of seven leave two zeros at the end, so copying the whole array
  // also writes the terminator.
  const char16_t v210[7] = u"V2.10", v130[7] = u"V1.30";
  std::memcpy(r.cpuVersion, v210, sizeof v210);
  EXPECT_TRUE(CBrisaPanelRules::UseTypeEnabled(r));
  std::memcpy(r.cpuVersion, v130, sizeof v130);
  EXPECT_FALSE(CBrisaPanelRules::UseTypeEnabled(r));
}

// --- mode presets ---

TEST(SimModePresets, NameCutValuesAndWriteBack) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  s.SetDefaults();
  CModePresetModel m(s);
  // The 26 entries follow the order of the dialog's rows, not the unit codes: entry 0 belongs to
  // 0x80, but entry 9 belongs to 0xA0.
  std::vector<std::string> values(26, "0");
  std::vector<bool> used(26, false);
  values[0] = "3";
  used[0] = true;
  values[9] = "-999999";
  values[10] = "x12";
  m.Store(2, "Phase1", values, used);
  // Names are cut to four characters as soon as they are stored in the model, so the dialog
  // already shows what will be written.
  EXPECT_EQ(m.Name(2), "Phas");
  EXPECT_EQ(m.Value(2, 0x80), 3);
  EXPECT_TRUE(m.Used(2, 0x80));
  EXPECT_EQ(m.Value(2, 0xA0), -999999);
  EXPECT_EQ(s.ImgText(24028 + 15 * 2, 15) == "Phas", false);  // nothing written before OK
  // The edits live in the model until this call, so dropping the model without it leaves the store
  // as it was.
  m.WriteBack();
  EXPECT_EQ(s.ImgText(24028 + 15 * 2, 15), "Phas");
  // Each preset takes 1024 bytes with four bytes per unit code: for preset 2 and code 0xA0 the
  // offset is 2048 + 640 = 2688. Names use slots of 15 bytes instead.
  EXPECT_EQ(s.Img(img::ModePresetValues + 1024 * 2 + 4 * 0xA0), -999999);
  EXPECT_EQ(s.Img(img::ModePresetEnables + 1024 * 2 + 4 * 0x80), 1);
  std::vector<uint8_t> a(30), b(30);
  s.ImgBytes(24028 + 15 * 2, a.data(), 15);
  EXPECT_EQ(a[4], 0);  // zeros after the four characters
}

// --- body keys ---

TEST(SimBodyRules, KeysActLabelAndRepeat) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  s.Clock.UseFakeTime();
  s.SetDefaults();
  RecordingMain main;
  CBodyControls body(s, main);
  s.SetLive(st::Condenser_Pos, 7);
  // From position 7 the condenser key goes on to 1, so the turret wraps.
  EXPECT_EQ(body.Press(1443, true), 300);
  EXPECT_EQ(main.moves.back(), (RecordingMain::Move{0x88, 1}));
  s.SetLive(st::ZStage_Pos, 1000);
  // This key moves Z relative to the stored position, 1000 - 10 = 990. The number returned depends
  // on the key, 50 here against 300 for the condenser, and is 0 on release or while busy.
  EXPECT_EQ(body.Press(1445, true), 50);
  EXPECT_EQ(main.moves.back(), (RecordingMain::Move{0xA0, 990}));
  s.SetImg(img::Ka7Shuttle_Switch1Mode, 3);
  // The count is taken here and checked again at the end, so the shuttle key, the text commands
  // and the busy press must all leave the move list alone.
  const size_t moves = main.moves.size();
  bool beep = false;
  s.SetImg(img::Buzzer, 1);
  body.Press(1431, true, &beep);
  EXPECT_TRUE(beep);
  EXPECT_EQ(main.moves.size(), moves);  // mode 3 has no middle action
  EXPECT_EQ(body.Label(1431), " BA1 none");
  s.SetLive(st::ZStage_Pos, 4321);
  // Pressing sends the current Z position as the limit value of command 1304; releasing sends
  // 1000000 in its place.
  EXPECT_EQ(body.Press(1460, true), 1000);
  EXPECT_EQ(main.texts.back(), "1304,4321");
  EXPECT_EQ(body.Press(1460, false), 0);
  EXPECT_EQ(main.texts.back(), "1304,1000000");
  // While busy a key press does nothing and returns 0, and the label says so instead of naming the
  // key's function.
  s.SetImg(img::Ka7Busy, 1);
  EXPECT_EQ(body.Press(1443, true), 0);
  EXPECT_EQ(body.Label(1437), "Busy");
  EXPECT_EQ(main.moves.size(), moves);
}

// --- set-up launch ---

TEST(SimSetupLaunch, StartsTheProgramByItsAbsolutePath) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  s.SetDefaults();
  // The variable must be set by now, since a std::string may not be built from a null pointer; env
  // therefore has to be created first.
  const std::string dir = std::string(std::getenv("XDG_DATA_HOME")) + "/bin";
  std::filesystem::create_directories(dir);
  std::vector<std::string> told;
  auto inform = [&](const char* c, const char* t) { told.push_back(std::string(c) + ": " + t); };
  // Missing: nothing saved, nothing shown.
  EXPECT_EQ(LaunchSetup(s, dir, inform, nullptr), SetupLaunchResult::NotFound);
  EXPECT_TRUE(told.empty());
  EXPECT_FALSE(std::filesystem::exists(s.IniPath()));
  const std::string marker = dir + "/started";
  const std::string prog = dir + "/" + kSetupProgramName;
  // The script records its own path and its argument count. The stream is a temporary and closes
  // at the end of the statement; Linux refuses to run a file that is still open for writing.
  std::ofstream(prog) << "#!/bin/sh\necho \"$0 $#\" > '" << marker << "'\n";
  ::chmod(prog.c_str(), 0755);
  platform::Process p;
  ASSERT_EQ(LaunchSetup(s, dir, inform, &p), SetupLaunchResult::Started);
  // The marker is written by the other process, so reading it before that process has ended could
  // find no file or an empty one.
  ASSERT_TRUE(p.WaitEnded(10000));
  std::string line;
  std::getline(std::ifstream(marker), line);
  EXPECT_EQ(line, prog + " 0");  // by its absolute path, no arguments
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "Information: Please disconnect the simulator first in order to operate setup.");
  EXPECT_TRUE(std::filesystem::exists(s.IniPath()));  // the settings were saved first
  // Found but not runnable: told, not silent.
  ::chmod(prog.c_str(), 0644);
  EXPECT_EQ(LaunchSetup(s, dir, inform, nullptr), SetupLaunchResult::StartFailed);
  // The second launch adds two messages to the one already there: the request to disconnect, then
  // the failure to start.
  EXPECT_EQ(told.size(), 3u);
  // A relative folder is refused outright, because what it names would depend on the current
  // directory.
  EXPECT_TRUE(FindSetupProgram("relative/dir").empty());
}

// --- optics dialogs ---

#include "SimOpticsRules.h"

TEST(SimOpticsRules, ObjectiveCatalogueAndRecords) {
  simtest::ScopedTestEnv env;
  const std::string path = std::string(std::getenv("XDG_DATA_HOME")) + "/ObjectiveNames.txt";
  std::ofstream(path) << ",,comment line with an empty first column\n"
                      << "Order,Model,Type,Usage,x,y,Mag,NA,WD,ZLK,Collar,Mask,PH,EXPH,DIC,DICS,DICHR,DICSHR,DF,Vrex,More\n"
                      << "   UPX40AB1,PlanX,APO,BIO,,,40,0.95,0.18,2,0,0005,Ph2,,U,DICS,,,0,,z\n"
                      << "UPX04AB1,PlanX,ACH,BIO,,,4,0.13,17,1,0,0100,,,,,,,1,,\n";
  const auto cat = ReadObjectiveCatalogue(path);
  ASSERT_EQ(cat.size(), 2u);  // header and the empty-column line are not kept
  EXPECT_EQ(cat[0].substr(0, 8), "UPX40AB1");
  const ObjectiveView v = ObjectiveFromCatalogue(cat[0]);
  EXPECT_EQ(v.order, "UPX40AB1");
  EXPECT_EQ(v.magnification, "40");
  // The file holds the code 2 while the view holds a list index counted from 0, so the index is
  // one less.
  EXPECT_EQ(v.zlkIndex, 1);
  EXPECT_EQ(v.model, "APO");  // a record from the catalogue takes column 2 as its model
  EXPECT_EQ(v.type, "PlanX");
  EXPECT_EQ(v.mask, 5);  // BF and PH
  // The mask column is hexadecimal: 0100 reads as 256, not as 100.
  EXPECT_EQ(ObjectiveFromCatalogue(cat[1]).mask, 256);  // DF
  ObjectiveView hand = v;
  // This view imitates manual entry: a leading blank, an overlong order number, and -1 for lists
  // without a selection.
  hand.magnification = " 4";
  hand.zlkIndex = -1;
  hand.collarIndex = -1;
  hand.order = "ABCDEFGHIJ";
  std::string first, second;
  BuildObjectiveRecords(hand, &first, &second);
  EXPECT_EQ(ExtractField(first, 0), "ABCDEFGH");  // cut to 8
  EXPECT_EQ(ExtractField(first, 1), "4");         // stored without the blank
  EXPECT_EQ(ExtractField(first, 3), "0");         // nothing selected
  // The collar index is written as it stands, so no selection gives -1. The ZLK index is written
  // plus one, so there no selection gives 0.
  EXPECT_EQ(ExtractField(second, 0), "-1");
  EXPECT_EQ(ExtractField(second, 1), "5");
  EXPECT_TRUE(ReadObjectiveCatalogue(path + ".missing").empty());
}

// The numbers of a catalogue line are installation data: one outside 32 bits is
// no number (it wrapped, and the lowest code overflowed on the way to an index).
TEST(SimOpticsRules, CatalogueNumbersOutside32BitsReadAsNone) {
  // The ZLK index is the code minus one and never below -1: 3 gives 2, while 0 and -7 give -1. The
  // collar is taken without an offset. A text that is no 32-bit number counts as 0, hence -1 for
  // ZLK and 0 for the collar.
  const struct {
    const char* zlk;
    const char* collar;
    int zlkIndex, collarIndex;
  } cases[] = {
      {"3", "2", 2, 2},
      {"-2147483648", "-2147483648", -1, INT32_MIN},
      {"-2147483649", "2147483648", -1, 0},
      {"4294967298", "4294967297", -1, 0},  // wrapped to 2 and 1 before
      {"0", "-1", -1, -1},
      {"-7", "x", -1, 0},
  };
  for (const auto& c : cases) {
    const std::string line = std::string("ORDER001,Model,Type,BIO,,,40,0.95,0.18,") + c.zlk + "," + c.collar +
                              ",0005,,,,,,,0,,";
    const ObjectiveView v = ObjectiveFromCatalogue(line);
    EXPECT_EQ(v.zlkIndex, c.zlkIndex) << c.zlk;
    EXPECT_EQ(v.collarIndex, c.collarIndex) << c.collar;
    std::string first, second;
    BuildObjectiveRecords(v, &first, &second);
    // Writing back adds the one again, so the code 3 survives the round trip as "3"; each ZLK
    // value that read as none is stored as 0.
    EXPECT_EQ(ExtractField(first, 3), std::to_string(c.zlkIndex < 0 ? 0 : c.zlkIndex + 1)) << c.zlk;
  }
}

// Catalogues are a few hundred short lines: one far larger is not read whole
// (the driver leaves the same files unused over 4 MiB).
TEST(SimOpticsRules, ACatalogueOver4MiBIsNotUsed) {
  simtest::ScopedTestEnv env;
  const std::string path = std::string(std::getenv("XDG_DATA_HOME")) + "/Condensers.txt";
  std::string text = "Order,Model\n";
  for (int n = 0; n < 10; ++n) text += "C" + std::to_string(n) + ",Condenser " + std::to_string(n) + "\n";
  const std::string filler = "," + std::string(100, 'x') + "\n";  // no entry: column 0 is empty
  // The two sizes sit on either side of the limit: exactly 4194304 bytes is still read, one byte
  // more is not.
  for (const size_t size : {size_t{4} << 20, (size_t{4} << 20) + 1}) {
    std::string file = text;
    while (file.size() + filler.size() <= size) file += filler;
    // The filler lines are 102 bytes long and do not meet the size exactly, so the rest is filled
    // with empty lines, which add no entries.
    file.resize(size, '\n');
    std::ofstream(path, std::ios::binary) << file;
    const bool used = size <= (size_t{4} << 20);
    // The same file gives 11 names but 10 objectives, because the name reader keeps the header
    // line as an entry and the objective reader does not.
    EXPECT_EQ(ReadNameCatalogue(path, false).size(), used ? 11u : 0u) << size;
    EXPECT_EQ(ReadObjectiveCatalogue(path).size(), used ? 10u : 0u) << size;
  }
}

TEST(SimOpticsRules, ObjectiveUpdateWritesRecordsAndEnableCodes) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  s.SetDefaults();
  CObjectiveModel m(s);
  ObjectiveView v = m.Show(3);
  v.order = "NEW00003";
  v.zlkIndex = 2;
  m.Store(3, v);
  EXPECT_NE(s.ImgText(img::ObjectiveNames + 256, 128).rfind("NEW00003", 0), 0u);  // not before Update
  m.Update();
  // Positions count from 1 with 128 bytes per record, so position 3 starts at 256. Its enable code
  // lies at 4 * 2 = 8 and is the list index plus one, 2 + 1 = 3.
  EXPECT_EQ(s.ImgText(img::ObjectiveNames + 256, 128).rfind("NEW00003", 0), 0u);
  EXPECT_EQ(s.Img(img::ObjectiveExtraValue + 8), 3);
  // "Default" after an edit shows the store's record again.
  ObjectiveView w = m.Show(1);
  w.order = "CHANGED1";
  m.Store(1, w);
  // Reload replaces the model's edits by the store's records, so a Store that was not followed by
  // Update is lost.
  m.Reload();
  EXPECT_NE(m.Show(1).order, "CHANGED1");
}

TEST(SimOpticsRules, OtherNamesCataloguesAndStore) {
  simtest::ScopedTestEnv env;
  const std::string path = std::string(std::getenv("XDG_DATA_HOME")) + "/FilterBlockNames.txt";
  std::ofstream(path) << "U-FBW,----\nU-FGW,Green wide\n,orphan\n";
  const auto items = ReadNameCatalogue(path, true);
  // A line without a short name, such as ",orphan", gives no entry.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].shortName, "U-FBW");
  EXPECT_TRUE(items[0].longName.empty());  // "----" is not offered
  EXPECT_EQ(items[1].longName, "Green wide");
  sim::CKa7SimData s;
  s.SetDefaults();
  s.SetImgText(img::LightPath_Prism, 128, "EYE,EYE");
  s.SetLive(st::LightPath_Pos, 3);
  s.SetLive(st::Condenser_Pos, 0);
  COtherNamesModel m(s);
  // The dialog opens at the current position of the chosen group. The condenser stands at 0, which
  // is no position, so its page opens at 1.
  EXPECT_EQ(m.OpeningPosition(0), 3);
  EXPECT_EQ(m.OpeningPosition(1), 1);
  EXPECT_EQ(m.Show(0, 1).shortName, "EYE");  // a plain comma pair reads too
  EXPECT_EQ(m.Show(0, 1).longName, "EYE");
  // Blanks are trimmed before the cut, so they do not use up the 10 characters of the short name
  // or the 30 of the long one.
  m.Store(1, 2, "   ShortNameTooLong  ", " A long condenser name that runs past thirty ");
  EXPECT_EQ(m.Show(1, 2).shortName, "ShortNameT");
  EXPECT_EQ(m.Show(1, 2).longName, "A long condenser name that run");
  m.Update();
  // The file lists short name first, but the store holds the long name first, each closed by "\e".
  EXPECT_EQ(s.ImgText(img::CondenserNames + 128, 128), "A long condenser name that run\\e,ShortNameT\\e");
}

TEST(SimEditField, PasteCommitsAndTellsTheOwner) {
  CEditFieldRules f;
  f.Setup(EditKind::SignedInt, 0, -100, 100);
  ASSERT_TRUE(f.SetTextAndCommit("5"));
  // The result says whether the committed value changed, not whether the text was valid: a refused
  // paste and a paste of the same number both return false.
  EXPECT_FALSE(f.PasteCommit("hello5"));  // no number at its start: the committed value stays
  EXPECT_EQ(f.Committed(), "5");
  EXPECT_EQ(f.Text(), "5");
  EXPECT_TRUE(f.PasteCommit("42"));
  EXPECT_EQ(f.Committed(), "42");
  EXPECT_FALSE(f.PasteCommit("999"));  // out of range: the committed value comes back
  EXPECT_EQ(f.Text(), "42");
  EXPECT_FALSE(f.PasteCommit("42"));  // no change, nothing to tell
}

TEST(SimSettingsRules, ZCollarButtonsAndTheirTip) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  s.SetDefaults();
  s.SetLive(st::NosepieceTarget, 0);
  s.SetLive(st::ZStage_Pos, 1234);
  // The 77 is a marker: it would be overwritten if the call stored a position without a target.
  s.SetImg(img::ZStage_Collar1, 77);
  ZCollarSet(s);  // no target position: nothing
  EXPECT_EQ(s.Img(img::ZStage_Collar1), 77);
  s.SetLive(st::NosepieceTarget, 2);
  ZCollarSet(s);
  // Target 2 uses the second four-byte entry, and storing a position also turns the collar
  // function on.
  EXPECT_EQ(s.Img(img::ZStage_Collar1 + 4), 1234);
  EXPECT_EQ(s.Img(img::ZStage_EnableCollar), 1);
  ZCollarClearAll(s);
  // Clearing empties all six positions and turns the function off. The star marks the current
  // target whether or not a position is stored for it.
  EXPECT_EQ(ZCollarTipText(s),
            "EnableCollar:0\n  Pos1:None\n* Pos2:None\n  Pos3:None\n  Pos4:None\n  Pos5:None\n  Pos6:None\n");
}

TEST(SimMainWindowRules, ToolTipTexts) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  s.SetDefaults();
  s.SetLive(st::NosepieceTarget, 0);
  EXPECT_EQ(ObjectiveTipText(s), "");  // turning: no objective
  s.SetLive(st::NosepieceTarget, 2);
  // An objective is spread over two records in separate areas, both at 128 for position 2. The tip
  // needs both: number, magnification, aperture and ZLK code come from the first, collar, mask and
  // modules from the second.
  s.SetImgText(img::ObjectiveNames + 128, 128, "PLN10X01,10,0.25,2,PLN10X,10.6,BIO,ACH,");
  s.SetImgText(img::ObjectiveNames2 + 128, 128, "1,5,Ph1");
  const std::string t = ObjectiveTipText(s);
  EXPECT_EQ(t.rfind("      OrderNumber:PLN10X01\n    Magnification:10\nNumericalAperture:0.25\n"
                    "       ZLKEnabled:2 (Enable)\n",
                    0),
            0u)
      << t;
  // The texts are compared to the letter, spelling and column blanks included, so a change of
  // wording in the tip has to be made here as well.
  EXPECT_NE(t.find(" CorrectionCollar:1 (Munal)\n  ObservationMask:5 ( BF PH )\n"), std::string::npos) << t;
  EXPECT_NE(t.find("        PH_Module:Ph1\n      ExPH_Module:Ph1\n"), std::string::npos);  // the last field repeats
  EXPECT_NE(t.find("XYCoaxial : Disable\n"), std::string::npos);
  EXPECT_EQ(ZlkTipText(s).rfind(" ZLK_Run          :", 0), 0u);
}

TEST(SimSettingsRules, XyCollarAndEquipmentRows) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  s.SetDefaults();
  s.SetLive(st::NosepieceTarget, 3);
  s.SetLive(st::XStage_Pos, 100);
  s.SetLive(st::YStage_Pos, -200);
  // Both axes are stored under the current target, 3, and the function is turned on by the same
  // call.
  XyCollarSet(s);
  EXPECT_EQ(XyCollarTipText(s), "EnableCollar:1\n  Pos1:None\n  Pos2:None\n* Pos3:100,-200\n  Pos4:None\n  Pos5:None\n  Pos6:None\n");
  XyCollarClearAll(s);
  EXPECT_EQ(XyCollarTipText(s).rfind("EnableCollar:0\n  Pos1:None\n  Pos2:None\n* Pos3:None\n", 0), 0u);
  // The first text is cut to 8 characters and the second to one. Shorter texts are padded in the
  // row, "AB" to eight places and an empty second text to one blank, so the columns line up.
  EquipmentEdit(s, 4, "ABCDEFGHIJ", "Mxyz");
  EXPECT_EQ(EquipmentRow(s, 4), "04:ABCDEFGH,M");
  EquipmentEdit(s, 5, "AB", "");
  EXPECT_EQ(EquipmentRow(s, 5), "05:AB      , ");
}

TEST(SimSettingsRules, ButtonAndIoLineTips) {
  simtest::ScopedTestEnv env;
  sim::CKa7SimData s;
  s.SetDefaults();
  // Buttons count from 1 with four bytes each, so button 3 is entry 2 in both the function table
  // and the table that gives [Disable].
  s.SetImg(img::PrgButtonFunction + 4 * 2, 12);
  s.SetImg(24248 + 4 * 2, 1);
  EXPECT_EQ(ButtonTipText(s, 3), "JobID: [ 12]Key_REVO_2 [Disable]");
  s.SetLive(rz::Control_Box, 0x4);
  s.SetImg(img::Control_BoxPulse + 8, 30);
  s.SetImg(24992, 1 << (3 + 3));  // line 3 falling
  const std::string t = IoLineTipText(s, false, 3);
  EXPECT_EQ(t.rfind("I/O3  [1:Output]\nType  [0:None]\nWave  [0:Positive]\nPulse [30msec]\nEdge  [H:Falling]\nJobID ", 0), 0u)
      << t;
  // The flag selects the inputs, and the line number is printed without padding, so two digits
  // shift the text behind it.
  EXPECT_EQ(IoLineTipText(s, true, 16).rfind("I/O16  [0:Input]\n", 0), 0u);
}

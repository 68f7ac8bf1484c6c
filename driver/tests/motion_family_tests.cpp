// The focus-holding, stage setting, relative and vector move families and the
// stage speed calibration against a scripted body on a scripted clock: the texts
// sent, the data sets run, the timed phases of an asynchronous move, aborts,
// bounded waits, the calibration fit and its files.
#include "FocusHoldingCommands.h"
#include "RelativeMoveCommands.h"
#include "StageSettingCommands.h"
#include "StageSpeedCalibration.h"
#include "TextLayerSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace ka7::driver;
using namespace ka7::driver::testkit;

namespace {

// Time moves only when the code under test sleeps.
class ScriptedClock : public StageClock {
 public:
  // Time starts at 1000 rather than 0, so the tests subtract 1000 to get elapsed time, and a
  // recorded 0 can only come from a body that was given no clock.
  int64_t now = 1000;
  // Called after the clock has advanced, so the hook sees the time at the end of the sleep. The
  // tests use it to raise an abort in the middle of a run without a second thread.
  std::function<void(int)> onSleep;
  int64_t NowMs() override { return now; }
  void SleepMs(int ms) override {
    now += ms;
    if (onSleep) onSleep(ms);
  }
};

// A stage that runs while a vector command with a speed is active and stands
// after a stop; every text and data set recorded with the clock time it came at.
class MotionScriptedBody : public SteadyBody<IMotionBody> {
 public:
  // The clock may be left out by tests that check only the texts. Sent texts are then stamped 0
  // and no distance is ever worked out for a run. The body keeps the pointer without owning it, so
  // the clock must outlive it.
  explicit MotionScriptedBody(ScriptedClock* clock = nullptr) : clock_(clock) {}
  // Replies by query text. A query with an argument has its own key, so "1F10,2" and "1F10,3" can
  // answer differently.
  std::map<std::string, std::vector<int32_t>> answers;
  // Result codes to return instead of success. Queries look up their whole query text, sent
  // commands look up the whole text and then its first four characters, and data sets use the key
  // "dataset".
  std::map<std::string, int> failures;
  std::vector<std::string> sent, asked, overlapped;
  std::vector<int64_t> sentAt;
  std::vector<MIC_DATA> dataSets;
  MotionRanges ranges;
  double firmware = 2.2;
  int lampKind = 0;
  bool xMoving = false, yMoving = false, zMoving = false;
  // Stop commands are still accepted and recorded, but the moving flags stay set, so code waiting
  // for the stage to stand has to give up by itself.
  bool neverStops = false;
  int32_t zKeep[3] = {7, 8, 9};
  // The largest int32 stands for "no position known". Command 108 must refuse to refocus while it
  // is returned.
  int escapedFrom = 0x7FFFFFFF;
  bool simulated = true;
  int waitForZlkMs = -1;
  // Stage position: advanced by `rate` units per ms while running.
  int64_t x = 0, y = 0;
  double xRate = 0, yRate = 0;
  // Clock time of the latest start command. The stop subtracts it to get the length of the run.
  int64_t runStart = 0;
  std::function<double(int64_t)> xDistanceFor;  // calibration: distance of a run of t ms

  // Logs the query before anything can fail, so refused queries show up in asked as well. The
  // order of the checks matters: a scripted failure wins over an answer, and an explicit answer
  // for "D9D0" wins over the tracked position.
  int GetValues(const char* code, int count, int32_t* values) override {
    asked.push_back(code);
    // The values are cleared before the failure check. A caller that ignored the result code would
    // therefore read a believable 0 instead of leftover data.
    for (int i = 0; i < count; ++i) values[i] = 0;
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    if (std::string(code) == "D9D0" && !answers.count("D9D0")) {
      values[0] = static_cast<int32_t>(x);
      if (count > 1) values[1] = static_cast<int32_t>(y);
      return 0;
    }
    CopyAnswer(answers[code], count, values);
    return 0;
  }
  int SetValues(const char* code, int count, const int32_t* values) override {
    const std::string text = SetText(code, count, values);
    return Record(text);
  }
  int SendText(const char* text) override { return Record(text); }
  int GetText(const char*, std::u16string*) override { return -5; }

  // Overlapped texts go into their own list and do not consult the failures, so an entry in
  // failures has no effect on them.
  int SendOverlap(const char* text) override {
    overlapped.push_back(text);
    return 0;
  }
  double FirmwareVersion() override { return firmware; }
  // The move takes no clock time: the position jumps to the target at once. It jumps even when a
  // failure is scripted, because the result is only chosen at the end. Bit 0x2 selects X and bit
  // 0x4 selects Y; a Z target is recorded in dataSets but not tracked.
  int RunDataSet(const MIC_DATA& request) override {
    dataSets.push_back(request);
    if (request.uiDataUsageMask & 0x2) x = request.iXPOSITION;
    if (request.uiDataUsageMask & 0x4) y = request.iYPOSITION;
    return failures.count("dataset") ? failures["dataset"] : 0;
  }
  int ReadFromStatus(uint64_t mask, MIC_DATA* out) override {
    *out = MIC_DATA{};
    out->uiDataUsageMask = mask;
    // A fixed Z that no data set changes. The calibration command test looks for this 1234 again
    // when the position is restored.
    out->iZPOSITION = 1234;
    out->iXPOSITION = static_cast<int32_t>(x);
    out->iYPOSITION = static_cast<int32_t>(y);
    return 0;
  }
  // Each output may be null, so a caller can ask for a single axis.
  void MovingFlags(bool, int* mx, int* my, int* mz) override {
    if (mx) *mx = xMoving;
    if (my) *my = yMoving;
    if (mz) *mz = zMoving;
  }
  MotionRanges Ranges() override { return ranges; }
  int DiaLampKind() override { return lampKind; }
  // Returns fixed results and remembers the wait time exactly as it was passed, so a test can tell
  // 0 from a substituted default. The two last outputs are left untouched.
  int WaitForZLK(int waitMs, int32_t* status, int32_t* offset, int32_t*, int32_t*) override {
    waitForZlkMs = waitMs;
    *status = 0x302;
    *offset = 1500;
    return 0;
  }
  // Device calls that are not texts are logged under made-up words, here and in ZDriveKeep, so
  // that one list shows their order among the real commands. They also go through the failure
  // lookup.
  int WaitForDevice() override { return Record("wait"); }
  void ZKeepValues(int32_t out[3]) override { std::memcpy(out, zKeep, sizeof zKeep); }
  int ZDriveKeep(int32_t a, int32_t b, int32_t c) override {
    return Record("keep," + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c));
  }
  int EscapedFromZ() override { return escapedFrom; }
  bool SimulatedBody() override { return simulated; }
  bool closing = false;
  bool Closing() override { return closing; }

  // The "23AF" runs sent, in order.
  std::vector<std::string> Vectors() const {
    std::vector<std::string> v;
    for (const auto& s : sent)
      if (s.rfind("23AF", 0) == 0) v.push_back(s);
    return v;
  }

 private:
  // Every attempt is logged with its time before its outcome is decided, so refused texts count as
  // sent. A failure for the whole text wins over one for the four-character code, which lets a
  // test refuse one particular stop and accept all other "23AF" texts.
  int Record(const std::string& text) {
    sent.push_back(text);
    sentAt.push_back(clock_ ? clock_->now : 0);
    const std::string code = text.substr(0, 4);
    if (auto f = failures.find(text); f != failures.end()) return f->second;
    if (auto f = failures.find(code); f != failures.end()) return f->second;
    // Reached only by accepted texts: a refused start leaves the stage standing and a refused stop
    // leaves it running.
    if (code == "23AF") Vector(text);
    return 0;
  }
  // Applies an accepted "23AF" text to the moving flags. The numbers are the action, X direction,
  // X speed, Y direction and Y speed: "23AF,1,1,3,2,4" starts X in direction 1 at speed 3 and Y in
  // direction 2 at speed 4.
  void Vector(const std::string& text) {
    std::vector<int> v;
    // Skips the four characters of the code and the comma after them. A text without arguments
    // never enters the loop and leaves v empty.
    size_t at = 5;
    while (at <= text.size()) {
      const size_t comma = text.find(',', at);
      // For the last number comma is npos, and the huge count that results is cut by substr at the
      // end of the text.
      v.push_back(std::atoi(text.substr(at, comma - at).c_str()));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (v.empty()) return;
    if (v[0] == 2) {
      // The distance must be added before the flags are cleared, since it counts only for an axis
      // that is still running. A repeated stop then adds nothing. Only X is modelled this way.
      if (xDistanceFor && xMoving && clock_) x += static_cast<int64_t>(xDistanceFor(clock_->now - runStart));
      if (!neverStops) xMoving = yMoving = false;
      return;
    }
    if (v.size() >= 5) {
      // A start sets both axes, so a new run with Y speed 0 also ends an earlier Y motion. That is
      // how the second phase of an asynchronous move leaves X running alone.
      xMoving = v[2] != 0;
      yMoving = v[4] != 0;
      runStart = clock_ ? clock_->now : 0;
    }
  }
  ScriptedClock* clock_;
};

// Gives each test an empty folder. The process id keeps test processes running side by side apart,
// and removing the folder first clears what an aborted earlier run with the same id left behind.
// The caller removes it at the end.
std::filesystem::path FreshFolder(const char* name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   (std::string("ka7_motion_") + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// A missing file comes back as an empty string, so the size checks in the tests fail with a
// message instead of an exception. Binary mode keeps the bytes exact for the memcmp comparisons.
std::string FileBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

using Texts = std::vector<std::string>;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Focus holding and auto-focus

TEST(MicFamilyFocusHolding, ZPrintTimeStampsItsStartAndEndsShortOfTheUpperLimit) {
  MotionScriptedBody body;
  FocusHoldingState s;
  int64_t micros = 5'000'000;
  s.micros = [&] { return micros; };
  s.reference = 4'000'000;
  body.ranges.zLog[0] = 0;
  body.ranges.zLog[1] = 50000;
  body.ranges.haveZLog = true;
  body.answers["D9A0"] = {49000, 0, 0, 0};

  // Before any z-print the record is empty.
  auto record = std::make_unique<AfZPrintRecord>();
  // Command 80 copies out the z-print record. Unused entries hold -1 as time and -999000 as Z, and
  // looking at entry 2999 as well as entry 0 shows that the filling goes far beyond the start.
  ASSERT_EQ(RunFocusHoldingCommand(body, s, 80, nullptr, record.get()), 0);
  EXPECT_EQ(record->count, 0);
  EXPECT_EQ(record->time[0], -1);
  EXPECT_EQ(record->time[2999], -1);
  EXPECT_EQ(record->z[0], -999000);
  EXPECT_EQ(record->z[2999], -999000);

  // Refusals: the record stays as it was, nothing is sent.
  const int32_t tooFar[2] = {1000001, 5}, tooFast[2] = {5000, 20};
  // A distance of 1000001 and a speed of 20 are each refused on their own. The next test shows
  // that a distance of exactly 1000000 is accepted.
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 77, tooFar, nullptr), -4);
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 77, tooFast, nullptr), -4);
  EXPECT_TRUE(body.overlapped.empty());
  EXPECT_EQ(s.zprintRunning, 0);

  const int32_t run[2] = {5000, 5};
  ASSERT_EQ(RunFocusHoldingCommand(body, s, 77, run, nullptr), 0);
  // From Z 49000 a distance of 5000 would end at 54000, above the limit of 50000. The distance is
  // cut to 50000 - 49000 - 10 = 990, which leaves 10 units to the limit.
  EXPECT_EQ(body.overlapped, Texts{"3604,990,5"});
  EXPECT_EQ(s.zprintRunning, 1);
  ASSERT_EQ(RunFocusHoldingCommand(body, s, 80, nullptr, record.get()), 0);
  EXPECT_EQ(record->count, 1);
  // Start times are microseconds since the reference: 5000000 - 4000000 = 1000000.
  EXPECT_EQ(record->time[0], 1'000'000);
  EXPECT_EQ(record->z[0], 49000);
  EXPECT_EQ(record->time[1], -1);

  // Within the range the distance is sent as given; a new reference restarts the time.
  body.overlapped.clear();
  body.answers["D9A0"] = {1000, 0, 0, 0};
  ASSERT_EQ(RunFocusHoldingCommand(body, s, 81, nullptr, nullptr), 0);
  micros += 250;
  ASSERT_EQ(RunFocusHoldingCommand(body, s, 77, run, nullptr), 0);
  // 1000 + 5000 = 6000 stays well below 50000, so nothing is cut this time.
  EXPECT_EQ(body.overlapped, Texts{"3604,5000,5"});
  ASSERT_EQ(RunFocusHoldingCommand(body, s, 80, nullptr, record.get()), 0);
  EXPECT_EQ(record->time[0], 250);

  // A stop clears the running flag whatever the body says.
  body.failures["360C"] = -9;
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 78, nullptr, nullptr), -9);
  EXPECT_EQ(s.zprintRunning, 0);
}

TEST(MicFamilyFocusHolding, ZPrintNearTheInt32EndsDoesNotWrap) {
  MotionScriptedBody body;
  FocusHoldingState s;
  body.ranges.zLog[1] = 2147483000;
  body.ranges.haveZLog = true;
  body.answers["D9A0"] = {2147480000, 0, 0, 0};
  // 2147480000 + 1000000 is more than an int32 can hold. A wrapped sum would look negative and
  // pass the limit check, so the end point has to be worked out in a wider type. The expected
  // distance is 2147483000 - 2147480000 - 10 = 2990.
  const int32_t run[2] = {1000000, 3};
  ASSERT_EQ(RunFocusHoldingCommand(body, s, 77, run, nullptr), 0);
  EXPECT_EQ(body.overlapped, Texts{"3604,2990,3"});
}

TEST(MicFamilyFocusHolding, LedLevelAndSwitch) {
  struct Step {
    int id;
    int32_t value;
    bool readFails;
    std::string sends;
  };
  // Each row runs on a fresh state after the rows before it in its group.
  const std::vector<std::vector<Step>> groups = {
      {{61, 1, false, "D1CB,40"}},                                  // on at construction: 40
      {{59, 55, false, "D1CB,55"}, {61, 1, false, "D1CB,55"}},       // the accepted level is restored
      {{58, 0, true, ""}, {61, 1, false, "D1CB,40"}},                // a failed read leaves 0, on gives 40
      {{61, 0, false, "D1CB,0"}, {61, 1, false, "D1CB,33"}},         // off remembers the level read
  };
  for (size_t g = 0; g < groups.size(); ++g) {
    MotionScriptedBody body;
    FocusHoldingState s;
    // The body reports 33 throughout, whatever was sent. A 55 or 40 restored by command 61 must
    // therefore come from the remembered state, and a 33 from a read made while switching off.
    body.answers["D9CB"] = {33};
    for (const Step& step : groups[g]) {
      body.sent.clear();
      if (step.readFails) body.failures["D9CB"] = -10;
      else body.failures.erase("D9CB");
      int32_t out = -1;
      // The result is not checked here, because the row with the failing read is expected to
      // return an error. What matters is the text sent.
      RunFocusHoldingCommand(body, s, step.id, &step.value, &out);
      const Texts want = step.sends.empty() ? Texts{} : Texts{step.sends};
      EXPECT_EQ(body.sent, want) << "group " << g << " id " << step.id;
    }
  }
  MotionScriptedBody body;
  FocusHoldingState s;
  body.failures["D9CB"] = -10;
  int32_t level = -1;
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 58, nullptr, &level), -10);
  // A failed read still overwrites the output, with 0, in addition to returning the error.
  EXPECT_EQ(level, 0);
  body.failures.clear();
  body.answers["D9CB"] = {12};
  int32_t on = -1;
  ASSERT_EQ(RunFocusHoldingCommand(body, s, 60, nullptr, &on), 0);
  // Command 60 turns the level into a switch state: 12 is not 0, so the lamp counts as on.
  EXPECT_EQ(on, 1);
}

TEST(MicFamilyFocusHolding, CommandTextsAndReplies) {
  struct Case {
    int id;
    std::vector<int32_t> in;
    Texts sent;
    std::vector<int32_t> out;
  };
  // Command 74 sends the position of the lowest set bit, counted from 1. 0x14 has bits 2 and 4
  // set, so 3 is sent; the top bit alone gives 32 and no bit at all gives 0. The negative int32 in
  // the third row must not upset the bit search.
  const std::vector<Case> cases = {
      {74, {0x14}, {"3600,3"}, {}},
      {74, {0}, {"3600,0"}, {}},
      {74, {static_cast<int32_t>(0x80000000u)}, {"3600,32"}, {}},
      {75, {}, {"3608"}, {}},
      {76, {100, 19, 9}, {"3610,100,19,9"}, {}},
      {57, {1, 2, 3}, {"0220,1,2,3"}, {}},
      {64, {1}, {"1210,1"}, {}},
      {66, {2}, {"1214,2"}, {}},
      {68, {30}, {"1218,30"}, {}},
      {69, {1}, {"D340,1"}, {}},
      {56, {}, {}, {11}},
      {62, {}, {}, {3}},
      {70, {}, {}, {25}},
      {71, {5}, {}, {2, 8}},
      {79, {4}, {}, {4, 77}},
  };
  for (const Case& c : cases) {
    MotionScriptedBody body;
    FocusHoldingState s;
    body.answers["0A20"] = {11};
    body.answers["DA03"] = {1, 2, 3, 4, 5, 6, 7};
    body.answers["D350"] = {25};
    body.answers["D342,5"] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    body.answers["3E14,4"] = {77};
    int32_t out[2] = {-1, -1};
    ASSERT_EQ(RunFocusHoldingCommand(body, s, c.id, c.in.empty() ? nullptr : c.in.data(), out), 0) << c.id;
    EXPECT_EQ(body.sent, c.sent) << c.id;
    // Only the listed outputs are compared. Command 71 picks the second and eighth of nine values,
    // which are 2 and 8 here because the answers count upwards; command 79 returns its own index
    // in front of the value read.
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(out[i], c.out[i]) << c.id << " value " << i;
  }
  MotionScriptedBody body;
  FocusHoldingState s;
  // Each triple breaks one bound only. The second value may go up to 19 and the third up to 9, as
  // the accepted "3610,100,19,9" above shows.
  const int32_t bad[3] = {0, 20, 1}, bad2[3] = {0, 1, 10};
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 76, bad, nullptr), -4);
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 76, bad2, nullptr), -4);
  // A missing pointer that the command needs gives -6, as opposed to -4 for a value out of range.
  // For command 103 only the input is required.
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 64, nullptr, nullptr), -6);
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 56, nullptr, nullptr), -6);
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 103, nullptr, nullptr), -6);
  EXPECT_TRUE(body.sent.empty());
  // WaitForZLK passes the wait time on (the device turns 0 into 5000) and takes a missing output.
  const int32_t zero = 0;
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 103, &zero, nullptr), 0);
  EXPECT_EQ(body.waitForZlkMs, 0);
  int32_t both[2] = {};
  const int32_t wait = 800;
  EXPECT_EQ(RunFocusHoldingCommand(body, s, 103, &wait, both), 0);
  EXPECT_EQ(body.waitForZlkMs, 800);
  // The outputs are in the opposite order to the device call: the offset comes first and the
  // status second.
  EXPECT_EQ(both[0], 1500);
  EXPECT_EQ(both[1], 0x302);
}

TEST(MicFamilyFocusHolding, SignalRunRecordsBetweenTwoZDataSets) {
  MotionScriptedBody body;
  FocusHoldingState s;
  body.answers["D350"] = {42};
  const int32_t in[4] = {1000, 9000, 3, 4};
  int32_t out = -1;
  ASSERT_EQ(RunFocusHoldingCommand(body, s, 72, in, &out), 0);
  EXPECT_EQ(out, 42);
  EXPECT_EQ(body.sent, (Texts{"D340,1", "D340,0"}));
  ASSERT_EQ(body.dataSets.size(), 2u);
  EXPECT_EQ(body.dataSets[0].uiDataUsageMask, 1u);
  EXPECT_EQ(body.dataSets[0].iZPOSITION, 1000);
  EXPECT_EQ(body.dataSets[0].iZSpeed, 3);
  EXPECT_EQ(body.dataSets[0].iZTolerance, 4);
  // Axes that are not selected by the mask carry -1 as speed. Here only Z, bit 0x1, takes part.
  EXPECT_EQ(body.dataSets[0].iXSpeed, -1);
  EXPECT_EQ(body.dataSets[1].iZPOSITION, 9000);

  // A failed first data set starts no recording.
  MotionScriptedBody failing;
  // The first data set has to succeed before "D340,1" goes out. Failing it and finding nothing
  // sent proves that order.
  failing.failures["dataset"] = -9;
  EXPECT_EQ(RunFocusHoldingCommand(failing, s, 72, in, &out), -9);
  EXPECT_TRUE(failing.sent.empty());
}

// ---------------------------------------------------------------------------------------------
// Stage settings and corrections

TEST(MicFamilyStageSettings, CustomSpeedsFromASpeedOrRegisters) {
  struct Case {
    int id;
    std::vector<int32_t> in;
    int result;
    Texts sent;
  };
  // If everything after the second value is 0, that value is a speed and the registers are derived
  // from it: 5000 becomes S 3, P 13, O 66, Q and R 214, U 32767. Otherwise the values are
  // registers given as O, P, Q, R, S, U and are only reordered to S, P, O, Q, R, U, as in the row
  // for 167. A speed of 0 and an index outside 0 to 9 are refused.
  const std::vector<Case> cases = {
      {163, {2, 100, 0, 0, 0, 0, 0}, 0, {"1710,2,39,13,13,214,214,32767"}},
      {163, {0, 5000, 0, 0, 0, 0, 0}, 0, {"1710,0,3,13,66,214,214,32767"}},
      {165, {1, 0, 0, 0, 0, 0, 0}, -4, {}},
      {165, {10, 100, 0, 0, 0, 0, 0}, -4, {}},
      {165, {-1, 100, 0, 0, 0, 0, 0}, -4, {}},
      {167, {4, 70, 11, 12, 13, 3, 99}, 0, {"170C,4,3,11,70,12,13,99"}},
      // The collar: O, P, Q, R, S, U, W1-W3 in; S, P, O, Q, R, U, W1-W3 out.
      {169, {100, 0, 0, 0, 0, 0, 7, 8, 9}, 0, {"1718,39,13,13,214,214,32767,7,8,9"}},
      {169, {50, 6, 7, 8, 2, 1, 7, 8, 9}, 0, {"1718,2,6,50,7,8,1,7,8,9"}},
  };
  for (const Case& c : cases) {
    MotionScriptedBody body;
    EXPECT_EQ(RunStageSettingCommand(body, c.id, c.in.data(), nullptr), c.result) << c.id << " " << c.in[1];
    EXPECT_EQ(body.sent, c.sent) << c.id << " " << c.in[1];
  }
}

TEST(MicFamilyStageSettings, CustomSpeedQueriesConvertBack) {
  MotionScriptedBody body;
  body.answers["1F10,3"] = {3, 3, 13, 66, 214, 214, 32767};
  const int32_t index = 3;
  int32_t out[7] = {};
  ASSERT_EQ(RunStageSettingCommand(body, 162, &index, out), 0);
  EXPECT_EQ(out[0], 3);
  // O 66 and S 3 are turned back into the speed 5000 from which the set command derives them. The
  // output puts that speed in the place of O, and S moves back behind Q and R.
  EXPECT_EQ(out[1], 5000);
  EXPECT_EQ(out[3], 214);
  EXPECT_EQ(out[5], 3);
  EXPECT_EQ(out[6], 32767);
  // Every derived speed of 1000 and above comes back as itself to within a step of 100.
  for (int32_t speed : {1000, 2500, 5000, 10000, 20000}) {
    const CustomSpeedRegisters r = DeriveCustomSpeed(speed);
    // Registers are whole numbers, so the way back is not exact. The allowed difference is 5
    // percent plus 100, which is 150 at a speed of 1000 and 1100 at 20000.
    EXPECT_NEAR(CustomSpeedOf(static_cast<int32_t>(r.o), static_cast<int32_t>(r.s)), speed, speed / 20 + 100) << speed;
  }
  // A failed query leaves the output as it was; an index above 9 sends nothing.
  body.failures["1F14,3"] = -10;
  int32_t keep[7] = {9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(RunStageSettingCommand(body, 164, &index, keep), -10);
  EXPECT_EQ(keep[1], 9);
  const int32_t ten = 10;
  EXPECT_EQ(RunStageSettingCommand(body, 166, &ten, keep), -4);
  // The last query logged is still the one for index 3, so index 10 was refused before anything
  // was asked.
  EXPECT_EQ(body.asked.back(), "1F14,3");
  // The collar query reorders: {r1, r3, r2, r4, r5, r1, r6, r7, r8, r9}.
  body.answers["1F18"] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  int32_t collar[10] = {};
  ASSERT_EQ(RunStageSettingCommand(body, 168, nullptr, collar), 0);
  EXPECT_EQ(std::vector<int32_t>(collar, collar + 10), (std::vector<int32_t>{1, 3, 2, 4, 5, 1, 6, 7, 8, 9}));
}

TEST(MicFamilyStageSettings, CorrectionsAndSettings) {
  struct Case {
    int id;
    std::vector<int32_t> in;
    Texts sent;
  };
  // Commands 176 and 180 split their input into six texts numbered from 1. 176 takes two values
  // for each text and 180 takes one.
  const std::vector<Case> cases = {
      {147, {1, 2, 3, 4, 5, 6}, {"1300,1,2,3,4,5,6"}}, {149, {7}, {"1310,7"}}, {151, {1}, {"1318,1"}},
      {171, {1}, {"1224,1"}}, {173, {2}, {"1228,2"}}, {178, {0}, {"1204,0"}}, {182, {3}, {"1220,3"}},
      {176, {10, 11, 20, 21, 30, 31, 40, 41, 50, 51, 60, 61},
       {"122A,1,10,11", "122A,2,20,21", "122A,3,30,31", "122A,4,40,41", "122A,5,50,51", "122A,6,60,61"}},
      {180, {5, 6, 7, 8, 9, 10}, {"1222,1,5", "1222,2,6", "1222,3,7", "1222,4,8", "1222,5,9", "1222,6,10"}},
  };
  for (const Case& c : cases) {
    MotionScriptedBody body;
    ASSERT_EQ(RunStageSettingCommand(body, c.id, c.in.data(), nullptr), 0) << c.id;
    EXPECT_EQ(body.sent, c.sent) << c.id;
  }
  // Older firmware has no numbered sets; a refusal part-way stops the sequence.
  MotionScriptedBody old;
  // The scripted body reports 2.2 by default, and the cases above pass with it; 2.1 must be
  // refused before the first text.
  old.firmware = 2.1;
  const int32_t six[12] = {};
  EXPECT_EQ(RunStageSettingCommand(old, 180, six, nullptr), -5);
  EXPECT_EQ(RunStageSettingCommand(old, 176, six, nullptr), -5);
  EXPECT_TRUE(old.sent.empty());
  MotionScriptedBody refusing;
  refusing.failures["1222,3,0"] = -10;
  EXPECT_EQ(RunStageSettingCommand(refusing, 180, six, nullptr), -10);
  // The refused third text is itself logged, so three entries mean that the fourth to sixth were
  // never tried.
  EXPECT_EQ(refusing.sent.size(), 3u);
  // Queries of six.
  MotionScriptedBody body;
  body.answers["1A2C"] = {1, 2, 3, 4, 5, 6};
  int32_t out[6] = {};
  ASSERT_EQ(RunStageSettingCommand(body, 179, nullptr, out), 0);
  EXPECT_EQ(out[5], 6);
  EXPECT_EQ(RunStageSettingCommand(body, 179, nullptr, nullptr), -6);
  EXPECT_EQ(RunStageSettingCommand(body, 171, nullptr, nullptr), -6);
}

// ---------------------------------------------------------------------------------------------
// Relative and vector runs, Z keeping

TEST(MicFamilyMoves, RelativeStepsAndTheirBounds) {
  struct Case {
    int id;
    int32_t step;
    int result;
    Texts sent;
  };
  // Steps are checked before anything is sent. A relative step of 0 on command 82 succeeds
  // silently, while commands 90 and 93 do send their 0. Command 96 reads the level first and sends
  // the sum, 40 + 5 = 45, and command 97 sends its text without the value.
  const std::vector<Case> cases = {
      {82, 2, -4, {}},          {82, 0, 0, {}},           {82, -1, 0, {"D280,-1"}}, {89, 1, 0, {"D2B9,1"}},
      {87, -2, -4, {}},         {90, 0, 0, {"D2B5,0"}},   {90, 2101, -4, {}},       {91, -30, 0, {"D2BC,-30"}},
      {91, 31, -4, {}},         {92, -1000000, 0, {"D2A0,-1000000"}},                {92, 1000001, -4, {}},
      {93, 0, 0, {"D2A8,0"}},   {93, 570001, -4, {}},     {94, -375000, 0, {"D2AC,-375000"}},
      {94, -375001, -4, {}},    {96, 5, 0, {"D2CB,45"}},  {97, 9, 0, {"D2CA"}},
  };
  for (const Case& c : cases) {
    ScriptedClock clock;
    StageSpeedCalibration cal(&clock);
    std::atomic<int> escape{0};
    MotionScriptedBody body;
    // The limit for command 91 comes from the body's ranges and is not a constant: with 30 here,
    // -30 passes and 31 is refused.
    body.ranges.collarMax = 30;
    body.answers["D9CB"] = {40};
    int32_t in[4] = {c.step};
    EXPECT_EQ(RunRelativeMoveCommand(body, cal, escape, c.id, in, true, nullptr), c.result) << c.id << " " << c.step;
    EXPECT_EQ(body.sent, c.sent) << c.id << " " << c.step;
  }
  ScriptedClock clock;
  StageSpeedCalibration cal(&clock);
  std::atomic<int> escape{0};
  MotionScriptedBody body;
  body.lampKind = 1;
  // If the level cannot be read, command 96 counts from 0 and sends 5 instead of failing. The lamp
  // kind set above switches command 90 from "D2B5" to "D2B7".
  body.failures["D9CB"] = -10;
  int32_t in[2] = {5, 6};
  ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 96, in, true, nullptr), 0);
  ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 90, in, true, nullptr), 0);
  ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 95, in, true, nullptr), 0);
  EXPECT_EQ(body.sent, (Texts{"D2CB,5", "D2B7,5", "D2C9,5,6"}));
  EXPECT_EQ(RunRelativeMoveCommand(body, cal, escape, 93, nullptr, true, nullptr), -6);
}

TEST(MicFamilyMoves, VectorRuns) {
  struct Case {
    std::vector<int32_t> in;
    bool moving;
    Texts sent;
    std::vector<int32_t> after;
  };
  // Inputs are X direction, X speed, Y direction, Y speed. A positive direction is sent as 1, a
  // negative one as 2, and 0 as direction 1 with speed 0. A stage that is already moving is
  // stopped first, and if neither axis has a direction no new run follows.
  const std::vector<Case> xy = {
      {{0, 7, 1, 3}, false, {"23AF,1,1,0,1,3"}, {0, 0, 1, 3}},
      {{-1, 4, 0, 9}, false, {"23AF,1,2,4,1,0"}, {-1, 4, 0, 0}},
      {{5, 4, -1, 2}, true, {"23AF,2,1,1,1,1", "23AF,1,1,4,2,2"}, {5, 4, -1, 2}},
      {{0, 0, 0, 0}, false, {}, {0, 0, 0, 0}},
      {{0, 3, 0, 3}, true, {"23AF,2,1,1,1,1"}, {0, 0, 0, 0}},
  };
  for (const Case& c : xy) {
    ScriptedClock clock;
    StageSpeedCalibration cal(&clock);
    std::atomic<int> escape{0};
    MotionScriptedBody body(&clock);
    body.xMoving = c.moving;
    // The command writes into its input: the speed of an axis without a direction is set to 0. A
    // copy is passed so that the result can be compared and the table stays constant.
    std::vector<int32_t> in = c.in;
    ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 98, in.data(), true, nullptr), 0);
    EXPECT_EQ(body.sent, c.sent) << c.in[0] << "," << c.in[2];
    EXPECT_EQ(in, c.after);
  }
  const std::vector<Case> z = {
      {{1, 5}, false, {"23A0,1,5"}, {}},
      {{-1, 5}, true, {"23A0,0,1", "23A0,2,5"}, {}},
      {{5, 5}, true, {"23A0,0,5"}, {}},  // any other direction stops
      {{0, 5}, false, {}, {}},
  };
  for (const Case& c : z) {
    ScriptedClock clock;
    StageSpeedCalibration cal(&clock);
    std::atomic<int> escape{0};
    MotionScriptedBody body(&clock);
    // Nothing in the scripted body clears the Z flag after a stop, so a command that waits for Z
    // to stand can only end through its own time limit.
    body.zMoving = c.moving;
    std::vector<int32_t> in = c.in;
    ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 99, in.data(), true, nullptr), 0);
    EXPECT_EQ(body.sent, c.sent) << c.in[0];
    // The flags are polled for at most about 100 ms.
    EXPECT_LE(clock.now - 1000, 100) << c.in[0];
  }
}

TEST(MicFamilyMoves, ZKeepEscapeAndRefocus) {
  ScriptedClock clock;
  StageSpeedCalibration cal(&clock);
  std::atomic<int> escape{0};
  MotionScriptedBody body;
  int32_t keep[3] = {};
  ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 105, nullptr, true, keep), 0);
  EXPECT_EQ(std::vector<int32_t>(keep, keep + 3), (std::vector<int32_t>{7, 8, 9}));
  int32_t set[3] = {1, 200, 300};
  ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 106, set, true, nullptr), 0);
  ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 104, nullptr, true, nullptr), 0);
  EXPECT_EQ(body.sent, (Texts{"keep,1,200,300", "wait"}));

  // Right after construction there is nothing to refocus to.
  EXPECT_EQ(RunRelativeMoveCommand(body, cal, escape, 108, nullptr, true, nullptr), -10);
  // A cancel the body refuses leaves the state as it was.
  body.failures["23A0,10"] = -10;
  EXPECT_EQ(RunRelativeMoveCommand(body, cal, escape, 107, nullptr, true, nullptr), -10);
  // The shared flag changes only once the body has accepted "23A0,10". Setting it earlier would
  // allow a refocus after an escape that never took place.
  EXPECT_EQ(escape, 0);
  body.failures.clear();
  ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 107, nullptr, true, nullptr), 0);
  EXPECT_EQ(escape, 1);
  // Without a known escaped-from position nothing moves.
  EXPECT_EQ(RunRelativeMoveCommand(body, cal, escape, 108, nullptr, true, nullptr), -10);
  EXPECT_TRUE(body.dataSets.empty());
  // The refusal just before did not use up the escape: the flag is still 1, so command 108 works
  // as soon as a position is known.
  body.escapedFrom = 123456;
  ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 108, nullptr, true, nullptr), 0);
  ASSERT_EQ(body.dataSets.size(), 1u);
  EXPECT_EQ(body.dataSets[0].uiDataUsageMask, 1u);
  EXPECT_EQ(body.dataSets[0].iZPOSITION, 123456);
  EXPECT_EQ(body.dataSets[0].iZSpeed, 1);
  EXPECT_EQ(body.dataSets[0].iZTolerance, 0);
  EXPECT_EQ(body.dataSets[0].iXSpeed, -1);
  EXPECT_EQ(escape, 0);
  // A successful refocus clears the flag, so each escape can be undone once only.
  EXPECT_EQ(RunRelativeMoveCommand(body, cal, escape, 108, nullptr, true, nullptr), -10);
}

// ---------------------------------------------------------------------------------------------
// Asynchronous XY moves

namespace {

// Calibrated lines of 1/128 ms per unit (exact in binary) through 0 for every step of both axes.
void CalibrateAll(StageSpeedCalibration& cal) {
  // A run time is a x distance + b, so these records give one millisecond for every 128 units. The
  // nonzero date is what marks them as calibrated; with 0 there the slope would be ignored.
  for (int axis = 0; axis < 2; ++axis)
    for (auto& r : cal.table(axis)) r = StageSpeedRecord{1.0 / 128, 0, 44817, 0};
}

// Times between each "23AF" run and the stop after it.
std::vector<std::pair<std::string, int64_t>> Phases(const MotionScriptedBody& body) {
  // Pairs each start with the first stop after it and returns the clock time between them. A start
  // that is never followed by a stop is left out, so the number of phases would come out too
  // small.
  std::vector<std::pair<std::string, int64_t>> out;
  for (size_t i = 0; i < body.sent.size(); ++i) {
    if (body.sent[i].rfind("23AF,1", 0) != 0) continue;
    for (size_t j = i + 1; j < body.sent.size(); ++j)
      if (body.sent[j].rfind("23AF,2", 0) == 0) {
        out.emplace_back(body.sent[i], body.sentAt[j] - body.sentAt[i]);
        break;
      }
  }
  return out;
}

}  // namespace

TEST(MicStageAsyncMove, LongerAxisRunsOnAloneThenTheAbsoluteMove) {
  ScriptedClock clock;
  StageSpeedCalibration cal(&clock);
  CalibrateAll(cal);
  MotionScriptedBody body(&clock);
  // X 1200 ms, Y 500 ms: both run 450 ms, then X alone 700 ms.
  ASSERT_EQ(cal.RunAsyncMove(body, 1200 * 128, 3, -500 * 128, 4), 0);
  const auto phases = Phases(body);
  ASSERT_EQ(phases.size(), 2u);
  // Y has to go to a negative position, so its direction is 2. In the second phase it keeps that
  // direction code and only its speed becomes 0.
  EXPECT_EQ(phases[0].first, "23AF,1,1,3,2,4");
  // Timed runs end 50 ms early and leave the rest to the absolute move. The shorter axis gives 500
  // - 50 = 450, and the longer one still has 1200 - 50 - 450 = 700 to go.
  EXPECT_NEAR(phases[0].second, 450, 2);
  EXPECT_EQ(phases[1].first, "23AF,1,1,3,2,0");
  EXPECT_NEAR(phases[1].second, 700, 2);
  ASSERT_EQ(body.dataSets.size(), 1u);
  // Bits 0x2 and 0x4 select X and Y. The final move names both targets even though the timed runs
  // have already brought the axes near them, because it is this move that sets the exact position.
  EXPECT_EQ(body.dataSets[0].uiDataUsageMask, 0x6u);
  EXPECT_EQ(body.dataSets[0].iXPOSITION, 153600);
  EXPECT_EQ(body.dataSets[0].iYPOSITION, -64000);
  EXPECT_EQ(body.dataSets[0].iXSpeed, 1);
  EXPECT_EQ(body.dataSets[0].iXTolerance, 0);
  EXPECT_EQ(body.dataSets[0].iZSpeed, -1);
}

TEST(MicStageAsyncMove, ShortTimesTargetsAndRefusals) {
  struct Case {
    int32_t x, xs, y, ys;
    int result;
    std::vector<int64_t> phases;
    int dataSets;
    int32_t finalX, finalY;
  };
  // A timed run is made from 300 ms upwards; below that the absolute move does all the work. In
  // the clamped row 570000 / 128 is 4453 ms, less the 50 held back is 4403. A target equal to the
  // current position succeeds without any command, and a move in which neither axis has a speed is
  // refused.
  const std::vector<Case> cases = {
      {299 * 128, 5, 0, 0, 0, {}, 1, 299 * 128, 0},   // 299 ms: no vector run, only the absolute move
      {300 * 128, 5, 0, 0, 0, {250}, 1, 300 * 128, 0},  // 300 ms runs 250 ms
      {900000, 5, 0, 0, 0, {4403}, 1, 570000, 0},     // clamped to the logical range first: 4453 ms
      {0, 5, 0, 5, 0, {}, 0, 0, 0},                 // already there
      {5000, 0, 5000, 0, -4, {}, 0, 0, 0},          // no speed at all
  };
  for (const Case& c : cases) {
    ScriptedClock clock;
    StageSpeedCalibration cal(&clock);
    CalibrateAll(cal);
    MotionScriptedBody body(&clock);
    EXPECT_EQ(cal.RunAsyncMove(body, c.x, c.xs, c.y, c.ys), c.result) << c.x;
    const auto phases = Phases(body);
    ASSERT_EQ(phases.size(), c.phases.size()) << c.x;
    for (size_t i = 0; i < phases.size(); ++i) EXPECT_NEAR(phases[i].second, c.phases[i], 2) << c.x;
    ASSERT_EQ(static_cast<int>(body.dataSets.size()), c.dataSets) << c.x;
    if (c.dataSets) {
      EXPECT_EQ(body.dataSets[0].iXPOSITION, c.finalX) << c.x;
      EXPECT_EQ(body.dataSets[0].iYPOSITION, c.finalY) << c.x;
    }
  }
}

TEST(MicStageAsyncMove, MissingCalibrationAndCustomSpeeds) {
  ScriptedClock clock;
  StageSpeedCalibration cal(&clock);
  MotionScriptedBody body(&clock);
  // Two axes without calibration: nothing moves.
  EXPECT_EQ(cal.RunAsyncMove(body, 10000, 3, 10000, 3), -9);
  EXPECT_TRUE(body.Vectors().empty());
  EXPECT_TRUE(body.dataSets.empty());
  // One axis without a time: the absolute move alone.
  EXPECT_EQ(cal.RunAsyncMove(body, 10000, 3, 0, 0), 0);
  EXPECT_TRUE(body.Vectors().empty());
  EXPECT_EQ(body.dataSets.size(), 1u);

  // An uncalibrated custom speed is timed from the body's parameters; a calibrated one from its record.
  body.answers["1F10,2"] = {2, 0, 0, 100, 100, 0, 0};
  int64_t t = -1;
  // Steps above 10 are custom speeds: step 12 asks for "1F10,2" and its record is entry 11 of the
  // table. The expected 705 agrees with a ramp of 100 ms that covers 1525.9 units, followed by the
  // other 18474.1 units at about 30.5 per ms, roughly 605 ms.
  ASSERT_EQ(cal.ComputeAxisTime(body, "1F10", 12, 20000, cal.table(0)[11], &t), 0);
  EXPECT_EQ(t, 705);
  ASSERT_EQ(cal.ComputeAxisTime(body, "1F10", 12, 1000, cal.table(0)[11], &t), 0);
  EXPECT_EQ(t, 65);  // inside the ramp: 1000 / 1525.9 x 100
  // The fourth value, the O register from which the speed comes, is 0 here. No time can be worked
  // out, so the result is -4 rather than a division by zero.
  body.answers["1F10,3"] = {3, 0, 0, 0, 100, 0, 0};
  EXPECT_EQ(cal.ComputeAxisTime(body, "1F10", 13, 20000, cal.table(0)[12], &t), -4);
  // A record with date 0 is not calibrated, whatever a and b hold.
  const StageSpeedRecord undated{0.5, 100, 0, 0};
  ASSERT_EQ(cal.ComputeAxisTime(body, "1F10", 3, 20000, undated, &t), 0);
  // For a standard step without calibration a time of 0 together with result 0 means "not known".
  // It is not an error, so the caller has to check the time itself.
  EXPECT_EQ(t, 0);
  const StageSpeedRecord dated{0.5, 100, 35065, 0};
  ASSERT_EQ(cal.ComputeAxisTime(body, "1F10", 3, 20000, dated, &t), 0);
  // 0.5 x 20000 + 100 = 10100.
  EXPECT_EQ(t, 10100);
}

TEST(MicStageAsyncMove, StopFromAnotherThreadEndsTheMoveWithMinus8) {
  ScriptedClock clock;
  StageSpeedCalibration cal(&clock);
  CalibrateAll(cal);
  MotionScriptedBody body(&clock);
  // The host's STOP arrives 100 ms into the first phase.
  int slept = 0;
  // The hook plays the other thread from inside the sleep of the move. Checking aborted() limits
  // it to a single abort, and also ends the recursion if Abort itself sleeps on this clock.
  clock.onSleep = [&](int ms) {
    slept += ms;
    if (slept >= 100 && !cal.aborted()) {
      EXPECT_EQ(cal.Abort(body), 0);
    }
  };
  EXPECT_EQ(cal.RunAsyncMove(body, 1200 * 128, 3, 0, 0), -8);
  EXPECT_FALSE(body.xMoving);
  const Texts vectors = body.Vectors();
  ASSERT_GE(vectors.size(), 2u);
  EXPECT_EQ(vectors[0], "23AF,1,1,3,1,0");
  EXPECT_EQ(vectors[1], "23AF,2,1,3,1,0");  // the stop repeats the run's codes
  EXPECT_TRUE(body.dataSets.empty());      // no final absolute move
  // The wait is cut into short sleeps that look at the flag. One sleep over the whole run would
  // have lasted more than a second.
  EXPECT_LT(clock.now - 1000, 200);
  // The flag stays raised until the next request clears it.
  EXPECT_TRUE(cal.aborted());
  clock.onSleep = nullptr;
  // The stage never left 0 as far as the script knows, so this request has nothing to move and
  // succeeds. It serves to show that a new request lowers the flag.
  EXPECT_EQ(cal.RunAsyncMove(body, 0, 3, 0, 0), 0);
  EXPECT_FALSE(cal.aborted());
}

TEST(MicStageAsyncMove, AFailedPositionReadMovesNothing) {
  ScriptedClock clock;
  StageSpeedCalibration cal(&clock);
  CalibrateAll(cal);
  MotionScriptedBody body(&clock);
  body.x = 50000;
  body.failures["D9D0"] = -10;
  // Read as 0 the move would run 500 ms the wrong way; it must not run at all.
  EXPECT_EQ(cal.RunAsyncMove(body, 0, 3, 0, 0), -10);
  EXPECT_TRUE(body.Vectors().empty());
  EXPECT_TRUE(body.dataSets.empty());
}

TEST(MicStageAsyncMove, AStageThatNeverStopsDoesNotHoldTheRequestForever) {
  ScriptedClock clock;
  StageSpeedCalibration cal(&clock);
  CalibrateAll(cal);
  MotionScriptedBody body(&clock);
  // Two faults at once: the flags never clear, and the exact stop text of this run is refused.
  // Every wait and every retry in the move must be bounded for the call to return.
  body.neverStops = true;
  body.failures["23AF,2,1,3,1,0"] = -10;
  EXPECT_EQ(cal.RunAsyncMove(body, 1200 * 128, 3, 0, 0), -9);
  // The bound is made up of the run itself, one full wait for standstill and 100 ms for polling
  // and retries.
  EXPECT_LE(clock.now - 1000, 1200 + StageSpeedCalibration::kStandLimitMs + 100);
  // The stop is retried three times, then given up.
  const Texts vectors = body.Vectors();
  EXPECT_EQ(std::count(vectors.begin(), vectors.end(), "23AF,2,1,3,1,0"), 3);
  // Abort is bounded too.
  const int64_t before = clock.now;
  cal.Abort(body);
  EXPECT_LE(clock.now - before, StageSpeedCalibration::kStandLimitMs + 10);
  // While the body closes its status stops: the stop is sent and nothing is waited for.
  body.closing = true;
  body.failures.clear();
  const size_t sentBefore = body.sent.size();
  const int64_t closingAt = clock.now;
  EXPECT_EQ(cal.Abort(body), 0);
  // One more text and an unchanged clock: the stop went out once and the wait was skipped,
  // although the flags still say that the stage moves.
  EXPECT_EQ(body.sent.size(), sentBefore + 1);
  EXPECT_EQ(clock.now, closingAt);
}

// ---------------------------------------------------------------------------------------------
// Calibration

TEST(MicStageCalibration, DayNumbersAndTheLineFit) {
  // Day numbers count days from 1899-12-30, which is day 0. Day 0 therefore doubles as "never
  // calibrated" in the records.
  EXPECT_EQ(DayNumberOf(1996, 1, 1), 35065);
  EXPECT_EQ(DayNumberOf(2022, 9, 13), 44817);
  EXPECT_EQ(DayNumberOf(1899, 12, 30), 0);
  EXPECT_GT(TodayDayNumber(), 44817);
  const double x[5] = {0, 1, 2, 3, 4}, y[5] = {1, 3, 5, 7, 9};
  double a = 0, b = 0;
  EXPECT_NEAR(FitLineR2(x, y, 5, &a, &b), 1.0, 1e-12);
  EXPECT_NEAR(a, 2.0, 1e-12);
  EXPECT_NEAR(b, 1.0, 1e-12);
  const double same[3] = {5, 5, 5}, t[3] = {1, 2, 3};
  // With equal x values the spread is 0 and no slope exists. NaN compares false with everything,
  // so a check written as "less than the limit means reject" would let such a fit through.
  EXPECT_TRUE(std::isnan(FitLineR2(same, t, 3, &a, &b)));
}

TEST(MicStageCalibration, EighteenRunsFitAndSaveOrAreRejected) {
  const auto dir = FreshFolder("fit");
  struct Case {
    const char* name;
    std::function<double(int64_t)> distance;
    int result;
  };
  // The fit gives time as a function of distance, so a stage covering 25 units per ms after a
  // delay of 10 ms yields a = 1/25 and b = 10. The backwards stage fits a perfect line too and is
  // rejected for its negative slope, not for its r2.
  const std::vector<Case> cases = {
      {"straight", [](int64_t ms) { return 25.0 * (static_cast<double>(ms) - 10); }, 0},
      // Distances that barely follow the run time: r2 well below 0.98.
      {"scattered", [](int64_t ms) { return (ms / 100) % 2 ? 30000.0 : 1000.0 + ms; }, -9},
      {"backwards", [](int64_t ms) { return -25.0 * static_cast<double>(ms); }, -9},
  };
  for (const Case& c : cases) {
    ScriptedClock clock;
    StageSpeedCalibration cal(&clock);
    cal.SetFolder(dir.string());
    cal.EnsureLoaded(true);
    // Copied before the runs, because the rejected cases must leave the whole table byte for byte
    // as it was, and not only the record of the calibrated step.
    const StageSpeedTable before = cal.table(0);
    MotionScriptedBody body(&clock);
    body.xDistanceFor = c.distance;
    EXPECT_EQ(cal.CalibrateXStage(body, 4), c.result) << c.name;
    // 18 runs of 300 to 2000 ms, each from X -50 mm.
    const Texts vectors = body.Vectors();
    // From 300 to 2000 ms in steps of 100 makes 18 runs. Each begins with a data set that takes X
    // back to the same start, hence the same count of data sets below.
    EXPECT_EQ(std::count(vectors.begin(), vectors.end(), "23AF,1,1,4,1,0"), 18) << c.name;
    ASSERT_EQ(body.dataSets.size(), 18u) << c.name;
    EXPECT_EQ(body.dataSets[0].iXPOSITION, -500000);
    if (c.result == 0) {
      EXPECT_NEAR(cal.table(0)[3].a, 1 / 25.0, 1e-9);
      EXPECT_NEAR(cal.table(0)[3].b, 10, 1e-6);
      EXPECT_EQ(cal.table(0)[3].date, TodayDayNumber());
      const std::string saved = FileBytes(dir / "Ka7SdkCalib_XStg_sim.dat");
      // 20 records of 24 bytes each. The file is the table in memory written out as it is, so the
      // layout of the record is also the file format.
      ASSERT_EQ(saved.size(), 480u);
      EXPECT_EQ(std::memcmp(saved.data(), cal.table(0).data(), 480), 0);
    } else {
      EXPECT_EQ(std::memcmp(&before, &cal.table(0), sizeof before), 0) << c.name;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(MicStageCalibration, AbortOrAFailedReadFitsNothing) {
  const auto dir = FreshFolder("abort");
  ScriptedClock clock;
  StageSpeedCalibration cal(&clock);
  cal.SetFolder(dir.string());
  cal.EnsureLoaded(false);
  const StageSpeedTable before = cal.table(1);
  MotionScriptedBody body(&clock);
  int runs = 0;
  clock.onSleep = [&](int ms) {
    // Sleeps of 300 ms and more are the calibration runs, shorter ones are polling. The abort
    // therefore falls in the fifth run, and the count staying at 5 shows that no further run was
    // started.
    if (ms >= 300 && ++runs == 5) cal.Abort(body);
  };
  EXPECT_EQ(cal.CalibrateYStage(body, 2), -8);
  EXPECT_EQ(runs, 5);
  EXPECT_EQ(std::memcmp(&before, &cal.table(1), sizeof before), 0);
  EXPECT_EQ(body.dataSets[0].iYPOSITION, -300000);
  clock.onSleep = nullptr;
  body.failures["D9D0"] = -10;
  // The read error -10 is not passed on: a calibration that cannot measure reports -9. Getting -9
  // and not -8 also shows that the earlier abort no longer counts.
  EXPECT_EQ(cal.CalibrateYStage(body, 2), -9);
  EXPECT_EQ(std::memcmp(&before, &cal.table(1), sizeof before), 0);
  std::filesystem::remove_all(dir);
}

TEST(MicStageCalibration, CommandCalibratesBothAxesAndRestoresThePosition) {
  ScriptedClock clock;
  StageSpeedCalibration cal(&clock);
  const auto dir = FreshFolder("command");
  cal.SetFolder(dir.string());
  std::atomic<int> escape{0};
  MotionScriptedBody body(&clock);
  // The runs move the scripted position away from these values, so the command must read where the
  // stage stands before the first run in order to bring it back.
  body.x = 1111;
  body.y = 2222;
  int32_t tooHigh = 20;
  EXPECT_EQ(RunRelativeMoveCommand(body, cal, escape, 102, &tooHigh, true, nullptr), -4);
  EXPECT_TRUE(body.sent.empty());
  // Step 0 means all nine steps on both axes. This body covers no distance, so equal distances
  // give no line for any step, and the command still goes through every run and returns 0.
  int32_t step = 0;
  ASSERT_EQ(RunRelativeMoveCommand(body, cal, escape, 102, &step, true, nullptr), 0);
  // Z lowered and not escaped first; then 9 steps x 2 axes x 18 runs; then X, Y and Z back.
  ASSERT_GE(body.dataSets.size(), 2u);
  EXPECT_EQ(body.dataSets.front().uiDataUsageMask, 0x400001u);
  EXPECT_EQ(body.dataSets.front().iZPOSITION, 0);
  // One data set to lower Z, 9 x 2 x 18 = 324 returns to the start of a run, and one to restore
  // the position.
  EXPECT_EQ(body.dataSets.size(), 1u + 9 * 2 * 18 + 1);
  const MIC_DATA& back = body.dataSets.back();
  EXPECT_EQ(back.uiDataUsageMask, 0x7u);
  EXPECT_EQ(back.iXPOSITION, 1111);
  EXPECT_EQ(back.iYPOSITION, 2222);
  EXPECT_EQ(back.iZPOSITION, 1234);
  const Texts vectors = body.Vectors();
  for (int s = 1; s <= 9; ++s) {
    const std::string x = "23AF,1,1," + std::to_string(s) + ",1,0", y = "23AF,1,1,0,1," + std::to_string(s);
    EXPECT_EQ(std::count(vectors.begin(), vectors.end(), x), 18) << s;
    EXPECT_EQ(std::count(vectors.begin(), vectors.end(), y), 18) << s;
  }
  std::filesystem::remove_all(dir);
}

TEST(MicStageCalibration, FilesDefaultsAndTheKindOfBody) {
  const auto dir = FreshFolder("files");
  StageSpeedTable defaults[2];
  ASSERT_EQ(LoadDefaultStageCalibration(101, &defaults[0]), 480u);
  ASSERT_EQ(LoadDefaultStageCalibration(102, &defaults[1]), 480u);
  StageSpeedTable untouched{};
  // An unknown resource number loads nothing and leaves the table alone, so the caller has to look
  // at the size returned.
  EXPECT_EQ(LoadDefaultStageCalibration(103, &untouched), 0u);
  EXPECT_EQ(defaults[0][0].a, 0.004010439925091977);
  EXPECT_EQ(defaults[1][8].b, -3.939163307681838);
  for (int i = 0; i < 20; ++i) {
    // Only the first nine records are dated. The others belong to the custom speeds and count as
    // uncalibrated until they are measured.
    EXPECT_EQ(defaults[0][i].date, i < 9 ? 44817 : 0) << i;
    EXPECT_EQ(defaults[1][i].date, i < 9 ? 44817 : 0) << i;
  }

  // The simulated body's first command creates its own two files from the defaults.
  StageSpeedCalibration cal;
  cal.SetFolder(dir.string());
  cal.EnsureLoaded(true);
  for (int axis = 0; axis < 2; ++axis) {
    const char* name = axis == 0 ? "Ka7SdkCalib_XStg_sim.dat" : "Ka7SdkCalib_YStg_sim.dat";
    const std::string bytes = FileBytes(dir / name);
    ASSERT_EQ(bytes.size(), 480u) << name;
    EXPECT_EQ(std::memcmp(bytes.data(), defaults[axis].data(), 480), 0) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "Ka7SdkCalib_XStg.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Ka7SdkCalib_YStg.dat"));

  // A real body's own calibration is loaded when it is connected in the same process,
  // not the simulated body's tables left in memory.
  StageSpeedTable real = defaults[0];
  // A slope found in no default table, so the checks below can tell which file the table in memory
  // came from.
  real[0] = StageSpeedRecord{0.5, -1, 45000, 0};
  {
    std::ofstream f(dir / "Ka7SdkCalib_XStg.dat", std::ios::binary);
    f.write(reinterpret_cast<const char*>(real.data()), 480);
  }
  cal.EnsureLoaded(false);
  EXPECT_EQ(cal.table(0)[0].a, 0.5);
  // Each axis is handled separately: the X file was there and is loaded, while the missing Y file
  // is written.
  EXPECT_TRUE(std::filesystem::exists(dir / "Ka7SdkCalib_YStg.dat"));
  // Changing the kind of body back has to load again too; the real body's slope of 0.5 must not
  // remain.
  cal.EnsureLoaded(true);
  EXPECT_EQ(cal.table(0)[0].a, defaults[0][0].a);

  // A short file replaces only its records.
  {
    std::ofstream f(dir / "Ka7SdkCalib_XStg.dat", std::ios::binary | std::ios::trunc);
    // 240 bytes are ten records, so entries 0 to 9 come from the file and entries 10 to 19 keep
    // the value 9 they are given below. The inner block closes the stream, so the data is on disk
    // before it is read.
    f.write(reinterpret_cast<const char*>(real.data()), 240);
  }
  StageSpeedTable t{};
  for (auto& r : t) r = StageSpeedRecord{9, 9, 9, 0};
  ASSERT_TRUE(cal.LoadFrom("XStg", &t, false));
  EXPECT_EQ(t[0].a, 0.5);
  EXPECT_EQ(t[9].a, real[9].a);
  EXPECT_EQ(t[10].a, 9);
  EXPECT_EQ(t[19].date, 9);
  // A missing file reports false and changes nothing, so what was loaded before stays valid.
  EXPECT_FALSE(cal.LoadFrom("ZStg", &t, false));
  EXPECT_EQ(t[0].a, 0.5);
  std::filesystem::remove_all(dir);
}

// A calibration file with lines no stage has (huge, negative, not a number) is
// refused like a damaged one: kept aside, the defaults used and written instead;
// no such line ever reaches the conversion of a run time.
TEST(MicStageCalibration, AFileWithImpossibleLinesIsRefused) {
  const double huge = 1e300, inf = std::numeric_limits<double>::infinity(),
               nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    StageSpeedRecord record;
  } cases[] = {{"a huge slope", {huge, 0, 45000, 0}},
               {"a huge intercept", {0.01, -huge, 45000, 0}},
               {"an infinite slope", {inf, 0, 45000, 0}},
               {"a slope that is not a number", {nan, 0, 45000, 0}},
               {"a negative slope", {-0.01, 0, 45000, 0}}};
  StageSpeedTable defaults;
  ASSERT_EQ(LoadDefaultStageCalibration(101, &defaults), 480u);
  for (const Case& c : cases) {
    const auto dir = FreshFolder("impossible");
    StageSpeedTable bad = defaults;
    // One bad record among nineteen good ones must be enough to refuse the whole file.
    bad[3] = c.record;
    {
      std::ofstream f(dir / "Ka7SdkCalib_XStg.dat", std::ios::binary);
      f.write(reinterpret_cast<const char*>(bad.data()), 480);
    }
    StageSpeedCalibration cal;
    // The folder is new for each case, so a ".damaged" file from the case before cannot satisfy
    // the check below.
    cal.SetFolder(dir.string());
    StageSpeedTable t{};
    // The check has to come before the copy into the table: the caller's table must still be all
    // zero after the refusal.
    EXPECT_FALSE(cal.LoadFrom("XStg", &t, false)) << c.what;
    EXPECT_EQ(t[3].date, 0) << c.what;  // unchanged
    cal.EnsureLoaded(false);
    EXPECT_EQ(std::memcmp(cal.table(0).data(), defaults.data(), 480), 0) << c.what;
    // The refused file is kept under another name at full size, so a measured calibration is not
    // lost when the defaults take its place.
    const std::string kept = FileBytes(dir / "Ka7SdkCalib_XStg.dat.damaged");
    EXPECT_EQ(kept.size(), 480u) << c.what;
    EXPECT_EQ(FileBytes(dir / "Ka7SdkCalib_XStg.dat").size(), 480u) << c.what;
    std::filesystem::remove_all(dir);
  }
  // An uncalibrated record may hold anything: it is never used.
  EXPECT_TRUE(StageSpeedRecordPlausible({huge, nan, 0, 0}));
}

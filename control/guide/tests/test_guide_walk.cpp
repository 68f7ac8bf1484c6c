// Walking a guide: frame messages, the stepping rules of every step code, the
// pending-frame jump and the resume, automatic passes, progress, and a whole
// guide walked on a described body that answers the requests the walk sends
// through the main window after a delay on the test's own clock.
#include <gtest/gtest.h>

#include <QStringList>
#include <map>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "CAutoMode.h"
#include "FakeBody.h"
#include "Ka7UsageBits.h"
#include "MicSendService.h"

namespace {

const std::map<QString, QString> kTexts = {
    {"M1006", "Turn the nosepiece to address %1 (%2). (current: address %3)"},
    {"ASS0005", "(current: address %3)"},
    {"ASS0007", "\nOK! Please go to the next step."},
    {"ASS0001", "upper tier"},
    {"ASS0002", "lower tier"},
    {"ASS0003", "upper"},
    {"ASS0004", "lower"},
    {"M1052", "Excitation %1 nm, emission %2 nm"},
    {"M1013", "Choose the cube of the %1."},
    {"M1066", "Set the sub branch to %1 on the %2 side."},
    {"E", "No such objective."},
    {"XCS0001", "Turn the nosepiece to address %1 (%2)."},
    {"XCS0002", "Turn the nosepiece to address %1."},
    {"XCS0009", "Turn the EX wheel to address %1 (%2)."},
    {"XCS0010", "Turn the EX wheel to address %1."},
    {"XCS0011", "Turn the BA wheel to address %1 (%2)."},
    {"XCS0012", "Turn the BA wheel to address %1."},
    {"XCS0013", "%1: not found on this microscope."},
    {"XCM0002", "The %1x objective"},
    {"ASS0030", "Open the DIA shutter."},
    {"ASS0031", "Close the DIA shutter."},
};

struct Texts {
  Texts() {
    SetGuideTextSource([](const QString& id) {
      auto it = kTexts.find(id);
      return it == kTexts.end() ? id : it->second;
    });
  }
  ~Texts() { SetGuideTextSource(nullptr); }
};

WizardFrame Frame(const QString& message, int rule = 0, int afterSeq = 0, bool end = false) {
  WizardFrame f;
  f.Message = message;
  f.HW_Rule1 = rule;
  f.AfterSeq = afterSeq;
  f.End = end ? 1 : 0;
  return f;
}

// Block 0: nosepiece to 40x, open the DIA shutter, end. Block 1: nosepiece to
// 10x, end. Block 2: eleven frames with route buttons. Hint route 22.
ScenarioModel WalkModel() {
  ScenarioModel m;
  m.ButtonStrings = {ButtonStringType{"Type26", {"Back", "Next"}, {}, 1}, ButtonStringType{"Type9", {"Tip"}, {}, 1},
                     ButtonStringType{"Type30", {"Help"}, {}, 1}, ButtonStringType{"Type4", {"Go"}, {}, 1}};
  m.Scenarios = QList<ScenarioRoot>(ScenarioModel::kSlots);
  ScenarioRoot& r = m.Scenarios[0];
  r.BlockLangIds = {"B0", "B1", "B2"};
  WizardFrame nose = Frame("M1006", 1006, 1006);
  nose.H_ID = 13;
  nose.ErrorMessage = "E";
  WizardFrame shutter = Frame("open", 1064, 1064);
  shutter.Status = 1;
  r.Groups.append(WizardGroup{0, {}, {nose, shutter, Frame("end0", 0, 0, true)}});
  r.Groups.append(WizardGroup{0, {}, {Frame("ten", 1082, 1082), Frame("end1", 0, 0, true)}});
  WizardGroup routes;
  for (int i = 0; i < 11; ++i) routes.Frames.append(Frame(QStringLiteral("g2f%1").arg(i), 0, 0, i == 10));
  routes.Frames[1].BtnType = 4;
  routes.Frames[1].Func = {21022};
  routes.Frames[9].BtnType = 4;
  routes.Frames[9].Func = {3001};
  routes.Frames[9].JumpData = {-7};
  routes.Frames[3].BtnType = 9;
  routes.Frames[3].Hint = 1022;
  r.Groups.append(routes);
  WizardGroup hint;
  hint.Name = "Hint22";
  for (int i = 0; i < 4; ++i) hint.Frames.append(Frame(QStringLiteral("h%1").arg(i), 0, 0, i == 3));
  m.HintRoutes = {hint};
  return m;
}

class Recorder : public MicSendService {
 public:
  QList<QmcData> data;
  int MicSendData(const QmcData& d, bool) override {
    data << d;
    return 1;
  }
  int MicSendMetaData(const QmcMetaData&) override { return 0; }
  int MicSendDedicated(const QmcDedicated&) override { return 0; }
  int MicSendMode(const QmcModeData&) override { return 0; }
  int MicSendCommand(const QString&) override { return 0; }
  int MicSendCommandList(const QStringList&) override { return 0; }
  void MicSendFollowUpCommands() override {}
  void MicReload() override {}
  void MicReloadEpiLed() override {}
};

struct Walk {
  Texts texts;
  FakeBody body;
  ScenarioModel model = WalkModel();
  CAutoMode engine;
  QmcMetaData meta;
  QmcData data;
  Recorder sender;
  // The body carries out a request this long after it was sent.
  static constexpr int kDelayMs = 300;
  int nowMs = 0;
  QList<std::pair<int, QmcData>> pending;

  Walk() {
    engine.SetEquipment(&body);
    engine.Model = &model;
    engine.ModelBorrowed = 1;
    engine.Snapshot.ScenarioIndex = 0;
    body.modes[ACC_NOSEPIECE] = 1;
    body.modes[ACC_SHUTTER_DIA] = 1;
    const double mags[] = {4, 10, 20, 40, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
      meta.sObjective[i].dMagnification = mags[i];
      meta.sObjective[i].sSeries = "Plan";
      meta.sObjective[i].sImmersion = "Dry";
    }
    data.iNosepiece = 2;
    data.iShutterDIA = 0;
    Snap();
    SetMicSendService(&sender);
  }
  ~Walk() { SetMicSendService(nullptr); }
  void Snap() { engine.TakeEquipmentSnapshot(0x7, meta, data); }
  void AutoOn() { engine.Snapshot.AutoOperation = 1; }

  // One button: the step, and its request sent to the body.
  FrameView Press(const FrameView& current, int code) {
    FrameView next;
    QmcData request;
    engine.StepMain(current, code, next, request);
    if (SendGuideRequest(request) > 0) pending.append({nowMs + kDelayMs, request});
    return next;
  }
  // Advances the clock in 50 ms ticks until `done` or the budget is spent.
  bool RunUntil(const std::function<bool()>& done, int budgetMs = 2000) {
    for (int t = 0; t <= budgetMs; t += 50) {
      for (auto it = pending.begin(); it != pending.end();) {
        if (it->first > nowMs) {
          ++it;
          continue;
        }
        const QmcData& r = it->second;
        if (r.uiDataUsageMask & KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE)) data.iNosepiece = r.iNosepiece;
        if (r.uiDataUsageMask & KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA)) data.iShutterDIA = r.iShutterDIA;
        it = pending.erase(it);
      }
      Snap();
      if (done()) return true;
      nowMs += 50;
    }
    return false;
  }
  // The frame of a position holds on the body as it is now.
  bool Holds(int group, int frame) {
    WizardFrame f;
    model.GetFrame(0, group, frame, f);
    uint8_t mismatch = 0;
    int c = -1;
    return engine.EvalHwRule(f, 1, mismatch, c);
  }
  FrameView At(int group, int frame) const {
    FrameView v;
    v.position[0] = frame;
    v.position[1] = group;
    return v;
  }
};

std::pair<int, int> Where(const FrameView& v) { return {v.position[1], v.position[0]}; }

// ---------------------------------------------------------------- messages

TEST(FrameMessages, TheUnitMessageShowsTheCurrentAddressOnlyWhereTheUnitReportsIt) {
  Walk w;
  FrameView v = w.At(0, 0);
  WizardFrame f;
  w.model.GetFrame(0, 0, 0, f);
  w.engine.BuildFrameView(v, f);
  EXPECT_EQ(v.message, "Turn the nosepiece to address 4 (Plan Dry 40x). (current: address 2)");
  w.body.modes[ACC_NOSEPIECE] = 2;
  w.engine.BuildFrameView(v, f);
  EXPECT_EQ(v.message, "Turn the nosepiece to address 4 (Plan Dry 40x). ");
  w.meta.sObjective[3].dMagnification = 60;
  w.Snap();
  w.engine.BuildFrameView(v, f);
  EXPECT_EQ(v.message, "No such objective.") << "no 40x objective: the error text";
}

TEST(FrameMessages, BandsTiersAndSubBranches) {
  Walk w;
  struct Band {
    double low, high;
    const char* text;
  };
  for (const Band& b : {Band{0, 9999, "N/A"}, Band{510, 9999, "510-"}, Band{460, 490, "460-490"},
                        Band{901, 950, "N/A"}, Band{420.5, 9999, "420.5-"}})
    EXPECT_EQ(CAutoMode::BandText(b.low, b.high), b.text) << b.low;
  FrameView v;
  v.dye.exLow = 0;
  v.dye.exHigh = 9999;
  v.dye.emLow = 510;
  v.dye.emHigh = 9999;
  w.engine.BuildFrameView(v, Frame("M1052", 1052));
  EXPECT_EQ(v.message, "Excitation N/A nm, emission 510- nm");

  w.engine.BuildFrameView(v, Frame("M1013", 1013));
  EXPECT_EQ(v.message, "Choose the cube of the .") << "no tier chosen";
  w.engine.TierChoice = 1;
  w.engine.BuildFrameView(v, Frame("M1013", 1014));
  EXPECT_EQ(v.message, "Choose the cube of the upper tier.");

  WizardFrame sub = Frame("M1066", 1066);
  sub.H_ID = 170;
  for (auto [attachment, text] : {std::pair{2, "Out on the upper"}, std::pair{5, "Out on the lower"},
                                  std::pair{3, "Any on the lower"}}) {
    w.engine.AttachmentChoice = attachment;
    w.engine.BuildFrameView(v, sub);
    EXPECT_EQ(v.message, QStringLiteral("Set the sub branch to %1 side.").arg(text)) << attachment;
  }
}

TEST(FrameMessages, CustomFramesAndTheDoneNote) {
  Walk w;
  CustomAccessory a;
  a.Rules = {AccessoryRule{2, {}, {}}};
  w.model.CustomAccessoryRules = {a};
  WizardFrame f = Frame("3", 0);
  f.ErrorMessage = "E";
  f.IsModification = 1;
  f.ComboAccessory = 0;
  f.ComboRule = 0;
  f.ComboValueString = "20";
  FrameView v;
  ASSERT_TRUE(w.engine.BuildUserFrameView(v, f));
  EXPECT_EQ(v.message, "Turn the nosepiece to address 3 (Plan Dry 20x).") << "the first 20x objective";
  f.ComboValueString = "three";
  w.engine.BuildUserFrameView(v, f);
  EXPECT_EQ(v.message, "No such objective.");
  f.ManualMessage = 1;
  f.Message = "Look into the eyepieces.";
  w.engine.BuildUserFrameView(v, f);
  EXPECT_EQ(v.message, "Look into the eyepieces.") << "a message step shows its own text";

  FrameView at = w.At(0, 1);
  FrameView done;
  w.engine.AppendDoneNote(at, done);
  EXPECT_EQ(done.message, "open\nOK! Please go to the next step.");
  EXPECT_EQ(done.noteFlag, 1);
}

// A custom guide's sensor steps, as the step editor makes them: the
// accessory and rule of the shipped file's lists and the chosen detail, which
// is also all the step's message holds.
struct SensorStep {
  int accessory, rule;
  const char* detail;
  int choice;  // the detail's place in its list
};

WizardFrame SensorFrame(const SensorStep& s) {
  WizardFrame f = Frame(s.detail, 0);
  f.IsModification = 1;
  f.ManualMessage = 0;
  f.ComboAccessory = s.accessory;
  f.ComboRule = s.rule;
  f.ComboValue = s.choice;
  f.ComboValueString = s.detail;
  return f;
}

// The accessories of the shipped file with their rule kinds; the shutter of
// a loaded file's own.
QList<CustomAccessory> SensorAccessories() {
  auto accessory = [](std::initializer_list<int> kinds) {
    CustomAccessory a;
    for (int k : kinds) a.Rules.append(AccessoryRule{k, {}, k == 2 ? QStringLiteral("XCM0002") : QString()});
    return a;
  };
  return {accessory({1, 2, 3, 4}), accessory({5, 6, 7}),   accessory({8, 9, 10}), accessory({11, 12, 13}),
          accessory({14, 15}),     accessory({16, 17, 18}), accessory({19})};
}

struct SensorWalk : Walk {
  SensorWalk() {
    model.CustomAccessoryRules = SensorAccessories();
    body.modes[ACC_BARRIER1] = 1;
    body.modes[ACC_BARRIER2] = 1;
    const char* ex[] = {"OPEN", "EX360", "EX470", "EX545"};
    const char* ba[] = {"OPEN", "BA450", "BA520", "BA570"};
    for (int i = 0; i < 4; ++i) {
      meta.sPositionName[kNameBarrier1][i].sName = ex[i];
      meta.sPositionName[kNameBarrier2][i].sName = ba[i];
    }
    data.iBarrier1 = 1;
    data.iBarrier2 = 2;
    Snap();
  }
  QString Message(const WizardFrame& f) {
    FrameView v;
    engine.BuildUserFrameView(v, f);
    return v.message;
  }
  // The step as the guide finds it: passed over, or shown until it holds.
  bool Passed(const WizardFrame& f) {
    model.Scenarios[0].Groups[0].Frames[0] = f;
    return engine.CanPassFrame(At(0, 0));
  }
};

TEST(CustomSensorSteps, EachSaysWhatToSetAndHoldsOnlyWhereItAsks) {
  SensorWalk w;
  const struct Case {
    const char* what;
    SensorStep step;
    const char* message;
    // The body's field the step watches, where the step leaves it, and where it holds.
    int32_t QmcData::*field;
    int32_t elsewhere, there;
  } cases[] = {
      {"BA wheel by address", {5, 1, "4", 3}, "Turn the BA wheel to address 4 (BA570).", &QmcData::iBarrier2, 2, 4},
      {"BA wheel by address, a nameless place", {5, 1, "6", 5}, "Turn the BA wheel to address 6.", &QmcData::iBarrier2, 4, 6},
      {"EX wheel by address", {4, 1, "3", 2}, "Turn the EX wheel to address 3 (EX470).", &QmcData::iBarrier1, 1, 3},
      {"objective by magnification", {0, 1, "40", 3}, "Turn the nosepiece to address 4 (Plan Dry 40x).",
       &QmcData::iNosepiece, 2, 4},
      {"objective by address", {0, 3, "1", 0}, "Turn the nosepiece to address 1 (Plan Dry 4x).", &QmcData::iNosepiece, 2, 1},
      {"DIA shutter closed", {6, 0, "CLOSE", 1}, "Close the DIA shutter.", &QmcData::iShutterDIA, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WizardFrame f = SensorFrame(c.step);
    EXPECT_EQ(w.Message(f), c.message);
    w.data.*c.field = c.elsewhere;
    w.Snap();
    EXPECT_FALSE(w.engine.UserFrameHolds(f));
    EXPECT_FALSE(w.Passed(f)) << "shown while the unit stands elsewhere";
    w.data.*c.field = c.there;
    w.Snap();
    EXPECT_TRUE(w.engine.UserFrameHolds(f));
    EXPECT_TRUE(w.Passed(f));
  }
}

// Once the body is as the step asks, its page says so in the same words.
TEST(CustomSensorSteps, TheDoneNoteFollowsTheStepsOwnSentence) {
  SensorWalk w;
  w.model.Scenarios[0].Groups[0].Frames[0] = SensorFrame({5, 1, "4", 3});
  w.data.iBarrier2 = 4;
  w.Snap();
  FrameView done;
  w.engine.AppendDoneNote(w.At(0, 0), done);
  EXPECT_EQ(done.message, "Turn the BA wheel to address 4 (BA570).\nOK! Please go to the next step.");
}

TEST(CustomSensorSteps, AStepNoUnitOfTheBodyAnswersNeverHoldsAndSaysSo) {
  SensorWalk w;
  // No 60x objective: the step names its detail as the editor's list does.
  const WizardFrame sixty = SensorFrame({0, 1, "60", 5});
  EXPECT_EQ(w.Message(sixty), "The 60x objective: not found on this microscope.");
  EXPECT_FALSE(w.engine.UserFrameHolds(sixty));
  WizardFrame own = sixty;
  own.ErrorMessage = "E";
  EXPECT_EQ(w.Message(own), "No such objective.") << "the step's own error text first";
  // The BA wheel at the step's address, but not mounted: never done.
  const WizardFrame ba = SensorFrame({5, 1, "4", 3});
  w.data.iBarrier2 = 4;
  w.body.modes.erase(ACC_BARRIER2);
  w.Snap();
  EXPECT_FALSE(w.engine.UserFrameHolds(ba));
  EXPECT_FALSE(w.Passed(ba));
  // A detail that is no address names no place.
  w.body.modes[ACC_BARRIER2] = 1;
  w.Snap();
  const WizardFrame word = SensorFrame({5, 1, "four", 3});
  EXPECT_FALSE(w.engine.UserFrameHolds(word));
  EXPECT_EQ(w.Message(word), "four: not found on this microscope.");
}

// ---------------------------------------------------------------- navigation

TEST(Navigation, StepCodesAndWhereTheyLead) {
  Walk w;
  struct Case {
    int group, frame, code;
    int toGroup, toFrame, hint, hintFrame;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, 502, 0, 1, -1, -1, "open"},
      {0, 2, 502, 1, 0, -1, -1, "ten"},       // End frame: next block
      {2, 10, 502, 2, 10, -1, -1, "g2f10"},   // End frame of the last block stays
      {1, 0, 501, 0, 2, -1, -1, "end0"},      // Back from frame 0: the last frame before
      {0, 0, 501, 0, 0, -1, -1, nullptr},     // and nowhere before the first
      {2, 1, 400, 2, 1, 22, 2, "h2"},         // Func 21022: hint 22, frame 2
      {2, 9, 400, 2, 2, -1, -1, "g2f2"},      // Func 3001 with JumpData -7
      {0, 1, 102, 2, 0, -1, -1, "g2f0"},      // block button
      {2, 3, 301, 2, 3, 22, 0, "h0"},         // Help after one Tips text
  };
  for (const Case& c : cases) {
    FrameView next;
    QmcData request;
    ASSERT_TRUE(w.engine.StepView(w.At(c.group, c.frame), c.code, next, request));
    EXPECT_EQ(Where(next), std::make_pair(c.toGroup, c.toFrame)) << c.group << "/" << c.frame << " code " << c.code;
    EXPECT_EQ(next.position[5], c.hint) << c.code;
    EXPECT_EQ(next.position[4], c.hintFrame) << c.code;
    if (c.message) {
      EXPECT_EQ(next.message, c.message) << c.code;
    }
    EXPECT_EQ(request.uiDataUsageMask, 0u) << "only Auto fills the request";
  }
  // Through the hint route and out of it at its End frame.
  FrameView onHint;
  onHint.position[0] = 1;
  onHint.position[1] = 2;
  onHint.position[5] = 22;
  onHint.position[4] = 3;
  FrameView next;
  QmcData request;
  w.engine.StepView(onHint, 502, next, request);
  EXPECT_EQ(next.position[5], -1);
  EXPECT_EQ(Where(next), std::make_pair(2, 1));
}

TEST(Navigation, PendingFramesAreSearchedBackwardsAndSkipCodesHold) {
  Walk w;
  w.model.Scenarios[0].Groups[0].Frames[1].FrameSkip = 999;
  FramePosition found;
  EXPECT_TRUE(w.engine.FindPendingMainFrame(w.At(0, 2), found));
  EXPECT_EQ(found[0], 0) << "the shutter frame is never pending; the nosepiece frame is";
  EXPECT_TRUE(w.engine.FindPendingMainFrame(w.At(1, 1), found));
  EXPECT_EQ(std::pair(found[1], found[0]), std::pair(0, 0)) << "blocks are searched from the first one";
  w.data.iNosepiece = 4;
  w.Snap();
  EXPECT_FALSE(w.engine.FindPendingMainFrame(w.At(0, 2), found));
  // A frame with FrameSkip 999 is still shown by a plain step.
  FrameView next;
  QmcData request;
  w.engine.StepView(w.At(0, 0), 502, next, request);
  EXPECT_EQ(Where(next), std::make_pair(0, 1));
  // The current group is not searched from its frame 0.
  w.model.Scenarios[0].Groups[0].Frames[1].FrameSkip = 0;
  w.Snap();
  EXPECT_FALSE(w.engine.FindPendingMainFrame(w.At(0, 0), found));
  EXPECT_TRUE(w.engine.FindPendingMainFrame(w.At(0, 1), found));
}

// ---------------------------------------------------------------- stepping

TEST(Stepping, AFreshGuideShowsTheFirstFrameWithoutBack) {
  Walk w;
  const FrameView first = w.Press(FrameView{}, -1);
  EXPECT_EQ(Where(first), std::make_pair(0, 0));
  EXPECT_EQ(first.blockButtons[0].selected, 1);
  EXPECT_EQ(first.navigationButtons[0].shown, 0);
  EXPECT_EQ(first.blockCount, 3);
  int count = 0, index = 0, kind = 0;
  QString title;
  ASSERT_TRUE(w.engine.GetProgressInfo(first.position, count, index, kind, title));
  EXPECT_EQ(std::tuple(count, index, kind), std::tuple(3, 0, 1));
}

TEST(Stepping, AScriptedWalkSendsEachStepsRequestAndWaitsForTheBody) {
  Walk w;
  // Block 1 asks for the nosepiece again (the same unit as block 0's first
  // frame, H_ID 13): from there on, its page alone says where it should be.
  w.model.Scenarios[0].Groups[1].Frames[0].H_ID = 13;
  FrameView v = w.Press(FrameView{}, -1);
  ASSERT_EQ(w.sender.data.size(), 1) << "the first frame's automatic operation";
  EXPECT_EQ(w.sender.data[0].uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE));
  EXPECT_EQ(w.sender.data[0].iNosepiece, 4);
  EXPECT_FALSE(w.Holds(0, 0));
  ASSERT_TRUE(w.RunUntil([&] { return w.Holds(0, 0); }));
  EXPECT_EQ(w.nowMs, Walk::kDelayMs);

  struct Step {
    int code;
    std::pair<int, int> shows;
    uint64_t sends;  // usage mask of the request, 0 none
    std::pair<int, int> holds;
  };
  const Step script[] = {
      {506, {0, 1}, 0, {0, 0}},                                          // already there
      {506, {0, 2}, KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA), {0, 1}},  // opens the shutter
      {502, {1, 0}, 0, {0, 1}},
      {506, {1, 1}, KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE), {1, 0}},    // to 10x
  };
  for (const Step& s : script) {
    const int sent = static_cast<int>(w.sender.data.size());
    v = w.Press(v, s.code);
    EXPECT_EQ(Where(v), s.shows) << s.code;
    if (s.sends == 0) {
      EXPECT_EQ(w.sender.data.size(), sent) << "nothing sent at " << s.shows.first << "/" << s.shows.second;
    } else {
      ASSERT_EQ(w.sender.data.size(), sent + 1);
      EXPECT_EQ(w.sender.data.last().uiDataUsageMask, s.sends);
    }
    EXPECT_TRUE(w.RunUntil([&] { return w.Holds(s.holds.first, s.holds.second); })) << s.code;
  }
  EXPECT_EQ(w.data.iNosepiece, 2);
  EXPECT_EQ(w.data.iShutterDIA, 1);

  // Someone closes the shutter: Back finds the unfinished frame in the block before.
  w.data.iShutterDIA = 0;
  w.Snap();
  v = w.Press(v, 501);
  EXPECT_EQ(Where(v), std::make_pair(0, 1)) << "the pending shutter frame";
  EXPECT_EQ(w.engine.ResumeFlag, 1);
  EXPECT_EQ(Where(w.engine.ResumeView), std::make_pair(1, 0));
  EXPECT_EQ(v.navigationButtons[1].shown, 0) << "Next waits until the frame is done";
  // Next resumes where Back would have gone, and sends the pending frame's request.
  const int sent = static_cast<int>(w.sender.data.size());
  v = w.Press(v, 502);
  EXPECT_EQ(Where(v), std::make_pair(1, 0));
  EXPECT_EQ(w.engine.ResumeFlag, 0);
  ASSERT_EQ(w.sender.data.size(), sent + 1);
  EXPECT_EQ(w.sender.data.last().uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA));
  EXPECT_TRUE(w.RunUntil([&] { return w.Holds(0, 1); }));
}

TEST(Stepping, AnyOtherCodeBetweenBackAndNextDropsTheResume) {
  Walk w;
  w.data.iNosepiece = 4;
  w.Snap();
  FrameView v = w.Press(w.At(1, 1), 501);
  ASSERT_EQ(Where(v), std::make_pair(0, 1));
  ASSERT_EQ(w.engine.ResumeFlag, 1);
  v = w.Press(v, 100);
  EXPECT_EQ(w.engine.ResumeFlag, 0);
  v = w.Press(v, 502);
  EXPECT_EQ(Where(v), std::make_pair(0, 1)) << "a plain Next";
}

TEST(Stepping, AutomaticOperationPassesFramesThatAlreadyHold) {
  Walk w;
  w.AutoOn();
  w.data.iShutterDIA = 1;
  w.data.iNosepiece = 4;  // the 40x the first frame asks for
  w.Snap();
  FrameView v = w.Press(FrameView{}, -1);
  ASSERT_EQ(Where(v), std::make_pair(0, 0));
  const FrameView refreshed = w.Press(v, -1);
  EXPECT_EQ(Where(refreshed), std::make_pair(0, 0)) << "a refresh passes nothing";
  v = w.Press(v, 502);
  EXPECT_EQ(Where(v), std::make_pair(0, 2)) << "the open shutter frame is passed";
  // With the shutter closed again, a refresh jumps back to it and Next returns.
  w.data.iShutterDIA = 0;
  w.Snap();
  const FrameView back = w.Press(v, -1);
  EXPECT_EQ(Where(back), std::make_pair(0, 1));
  EXPECT_EQ(w.engine.ResumeFlag, 1);
  // On the manual body no jump is made.
  w.engine.ClearResumeView();
  w.body.body = 2;
  EXPECT_EQ(Where(w.Press(v, -1)), std::make_pair(0, 2));
}

TEST(Stepping, FrameNumbersCountOnlyFramesThatApply) {
  Walk w;
  w.AutoOn();
  w.model.Scenarios[0].Groups[0].Frames[1].H_ID = 102;  // the Ka7-A body only
  w.body.body = 0;
  ASSERT_TRUE(w.engine.CountApplicableFrames());
  EXPECT_EQ(w.model.GetGroupApplicableCount(0, 0), 2);
  EXPECT_EQ(w.model.GetFrameApplicableNo(0, 0, 2), 2);
  int count = 0, index = 0, kind = 0;
  QString title;
  FrameView at = w.At(0, 2);
  ASSERT_TRUE(w.engine.GetProgressInfo(at.position, count, index, kind, title));
  EXPECT_EQ(std::tuple(count, index), std::tuple(2, 1));
  FramePosition hint = at.position;
  hint[5] = 22;
  hint[4] = 1;
  ASSERT_TRUE(w.engine.GetProgressInfo(hint, count, index, kind, title));
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(title, "Help");
}

TEST(Stepping, TheAutoShotWalksVisitEveryHintFrameOnce) {
  Walk w;
  FrameView v;
  ASSERT_TRUE(w.engine.StepHint(v.position, v));
  QStringList seen{v.message};
  for (int guard = 0; guard < 20; ++guard) {
    FrameView next;
    if (!w.engine.StepHint(v.position, next)) break;
    v = next;
    seen << v.message;
  }
  EXPECT_EQ(seen, (QStringList{"h0", "h1", "h2", "h3"}));
}

}  // namespace

namespace {

// ---------------------------------------------------------------- groups with their own objective

// A guide that adjusts with one objective and observes with another. Block 0
// makes the choices (observe: key frame 1, adjust: key frame 2). Block 1
// works with the adjustment objective: lamp on, lamp lit, its objective,
// end. Block 2 with the observation objective: its objective, the centring
// done through the Bertrand lens, end ("ready").
struct TwoObjectives {
  Texts texts;
  FakeBody body;
  ScenarioModel model;
  CAutoMode engine;
  QmcMetaData meta;
  QmcData data;
  static constexpr int kTen = 1, kTwenty = 2;  // nosepiece indexes

  TwoObjectives() {
    model.ButtonStrings = {ButtonStringType{"Type26", {"Back", "Next"}, {}, 1}};
    model.Scenarios = QList<ScenarioRoot>(ScenarioModel::kSlots);
    ScenarioRoot& r = model.Scenarios[0];
    r.BlockLangIds = {"B0", "B1", "B2"};
    r.BlockObjectKeys = {1, 2, 1};
    r.BlockLightPathKeys = {1, 1, 1};
    WizardFrame observe = Frame("observe", 1044);
    observe.KeyFrame = 1;
    WizardFrame adjust = Frame("adjust", 1044);
    adjust.KeyFrame = 2;
    r.Groups.append(WizardGroup{0, {}, {observe, adjust, Frame("summary", 0, 0, true)}});
    WizardFrame lampOn = Frame("lamp on", 1033, 1033);
    lampOn.Status = 1;
    WizardFrame objective = Frame("objective", 1008, 1008);
    objective.H_ID = 136;
    WizardFrame withHelp = objective;
    withHelp.Hint = 1005;
    r.Groups.append(WizardGroup{0, {}, {lampOn, Frame("lamp up", kRuleDiaLampLit, kRuleDiaLampLit), withHelp,
                                        Frame("focus", 0, 0, true)}});
    WizardFrame centre = Frame("centre", kRuleWorkWithBertrandLens);
    centre.Status = 1;
    centre.FrameSkip = 999;
    centre.ErrorMessage = "lens in first";
    r.Groups.append(WizardGroup{0, {}, {objective, centre, Frame("ready", 0, 0, true)}});
    WizardGroup help;
    help.Name = "Hint5";
    WizardFrame tip = Frame("tip", 0, 0, true);
    tip.BtnType = 1;
    help.Frames = {tip};
    model.HintRoutes = {help};

    engine.SetEquipment(&body);
    engine.Model = &model;
    engine.ModelBorrowed = 1;
    engine.Snapshot.ScenarioIndex = 0;
    engine.Snapshot.AutoOperation = 1;
    for (uint64_t unit : {ACC_NOSEPIECE, ACC_DIA_LAMP}) body.modes[unit] = 1;
    body.modes[ACC_BERTRAND_LENS] = 0;  // reported, moved by hand
    const double mags[] = {4, 10, 20, 40, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) meta.sObjective[i].dMagnification = mags[i];
    engine.ObjectiveChoices = {kTwenty, kTen};
    data.iNosepiece = kTen + 1;
    data.iDIALampSwitch = 1;
    data.iDIALampPos = 40;
    data.iBertrandLens = 0;
    Snap();
  }
  void Snap() { engine.TakeEquipmentSnapshot(0x7, meta, data); }
  static FrameView At(int group, int frame) {
    FrameView v;
    v.position[0] = frame;
    v.position[1] = group;
    return v;
  }
};

struct PendingCase {
  const char* name;
  int nosepiece;  // index
  int lampSwitch, lampPercent, lens;
  std::pair<int, int> from;
  std::pair<int, int> pending;  // {-1, -1}: none
};
void PrintTo(const PendingCase& c, std::ostream* out) { *out << c.name; }

class PendingSearch : public ::testing::TestWithParam<PendingCase> {};

TEST_P(PendingSearch, EachGroupIsJudgedWithItsOwnChoicesAndTheFirstUndonePageIsFound) {
  const PendingCase& c = GetParam();
  TwoObjectives t;
  t.data.iNosepiece = c.nosepiece + 1;
  t.data.iDIALampSwitch = c.lampSwitch;
  t.data.iDIALampPos = c.lampPercent;
  t.data.iBertrandLens = c.lens;
  t.Snap();
  t.engine.ObjectiveChoice = -1;
  FramePosition found;
  const bool hit = t.engine.FindPendingMainFrame(TwoObjectives::At(c.from.first, c.from.second), found);
  if (c.pending.first < 0) {
    EXPECT_FALSE(hit) << "found group " << found[1] << " frame " << found[0];
  } else {
    ASSERT_TRUE(hit);
    EXPECT_EQ(std::pair(found[1], found[0]), c.pending);
  }
  EXPECT_EQ(t.engine.ObjectiveChoice, -1) << "the engine's own choice is given back";
}

constexpr int kTen = TwoObjectives::kTen, kTwenty = TwoObjectives::kTwenty;
const PendingCase kPendingCases[] = {
    // On the observation group's first page with the adjustment objective in:
    // nothing before it waits (the adjustment group's page holds with its own).
    {"AdjustmentObjectiveBeforeObserving", kTen, 1, 40, 0, {2, 0}, {-1, -1}},
    // At the end the observation objective is asked for, by its own page.
    {"ObservationObjectiveMissingAtTheEnd", kTen, 1, 40, 0, {2, 2}, {2, 0}},
    // The observation objective in: the adjustment group's page is not
    // pending, its unit is asked for again later.
    {"ObservationObjectiveInAtTheEnd", kTwenty, 1, 40, 0, {2, 2}, {-1, -1}},
    // Lamp off: the page that turns it on, not the one that turns it up.
    {"LampOffLandsOnLampOn", kTwenty, 0, 40, 0, {2, 2}, {1, 0}},
    {"LampAtZeroLandsOnLampUp", kTwenty, 1, 0, 0, {2, 2}, {1, 1}},
    // The work done through the Bertrand lens is never pending.
    {"CentringPageIsNeverPending", kTwenty, 1, 40, 0, {2, 2}, {-1, -1}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PendingSearch, ::testing::ValuesIn(kPendingCases),
                         [](const ::testing::TestParamInfo<PendingCase>& info) { return std::string(info.param.name); });

// Auto drives to the objective of the page's own group, whatever page the
// engine built last.
TEST(GroupChoices, AutoDrivesToTheObjectiveOfThePagesGroup) {
  TwoObjectives t;
  for (auto [group, frame, target] : {std::tuple{2, 0, kTwenty}, std::tuple{1, 2, kTen}}) {
    t.data.iNosepiece = (target == kTen ? kTwenty : kTen) + 1;
    t.Snap();
    t.engine.ObjectiveChoice = target == kTen ? kTwenty : kTen;  // the other group's
    QmcData request;
    ASSERT_TRUE(t.engine.BuildAutoOperation(TwoObjectives::At(group, frame).position, true, true, request))
        << "group " << group;
    EXPECT_EQ(request.uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_NOSEPIECE));
    EXPECT_EQ(request.iNosepiece, target + 1) << "group " << group;
  }
}

// The centring page: shown on every walk, its Next live only while the lens
// is in, and then without the done note; out, it says what comes first.
TEST(ConditionPage, GoesOnOnlyWhileTheLensIsInAndIsNeverPassed) {
  TwoObjectives t;
  t.data.iNosepiece = kTwenty + 1;
  struct Look {
    int lens;
    const char* message;
    int nextShown;
  };
  auto expect = [&](const FrameView& v, const Look& look) {
    EXPECT_EQ(Where(v), std::make_pair(2, 1)) << "lens " << look.lens;
    EXPECT_EQ(v.message, look.message) << "lens " << look.lens;
    EXPECT_EQ(v.navigationButtons[1].shown, look.nextShown) << "lens " << look.lens;
    EXPECT_EQ(v.navigationButtons[1].done, 0);
    EXPECT_EQ(v.noteFlag, 0);
  };
  const Look out{0, "lens in first", 0}, in{1, "centre", 1};
  for (const Look& arrival : {out, in}) {
    t.data.iBertrandLens = arrival.lens;
    t.Snap();
    t.engine.ClearResumeView();
    FrameView v;
    QmcData request;
    ASSERT_TRUE(t.engine.StepMain(TwoObjectives::At(2, 0), 502, v, request));
    expect(v, arrival);
    // The lens moved while the page is up: the refresh keeps the page and
    // follows the lens, either way and back.
    for (const Look& moved : {arrival.lens ? out : in, arrival}) {
      t.data.iBertrandLens = moved.lens;
      t.Snap();
      FrameView after;
      ASSERT_TRUE(t.engine.StepMain(v, -1, after, request));
      expect(after, moved);
      v = after;
    }
  }
}

// Back from the Help route of a page whose objective is not in, by its
// last Next or by the group button: the page waits, its Next greyed.
TEST(HelpRoute, ThePageReturnedToGoesOnOnlyWhileItHolds) {
  for (int code : {502, 101}) {
    TwoObjectives t;
    // Shown once, as the low-power page of a guide: the search passes it by.
    t.model.Scenarios[0].Groups[1].Frames[2].OneTime = 1;
    t.data.iNosepiece = kTwenty + 1;  // the group asks for the 10x
    t.Snap();
    FrameView help = TwoObjectives::At(1, 2);
    help.position[5] = 5;
    help.position[4] = 0;
    FrameView back;
    QmcData request;
    ASSERT_TRUE(t.engine.StepMain(help, code, back, request));
    ASSERT_EQ(back.position[5], -1) << code;
    ASSERT_EQ(Where(back), std::make_pair(1, 2)) << code;
    EXPECT_EQ(back.navigationButtons[1].shown, 0) << "Next after code " << code;
    // In place, the page goes on.
    t.data.iNosepiece = kTen + 1;
    t.Snap();
    FrameView refreshed;
    ASSERT_TRUE(t.engine.StepMain(back, -1, refreshed, request));
    EXPECT_EQ(Where(refreshed), std::make_pair(1, 2)) << code;
    EXPECT_EQ(refreshed.navigationButtons[1].shown, 1) << code;
  }
}

}  // namespace

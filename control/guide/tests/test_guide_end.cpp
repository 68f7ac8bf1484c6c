// The guide's last page: it says that the guide is done only while the check
// mode's verdict of the guide's method marks nothing, every step of the
// user's own holds and every page before it was seen or holds. The body is a
// described one; the check's verdict is what the test says it is.
#include <gtest/gtest.h>

#include <QFile>
#include <map>

#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "CAutoDomParser.h"
#include "CAutoMode.h"
#include "FakeBody.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"

namespace {

using ka7::Bit;

const std::map<QString, QString> kEndTexts = {
    {"ASS0007", "\nOK! Please go to the next step."},
    {"XCS0009", "Turn the EX wheel to address %1 (%2)."},
    {"XCS0010", "Turn the EX wheel to address %1."},
    {"XCS0011", "Turn the BA wheel to address %1 (%2)."},
    {"XCS0012", "Turn the BA wheel to address %1."},
    {"XEX0003", "Auto"},
    {"XGV0001", "Not ready yet. Set these first:"},
    {"XGV0002", "Your step: %1"},
    {"XGV0003", "%1: put it into the light path."},
    {"XGV0004", "%1: take it out of the light path."},
    {"XGV0005", "%1: switch it on."},
    {"XGV0006", "%1: switch it off."},
    {"XGV0007", "%1: open it."},
    {"XGV0008", "%1: close it."},
    {"XGV0009", "%1: turn it to %2."},
    {"XGV0010", "%1: turn it to a position that suits this method."},
    {"XGV0013", "%1 (Auto)"},
    {"XGV0014", "%1 (by hand)"},
    {"XGV0015", "Tap Auto to set the units marked (Auto)."},
};

struct EndTexts {
  EndTexts() {
    SetGuideTextSource([](const QString& id) {
      auto it = kEndTexts.find(id);
      return it == kEndTexts.end() ? id : it->second;
    });
  }
  ~EndTexts() { SetGuideTextSource(nullptr); }
};

WizardFrame EndPage(const QString& message, int rule = 0, int status = 0, bool end = false) {
  WizardFrame f;
  f.Message = message;
  f.HW_Rule1 = rule;
  f.AfterSeq = rule == 1064 ? 1064 : 0;
  f.Status = status;
  f.End = end ? 1 : 0;
  return f;
}

// A bright-field guide of three blocks: the light (a page of text, the
// transmitted-light shutter, a page of text), the work through the Bertrand
// lens (a condition page, a page of text), and the last block ending "ready".
ScenarioModel EndModel() {
  ScenarioModel m;
  m.ButtonStrings = {ButtonStringType{"Type26", {"Back", "Next"}, {}, 1}};
  m.ExButtonStrings = {ButtonStringType{"Type3", {"XEX0003"}, {}, 1}};
  m.Scenarios = QList<ScenarioRoot>(ScenarioModel::kSlots);
  m.ObservationNames = {ObservationNameEntry{QStringLiteral("BrightField"), 0, QStringLiteral("XOB0001"), 1, 1}};
  ScenarioRoot& r = m.Scenarios[0];
  r.BlockLangIds = {"B0", "B1", "B2"};
  r.BlockObjectKeys = {1, 1, 1};
  r.BlockLightPathKeys = {1, 1, 1};
  r.Groups.append(WizardGroup{0, {}, {EndPage("specimen"), EndPage("shutter", 1064, 1), EndPage("focus", 0, 0, true)}});
  r.Groups.append(WizardGroup{0, {}, {EndPage("centre", kRuleWorkWithBertrandLens, 1), EndPage("centred", 0, 0, true)}});
  r.Groups.append(WizardGroup{0, {}, {EndPage("aperture"), EndPage("ready", 0, 0, true)}});
  return m;
}

struct EndWalk {
  EndTexts texts;
  FakeBody body;
  ScenarioModel model = EndModel();
  CAutoMode engine;
  QmcMetaData meta;
  QmcData data;
  FrameView view;

  EndWalk() {
    engine.SetEquipment(&body);
    engine.Model = &model;
    engine.ModelBorrowed = 1;
    engine.Snapshot.ScenarioIndex = 0;
    body.body = 0;
    body.modes[ACC_NOSEPIECE] = 1;
    body.modes[ACC_SHUTTER_DIA] = 1;
    body.modes[ACC_BERTRAND_LENS] = 0;
    data.iShutterDIA = 1;
    data.iBertrandLens = 1;
    meta.iPosRange[kRangeTurret2][0] = 1;
    meta.iPosRange[kRangeTurret2][1] = 2;
    Snap();
    engine.Snapshot.AutoOperation = 1;
  }
  void Snap() {
    const uint8_t automatic = engine.Snapshot.AutoOperation;
    engine.TakeEquipmentSnapshot(0x7, meta, data);
    engine.Snapshot.AutoOperation = automatic;
  }
  // One tap; the request it would send.
  QmcData Press(int code) {
    FrameView next;
    QmcData request;
    engine.StepMain(view, code, next, request);
    view = next;
    return request;
  }
  std::pair<int, int> Where() const { return {view.position[1], view.position[0]}; }
  bool NextShown() const { return view.navigationButtons[1].shown != 0; }
};

// The ten shipped guides and the method the check judges each as.
TEST(GuideEnd, EachShippedGuideIsJudgedAsTheMethodItGuidesOrAdjusts) {
  EndTexts texts;
  ScenarioModel model;
  QFile file(QStringLiteral(KA7_RESOURCES_DIR "/AssistGuide/XML/WizardMode.xml"));
  ASSERT_TRUE(CAutoDomParser::ReadXML(model, file));
  const int methods[10] = {1, 4, 8, 2, 16, 32, 1, 4, 8, 16};
  for (int slot = 0; slot < 10; ++slot) {
    SCOPED_TRACE(model.ObservationNames[slot].Key.toStdString());
    FakeBody body;
    body.body = 0;
    body.modes[ACC_NOSEPIECE] = 1;
    body.modes[ACC_DIC_PRISM] = 0;
    ObservationVerdict marked;
    marked.accessoryMask = Bit(KA7_DATA_BIT_DIC_PRISM);
    body.verdicts[methods[slot]] = marked;
    CAutoMode engine;
    engine.SetEquipment(&body);
    engine.Model = &model;
    engine.ModelBorrowed = 1;
    engine.TakeEquipmentSnapshot(0x7, QmcMetaData(), QmcData());
    engine.Snapshot.ScenarioIndex = slot;
    engine.Snapshot.AutoOperation = 1;
    EXPECT_EQ(engine.EndMethod().method, methods[slot]);
    EXPECT_EQ(engine.JudgeEnd().marks, Bit(KA7_DATA_BIT_DIC_PRISM));
    ASSERT_FALSE(body.judged.isEmpty());
    EXPECT_EQ(body.judged.last().method, methods[slot]);
  }
}

// DIC is judged with the slider the guide chose, fluorescence on the epi
// module the guide chose; a user's copy as the guide it copies.
TEST(GuideEnd, TheMethodCarriesTheGuidesOwnChoices) {
  EndWalk w;
  w.engine.Snapshot.ScenarioIndex = 2;
  w.engine.DicSliderChoice = 1;
  EXPECT_EQ(w.engine.EndMethod().dicVariant, 1);
  w.engine.Snapshot.ScenarioIndex = 3;
  w.engine.AttachmentChoice = 4;
  EXPECT_EQ(w.engine.EndMethod().method, 2);
  EXPECT_EQ(w.engine.EndMethod().epiSetting, 4);
  w.model.ObservationNames.append(ObservationNameEntry{QStringLiteral("User10"), 10, QStringLiteral("XOB0003"), 1, 0});
  w.model.ObservationNames.append(ObservationNameEntry{QStringLiteral("User11"), 11, QStringLiteral("My own"), 1, 0});
  w.engine.Snapshot.ScenarioIndex = 10;
  EXPECT_EQ(w.engine.EndMethod().method, 8) << "a copy of DIC";
  w.engine.Snapshot.ScenarioIndex = 11;
  EXPECT_EQ(w.engine.EndMethod().method, -1) << "a guide of the user's own copies no method";
}

// Walked to its end with nothing marked, the guide says "ready"; with units
// marked, the last page names them, waits, and its Auto carries out the
// check's own Start for the motorized ones it marks.
TEST(GuideEnd, TheLastPageSaysReadyOnlyWhileTheCheckMarksNothing) {
  EndWalk w;
  w.body.modes[ACC_TURRET2] = 1;
  w.meta.sPositionName[kNameTurret2][0].sName = QStringLiteral("OPEN");
  w.meta.sPositionName[kNameTurret2][1].sName = QStringLiteral("CFP-S");
  w.data.iTurret2Pos = 2;
  w.data.iDICPrism = 1;
  w.Snap();
  ObservationVerdict marked;
  marked.accessoryMask = Bit(KA7_DATA_BIT_DIC_PRISM) | Bit(KA7_DATA_BIT_TURRET2POS);
  w.body.modes[ACC_DIC_PRISM] = 0;
  w.body.verdicts[1] = marked;
  QmcData start;
  start.uiDataUsageMask = Bit(KA7_DATA_BIT_TURRET2POS) | Bit(KA7_DATA_BIT_SHUTTER_DIA);
  start.iTurret2Pos = 1;
  start.iShutterDIA = 1;
  w.body.preparations[1] = start;

  w.Press(-1);
  for (int taps = 0; taps < 10 && !w.engine.IsEndPosition(w.view.position); ++taps) w.Press(502);
  ASSERT_TRUE(w.engine.IsEndPosition(w.view.position)) << w.view.message.toStdString();
  EXPECT_EQ(w.view.message.toStdString(),
            "Not ready yet. Set these first:\n"
            "Filter Turret 2: turn it to OPEN. (Auto)\n"
            "DIC Slider: take it out of the light path. (by hand)\n"
            "Tap Auto to set the units marked (Auto).");
  EXPECT_FALSE(w.NextShown());
  EXPECT_EQ(w.view.extendCode, 3);
  EXPECT_EQ(w.view.extendText, "Auto");

  // Auto: only the marked unit that is motorized, as the check's Start sets it.
  const QmcData sent = w.Press(506);
  EXPECT_EQ(sent.uiDataUsageMask, Bit(KA7_DATA_BIT_TURRET2POS));
  EXPECT_EQ(sent.iTurret2Pos, 1);
  EXPECT_TRUE(w.engine.IsEndPosition(w.view.position));
  EXPECT_TRUE(w.view.message.startsWith("Not ready yet.")) << "while the body answers";

  // The body has done it, the slider is out by hand: the check marks nothing.
  w.data.iTurret2Pos = 1;
  w.data.iDICPrism = 0;
  w.Snap();
  w.body.verdicts.clear();
  w.Press(-1);
  EXPECT_TRUE(w.engine.IsEndPosition(w.view.position));
  EXPECT_EQ(w.view.message, "ready");
  EXPECT_EQ(w.view.extendCode, 0);

  // A unit marked again at the ready page: the page says so at the body's report.
  w.body.verdicts[1] = marked;
  w.data.iDICPrism = 1;
  w.Snap();
  w.Press(-1);
  EXPECT_TRUE(w.view.message.startsWith("Not ready yet.")) << w.view.message.toStdString();
  EXPECT_FALSE(w.NextShown());
}

// Each unit the check would turn is named with the position its Start turns
// it to.
TEST(GuideEnd, TheLastPageNamesWhereEachUnitTurns) {
  EndWalk w;
  w.body.modes[ACC_EYEPIECE_TUBEBASE] = 1;
  w.body.modes[ACC_BARRIER1] = 1;
  w.meta.sPositionName[kNameExPhase][0].sName = QStringLiteral("OPEN");
  w.meta.sPositionName[kNameExPhase][1].sName = QStringLiteral("Ph2");
  w.meta.sPositionName[kNameBarrier1][0].sName = QStringLiteral("Empty");
  w.meta.sPositionName[kNameBarrier1][1].sName = QStringLiteral("BA420");
  w.data.iTubeBaseTurret = 2;
  w.data.iBarrier1 = 2;
  w.Snap();
  ObservationVerdict marked;
  marked.accessoryMask = Bit(KA7_DATA_BIT_TUBEBASE_TURRET) | Bit(KA7_DATA_BIT_BARRIER1);
  w.body.verdicts[1] = marked;
  QmcData start;
  start.uiDataUsageMask = Bit(KA7_DATA_BIT_TUBEBASE_TURRET) | Bit(KA7_DATA_BIT_BARRIER1);
  start.iTubeBaseTurret = 1;
  start.iBarrier1 = 1;
  w.body.preparations[1] = start;
  w.Press(-1);
  for (int taps = 0; taps < 10 && !w.engine.IsEndPosition(w.view.position); ++taps) w.Press(502);
  ASSERT_TRUE(w.engine.IsEndPosition(w.view.position)) << w.view.message.toStdString();
  EXPECT_EQ(w.view.message.toStdString(),
            "Not ready yet. Set these first:\n"
            "Barrier Filter 1: turn it to Empty. (Auto)\n"
            "Eyepiece Tubebase Turret: turn it to OPEN. (Auto)\n"
            "Tap Auto to set the units marked (Auto).");
}

// A unit the check marks that no motorized drive can set has no Auto.
TEST(GuideEnd, WithoutAMotorizedUnitToSetTheLastPageHasNoAuto) {
  EndWalk w;
  ObservationVerdict marked;
  marked.errorMask = Bit(KA7_DATA_BIT_DIC_POLARIZER);
  w.body.modes[ACC_DIC_POLARIZER] = 2;
  w.body.verdicts[1] = marked;
  w.Press(-1);
  for (int taps = 0; taps < 10 && !w.engine.IsEndPosition(w.view.position); ++taps) w.Press(502);
  ASSERT_TRUE(w.engine.IsEndPosition(w.view.position));
  EXPECT_EQ(w.view.message.toStdString(),
            "Not ready yet. Set these first:\nDIC Polarizer: put it into the light path. (by hand)");
  EXPECT_EQ(w.view.extendCode, 0);
}

// A block jumped over is walked before the end: each page not seen on the
// walk that does not hold on the body is shown, in the guide's order; a page
// that holds is done; the work through the Bertrand lens counts only once
// seen, whatever the lens.
TEST(GuideEnd, PagesOfAJumpedOverBlockAreShownBeforeTheEnd) {
  EndWalk w;
  w.Press(-1);
  ASSERT_EQ(w.Where(), std::make_pair(0, 0));
  w.Press(102);
  ASSERT_EQ(w.Where(), std::make_pair(2, 0));
  w.Press(502);
  EXPECT_EQ(w.Where(), std::make_pair(0, 2)) << "the first page jumped over that the body does not answer: "
                                            << w.view.message.toStdString();
  EXPECT_TRUE(w.NextShown());
  QStringList shown;
  for (int taps = 0; taps < 10 && !w.engine.IsEndPosition(w.view.position); ++taps) {
    shown << w.view.message;
    w.Press(502);
  }
  EXPECT_EQ(shown, (QStringList{"focus", "centre", "centred"})) << "the shutter holds: done";
  EXPECT_EQ(w.view.message, "ready");

  // A new walk has seen nothing: with the shutter closed its page comes
  // first, and waits for the body.
  w.data.iShutterDIA = 0;
  w.Snap();
  w.view = FrameView{};
  w.Press(-1);
  w.Press(102);
  w.Press(502);
  EXPECT_EQ(w.Where(), std::make_pair(0, 1));
  EXPECT_FALSE(w.NextShown());
}

// The user's own sensor step: its Next stays live on every showing, the end
// names it while it does not hold, and it is done once the body is there.
struct UserStepWalk : EndWalk {
  UserStepWalk() {
    CustomAccessory ba;
    ba.Rules = {AccessoryRule{16, {}, {}}, AccessoryRule{17, {}, {}}};
    model.CustomAccessoryRules = {CustomAccessory{}, CustomAccessory{}, CustomAccessory{}, CustomAccessory{},
                                  CustomAccessory{}, ba};
    body.modes[ACC_BARRIER1] = 1;
    body.modes[ACC_BARRIER2] = 1;
    body.barrierType[1] = 1;
    body.barrierType[2] = 2;
    const char* left[] = {"OPEN", "BA420"};
    const char* right[] = {"OPEN", "BA450", "BA520", "BA570"};
    for (int i = 0; i < 2; ++i) meta.sPositionName[kNameBarrier1][i].sName = left[i];
    for (int i = 0; i < 4; ++i) meta.sPositionName[kNameBarrier2][i].sName = right[i];
    data.iBarrier1 = 2;
    data.iBarrier2 = 2;
    Snap();
    WizardFrame step;
    step.Message = QStringLiteral("4");
    step.IsModification = 1;
    step.ComboAccessory = 5;
    step.ComboRule = 1;
    step.ComboValue = 3;
    step.ComboValueString = QStringLiteral("4");
    WizardFrame wheels = EndPage(QStringLiteral("wheels"), kRuleSideBarriersOpen);
    wheels.AfterSeq = kRuleSideBarriersOpen;
    wheels.BtnExtendCode = 3;
    wheels.H_ID = 172;
    ScenarioRoot& r = model.Scenarios[0];
    r.Groups[0].Frames.insert(1, step);
    r.Groups[2].Frames.insert(0, wheels);
  }
};

TEST(GuideEnd, TheUsersOwnStepCountsAtTheEndAndKeepsItsWayOn) {
  UserStepWalk w;
  w.Press(-1);
  w.Press(502);
  ASSERT_EQ(w.Where(), std::make_pair(0, 1));
  EXPECT_EQ(w.view.message, "Turn the BA wheel to address 4 (BA570).");
  EXPECT_TRUE(w.NextShown()) << "first showing";
  w.Press(502);
  ASSERT_EQ(w.Where(), std::make_pair(0, 3)) << "the shutter holds and is passed";
  // Back does not pass the step that does not hold, and shows it as the first time.
  w.Press(501);
  EXPECT_EQ(w.Where(), std::make_pair(0, 1));
  EXPECT_TRUE(w.NextShown()) << "shown again after Back";

  // On to the end: the side-wheel page turns only the wheel the user's step
  // leaves alone, and the end names the step.
  QList<QmcData> sent;
  for (int taps = 0; taps < 12 && !w.engine.IsEndPosition(w.view.position); ++taps) {
    const int code = w.view.extendCode == 3 ? 506 : 502;
    const QmcData r = w.Press(code);
    if (r.uiDataUsageMask) {
      sent << r;
      if (r.uiDataUsageMask & Bit(KA7_DATA_BIT_BARRIER1)) w.data.iBarrier1 = r.iBarrier1;
      if (r.uiDataUsageMask & Bit(KA7_DATA_BIT_BARRIER2)) w.data.iBarrier2 = r.iBarrier2;
      w.Snap();
      w.Press(-1);
    }
  }
  ASSERT_TRUE(w.engine.IsEndPosition(w.view.position)) << w.view.message.toStdString();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].uiDataUsageMask, Bit(KA7_DATA_BIT_BARRIER1)) << "the user's wheel stays the user's";
  EXPECT_EQ(w.view.message.toStdString(),
            "Not ready yet. Set these first:\nYour step: Turn the BA wheel to address 4 (BA570).");
  EXPECT_FALSE(w.NextShown());

  // The check would have the wheel open; the user's step wins in the user's guide.
  ObservationVerdict marked;
  marked.accessoryMask = Bit(KA7_DATA_BIT_BARRIER2);
  w.body.verdicts[1] = marked;
  w.data.iBarrier2 = 4;
  w.Snap();
  w.Press(-1);
  EXPECT_EQ(w.view.message, "ready");
}

// The page the user goes on from is not sent back to at once: a step of the
// user's own that does not hold leads on, and the end names it.
TEST(GuideEnd, NextOnTheUsersStepLeadsToTheEndThatNamesIt) {
  UserStepWalk w;
  ScenarioRoot& r = w.model.Scenarios[0];
  const WizardFrame step = r.Groups[0].Frames.takeAt(1);
  r.Groups[2].Frames.insert(r.Groups[2].Frames.size() - 1, step);
  w.data.iBarrier1 = 1;
  w.Snap();
  w.Press(-1);
  for (int taps = 0; taps < 12 && w.view.message != "Turn the BA wheel to address 4 (BA570)."; ++taps) w.Press(502);
  ASSERT_EQ(w.view.message, "Turn the BA wheel to address 4 (BA570).");
  EXPECT_TRUE(w.NextShown());
  w.Press(502);
  EXPECT_TRUE(w.engine.IsEndPosition(w.view.position));
  EXPECT_EQ(w.view.message.toStdString(),
            "Not ready yet. Set these first:\nYour step: Turn the BA wheel to address 4 (BA570).");
}

// Two steps of the user's own that do not hold: Next on each leads on,
// never from one to the other and back, and the end names both.
TEST(GuideEnd, NextOnEachOfTwoUnmetStepsLeadsToTheEndThatNamesEach) {
  UserStepWalk w;
  w.model.CustomAccessoryRules[4].Rules = {AccessoryRule{14, {}, {}}, AccessoryRule{15, {}, {}}};
  ScenarioRoot& r = w.model.Scenarios[0];
  WizardFrame ba = r.Groups[0].Frames.takeAt(1);
  WizardFrame ex = ba;
  ex.ComboAccessory = 4;
  ex.ComboValue = 1;
  ex.ComboValueString = QStringLiteral("2");
  ex.Message = QStringLiteral("2");
  r.Groups[2].Frames.insert(r.Groups[2].Frames.size() - 1, ba);
  r.Groups[2].Frames.insert(r.Groups[2].Frames.size() - 1, ex);
  w.data.iBarrier1 = 1;
  w.data.iBarrier2 = 1;
  w.Snap();
  w.Press(-1);
  const QString baText = "Turn the BA wheel to address 4 (BA570).", exText = "Turn the EX wheel to address 2 (BA420).";
  for (int taps = 0; taps < 12 && w.view.message != baText; ++taps) w.Press(502);
  ASSERT_EQ(w.view.message, baText);
  w.Press(502);
  ASSERT_EQ(w.view.message, exText);
  const std::string both = "Not ready yet. Set these first:\nYour step: " + baText.toStdString() +
                           "\nYour step: " + exText.toStdString();
  // As with one step, the end shows the step first seen once more; gone on
  // from, each is left to the end.
  QStringList between;
  for (int taps = 0; taps < 6 && !w.engine.IsEndPosition(w.view.position); ++taps) {
    w.Press(502);
    if (!w.engine.IsEndPosition(w.view.position)) between << w.view.message;
  }
  ASSERT_TRUE(w.engine.IsEndPosition(w.view.position)) << between.join(" | ").toStdString();
  EXPECT_EQ(between, QStringList{baText});
  EXPECT_EQ(w.view.message.toStdString(), both);
  EXPECT_FALSE(w.NextShown());
  w.Press(-1);
  EXPECT_EQ(w.view.message.toStdString(), both) << "judged again, the end stays";

  // Back to the first step and Next from it: the end again, not the other step.
  for (int taps = 0; taps < 4 && w.view.message != baText; ++taps) w.Press(501);
  ASSERT_EQ(w.view.message, baText);
  w.Press(502);
  if (w.view.message == exText) w.Press(502);
  ASSERT_TRUE(w.engine.IsEndPosition(w.view.position)) << w.view.message.toStdString();
  EXPECT_EQ(w.view.message.toStdString(), both);

  // One of them done: the end names the other alone.
  w.data.iBarrier2 = 4;
  w.Snap();
  w.Press(-1);
  EXPECT_EQ(w.view.message.toStdString(), "Not ready yet. Set these first:\nYour step: " + exText.toStdString());
  w.data.iBarrier1 = 2;
  w.Snap();
  w.Press(-1);
  EXPECT_EQ(w.view.message, "ready");
}

}  // namespace

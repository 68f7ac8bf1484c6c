// The view a guide screen draws for one frame: button groups and their step
// codes, selection frames, summary values, navigation buttons on the main and
// hint routes, pictures, the operation kind and the filter bands.
#include <gtest/gtest.h>

#include "AccessoryTable.h"
#include "CAutoMode.h"
#include "FakeBody.h"

namespace {

ButtonStringType Type(int n, QStringList strings, QStringList icons = {}) {
  ButtonStringType t;
  t.Name = QStringLiteral("Type%1").arg(n);
  t.Strings = strings;
  t.Icons = icons;
  return t;
}

struct Guide {
  FakeBody body;
  CAutoMode mode;
  QmcMetaData meta;
  QmcData data;
  ScenarioModel* model = new ScenarioModel;

  Guide() {
    mode.SetEquipment(&body);
    body.modes[ACC_NOSEPIECE] = 1;
    model->ButtonStrings = {
        Type(26, {"Back", "Next"}, {"back.png", "next.png"}),
        Type(27, {"", "Start"}),
        Type(28, {"", "OK"}),
        Type(30, {"Help"}),
        Type(9, {"Tip"}),
        Type(2, {"Yes", "No", "Maybe"}),
        Type(44, {"A", "B", "C"}),
        Type(45, {"Go on", "Go on too"}),
        Type(29, {"Left", "Right", "Both"}),
        Type(10, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}),
        Type(23, {"Objective 1", "Objective 2", "Port"}),
        Type(33, {"Upper 1", "Upper 2", "Upper 3", "Lower 1", "Lower 2", "Lower 3"}),
    };
    model->Scenarios.resize(2);
    model->Scenarios[0].BlockLangIds = {"B0", "B1", "B2"};
    model->Scenarios[0].Groups.resize(3);
    mode.Model = model;
    mode.Snapshot.ScenarioIndex = 0;
  }
  void Snap() { mode.TakeEquipmentSnapshot(0x7, meta, data); }

  // Puts the frame at group 0, frame 0 (or into hint route "Hint3") and builds its view.
  FrameView Build(const WizardFrame& f, bool onHint = false) {
    FrameView v;
    if (onHint) {
      WizardGroup hint;
      hint.Name = "Hint3";
      hint.Frames = {f};
      model->HintRoutes = {hint};
      v.position[4] = 0;
      v.position[5] = 3;
    } else {
      model->Scenarios[0].Groups[0].Frames = {f};
      v.position[0] = 0;
      v.position[1] = 0;
    }
    mode.BuildBlockButtons(v);
    mode.AssembleView(v, f);
    mode.StepFinish(v);
    return v;
  }
};

WizardFrame Frame(int btnType, int rule = 0) {
  WizardFrame f;
  f.BtnType = btnType;
  f.HW_Rule1 = rule;
  return f;
}

TEST(FrameViewBuilder, ButtonGroupsAndTheirCodes) {
  Guide g;
  g.Snap();
  FrameView v = g.Build(Frame(45));
  ASSERT_EQ(v.choiceCount, 2);
  EXPECT_EQ(v.choiceButtons[0].code, 502);
  EXPECT_EQ(v.choiceButtons[1].code, 502);
  EXPECT_EQ(v.choiceButtons[1].label, "Go on too");
  EXPECT_EQ(v.frameCount, 0);

  v = g.Build(Frame(44));
  ASSERT_EQ(v.frameCount, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v.frameButtons[i].code, 400 + i);
  EXPECT_EQ(v.buttonRows, 1);

  // More texts than slots: eight frame buttons, two choice buttons, no overrun.
  v = g.Build(Frame(10));
  EXPECT_EQ(v.frameCount, 8);
  EXPECT_EQ(v.buttonRows, 3);
  v = g.Build(Frame(2));
  EXPECT_EQ(v.choiceCount, 2);
  EXPECT_EQ(v.navigationButtons[1].shown, 0);  // a choice frame has no Next

  v = g.Build(Frame(77));  // a type without texts: no buttons
  EXPECT_EQ(v.frameCount, 0);
}

TEST(FrameViewBuilder, OneButtonLeftOutOnTheEBody) {
  for (int body : {0, 1}) {
    Guide g;
    g.body.body = body;
    g.Snap();
    const FrameView v = g.Build(Frame(29));
    ASSERT_EQ(v.frameCount, 3);
    EXPECT_EQ(v.frameButtons[0].marked, body == 0 ? 1 : 0);
    EXPECT_EQ(v.frameButtons[1].marked, 0);
    EXPECT_EQ(v.buttonRows, 1);
  }
}

TEST(FrameViewBuilder, TipsAndHelp) {
  Guide g;
  g.Snap();
  WizardFrame f = Frame(9);
  f.Hint = 4;
  FrameView v = g.Build(f);
  ASSERT_EQ(v.tipsCount, 2);
  EXPECT_EQ(v.tipsButtons[0].code, 300);
  EXPECT_EQ(v.tipsButtons[1].code, 301);
  EXPECT_EQ(v.tipsButtons[1].label, "Help");
  // Two Tips texts leave no slot for Help; the count stays within the slots.
  g.model->ButtonStrings[4] = Type(9, {"Tip", "Tip 2"});
  v = g.Build(f);
  EXPECT_EQ(v.tipsCount, 2);
  EXPECT_EQ(v.tipsButtons[1].label, "Tip 2");
}

TEST(FrameViewBuilder, NavigationByRouteAndRule) {
  Guide g;
  g.Snap();
  FrameView v = g.Build(Frame(44));
  EXPECT_EQ(v.navigationCount, 2);
  EXPECT_EQ(v.navigationButtons[0].code, 501);
  EXPECT_EQ(v.navigationButtons[0].kind, 6);
  EXPECT_EQ(v.navigationButtons[0].icon, "back.png");
  EXPECT_EQ(v.navigationButtons[1].code, 502);
  EXPECT_EQ(v.blockCount, 3);
  EXPECT_EQ(v.blockButtons[2].code, 102);

  // On a hint route type 12 keeps Back and loses Next; type 1 keeps both.
  v = g.Build(Frame(12), true);
  EXPECT_EQ(v.navigationButtons[0].shown, 1);
  EXPECT_EQ(v.navigationButtons[1].shown, 0);
  v = g.Build(Frame(1), true);
  EXPECT_EQ(v.navigationButtons[0].shown, 1);
  EXPECT_EQ(v.navigationButtons[1].shown, 1);
  v = g.Build(Frame(44), true);
  EXPECT_EQ(v.navigationButtons[0].shown, 0);

  // Rule 1: the end frame's Next becomes Start; only block 0 stays.
  WizardFrame start = Frame(1, 1);
  start.End = 1;
  v = g.Build(start);
  EXPECT_EQ(v.navigationButtons[0].shown, 0);
  EXPECT_EQ(v.navigationButtons[1].label, "Start");
  EXPECT_EQ(v.navigationButtons[1].kind, 3);
  EXPECT_TRUE(v.navigationButtons[1].icon.isEmpty());
  EXPECT_EQ(v.blockButtons[0].shown, 1);
  EXPECT_EQ(v.blockButtons[1].shown, 0);

  v = g.Build(Frame(1, 1049));  // a dye frame: OK takes the dye
  EXPECT_EQ(v.navigationButtons[1].code, 504);
  EXPECT_EQ(v.navigationButtons[1].label, "OK");
  EXPECT_EQ(v.dyeFrameKind, 1);
  EXPECT_EQ(v.dye.wavelength, 488);

  WizardFrame hidden = Frame(44);
  hidden.HideProgress = 1;
  v = g.Build(hidden);
  EXPECT_EQ(v.navigationButtons[0].code, -1);
  EXPECT_EQ(v.navigationButtons[1].code, -1);
}

// A choice page moves the guide on by itself (no Next); its Back is live
// where Back reaches another page: the objective chosen after the cube.
TEST(FrameViewBuilder, AChoicePagesBackIsLiveWhereThereIsAPageBefore) {
  Guide g;
  g.Snap();
  const WizardFrame cube = Frame(8, 1050);
  const struct {
    const char* where;
    int rule;
    int group, frame;
    bool startsTheObservation;
    bool backLive;
  } cases[] = {
      {"the guide's first page", 1044, 0, 0, false, false},
      {"after the cube", 1044, 0, 1, false, true},
      {"the adjustment objective after another choice", 1043, 0, 2, false, true},
      {"a group's first page after a group", 1044, 1, 0, false, true},
      {"a tier after the first page", 1012, 0, 1, false, true},
      {"a page that starts the observation", 1044, 0, 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    WizardFrame choice = Frame(8, c.rule);
    choice.ObservationStart = c.startsTheObservation ? 1 : 0;
    g.model->Scenarios[0].Groups[0].Frames = {cube, cube, cube};
    g.model->Scenarios[0].Groups[1].Frames = {cube};
    g.model->Scenarios[0].Groups[c.group].Frames[c.frame] = choice;
    FrameView v;
    v.position[0] = c.frame;
    v.position[1] = c.group;
    g.mode.BuildBlockButtons(v);
    g.mode.AssembleView(v, choice);
    g.mode.StepFinish(v);
    EXPECT_EQ(v.navigationButtons[0].shown, c.backLive ? 1 : 0);
    EXPECT_EQ(v.navigationButtons[1].shown, 0) << "a choice goes on by itself";
  }
}

TEST(FrameViewBuilder, SelectionFrames) {
  Guide g;
  g.body.barrierType[1] = 3;
  g.meta.sPositionName[kNameBarrier1][0].sName = "EM420-460";
  g.meta.sPositionName[kNameBarrier1][2].sName = "EM510";
  g.Snap();
  FrameView v = g.Build(Frame(0, 1016));
  ASSERT_EQ(v.frameCount, 7);
  EXPECT_EQ(v.buttonRows, 4);
  EXPECT_EQ(v.frameButtons[0].shown, 1);
  EXPECT_EQ(v.frameButtons[1].shown, 0);
  EXPECT_EQ(v.frameButtons[2].label, "EM510");
  EXPECT_EQ(v.frameButtons[2].kind, 2);
  EXPECT_EQ(v.frameButtons[2].code, 402);

  g.body.modes[ACC_TURRET1] = 1;  // only one turret
  v = g.Build(Frame(44, 1012));
  EXPECT_EQ(v.frameCount, 0);

  // Phase contrast: no objective whose ring the fitted condenser accepts.
  g.meta.sObjective[1].sPhaseRing = "Ph1";
  g.meta.sObjective[1].uiFlags = 4;
  g.Snap();
  g.body.rings = {};
  v = g.Build(Frame(0, 1001));
  ASSERT_EQ(v.frameCount, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v.frameButtons[i].shown, 0) << i;
  g.body.rings = {"PHL", "PH1", "PH2"};
  g.mode.ObjectiveChoice = 1;
  v = g.Build(Frame(0, 1001));
  EXPECT_EQ(v.frameButtons[1].shown, 1);
  EXPECT_EQ(v.frameButtons[1].selected, 1);
  EXPECT_EQ(v.selectionKind, 1);
}

// The DIC slider choice of an objective with two sliders the condenser
// serves (the IMSI guide's frame of button type 8): both sliders are buttons
// the page lays out; an objective with one slider shows only that one.
TEST(FrameViewBuilder, TheDicSliderChoiceOffersItsButtons) {
  Guide g;
  g.meta.sObjective[3].sDICType = "N2";
  g.meta.sObjective[3].sDICPrism = "DP40";
  g.meta.sObjective[3].sDICType2 = "NR";
  g.meta.sObjective[3].sDICPrism2 = "DP40HR";
  g.Snap();
  g.mode.ObjectiveChoice = 3;
  FrameView v = g.Build(Frame(8, 1060));
  ASSERT_EQ(v.frameCount, 2);
  EXPECT_GE(v.buttonRows, 1);
  EXPECT_EQ(v.frameButtons[0].code, 400);
  EXPECT_EQ(v.frameButtons[0].label, "DP40");
  EXPECT_EQ(v.frameButtons[0].shown, 1);
  EXPECT_EQ(v.frameButtons[1].code, 401);
  EXPECT_EQ(v.frameButtons[1].label, "DP40HR");
  EXPECT_EQ(v.frameButtons[1].shown, 1);
  g.meta.sObjective[3].sDICPrism2.clear();
  g.Snap();
  v = g.Build(Frame(8, 1060));
  ASSERT_EQ(v.frameCount, 2);
  EXPECT_EQ(v.frameButtons[0].shown, 1);
  EXPECT_EQ(v.frameButtons[1].shown, 0);
}

TEST(FrameViewBuilder, SummaryValuesOfTheChoicesMade) {
  Guide g;
  g.meta.sObjective[1].dMagnification = 10;
  g.meta.sPositionName[kNameLightPath][2].sName = "Right";
  g.Snap();
  WizardFrame f = Frame(44);
  f.BtnType2nd = 23;
  FrameView v = g.Build(f);
  EXPECT_EQ(v.frameButtons[0].label2, "Objective 1");
  EXPECT_EQ(v.frameButtons[0].value, " ");
  EXPECT_EQ(v.frameButtons[0].selected, 0);
  EXPECT_EQ(v.frameButtons[2].label2, " ");
  g.mode.ObjectiveChoices = {1};
  g.mode.PortChoices = {2};
  v = g.Build(f);
  EXPECT_EQ(v.frameButtons[0].value, "10x");
  EXPECT_EQ(v.frameButtons[0].selected, 1);
  EXPECT_EQ(v.frameButtons[1].value, " ");
  EXPECT_EQ(v.frameButtons[2].value, "Right");
  g.mode.PortChoices = {4};
  v = g.Build(f);
  EXPECT_EQ(v.frameButtons[2].value, "Side");
}

// The summary shows the choices the guide made; the row of a choice it does
// not make (the bright-field guide's second objective, a second filter cube
// without a second turret) is left out, not shown empty.
TEST(FrameViewBuilder, SummaryLeavesOutTheRowsOfChoicesNotMade) {
  Guide g;
  g.meta.sObjective[1].dMagnification = 10;
  g.meta.sPositionName[kNameLightPath][0].sName = "EYE";
  g.Snap();
  g.mode.ObjectiveChoices = {1};
  g.mode.PortChoices = {0};
  g.mode.FilterCubeChoice = 2;
  struct Case {
    int type2nd;
    int made[3];  // 1 for a row whose choice is made
  };
  const Case cases[] = {{23, {1, 0, 1}}, {25, {1, 0, 0}}};
  for (const Case& c : cases) {
    WizardFrame f = Frame(44);
    f.BtnType2nd = c.type2nd;
    const FrameView v = g.Build(f);
    ASSERT_EQ(v.frameCount, 3);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "type " << c.type2nd << " row " << i);
      EXPECT_EQ(v.frameButtons[i].selected, c.made[i]);
      EXPECT_EQ(v.frameButtons[i].marked, c.made[i] ? 0 : 1);
      if (!c.made[i]) {
        EXPECT_EQ(v.frameButtons[i].value, " ");
      }
    }
  }
}

// A custom guide starts with preset choices (the objective to observe with
// and one to adjust with). A guide whose pages choose no objective to adjust
// with, as bright field, shows none: neither in its summary nor in the
// choices named on its title bar.
TEST(FrameViewBuilder, AnObjectiveToAdjustWithShowsOnlyWhereAPageChoosesIt) {
  Guide g;
  const double mags[] = {4, 10, 20};
  for (int i = 0; i < 3; ++i) g.meta.sObjective[i].dMagnification = mags[i];
  g.Snap();
  g.mode.SetRuleValues(0, 1, 2, 4, 2, 1, 1, 2, 3);
  WizardFrame observe = Frame(8, 1044);
  observe.KeyFrame = 1;
  WizardFrame adjust = Frame(8, 1043);
  adjust.KeyFrame = 2;
  WizardFrame summary = Frame(44);
  summary.BtnType2nd = 23;
  const QString tenX = g.mode.Snapshot.ObjectiveMagTexts[1], fourX = g.mode.Snapshot.ObjectiveMagTexts[0];
  ASSERT_FALSE(tenX.isEmpty());
  const struct {
    const char* guide;
    QList<WizardFrame> choicePages;
    bool adjustShown;
  } cases[] = {{"one objective chosen", {observe}, false}, {"both chosen", {observe, adjust}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guide);
    g.model->Scenarios[0].Groups[1].Frames = c.choicePages;
    const FrameView v = g.Build(summary);
    EXPECT_EQ(v.frameButtons[0].value, "10x");
    EXPECT_EQ(v.frameButtons[1].selected, c.adjustShown ? 1 : 0);
    EXPECT_EQ(v.frameButtons[1].value, c.adjustShown ? QStringLiteral("4x") : QStringLiteral(" "));
    QString objectives, filters;
    g.mode.GetSelectionTexts(objectives, filters);
    EXPECT_EQ(objectives, c.adjustShown ? fourX + "," + tenX : tenX);
  }
}

// The title bar names the choices made on the guide's own pages: a filter
// cube or barrier filter preset for a custom guide whose pages choose none is
// left out, and one objective chosen both to adjust and to observe with is
// named once.
TEST(FrameViewBuilder, TheTitleNamesOnlyWhatThePagesOfTheGuideChoose) {
  Guide g;
  const double mags[] = {4, 10, 20, 10};
  for (int i = 0; i < 4; ++i) g.meta.sObjective[i].dMagnification = mags[i];
  g.meta.iPosRange[kRangeTurret2][0] = 1;
  g.meta.iPosRange[kRangeTurret2][1] = 6;
  g.meta.sPositionName[kNameTurret2][1].sName = "CFP-S";
  g.meta.sPositionName[kNameBarrier2][3].sName = "BA570";
  g.meta.iControlMode[kCtlTurretPlacement] = 1;
  g.body.barrierType[2] = kBandBarrierType;
  g.Snap();
  auto page = [](int rule, int keyFrame = 0) {
    WizardFrame f = Frame(8, rule);
    f.KeyFrame = keyFrame;
    return f;
  };
  const struct {
    const char* guide;
    QList<WizardFrame> pages;
    QList<int32_t> objectives;  // empty: the custom guide's presets
    const char* objectivesText;
    const char* filtersText;
  } cases[] = {
      {"a copy of bright field", {page(1044, 1)}, {}, "10x", ""},
      {"fluorescence", {page(1047), page(1050), page(1044, 1), page(1044, 2)}, {}, "4x,10x", "CFP-S"},
      {"a barrier filter page", {page(1044, 1), page(1016)}, {}, "10x", "BA570"},
      {"the DIC orientation, one objective for both", {page(1043, 1), page(1044, 2)}, {1, 1}, "10x", ""},
      {"two objectives of one magnification", {page(1043, 1), page(1044, 2)}, {3, 1}, "10x", ""},
      {"two objectives", {page(1043, 1), page(1044, 2)}, {2, 0}, "4x,20x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guide);
    // Presets: 10x to observe, 4x to adjust, the second cube of the lower
    // tier, the fourth barrier filter.
    g.mode.SetRuleValues(0, 1, 2, 4, 2, 1, 1, 2, 3);
    if (!c.objectives.isEmpty()) g.mode.ObjectiveChoices = c.objectives;
    g.model->Scenarios[0].Groups[0].Frames = c.pages;
    QString objectives, filters;
    g.mode.GetSelectionTexts(objectives, filters);
    EXPECT_EQ(objectives, c.objectivesText);
    EXPECT_EQ(filters, c.filtersText);
  }
}

TEST(FrameViewBuilder, PicturesAndFrameFields) {
  Guide g;
  g.data.iLightPath = 2;
  g.Snap();
  WizardFrame f = Frame(44);
  f.Image = "Empty";
  f.SubImage = "sub.png";
  f.Live = 1;
  f.KeyFrame = 3;
  f.LiveEffect = 12;
  f.DioramaType = 4;
  for (int i = 0; i < 11; ++i) {
    PositionInfoEntry p;
    p.x = i;
    p.w = 10;
    p.h = 10;
    f.PositionInfo.append(p);
  }
  const FrameView v = g.Build(f);
  EXPECT_TRUE(v.image.isEmpty());
  EXPECT_EQ(v.subImage, "sub.png");
  EXPECT_EQ(v.live, 0);  // no live image off the first light path
  EXPECT_EQ(v.position[6], 3);
  EXPECT_EQ(v.liveEffect, 12);
  EXPECT_EQ(v.dioramaType, 4);
  EXPECT_EQ(v.frameButtons[7].rect, QRect(7, 0, 10, 10));
}

TEST(FrameViewBuilder, OperationKind) {
  Guide g;
  g.data.iNosepiece = 1;
  g.meta.sObjective[3].dMagnification = 40;
  g.Snap();
  WizardFrame f = Frame(44, 1006);
  f.AfterSeq = 1006;
  EXPECT_EQ(g.Build(f).operationKind, 2);  // the motorized nosepiece can turn itself
  g.body.modes[ACC_NOSEPIECE] = 0;
  EXPECT_EQ(g.Build(f).operationKind, 1);
  g.body.modes[ACC_NOSEPIECE] = 2;
  EXPECT_EQ(g.Build(f).operationKind, 0);
  EXPECT_EQ(g.Build(Frame(44, 1047)).operationKind, 0);
  g.body.body = 2;
  EXPECT_EQ(g.Build(f).operationKind, -1);
}

TEST(FilterBands, FromTheCubeDescriptionAndTheBandWheel) {
  Guide g;
  g.meta.iControlMode[12] = 1;
  g.meta.sPositionName[kNameTurret1][1] = {"UV", "EX330-380:DM400:EM420"};
  g.Snap();
  double a = -1, b = -1, c = -1, d = -1;
  EXPECT_FALSE(g.mode.FilterWorkGet(a, b, c, d));
  EXPECT_EQ(a + b + c + d, 0.0);
  g.mode.FilterCubeChoice = 1;
  ASSERT_TRUE(g.mode.FilterWorkGet(a, b, c, d));
  EXPECT_DOUBLE_EQ(a, 330);
  EXPECT_DOUBLE_EQ(b, 380);
  EXPECT_DOUBLE_EQ(c, 420);
  EXPECT_DOUBLE_EQ(d, 9999);
  // The band-coded wheel at OPEN caps the emission band.
  g.body.barrierType[2] = 3;
  g.meta.sPositionName[kNameBarrier2][0].sName = "OPEN";
  g.Snap();
  g.mode.BaFilterChoice = 0;
  ASSERT_TRUE(g.mode.FilterWorkGet(a, b, c, d));
  EXPECT_DOUBLE_EQ(c, 420);
  EXPECT_DOUBLE_EQ(d, 900);
}

TEST(FilterBands, ABlankPartOfTheDescriptionIsNoLimit) {
  // The body names the cube's excitation filter and mirror but no barrier
  // filter of its catalogue: the emission band comes from the filter table.
  Guide g;
  g.meta.iControlMode[12] = 1;
  g.meta.sPositionName[kNameTurret1][2] = {"GFP-S", "EX470-490:DM495:-----"};
  g.Snap();
  g.mode.FilterCubeChoice = 2;
  double a = -1, b = -1, c = -1, d = -1;
  ASSERT_TRUE(g.mode.FilterWorkGet(a, b, c, d));
  EXPECT_DOUBLE_EQ(a, 470);
  EXPECT_DOUBLE_EQ(b, 490);
  EXPECT_DOUBLE_EQ(c, 500);
  EXPECT_DOUBLE_EQ(d, 520);
  // A cube the table does not know keeps its mirror as the emission's start
  // and no end, rather than an empty band.
  g.meta.sPositionName[kNameTurret1][2] = {"Mine", "EX470-490:DM495:-----"};
  g.Snap();
  ASSERT_TRUE(g.mode.FilterWorkGet(a, b, c, d));
  EXPECT_DOUBLE_EQ(c, 495);
  EXPECT_DOUBLE_EQ(d, 9999);
}

}  // namespace

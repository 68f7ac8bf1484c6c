// The guide wizard's editors of a custom guide, used as a person uses them:
// the step dialog with its three condition lists, the message editor, the
// picture dialog and the page operations (copy, cut, paste, delete, new),
// each through the real buttons of the page and of the dialogs, and what
// each leaves in the scenario; and the camera button's dialog.
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>

#include "AgUtilities.h"
#include "CAutoDomParser.h"
#include "DataFolders.h"
#include "WizardRules.h"
#include "DialogEdit.h"
#include "DialogGuide.h"
#include "DialogList.h"
#include "DialogObservation.h"
#include "FormAssistGuide.h"
#include "TapDesign.h"
#include "WizardFixture.h"

using namespace wizardtest;

namespace {

// A dialog's skin widget by name, shown.
DesignBase* Shown(DialogBase* dialog, const QString& name) {
  DesignBase* w = dialog ? dialog->design.find(name) : nullptr;
  EXPECT_NE(w, nullptr) << name.toStdString();
  if (w) {
    EXPECT_TRUE(w->isVisible()) << name.toStdString();
  }
  return w;
}

void Press(DialogBase* dialog, const QString& name) {
  if (DesignBase* w = Shown(dialog, name)) TapDesign(dialog, w);
}

// Row `row` of an open list, then its OK.
void Choose(DialogList* list, int row) {
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  DesignBase* item = list->design.find(QStringLiteral("ListItem%1").arg(row));
  ASSERT_NE(item, nullptr) << row;
  // A long list opens scrolled to its chosen row: the finger scrolls first.
  if (list->scrollArea) list->scrollArea->ensureWidgetVisible(item);
  TapDesign(list, item);
  ASSERT_TRUE(list->checked.value(row)) << row;
  Press(list, QStringLiteral("Button1"));
}

QStringList RowTexts(DialogList* list) {
  QStringList rows;
  for (int r = 0;; ++r) {
    DesignBase* item = list->design.find(QStringLiteral("ListItem%1").arg(r));
    if (!item) break;
    rows << item->GetText();
  }
  return rows;
}

}  // namespace

class WizardEditorTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    body.modes[ACC_NOSEPIECE] = 1;
    g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
    g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
    const double mags[6] = {4, 10, 20, 40, 60, 100};
    for (int i = 0; i < 6; ++i) {
      g_sMetaData.sObjective[i].dMagnification = mags[i];
      g_sMetaData.sObjective[i].uiFlags = 1;
    }
  }
  // A custom guide of the shipped file's accessory rules whose first group
  // has two pages that wait for the body (no answer buttons) and an end.
  void OpenCustomGuide() {
    ScenarioModel model;
    QFile shipped(GetWizardModeXmlResource());
    ASSERT_TRUE(CAutoDomParser::ReadXML(model, shipped));
    ScenarioRoot& root = model.Scenarios[0];
    root.BlockLangIds = {"XBB0001", "XBB0002"};
    root.BlockObjectKeys = {1, 1};
    root.BlockLightPathKeys = {1, 1};
    root.Groups = {WizardGroup{0, "", {Frame(1064, 1), Frame(1033, 1), Frame(0, 0, true)}},
                   WizardGroup{0, "", {Frame(0, 0, true)}}};
    const QString file = DataFolder() + "/custom.xml";
    ASSERT_TRUE(CAutoDomParser::WriteXML(model, file));
    Open(0, QSize(1024, 695), file);
    set.SetAutoOperation(0);
    g_iCustomGuideMode = 1;
    form->Refresh(-2);
    ASSERT_EQ(g_sWizardView.position[1], 0);
    ASSERT_EQ(g_sWizardView.position[0], 0);
    ASSERT_EQ(g_sWizardView.choiceCount, 0);
  }
  WizardFrame FrameAt(int group, int frame) {
    WizardFrame f;
    EXPECT_TRUE(set.Model()->GetFrame(0, group, frame, f));
    return f;
  }
  // Next, and the body's answer when the page asked for a setting.
  void Next() {
    Tap(W("ProgressButton2"));
    if (form->WaitStateValue() != FormAssistWizard::kWaitIdle) {
      form->onCommandCompleted();
      timers->Advance(wizard::kSettleLimitMs);
    }
  }
  int FrameCount(int group) { return int(set.Model()->Scenarios[0].Groups[group].Frames.size()); }
};

TEST_F(WizardEditorTest, TheStepDialogTakesASensorConditionFromItsThreeLists) {
  EnglishTexts english;
  OpenCustomGuide();
  Tap(W("CustomGuideButton"));
  DialogGuide* d = form->GuideStepDialog();
  ASSERT_TRUE(d->isVisible());
  EXPECT_EQ(d->Mode(), 0) << "a shipped page shows its message";
  // "Text" again changes nothing; "Sensor" shows the three steps.
  Press(d, "RadButton1");
  EXPECT_EQ(d->Mode(), 0);
  Press(d, "RadButton2");
  ASSERT_EQ(d->Mode(), 1);
  EXPECT_EQ(d->editedView.manualMessage, 0);
  EXPECT_EQ(Shown(d, "SensorButton11")->GetText(), "Objective");
  // Step 1: the accessories; the second one, the condenser.
  Press(d, "SensorButton11");
  EXPECT_EQ(d->OpenStep(), DialogGuide::kAccessoryStep);
  EXPECT_TRUE(Shown(d, "GhostButton")->isVisible()) << "the dialog takes no tap while a list is open";
  EXPECT_EQ(RowTexts(d->List()).mid(0, 2), (QStringList{"Objective", "Condenser"}));
  Choose(d->List(), 0);
  EXPECT_FALSE(d->design.find("GhostButton")->isVisible());
  // Step 2: the objective's rules; by magnification.
  Press(d, "SensorButton12");
  Choose(d->List(), 1);
  EXPECT_EQ(Shown(d, "SensorButton12")->GetText(), "Specified by magnification");
  // Step 3: one row per objective, each named by its magnification.
  Press(d, "SensorButton13");
  const QStringList details = RowTexts(d->List());
  EXPECT_EQ(details, (QStringList{"The 4x objective", "The 10x objective", "The 20x objective", "The 40x objective",
                                  "The 60x objective", "The 100x objective"}));
  Choose(d->List(), 3);
  EXPECT_EQ(Shown(d, "SensorButton13")->GetText(), "The 40x objective");
  EXPECT_EQ(d->conditionText, "40");
  // Cancel in a list keeps the choice.
  Press(d, "SensorButton13");
  d->List()->scrollArea->ensureWidgetVisible(d->List()->design.find("ListItem0"));
  TapDesign(d->List(), d->List()->design.find("ListItem0"));
  Press(d->List(), "Button0");
  EXPECT_EQ(d->editedView.comboValue, 3);
  // Another accessory starts its rule and detail from the first.
  Press(d, "SensorButton11");
  Choose(d->List(), 1);
  EXPECT_EQ(d->editedView.comboRule, 0);
  EXPECT_EQ(d->editedView.comboValue, 0);
  Press(d, "SensorButton11");
  Choose(d->List(), 0);
  Press(d, "SensorButton12");
  Choose(d->List(), 1);
  Press(d, "SensorButton13");
  Choose(d->List(), 3);

  // OK: the page becomes a sensor step for the 40x objective.
  Press(d, "Button1");
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(g_iCustomGuideMode, 3);
  const WizardFrame f = FrameAt(0, 0);
  EXPECT_EQ(f.IsModification, 1);
  EXPECT_EQ(f.ManualMessage, 0);
  EXPECT_EQ(f.ComboAccessory, 0);
  EXPECT_EQ(f.ComboRule, 1);
  EXPECT_EQ(f.ComboValue, 3);
  EXPECT_EQ(f.ComboValueString, "40");
}

// After OK the page says the sensor step as the guide will say it, not the
// bare detail the step keeps ("4", "3").
TEST_F(WizardEditorTest, ASensorStepsPageSaysTheSentenceTheGuideShows) {
  EnglishTexts english;
  struct Case {
    int accessory, rule, detail;
    const char* detailText;
    const char* says;
  };
  const Case cases[] = {
      {0, 1, 3, "40", "Turn the nosepiece to address 4 (40x)."},   // by magnification
      {0, 3, 2, "3", "Turn the nosepiece to address 3 (20x)."},    // by address
      {5, 1, 3, "4", "Turn the BA wheel to address 4."},           // by address
  };
  OpenCustomGuide();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Tap(W("CustomGuideButton"));
    DialogGuide* d = form->GuideStepDialog();
    ASSERT_TRUE(d->isVisible());
    Press(d, "RadButton2");
    Press(d, "SensorButton11");
    Choose(d->List(), c.accessory);
    Press(d, "SensorButton12");
    Choose(d->List(), c.rule);
    Press(d, "SensorButton13");
    Choose(d->List(), c.detail);
    ASSERT_EQ(d->conditionText, c.detailText);
    Press(d, "Button1");
    ASSERT_FALSE(d->isVisible());
    EXPECT_EQ(FrameAt(0, 0).ComboValueString, c.detailText);
    EXPECT_EQ(W("CustomGuideButton")->GetText(), c.says);
    EXPECT_EQ(g_sWizardView.message, c.says);
  }
}

TEST_F(WizardEditorTest, TheStepDialogsOkWithoutAChangeAndItsCancelLeaveTheGuide) {
  OpenCustomGuide();
  const WizardFrame before = FrameAt(0, 0);
  for (const char* button : {"Button1", "Button0"}) {
    Tap(W("CustomGuideButton"));
    DialogGuide* d = form->GuideStepDialog();
    ASSERT_TRUE(d->isVisible());
    if (QByteArray(button) == "Button0") Press(d, "RadButton2");
    Press(d, button);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(g_iCustomGuideMode, 1) << button;
    EXPECT_EQ(FrameAt(0, 0).IsModification, before.IsModification) << button;
    EXPECT_FALSE(W("GhostButton")->isVisible()) << "the page takes taps again";
  }
}

TEST_F(WizardEditorTest, TheMessageEditorWritesItsTextIntoThePage) {
  Open(0);
  set.SetAutoOperation(0);
  g_iCustomGuideMode = 1;
  form->Refresh(-2);
  // The first page is a top view: its text is edited as a message.
  Tap(W("CustomGuideButton"));
  DialogEdit* e = form->MessageEditor();
  ASSERT_TRUE(e->isVisible());
  const QString old = g_sWizardView.message;
  // The old text again: nothing is edited.
  Press(e, "Button1");
  EXPECT_FALSE(e->isVisible());
  EXPECT_EQ(g_iCustomGuideMode, 1);
  Tap(W("CustomGuideButton"));
  ASSERT_TRUE(e->isVisible());
  e->lineEditor->clear();
  QTest::keyClicks(e->lineEditor, QString(90, QLatin1Char('x')));
  Press(e, "Button1");
  EXPECT_EQ(g_iCustomGuideMode, 3);
  EXPECT_EQ(g_sWizardView.message, QString(80, QLatin1Char('x'))) << "cut to 80 characters";
  const WizardFrame f = FrameAt(0, 0);
  EXPECT_EQ(f.IsModification, 1);
  EXPECT_NE(old, g_sWizardView.message);
  EXPECT_EQ(static_cast<DesignBase*>(W("CustomGuideButton"))->GetText(), QString(80, QLatin1Char('x')));
}

TEST_F(WizardEditorTest, ThePictureDialogChoosesLiveAShippedPictureOrNone) {
  OpenCustomGuide();
  // Slot 1 (the guide picture): a shipped picture.
  Tap(W("ImageButton2"));
  DialogImage* d = form->PictureDialog();
  ASSERT_TRUE(d->isVisible());
  EXPECT_FALSE(d->design.find("TypeButton3")->isEnabled()) << "live is the first slot's only";
  Press(d, "TypeButton1");
  ASSERT_GT(d->fileLists[0].size(), 0);
  const int eyepieces = int(d->fileLists[0].indexOf("Hand_Eyepieces.png"));
  ASSERT_GE(eyepieces, 0) << d->fileLists[0].join(",").toStdString();
  DesignBase* picture = d->design.find(QStringLiteral("Picture%1").arg(eyepieces + 1));
  ASSERT_NE(picture, nullptr);
  d->scrollArea->ensureWidgetVisible(picture);
  TapDesign(d, picture);
  Press(d, "Button1");
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(g_iCustomGuideMode, 3);
  EXPECT_EQ(FrameAt(0, 0).Image, "Hand_Eyepieces.png");
  EXPECT_EQ(form->ImageSlots()[1].kind, 3);
  EXPECT_EQ(form->ImageSlots()[1].picture, "Hand_Eyepieces.png");
  // Slot 0: live makes a live page.
  Tap(W("ImageButton1"));
  ASSERT_TRUE(d->isVisible());
  Press(d, "TypeButton3");
  Press(d, "Button1");
  EXPECT_EQ(FrameAt(0, 0).Live, 1);
  EXPECT_EQ(form->ImageSlots()[0].kind, 2);
  // Slot 0 with a shipped picture: the live image goes.
  Tap(W("ImageButton1"));
  Press(d, "TypeButton1");
  DesignBase* first = d->design.find(QStringLiteral("Picture1"));
  ASSERT_NE(first, nullptr);
  TapDesign(d, first);
  Press(d, "Button1");
  EXPECT_EQ(FrameAt(0, 0).Live, 0);
  EXPECT_EQ(FrameAt(0, 0).SubImage, d->fileLists[0].first());
  // None for slot 1 clears its picture; Cancel changes nothing.
  Tap(W("ImageButton2"));
  Press(d, "TypeButton4");
  Press(d, "Button0");
  EXPECT_EQ(FrameAt(0, 0).Image, "Hand_Eyepieces.png");
  Tap(W("ImageButton2"));
  Press(d, "TypeButton4");
  Press(d, "Button1");
  EXPECT_TRUE(FrameAt(0, 0).Image.isEmpty());
}

TEST_F(WizardEditorTest, ThePageOperationsCopyCutPasteDeleteAndMakeNewFrames) {
  OpenCustomGuide();
  const int count = FrameCount(0);
  const WizardFrame first = FrameAt(0, 0);
  const WizardFrame second = FrameAt(0, 1);
  auto operation = [&](int button) {
    Tap(W("PageButton"));
    DesignBase* b = W(QStringLiteral("CustomPageButton%1").arg(button));
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
    Tap(b);
    EXPECT_FALSE(W(QStringLiteral("CustomPageButton%1").arg(button))->isVisible()) << "the list closes";
  };
  // Paste is offered only with a frame on the clipboard.
  Tap(W("PageButton"));
  EXPECT_FALSE(W("CustomPageButton4")->isEnabled());
  Tap(W("GhostButton"));
  // Copy the first frame, go to the second, paste: the copy stands there.
  operation(2);
  EXPECT_EQ(g_iFrameClipboard, 1);
  Next();
  ASSERT_EQ(g_sWizardView.position[0], 1);
  operation(4);
  EXPECT_EQ(g_iFrameClipboard, 0);
  EXPECT_EQ(g_iCustomGuideMode, 3);
  ASSERT_EQ(FrameCount(0), count + 1);
  EXPECT_EQ(FrameAt(0, 1).HW_Rule1, first.HW_Rule1);
  EXPECT_EQ(FrameAt(0, 2).HW_Rule1, second.HW_Rule1);
  // Delete the copy again.
  operation(5);
  ASSERT_EQ(FrameCount(0), count);
  EXPECT_EQ(FrameAt(0, 1).HW_Rule1, second.HW_Rule1);
  // Cut the frame here, paste it on the first: the two change places.
  operation(3);
  EXPECT_EQ(g_iFrameClipboard, 2);
  Tap(W("ProgressButton1"));
  ASSERT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
  ASSERT_EQ(g_sWizardView.position[0], 0);
  operation(4);
  ASSERT_EQ(FrameCount(0), count);
  EXPECT_EQ(FrameAt(0, 0).HW_Rule1, second.HW_Rule1);
  EXPECT_EQ(FrameAt(0, 1).HW_Rule1, first.HW_Rule1);
  // New: an empty frame at this place.
  operation(6);
  ASSERT_EQ(FrameCount(0), count + 1);
  EXPECT_EQ(FrameAt(0, 0).HW_Rule1, 0);
  EXPECT_TRUE(FrameAt(0, 0).Message.isEmpty());
  EXPECT_EQ(FrameAt(0, 1).HW_Rule1, second.HW_Rule1);
}

TEST_F(WizardEditorTest, TheCameraButtonOpensTheCameraDialogUntilItsOkOrTheCover) {
  g_appConfig.testDialogCamera = true;
  host.open = true;
  host.streaming = true;
  Open(0);
  FrameView v = g_sWizardView;
  v.live = 1;
  v.blockButtons[1].shown = 1;
  Show(v);
  for (const char* close : {"Button0", "GhostButton"}) {
    DesignBase* camera = W("CameraButton");
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(camera->isVisible()) << "a live page with the camera open offers it";
    host.overlays.clear();
    Tap(camera);
    DialogBase* d = form->CameraDialog();
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(d->size(), QSize(820, 546));
    EXPECT_EQ(d->titleText, "ASS1016");
    EXPECT_FALSE(host.overlays.isEmpty()) << "the dialog gets the composed picture";
    EXPECT_TRUE(W("GhostButton")->isVisible()) << "a tap beside the dialog reaches the cover";
    if (QByteArray(close) == "Button0")
      Press(d, close);
    else
      Tap(W(close));
    EXPECT_FALSE(d->isVisible()) << close;
    EXPECT_FALSE(W("GhostButton")->isVisible()) << close;
  }
}

// A custom copy of bright field, made as a user makes it (the custom-guide
// button, bright field, OK in the editor), starts with the choices every
// custom guide is given beforehand, an objective to adjust with among them,
// and keeps them when walked afterwards (the custom-guide button off, the
// copy chosen). Bright field asks for no objective to adjust with: its title
// bar and its summary name only the objective to observe with.
// The presets of a custom guide (an objective to adjust with, a filter cube,
// a barrier filter) are no choices of the user's where no page of the guide
// asks for them: the title bar and the summary leave them out.
TEST_F(WizardEditorTest, ACustomCopyOfBrightFieldNamesNothingTheUserNeverChose) {
  EnglishTexts english;
  g_appConfig.assistUserCustom = true;
  // Cubes in both turrets and a band-coded barrier wheel, all named.
  for (const int range : {kRangeTurret1, kRangeTurret2}) {
    g_sMetaData.iPosRange[range][0] = 1;
    g_sMetaData.iPosRange[range][1] = 6;
  }
  for (const int turret : {kNameTurret1, kNameTurret2}) g_sMetaData.sPositionName[turret][1].sName = "CFP-S";
  g_sMetaData.sPositionName[kNameBarrier2][3].sName = "BA570";
  body.barrierType[2] = kBandBarrierType;
  auto list = std::make_unique<FormAssistGuide>();
  list->resize(1024, 695);
  list->show();
  list->activate();
  DialogObservation editor(list.get());
  list->SetObservationEditor(&editor, [](DialogBase* dialog) {
    auto* observation = qobject_cast<DialogObservation*>(dialog);
    observation->ResetSelection();
    observation->ReloadRules();
  });
  Tap(list->Manage().find(QStringLiteral("CustomButton")));
  Tap(list->Manage().find(QStringLiteral("Observation1")));
  ASSERT_TRUE(editor.isVisible());
  Tap(editor.design.find(QStringLiteral("Button1")));
  ASSERT_EQ(window.transitions, (QList<std::pair<int, int>>{{3000, -1}}));
  ASSERT_EQ(g_pAutoMode, set.Slot(10));
  list->SetObservationEditor(nullptr, nullptr);
  Tap(list->Manage().find(QStringLiteral("CustomButton")));
  ASSERT_EQ(g_iCustomGuideMode, 0);
  Tap(list->Manage().find(QStringLiteral("Observation11")));
  ASSERT_EQ(window.transitions.size(), 2);
  ASSERT_EQ(g_pAutoMode, set.Slot(10));
  ASSERT_EQ(g_pAutoMode->ObjectiveChoices, (QList<int32_t>{1, 0})) << "10x to observe, 4x to adjust, preset";

  auto t = std::make_unique<ManualTimers>();
  timers = t.get();
  form = std::make_unique<FormAssistWizard>(nullptr, std::move(t));
  form->resize(1024, 695);
  form->show();
  form->start(true);
  const DesignBase* condition = W(QStringLiteral("ConditionLabel"));
  ASSERT_TRUE(condition && condition->isVisible());
  EXPECT_EQ(condition->GetText(), "10x");
  // The 20x to observe with, the first port, then the summary of both.
  for (const QString& label : {QStringLiteral("20x"), QString()}) {
    DesignBase* choice = nullptr;
    for (int i = 0; i < std::min(g_sWizardView.frameCount, FrameView::kFrameSlots) && !choice; ++i) {
      if (!g_sWizardView.frameButtons[i].label.startsWith(label)) continue;
      for (const char* family : {"BodyButton", "DioramaButton", "ConditionButton"})
        if (DesignBase* b = W(QStringLiteral("%1%2").arg(QLatin1String(family)).arg(i + 1)); b && b->isVisible() && b->isEnabled())
          choice = b;
    }
    ASSERT_NE(choice, nullptr) << "a choice " << label.toStdString();
    Tap(choice);
  }
  ASSERT_EQ(g_sWizardView.buttonType, 44) << "the summary";
  EXPECT_EQ(W(QStringLiteral("ConditionLabel"))->GetText(), "20x");
  QStringList rows;
  for (int i = 1; i <= 3; ++i)
    if (DesignBase* b = W(QStringLiteral("BodyButton%1").arg(i)); b && b->isVisible()) rows << b->texts.join(QLatin1Char(' '));
  EXPECT_EQ(rows.size(), 2) << rows.join(" | ").toStdString();
  EXPECT_FALSE(rows.join(QLatin1Char(' ')).contains(QStringLiteral("4x"))) << rows.join(" | ").toStdString();
}

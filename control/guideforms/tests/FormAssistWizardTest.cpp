// The guide wizard on the offscreen platform: its real buttons send their
// codes, a step's settings go out and the wizard waits for the body's answer
// and for it to settle, the re-check leaves a guide that may not go on, the
// break closes and opens the shutters, and the pages lay out by the numbers.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QScrollArea>
#include <QSignalSpy>
#include <cmath>

#include "AccessoryTable.h"
#include "ActiveLink.h"
#include "AgUtilities.h"
#include "DataFolders.h"
#include "DialogCrop.h"
#include "DialogList.h"
#include "FilterGraph.h"
#include "Ka7UsageBits.h"
#include "ProcessFlags.h"
#include "SkinEnv.h"
#include "TapDesign.h"
#include "WizardFixture.h"
#include "WizardRules.h"

using namespace wizardtest;

namespace {

// A scenario of one method whose first two frames switch the DIA shutter:
// a step onto each sends the request that drives the shutter there.
QString WriteShutterScenario(const QString& folder) {
  ScenarioModel model;
  model.Scenarios = QList<ScenarioRoot>(ScenarioModel::kSlots);
  model.ObservationNames = {ObservationNameEntry{"BrightField", 0, "XOB0001", 1, 1}};
  model.Scenarios[0].BlockLangIds = {"XBB0001"};
  model.Scenarios[0].BlockObjectKeys = {1};
  model.Scenarios[0].BlockLightPathKeys = {1};
  model.Scenarios[0].Groups = {WizardGroup{0, "Group1", {Frame(1064, 1), Frame(1064, 0), Frame(0, 0, true)}}};
  const QString file = folder + "/shutter.xml";
  return CAutoDomParser::WriteXML(model, file) ? file : QString();
}

FrameView PageWith(int groups) {
  FrameView v;
  v.position[0] = 0;
  v.position[1] = 0;
  v.blockCount = groups;
  for (int i = 0; i < groups; ++i) {
    v.blockButtons[i].code = 100 + i;
    v.blockButtons[i].label = QStringLiteral("Group %1").arg(i + 1);
    v.blockButtons[i].shown = 1;
  }
  v.message = QStringLiteral("Bring the specimen into focus.");
  return v;
}

// A guide's start page (a top view) with `count` objective buttons under the message.
FrameView TopViewWithChoices(const QString& message, int count) {
  FrameView v = PageWith(2);
  v.blockButtons[1].shown = 0;
  v.message = message;
  v.frameCount = count;
  v.buttonRows = 3;
  for (int i = 0; i < count; ++i) {
    v.frameButtons[i] = Button(400 + i, QStringLiteral("%1x").arg(4 << i));
    v.frameButtons[i].kind = 2;
  }
  return v;
}

}  // namespace

class WizardFormTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    body.modes[ACC_SHUTTER_DIA] = 1;
    body.modes[ACC_NOSEPIECE] = 1;
    g_sData.iShutterDIA = 0;
    g_sMetaData.iPosRange[kRangeNosepiece][0] = 1;
    g_sMetaData.iPosRange[kRangeNosepiece][1] = 6;
    for (int i = 0; i < 6; ++i) {
      g_sMetaData.sObjective[i].dMagnification = 4 << i;
      g_sMetaData.sObjective[i].uiFlags = 1;
    }
  }
  QString ShutterScenario() { return WriteShutterScenario(DataFolder()); }
};

// ---------------------------------------------------------------- codes

TEST_F(WizardFormTest, RealButtonsSendTheirCodes) {
  struct Case {
    bool phone;
    const char* widget;
    int code;
  };
  const Case cases[] = {
      {false, "ImageButton2", 2511}, {false, "HelpButton2", 2331}, {false, "GroupButton8", 2207},
      {false, "GraphButton3", 2502}, {false, "YesNoButton2", 2311}, {false, "BodyButton3", 2302},
      {false, "TopButton", 3000},    {true, "ImageButton2", 2511},  {true, "GroupButton9", 2208},
      {true, "ListButton", 3010},    {true, "MenuButton", 3011},    {true, "HelpButton2", 2331},
  };
  for (const Case& c : cases) {
    g_iScreenType = c.phone ? 2 : 0;
    Open(0, c.phone ? QSize(684, 388) : QSize(1024, 695));
    QSignalSpy codes(form.get(), &FormAssistWizard::codeReceived);
    FrameView v = PageWith(8);
    v.subImage = QStringLiteral("a.png");
    v.image = QStringLiteral("b.png");
    v.tipsCount = 2;
    v.tipsButtons[0] = Button(300, "Tips");
    v.tipsButtons[1] = Button(301, "Help");
    v.choiceCount = 2;
    v.choiceButtons[0] = Button(200, "No");
    v.choiceButtons[1] = Button(201, "Yes");
    if (QByteArray(c.widget).startsWith("Graph")) {
      v.dyeFrameKind = 1;
      v.dye.set = 1;
    }
    if (QByteArray(c.widget).startsWith("Body")) {
      v.frameCount = 4;
      v.buttonRows = 2;
      for (int i = 0; i < 4; ++i) v.frameButtons[i] = Button(400 + i, QStringLiteral("Choice %1").arg(i + 1));
    }
    if (QByteArray(c.widget) == "TopButton") {
      v.blockButtons[1].shown = 0;
    }
    Show(v);
    if (c.phone && QByteArray(c.widget) == "GroupButton9") {
      Tap(W("ListButton"));
      ASSERT_TRUE(form->GroupScrollArea()->isVisible());
      form->GroupScrollArea()->ensureWidgetVisible(W("GroupButton9"));
      codes.clear();
    }
    Tap(W(QString::fromLatin1(c.widget)));
    ASSERT_FALSE(codes.isEmpty()) << c.widget;
    EXPECT_EQ(codes.first().first().toInt(), c.code) << c.widget << (c.phone ? " phone" : " tablet");
  }
}

TEST_F(WizardFormTest, ConditionalWidgetsFollowTheirSettings) {
  g_appConfig.autoShotAssistGraph = false;
  g_appConfig.langFullDebug = true;
  g_appConfig.langReloadButton = false;
  g_appConfig.langChangeButton = false;
  Open(0);
  EXPECT_EQ(W("AutoShotGraphButton"), nullptr);
  EXPECT_NE(W("LangReloadButton"), nullptr);
  EXPECT_NE(W("LangChangeButton"), nullptr);
  EXPECT_EQ(W("CameraButton"), nullptr) << "TEST/DIALOG_CAMERA is off by default";
  EXPECT_EQ(W("CustomPageButton1"), nullptr);
  EXPECT_NE(W("CustomPageButton6"), nullptr);
}

// ---------------------------------------------------------------- the step and the wait

TEST_F(WizardFormTest, AStepSendsItsSettingsAndWaitsForTheAnswer) {
  Open(0, QSize(1024, 695), ShutterScenario());
  ASSERT_EQ(send.data.size(), 1) << "the first frame drives the DIA shutter open";
  EXPECT_EQ(send.data[0].uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_DIA));
  EXPECT_EQ(send.data[0].iShutterDIA, 1);
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitAnswer);
  EXPECT_TRUE(W("GhostButton")->isVisible()) << "the cover takes the taps while the body works";
  EXPECT_EQ(static_cast<DesignBase*>(W("GhostButton"))->GetText(), "ASS1015");
  // The step's send has ended (heard a turn later), but no end of the queue
  // came: the re-check comes 5000 ms after the send.
  QCoreApplication::processEvents();
  timers->Advance(4999);
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitAnswer);
  timers->Advance(1);
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
  EXPECT_FALSE(W("GhostButton")->isVisible());
}

// A step that waits its turn behind the body's work (a move the user
// started): the page keeps waiting past the answer's 5000 ms, its cover over
// the Auto it would offer again, until the step's own send ends: answered,
// the body settles as after any answer; not sent (another host locked the
// body before it went) or lost, the wait ends at once.
TEST_F(WizardFormTest, AStepThatWaitsItsTurnKeepsThePageWaitingUntilItsSendEnds) {
  const struct Case {
    const char* name;
    SendEnd end;
    int state;  // once the end is heard
  } cases[] = {
      {"answered", SendEnd::Answered(), FormAssistWizard::kWaitAnswer},
      {"not sent: locked as it went", SendEnd::NotSent(NotSentBecause::kLocked), FormAssistWizard::kWaitIdle},
      {"lost", SendEnd::Lost(), FormAssistWizard::kWaitIdle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    send.holdEnds = true;
    send.held.clear();
    send.data.clear();
    Open(0, QSize(1024, 695), ShutterScenario());
    ASSERT_EQ(send.data.size(), 1);
    ASSERT_EQ(send.held.size(), 1);
    ASSERT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitAnswer);
    QCoreApplication::processEvents();
    for (int s = 0; s < 4; ++s) {
      timers->Advance(5000);
      ASSERT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitAnswer) << "after " << timers->now << " ms";
      EXPECT_TRUE(W("GhostButton")->isVisible()) << "the cover stays over the page's buttons";
    }
    EXPECT_EQ(send.data.size(), 1) << "nothing was sent again";
    send.held.takeFirst()(c.end);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->WaitStateValue(), c.state);
    if (c.state == FormAssistWizard::kWaitAnswer) {
      // The queue's end, as the main window hands it on.
      form->onCommandCompleted();
      EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitSettle);
      g_sData.iShutterDIA = 1;
      timers->Advance(wizard::kSettleMs);
    }
    EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
    EXPECT_FALSE(W("GhostButton")->isVisible());
    g_sData.iShutterDIA = 0;
  }
  send.holdEnds = false;
}

TEST_F(WizardFormTest, AnAnswerLetsTheBodySettleAndDataChangesPostponeTheRecheck) {
  Open(0, QSize(1024, 695), ShutterScenario());
  ASSERT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitAnswer);
  timers->Advance(300);
  form->onCommandCompleted();
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitSettle);
  timers->Advance(1199);
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitSettle);
  g_sData.iShutterDIA = 1;  // the body did it
  timers->Advance(1);
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle) << "1200 ms after the answer";

  // Again, with a data change every second after the answer: the re-check
  // waits until 8000 ms after the send, then the next change runs it. The
  // Auto button moves on to the next frame, then drives its shutter.
  form->Refresh(506);
  ASSERT_EQ(send.data.size(), 1);
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
  form->Refresh(506);
  ASSERT_EQ(send.data.size(), 2);
  EXPECT_EQ(send.data[1].iShutterDIA, 0);
  ASSERT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitAnswer);
  const qint64 sent = timers->now;
  timers->Advance(300);
  form->onCommandCompleted();
  for (int i = 0; i < 7; ++i) {  // changes at 1300 ... 7300 ms
    timers->Advance(1000);
    ASSERT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitSettle) << timers->now - sent;
    form->onMicDataChanged();
  }
  timers->Advance(700);  // 8000 ms after the send
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitSettle);
  form->onMicDataChanged();
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
}

// The Auto button's settings sent and the body lost before it answered: the
// wait ends at once and its cover goes; the end of a later queue (after
// connecting again) is not taken for the answer, and lets nothing settle.
TEST_F(WizardFormTest, ABodyLostBeforeItAnswersAutoEndsTheWaitAndNoLaterQueueAnswersIt) {
  Open(0, QSize(1024, 695), ShutterScenario());
  form->onCommandCompleted();
  g_sData.iShutterDIA = 1;
  timers->Advance(1200);
  ASSERT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
  form->Refresh(506);
  form->Refresh(506);
  ASSERT_EQ(send.data.size(), 2) << "Auto drives the next frame's shutter";
  ASSERT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitAnswer);
  form->onSendLost();
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
  EXPECT_FALSE(W("GhostButton")->isVisible());
  EXPECT_TRUE(timers->due.empty());
  form->onCommandCompleted();
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
  EXPECT_EQ(send.data.size(), 2);
}

TEST_F(WizardFormTest, InTheProgramsOwnSimulationTheWizardDoesNotWait) {
  host.linkState = 9;
  Open(0, QSize(1024, 695), ShutterScenario());
  EXPECT_EQ(send.data.size(), 1);
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
}

TEST_F(WizardFormTest, ALockDuringTheWaitLeavesAtOnce) {
  struct Case {
    int lock, operation, permission;
    uint64_t mask;
    const char* message;
  };
  const Case cases[] = {
      {1, 1, 1, 0, "ASS1031"},
      {0, 0, 1, 0, "ASS1030"},
      {0, 1, 0, uint64_t(1) << 47, "ASS1032"},
  };
  for (const Case& c : cases) {
    window.messages.clear();
    window.transitions.clear();
    g_sDedicated = QmcDedicated{};
    Open(0, QSize(1024, 695), ShutterScenario());
    ASSERT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitAnswer);
    g_sDedicated.iSet0224 = c.lock;
    g_sDedicated.iSet0300 = c.operation;
    g_sDedicated.iSet131C = c.permission;
    g_sDedicated.uiDedicatedUsageMask = c.mask;
    form->onMicDataChanged();
    EXPECT_EQ(window.messages, QStringList{QString::fromLatin1(c.message)});
    ASSERT_EQ(window.transitions.size(), 1);
    EXPECT_EQ(window.transitions[0].first, 2000);
    EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);
    EXPECT_TRUE(timers->due.empty());
  }
  g_sDedicated = QmcDedicated{};
}

TEST_F(WizardFormTest, TheKohlerGuideStartsAtTheObjectiveInTheLightPath) {
  g_sData.iNosepiece = 3;
  Open(6);
  CAutoMode* engine = set.Slot(6);
  EXPECT_EQ(engine->ObjectiveChoice, 2) << "the third objective was chosen by itself";
  // Back from the stage page the page is not entered afresh: no step of its own.
  g_sData.iNosepiece = 5;
  engine->ObjectiveChoice = -1;
  FrameView next;
  QmcData request;
  engine->StepMain(FrameView{}, -1, next, request);
  g_sWizardView = next;
  ASSERT_TRUE(AgIsTopButtonView());
  form->Refresh(-1);
  EXPECT_NE(engine->ObjectiveChoice, 4);
  // Entered afresh, it is.
  form->start(true);
  EXPECT_EQ(engine->ObjectiveChoice, 4);
}

// ---------------------------------------------------------------- title bar

TEST_F(WizardFormTest, TheBreakClosesTheOpenShuttersAndOpensThemAfterwards) {
  g_iGuideIndex = 3;
  Open(3);
  send.data.clear();
  g_iGuideIndex = 3;
  g_sMetaData.iControlMode[kCtlTurret1] = 1;
  g_sData.iTurret1Shutter = 0;
  g_sData.iShutterEpi = 0;
  g_sData.iShutterDIA = 0;
  accessories = ACC_SHUTTER_EPI | ACC_SHUTTER_DIA;
  // The accessory mask of the link in use; the fixture's set has none.
  struct View : ActiveLinkView {
    uint64_t AccessoryMask() const override { return ACC_SHUTTER_EPI | ACC_SHUTTER_DIA; }
    bool FirmwareAtLeast(const QString&) const override { return true; }
    uint8_t StatusByte(int, int) const override { return 0; }
  } link;
  SetActiveLinkView(&link);

  // Every shutter closed already: nothing before or after the notice.
  Show(PageWith(2));
  Tap(W("RestButton"));
  EXPECT_TRUE(send.data.isEmpty());
  EXPECT_EQ(window.messages.last(), "ASS1000\n\nASS1002");
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitIdle);

  g_sData.iShutterEpi = 1;
  Show(PageWith(2));
  Tap(W("RestButton"));
  SetActiveLinkView(nullptr);
  EXPECT_EQ(window.messages.last(), "ASS1000\n\nASS1001\nASS1002");
  ASSERT_EQ(send.data.size(), 2);
  EXPECT_EQ(send.data[0].uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_EPI));
  EXPECT_EQ(send.data[0].iShutterEpi, 0);
  EXPECT_EQ(send.data[1].uiDataUsageMask, KA7_USAGE_MASK(KA7_DATA_BIT_SHUTTER_EPI));
  EXPECT_EQ(send.data[1].iShutterEpi, 1);
  // The guide is checked again once the body has opened them: the wizard
  // waits for its answer and then for it to settle, as after a step.
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitAnswer);
  EXPECT_TRUE(W("GhostButton")->isVisible());
  form->onCommandCompleted();
  EXPECT_EQ(form->WaitStateValue(), FormAssistWizard::kWaitSettle);
}

TEST_F(WizardFormTest, LeavingAnUnsavedCustomGuideAsksFirstEvenFromThePhonesGroupList) {
  g_iScreenType = 2;
  Open(0, QSize(684, 388));
  g_iCustomGuideMode = 3;
  Show(PageWith(3));
  Tap(W("ListButton"));
  window.answer = 0x400000;  // Cancel: the wizard stays
  Tap(W("GroupButton1"));
  EXPECT_EQ(window.messages, QStringList{"AGF_MSG_0005"});
  EXPECT_TRUE(window.transitions.isEmpty());
  EXPECT_FALSE(form->GroupScrollArea()->isVisible());
  window.answer = 0x10000;  // No: the edits go, back to the guide list
  Tap(W("ListButton"));
  Tap(W("GroupButton1"));
  ASSERT_EQ(window.transitions.size(), 1);
  EXPECT_EQ(window.transitions[0].first, 2000);
  EXPECT_EQ(g_iCustomGuideMode, 1);
}

TEST_F(WizardFormTest, ASaveThatFailsIsToldAndKeepsTheEditsUnsaved) {
  Open(0);
  g_iCustomGuideMode = 3;
  Show(PageWith(2));
  // The scenario file's place is taken by a folder: nothing can be written there.
  QDir().mkpath(GetWizardModeXmlPath());
  Tap(W("SaveButton"));
  ASSERT_EQ(window.messages.size(), 1);
  EXPECT_TRUE(window.messages[0].startsWith("AGF_MSG_0001"));
  EXPECT_EQ(g_iCustomGuideMode, 3);
  EXPECT_TRUE(W("SaveButton")->isEnabled());
  QDir().rmdir(GetWizardModeXmlPath());
  Tap(W("SaveButton"));
  EXPECT_EQ(g_iCustomGuideMode, 1);
  EXPECT_FALSE(W("SaveButton")->isEnabled());
  EXPECT_TRUE(QFile::exists(GetWizardModeXmlPath()));
}

// ---------------------------------------------------------------- layouts

TEST_F(WizardFormTest, BodyButtonsAreWideByColumns) {
  for (bool phone : {false, true}) {
    g_iScreenType = phone ? 2 : 0;
    Open(0, phone ? QSize(684, 388) : QSize(1024, 695));
    FrameView v = PageWith(2);
    v.frameCount = 4;
    v.buttonRows = 2;
    for (int i = 0; i < 4; ++i) {
      v.frameButtons[i] = Button(400 + i, QStringLiteral("Port %1").arg(i + 1));
      v.frameButtons[i].shown = 1;
    }
    Show(v);
    // The phone's page is narrower than two buttons of 248: they narrow and
    // keep a gap rather than lie on each other.
    for (int i = 1; i <= 4; ++i) {
      QWidget* b = W(QStringLiteral("BodyButton%1").arg(i));
      ASSERT_TRUE(b->isVisible());
      if (phone) {
        EXPECT_LE(b->width(), 248) << i;
      } else {
        EXPECT_EQ(b->size(), QSize(284, 48)) << i;
      }
    }
    EXPECT_LT(W("BodyButton1")->geometry().right(), W("BodyButton2")->x());
    EXPECT_EQ(W("BodyButton1")->y(), W("BodyButton2")->y());
    EXPECT_LT(W("BodyButton2")->y(), W("BodyButton3")->y());
  }
}

// The progress row counts the frames the body can carry out: a counted page
// shows its place ("2 / 5"), a page outside the count (shown by a jump or the
// editor) shows no count rather than "0 / 5"; on a phone and on a tablet.
TEST_F(WizardFormTest, TheProgressCountsOnlyCountedFrames) {
  body.modes[ACC_TURRET1] = -1;  // no filter turret: the turret frames are not counted
  body.modes[ACC_TURRET2] = -1;
  for (bool phone : {false, true}) {
    SCOPED_TRACE(phone ? "phone" : "tablet");
    g_iScreenType = phone ? 2 : 0;
    Open(0, phone ? QSize(684, 388) : QSize(1024, 695));
    const ScenarioModel* model = set.Model();
    ASSERT_NE(model, nullptr);
    int counted = -1, uncounted = -1;
    const int group = 1;
    for (int f = 0; f < model->Scenarios[0].Groups[group].Frames.size(); ++f) {
      const int n = model->GetFrameApplicableNo(0, group, f);
      if (n == 2 && counted < 0) counted = f;
      if (n == 0 && uncounted < 0) uncounted = f;
    }
    ASSERT_GE(counted, 0);
    ASSERT_GE(uncounted, 0) << "a frame of the group the body cannot carry out";
    auto progress = [&](int frame) {
      FrameView v = PageWith(4);
      v.position[1] = group;
      v.position[0] = frame;
      Show(v);
      auto* label = dynamic_cast<DesignLabel*>(W("ProgressLabel"));
      EXPECT_TRUE(label && label->isVisible());
      return label;
    };
    DesignLabel* label = progress(counted);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->stepIndex, 1);
    EXPECT_TRUE(label->texts.join(QString()).contains(QStringLiteral("2 / "))) << label->texts.join('|').toStdString();
    label = progress(uncounted);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->stepCount, 0);
    EXPECT_FALSE(label->texts.join(QString()).contains(QStringLiteral("0 / "))) << label->texts.join('|').toStdString();
    form.reset();
  }
}

TEST_F(WizardFormTest, PhoneMenuItemsStandInAColumn) {
  g_iScreenType = 2;
  Open(0, QSize(684, 388));
  Show(PageWith(3));
  EXPECT_FALSE(W("MenuHomeButton")->isVisible());
  Tap(W("MenuButton"));
  EXPECT_EQ(W("MenuRestButton")->geometry(), QRect(684 - 192, 48, 192, 48));
  EXPECT_EQ(W("MenuHomeButton")->geometry(), QRect(684 - 192, 95, 192, 48));
  EXPECT_FALSE(W("MenuCropButton")->isVisible()) << "no camera";
  // Home from the menu closes it and goes home.
  Tap(W("MenuHomeButton"));
  ASSERT_EQ(window.transitions.size(), 1);
  EXPECT_EQ(window.transitions[0], std::make_pair(0, 3000));
}

TEST_F(WizardFormTest, TheEnlargedLiveImageKeepsFourByThree) {
  host.simulated = true;
  Open(0, QSize(1000, 600));
  FrameView v = PageWith(2);
  v.live = 1;
  v.liveEffect = 1;
  Show(v);
  ASSERT_EQ(form->ImageSlots()[0].kind, 1);
  Tap(W("ImageButton1"));
  EXPECT_EQ(W("LargeImageButton")->geometry(), QRect(148, 36, 704, 528));
  EXPECT_EQ(form->OutputSize(), QSize(704, 528));
  EXPECT_TRUE(W("GhostButton")->isVisible());
  // A tap on the picture closes it (the cover's code).
  QSignalSpy codes(form.get(), &FormAssistWizard::codeReceived);
  Tap(W("LargeImageButton"));
  EXPECT_EQ(codes.first().first().toInt(), 2610);
}

TEST_F(WizardFormTest, LiveFramesOfAnotherSizeOrMarkAreDropped) {
  host.simulated = true;
  Open(0);
  FrameView v = PageWith(2);
  v.live = 1;
  v.liveEffect = 1;
  Show(v);
  auto* tile = static_cast<DesignBase*>(W("ImageButton1"));
  QPixmap small(640, 480);
  small.fill(Qt::red);
  form->ShowImage(small, 1, false);
  EXPECT_FALSE(tile->usePixmap) << "a 640 x 480 frame belongs to no page";
  QPixmap frame(1280, 960);
  frame.fill(Qt::green);
  form->ShowImage(frame, 0, false);
  EXPECT_FALSE(tile->usePixmap) << "composed with another mark";
  form->ShowImage(frame, 1, true);
  EXPECT_FALSE(tile->usePixmap) << "composed for the Bertrand lens, which is out";
  form->ShowImage(frame, 1, false);
  EXPECT_TRUE(tile->usePixmap);
  EXPECT_EQ(tile->pixmap.size(), QSize(1280, 960));
  // The guide mark's button, and its setting turned over by it.
  ASSERT_TRUE(W("LiveEffectButton")->isVisible());
  const bool before = g_appConfig.awLiveEffect;
  Tap(W("LiveEffectButton"));
  EXPECT_NE(g_appConfig.awLiveEffect, before);
  EXPECT_FALSE(host.overlays.isEmpty());
  EXPECT_TRUE(host.overlays.last());
}

TEST_F(WizardFormTest, AFloatingPictureStandsOverTheFirstTile) {
  Open(0);
  QImage wide(744, 252, QImage::Format_ARGB32);
  wide.fill(Qt::yellow);
  // A user picture: right inside the picture folder of the data folder.
  ASSERT_TRUE(QDir().mkpath(DataFolder() + "/Images"));
  const QString path = DataFolder() + "/Images/Wide.png";
  ASSERT_TRUE(wide.save(path));
  FrameView v = PageWith(2);
  v.image = QStringLiteral("missing-picture.png");
  v.floatImage = path;
  Show(v);
  QWidget* f = W("FloatImageLabel");
  ASSERT_TRUE(f->isVisible());
  EXPECT_EQ(f->size(), QSize(218, 74));
  // The same picture anywhere else is not shown.
  const QString outside = DataFolder() + "/Wide.png";
  ASSERT_TRUE(wide.save(outside));
  v.floatImage = outside;
  v.image = outside;
  Show(v);
  EXPECT_FALSE(W("FloatImageLabel")->isVisible());
  // Refused, and named without the path the page gave.
  EXPECT_EQ(static_cast<DesignBase*>(W("ImageButton1"))->GetText(), "Wide.png");
  EXPECT_FALSE(static_cast<DesignBase*>(W("ImageButton1"))->imageLoaded);
  v.image = QStringLiteral("../../") + outside;
  Show(v);
  EXPECT_EQ(static_cast<DesignBase*>(W("ImageButton1"))->GetText(), "Wide.png");
  // The enlarged tile names it alike.
  Tap(W("ImageButton1"));
  ASSERT_TRUE(W("LargeImageButton")->isVisible());
  EXPECT_EQ(static_cast<DesignBase*>(W("LargeImageButton"))->GetText(), "Wide.png");
  Tap(W("LargeImageButton"));
  v.floatImage = path;
  v.image = QStringLiteral("missing-picture.png");
  Show(v);
  // The tile's picture is not there: its name is shown instead.
  EXPECT_EQ(static_cast<DesignBase*>(W("ImageButton1"))->GetText(), "missing-picture.png");
  // A floating picture that is not there is left out.
  v.floatImage = QStringLiteral("nowhere.png");
  Show(v);
  EXPECT_FALSE(W("FloatImageLabel")->isVisible());
}

// The badge on a page's picture names the kind of unit in every language:
// it is as wide as its word needs ("インテリジェント"), stays on the picture,
// and the alert of an intelligent unit stands beside it.
TEST_F(WizardFormTest, TheUnitBadgeFitsItsWordInEveryLanguage) {
  for (const char* language : {"English", "Japanese", "Chinese"}) {
    ShippedTexts texts{QString::fromLatin1(language)};
    for (const bool phone : {false, true}) {
      g_iScreenType = phone ? 2 : 0;
      Open(0, phone ? QSize(684, 388) : QSize(1024, 695));
      for (const int kind : {0, 1, 2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << language << (phone ? " phone" : " tablet") << " kind " << kind);
        FrameView v = PageWith(2);
        v.image = QStringLiteral("Hand_Eyepieces.png");
        v.operationKind = kind;
        Show(v);
        auto* badge = static_cast<DesignBase*>(W("AutoLabel"));
        const QWidget* tile = W("ImageButton1");
        ASSERT_TRUE(badge->isVisible());
        ASSERT_FALSE(badge->GetText().isEmpty());
        EXPECT_GE(badge->textRect.width(), badge->TextWidth(badge->GetText()));
        EXPECT_TRUE(tile->geometry().contains(badge->geometry()));
        const QWidget* alert = W("ExcramationLabel");
        EXPECT_EQ(alert->isVisible(), kind == 1);
        if (kind == 1) {
          EXPECT_GT(alert->x(), badge->geometry().right());
          EXPECT_TRUE(tile->geometry().contains(alert->geometry()));
        }
      }
    }
  }
}

// A page picture that is not shown (not there, or refused) is a quiet panel
// a shade off the page, framed, with the file's name in the page's text
// colour, readable in the dark, in the light and in the custom guide's blue;
// a long name breaks within the tile.
TEST_F(WizardFormTest, APictureNotShownIsNamedOnAQuietPanel) {
  // Relative luminance and contrast ratio, as the accessibility guidelines reckon them.
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  auto contrast = [&](const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  const QString name = QStringLiteral("A_picture_with_a_name_longer_than_its_tile_is_wide.png");
  struct Look {
    const char* page;
    bool light;
    int customMode;
  };
  for (const Look& look : {Look{"dark", false, 0}, Look{"light", true, 0}, Look{"custom", false, 3}}) {
    SCOPED_TRACE(look.page);
    g_appConfig.testContentsLight = look.light;
    g_iCustomGuideMode = 0;
    Open(0);
    g_iCustomGuideMode = look.customMode;
    FrameView v = PageWith(2);
    v.image = QStringLiteral("../") + name;
    Show(v);
    auto* tile = static_cast<DesignBase*>(W(look.customMode ? "ImageButton2" : "ImageButton1"));
    ASSERT_TRUE(tile->isVisible());
    EXPECT_EQ(tile->GetText(), name);
    EXPECT_FALSE(tile->imageLoaded);
    const QColor page = AgPanelColour();
    EXPECT_GE(contrast(tile->textColor, tile->backColor), 7.0) << "readable";
    EXPECT_LE(std::abs(tile->backColor.lightness() - page.lightness()), 32) << "a shade off the page";
    EXPECT_GT(tile->borderWidth, 0) << "framed";
    EXPECT_TRUE(tile->textFlags & Qt::TextWrapAnywhere);
    EXPECT_TRUE(tile->rect().contains(tile->textRect));
    // Enlarged (outside the guide editor, where a tap chooses the picture), it keeps the look.
    if (look.customMode) continue;
    Tap(tile);
    auto* large = static_cast<DesignBase*>(W("LargeImageButton"));
    ASSERT_TRUE(large->isVisible());
    EXPECT_EQ(large->GetText(), name);
    EXPECT_EQ(large->backColor, tile->backColor);
    EXPECT_EQ(large->textColor, tile->textColor);
    EXPECT_GT(large->borderWidth, 0);
    Tap(large);
  }
  g_iCustomGuideMode = 0;
}

// The light-source page of the fluorescence guide names its picture; when the
// picture is not there, or lies where a scenario may not take it from, its
// four choices still stand apart on the page and each one is taken by a tap.
TEST_F(WizardFormTest, ChoicesOfAPictureThatIsNotThereStandApartAndEachCanBeTapped) {
  Open(3);
  const QString outside = DataFolder() + "/Led_Unit.png";  // not in the user's picture folder
  QImage picture(1100, 700, QImage::Format_ARGB32);
  picture.fill(Qt::gray);
  ASSERT_TRUE(picture.save(outside));
  for (const QString& name : {QStringLiteral("Led_Unit_missing.png"), outside}) {
    FrameView v = PageWith(2);
    v.dioramaImage = name;
    v.frameCount = 4;
    v.buttonRows = 2;
    for (int i = 0; i < 4; ++i) {
      ButtonSlot& b = v.frameButtons[i];
      b = Button(400 + i, QStringLiteral("LED%1").arg(i + 1));
      b.label2 = QStringLiteral("%1 nm").arg(385 + 85 * i);
      b.kind = 2;
      // The places on the shipped picture, with their leader lines.
      b.rect = QRect(140 + 240 * i, 380, 200, 150);
      b.StartX = 240 + 240 * i;
      b.StartY = 290;
      b.DioramaOut = 4;
    }
    Show(v);
    QList<QRect> places;
    for (int i = 0; i < 4; ++i) {
      DesignBase* b = W(QStringLiteral("DioramaButton%1").arg(i + 1));
      ASSERT_TRUE(b && b->isVisible() && b->isEnabled()) << name.toStdString() << " " << i;
      EXPECT_TRUE(form->rect().contains(b->geometry())) << name.toStdString() << " " << i;
      for (const QRect& other : places) EXPECT_FALSE(other.intersects(b->geometry())) << name.toStdString() << " " << i;
      places << b->geometry();
    }
    for (int i = 0; i < 4; ++i) {
      QSignalSpy codes(form.get(), &FormAssistWizard::codeReceived);
      // The tap lands where a person sees the button: on top of everything else.
      DesignBase* b = W(QStringLiteral("DioramaButton%1").arg(i + 1));
      ASSERT_EQ(form->childAt(b->geometry().center()), b) << name.toStdString() << " " << i;
      Tap(b);
      ASSERT_EQ(codes.size(), 1) << name.toStdString() << " " << i;
      EXPECT_EQ(codes[0][0].toInt(), 2220 + i);
      Show(v);
    }
  }
}

// The fluorescence guide's first page offers the epi modules, whose names
// both tiers may share. The tablet draws each beside its tier's picture; on
// a phone, with no picture, each button says its tier and place as well, and
// the lower module's button chooses the lower module.
TEST_F(WizardFormTest, EachModuleButtonOfAPhoneSaysItsTier) {
  EnglishTexts english;
  body.illuminatorTiers = 3;
  for (int i : {0, 3}) {
    body.illuminatorMounted[i] = true;
    body.illuminatorNames[i] = QStringLiteral("FL");
  }
  g_iScreenType = 2;
  Open(3, QSize(684, 388));
  ASSERT_EQ(g_sWizardView.position[0], 0);
  DesignBase* upper = W(QStringLiteral("ConditionButton1"));
  DesignBase* lower = W(QStringLiteral("ConditionButton4"));
  ASSERT_TRUE(upper && upper->isVisible() && upper->isEnabled());
  ASSERT_TRUE(lower && lower->isVisible() && lower->isEnabled());
  EXPECT_EQ(upper->texts, (QStringList{QStringLiteral("FL"), QStringLiteral("Upper tier 1")}));
  EXPECT_EQ(lower->texts, (QStringList{QStringLiteral("FL"), QStringLiteral("Lower tier 1")}));
  EXPECT_GE(lower->height() / 2, lower->fontPixelSize + 4) << "both lines have room";
  Tap(lower);
  EXPECT_EQ(g_pAutoMode->AttachmentChoice, 3);
}

TEST_F(WizardFormTest, TheSummaryShowsEachCaptionOnceWithinItsButtons) {
  EnglishTexts english;
  for (bool phone : {false, true}) {
    g_iScreenType = phone ? 2 : 0;
    Open(0, phone ? QSize(684, 388) : QSize(1024, 695));
    set.SetAutoOperation(0);
    // The objective, the port, then the summary of both.
    for (int page = 0; page < 2; ++page) {
      DesignBase* choice = nullptr;
      for (const char* family : {"BodyButton1", "DioramaButton1", "ConditionButton1"})
        if (DesignBase* b = W(family); b && b->isVisible() && b->isEnabled()) choice = b;
      ASSERT_NE(choice, nullptr) << "page " << page;
      Tap(choice);
    }
    ASSERT_EQ(g_sWizardView.buttonType, 44) << "the summary";
    // The bright-field guide chooses one objective: the summary has no empty
    // row for an objective for adjustment.
    int shown = 0;
    for (int i = 1; i <= 3; ++i) {
      DesignBase* b = W(QStringLiteral("BodyButton%1").arg(i));
      if (!b || !b->isVisible()) continue;
      ++shown;
      const QStringList& texts = b->texts;
      ASSERT_GE(texts.size(), 2) << i;
      for (int k = 1; k < texts.size(); ++k)
        EXPECT_NE(texts[k].trimmed(), texts[k - 1].trimmed()) << "button " << i << ": " << texts.join(" / ").toStdString();
      // Every line has at least its font's height.
      EXPECT_GE(b->height() / texts.size(), b->fontPixelSize + 4) << "button " << i << " of " << b->height() << " px";
      EXPECT_TRUE(QRect(QPoint(0, 0), form->size()).contains(b->geometry())) << i;
      EXPECT_FALSE(texts.join(QLatin1Char(' ')).contains(QStringLiteral("for adjustment"))) << i;
    }
    EXPECT_EQ(shown, 2);
  }
}

// The choices so far stand in the title bar (tablet) and atop the group list
// (phone). A guide that chooses its filter cube before the objective shows
// the cube alone: on the title bar's middle line, not a line below it.
TEST_F(WizardFormTest, TheChoicesSoFarStandOnTheTitleBarWithoutAnEmptyLine) {
  const struct {
    bool objective;
    const char* tablet;
    const char* phone;
  } cases[] = {{false, "FITC-S", "FITC-S"}, {true, "10x\nFITC-S", "10x,FITC-S"}};
  for (const auto& c : cases) {
    for (bool phone : {false, true}) {
      SCOPED_TRACE(std::string(phone ? "phone, " : "tablet, ") + (c.objective ? "objective" : "no objective"));
      g_iScreenType = phone ? 2 : 0;
      Open(3, phone ? QSize(684, 388) : QSize(1024, 695));
      g_pAutoMode->Snapshot.MetaData.iControlMode[kCtlTurretPlacement] = 1;
      g_pAutoMode->Snapshot.TurretNames.names[1] = QStringLiteral("FITC-S");
      g_pAutoMode->Snapshot.ObjectiveMagTexts[1] = QStringLiteral("10x");
      g_pAutoMode->AttachmentChoice = 0;
      g_pAutoMode->FilterCubeChoice = 1;
      g_pAutoMode->ObjectiveChoices.clear();
      if (c.objective) g_pAutoMode->ObjectiveChoices << 1;
      Show(PageWith(3));
      if (!phone) {
        DesignBase* condition = W(QStringLiteral("ConditionLabel"));
        ASSERT_TRUE(condition && condition->isVisible());
        EXPECT_EQ(condition->GetText(), QString::fromUtf8(c.tablet));
        EXPECT_EQ(condition->textFlags & Qt::AlignVCenter, Qt::AlignVCenter);
        EXPECT_EQ(condition->height(), W(QStringLiteral("TitleLabel"))->height()) << "centred as the title is";
        continue;
      }
      Tap(W(QStringLiteral("ListButton")));
      DesignBase* first = W(QStringLiteral("GroupButton1"));
      ASSERT_TRUE(first && first->isVisible());
      EXPECT_EQ(first->texts, (QStringList{QStringLiteral("Guide 3"), QString::fromUtf8(c.phone)}));
    }
  }
}

// The last page naming what is still to do takes the lines it needs, and its
// Auto stands under them, on both screens.
TEST_F(WizardFormTest, ALongMessageIsNotCutAndItsAutoStandsUnderIt) {
  for (bool phone : {false, true}) {
    SCOPED_TRACE(phone ? "phone" : "tablet");
    g_iScreenType = phone ? 2 : 0;
    Open(0, phone ? QSize(684, 388) : QSize(1024, 695));
    FrameView v = PageWith(2);
    v.message = QStringLiteral(
        "Not ready yet. Set these first:\nFilter Turret 2: turn it to OPEN. (Auto)\n"
        "DIC Slider: take it out of the light path. (by hand)\nAnalyzer Slot: take it out of the light path. (by hand)\n"
        "Tap Auto to set the units marked (Auto).");
    v.extendCode = 3;
    v.extendText = QStringLiteral("Auto");
    Show(v);
    DesignBase* label = W(QStringLiteral("GuideLabel"));
    DesignBase* autoButton = W(QStringLiteral("ExtendButton"));
    ASSERT_TRUE(label && label->isVisible() && autoButton && autoButton->isVisible());
    QFont font;
    SetSkinPixelSize(font, label->fontPixelSize);
    font.setWeight(label->bold ? QFont::Bold : QFont::Normal);
    const QRect need = QFontMetrics(font).boundingRect(QRect(0, 0, label->width(), 2000),
                                                        Qt::AlignLeft | Qt::TextWordWrap, v.message);
    EXPECT_GE(label->height(), need.height()) << "five lines";
    EXPECT_GE(autoButton->geometry().top(), label->geometry().bottom()) << "Auto under the message";
  }
}

TEST_F(WizardFormTest, TheStartCircleShowsItsPlayMarkWithoutALabelOverIt) {
  for (bool phone : {false, true}) {
    g_iScreenType = phone ? 2 : 0;
    Open(0, phone ? QSize(684, 388) : QSize(1024, 695));
    FrameView v = PageWith(2);
    v.navigationCount = 2;
    v.navigationButtons[0] = Button(501, "Back");
    v.navigationButtons[0].icon = QStringLiteral("back.png");
    v.navigationButtons[1] = Button(502, "Start");
    v.navigationButtons[1].kind = 3;
    Show(v);
    DesignBase* start = W("CircleButton2");
    ASSERT_TRUE(start->isVisible());
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(start->GetText().isEmpty()) << start->GetText().toStdString();
    QSignalSpy codes(form.get(), &FormAssistWizard::codeReceived);
    Tap(start);
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes[0][0].toInt(), 2411);
  }
}

TEST_F(WizardFormTest, TheDyeChoiceFillsTheGraphAndItsButtons) {
  Open(3);
  FrameView v = PageWith(2);
  v.dyeFrameKind = 1;
  v.dye.set = 1;
  Show(v);
  ASSERT_TRUE(form->Graph()->isVisible());
  ASSERT_TRUE(W("GraphButton1")->isVisible());
  // The first dye of the list is chosen; its label is its file name cut at 8.
  const GraphComboEntry& first = form->DyeEntries().first();
  EXPECT_EQ(g_sWizardView.dye.fileName, first.file);
  EXPECT_EQ(g_sWizardView.dye.name, wizard::ShortDyeLabel(first.file));
  // Category "Molecular Probes", letter "D", the DAPI entry.
  const int category = form->DyeChoices(0).indexOf("Molecular Probes");
  ASSERT_GE(category, 0);
  Tap(W("GraphButton1"));
  ASSERT_TRUE(form->DyeListDialog()->isVisible());
  form->DyeListDialog()->SetCheckedOnly(category);
  form->popupButtonClicked(1);
  const int letter = form->DyeChoices(1).indexOf("D");
  ASSERT_GE(letter, 0);
  Tap(W("GraphButton2"));
  form->DyeListDialog()->SetCheckedOnly(letter);
  form->popupButtonClicked(1);
  const int dapi = form->DyeChoices(2).indexOf("DAPI-DNA");
  ASSERT_GE(dapi, 0) << form->DyeChoices(2).join(",").toStdString();
  Tap(W("GraphButton3"));
  form->DyeListDialog()->SetCheckedOnly(dapi);
  form->popupButtonClicked(1);
  EXPECT_EQ(g_sWizardView.dye.fileName, "DAPI-DNA.txt");
  EXPECT_EQ(g_sWizardView.dye.name, "DAPI-DNA...");
  EXPECT_EQ(static_cast<DesignBase*>(W("GraphLabel"))->GetText(), "DAPI-DNA");
  EXPECT_EQ(form->Graph()->View().dye.fileName, "DAPI-DNA.txt");
}

// ---------------------------------------------------------------- AutoShot

TEST_F(WizardFormTest, TheGuideWalkSavesEveryPageWithItsText) {
  SetGuideAutoShotLevel(1);
  g_appConfig.autoShotInterval = 0;
  Open(0, QSize(1024, 695), ShutterScenario());
  EXPECT_TRUE(send.data.isEmpty()) << "a walk sends nothing";
  ASSERT_EQ(form->AutoShotStateValue(), FormAssistWizard::kAutoShotGuide);
  ASSERT_EQ(timers->started.last(), std::make_pair(int(WizardTimers::kAutoShot), 1));
  timers->Advance(1);
  timers->Advance(1);
  ASSERT_GE(host.shots.size(), 2);
  EXPECT_TRUE(host.shots[0].endsWith("/AutoShot_Guide/BF_1_001.png")) << host.shots[0].toStdString();
  EXPECT_TRUE(host.shots[1].endsWith("/AutoShot_Guide/BF_1_002.png"));
  QFile text(QFileInfo(host.shots[0]).path() + "/BF.txt");
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = text.readAll().split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith("1_001\t"));
  EXPECT_TRUE(lines[1].startsWith("1_002\t"));
  // The walk ends at the last page and goes back to the guide list.
  for (int i = 0; i < 10 && window.transitions.isEmpty(); ++i) timers->Advance(1);
  ASSERT_FALSE(window.transitions.isEmpty());
  EXPECT_EQ(window.transitions.last().first, 2000);
  EXPECT_EQ(form->AutoShotStateValue(), FormAssistWizard::kAutoShotOff);
}

namespace {

// One live page with the camera's picture.
QString WriteLiveScenario(const QString& folder) {
  ScenarioModel model;
  model.Scenarios = QList<ScenarioRoot>(ScenarioModel::kSlots);
  model.ObservationNames = {ObservationNameEntry{"BrightField", 0, "XOB0001", 1, 1}};
  model.Scenarios[0].BlockLangIds = {"XBB0001"};
  model.Scenarios[0].BlockObjectKeys = {1};
  model.Scenarios[0].BlockLightPathKeys = {1};
  WizardFrame live = wizardtest::Frame(0);
  live.Live = 1;
  model.Scenarios[0].Groups = {WizardGroup{0, "Group1", {live, wizardtest::Frame(0, 0, true)}}};
  const QString file = folder + "/live.xml";
  return CAutoDomParser::WriteXML(model, file) ? file : QString();
}

}  // namespace

// The crop dialog edits the rectangle of the lens state the body reports:
// OK keeps the edit there and leaves the other one alone, Cancel keeps both,
// and either button sends both to the body, except offline and on the manual
// body. While it is open the live image has no guide mark.
TEST_F(WizardFormTest, TheCropDialogKeepsTheRectangleOfTheLensStateAndSendsIt) {
  struct Case {
    bool bertrand;
    int button;  // 0 Cancel, 1 OK
    bool offline;
    int body;
    bool sends;
    bool refused = false;
  };
  const Case cases[] = {
      {false, 1, false, 0, true}, {true, 1, false, 0, true},  {true, 0, false, 0, true},
      {false, 1, true, 0, false}, {false, 1, false, 2, false}, {false, 1, false, 0, true, true},
      {true, 1, false, 0, true, true},
  };
  const QString file = WriteLiveScenario(DataFolder());
  ASSERT_FALSE(file.isEmpty());
  const QRect normal(0, 0, 1280, 960), lens(320, 240, 640, 480), edited(10, 20, 320, 240);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bertrand " << c.bertrand << " button " << c.button << " offline " << c.offline
                                    << " body " << c.body << " refused " << c.refused);
    send.end = c.refused ? SendEnd::Refused() : SendEnd::Answered();
    host = wizardtest::RecordingHost{};
    host.open = true;
    send.dedicated.clear();
    g_sData.iBertrandLens = c.bertrand ? 1 : 0;
    g_sDedicated.rCrop = normal;
    g_sDedicated.rCropBertrand = lens;
    g_bOffline = c.offline;
    g_iBodyModel = c.body;
    Open(0, QSize(1024, 695), file);
    ASSERT_EQ(g_sWizardView.live, 1);
    wizardtest::Tap(form->Manage().find(QStringLiteral("CropButton")));
    auto* crop = qobject_cast<DialogCrop*>(form->CropDialog());
    ASSERT_NE(crop, nullptr);
    ASSERT_TRUE(crop->isVisible());
    EXPECT_EQ(crop->bertrand, c.bertrand);
    EXPECT_EQ(form->CurrentLiveEffect(false), -1);
    EXPECT_FALSE(form->IsBertrandView());
    EXPECT_GE(host.outputRectClears, 1) << "the dialog shows the whole frame";
    crop->cropRect = edited;
    TapDesign(crop, crop->design.find(QStringLiteral("Button%1").arg(c.button)));
    EXPECT_FALSE(crop->isVisible());
    // The end is heard in a later turn of the event loop.
    bool heard = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&heard] { heard = true; }, Qt::QueuedConnection);
    QElapsedTimer bound;
    bound.start();
    while (!heard && bound.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(heard);
    const bool ok = c.button == 1 && !c.refused;
    EXPECT_EQ(g_sDedicated.rCrop, ok && !c.bertrand ? edited : normal);
    EXPECT_EQ(g_sDedicated.rCropBertrand, ok && c.bertrand ? edited : lens);
    EXPECT_GE(host.outputSizeUpdates, 1);
    ASSERT_EQ(send.dedicated.size(), c.sends ? 1 : 0);
    if (c.sends) {
      EXPECT_EQ(send.dedicated[0].uiDedicatedUsageMask, QMC_DEDICATED_MASK_CROP);
      const bool chose = c.button == 1;
      EXPECT_EQ(send.dedicated[0].rCrop, chose && !c.bertrand ? edited : normal);
      EXPECT_EQ(send.dedicated[0].rCropBertrand, chose && c.bertrand ? edited : lens);
    }
    EXPECT_TRUE(!host.overlays.isEmpty() && host.overlays.last()) << "the page's mark comes back";
  }
  g_bOffline = false;
  g_iBodyModel = 0;
  g_sData.iBertrandLens = 0;
}

// The main window's close of the popups hides an open crop dialog and gives
// the live image its mark again; the page is not rebuilt.
TEST_F(WizardFormTest, ClosingThePopupsHidesTheCropDialogAndRestoresTheMark) {
  const QString file = WriteLiveScenario(DataFolder());
  host.open = true;
  Open(0, QSize(1024, 695), file);
  wizardtest::Tap(form->Manage().find(QStringLiteral("CropButton")));
  ASSERT_TRUE(form->CropDialog()->isVisible());
  host.overlays.clear();
  form->HidePopups();
  EXPECT_FALSE(form->CropDialog()->isVisible());
  EXPECT_EQ(host.overlays, QList<bool>{true});
  EXPECT_TRUE(send.dedicated.isEmpty()) << "nothing is applied";
}

// A phone's top view gives its message one line; a message longer than the
// line wraps and stays whole above the choices, a short one keeps its line.
// The first page of the phase-contrast guide on the tablets: a message
// longer than the line wraps over the lines it needs, whole and centred,
// and the choices move down under it; a short one stays on its one line.
TEST_F(WizardFormTest, ATabletTopViewWrapsALongMessageAboveTheChoices) {
  const QString shortText = QStringLiteral("Select the objective you will observe with.");
  const QString longText = QStringLiteral(
      "Select the phase contrast objective you will observe with. Only objectives whose phase ring the condenser "
      "can match are offered.");
  int wrapped = 0;
  for (const int type : {0, 1}) {
    SCOPED_TRACE(type == 0 ? "4:3" : "16:10");
    g_iScreenType = type;
    const QSize size = type == 0 ? QSize(1024, 768) : QSize(1280, 800);
    Open(1, size);
    int oneLine = 0;
    for (const QString& message : {shortText, longText}) {
      SCOPED_TRACE(message.toStdString());
      Show(TopViewWithChoices(message, 4));
      ASSERT_TRUE(AgIsTopButtonView());
      DesignBase* guide = W("GuideLabel");
      ASSERT_TRUE(guide && guide->isVisible());
      QFont font;
      SetSkinPixelSize(font, guide->fontPixelSize);
      font.setWeight(guide->bold ? QFont::Bold : QFont::Normal);
      const QFontMetrics metrics(font);
      // The text as the label draws it, in its own rectangle and with its own flags.
      const QRect drawn = metrics.boundingRect(QRect(0, 0, guide->width(), 1000), guide->textFlags, message);
      EXPECT_LE(drawn.width(), guide->width()) << "cut at both ends";
      EXPECT_LE(drawn.height(), guide->height()) << "cut at top and bottom";
      EXPECT_GE(guide->x(), 0);
      EXPECT_LE(guide->geometry().right(), size.width());
      if (message == shortText) {
        oneLine = guide->height();
        EXPECT_FALSE(guide->textFlags & Qt::TextWordWrap);
      } else if (metrics.horizontalAdvance(message) > guide->width()) {
        ++wrapped;
        EXPECT_GT(guide->height(), oneLine) << "the long message takes more than one line here";
      }
      for (int i = 1; i <= 4; ++i) {
        QWidget* b = W(QStringLiteral("ConditionButton%1").arg(i));
        ASSERT_TRUE(b && b->isVisible()) << i;
        EXPECT_GT(b->y(), guide->geometry().bottom()) << i;
        EXPECT_LE(b->geometry().bottom(), size.height()) << i;
      }
    }
    form.reset();
  }
  EXPECT_GE(wrapped, 1) << "the 4:3 tablet has no room for it on one line";
}

// A help route of two pages: the second keeps the route's progress bar, as
// the first has it, in both layouts; the pages are reached by their buttons.
TEST_F(WizardFormTest, EveryPageOfAHelpRouteKeepsItsProgressBar) {
  for (const bool phone : {false, true}) {
    SCOPED_TRACE(phone ? "phone" : "tablet");
    g_iScreenType = phone ? 2 : 0;
    Open(0, phone ? QSize(684, 388) : QSize(1024, 695));
    set.SetAutoOperation(0);
    // A page of the guide whose help has two pages.
    const ScenarioModel* model = set.Model();
    ASSERT_NE(model, nullptr);
    int group = -1, frame = -1;
    for (int g = 0; g < model->Scenarios[0].Groups.size() && frame < 0; ++g)
      for (int f = 0; f < model->Scenarios[0].Groups[g].Frames.size() && frame < 0; ++f) {
        const int hint = model->Scenarios[0].Groups[g].Frames[f].Hint;
        if (hint != 0 && model->GetHintFrameCount(hint % 1000) == 2) group = g, frame = f;
      }
    ASSERT_GE(frame, 0);
    FrameView v = g_sWizardView;
    v.position[1] = group;
    v.position[0] = frame;
    g_sWizardView = v;
    form->Refresh(-1);
    ASSERT_EQ(g_sWizardView.tipsCount, 1);
    auto bar = [&](int page) {
      SCOPED_TRACE(testing::Message() << "help page " << page + 1);
      EXPECT_GE(g_sWizardView.position[5], 0);
      EXPECT_EQ(g_sWizardView.position[4], page);
      auto* label = dynamic_cast<DesignLabel*>(W("ProgressLabel"));
      ASSERT_TRUE(label && label->isVisible());
      EXPECT_GE(label->stepCount, 1);
      EXPECT_TRUE(label->texts.join(QString()).contains(QStringLiteral("Help")) || phone)
          << label->texts.join('|').toStdString();
    };
    Tap(W("HelpButton1"));
    bar(0);
    DesignBase* next = W("ProgressButton2");
    ASSERT_TRUE(next && next->isVisible() && next->isEnabled());
    Tap(next);
    bar(1);
    form.reset();
  }
}

TEST_F(WizardFormTest, APhoneTopViewKeepsALongMessageWholeAboveTheChoices) {
  g_iScreenType = 2;
  Open(0, QSize(684, 388));
  const struct {
    const char* message;
    bool oneLine;
  } cases[] = {
      {"Select the objective you will observe with.", true},
      {"Select the objective you will focus and adjust with. A 10x or 20x objective is easier to focus "
       "with than a higher magnification.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const FrameView v = TopViewWithChoices(QString::fromLatin1(c.message), 6);
    Show(v);
    ASSERT_TRUE(AgIsTopButtonView());
    DesignBase* guide = W("GuideLabel");
    ASSERT_TRUE(guide && guide->isVisible());
    QFont font;
    font.setPixelSize(14);
    font.setBold(guide->bold);
    const QFontMetrics metrics(font);
    const QRect need =
        metrics.boundingRect(QRect(0, 0, guide->width(), 1000), Qt::AlignCenter | Qt::TextWordWrap, v.message);
    EXPECT_LE(need.height(), guide->height());
    EXPECT_LE(guide->geometry().right(), 684);
    if (c.oneLine) {
      EXPECT_EQ(guide->height(), 20);
    }
    for (int i = 1; i <= 6; ++i) {
      QWidget* b = W(QStringLiteral("ConditionButton%1").arg(i));
      ASSERT_TRUE(b && b->isVisible()) << i;
      EXPECT_GT(b->y(), guide->geometry().bottom()) << i;
      EXPECT_LE(b->geometry().bottom(), 388) << i;
    }
  }
}

// A guide walked in the running program on the simulated body, through the
// driver library, the server and the simulator: each step's change request
// goes out through the main window, and the step is complete once the body's
// answer shows the state the frame asks for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "AccessoryMask.h"
#include "ActiveLink.h"
#include "CAutoDomParser.h"
#include "ControlByAccessory.h"
#include "MainWindow.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "ScenarioSet.h"
#include "SimulatedBodyHome.h"
#include "Startup.h"
#include "UnexpectedModalRunner.h"
#include "WidgetMicroscopeBase.h"

namespace {

WizardFrame Frame(int rule, int status = 0, bool end = false) {
  WizardFrame f;
  f.HW_Rule1 = rule;
  f.AfterSeq = end ? 0 : rule;
  f.Status = status;
  f.End = end ? 1 : 0;
  f.KeyFrame = 1;
  return f;
}

TEST(GuideOnTheSimulatedBody, EachStepsRequestReachesTheBodyAndTheStepCompletes) {
  QTemporaryDir home;
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, "k7guide"));
  char arg0[] = "Ka7Control";
  char* args[] = {arg0, nullptr};
  UnexpectedModalRunner noModalBox;
  ASSERT_EQ(ApplicationInit(1, args), 0);
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    WidgetMicroscopeBase* link = window.ActiveLink();
    ASSERT_TRUE(WaitFor(60000, [&] { return link && link->m_state == ebmConnected; }));
    ASSERT_TRUE(WaitForLinkSettled(window)) << "the connection sequence's queue is answered";
    ASSERT_EQ(GetControlByAccessory(ACC_SHUTTER_DIA), 1) << "the simulated body drives its DIA shutter";
    ASSERT_EQ(GetControlByAccessory(ACC_NOSEPIECE), 1) << "and its nosepiece";

    // The guide: toggle the DIA shutter, put it back, turn the nosepiece to
    // the next position; written to a file and loaded as the program does.
    const int shutter = g_sData.iShutterDIA;
    const int positions = std::max(2, g_sMetaData.iPosRange[kRangeNosepiece][1]);
    const int target = g_sData.iNosepiece % positions;  // index of the next position
    ScenarioModel model;
    model.Scenarios = QList<ScenarioRoot>(ScenarioModel::kSlots);
    model.ObservationNames = {ObservationNameEntry{"BrightField", 0, "XOB0001", 1, 1}};
    model.Scenarios[0].BlockLangIds = {"XBB0001"};
    model.Scenarios[0].BlockObjectKeys = {1};
    model.Scenarios[0].BlockLightPathKeys = {1};
    model.Scenarios[0].Groups = {
        WizardGroup{0, "Group1", {Frame(1064, shutter == 1 ? 0 : 1), Frame(1064, shutter), Frame(1008), Frame(0, 0, true)}}};
    const QString file = home.path() + "/guide.xml";
    ASSERT_TRUE(CAutoDomParser::WriteXML(model, file));
    ScenarioSet set;
    ASSERT_TRUE(set.ReloadModel(0, file));
    auto refresh = [&] { set.ForEachSlot(ActiveAccessoryMask(), g_sMetaData, g_sData); };
    refresh();
    CAutoMode* engine = set.Slot(0);
    engine->ObjectiveChoices = {target};

    auto holds = [&](int frame) {
      refresh();
      WizardFrame f;
      set.Model()->GetFrame(0, 0, frame, f);
      uint8_t mismatch = 0;
      int control = -1;
      return engine->EvalHwRule(f, 1, mismatch, control);
    };
    struct Step {
      int code;
      int request;  // frame whose request the step sends, -1 none
    };
    FrameView view;
    const Step steps[] = {{-1, 0}, {506, -1}, {506, 1}, {506, 2}};
    for (const Step& s : steps) {
      FrameView next;
      QmcData request;
      engine->StepMain(view, s.code, next, request);
      view = next;
      if (s.request < 0) {
        EXPECT_EQ(request.uiDataUsageMask, 0u) << "code " << s.code;
        continue;
      }
      EXPECT_FALSE(holds(s.request)) << "frame " << s.request << " is not done before its request";
      ASSERT_GT(SendGuideRequest(request), 0) << "frame " << s.request;
      EXPECT_TRUE(WaitFor(15000, [&] { return holds(s.request); })) << "frame " << s.request << " done on the body";
    }
    EXPECT_EQ(view.position[0], 3) << "the walk ends on the last frame";
    EXPECT_EQ(g_sData.iShutterDIA, shutter);
    EXPECT_EQ(g_sData.iNosepiece, target + 1);
    window.close();
    ApplicationShutdown();
    g_pMainWindow = nullptr;
  }
  DeliverLeftoverEvents();
}

}  // namespace

// The guide wizard in the running program on the simulated body: the home
// pad's "Assist Guide" opens the guide list, a tap on a guide opens the
// wizard, and a user walks each guide of the shipped scenario file to its last
// page by tapping the page's own buttons, and by moving on the body itself
// the units the body only reports (the Bertrand lens, the analyzer slot).
// Every step that asks the body for a change waits for the body's answer,
// and the next page stands on a body whose state matches what the page asks for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QSet>

#include <cstring>

#include "CAutoMode.h"
#include "DesignWidgets.h"
#include "FormAssistGuide.h"
#include "FormAssistWizard.h"
#include "FormRemocon.h"
#include "GuideState.h"
#include "MainWindow.h"
#include "QmcRecords.h"
#include "ScenarioModel.h"
#include "ScenarioSet.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"
#include "TapDesign.h"
#include "UnexpectedModalRunner.h"
#include "WidgetMicroscopeBase.h"
#include "WizardWalk.h"

namespace {

namespace lv = ka7::sim::lv;

// The units a user moves by hand and the body only reports: the rule of the
// page that asks for one, and the unit's field in the body's live state.
struct HandUnit {
  int rule;
  int liveOffset;
};
constexpr HandUnit kHandUnits[] = {
    {1035, lv::st::BertrandLens},
    {1059, lv::st::Analyzer_Slot},
    {1034, lv::st::DicPolarizer},
};

// A hand on the simulated body: its live state saved to the temporary state
// file (command FFFF with 1), one unit's field changed there, the file read
// back (FFFF with 0), as the simulator's own window changes a unit.
::testing::AssertionResult MoveByHand(MainWindow& window, int liveOffset, int32_t value) {
  WidgetMicroscopeBase* link = window.ActiveLink();
  if (!link) return ::testing::AssertionFailure() << "no link";
  const QString path = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Ka7Simulator.bin");
  QFile::remove(path);
  if (link->SendCommandText(QStringLiteral("FFFF,1"), false) == 0)
    return ::testing::AssertionFailure() << "the state save was not sent";
  if (!WaitFor(5000, [&] { return QFileInfo(path).size() == qint64(ka7::sim::kTempStateSize); }))
    return ::testing::AssertionFailure() << "no state file";
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite)) return ::testing::AssertionFailure() << "cannot open the state file";
  QByteArray state = file.readAll();
  std::memcpy(state.data() + liveOffset, &value, sizeof value);
  file.seek(0);
  file.write(state);
  file.close();
  if (link->SendCommandText(QStringLiteral("FFFF,0"), false) == 0)
    return ::testing::AssertionFailure() << "the state load was not sent";
  return ::testing::AssertionSuccess();
}

// The sample body of the simulator, or the same body set up for modulation
// contrast: the Vrex polarizer (a manual one, in place of the intelligent DIC
// polarizer), a Vrex module for 20x in the condenser's fourth place, and in
// the nosepiece's third and fourth places the catalogue's Vrex 20x and a 40x
// of the user's own (not in the catalogue: its optics come from the body)
// that serves IMSI besides phase contrast and DIC.
enum class Body { Sample, Vrex };

bool VrexBody(const QTemporaryDir&) {
  return WriteSampleBodySettings(11, [](ka7::sim::CKa7SimData& s) {
    namespace img = ka7::sim::img;
    SetSimulatedEquipment(s, 2, "PLZ10130");
    s.SetLive(lv::acc::DicPolarizer, 0);
    s.SetImgText(img::CondenserNames + img::NameSlot * 3, img::NameSlot, "VR20x\\e,VR20x\\e");
    s.SetImgText(img::ObjectiveNames + img::NameSlot * 2, img::NameSlot, "VRX12000,20,0.5,2,PlanFluor,2.10,Dry,Vrex,1");
    s.SetImgText(img::ObjectiveNames2 + img::NameSlot * 2, img::NameSlot, "0,19,,,,,,,0,20x");
    s.SetImgText(img::ObjectiveNames + img::NameSlot * 3, img::NameSlot, "PFI14000,40,0.75,2,PlanFluor,0.66,Dry,IMSI,1");
    s.SetImgText(img::ObjectiveNames2 + img::NameSlot * 3, img::NameSlot, "0,47,Ph2,,N2,DP40,NR,DP40HR,0,");
  });
}

struct WalkCase {
  int slot;
  const char* name;
  Body body;
};
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

const WalkCase kWalks[] = {
    {0, "BrightField", Body::Sample},    {1, "PhaseContrast", Body::Sample},  {2, "DIC", Body::Sample},
    {3, "Fluorescence", Body::Sample},   {4, "Vrex", Body::Vrex},             {5, "IMSI", Body::Vrex},
    {6, "KohlerIllumination", Body::Sample}, {7, "PhaseRing", Body::Sample}, {8, "DICOrientation", Body::Sample},
    {9, "VrexAdjustment", Body::Vrex},
};

// Each guide of the shipped scenario file, in a program of its own.
class GuideWizardOnTheSimulatedBody : public ::testing::TestWithParam<WalkCase> {};

TEST_P(GuideWizardOnTheSimulatedBody, TheGuideIsWalkedToItsLastPage) {
  const int slot = GetParam().slot;
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  const QByteArray tag = "k7wiz" + QByteArray::number(slot) + "_";
  ProgramOnSimulatedBody program(tag.constData(), GetParam().body == Body::Vrex ? VrexBody : nullptr);
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();

  // The home pad's "Assist Guide", then the guide of the list.
  TapDesign(pad, pad->manage.find(QStringLiteral("AssistGuideButton")));
  ASSERT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 2000; }));
  auto* guide = qobject_cast<FormAssistGuide*>(window.FormWidget(2000));
  ASSERT_NE(guide, nullptr);
  DesignBase* button = guide->Manage().find(QStringLiteral("Observation%1").arg(slot + 1));
  ASSERT_NE(button, nullptr);
  QString reason;
  if (ScenarioSet* set = GuideScenarios()) set->CheckObservationAvailable(slot, reason);
  ASSERT_TRUE(button->isVisible() && button->isEnabled())
      << "the simulated body can serve guide " << slot << ": " << reason.toStdString();
  if (auto* list = guide->findChild<QScrollArea*>()) list->ensureWidgetVisible(button);
  TapDesign(guide, button);
  ASSERT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 3000; })) << "the guide opens the wizard";
  auto* wizard = qobject_cast<FormAssistWizard*>(window.FormWidget(3000));
  ASSERT_NE(wizard, nullptr);
  ASSERT_EQ(g_iGuideIndex, slot);
  ASSERT_NE(g_pAutoMode, nullptr);
  ScenarioSet* scenarios = GuideScenarios();
  ASSERT_NE(scenarios, nullptr);
  const ScenarioModel* model = scenarios->Model();
  ASSERT_NE(model, nullptr);

  const int lastGroup = int(model->Scenarios[slot].Groups.size()) - 1;
  int requests = 0;
  int handMoves = 0;
  QSet<int> groupsSeen;
  bool reachedEnd = false;
  for (int taps = 0; taps < 150 && !reachedEnd; ++taps) {
    ASSERT_TRUE(WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }));
    ASSERT_EQ(window.CurrentFormId(), 3000) << "the wizard stays while its guide goes on";
    const FrameView view = g_sWizardView;
    groupsSeen.insert(view.position[1]);
    WizardFrame frame;
    ASSERT_TRUE(model->GetFrame(slot, view.position[1], view.position[0], frame)) << PositionText(view.position).toStdString();
    if (frame.End && view.position[1] == lastGroup && view.position[3] < 0 && view.position[5] < 0) {
      reachedEnd = true;
      break;
    }
    const Tap tap = NextTap(wizard, view);
    if (!tap.widget) {
      // A page that waits for a unit the body only reports: the user moves it on the body.
      const HandUnit* hand = nullptr;
      for (const HandUnit& h : kHandUnits)
        if (h.rule == frame.HW_Rule1) hand = &h;
      ASSERT_NE(hand, nullptr) << "a way on from " << PositionText(view.position).toStdString() << " (rule "
                               << frame.HW_Rule1 << ")";
      ASSERT_TRUE(MoveByHand(window, hand->liveOffset, frame.Status));
      ++handMoves;
      // The page checks the body again by itself and offers its way on.
      EXPECT_TRUE(WaitFor(10000, [&] {
        return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle &&
               (!(g_sWizardView.position == view.position) || NextTap(wizard, g_sWizardView).widget);
      })) << "the page of rule " << frame.HW_Rule1 << " goes on once the body reports the unit moved (Bertrand lens "
          << g_sData.iBertrandLens << ", analyzer " << g_sData.iAnalyzer << ", polarizer " << g_sData.iDICPolarizer
          << ", on " << PositionText(g_sWizardView.position).toStdString() << ")";
      continue;
    }
    ASSERT_TRUE(tap.widget->isEnabled());
    TapDesign(wizard, tap.widget);
    if (wizard->WaitStateValue() == FormAssistWizard::kWaitIdle) {
      // Nothing was asked of the body: the page moves on at once.
      EXPECT_FALSE(g_sWizardView.position == view.position)
          << "code " << tap.code << " on " << PositionText(view.position).toStdString();
      continue;
    }
    ++requests;
    // The body answers: the wait turns to settling before the 5 s timeout.
    EXPECT_TRUE(WaitFor(4900, [&] { return wizard->WaitStateValue() != FormAssistWizard::kWaitAnswer; }))
        << "no answer to code " << tap.code << " on " << PositionText(view.position).toStdString();
    ASSERT_TRUE(WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }));
    // The setting the page asked for is now the body's: the rule of the
    // page the request came from holds, and the guide has gone on.
    const FrameView now = g_sWizardView;
    if (view.position[3] < 0 && view.position[5] < 0 && frame.HW_Rule1 != 0) {
      uint8_t mismatch = 0;
      int control = -1;
      EXPECT_TRUE(g_pAutoMode->EvalHwRule(frame, 1, mismatch, control))
          << "rule " << frame.HW_Rule1 << " of " << PositionText(view.position).toStdString() << " after code "
          << tap.code;
    }
    EXPECT_FALSE(now.position == view.position)
        << "code " << tap.code << " on " << PositionText(view.position).toStdString() << " did not go on";
  }
  EXPECT_TRUE(reachedEnd) << "stopped on " << PositionText(g_sWizardView.position).toStdString();
  EXPECT_EQ(groupsSeen.size(), model->Scenarios[slot].Groups.size()) << "every group of the guide was walked";
  EXPECT_GT(requests, 0) << "the guide asked the body for its settings";
  RecordProperty("hand_moves", handMoves);
  EXPECT_EQ(noModalBox.shown, 0);

  // The top button goes back to the guide list.
  TapDesign(wizard, wizard->Manage().find(QStringLiteral("TopButton")));
  EXPECT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 2000; }));
}

INSTANTIATE_TEST_SUITE_P(ShippedGuides, GuideWizardOnTheSimulatedBody, ::testing::ValuesIn(kWalks),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

}  // namespace

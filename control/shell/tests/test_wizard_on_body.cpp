// The guide wizard in the running program on the simulated body: the home
// pad's "Assist Guide" opens the guide list, a tap on a guide opens the
// wizard, and a user walks each guide of the shipped scenario file to its last
// page by tapping the page's own buttons, and by moving on the body itself
// the units the body only reports (the Bertrand lens, the analyzer slot).
// Every step that asks the body for a change waits for the body's answer,
// and the next page stands on a body whose state matches what the page asks for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QSet>
#include <QSettings>

#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AccessoryMask.h"
#include "AppConfig.h"
#include "CAutoDomParser.h"
#include "CAutoMode.h"
#include "ControlByAccessory.h"
#include "DataFolders.h"
#include "DesignWidgets.h"
#include "FormAssistGuide.h"
#include "LanguageTable.h"
#include "AccessoryMask.h"
#include "AccessoryTable.h"
#include "AgUtilities.h"
#include "BodyThroughTheDriver.h"
#include "BodyTestSupport.h"
#include "CheckMode.h"
#include "DialogList.h"
#include "FilterGraph.h"
#include "FormAssistWizard.h"
#include "FormRemocon.h"
#include "GuideEquipment.h"
#include "GuideState.h"
#include "MainWindow.h"
#include "Ka7UsageBits.h"
#include "MaskBit.h"
#include "MicSendService.h"
#include "QmcRecords.h"
#include "ScenarioModel.h"
#include "ScenarioSet.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"
#include "TapDesign.h"
#include "UnexpectedModalRunner.h"
#include "DialogMsgBox.h"
#include "TurretQueries.h"
#include "ObservationVerdict.h"
#include "Utilities.h"
#include "WidgetMicroscopeBase.h"
#include "HandOnBody.h"
#include "LinkTestUtil.h"
#include "SlowedStage.h"
#include "WizardRules.h"
#include "WizardWalk.h"

namespace {

// The rule of `frame` holds on the body as the program last saw it, judged
// with the objective and port of the group of `at` (the engine's own
// choices are left as they were).
bool HoldsOnTheBody(const WizardFrame& frame, const FramePosition& at) {
  CAutoMode& engine = *g_pAutoMode;
  const int32_t objective = engine.ObjectiveChoice, port = engine.PortChoice;
  engine.UseChoicesAt(at);
  uint8_t mismatch = 0;
  int control = -1;
  const bool holds = engine.EvalHwRule(frame, 1, mismatch, control);
  engine.ObjectiveChoice = objective;
  engine.PortChoice = port;
  return holds;
}

// A frame of the rule alone, for asking the body.
WizardFrame RuleFrame(int rule, int status = 0) {
  WizardFrame f;
  f.HW_Rule1 = rule;
  f.Status = status;
  return f;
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
    s.SetImgText(img::CondenserNames + img::NameSlot * 3, img::NameSlot, "Vrex20x\\e,Vrex20x\\e");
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

// The home pad's "Assist Guide", then the guide of the list: the wizard, or
// null (with the failure added) when the guide does not open.
FormAssistWizard* OpenGuide(MainWindow& window, FormRemocon* pad, int slot) {
  // A user's walk, not an AutoShot walk that an earlier test may have chosen.
  SetGuideAutoShotLevel(0);
  // From the home pad, unless the guide list is up already.
  if (window.CurrentFormId() != 2000) TapDesign(pad, pad->manage.find(QStringLiteral("AssistGuideButton")));
  if (!WaitFor(5000, [&] { return window.CurrentFormId() == 2000; })) {
    ADD_FAILURE() << "the guide list does not open";
    return nullptr;
  }
  auto* guide = qobject_cast<FormAssistGuide*>(window.FormWidget(2000));
  DesignBase* button = guide ? guide->Manage().find(QStringLiteral("Observation%1").arg(slot + 1)) : nullptr;
  if (!button) {
    ADD_FAILURE() << "no button of guide " << slot;
    return nullptr;
  }
  QString reason;
  if (ScenarioSet* set = GuideScenarios()) set->CheckObservationAvailable(slot, reason);
  if (!button->isVisible() || !button->isEnabled()) {
    ADD_FAILURE() << "the simulated body cannot serve guide " << slot << ": " << reason.toStdString();
    return nullptr;
  }
  if (auto* list = guide->findChild<QScrollArea*>()) list->ensureWidgetVisible(button);
  TapDesign(guide, button);
  if (!WaitFor(5000, [&] { return window.CurrentFormId() == 3000; })) {
    ADD_FAILURE() << "the guide does not open the wizard";
    return nullptr;
  }
  auto* wizard = qobject_cast<FormAssistWizard*>(window.FormWidget(3000));
  if (!wizard || g_iGuideIndex != slot || !g_pAutoMode || !GuideScenarios() || !GuideScenarios()->Model()) {
    ADD_FAILURE() << "no wizard on guide " << slot;
    return nullptr;
  }
  return wizard;
}

// The connected program's wizard on the guide of `slot`, or null (with the
// failure added).
FormAssistWizard* OpenGuide(ProgramOnSimulatedBody& program, int slot) {
  if (!program.pad()) {
    ADD_FAILURE() << "not connected, or no home pad shown";
    return nullptr;
  }
  return OpenGuide(program.window(), program.pad(), slot);
}

// A user walking a guide: each tap on the page's own buttons, and the wait
// for the body when the tap asked it for a setting.
struct Walk {
  Walk(MainWindow& w, FormAssistWizard* f, int s) : window(w), wizard(f), slot(s) {}
  MainWindow& window;
  FormAssistWizard* wizard;
  int slot;
  const ScenarioModel* model = GuideScenarios()->Model();
  int lastGroup = int(model->Scenarios[slot].Groups.size()) - 1;
  int requests = 0;
  int handMoves = 0;
  // Times the last page named what was still to do instead of saying "ready".
  int namedAtTheEnd = 0;
  QSet<int> groupsSeen;
  bool reachedEnd = false;
  // Where the walk tapped what, for the messages.
  QStringList trail;
  // Called on each page the walk stands on, and after each tap that asked
  // the body for a setting, once the body has answered.
  std::function<void(const FrameView& page, const WizardFrame& frame)> onPage;
  std::function<void(const FrameView& page, const WizardFrame& frame, int code)> afterRequest;

  ::testing::AssertionResult Idle() {
    if (!WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }))
      return ::testing::AssertionFailure() << "the wizard still waits on " << PositionText(g_sWizardView.position).toStdString();
    if (window.CurrentFormId() != 3000) return ::testing::AssertionFailure() << "the wizard has gone";
    return ::testing::AssertionSuccess();
  }

  // Taps `widget` on the page `view`; when the tap asked the body for a
  // setting, waits for the answer and checks that the body made it.
  ::testing::AssertionResult Tap(DesignBase* widget, int code, const FrameView view) {
    trail << QStringLiteral("%1: %2").arg(PositionText(view.position)).arg(code);
    if (!widget || !widget->isVisible() || !widget->isEnabled())
      return ::testing::AssertionFailure() << "code " << code << " has no enabled button on "
                                           << PositionText(view.position).toStdString();
    WizardFrame frame;
    model->GetFrame(slot, view.position[1], view.position[0], frame);
    TapDesign(wizard, widget);
    if (wizard->WaitStateValue() == FormAssistWizard::kWaitIdle) {
      // Nothing was asked of the body: the page moves on at once.
      EXPECT_FALSE(g_sWizardView.position == view.position)
          << "code " << code << " on " << PositionText(view.position).toStdString();
      return ::testing::AssertionSuccess();
    }
    ++requests;
    // The body answers: the wait turns to settling before the 5 s timeout.
    EXPECT_TRUE(WaitFor(4900, [&] { return wizard->WaitStateValue() != FormAssistWizard::kWaitAnswer; }))
        << "no answer to code " << code << " on " << PositionText(view.position).toStdString();
    if (::testing::AssertionResult idle = Idle(); !idle) return idle;
    // The setting the page asked for is now the body's: the rule of the
    // page the request came from holds (checked with the objective of its
    // group: the guide may have gone back to an earlier one), and the guide
    // has gone on.
    if (view.position[3] < 0 && view.position[5] < 0 && frame.HW_Rule1 != 0 && (code < 100 || code >= 200) &&
        g_sWizardView.position[1] >= view.position[1]) {
      EXPECT_TRUE(HoldsOnTheBody(frame, view.position))
          << "rule " << frame.HW_Rule1 << " of " << PositionText(view.position).toStdString() << " after code " << code;
    }
    // The last page stays, judged again.
    if (!g_pAutoMode->IsEndPosition(view.position)) {
      EXPECT_FALSE(g_sWizardView.position == view.position)
          << "code " << code << " on " << PositionText(view.position).toStdString() << " did not go on";
    }
    if (afterRequest) afterRequest(view, frame, code);
    return ::testing::AssertionSuccess();
  }

  // One step of the walk: the page's way on, or a hand on the body where the
  // page waits for a unit the body only reports.
  ::testing::AssertionResult Step() {
    if (::testing::AssertionResult idle = Idle(); !idle) return idle;
    const FrameView view = g_sWizardView;
    groupsSeen.insert(view.position[1]);
    WizardFrame frame;
    if (!model->GetFrame(slot, view.position[1], view.position[0], frame))
      return ::testing::AssertionFailure() << "no frame at " << PositionText(view.position).toStdString();
    if (onPage) onPage(view, frame);
    if (frame.End && view.position[1] == lastGroup && view.position[3] < 0 && view.position[5] < 0) {
      // The last page is done only while the guide's verdict holds; else it
      // names what is still to do, with an Auto for what the body can set.
      if (g_pAutoMode->EndState.Holds()) {
        reachedEnd = true;
        return ::testing::AssertionSuccess();
      }
      ++namedAtTheEnd;
      if (view.extendCode != 3)
        return ::testing::AssertionFailure() << "the last page waits for the hand: " << view.message.toStdString();
      return Tap(wizard->Manage().find(QStringLiteral("ExtendButton")), 506, view);
    }
    CheckPictures(view);
    const WalkTap tap = NextTap(wizard, view);
    if (tap.widget) return Tap(tap.widget, tap.code, view);
    const HandUnit* hand = nullptr;
    for (const HandUnit& h : kHandUnits)
      if (h.rule == frame.HW_Rule1) hand = &h;
    if (!hand)
      return ::testing::AssertionFailure() << "a way on from " << PositionText(view.position).toStdString() << " (rule "
                                           << frame.HW_Rule1 << ", Next " << int(view.navigationButtons[1].shown)
                                           << ", Auto " << (view.extendCode == 3) << ") after "
                                           << trail.join(QStringLiteral("; ")).toStdString();
    if (::testing::AssertionResult moved = MoveByHand(window, hand->liveOffset, frame.Status); !moved) return moved;
    ++handMoves;
    // The page checks the body again by itself and offers its way on.
    EXPECT_TRUE(WaitFor(10000, [&] {
      return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle &&
             (!(g_sWizardView.position == view.position) || NextTap(wizard, g_sWizardView).widget);
    })) << "the page of rule " << frame.HW_Rule1 << " goes on once the body reports the unit moved (Bertrand lens "
        << g_sData.iBertrandLens << ", analyzer " << g_sData.iAnalyzer << ", polarizer " << g_sData.iDICPolarizer
        << ", on " << PositionText(g_sWizardView.position).toStdString() << ")";
    return ::testing::AssertionSuccess();
  }

  // Every picture a page names is one of the program's and is on the page:
  // a page tile, the floating picture or the picture the buttons stand on.
  void CheckPictures(const FrameView& view) {
    const std::string where = PositionText(view.position).toStdString();
    for (const QString& name : {view.image, view.subImage, view.floatImage, view.dioramaImage}) {
      if (!name.isEmpty()) {
        EXPECT_FALSE(AgGuidePicturePath(name).isEmpty()) << name.toStdString() << " on " << where;
      }
    }
    auto shows = [&](const char* widget, const QString& end) {
      const DesignBase* w = wizard->Manage().find(QString::fromLatin1(widget));
      return w && w->isVisible() && w->imageLoaded && w->imageName.endsWith(end);
    };
    QString picture;  // the picture the choices stand on
    if (view.dioramaType == 1) picture = QStringLiteral("-front.png");
    if (view.dioramaType >= 2 && view.dioramaType <= 4) picture = QStringLiteral("_Win.png");
    if (view.dioramaType == 0 && !view.dioramaImage.isEmpty()) picture = view.dioramaImage;
    if (!picture.isEmpty()) {
      EXPECT_TRUE(shows("DioramaLabel1", picture)) << where;
      for (int i = 0; i < std::min(view.frameCount, FrameView::kFrameSlots); ++i) {
        const ButtonSlot& slot = view.frameButtons[i];
        if (slot.code < 0 || !slot.shown || slot.label.isEmpty()) continue;
        const DesignBase* b = wizard->Manage().find(QStringLiteral("DioramaButton%1").arg(i + 1));
        EXPECT_TRUE(b && b->isVisible() && b->texts.value(0) == slot.label && wizard->rect().contains(b->geometry()))
            << "choice " << i << " on the picture of " << where;
      }
    } else if (!view.image.isEmpty()) {
      const bool tile = shows("ImageButton1", view.image) || shows("ImageButton2", view.image);
      // With the microscope picture chosen, a stand area shows the stand instead.
      const bool stand = view.accessoryArea != 0 && (shows("ImageButton1", QStringLiteral(".png")) ||
                                                     shows("ImageButton2", QStringLiteral(".png")));
      EXPECT_TRUE(tile || stand) << view.image.toStdString() << " on " << where;
    }
    if (!view.floatImage.isEmpty()) {
      EXPECT_TRUE(shows("FloatImageLabel", QStringLiteral("_FI.png"))) << where;
    }
  }

  ::testing::AssertionResult ToTheEnd(int taps) {
    for (int i = 0; i < taps && !reachedEnd; ++i)
      if (::testing::AssertionResult step = Step(); !step) return step;
    if (!reachedEnd) return ::testing::AssertionFailure() << "stopped on " << PositionText(g_sWizardView.position).toStdString();
    return ::testing::AssertionSuccess();
  }
};

// "Fluorescence observation is ready." holds on the body: the light source
// the user chose is lit (and no other), the epi shutter and the shutter of
// the chosen tier's filter turret are open, as the body reports them.
void ExpectExcitationAtTheSpecimen() {
  ASSERT_NE(g_pAutoMode, nullptr);
  const int led = g_pAutoMode->EpiPathChoice;
  ASSERT_TRUE(led >= 0 && led < 4) << "a light source was chosen";
  for (int c = 0; c < 4; ++c) EXPECT_EQ(g_sData.iEpiLedSwitch[c], c == led ? 1 : 0) << "LED" << c + 1;
  EXPECT_EQ(g_sData.iShutterEpi, 1) << "the epi shutter";
  const int attachment = g_pAutoMode->AttachmentChoice;
  ASSERT_TRUE(attachment >= 0 && attachment <= 5);
  const bool upperTurretIsOne = g_sMetaData.iControlMode[kCtlTurretPlacement] == 1;
  const bool turretOne = (attachment <= 2) == upperTurretIsOne;
  EXPECT_EQ(turretOne ? g_sData.iTurret1Shutter : g_sData.iTurret2Shutter, 1) << "the turret shutter of the tier";
}

// "Bright field observation is ready." holds on the body: the dia lamp is
// on and gives light, and the transmitted-light shutter is open.
void ExpectTransmittedLightAtTheSpecimen() {
  EXPECT_EQ(g_sData.iDIALampSwitch, 1) << "the dia lamp";
  EXPECT_GT(g_sData.iDIALampPos, 0) << "the dia lamp's level";
  EXPECT_EQ(g_sData.iShutterDIA, 1) << "the transmitted-light shutter";
}

// Bright field as the check mode judges it right after the guide: nothing
// in the way of the method and nothing to change for it (no filter cube,
// barrier filter, DIC slider or polarizer in the light path, the filter
// turrets' shutters closed).
void ExpectBrightFieldAsTheCheckModeHasIt() {
  CheckMode check;
  check.mode = 1;
  check.Evaluate(true);
  QStringList bits;
  for (int bit = 0; bit < 64; ++bit)
    if ((check.errorMask | check.accessoryMask) >> bit & 1) bits << QString::number(bit);
  const std::string flagged = "flagged: " + bits.join(", ").toStdString();
  EXPECT_EQ(check.errorMask, 0u) << flagged;
  EXPECT_EQ(check.accessoryMask, 0u) << flagged;
  EXPECT_EQ(g_sData.iDICPrism, 0);
  EXPECT_EQ(g_sData.iDICPolarizer, 0);
  EXPECT_EQ(g_sData.iTurret1Shutter, 0);
  EXPECT_EQ(g_sData.iTurret2Shutter, 0);
}


QString BitsText(uint64_t mask) {
  QStringList bits;
  for (int bit = 0; bit < 64; ++bit)
    if (mask >> bit & 1) bits << QString::number(bit);
  return bits.join(QStringLiteral(", "));
}

// The check mode as a user starts it after the guide (Home, Check, the
// guide's method, Start), on the body as the guide left it: nothing marked,
// and its Start changes nothing. The Start of epi-fluorescence closes the
// epi and turret shutters, which its own check then asks to have open: those
// are left out.
void ExpectTheCheckModeAgreesWithTheGuide() {
  ASSERT_NE(g_pAutoMode, nullptr);
  const ObservationMethod method = g_pAutoMode->EndMethod();
  ASSERT_GT(method.method, 0);
  EXPECT_TRUE(g_pAutoMode->EndState.Holds()) << "the guide's own verdict";
  ka7test::RecordingSender start;
  MicSendService* live = GetMicSendService();
  SetMicSendService(&start);
  // Fluorescence: the check judges the module the guide worked with, as the
  // user chooses it for the check (its "EPI Optical Path").
  const int checkPath = g_appConfig.checkModeEpiLightpath[0];
  if (method.method == 2) g_appConfig.checkModeEpiLightpath[0] = method.epiSetting;
  CheckMode check;
  const bool started = check.SetMode(uint32_t(method.method), method.dicVariant);
  g_appConfig.checkModeEpiLightpath[0] = checkPath;
  SetMicSendService(live);
  ASSERT_TRUE(started) << "method " << method.method;
  EXPECT_EQ(check.errorMask, 0u) << "marked in error: " << BitsText(check.errorMask).toStdString();
  EXPECT_EQ(check.accessoryMask, 0u) << "marked to change: " << BitsText(check.accessoryMask).toStdString();
  uint64_t moved = 0;
  for (const QmcData& d : start.data) moved |= d.uiDataUsageMask;
  if (method.method == 2)
    moved &= ~(ka7::Bit(KA7_DATA_BIT_SHUTTER_EPI) | ka7::Bit(KA7_DATA_BIT_TURRET1SHUTTER) |
               ka7::Bit(KA7_DATA_BIT_TURRET2SHUTTER));
  EXPECT_EQ(moved, 0u) << "the check's Start moves: " << BitsText(moved).toStdString();
}

// What a guide's last page says is so, read from the body: the observation
// objective in, the light the method works with at the specimen and sent to
// the eyepieces, and the units of the method where the guide left them.
void ExpectTheMethodAtItsLastPage(int slot) {
  ASSERT_NE(g_pAutoMode, nullptr);
  const CAutoMode& engine = *g_pAutoMode;
  const FramePosition at = g_sWizardView.position;
  auto holds = [&](int rule) { return HoldsOnTheBody(RuleFrame(rule), at); };
  // A unit the body reports is in; a manual one is not read (its page only asks).
  auto inOrByHand = [&](uint64_t unit, int32_t state) {
    return engine.Equipment().ControlMode(unit) == emmsManual || state == 1;
  };
  const int observe = engine.ObjectiveChoices.value(0, -1);
  ASSERT_GE(observe, 0) << "an objective was chosen";
  EXPECT_EQ(g_sData.iNosepiece, observe + 1) << "the observation objective";
  EXPECT_EQ(g_sData.iLightPath, 1) << "the light goes to the eyepieces";
  if (slot == 3) {
    ExpectExcitationAtTheSpecimen();
    EXPECT_EQ(g_sData.iShutterDIA, 0) << "only fluorescence reaches the eye";
    EXPECT_TRUE(holds(1026)) << "the upper turret at the chosen cube";
    return;
  }
  ExpectTransmittedLightAtTheSpecimen();
  switch (slot) {
    case 1:  // phase contrast, phase-ring adjustment
    case 7:
      EXPECT_TRUE(holds(1009)) << "the condenser at the objective's phase ring";
      EXPECT_EQ(g_sData.iBertrandLens, 0) << "the Bertrand lens out";
      break;
    case 2:  // DIC, IMSI, DIC orientation
    case 5:
    case 8:
      EXPECT_TRUE(holds(1079)) << "the condenser at the objective's DIC module";
      EXPECT_TRUE(inOrByHand(ACC_DIC_POLARIZER, g_sData.iDICPolarizer)) << "the polarizer";
      EXPECT_TRUE(inOrByHand(ACC_DIC_PRISM, g_sData.iDICPrism)) << "the DIC prism";
      EXPECT_TRUE(inOrByHand(ACC_ANALYZER_SLOT, g_sData.iAnalyzer)) << "the analyzer";
      break;
    case 4:  // modulation contrast and its adjustment
    case 9:
      EXPECT_TRUE(holds(1080)) << "the condenser at the objective's modulation module";
      EXPECT_TRUE(inOrByHand(ACC_DIC_POLARIZER, g_sData.iDICPolarizer)) << "the polarizer";
      break;
    default:
      break;
  }
}

// Units set as a user sets them at the home pad: the request goes to the
// body, and the program's state shows the body's report of it.
::testing::AssertionResult SetWizardUnits(MainWindow& window, uint64_t mask, const std::function<void(QmcData&)>& set,
                                    const std::function<bool()>& reported) {
  QmcData change;
  change.uiDataUsageMask = mask;
  set(change);
  if (window.MicSendData(change, false) == 0) return ::testing::AssertionFailure() << "the request was not sent";
  if (!WaitFor(15000, reported)) return ::testing::AssertionFailure() << "the body does not report the change";
  return ::testing::AssertionSuccess();
}

using ka7::Bit;

// A unit set as the check of a method marks it, after the guide's last page:
// by a request as the home pad sends it, or by hand on the body.
struct WrongAtTheEnd {
  const char* what;
  int methods;  // the methods (one-hot bits) whose check marks the unit so
  int bit;      // the unit's data usage bit
  std::function<::testing::AssertionResult(MainWindow&)> set;
};

::testing::AssertionResult Hand(MainWindow& window, int liveOffset, int32_t value, int32_t QmcData::*field) {
  if (auto moved = MoveByHand(window, liveOffset, value); !moved) return moved;
  if (!WaitFor(10000, [&] { return g_sData.*field == value; }))
    return ::testing::AssertionFailure() << "the body does not report the hand's move";
  return ::testing::AssertionSuccess();
}

// The first position of a unit that holds something (a cube, a filter).
int FilterPosition(int names, int range) {
  const int32_t* r = g_sMetaData.iPosRange[range];
  for (int p = std::max(1, r[0]); p <= r[1]; ++p)
    if (!IsOpenName(g_sMetaData.sPositionName[names][p - 1].sName)) return p;
  return 0;
}

::testing::AssertionResult UnitTo(MainWindow& window, int bit, int32_t QmcData::*field, int32_t value) {
  if (value <= 0) return ::testing::AssertionFailure() << "no such position";
  return SetWizardUnits(window, Bit(bit), [&](QmcData& d) { d.*field = value; },
                        [&] { return g_sData.*field == value; });
}

::testing::AssertionResult EpiLeds(MainWindow& window, bool on, bool shutterOpen) {
  return SetWizardUnits(
      window, Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH) | Bit(KA7_DATA_BIT_SHUTTER_EPI),
      [&](QmcData& d) {
        d.iEpiLedUnit = 0;
        for (int c = 0; c < 4; ++c) d.iEpiLedSwitch[c] = on && c == 0 ? 1 : 0;
        d.iShutterEpi = shutterOpen ? 1 : 0;
      },
      [&] { return g_sData.iEpiLedSwitch[0] == (on ? 1 : 0) && g_sData.iShutterEpi == (shutterOpen ? 1 : 0); });
}

// The turret of the tier the fluorescence guide chose (1 or 2), or the other one.
int ChosenTurret(bool chosen) {
  const bool upperIsOne = g_sMetaData.iControlMode[kCtlTurretPlacement] == 1;
  const bool upperChosen = g_pAutoMode->AttachmentChoice <= 2;
  const bool one = upperChosen == upperIsOne;
  return chosen == one ? 1 : 2;
}

constexpr int kTransmitted = 1 | 4 | 16, kDicLike = 8 | 32, kFluorescence = 2;

const WrongAtTheEnd kWrongAtTheEnd[] = {
    {"the Bertrand lens in", kTransmitted | kDicLike | kFluorescence, KA7_DATA_BIT_BERTRAND_LENS,
     [](MainWindow& w) { return Hand(w, lv::st::BertrandLens, 1, &QmcData::iBertrandLens); }},
    {"the analyzer in", kTransmitted | kFluorescence, KA7_QMC_BIT_ANALYZER,
     [](MainWindow& w) { return Hand(w, lv::st::Analyzer_Slot, 1, &QmcData::iAnalyzer); }},
    {"the analyzer out", kDicLike, KA7_QMC_BIT_ANALYZER,
     [](MainWindow& w) { return Hand(w, lv::st::Analyzer_Slot, 0, &QmcData::iAnalyzer); }},
    {"the DIC slider in", kTransmitted | kFluorescence, KA7_DATA_BIT_DIC_PRISM,
     [](MainWindow& w) { return Hand(w, lv::st::nDicPrism, 1, &QmcData::iDICPrism); }},
    {"the DIC slider out", kDicLike, KA7_DATA_BIT_DIC_PRISM,
     [](MainWindow& w) { return Hand(w, lv::st::nDicPrism, 0, &QmcData::iDICPrism); }},
    {"the polarizer in", 1 | 4, KA7_DATA_BIT_DIC_POLARIZER,
     [](MainWindow& w) { return Hand(w, lv::st::DicPolarizer, 1, &QmcData::iDICPolarizer); }},
    {"the polarizer out", 8, KA7_DATA_BIT_DIC_POLARIZER,
     [](MainWindow& w) { return Hand(w, lv::st::DicPolarizer, 0, &QmcData::iDICPolarizer); }},
    {"a cube in filter turret 1", kTransmitted | kDicLike, KA7_DATA_BIT_TURRET1POS,
     [](MainWindow& w) {
       return UnitTo(w, KA7_DATA_BIT_TURRET1POS, &QmcData::iTurret1Pos, FilterPosition(kNameTurret1, kRangeTurret1));
     }},
    {"a cube in filter turret 2", kTransmitted | kDicLike, KA7_DATA_BIT_TURRET2POS,
     [](MainWindow& w) {
       return UnitTo(w, KA7_DATA_BIT_TURRET2POS, &QmcData::iTurret2Pos, FilterPosition(kNameTurret2, kRangeTurret2));
     }},
    {"the chosen tier's turret at OPEN", kFluorescence, -1,
     [](MainWindow& w) {
       const int t = ChosenTurret(true);
       const int open = FirstOpenPositionOf(Bit(t == 1 ? KA7_DATA_BIT_TURRET1POS : KA7_DATA_BIT_TURRET2POS));
       return t == 1 ? UnitTo(w, KA7_DATA_BIT_TURRET1POS, &QmcData::iTurret1Pos, open)
                     : UnitTo(w, KA7_DATA_BIT_TURRET2POS, &QmcData::iTurret2Pos, open);
     }},
    {"a cube in the other tier's turret", kFluorescence, -2,
     [](MainWindow& w) {
       return ChosenTurret(false) == 1
                  ? UnitTo(w, KA7_DATA_BIT_TURRET1POS, &QmcData::iTurret1Pos, FilterPosition(kNameTurret1, kRangeTurret1))
                  : UnitTo(w, KA7_DATA_BIT_TURRET2POS, &QmcData::iTurret2Pos, FilterPosition(kNameTurret2, kRangeTurret2));
     }},
    {"barrier wheel 1 at a filter", kTransmitted | kDicLike | kFluorescence, KA7_DATA_BIT_BARRIER1,
     [](MainWindow& w) {
       return UnitTo(w, KA7_DATA_BIT_BARRIER1, &QmcData::iBarrier1, FilterPosition(kNameBarrier1, kRangeBarrier1));
     }},
    {"barrier wheel 2 at a filter", kTransmitted | kDicLike | kFluorescence, KA7_DATA_BIT_BARRIER2,
     [](MainWindow& w) {
       return UnitTo(w, KA7_DATA_BIT_BARRIER2, &QmcData::iBarrier2, FilterPosition(kNameBarrier2, kRangeBarrier2));
     }},
    {"an LED on and the epi shutter open", kTransmitted | kDicLike, KA7_DATA_BIT_EPILED_SWITCH,
     [](MainWindow& w) { return EpiLeds(w, true, true); }},
    {"the LEDs off", kFluorescence, KA7_DATA_BIT_EPILED_SWITCH,
     [](MainWindow& w) {
       return SetWizardUnits(w, Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH),
                             [](QmcData& d) {
                               d.iEpiLedUnit = 0;
                               for (int32_t& c : d.iEpiLedSwitch) c = 0;
                             },
                             [] { return std::all_of(std::begin(g_sData.iEpiLedSwitch), std::end(g_sData.iEpiLedSwitch),
                                                     [](int32_t c) { return c == 0; }); });
     }},
    {"the epi shutter closed", kFluorescence, KA7_DATA_BIT_SHUTTER_EPI,
     [](MainWindow& w) {
       return SetWizardUnits(w, Bit(KA7_DATA_BIT_SHUTTER_EPI), [](QmcData& d) { d.iShutterEpi = 0; },
                             [] { return g_sData.iShutterEpi == 0; });
     }},
};

// The data usage bit of the unit a case sets (the turrets of the
// fluorescence guide's tiers by their number on this body).
int CaseBit(const WrongAtTheEnd& c) {
  if (c.bit >= 0) return c.bit;
  const int t = ChosenTurret(c.bit == -1);
  return t == 1 ? KA7_DATA_BIT_TURRET1POS : KA7_DATA_BIT_TURRET2POS;
}

// The unit a case sets is mounted on the body in use.
bool CaseMounted(int bit) { return g_pAutoMode->Equipment().ControlMode(UnitOfVerdictBit(bit)) != -1; }

// Each unit the check of the guide's method marks, set so at the guide's
// last page: the page no longer says "ready" and the guide goes to the page
// that sets that unit; walked on from there, the guide ends ready again and
// the check mode agrees.
void ExpectEachMarkedUnitToLeaveReady(Walk& walk, MainWindow& window, FormAssistWizard* wizard) {
  const int method = g_pAutoMode->EndMethod().method;
  int cases = 0;
  for (const WrongAtTheEnd& c : kWrongAtTheEnd) {
    if (!(c.methods & method)) continue;
    const int bit = CaseBit(c);
    if (!CaseMounted(bit)) continue;
    SCOPED_TRACE(c.what);
    ++cases;
    ASSERT_TRUE(c.set(window));
    const bool left = WaitFor(15000, [&] {
      return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle &&
             (!g_pAutoMode->IsEndPosition(g_sWizardView.position) || !g_pAutoMode->EndState.Holds());
    });
    ASSERT_TRUE(left) << "still \"ready\": " << g_sWizardView.message.toStdString();
    const FramePosition p = g_sWizardView.position;
    if (g_pAutoMode->IsEndPosition(p)) {
      ADD_FAILURE() << "no page of the guide sets it; the last page names it: " << g_sWizardView.message.toStdString();
    } else {
      WizardFrame frame;
      ASSERT_TRUE(walk.model->GetFrame(walk.slot, p[1], p[0], frame));
      EXPECT_NE(g_pAutoMode->FrameUnits(frame) & Bit(bit), 0u)
          << "the guide went to " << PositionText(p).toStdString() << ": " << g_sWizardView.message.toStdString();
    }
    walk.reachedEnd = false;
    ASSERT_TRUE(walk.ToTheEnd(40));
    ExpectTheCheckModeAgreesWithTheGuide();
  }
  EXPECT_GE(cases, 6) << "units the check of this method marks";
  ::testing::Test::RecordProperty("units_set_wrong", cases);
}

// Each guide of the shipped scenario file, in a program of its own.
class GuideWizardOnTheSimulatedBody : public ::testing::TestWithParam<WalkCase> {};

TEST_P(GuideWizardOnTheSimulatedBody, TheGuideIsWalkedToItsLastPage) {
  const int slot = GetParam().slot;
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  const QByteArray tag = "k7wiz" + QByteArray::number(slot) + "_";
  ProgramOnSimulatedBody program(tag.constData(), GetParam().body == Body::Vrex ? VrexBody : nullptr);
  FormAssistWizard* wizard = OpenGuide(program, slot);
  ASSERT_NE(wizard, nullptr);
  MainWindow& window = program.window();

  Walk walk{window, wizard, slot};
  // Fluorescence: the epi field diaphragm is centred in the excitation light.
  bool epiFieldPage = false;
  if (slot == 3) {
    walk.onPage = [&](const FrameView&, const WizardFrame& frame) {
      if (frame.Message != QLatin1String("XGM0046")) return;
      epiFieldPage = true;
      SCOPED_TRACE("on the epi field diaphragm page");
      ExpectExcitationAtTheSpecimen();
    };
  }
  ASSERT_TRUE(walk.ToTheEnd(150));
  if (slot == 3) {
    EXPECT_TRUE(epiFieldPage);
  }
  EXPECT_EQ(walk.groupsSeen.size(), walk.model->Scenarios[slot].Groups.size()) << "every group of the guide was walked";
  EXPECT_GT(walk.requests, 0) << "the guide asked the body for its settings";
  RecordProperty("hand_moves", walk.handMoves);
  EXPECT_EQ(noModalBox.shown, 0);
  EXPECT_EQ(walk.namedAtTheEnd, 0) << "the guide's own pages set what its check asks";
  ExpectTheMethodAtItsLastPage(slot);
  // The Köhler adjustment is judged as bright field too.
  if (slot == 0 || slot == 6) ExpectBrightFieldAsTheCheckModeHasIt();
  ExpectTheCheckModeAgreesWithTheGuide();
  ExpectEachMarkedUnitToLeaveReady(walk, window, wizard);

  // The top button goes back to the guide list.
  TapDesign(wizard, wizard->Manage().find(QStringLiteral("TopButton")));
  EXPECT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 2000; }));
}

INSTANTIATE_TEST_SUITE_P(ShippedGuides, GuideWizardOnTheSimulatedBody, ::testing::ValuesIn(kWalks),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The shown choice button whose label starts with `label`, and its code.
WalkTap ChoiceLabelled(FormAssistWizard* wizard, const FrameView& v, const QString& label) {
  for (int i = 0; i < std::min(v.frameCount, FrameView::kFrameSlots); ++i) {
    const ButtonSlot& b = v.frameButtons[i];
    if (b.code >= 0 && b.shown && b.label.startsWith(label))
      if (DesignBase* w = ShownWidget(wizard, {"ConditionButton", "BodyButton", "DioramaButton"}, i)) return {w, b.code};
  }
  return {};
}

// The dye page: the name list through its button, a dye of it, then the
// graph's AutoShot, which saves the graph of every dye and gives the
// chosen one back.
void ChooseADye(MainWindow& window, FormAssistWizard* wizard) {
  ASSERT_TRUE(wizard->Graph()->isVisible());
  DesignBase* name = wizard->Manage().find(QStringLiteral("GraphButton3"));
  ASSERT_TRUE(name && name->isVisible());
  TapDesign(wizard, name);
  DialogList* list = wizard->DyeListDialog();
  ASSERT_TRUE(list->isVisible());
  const int row = int(wizard->DyeChoices(2).size()) - 1;
  ASSERT_GE(row, 1);
  DesignBase* item = list->design.find(QStringLiteral("ListItem%1").arg(row));
  ASSERT_NE(item, nullptr);
  list->scrollArea->ensureWidgetVisible(item);
  TapDesign(list, item);
  TapDesign(list, list->design.find(QStringLiteral("Button1")));
  EXPECT_FALSE(list->isVisible());
  const QString chosen = g_sWizardView.dye.fileName;
  EXPECT_EQ(wizard->Graph()->View().dye.fileName, chosen);
  EXPECT_EQ(static_cast<DesignBase*>(wizard->Manage().find(QStringLiteral("GraphLabel")))->GetText(),
            wizard->DyeChoices(2)[row]);

  DesignBase* shot = wizard->Manage().find(QStringLiteral("AutoShotGraphButton"));
  ASSERT_TRUE(shot && shot->isVisible()) << "the graph's AutoShot on the dye page";
  TapDesign(wizard, shot);
  EXPECT_EQ(wizard->AutoShotStateValue(), FormAssistWizard::kAutoShotGraph);
  ASSERT_TRUE(WaitFor(60000, [&] { return wizard->AutoShotStateValue() == FormAssistWizard::kAutoShotOff; }));
  const QDir folder(qEnvironmentVariable("HOME") + QStringLiteral("/Pictures/Ka7 Control/AutoShot_Graph"));
  EXPECT_EQ(folder.entryList({QStringLiteral("*.png")}, QDir::Files).size(), wizard->DyeEntries().size());
  EXPECT_EQ(g_sWizardView.dye.fileName, chosen) << "the chosen dye comes back";
  EXPECT_EQ(window.CurrentFormId(), 3000);
}

// The fluorescence guide's choices of a user: the FL attachment, LED 2, the
// GFP-S cube, 40x to observe and 10x to focus, the eyepieces; the other
// pages (the dye, the summary) go on with their own way on.
TEST(GuideWizardJumps, AGroupJumpAndAutoComeBackToAPageThatGoesOn) {
  constexpr int kFluorescence = 3;
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  // The spectrum graph's AutoShot, a developer's key, is offered.
  ProgramOnSimulatedBody program("k7wizjump_", [](const QTemporaryDir& home) {
    QFile ini(home.path() + "/data/Orvel/Ka7 Control/ka7control.ini");
    return ini.open(QIODevice::Append) && ini.write("dev=true\r\n[AUTOSHOT]\r\nASSISTGRAPH=true\r\nINTERVAL=1\r\n") > 0;
  });
  FormAssistWizard* wizard = OpenGuide(program, kFluorescence);
  ASSERT_NE(wizard, nullptr);
  MainWindow& window = program.window();
  Walk walk{window, wizard, kFluorescence};

  QStringList choices{"FL", "LED2", "GFP-S", "40x", "10x", "EYE"};
  for (int taps = 0; taps < 20 && g_sWizardView.position[1] == 0; ++taps) {
    ASSERT_TRUE(walk.Idle());
    const FrameView view = g_sWizardView;
    walk.CheckPictures(view);
    if (view.dyeFrameKind == 1) ChooseADye(window, wizard);
    WalkTap tap = choices.isEmpty() ? WalkTap{} : ChoiceLabelled(wizard, view, choices.first());
    if (tap.widget) {
      choices.removeFirst();
    } else {
      tap = NextTap(wizard, view);
      ASSERT_NE(tap.widget, nullptr) << "a way on from " << PositionText(view.position).toStdString();
    }
    ASSERT_TRUE(walk.Tap(tap.widget, tap.code, view));
  }
  ASSERT_TRUE(choices.isEmpty()) << "not offered: " << choices.join(", ").toStdString();
  ASSERT_TRUE(walk.Idle());

  // Group 4 at once, and Auto on its first page: the nosepiece turns to 40x.
  const FrameView before = g_sWizardView;
  ASSERT_TRUE(walk.Tap(wizard->Manage().find(QStringLiteral("GroupButton4")), 2203, before));
  ASSERT_TRUE(walk.Idle());
  ASSERT_EQ(g_sWizardView.position[1], 3);
  ASSERT_EQ(g_sWizardView.position[0], 0);
  ASSERT_EQ(g_sWizardView.extendCode, 3) << "Auto is offered";
  ASSERT_TRUE(walk.Tap(wizard->Manage().find(QStringLiteral("ExtendButton")), 506, g_sWizardView));

  // The guide first finishes the groups before, then comes back; every page
  // on the way offers its way on, that of group 4's first page too.
  int backInGroupFour = 0;
  GraphDyeInfo bands;
  for (int taps = 0; taps < 150 && !walk.reachedEnd; ++taps) {
    ASSERT_TRUE(walk.Idle());
    if (g_sWizardView.position[1] == 3 && g_sWizardView.position[0] == 0 && walk.groupsSeen.contains(1)) ++backInGroupFour;
    // The page of the filter's bands: the graph draws what the page holds.
    if (g_sWizardView.dyeFrameKind == 2 && wizard->Graph()->isVisible()) bands = wizard->Graph()->View().dye;
    ASSERT_TRUE(walk.Step());
  }
  // GFP-S: excitation 470-490 nm, emission 500-520 nm (the filter table's).
  EXPECT_DOUBLE_EQ(bands.exLow, 470);
  EXPECT_DOUBLE_EQ(bands.exHigh, 490);
  EXPECT_DOUBLE_EQ(bands.emLow, 500);
  EXPECT_DOUBLE_EQ(bands.emHigh, 520);
  EXPECT_FALSE(bands.fileName.isEmpty()) << "the chosen dye is drawn over them";
  EXPECT_TRUE(walk.reachedEnd) << "stopped on " << PositionText(g_sWizardView.position).toStdString();
  // The group before with pages still to do (the cube, the epi light); the
  // transmitted lamp of the focusing group plays no part by now.
  EXPECT_TRUE(walk.groupsSeen.contains(2)) << "the groups before were finished";
  EXPECT_EQ(noModalBox.shown, 0);
  RecordProperty("back_in_group_four", backInGroupFour);
  EXPECT_EQ(g_pAutoMode->EpiPathChoice, 1) << "LED2 chosen";
  ExpectExcitationAtTheSpecimen();
}

}  // namespace

namespace {

// The frame the wizard shows now.
WizardFrame PageFrame(int slot) {
  WizardFrame frame;
  GuideScenarios()->Model()->GetFrame(slot, g_sWizardView.position[1], g_sWizardView.position[0], frame);
  return frame;
}

// A program of its own on the simulated body, with the guide of `slot` open
// (null wizard, with the failure added, when it does not open).
struct OpenGuideProgram {
  OpenGuideProgram(const char* tag, int slot) : program(tag), wizard(OpenGuide(program, slot)) {}
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program;
  FormAssistWizard* wizard;
};

// Taps on until `done` holds: on each page the choice labelled `label()`
// where one is offered, else the page's own way on.
::testing::AssertionResult TapUntil(Walk& walk, const std::function<bool()>& done,
                                    const std::function<QString()>& label = {}) {
  for (int taps = 0; taps < 10 && !done(); ++taps) {
    if (auto idle = walk.Idle(); !idle) return idle;
    const FrameView view = g_sWizardView;
    WalkTap tap = label ? ChoiceLabelled(walk.wizard, view, label()) : WalkTap{};
    if (!tap.widget) tap = NextTap(walk.wizard, view);
    if (!tap.widget) return ::testing::AssertionFailure() << "a way on from " << PositionText(view.position).toStdString();
    if (auto tapped = walk.Tap(tap.widget, tap.code, view); !tapped) return tapped;
  }
  if (!done()) return ::testing::AssertionFailure() << "stopped on " << PositionText(g_sWizardView.position).toStdString();
  return walk.Idle();
}

// Fluorescence chooses its cube, then the objective: on the objective's
// page Back is live and goes back to the cube, whose choice stays named on
// the title bar; a cube chosen again comes back to the objective.
TEST(GuideWizardChoices, TheObjectiveChosenAfterTheCubeGoesBackToTheCube) {
  constexpr int kFluorescence = 3;
  OpenGuideProgram open("k7wizback_", kFluorescence);
  ASSERT_NE(open.wizard, nullptr);
  FormAssistWizard* wizard = open.wizard;
  Walk walk{open.program.window(), wizard, kFluorescence};
  ASSERT_TRUE(TapUntil(walk, [] { return CAutoMode::IsObjectiveChoiceRule(PageFrame(kFluorescence).HW_Rule1); }));
  ASSERT_EQ(PageFrame(kFluorescence).HW_Rule1, 1044) << PositionText(g_sWizardView.position).toStdString();
  const FramePosition objectivePage = g_sWizardView.position;
  const DesignBase* condition = wizard->Manage().find(QStringLiteral("ConditionLabel"));
  ASSERT_TRUE(condition && condition->isVisible());
  const QString cube = condition->GetText();
  ASSERT_FALSE(cube.isEmpty()) << "the cube chosen is named";

  DesignBase* back = ShownWidget(wizard, {"ProgressButton", "CircleButton"}, 0);
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->isEnabled()) << "Back on the objective's page";
  ASSERT_TRUE(walk.Tap(back, 501, g_sWizardView));
  ASSERT_TRUE(walk.Idle());
  EXPECT_EQ(PageFrame(kFluorescence).HW_Rule1, 1050)
      << "the cube's page: " << PositionText(g_sWizardView.position).toStdString();
  EXPECT_EQ(condition->GetText(), cube);
  const WalkTap again = NextTap(wizard, g_sWizardView);
  ASSERT_NE(again.widget, nullptr);
  ASSERT_TRUE(walk.Tap(again.widget, again.code, g_sWizardView));
  ASSERT_TRUE(walk.Idle());
  EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(objectivePage).toStdString());
  EXPECT_EQ(open.noModalBox.shown, 0);
}

// The DIC orientation adjusted and observed with the same 10x: the title
// bar names it once.
TEST(GuideWizardChoices, OneObjectiveToAdjustAndObserveWithIsNamedOnce) {
  constexpr int kDicOrientation = 8;
  OpenGuideProgram open("k7wizonce_", kDicOrientation);
  ASSERT_NE(open.wizard, nullptr);
  Walk walk{open.program.window(), open.wizard, kDicOrientation};
  // The 10x on both objective pages (the first may be taken already: the
  // guide starts on the objective in the light path), then the eyepieces.
  ASSERT_TRUE(TapUntil(walk, [] { return g_sWizardView.position[1] != 0; }, [] {
    return CAutoMode::IsObjectiveChoiceRule(PageFrame(kDicOrientation).HW_Rule1) ? QStringLiteral("10x")
                                                                                 : QStringLiteral("EYE");
  }));
  const CAutoMode& engine = *g_pAutoMode;
  ASSERT_EQ(engine.ObjectiveChoices.size(), 2);
  ASSERT_EQ(engine.ObjectiveChoices[0], engine.ObjectiveChoices[1]);
  ASSERT_EQ(engine.Snapshot.ObjectiveMagTexts[engine.ObjectiveChoices[0]].toStdString(), "10x");
  const DesignBase* condition = open.wizard->Manage().find(QStringLiteral("ConditionLabel"));
  ASSERT_TRUE(condition && condition->isVisible());
  EXPECT_EQ(condition->GetText(), "10x");
  EXPECT_EQ(open.noModalBox.shown, 0);
}

}  // namespace

namespace {

// The break's notice, read as a person does: it stays up until the body has
// closed the shutter and the program has had the body's report of it.
class BreakNotice : public ModalRunner {
 public:
  BreakNotice() { SetModalRunner(this); }
  ~BreakNotice() override { SetModalRunner(nullptr); }
  BreakNotice(const BreakNotice&) = delete;
  BreakNotice& operator=(const BreakNotice&) = delete;

  void Run(QDialog* dialog) override {
    ++shown;
    if (auto* box = qobject_cast<DialogMsgBox*>(dialog)) lines = box->ShownLines();
    // The body's report of the closed shutter has reached the program (and
    // the wizard) once the program's state shows it.
    shutterClosed = WaitFor(10000, [] { return g_sData.iShutterDIA == 0; });
    if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
  }
  int shown = 0;
  bool shutterClosed = false;
  QStringList lines;
};

TEST(GuideWizardBreak, TheGuideStaysOnThePageTheUserWasOn) {
  SavedEnvironment environment;
  ProgramOnSimulatedBody program("k7wizbreak_");
  FormAssistWizard* wizard = OpenGuide(program, 0);
  ASSERT_NE(wizard, nullptr);
  MainWindow& window = program.window();
  Walk walk{window, wizard, 0};
  {
    UnexpectedModalRunner noModalBox;
    // On to the third group, past the page that opens the transmitted-light shutter.
    for (int taps = 0; taps < 60 && !(g_sWizardView.position[1] == 2 && g_sWizardView.position[0] >= 1); ++taps)
      ASSERT_TRUE(walk.Step());
    ASSERT_TRUE(walk.Idle());
    ASSERT_EQ(g_sWizardView.position[1], 2);
    ASSERT_EQ(g_sData.iShutterDIA, 1) << "the guide opened the shutter";
  }
  const FramePosition where = g_sWizardView.position;
  BreakNotice notice;
  TapDesign(wizard, wizard->Manage().find(QStringLiteral("RestButton")));
  ASSERT_EQ(notice.shown, 1);
  EXPECT_TRUE(notice.shutterClosed) << "the break closes the shutter";
  EXPECT_TRUE(notice.lines.join(QLatin1Char(' ')).contains(QStringLiteral("Break time."))) << notice.lines.join(' ').toStdString();
  // Afterwards the shutter is open again, and the guide where it was.
  EXPECT_TRUE(WaitFor(10000, [&] {
    return g_sData.iShutterDIA == 1 && wizard->WaitStateValue() == FormAssistWizard::kWaitIdle;
  }));
  EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(where).toStdString());
  EXPECT_EQ(window.CurrentFormId(), 3000);
  // And it goes on from there.
  UnexpectedModalRunner noModalBox;
  EXPECT_TRUE(walk.Step());
}

}  // namespace

namespace {


::testing::AssertionResult Nosepiece(MainWindow& window, int position) {
  return SetWizardUnits(window, Bit(3), [&](QmcData& d) { d.iNosepiece = position; },
                  [&] { return g_sData.iNosepiece == position; });
}

const QString kDoneNote = QStringLiteral("OK! Please go to the next step.");

// What a page tells the user: its text with or without the done note, and
// whether its Next goes on (a tap moves to another page) or waits (it is
// greyed out, and a tap leaves the page where it is).
struct PageTruth {
  const char* shows;
  bool done;
  bool nextGoesOn;
};

void ExpectPage(MainWindow& window, FormAssistWizard* wizard, const PageTruth& truth) {
  ASSERT_TRUE(WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }));
  const DesignBase* label = wizard->Manage().find(QStringLiteral("GuideLabel"));
  ASSERT_TRUE(label && label->isVisible());
  const QString text = label->GetText();
  const std::string where = PositionText(g_sWizardView.position).toStdString() + ": " + text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8(truth.shows))) << where;
  EXPECT_FALSE(text.contains(QStringLiteral("Your choices are shown"))) << where;
  EXPECT_EQ(text.contains(kDoneNote), truth.done) << where;
  DesignBase* next = ShownWidget(wizard, {"ProgressButton", "CircleButton"}, 1);
  const bool live = next && next->isEnabled() && g_sWizardView.navigationButtons[1].code == 502;
  EXPECT_EQ(live, truth.nextGoesOn) << "Next on " << where;
  const FramePosition before = g_sWizardView.position;
  TapDesign(wizard, next);
  ASSERT_TRUE(WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }));
  EXPECT_EQ(window.CurrentFormId(), 3000);
  if (truth.nextGoesOn) {
    EXPECT_NE(PositionText(g_sWizardView.position).toStdString(), PositionText(before).toStdString())
        << "a tap on Next goes on from " << where;
  } else {
    EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(before).toStdString())
        << "a tap on Next stays on " << where;
  }
}

using BodyStep = std::function<::testing::AssertionResult(ProgramOnSimulatedBody&)>;

// A user's way to a page: a guide chosen (after `before` set the body), the
// choices of its first group tapped by their labels, then the page's own way
// on up to the page of rule `rule`, and Auto there when `autoThere`. The page
// reached is judged; then the body changes (`change`) and the page is judged
// again.
struct TruthCase {
  const char* name;
  BodyStep before;
  int slot;
  std::vector<const char*> choices;
  int rule;
  bool autoThere;
  PageTruth reached;
  BodyStep change;
  PageTruth changed;
};
void PrintTo(const TruthCase& c, std::ostream* out) { *out << c.name; }

BodyStep NosepieceAndCondenser(int nosepiece, int condenser) {
  return [=](ProgramOnSimulatedBody& program) {
    return SetWizardUnits(program.window(), Bit(3) | Bit(8),
                    [&](QmcData& d) {
                      d.iNosepiece = nosepiece;
                      d.iCondenser = condenser;
                    },
                    [&] { return g_sData.iNosepiece == nosepiece && g_sData.iCondenser == condenser; });
  };
}

::testing::AssertionResult LampOnShutterClosed(ProgramOnSimulatedBody& program) {
  return SetWizardUnits(program.window(), Bit(11) | Bit(26),
                  [](QmcData& d) {
                    d.iShutterDIA = 0;
                    d.iDIALampSwitch = 1;
                  },
                  [] { return g_sData.iShutterDIA == 0 && g_sData.iDIALampSwitch == 1; });
}

// The dia lamp switched on at `percent`.
BodyStep DiaLampOnAt(int32_t percent) {
  return [=](ProgramOnSimulatedBody& program) {
    return SetWizardUnits(program.window(), Bit(26) | Bit(27),
                    [&](QmcData& d) {
                      d.iDIALampSwitch = 1;
                      d.iDIALampPos = percent;
                    },
                    [&] { return g_sData.iDIALampSwitch == 1 && g_sData.iDIALampPos == percent; });
  };
}

::testing::AssertionResult ShutterOpened(ProgramOnSimulatedBody& program) {
  return SetWizardUnits(program.window(), Bit(11), [](QmcData& d) { d.iShutterDIA = 1; },
                  [] { return g_sData.iShutterDIA == 1; });
}

// The fluorescence guide walked to its end, its last page left for the guide list.
::testing::AssertionResult FluorescenceWalked(ProgramOnSimulatedBody& program) {
  constexpr int kFluorescence = 3;
  FormAssistWizard* wizard = OpenGuide(program, kFluorescence);
  if (!wizard) return ::testing::AssertionFailure() << "the fluorescence guide does not open";
  Walk walk{program.window(), wizard, kFluorescence};
  if (::testing::AssertionResult end = walk.ToTheEnd(150); !end) return end;
  TapDesign(wizard, wizard->Manage().find(QStringLiteral("TopButton")));
  if (!WaitFor(5000, [&] { return program.window().CurrentFormId() == 2000; }))
    return ::testing::AssertionFailure() << "the guide list does not come back";
  return ::testing::AssertionSuccess();
}

const PageTruth kLowPowerWaits{"Swing in a low-power objective", false, false};
const PageTruth kLowPowerDone{"Swing in a low-power objective", true, true};
const PageTruth kShutterWaits{"Open the transmitted-light shutter.", false, false};
const PageTruth kShutterDone{"Open the transmitted-light shutter.", true, true};

// The body keeps a dia lamp level for each objective and sets it when the
// objective comes in: the 10x's level set first, so that swinging the 10x
// back in leaves the lamp lit.
BodyStep TenXLitThen(BodyStep then) {
  return [=](ProgramOnSimulatedBody& program) -> ::testing::AssertionResult {
    if (auto r = Nosepiece(program.window(), 2); !r) return r;
    if (auto r = DiaLampOnAt(40)(program); !r) return r;
    return then(program);
  };
}

const TruthCase kTruths[] = {
    // Auto on the condenser page leaves the 20x (or the 100x) in the light path.
    {"FocusingObjectiveAfterAutoWith20x", TenXLitThen(NosepieceAndCondenser(3, 2)), 0, {"10x", "EYE"}, 1023, true,
     kLowPowerWaits, [](ProgramOnSimulatedBody& p) { return Nosepiece(p.window(), 2); }, kLowPowerDone},
    {"FocusingObjectiveAfterAutoWith100x", TenXLitThen(NosepieceAndCondenser(6, 2)), 0, {"10x", "EYE"}, 1023, true,
     kLowPowerWaits, [](ProgramOnSimulatedBody& p) { return Nosepiece(p.window(), 2); }, kLowPowerDone},
    // Auto on the phase-ring page leaves the Bertrand lens out.
    {"BertrandLensAfterAuto", NosepieceAndCondenser(2, 1), 7, {"10x", "EYE"}, 1009, true,
     {"Swing in the Bertrand lens", false, false},
     [](ProgramOnSimulatedBody& p) { return MoveByHand(p.window(), lv::st::BertrandLens, 1); },
     {"Swing in the Bertrand lens", true, true}},
    // The page after the summary, entered with the lamp already on: the
    // summary's frame has the same number in its own group.
    {"ShutterPageEnteredWithTheLampOn", LampOnShutterClosed, 0, {"10x", "EYE"}, 1064, false, kShutterWaits,
     ShutterOpened, kShutterDone},
    {"ShutterPageAfterTheFluorescenceGuide", FluorescenceWalked, 0, {"10x", "EYE"}, 1064, false, kShutterWaits,
     ShutterOpened, kShutterDone},
    // A lamp switched on at 0 % gives no light: the guide asks for it, and
    // goes on once the lamp is turned up.
    {"LampOnAtZero", DiaLampOnAt(0), 0, {"10x", "EYE"}, kRuleDiaLampLit, false,
     {"Turn the transmitted-light lamp up", false, false}, DiaLampOnAt(25),
     {"Turn the transmitted-light lamp up", true, true}},
};

// The first group's choices tapped by their labels (the other pages of the
// group go on with their own way on); false with the failure added when a
// choice is not offered.
::testing::AssertionResult ChooseInTheFirstGroup(Walk& walk, QStringList choices) {
  for (int taps = 0; taps < 20 && g_sWizardView.position[1] == 0; ++taps) {
    if (auto idle = walk.Idle(); !idle) return idle;
    const FrameView view = g_sWizardView;
    WalkTap tap;
    for (int i = 0; i < choices.size() && !tap.widget; ++i)
      if ((tap = ChoiceLabelled(walk.wizard, view, choices[i])).widget) choices.removeAt(i);
    if (!tap.widget) tap = NextTap(walk.wizard, view);
    if (!tap.widget) return ::testing::AssertionFailure() << "a way on from " << PositionText(view.position).toStdString();
    if (auto tapped = walk.Tap(tap.widget, tap.code, view); !tapped) return tapped;
  }
  if (!choices.isEmpty()) return ::testing::AssertionFailure() << "not offered: " << choices.join(", ").toStdString();
  return walk.Idle();
}

// The hardware rule of the main-route page the wizard shows; -1 off it.
int PageRule(const Walk& walk) {
  WizardFrame frame;
  const FramePosition& p = g_sWizardView.position;
  if (!OnMain(p) || !walk.model->GetFrame(walk.slot, p[1], p[0], frame)) return -1;
  return frame.HW_Rule1;
}

// On to the page of the rule; a page that waits for a unit set by hand (the
// DIC slider, the polarizer) goes on once the hand has set it.
::testing::AssertionResult StepToRule(Walk& walk, int rule, int taps) {
  for (int i = 0; i < taps && PageRule(walk) != rule; ++i)
    if (auto step = walk.Step(); !step) return step;
  if (auto idle = walk.Idle(); !idle) return idle;
  if (PageRule(walk) != rule)
    return ::testing::AssertionFailure() << "no page of rule " << rule << " by "
                                         << PositionText(g_sWizardView.position).toStdString();
  return ::testing::AssertionSuccess();
}

class GuidePageTruth : public ::testing::TestWithParam<TruthCase> {};

TEST_P(GuidePageTruth, APageSaysDoneAndGoesOnOnlyWhileTheBodyIsAsItAsks) {
  const TruthCase& c = GetParam();
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  const QByteArray tag = "k7tru" + QByteArray(c.name).left(6) + "_";
  ProgramOnSimulatedBody program(tag.constData());
  ASSERT_TRUE(program.pad());
  ASSERT_TRUE(c.before(program));
  FormAssistWizard* wizard = OpenGuide(program, c.slot);
  ASSERT_NE(wizard, nullptr);
  MainWindow& window = program.window();
  Walk walk{window, wizard, c.slot};

  // The choices of the first group, by their labels; the other pages of the
  // group go on with their own way on.
  QStringList choices;
  for (const char* label : c.choices) choices << QString::fromUtf8(label);
  for (int taps = 0; taps < 20 && g_sWizardView.position[1] == 0; ++taps) {
    ASSERT_TRUE(walk.Idle());
    const FrameView view = g_sWizardView;
    WalkTap tap;
    for (int i = 0; i < choices.size() && !tap.widget; ++i)
      if ((tap = ChoiceLabelled(wizard, view, choices[i])).widget) choices.removeAt(i);
    if (!tap.widget) tap = NextTap(wizard, view);
    ASSERT_NE(tap.widget, nullptr) << "a way on from " << PositionText(view.position).toStdString();
    ASSERT_TRUE(walk.Tap(tap.widget, tap.code, view));
  }
  ASSERT_TRUE(StepToRule(walk, c.rule, 30));
  if (c.autoThere) {
    DesignBase* autoButton = wizard->Manage().find(QStringLiteral("ExtendButton"));
    ASSERT_EQ(g_sWizardView.extendCode, 3) << "Auto is offered";
    ASSERT_TRUE(walk.Tap(autoButton, 506, g_sWizardView));
  }
  {
    SCOPED_TRACE("the page reached");
    ExpectPage(window, wizard, c.reached);
  }
  const FramePosition page = g_sWizardView.position;
  ASSERT_TRUE(c.change(program));
  // The wizard checks the page again by itself once the body reports the change.
  EXPECT_TRUE(WaitFor(15000, [&] {
    return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle &&
           g_sWizardView.message.contains(kDoneNote) == c.changed.done;
  })) << g_sWizardView.message.toStdString();
  ASSERT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(page).toStdString());
  {
    SCOPED_TRACE("after the body changed");
    ExpectPage(window, wizard, c.changed);
  }
  EXPECT_EQ(noModalBox.shown, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuidePageTruth, ::testing::ValuesIn(kTruths),
                         [](const ::testing::TestParamInfo<TruthCase>& info) { return std::string(info.param.name); });

// A guide's Auto whose request goes over the four epi LED channels, which
// the body shows one at a time: the fluorescence guide's "Switch on LED2"
// leaves the body (its panel, every other host) on LED2, the Köhler guide's
// "Switch off every LED" on the channel the body had, one another host
// selected before the program started. The program's status shows it, and
// at the end a host of the tests' own reads it through the driver.
struct EpiLedAutoCase {
  const char* name;
  BodyStep before;
  int slot;
  std::vector<const char*> choices;
  int rule;
  int32_t lit[4];  // the switches the Auto leaves
  int left;        // the channel the body is left on
};
void PrintTo(const EpiLedAutoCase& c, std::ostream* out) { *out << c.name; }

// LED1 and LED2 lit in one request, as a custom mode lights them; the body
// stays on its channel.
::testing::AssertionResult TwoLedsLit(ProgramOnSimulatedBody& program) {
  return SetWizardUnits(
      program.window(), Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH),
      [](QmcData& d) {
        d.iEpiLedUnit = 0;
        for (int c = 0; c < 4; ++c) d.iEpiLedSwitch[c] = c < 2 ? 1 : 0;
      },
      [] { return g_sData.iEpiLedSwitch[0] == 1 && g_sData.iEpiLedSwitch[1] == 1; });
}

const EpiLedAutoCase kEpiLedAutos[] = {
    {"FluorescenceSwitchesOnLed2", [](ProgramOnSimulatedBody&) { return ::testing::AssertionSuccess(); }, 3,
     {"FL", "LED2", "GFP-S", "40x", "10x", "EYE"}, kRuleEpiLedLit, {0, 1, 0, 0}, 2},
    {"KohlerSwitchesOffEveryLed", TwoLedsLit, 6, {}, kRuleEpiLightOff, {0, 0, 0, 0}, 3},
};

class GuideEpiLedAuto : public ::testing::TestWithParam<EpiLedAutoCase> {};

TEST_P(GuideEpiLedAuto, LeavesTheBodyOnTheChannelAskedForOrTheOneItHad) {
  const EpiLedAutoCase& c = GetParam();
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  std::optional<BodyKeptOn> body;  // on across the program's start, as a microscope stays on
  std::string why;
  const QByteArray tag = "k7epiauto" + QByteArray::number(c.slot) + "_";
  ProgramOnSimulatedBody program(tag.constData(),
                                 [&](const QTemporaryDir&) { return KeepTheBodyOnChannel(body, 3, why); });
  ASSERT_TRUE(why.empty()) << why;
  ASSERT_TRUE(program.pad());
  MainWindow& window = program.window();
  ASSERT_EQ(g_sData.iEpiLedUnit, 3) << "the connection leaves the channel the host selected";
  ASSERT_TRUE(c.before(program));
  ASSERT_TRUE(WaitForLinkSettled(window));

  FormAssistWizard* wizard = OpenGuide(program, c.slot);
  ASSERT_NE(wizard, nullptr);
  Walk walk{window, wizard, c.slot};
  QStringList choices;
  for (const char* label : c.choices) choices << QString::fromUtf8(label);
  ASSERT_TRUE(ChooseInTheFirstGroup(walk, choices));
  ASSERT_TRUE(StepToRule(walk, c.rule, 40));
  ASSERT_EQ(g_sWizardView.extendCode, 3) << "Auto is offered";
  ASSERT_TRUE(walk.Tap(wizard->Manage().find(QStringLiteral("ExtendButton")), 506, g_sWizardView));
  ASSERT_TRUE(WaitForLinkSettled(window));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g_sData.iEpiLedSwitch[i], c.lit[i]) << "LED" << i + 1;
  EXPECT_EQ(g_sData.iEpiLedUnit, c.left) << "the program's status: the channel the body is left on";
  int channel = 0;
  ASSERT_TRUE(BodyEpiLedChannel(&channel));
  EXPECT_EQ(channel, c.left) << "a host reads the channel the body is left on";
  EXPECT_EQ(noModalBox.shown, 0);
  EXPECT_TRUE(body->Release());
}

INSTANTIATE_TEST_SUITE_P(Autos, GuideEpiLedAuto, ::testing::ValuesIn(kEpiLedAutos),
                         [](const ::testing::TestParamInfo<EpiLedAutoCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A guide of the user's own, as the custom observation editor leaves it: a
// method after the shipped ones whose page in the middle is a sensor step,
// "BA wheel, specified by address 4", between a page of text and the last
// page. Saved as the user's scenario file, with the custom guides switched on.
constexpr int kUserGuide = 10;

// The user's scenario file with the custom guides switched on: the shipped
// guides and, under the next number, a guide of the user's named `langId`
// whose scenario `root` makes from the shipped ones.
bool SaveUsersGuide(const QTemporaryDir& home, const char* langId,
                    const std::function<ScenarioRoot(const ScenarioModel&)>& root) {
  const QString folder = home.path() + "/data/Orvel/Ka7 Control";
  QFile ini(folder + "/ka7control.ini");
  if (!ini.open(QIODevice::Append) || ini.write("[ASSIST]\r\nUSER_CUSTOM=true\r\n") <= 0) return false;
  ini.close();
  ScenarioModel model;
  QFile shipped(GetWizardModeXmlResource());
  if (!CAutoDomParser::ReadXML(model, shipped) || model.ObservationNames.size() != kUserGuide) return false;
  model.ObservationNames.append(
      ObservationNameEntry{QStringLiteral("User10"), kUserGuide, QString::fromLatin1(langId), 1, 0});
  model.Scenarios[kUserGuide] = root(model);
  return CAutoDomParser::WriteXML(model, folder + "/WizardMode.xml");
}

// "BA wheel, specified by address 4", as the step editor leaves it.
WizardFrame BaWheelStepAtAddressFour() {
  WizardFrame wheel;
  wheel.IsModification = 1;
  wheel.ManualMessage = 0;
  wheel.ComboAccessory = 5;  // BA wheel
  wheel.ComboRule = 1;       // specified by address
  wheel.ComboValue = 3;
  wheel.ComboValueString = QStringLiteral("4");
  wheel.Message = QStringLiteral("4");  // the detail, as the step editor leaves it
  return wheel;
}

bool UserGuideWithABaWheelStep(const QTemporaryDir& home) {
  return SaveUsersGuide(home, "XOB0001", [](const ScenarioModel&) {
    WizardFrame text;
    text.Message = QStringLiteral("XGM0003");
    WizardFrame last;
    last.Message = QStringLiteral("XGM0021");
    last.End = 1;
    ScenarioRoot root;
    root.BlockLangIds = {QStringLiteral("XBB0001")};
    root.BlockObjectKeys = {1};
    root.BlockLightPathKeys = {1};
    root.Groups = {WizardGroup{0, QString(), {text, BaWheelStepAtAddressFour(), last}}};
    return root;
  });
}

// The step is shown and waits until the BA wheel stands at address 4; its
// page says so in words, and says "done" only once the body reports the
// wheel there.
TEST(CustomGuideOnTheSimulatedBody, ABaWheelStepByAddressWaitsForTheWheelThere) {
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7custom_", UserGuideWithABaWheelStep);
  ASSERT_TRUE(program.pad());
  MainWindow& window = program.window();
  ASSERT_NE(GetControlByAccessory(ACC_BARRIER2), -1) << "the sample body has a BA wheel";
  ASSERT_NE(g_sData.iBarrier2, 4) << "the wheel starts elsewhere";
  FormAssistWizard* wizard = OpenGuide(program, kUserGuide);
  ASSERT_NE(wizard, nullptr);
  ASSERT_EQ(g_sWizardView.position[0], 0);

  // Next on the page of text: the step is shown, not passed over.
  DesignBase* next = ShownWidget(wizard, {"ProgressButton", "CircleButton"}, 1);
  ASSERT_NE(next, nullptr);
  TapDesign(wizard, next);
  ASSERT_TRUE(WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }));
  ASSERT_EQ(g_sWizardView.position[0], 1) << "the BA wheel's step";
  const QString asks = QStringLiteral("Turn the BA wheel to address 4 (BA570).");
  const DesignBase* label = wizard->Manage().find(QStringLiteral("GuideLabel"));
  ASSERT_TRUE(label && label->isVisible());
  EXPECT_TRUE(label->GetText().startsWith(asks)) << label->GetText().toStdString();
  EXPECT_FALSE(label->GetText().contains(kDoneNote)) << label->GetText().toStdString();

  // The wheel turned to address 4 (as at the pad): the page says it is done.
  ASSERT_TRUE(SetWizardUnits(window, Bit(25), [](QmcData& d) { d.iBarrier2 = 4; }, [] { return g_sData.iBarrier2 == 4; }));
  EXPECT_TRUE(WaitFor(15000, [&] {
    return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && label->GetText().contains(kDoneNote);
  })) << label->GetText().toStdString();
  EXPECT_TRUE(label->GetText().startsWith(asks)) << label->GetText().toStdString();
  EXPECT_EQ(g_sWizardView.position[0], 1);

  // Next goes on to the last page, with the wheel where the step asked.
  next = ShownWidget(wizard, {"ProgressButton", "CircleButton"}, 1);
  ASSERT_NE(next, nullptr);
  TapDesign(wizard, next);
  ASSERT_TRUE(WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }));
  EXPECT_EQ(g_sWizardView.position[0], 2);
  EXPECT_EQ(g_sData.iBarrier2, 4);
  EXPECT_EQ(noModalBox.shown, 0);
}

// The walk goes on until the page shows `text` (and stands still there).
::testing::AssertionResult WalkToText(Walk& walk, const char* text, int taps = 80) {
  const QString wanted = QString::fromUtf8(text);
  for (int i = 0; i < taps; ++i) {
    if (auto idle = walk.Idle(); !idle) return idle;
    if (g_sWizardView.message.contains(wanted)) return ::testing::AssertionSuccess();
    if (walk.reachedEnd) break;
    if (auto step = walk.Step(); !step) return step;
  }
  return ::testing::AssertionFailure() << "\"" << text << "\" never came; on "
                                       << PositionText(g_sWizardView.position).toStdString() << ": "
                                       << g_sWizardView.message.toStdString();
}

// The wizard has checked the page again after the body changed, and shows `text`.
::testing::AssertionResult WizardShows(FormAssistWizard* wizard, const char* text) {
  const QString wanted = QString::fromUtf8(text);
  if (WaitFor(15000, [&] {
        return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && g_sWizardView.message.contains(wanted);
      }))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "shows " << g_sWizardView.message.toStdString() << " on "
                                       << PositionText(g_sWizardView.position).toStdString();
}

// DIC adjusted with the 10x and observed with the 20x: Auto and Next carry
// the guide to its end, each Auto leaves on the body what its page asked
// for, the objective of its own group, and the guide never goes back to the
// adjustment groups once it observes.
TEST(GuideWizardGroupObjectives, DicAdjustedWithTheTenXAndObservedWithTheTwentyXGoesToItsEnd) {
  constexpr int kDic = 2;
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7wizdic2_");
  FormAssistWizard* wizard = OpenGuide(program, kDic);
  ASSERT_NE(wizard, nullptr);
  Walk walk{program.window(), wizard, kDic};
  ASSERT_TRUE(ChooseInTheFirstGroup(walk, {"20x", "10x", "EYE"}));
  const CAutoMode& engine = *g_pAutoMode;
  ASSERT_EQ(engine.ObjectiveChoices.size(), 2);
  const int observe = engine.ObjectiveChoices[0], adjust = engine.ObjectiveChoices[1];
  ASSERT_EQ(engine.Snapshot.ObjectiveMagTexts[observe].toStdString(), "20x");
  ASSERT_EQ(engine.Snapshot.ObjectiveMagTexts[adjust].toStdString(), "10x");

  int autos = 0;
  QList<int> objectivesAfterAuto;
  walk.afterRequest = [&](const FrameView& page, const WizardFrame& frame, int code) {
    if (code != 506) return;
    ++autos;
    const std::string where = PositionText(page.position).toStdString();
    EXPECT_TRUE(HoldsOnTheBody(frame, page.position)) << "rule " << frame.HW_Rule1 << " after Auto on " << where;
    if (frame.HW_Rule1 == 1008) {
      // Groups 2 and 3 adjust, groups 4 and 5 observe.
      const int objective = walk.model->GetBlockKey(kDic, page.position[1], 1) == 2 ? adjust : observe;
      EXPECT_EQ(g_sData.iNosepiece, objective + 1) << "the objective of the group, after Auto on " << where;
      objectivesAfterAuto << g_sData.iNosepiece;
    }
  };
  // Once the guide observes, it never asks for the adjustment objective again.
  bool observing = false;
  bool nudged = false;
  for (int taps = 0; taps < 150 && !walk.reachedEnd; ++taps) {
    ASSERT_TRUE(walk.Idle());
    const FramePosition p = g_sWizardView.position;
    const int key = walk.model->GetBlockKey(kDic, p[1], 1);
    if (p[1] > 0 && key == 1) observing = true;
    WizardFrame frame;
    walk.model->GetFrame(kDic, p[1], p[0], frame);
    if (observing && OnMain(p)) {
      ASSERT_FALSE(frame.HW_Rule1 == 1008 && key == 2)
          << "back to the adjustment objective: " << PositionText(p).toStdString() << " after "
          << walk.trail.join("; ").toStdString();
    }
    if (observing && OnMain(p) && frame.HW_Rule1 == 1008 && g_sData.iNosepiece != observe + 1 && !nudged) {
      // The user turns the lamp a little brighter on the page that asks for
      // the 20x: the wizard checks the page again and keeps it, Auto with it.
      nudged = true;
      const int32_t level = g_sData.iDIALampPos + 5;
      ASSERT_TRUE(SetWizardUnits(program.window(), Bit(27), [&](QmcData& d) { d.iDIALampPos = level; },
                                 [&] { return g_sData.iDIALampPos == level; }));
      ASSERT_TRUE(WaitFor(15000, [&] {
        return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle &&
               g_pAutoMode->Snapshot.Data.iDIALampPos == level;
      }));
      ASSERT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(p).toStdString())
          << g_sWizardView.message.toStdString();
      ASSERT_EQ(g_sWizardView.extendCode, 3) << "Auto is offered";
    }
    ASSERT_TRUE(walk.Step());
  }
  EXPECT_TRUE(nudged) << "the page that asks for the 20x was reached with the 10x in";
  EXPECT_TRUE(walk.reachedEnd);
  EXPECT_GT(autos, 0);
  EXPECT_TRUE(objectivesAfterAuto.contains(observe + 1)) << "Auto swung the 20x in";
  ExpectTheMethodAtItsLastPage(kDic);
  EXPECT_EQ(noModalBox.shown, 0);
}

// The last page of a guide says "ready" only while the body is as the guide
// set it up: a change there sends the user to the first page that no longer
// holds (in the guide's order), and a change the method does not need leaves
// the page as it is.
struct EndCase {
  const char* name;
  int slot;
  BodyStep change;
  const char* shows;       // the page the guide shows afterwards
  bool stays;              // the last page itself
  BodyStep mend;           // undoes the change; null: nothing more
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

BodyStep LensTo(int32_t in) {
  return [=](ProgramOnSimulatedBody& p) { return MoveByHand(p.window(), lv::st::BertrandLens, in); };
}

::testing::AssertionResult LampOff(ProgramOnSimulatedBody& program) {
  return SetWizardUnits(program.window(), Bit(26), [](QmcData& d) { d.iDIALampSwitch = 0; },
                        [] { return g_sData.iDIALampSwitch == 0; });
}

const EndCase kEnds[] = {
    {"PhaseContrastWithTheBertrandLensIn", 1, LensTo(1), "Swing the Bertrand lens out.", false, LensTo(0)},
    {"PhaseContrastWithTheLampOff", 1, LampOff, "Turn the transmitted-light lamp on.", false, DiaLampOnAt(40)},
    {"DicWithTheLampOff", 2, LampOff, "Turn the transmitted-light lamp on.", false, DiaLampOnAt(40)},
    {"PhaseRingsCentredWithTheBertrandLensIn", 7, LensTo(1), "Swing the Bertrand lens out.", false, LensTo(0)},
    // The transmitted light plays no part in fluorescence at the end.
    {"FluorescenceWithTheLampOff", 3, LampOff, "Fluorescence observation is ready.", true, nullptr},
};

class GuideEndTruth : public ::testing::TestWithParam<EndCase> {};

TEST_P(GuideEndTruth, TheLastPageSaysReadyOnlyWhileTheBodyIsAsTheGuideSetItUp) {
  const EndCase& c = GetParam();
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  const QByteArray tag = "k7end" + QByteArray(c.name).left(6) + "_";
  ProgramOnSimulatedBody program(tag.constData());
  FormAssistWizard* wizard = OpenGuide(program, c.slot);
  ASSERT_NE(wizard, nullptr);
  MainWindow& window = program.window();
  Walk walk{window, wizard, c.slot};
  ASSERT_TRUE(walk.ToTheEnd(150));
  const FramePosition last = g_sWizardView.position;
  const QString ready = g_sWizardView.message;

  ASSERT_TRUE(c.change(program));
  if (c.stays) {
    // The wizard has the body's report of the change, and has checked again.
    ASSERT_TRUE(WaitFor(15000, [&] {
      return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle &&
             g_pAutoMode->Snapshot.Data.iDIALampSwitch == g_sData.iDIALampSwitch;
    }));
    ASSERT_TRUE(WizardShows(wizard, c.shows));
    EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(last).toStdString());
    EXPECT_EQ(g_sWizardView.message, ready);
    return;
  }
  ASSERT_TRUE(WizardShows(wizard, c.shows));
  {
    SCOPED_TRACE("the page that no longer holds");
    ExpectPage(window, wizard, {c.shows, false, false});
  }
  // Mended, the page goes on, and Next brings the user back to the last page.
  ASSERT_TRUE(c.mend(program));
  EXPECT_TRUE(WaitFor(15000, [&] {
    return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && g_sWizardView.message.contains(kDoneNote);
  })) << g_sWizardView.message.toStdString();
  {
    SCOPED_TRACE("mended");
    ExpectPage(window, wizard, {c.shows, true, true});
  }
  EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(last).toStdString());
  ExpectTheMethodAtItsLastPage(c.slot);
  EXPECT_EQ(noModalBox.shown, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuideEndTruth, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The phase rings are centred through the Bertrand lens: on a body with the
// lamp off and the shutter closed the guide first brings the light, and the
// centring page goes on only while the lens is in; out, it asks for the lens.
TEST(GuideWizardRingAdjustment, TheCentringPageGoesOnOnlyWithTheLensInAndTheGuideEndsInTheLight) {
  constexpr int kRing = 7;
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7wizring_");
  ASSERT_TRUE(program.pad());
  MainWindow& window = program.window();
  ASSERT_TRUE(SetWizardUnits(window, Bit(11) | Bit(26),
                             [](QmcData& d) {
                               d.iShutterDIA = 0;
                               d.iDIALampSwitch = 0;
                             },
                             [] { return g_sData.iShutterDIA == 0 && g_sData.iDIALampSwitch == 0; }));
  FormAssistWizard* wizard = OpenGuide(program, kRing);
  ASSERT_NE(wizard, nullptr);
  Walk walk{window, wizard, kRing};
  ASSERT_TRUE(WalkToText(walk, "Centre the bright ring"));
  ExpectTransmittedLightAtTheSpecimen();
  ASSERT_EQ(g_sData.iBertrandLens, 1) << "the walk swung the lens in on the page before";

  ASSERT_TRUE(LensTo(0)(program));
  ASSERT_TRUE(WizardShows(wizard, "Swing in the Bertrand lens to see the rings."));
  const FramePosition centring = g_sWizardView.position;
  {
    SCOPED_TRACE("lens out");
    ExpectPage(window, wizard, {"Swing in the Bertrand lens to see the rings.", false, false});
  }
  ASSERT_TRUE(LensTo(1)(program));
  ASSERT_TRUE(WizardShows(wizard, "Centre the bright ring"));
  EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(centring).toStdString());
  {
    SCOPED_TRACE("lens in: the user centres, nothing is marked done");
    ExpectPage(window, wizard, {"Centre the bright ring", false, true});
  }
  ASSERT_TRUE(walk.ToTheEnd(60));
  ExpectTheMethodAtItsLastPage(kRing);
  EXPECT_EQ(noModalBox.shown, 0);
}

// Back from a page's Help route, the page shows a live Next only while it
// holds: greyed, a tap leaves it where it is; once the body is as the page
// asks, it goes on.
struct HelpCase {
  const char* name;
  int slot;
  BodyStep before;   // the body before the guide opens
  const char* page;  // the page with the Help route
  BodyStep mend;
};
void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.name; }

const HelpCase kHelps[] = {
    // The 20x in when the guide asks for a low-power objective.
    {"LowPowerObjectiveWithTheTwentyXIn", 1,
     TenXLitThen([](ProgramOnSimulatedBody& p) { return Nosepiece(p.window(), 3); }),
     "Swing in a low-power objective", [](ProgramOnSimulatedBody& p) { return Nosepiece(p.window(), 2); }},
    // The Bertrand lens taken out on the centring page.
    {"CentringWithTheBertrandLensOut", 7, nullptr, "Centre the bright ring", LensTo(1)},
};

class GuideHelpReturn : public ::testing::TestWithParam<HelpCase> {};

TEST_P(GuideHelpReturn, ThePageReturnedToGoesOnOnlyWhileItHolds) {
  const HelpCase& c = GetParam();
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  const QByteArray tag = "k7help" + QByteArray(c.name).left(5) + "_";
  ProgramOnSimulatedBody program(tag.constData());
  ASSERT_TRUE(program.pad());
  if (c.before) {
    ASSERT_TRUE(c.before(program));
  }
  FormAssistWizard* wizard = OpenGuide(program, c.slot);
  ASSERT_NE(wizard, nullptr);
  MainWindow& window = program.window();
  Walk walk{window, wizard, c.slot};
  ASSERT_TRUE(WalkToText(walk, c.page));
  if (c.slot == 7) {
    ASSERT_TRUE(LensTo(0)(program));
    ASSERT_TRUE(WizardShows(wizard, "Swing in the Bertrand lens"));
  }
  const FramePosition page = g_sWizardView.position;
  const QString text = g_sWizardView.message;
  DesignBase* next = ShownWidget(wizard, {"ProgressButton", "CircleButton"}, 1);
  ASSERT_FALSE(next && next->isEnabled()) << "the page waits before the Help route";

  // Help, then the route's own Next to its end and back.
  DesignBase* help = wizard->Manage().find(QStringLiteral("HelpButton1"));
  ASSERT_TRUE(help && help->isVisible() && help->isEnabled());
  TapDesign(wizard, help);
  ASSERT_TRUE(walk.Idle());
  ASSERT_GE(g_sWizardView.position[5], 0) << "on the Help route";
  for (int taps = 0; taps < 10 && g_sWizardView.position[5] >= 0; ++taps) {
    DesignBase* on = ShownWidget(wizard, {"ProgressButton", "CircleButton"}, 1);
    ASSERT_TRUE(on && on->isEnabled()) << "the Help route goes on";
    TapDesign(wizard, on);
    ASSERT_TRUE(walk.Idle());
  }
  ASSERT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(page).toStdString());
  {
    SCOPED_TRACE("back from the Help route");
    ExpectPage(window, wizard, {text.toUtf8().constData(), false, false});
  }
  ASSERT_TRUE(c.mend(program));
  EXPECT_TRUE(WaitFor(15000, [&] {
    DesignBase* n = ShownWidget(wizard, {"ProgressButton", "CircleButton"}, 1);
    return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && n && n->isEnabled();
  })) << "the page goes on once the body is as it asks: " << g_sWizardView.message.toStdString();
  EXPECT_EQ(noModalBox.shown, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GuideHelpReturn, ::testing::ValuesIn(kHelps),
                         [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });


// A user's copy of DIC as the custom observation editor leaves it: the
// shipped guide under the user's own number, with a step of the user's own,
// "BA wheel, specified by address 4", first in its last group.
bool UsersDicCopyWithABaWheelStep(const QTemporaryDir& home) {
  return SaveUsersGuide(home, "XOB0003", [](const ScenarioModel& model) {
    ScenarioRoot root = model.Scenarios[2];
    root.Groups.last().Frames.insert(0, BaWheelStepAtAddressFour());
    return root;
  });
}

bool NextIsLive(FormAssistWizard* wizard) {
  DesignBase* next = ShownWidget(wizard, {"ProgressButton", "CircleButton"}, 1);
  return next && next->isEnabled() && g_sWizardView.navigationButtons[1].shown;
}

// Taps the page's Next (or Back) and waits for the wizard.
::testing::AssertionResult Go(Walk& walk, int index) {
  DesignBase* button = ShownWidget(walk.wizard, {"ProgressButton", "CircleButton"}, index);
  if (!button || !button->isEnabled())
    return ::testing::AssertionFailure() << (index ? "no Next" : "no Back") << " on "
                                         << PositionText(g_sWizardView.position).toStdString();
  TapDesign(walk.wizard, button);
  return walk.Idle();
}

// The user's step counts at the end: while the wheel is elsewhere, the guide
// does not say "DIC observation is ready."; its page keeps its live Next on
// every showing, Back does not pass over it, and the shipped page that turns
// the side wheels to OPEN leaves the user's wheel alone.
TEST(CustomGuideOnTheSimulatedBody, TheUsersStepHoldsBackTheEndAndWinsOverTheGuidesOwnPage) {
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7custdic_", UsersDicCopyWithABaWheelStep);
  ASSERT_TRUE(program.pad());
  MainWindow& window = program.window();
  ASSERT_TRUE(SetWizardUnits(window, Bit(25), [](QmcData& d) { d.iBarrier2 = 2; }, [] { return g_sData.iBarrier2 == 2; }));
  FormAssistWizard* wizard = OpenGuide(program, kUserGuide);
  ASSERT_NE(wizard, nullptr);
  Walk walk{window, wizard, kUserGuide};
  const char* step = "Turn the BA wheel to address 4 (BA570).";
  ASSERT_TRUE(WalkToText(walk, step));
  EXPECT_EQ(g_sData.iBarrier2, 2) << "the guide's own page left the user's wheel where it was";
  const FramePosition stepAt = g_sWizardView.position;
  EXPECT_TRUE(NextIsLive(wizard)) << "first showing";

  // On to the end: the guide comes back to the step, which looks as before.
  ASSERT_TRUE(Go(walk, 1));
  ASSERT_TRUE(Go(walk, 1));
  EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(stepAt).toStdString())
      << g_sWizardView.message.toStdString();
  EXPECT_TRUE(g_sWizardView.message.startsWith(QString::fromUtf8(step))) << g_sWizardView.message.toStdString();
  EXPECT_TRUE(NextIsLive(wizard)) << "shown again";

  // Next from the step: the last page names it and waits.
  ASSERT_TRUE(Go(walk, 1));
  ASSERT_TRUE(g_pAutoMode->IsEndPosition(g_sWizardView.position));
  const DesignBase* label = wizard->Manage().find(QStringLiteral("GuideLabel"));
  ASSERT_TRUE(label && label->isVisible());
  EXPECT_TRUE(label->GetText().contains(QStringLiteral("Your step: ") + QString::fromUtf8(step))) << label->GetText().toStdString();
  EXPECT_FALSE(label->GetText().contains(QStringLiteral("DIC observation is ready."))) << label->GetText().toStdString();
  EXPECT_FALSE(NextIsLive(wizard));

  // Back: the step that is not done comes first, not the page before the end.
  ASSERT_TRUE(Go(walk, 0));
  EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(stepAt).toStdString())
      << g_sWizardView.message.toStdString();
  EXPECT_TRUE(NextIsLive(wizard)) << "after Back";

  // The wheel at address 4 (as at the pad): the step is done, and the guide ends ready.
  ASSERT_TRUE(SetWizardUnits(window, Bit(25), [](QmcData& d) { d.iBarrier2 = 4; }, [] { return g_sData.iBarrier2 == 4; }));
  ASSERT_TRUE(WizardShows(wizard, "OK!"));
  ASSERT_TRUE(Go(walk, 1));
  ASSERT_TRUE(Go(walk, 1));
  EXPECT_TRUE(g_pAutoMode->IsEndPosition(g_sWizardView.position));
  EXPECT_TRUE(label->GetText().startsWith(QStringLiteral("DIC observation is ready."))) << label->GetText().toStdString();
  EXPECT_EQ(g_sData.iBarrier2, 4);
  EXPECT_EQ(noModalBox.shown, 0);
}

// The check mode's "EPI Optical Path" set to `value` in the settings file
// the program starts with.
std::function<bool(const QTemporaryDir&)> CheckEpiPathSetTo(int value) {
  return [value](const QTemporaryDir& home) {
    QFile ini(home.path() + "/data/Orvel/Ka7 Control/ka7control.ini");
    if (!ini.open(QIODevice::ReadOnly)) return false;
    QByteArray text = ini.readAll();
    ini.close();
    const QByteArray section = "[SETTING]\r\n";
    const int at = int(text.indexOf(section));
    if (at < 0) return false;
    text.insert(at + section.size(), "CHECK_MODE_EPI_LIGHTPATH_1=" + QByteArray::number(value) + "\r\n");
    return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) && ini.write(text) == text.size();
  };
}

// The fluorescence guide works with the epi module chosen on its first page
// (here one of the lower tier, while the check mode's "EPI Optical Path" names
// one of the upper) and leaves the check's setting as the user set it, in
// the program and in the settings file after the end.
TEST(GuideWizardFluorescence, TheModuleChosenInTheGuideLeavesTheChecksEpiOpticalPathAsItWas) {
  constexpr int kFluorescence = 3;
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7flpath_", CheckEpiPathSetTo(0));
  ASSERT_TRUE(program.pad());
  const int before = g_appConfig.checkModeEpiLightpath[0];
  ASSERT_TRUE(before >= 0 && before <= 2) << "the check's module is one of the upper tier: " << before;
  FormAssistWizard* wizard = OpenGuide(program, kFluorescence);
  ASSERT_NE(wizard, nullptr);
  Walk walk{program.window(), wizard, kFluorescence};
  ASSERT_TRUE(walk.Idle());
  // The first page offers the modules; the user taps one of the lower tier.
  const FrameView first = g_sWizardView;
  int lower = -1;
  for (int i = 3; i < 6 && lower < 0; ++i)
    if (first.frameButtons[i].code >= 0 && first.frameButtons[i].shown) lower = i;
  ASSERT_GE(lower, 0) << "the sample body has a module on the lower tier";
  ASSERT_TRUE(walk.Tap(ShownWidget(wizard, {"DioramaButton", "BodyButton"}, lower), first.frameButtons[lower].code, first));
  ASSERT_EQ(g_pAutoMode->AttachmentChoice, lower);
  ASSERT_TRUE(walk.ToTheEnd(150));
  EXPECT_EQ(g_pAutoMode->EndMethod().epiSetting, lower) << "the end is judged on the guide's own module";
  ExpectTheCheckModeAgreesWithTheGuide();
  EXPECT_EQ(g_appConfig.checkModeEpiLightpath[0], before) << "the check's own setting";
  EXPECT_EQ(noModalBox.shown, 0);

  program.Stop();
  const QSettings ini(program.home().path() + "/data/Orvel/Ka7 Control/ka7control.ini", QSettings::IniFormat);
  EXPECT_EQ(ini.value(QStringLiteral("SETTING/CHECK_MODE_EPI_LIGHTPATH_1")).toString().toStdString(),
            std::to_string(before))
      << "the settings file after the end";
}

// The DIC check takes the lower turret's analyzer cube for the analyzer when
// the slot is out (its own Start turns the turret there): at the end of the
// DIC orientation the slot out sends the user to "Insert the analyzer.", and
// the cube turned in (as at the pad) does as well as the slot; the guide ends
// ready, and the check agrees.
TEST(GuideWizardDic, TheTurretsAnalyzerCubeServesAsTheCheckTakesIt) {
  constexpr int kOrientation = 8;
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7dicana_");
  FormAssistWizard* wizard = OpenGuide(program, kOrientation);
  ASSERT_NE(wizard, nullptr);
  MainWindow& window = program.window();
  Walk walk{window, wizard, kOrientation};
  ASSERT_TRUE(walk.ToTheEnd(150));
  const FramePosition last = g_sWizardView.position;
  const QString ready = g_sWizardView.message;
  ASSERT_EQ(g_sData.iAnalyzer, 1);
  const int cube = FirstAnalyzerPositionTurret2();
  ASSERT_GT(cube, 0) << "the sample body's lower turret has an analyzer cube";

  ASSERT_TRUE(Hand(window, lv::st::Analyzer_Slot, 0, &QmcData::iAnalyzer));
  ASSERT_TRUE(WizardShows(wizard, "Insert the analyzer."));
  ASSERT_TRUE(UnitTo(window, KA7_DATA_BIT_TURRET2POS, &QmcData::iTurret2Pos, cube));
  ASSERT_TRUE(WizardShows(wizard, "OK!")) << "the cube is the analyzer in the path";
  for (int taps = 0; taps < 4 && !(g_sWizardView.position == last); ++taps) ASSERT_TRUE(Go(walk, 1));
  ASSERT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(last).toStdString())
      << g_sWizardView.message.toStdString();
  EXPECT_TRUE(WizardShows(wizard, ready.toUtf8().constData()));
  EXPECT_TRUE(g_pAutoMode->EndState.Holds());
  EXPECT_EQ(g_sData.iTurret2Pos, cube) << "the guide left the cube in";
  EXPECT_EQ(g_sData.iAnalyzer, 0);
  ExpectTheCheckModeAgreesWithTheGuide();

  // Both the slot and the cube: one analyzer too many, the guide asks the turret open.
  ASSERT_TRUE(Hand(window, lv::st::Analyzer_Slot, 1, &QmcData::iAnalyzer));
  ASSERT_TRUE(WaitFor(15000, [&] {
    return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && !(g_sWizardView.position == last);
  })) << g_sWizardView.message.toStdString();
  WizardFrame frame;
  ASSERT_TRUE(walk.model->GetFrame(kOrientation, g_sWizardView.position[1], g_sWizardView.position[0], frame));
  EXPECT_NE(g_pAutoMode->FrameUnits(frame) & Bit(KA7_DATA_BIT_TURRET2POS), 0u) << g_sWizardView.message.toStdString();
  EXPECT_EQ(noModalBox.shown, 0);
}

// A user's copy of bright field with two steps of the user's own first in its
// last group: "BA wheel, specified by address 4" and "EX wheel, specified by
// address 2", as the step editor leaves them.
bool UsersBrightFieldCopyWithTwoWheelSteps(const QTemporaryDir& home) {
  return SaveUsersGuide(home, "XOB0001", [](const ScenarioModel& model) {
    ScenarioRoot root = model.Scenarios[0];
    WizardFrame ex = BaWheelStepAtAddressFour();
    ex.ComboAccessory = 4;  // EX wheel
    ex.ComboValue = 1;
    ex.ComboValueString = QStringLiteral("2");
    ex.Message = QStringLiteral("2");
    root.Groups.last().Frames.insert(0, ex);
    root.Groups.last().Frames.insert(0, BaWheelStepAtAddressFour());
    return root;
  });
}

// Both steps of the user's own undone after the guide ended ready: Next leads
// on to the last page, which names each and stays, never from one step to
// the other and back; with one of them done it names the other.
TEST(CustomGuideOnTheSimulatedBody, TwoUnmetStepsOfTheUsersOwnLeadToTheEndThatNamesEach) {
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7cust2_", UsersBrightFieldCopyWithTwoWheelSteps);
  ASSERT_TRUE(program.pad());
  MainWindow& window = program.window();
  auto wheels = [&](int32_t ex, int32_t ba) {
    return SetWizardUnits(window, Bit(KA7_DATA_BIT_BARRIER1) | Bit(KA7_DATA_BIT_BARRIER2),
                          [&](QmcData& d) {
                            d.iBarrier1 = ex;
                            d.iBarrier2 = ba;
                          },
                          [&] { return g_sData.iBarrier1 == ex && g_sData.iBarrier2 == ba; });
  };
  ASSERT_TRUE(wheels(2, 4));
  FormAssistWizard* wizard = OpenGuide(program, kUserGuide);
  ASSERT_NE(wizard, nullptr);
  Walk walk{window, wizard, kUserGuide};
  ASSERT_TRUE(walk.ToTheEnd(150));
  const FramePosition last = g_sWizardView.position;
  const DesignBase* label = wizard->Manage().find(QStringLiteral("GuideLabel"));
  ASSERT_TRUE(label && label->isVisible());
  ASSERT_TRUE(label->GetText().startsWith(QStringLiteral("Bright field observation is ready."))) << label->GetText().toStdString();

  // Both wheels elsewhere (as at the pad): the guide shows a step; Next on
  // each step goes on and the last page names both.
  ASSERT_TRUE(wheels(1, 1));
  const QString ba = QStringLiteral("Turn the BA wheel to address 4 (BA570)."), ex = QStringLiteral("Turn the EX wheel to address 2");
  ASSERT_TRUE(WaitFor(15000, [&] {
    return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && !(g_sWizardView.position == last);
  })) << label->GetText().toStdString();
  QStringList shown;
  for (int taps = 0; taps < 6 && !(g_sWizardView.position == last); ++taps) {
    shown << label->GetText();
    ASSERT_TRUE(Go(walk, 1)) << shown.join(" | ").toStdString();
  }
  ASSERT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(last).toStdString())
      << "shown on the way: " << shown.join(" | ").toStdString();
  EXPECT_LE(shown.size(), 3) << shown.join(" | ").toStdString();
  auto names = [&](const QString& step) { return label->GetText().contains(QStringLiteral("Your step: ") + step); };
  EXPECT_TRUE(names(ba) && names(ex)) << label->GetText().toStdString();
  EXPECT_FALSE(NextIsLive(wizard));

  // The body changes otherwise (the lamp a little brighter): the last page
  // is judged again and stays.
  const int32_t level = g_sData.iDIALampPos + 5;
  ASSERT_TRUE(SetWizardUnits(window, Bit(27), [&](QmcData& d) { d.iDIALampPos = level; },
                             [&] { return g_sData.iDIALampPos == level; }));
  ASSERT_TRUE(WaitFor(15000, [&] {
    return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && g_pAutoMode->Snapshot.Data.iDIALampPos == level;
  }));
  EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(last).toStdString())
      << label->GetText().toStdString();
  EXPECT_TRUE(names(ba) && names(ex)) << label->GetText().toStdString();

  // The BA wheel at address 4: the last page names the EX wheel's step alone.
  ASSERT_TRUE(wheels(1, 4));
  EXPECT_TRUE(WaitFor(15000, [&] {
    return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && !names(ba) && names(ex);
  })) << label->GetText().toStdString();
  EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(last).toStdString());
  // Both done: ready.
  ASSERT_TRUE(wheels(2, 4));
  EXPECT_TRUE(WizardShows(wizard, "Bright field observation is ready."));
  EXPECT_EQ(noModalBox.shown, 0);
}

// A user's copy of a guide without any page of its own that sets a unit: a
// page of text and the guide's last page. Only the end's judge, the check of
// the copied method, watches the body there.
bool UsersBareCopy(const QTemporaryDir& home, int slot, const char* langId) {
  return SaveUsersGuide(home, langId, [slot](const ScenarioModel& model) {
    WizardFrame text;
    text.Message = QStringLiteral("XGM0003");
    WizardFrame last;
    last.Message = model.Scenarios[slot].Groups.last().Frames.last().Message;
    last.End = 1;
    ScenarioRoot root;
    root.BlockLangIds = {QStringLiteral("XBB0001")};
    root.BlockObjectKeys = {1};
    root.BlockLightPathKeys = {1};
    root.Groups = {WizardGroup{0, QString(), {text, last}}};
    return root;
  });
}

// More units the check marks, which a guide's own pages set as well.
const WrongAtTheEnd kMoreWrongAtTheEnd[] = {
    {"the lamp off", kTransmitted | kDicLike, KA7_DATA_BIT_DIALAMP_SWITCH,
     [](MainWindow& w) {
       return SetWizardUnits(w, Bit(KA7_DATA_BIT_DIALAMP_SWITCH), [](QmcData& d) { d.iDIALampSwitch = 0; },
                             [] { return g_sData.iDIALampSwitch == 0; });
     }},
    {"the lamp on", kFluorescence, KA7_DATA_BIT_DIALAMP_SWITCH,
     [](MainWindow& w) { return UnitTo(w, KA7_DATA_BIT_DIALAMP_SWITCH, &QmcData::iDIALampSwitch, 1); }},
    {"the transmitted-light shutter closed", kTransmitted | kDicLike, KA7_DATA_BIT_SHUTTER_DIA,
     [](MainWindow& w) {
       return SetWizardUnits(w, Bit(KA7_DATA_BIT_SHUTTER_DIA), [](QmcData& d) { d.iShutterDIA = 0; },
                             [] { return g_sData.iShutterDIA == 0; });
     }},
    {"a ring in the tube base", kTransmitted | kDicLike | kFluorescence, KA7_DATA_BIT_TUBEBASE_TURRET,
     [](MainWindow& w) {
       return UnitTo(w, KA7_DATA_BIT_TUBEBASE_TURRET, &QmcData::iTubeBaseTurret,
                     FilterPosition(kNameExPhase, kRangeTubeBaseTurret));
     }},
    {"filter turret 1's shutter open", 1 | 4 | kDicLike, KA7_DATA_BIT_TURRET1SHUTTER,
     [](MainWindow& w) { return UnitTo(w, KA7_DATA_BIT_TURRET1SHUTTER, &QmcData::iTurret1Shutter, 1); }},
    {"the condenser at its open place", 4 | kDicLike, KA7_DATA_BIT_CONDENSER,
     [](MainWindow& w) {
       return UnitTo(w, KA7_DATA_BIT_CONDENSER, &QmcData::iCondenser, FirstOpenPositionOf(Bit(KA7_DATA_BIT_CONDENSER)));
     }},
    {"the condenser at a module", 1, KA7_DATA_BIT_CONDENSER,
     [](MainWindow& w) {
       return UnitTo(w, KA7_DATA_BIT_CONDENSER, &QmcData::iCondenser, FilterPosition(kNameCondenser, kRangeCondenser));
     }},
};

// A unit's field in the body's state, and the live offset of the units a
// user moves by hand (0: set at the pad).
struct UnitField {
  int bit;
  int32_t QmcData::*field;
  int hand;
};
constexpr UnitField kUnitFields[] = {
    {KA7_DATA_BIT_NOSEPIECE, &QmcData::iNosepiece, 0},
    {KA7_DATA_BIT_TURRET1POS, &QmcData::iTurret1Pos, 0},
    {KA7_DATA_BIT_TURRET1SHUTTER, &QmcData::iTurret1Shutter, 0},
    {KA7_DATA_BIT_TURRET2POS, &QmcData::iTurret2Pos, 0},
    {KA7_DATA_BIT_TURRET2SHUTTER, &QmcData::iTurret2Shutter, 0},
    {KA7_DATA_BIT_CONDENSER, &QmcData::iCondenser, 0},
    {KA7_DATA_BIT_SHUTTER_EPI, &QmcData::iShutterEpi, 0},
    {KA7_DATA_BIT_SHUTTER_DIA, &QmcData::iShutterDIA, 0},
    {KA7_DATA_BIT_BARRIER1, &QmcData::iBarrier1, 0},
    {KA7_DATA_BIT_BARRIER2, &QmcData::iBarrier2, 0},
    {KA7_DATA_BIT_DIALAMP_SWITCH, &QmcData::iDIALampSwitch, 0},
    {KA7_DATA_BIT_TUBEBASE_TURRET, &QmcData::iTubeBaseTurret, 0},
    {KA7_DATA_BIT_DIC_PRISM, &QmcData::iDICPrism, lv::st::nDicPrism},
    {KA7_DATA_BIT_DIC_POLARIZER, &QmcData::iDICPolarizer, lv::st::DicPolarizer},
    {KA7_QMC_BIT_ANALYZER, &QmcData::iAnalyzer, lv::st::Analyzer_Slot},
    {KA7_DATA_BIT_BERTRAND_LENS, &QmcData::iBertrandLens, lv::st::BertrandLens},
};

// The body set back to `before` as a user does it: the units moved by hand
// by hand, the others at the pad.
::testing::AssertionResult SetBack(MainWindow& window, const QmcData& before) {
  QmcData change;
  for (const UnitField& u : kUnitFields) {
    if (g_sData.*u.field == before.*u.field) continue;
    if (u.hand != 0) {
      if (auto moved = Hand(window, u.hand, before.*u.field, u.field); !moved) return moved;
    } else {
      change.uiDataUsageMask |= Bit(u.bit);
      change.*u.field = before.*u.field;
    }
  }
  if (!std::equal(std::begin(before.iEpiLedSwitch), std::end(before.iEpiLedSwitch), std::begin(g_sData.iEpiLedSwitch))) {
    change.uiDataUsageMask |= Bit(KA7_DATA_BIT_EPILED_UNIT) | Bit(KA7_DATA_BIT_EPILED_SWITCH);
    change.iEpiLedUnit = 0;  // every channel in one request, as the guide sends them
    std::copy(std::begin(before.iEpiLedSwitch), std::end(before.iEpiLedSwitch), std::begin(change.iEpiLedSwitch));
  }
  if (change.uiDataUsageMask == 0) return ::testing::AssertionSuccess();
  const uint64_t mask = change.uiDataUsageMask;
  return SetWizardUnits(window, mask, [&](QmcData& d) { d = change; }, [&] {
    for (const UnitField& u : kUnitFields)
      if ((mask & Bit(u.bit)) && g_sData.*u.field != before.*u.field) return false;
    return std::equal(std::begin(before.iEpiLedSwitch), std::end(before.iEpiLedSwitch), std::begin(g_sData.iEpiLedSwitch));
  });
}

// The name the guide gives a unit: its text of the guide's language.
QString GuideUnitName(uint64_t unit) {
  InitAccessoryTable();
  const AccessoryRow* rows = AccessoryTable();
  for (int i = 0; i < kAccessoryTableRows; ++i)
    if (rows[i].bit == unit) return GuideText(rows[i].key);
  return QString();
}

struct BareCopyCase {
  const char* name;
  int slot;
  const char* langId;
  int method;
};
void PrintTo(const BareCopyCase& c, std::ostream* out) { *out << c.name; }

const BareCopyCase kBareCopies[] = {
    {"BrightField", 0, "XOB0001", 1},
    {"PhaseContrast", 1, "XOB0002", 4},
    {"DIC", 2, "XOB0003", 8},
    {"Fluorescence", 3, "XOB0004", 2},
};

class GuideEndJudge : public ::testing::TestWithParam<BareCopyCase> {};

// The body as the shipped guide leaves it, then the user's bare copy walked
// to its end: "ready". Each unit the check of the method marks, put wrong
// there, keeps the last page and is named on it (no page of the copy sets
// it); set back, the copy is ready again.
TEST_P(GuideEndJudge, ABareCopyNamesEachUnitTheCheckMarksAtItsEnd) {
  const BareCopyCase& c = GetParam();
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  const QByteArray tag = "k7bare" + QByteArray::number(c.slot) + "_";
  ProgramOnSimulatedBody program(tag.constData(), [&](const QTemporaryDir& home) {
    // Fluorescence: the check's module is the one the walk chooses, the first.
    return UsersBareCopy(home, c.slot, c.langId) && (c.slot != 3 || CheckEpiPathSetTo(0)(home));
  });
  ASSERT_TRUE(program.pad());
  MainWindow& window = program.window();
  {
    FormAssistWizard* shipped = OpenGuide(program, c.slot);
    ASSERT_NE(shipped, nullptr);
    Walk walk{window, shipped, c.slot};
    ASSERT_TRUE(walk.ToTheEnd(150));
    if (c.slot == 3) {
      ASSERT_EQ(g_pAutoMode->AttachmentChoice, 0);
    }
    TapDesign(shipped, shipped->Manage().find(QStringLiteral("TopButton")));
    ASSERT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 2000; }));
  }
  FormAssistWizard* wizard = OpenGuide(program, kUserGuide);
  ASSERT_NE(wizard, nullptr);
  Walk walk{window, wizard, kUserGuide};
  ASSERT_TRUE(walk.ToTheEnd(10)) << g_sWizardView.message.toStdString();
  const FramePosition last = g_sWizardView.position;
  const QString ready = g_sWizardView.message;
  const int method = g_pAutoMode->EndMethod().method;
  ASSERT_EQ(method, c.method);
  const DesignBase* label = wizard->Manage().find(QStringLiteral("GuideLabel"));
  ASSERT_TRUE(label && label->isVisible());

  int cases = 0;
  auto each = [&](const WrongAtTheEnd& wrong) {
    if (!(wrong.methods & method)) return;
    const int bit = CaseBit(wrong);
    if (!CaseMounted(bit)) return;
    SCOPED_TRACE(wrong.what);
    ++cases;
    const QmcData before = g_sData;
    ASSERT_TRUE(wrong.set(window));
    ASSERT_TRUE(WaitFor(15000, [&] {
      return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && !g_pAutoMode->EndState.Holds();
    })) << "still \"ready\": " << label->GetText().toStdString();
    EXPECT_EQ(PositionText(g_sWizardView.position).toStdString(), PositionText(last).toStdString());
    EXPECT_NE(g_pAutoMode->EndState.marks & Bit(bit), 0u) << label->GetText().toStdString();
    const QString name = GuideUnitName(UnitOfVerdictBit(bit));
    EXPECT_TRUE(!name.isEmpty() && label->GetText().contains(name + QLatin1Char(':')))
        << name.toStdString() << " in " << label->GetText().toStdString();
    EXPECT_FALSE(NextIsLive(wizard));
    // The tube base is turned to the position named, as the check's Start turns it.
    if (bit == KA7_DATA_BIT_TUBEBASE_TURRET) {
      const QString open = g_sMetaData.sPositionName[kNameExPhase][FirstOpenPositionOf(Bit(bit)) - 1].sName;
      EXPECT_TRUE(label->GetText().contains(name + QStringLiteral(": turn it to ") + open)) << label->GetText().toStdString();
    }
    ASSERT_TRUE(SetBack(window, before));
    ASSERT_TRUE(WaitFor(15000, [&] {
      return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && g_pAutoMode->EndState.Holds();
    })) << "set back, still " << label->GetText().toStdString();
    EXPECT_EQ(label->GetText(), ready);
  };
  std::vector<const WrongAtTheEnd*> wrongs;
  for (const WrongAtTheEnd& wrong : kWrongAtTheEnd) wrongs.push_back(&wrong);
  for (const WrongAtTheEnd& wrong : kMoreWrongAtTheEnd) wrongs.push_back(&wrong);
  for (const WrongAtTheEnd* wrong : wrongs) {
    each(*wrong);
    if (HasFatalFailure()) return;
  }
  EXPECT_GE(cases, 10) << "units the check of this method marks";
  RecordProperty("units_set_wrong", cases);
  EXPECT_EQ(noModalBox.shown, 0);
}

INSTANTIATE_TEST_SUITE_P(UsersCopies, GuideEndJudge, ::testing::ValuesIn(kBareCopies),
                         [](const ::testing::TestParamInfo<BareCopyCase>& info) { return std::string(info.param.name); });

// A jump over the groups that centre the phase rings lands on a page of text;
// the guide still shows the jumped-over pages, the centring among them,
// before it says "ready".
TEST(GuideWizardJumps, AJumpOverTheRingCentringStillShowsItBeforeReady) {
  constexpr int kPhase = 1;
  SavedEnvironment environment;
  UnexpectedModalRunner noModalBox;
  ProgramOnSimulatedBody program("k7jumpph_");
  FormAssistWizard* wizard = OpenGuide(program, kPhase);
  ASSERT_NE(wizard, nullptr);
  Walk walk{program.window(), wizard, kPhase};
  ASSERT_TRUE(ChooseInTheFirstGroup(walk, {}));
  const FrameView before = g_sWizardView;
  ASSERT_TRUE(walk.Tap(wizard->Manage().find(QStringLiteral("GroupButton5")), 2204, before));
  ASSERT_TRUE(walk.Idle());
  ASSERT_EQ(g_sWizardView.position[1], 4);
  ASSERT_TRUE(g_sWizardView.message.contains(QStringLiteral("Open the aperture diaphragm"))) << g_sWizardView.message.toStdString();
  QStringList shown;
  walk.onPage = [&](const FrameView& page, const WizardFrame&) { shown << page.message; };
  ASSERT_TRUE(walk.ToTheEnd(80));
  const QString all = shown.join(QLatin1Char('\n'));
  EXPECT_TRUE(all.contains(QStringLiteral("Swing in the Bertrand lens to see the rings."))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("Centre the bright ring"))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("Close the field diaphragm"))) << all.toStdString();
  EXPECT_TRUE(shown.last().startsWith(QStringLiteral("Phase contrast observation is ready."))) << all.toStdString();
  ExpectTheCheckModeAgreesWithTheGuide();
  EXPECT_EQ(noModalBox.shown, 0);
}
}  // namespace

namespace {

// A guide's step that waits its turn behind the body's work: the stage on its
// way to a stored position (0.1 mm a second, 4 mm away), the bright-field
// guide's Auto on the page that switches the DIA lamp on (every page before
// it holds on the sample body: the walk there sends nothing). Past the
// answer's 5 s the page still waits, its cover over the Auto it would offer
// again for the step that already waits. Another host then locks the body:
// the guide closes with "Microscope is locked.", and once the stage has
// arrived the lamp is still off, as the program shows it and a host of the
// tests' own reads it through the driver: the step looked at the lock as it went.
TEST(GuideWizardBesideTheBodysWork, AWaitingStepIsNotOfferedAgainAndALockTakenMeanwhileDropsIt) {
  constexpr int kBrightField = 0;
  constexpr int kLampSwitchRule = 1033;
  SavedEnvironment environment;
  ProgramOnASlowedStage stage("k7wizwork", 1000);
  FormRemocon* pad = stage.program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = stage.program.window();
  ASSERT_EQ(g_sData.iDIALampSwitch, 0) << "the lamp is off";
  ASSERT_TRUE(WaitForLinkSettled(window));

  // The stage sent to T1, 4 mm away; home again, and the guide up to the
  // lamp's page, every page on the way passed without a send.
  ASSERT_NO_FATAL_FAILURE(stage.ShowTheStagePageWithT1At(40000));
  ASSERT_NO_FATAL_FAILURE(stage.RecallT1());
  ASSERT_TRUE(window.IsLinkBusy()) << "the move's frame is not under way";
  stage.CloseTheList();
  TapAndDeliver(stage.page, stage.page->manage.find(QStringLiteral("HomeButton")));
  ASSERT_TRUE(WaitFor(5000, [&] { return pad->isVisible(); }));
  FormAssistWizard* wizard = OpenGuide(window, pad, kBrightField);
  ASSERT_NE(wizard, nullptr);
  Walk walk{window, wizard, kBrightField};
  ASSERT_TRUE(ChooseInTheFirstGroup(walk, {"10x", "EYE"}));
  ASSERT_TRUE(StepToRule(walk, kLampSwitchRule, 30));
  ASSERT_EQ(walk.requests, 0) << "a page before the lamp's sent during the move";
  ASSERT_EQ(g_sWizardView.extendCode, 3) << "Auto is offered";
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);
  ASSERT_TRUE(window.IsLinkBusy()) << "the stage arrived before the lamp's page";

  // Auto: the lamp's step waits its turn behind the move.
  linktest::LogCapture log;
  const int queued = link->m_iQueued;
  const qint64 tapped = wizard->Timers().NowMs();
  TapDesign(wizard, wizard->Manage().find(QStringLiteral("ExtendButton")));
  ASSERT_EQ(wizard->WaitStateValue(), FormAssistWizard::kWaitAnswer);
  ASSERT_GT(link->m_iQueued, queued) << "the lamp's step was not queued";
  // Past the answer's 5 s, the move still under way: the page waited all
  // along, its cover over the Auto.
  bool offeredAgain = false;
  ASSERT_TRUE(WaitFor(60000, [&] {
    if (wizard->WaitStateValue() != FormAssistWizard::kWaitAnswer) offeredAgain = true;
    return wizard->Timers().NowMs() - tapped > wizard::kAnswerTimeoutMs + 3000;
  }));
  ASSERT_TRUE(window.IsLinkBusy()) << "the stage arrived before the page was looked at";
  EXPECT_FALSE(offeredAgain) << "the page stopped waiting for the step that waits its turn; Auto shown: "
                             << (g_sWizardView.extendCode == 3);
  EXPECT_TRUE(wizard->Manage().find(QStringLiteral("GhostButton"))->isVisible()) << "the cover is gone";

  // Another host locks the body while the step waits: the guide closes with words.
  BodyLockedByAnotherHost other;
  ASSERT_TRUE(other.locked());
  ASSERT_TRUE(window.IsLinkBusy()) << "the stage arrived before the lock";
  const QString locked = LanguageTable::instance().TextAssist(QStringLiteral("ASS1031"));
  EXPECT_TRUE(WaitFor(15000, [&] { return window.CurrentFormId() == 2000 && stage.answers.texts.contains(locked); }))
      << "form " << window.CurrentFormId() << ", said: " << stage.answers.texts.join(QStringLiteral(" | ")).toStdString();

  // The stage arrives; the lamp's step found the body locked as it went.
  ASSERT_TRUE(WaitFor(120000, [&] { return g_sData.iXPos == stage.toX; })) << "X " << g_sData.iXPos;
  ASSERT_TRUE(WaitForLinkSettled(window));
  EXPECT_TRUE(log.Contains(QStringLiteral("waited its turn and finds the microscope locked by another host")))
      << log.lines.join(QLatin1Char('\n')).toStdString();
  int32_t lamp = -1;
  ASSERT_TRUE(AskTheBodyFor(QStringLiteral("LAMP"), 1, &lamp));
  EXPECT_EQ(lamp, 0) << "the lamp's step went to the locked body";
  EXPECT_EQ(g_sData.iDIALampSwitch, 0);
  EXPECT_TRUE(other.Release());
}

}  // namespace

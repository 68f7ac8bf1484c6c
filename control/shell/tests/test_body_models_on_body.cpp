// Each body model the simulated body can be set up as connects, and its home
// pad shows the units that model has: the Ka7-E sample of the simulator's
// first run, and the Ka7-A as a user sets it up in the set-up program (its
// sample after "Reset sim data", or the first-run sample's optics chosen as a
// Ka7-A). Taps on the lamp and the nosepiece do what that model allows.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

#include "DesignCustom.h"
#include "DialogTurretBase.h"
#include "FormRemocon.h"
#include "MainWindow.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"
#include "TapDesign.h"
#include "UnexpectedModalRunner.h"
#include "WidgetMicroscopeBase.h"

namespace {

enum class ModelSetup { FirstRunSample, SetupSample, SetupChosen };

struct ModelCase {
  const char* name;
  int controllerType;
  ModelSetup setup;
  int bodyModel;
  // Pad items the model has (shown and usable) and those it has not.
  std::vector<int> shown, absent;
  // Whether the program turns the nosepiece (motorized), or only shows where
  // the hand turned it (intelligent).
  bool nosepieceDriven;
};
void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

// Items: 5 nosepiece, 11 and 12 barrier wheels, 16 dia shutter, 17 dia lamp,
// 19 Z escape.
const ModelCase kModelCases[] = {
    {"E", 11, ModelSetup::FirstRunSample, 0, {5, 11, 12, 16, 17, 19}, {}, true},
    {"ASample", 13, ModelSetup::SetupSample, 1, {5, 17}, {11, 12, 16, 19}, false},
    {"AChosen", 13, ModelSetup::SetupChosen, 1, {5, 17}, {11, 12, 16, 19}, false},
};

bool UsableItem(const DesignCustom* b) { return b && b->isVisible() && b->isEnabled(); }

class BodyModelOnTheSimulatedBody : public ::testing::TestWithParam<ModelCase> {};

TEST_P(BodyModelOnTheSimulatedBody, ConnectsAndItsHomePadDrivesIt) {
  const ModelCase c = GetParam();
  UnexpectedModalRunner noModalBox;
  const QByteArray tag = QByteArray("k7model") + c.name + "_";
  ProgramOnSimulatedBody program(tag.constData(), [&](const QTemporaryDir&) {
    switch (c.setup) {
      case ModelSetup::FirstRunSample:
      case ModelSetup::SetupSample: return WriteSampleBodySettings(c.controllerType);
      case ModelSetup::SetupChosen: return WriteWithSetupProgram(c.controllerType, false);
    }
    return false;
  });
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  EXPECT_EQ(noModalBox.shown, 0) << "no message box on the way";
  EXPECT_EQ(g_iBodyModel, c.bodyModel);
  EXPECT_FALSE(g_bOffline);

  for (int code : c.shown) EXPECT_TRUE(UsableItem(pad->PadButton(code))) << "item " << code << " is shown";
  for (int code : c.absent) EXPECT_FALSE(UsableItem(pad->PadButton(code))) << "item " << code << " is not offered";

  // The dia lamp: a tap switches it, and the body's answer comes back.
  const int lamp = g_sData.iDIALampSwitch;
  TapDesign(pad, pad->PadButton(17));
  EXPECT_TRUE(WaitFor(15000, [&] { return g_sData.iDIALampSwitch != lamp; })) << "the lamp switched";
  ASSERT_TRUE(WaitForLinkSettled(program.window()));

  // The nosepiece: its popup shows the positions; a motorized one turns to
  // the position tapped, an intelligent one is turned by hand and the popup
  // takes no choice.
  TapDesign(pad, pad->PadButton(5));
  auto* popup = qobject_cast<DialogTurretBase*>(program.window().GetSubDialog(5));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->isVisible()) << "the nosepiece item opens its popup";
  EXPECT_EQ(popup->choiceEnabled, c.nosepieceDriven);
  const int before = g_sData.iNosepiece;
  const int target = before == 4 ? 3 : 4;
  DesignBase* choice = popup->design.find(QStringLiteral("buttonPosition%1").arg(popup->PositionToButton(target)));
  ASSERT_NE(choice, nullptr);
  WidgetMicroscopeBase* link = program.window().ActiveLink();
  ASSERT_NE(link, nullptr);
  const int queued = link->m_iQueued;
  TapDesign(popup, choice);
  if (c.nosepieceDriven) {
    EXPECT_TRUE(WaitFor(15000, [&] { return g_sData.iNosepiece == target; })) << "the body turned its nosepiece";
  } else {
    EXPECT_EQ(link->m_iQueued, queued) << "nothing is sent for a nosepiece turned by hand";
    EXPECT_EQ(g_sData.iNosepiece, before);
  }
  pad->closeClicked(0);
  EXPECT_EQ(noModalBox.shown, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, BodyModelOnTheSimulatedBody, ::testing::ValuesIn(kModelCases),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

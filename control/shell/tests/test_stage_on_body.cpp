// The stage page in the running program on the simulated body: the home pad's
// XYZ button shows it, and a swipe and a Control drag on its track pad move
// the simulated stage and Z drive, whose new positions come back into the
// records and the page's information panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include "DesignCustom.h"
#include "DesignWidgets.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "MainWindow.h"
#include "ProcessFlags.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "Startup.h"
#include "TapDesign.h"
#include "UnexpectedModalRunner.h"
#include "WidgetMicroscopeBase.h"

namespace {

TEST(StagePageOnTheSimulatedBody, ASwipeAndAControlDragMoveTheSimulatedStage) {
  SavedEnvironment environment;
  QTemporaryDir home;
  ASSERT_TRUE(PrepareSimulatedBodyHome(home, "k7stage"));
  char arg0[] = "Ka7Control";
  char* args[] = {arg0, nullptr};
  UnexpectedModalRunner noModalBox;
  ASSERT_EQ(ApplicationInit(1, args), 0);
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    FormRemocon* pad = WaitForConnectedHomePad(window);
    ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";

    pad->buttonClicked(1000);
    auto* page = window.findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isVisible()) << "the XYZ button shows the stage page";
    EXPECT_EQ(window.CurrentFormId(), 1000);
    ASSERT_TRUE(page->moves.bXYStage && page->moves.bZDrive) << "the simulated body reports its stage and Z drive";

    // A slow swipe to the right steps X by one camera field, unless a limit stops it first.
    const int x0 = g_sData.iXPos, y0 = g_sData.iYPos;
    const int expectedX = std::min(x0 + int(pads::StageMoves::PageStepWidth(false) * 10),
                                   std::min(g_sMetaData.iXSoftLimit[1], g_sMetaData.iXRange[1]));
    ASSERT_NE(expectedX, x0) << "the stage stands at its right limit";
    emit page->TrackPad()->doPageScroll(2, 200, 150);
    EXPECT_TRUE(WaitFor(20000, [&] { return g_sData.iXPos == expectedX; }))
        << "X " << x0 << " -> " << g_sData.iXPos << ", expected " << expectedX;
    EXPECT_EQ(g_sData.iYPos, y0);
    EXPECT_TRUE(page->InfoLines(1026).value(0).startsWith(QStringLiteral("X: ")));
    WaitFor(20000, [&] { return !window.IsLinkBusy(); });

    // A drag with Control held moves Z: half the height upwards is one depth of field.
    const int z0 = g_sData.iZPos;
    FrameTrackPad* track = page->TrackPad();
    track->bVerticalOnly = true;
    emit track->doTrackStart();
    emit track->doTrackEnd(QPoint(0, -50));
    track->bVerticalOnly = false;
    EXPECT_TRUE(WaitFor(20000, [&] { return g_sData.iZPos != z0; })) << "Z stayed at " << z0;
    EXPECT_GT(g_sData.iZPos, z0);
    // Nothing is left waiting once the body has answered.
    EXPECT_TRUE(WaitFor(20000, [&] { return page->moves.sPendingMove.uiDataUsageMask == 0; }));

    // Home goes back to the home pad.
    page->buttonClicked(0);
    EXPECT_EQ(window.CurrentFormId(), 0);
    EXPECT_TRUE(pad->isVisible());
    window.close();
    ApplicationShutdown();
    g_pMainWindow = nullptr;
  }
  DeliverLeftoverEvents();
}

// A first run of the program (no layout stored): once connected, the stage
// page's Microscope Control holds the body's buttons, and that list is what
// the settings file keeps.
TEST(StagePageOnTheSimulatedBody, AFirstRunGivesTheStagePageTheBodysButtons) {
  SavedEnvironment environment;
  QTemporaryDir home;
  const int savedExecType = ExecType;
  UnexpectedModalRunner noModalBox;
  // Started as the README's command starts it: this start mode keeps the pad layouts.
  ASSERT_TRUE(InitUnlimitedInHome(home, "k7stfirst"));
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    FormRemocon* pad = WaitForConnectedHomePad(window);
    ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
    TapDesign(pad, pad->manage.find(QStringLiteral("XYZButton")));
    auto* page = window.findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isVisible()) << "the XYZ button shows the stage page";
    int shown = 0;
    for (int code = 5; code <= 72; ++code)
      if (DesignCustom* b = page->PadButton(code); b && !b->isHidden()) ++shown;
    EXPECT_GE(shown, 10) << "the mounted units of the simulated Ka7-E";
    window.close();
    ApplicationShutdown();
    g_pMainWindow = nullptr;
  }
  QSettings ini(home.path() + "/data/Orvel/Ka7 Control/ka7control.ini", QSettings::IniFormat);
  const QStringList saved = ini.value(QStringLiteral("SETTING/XYZ_BUTTON")).toStringList();
  EXPECT_EQ(saved.size(), 69);
  EXPECT_GE(saved.count() - saved.count(QStringLiteral("0")), 10) << saved.join(',').toStdString();
  ExecType = savedExecType;
}

}  // namespace

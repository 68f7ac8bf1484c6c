// The guide wizard with the assist camera in the running program, started as
// the README runs it ("/AssistGuide"), on the simulated body with Debian's
// fake GigE Vision camera in a network namespace of its own: a live page of
// the bright-field guide shows the camera's picture in its first image tile,
// and AutoShot walks the guide into a picture and a text line per page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>

#include "CAutoMode.h"
#include "CameraOnBody.h"
#include "DataFolders.h"
#include "DesignWidgets.h"
#include "DialogEnv.h"
#include "FormAssistGuide.h"
#include "FormAssistWizard.h"
#include "FormRemocon.h"
#include "GuideState.h"
#include "MainWindow.h"
#include "ScenarioSet.h"
#include "SimulatedBodyHome.h"
#include "StreamReceiver.h"
#include "TapDesign.h"
#include "UnexpectedModalRunner.h"
#include "FormRemoconBase.h"
#include "HandOnBody.h"
#include "WidgetMicroscopeBase.h"
#include "WizardWalk.h"

namespace {

class WizardCameraOnBody : public CameraOnBody {
 protected:
  // The shown window's camera chosen, the body connected, the home form
  // shown and the camera opened with the body; the home form in `pad`.
  static void ConnectWithCamera(MainWindow& window, FormRemoconBase** pad) {
    ASSERT_NE(window.CameraFrontEnd(), nullptr);
    ASSERT_TRUE(window.CameraFrontEnd()->on_camera_find());
    g_sDedicated.sAssistCameraMAC = window.CameraFrontEnd()->GetCameraList().value(0);
    WidgetMicroscopeBase* link = window.ActiveLink();
    ASSERT_TRUE(WaitFor(60000, [&] { return link && link->m_state == ebmConnected; })) << "connected";
    *pad = qobject_cast<FormRemoconBase*>(window.FormWidget(0));
    ASSERT_NE(*pad, nullptr);
    ASSERT_TRUE(WaitFor(5000, [&] { return (*pad)->isVisible(); })) << "the home form shown";
    ASSERT_TRUE(WaitFor(60000, [&] { return window.IsAssistCameraOpen(); })) << "the camera comes up with the body";
  }
  // The home form's Assist Guide button, tapped: the guide list in `guide`.
  static void OpenGuideList(MainWindow& window, FormRemoconBase* pad, FormAssistGuide** guide) {
    TapDesign(pad, pad->manage.find(QStringLiteral("AssistGuideButton")));
    ASSERT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 2000; }));
    *guide = qobject_cast<FormAssistGuide*>(window.FormWidget(2000));
    ASSERT_NE(*guide, nullptr);
  }
};

// The fake camera's test picture: not one flat colour.
int ColourCount(const QImage& image) {
  QSet<QRgb> seen;
  for (int x = 0; x < image.width(); x += 7) seen.insert(image.pixel(x, image.height() / 2));
  return int(seen.size());
}

TEST_F(WizardCameraOnBody, ALivePageShowsTheCamerasPicture) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7wizcam"));
  Init({"/AssistGuide"});
  QString why;
  ASSERT_TRUE(peer_.SeedDescription(GetDataFolder2(), &why)) << why.toStdString();
  g_appConfig.acquisitionFrameRate = 5.0f;
  UnexpectedModalRunner noModalBox;
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    // This start shows the elements pad as its home form (HOME_TYPE 1).
    FormRemoconBase* pad = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectWithCamera(window, &pad));

    FormAssistGuide* guide = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenGuideList(window, pad, &guide));
    DesignBase* brightField = guide->Manage().find(QStringLiteral("Observation1"));
    ASSERT_NE(brightField, nullptr);
    TapDesign(guide, brightField);
    ASSERT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 3000; }));
    auto* wizard = qobject_cast<FormAssistWizard*>(window.FormWidget(3000));
    ASSERT_NE(wizard, nullptr);

    // On to the first live page.
    for (int taps = 0; taps < 40 && g_sWizardView.live != 1; ++taps) {
      ASSERT_TRUE(WaitFor(30000, [&] { return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle; }));
      if (g_sWizardView.live == 1) break;
      const WalkTap tap = NextTap(wizard, g_sWizardView);
      if (!tap.widget) {
        // A page that waits for a unit set by hand (the DIC slider, the
        // polarizer): the hand sets it, and the page goes on by itself.
        WizardFrame frame;
        const FramePosition& p = g_sWizardView.position;
        ASSERT_TRUE(GuideScenarios()->Model()->GetFrame(0, p[1], p[0], frame));
        const HandUnit* hand = nullptr;
        for (const HandUnit& h : kHandUnits)
          if (h.rule == frame.HW_Rule1) hand = &h;
        ASSERT_NE(hand, nullptr) << "a way on from " << PositionText(p).toStdString();
        const FramePosition at = p;
        ASSERT_TRUE(MoveByHand(window, hand->liveOffset, frame.Status));
        ASSERT_TRUE(WaitFor(10000, [&] {
          return wizard->WaitStateValue() == FormAssistWizard::kWaitIdle && NextTap(wizard, g_sWizardView).widget &&
                 g_sWizardView.position == at;
        })) << "the page of rule " << frame.HW_Rule1 << " goes on once the unit is set";
        continue;
      }
      TapDesign(wizard, tap.widget);
    }
    ASSERT_EQ(g_sWizardView.live, 1) << "no live page reached";
    EXPECT_EQ(wizard->ImageSlots()[0].kind, 1) << "the first tile is the live camera image";
    DesignBase* tile = wizard->Manage().find(QStringLiteral("ImageButton1"));
    ASSERT_NE(tile, nullptr);
    ASSERT_TRUE(WaitFor(20000, [&] { return tile->usePixmap && !tile->pixmap.isNull(); }))
        << "streaming " << window.IsAssistCameraStreaming();
    EXPECT_TRUE(window.IsAssistCameraStreaming()) << "the live page started the stream";
    const QImage live = tile->pixmap.toImage();
    EXPECT_EQ(live.size(), wizard->LiveImageSize());
    EXPECT_GT(ColourCount(live), 8) << "the camera's picture, not a flat fill";

    window.Terminate();
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

// AutoShot, switched on in the settings file (developer keys) as a writer of
// the guide's documentation does: the guide list's AutoShot button, then the bright-field
// guide; the wizard walks every page of its main route into a PNG of the main
// window (the live pages with the camera's picture) and a text line, and
// goes back to the guide list at the end.
TEST_F(WizardCameraOnBody, AutoShotSavesAPictureAndATextLinePerPage) {
  ASSERT_TRUE(PrepareSimulatedBodyHome(home_, "k7wizshot"));
  {
    // The developer keys (AutoShot among them) are read only with SETTING/dev.
    QFile ini(home_.path() + "/data/Orvel/Ka7 Control/ka7control.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[General]\r\nINI=Ka7Control\r\n[SETTING]\r\nPORT=99999\r\nSUPPORT_SIMULATOR=true\r\ndev=true\r\n"
              "[AUTOSHOT]\r\nASSISTGUIDE=true\r\nINTERVAL=200\r\n");
  }
  Init({"/AssistGuide"});
  QString why;
  ASSERT_TRUE(peer_.SeedDescription(GetDataFolder2(), &why)) << why.toStdString();
  g_appConfig.acquisitionFrameRate = 5.0f;
  UnexpectedModalRunner noModalBox;
  const QDir shots(home_.path() + "/Pictures/Ka7 Control/AutoShot_Guide");
  {
    MainWindow window(LoadStyleSheet());
    g_pMainWindow = &window;
    window.show();
    FormRemoconBase* pad = nullptr;
    ASSERT_NO_FATAL_FAILURE(ConnectWithCamera(window, &pad));

    FormAssistGuide* guide = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenGuideList(window, pad, &guide));
    DesignBase* autoShot = guide->Manage().find(QStringLiteral("AutoShotButton"));
    ASSERT_TRUE(autoShot && autoShot->isVisible()) << "AutoShot offered by the settings file";
    TapDesign(guide, autoShot);
    ASSERT_EQ(GuideAutoShotLevel(), 1);
    TapDesign(guide, guide->Manage().find(QStringLiteral("Observation1")));
    ASSERT_TRUE(WaitFor(5000, [&] { return window.CurrentFormId() == 3000; }));
    auto* wizard = qobject_cast<FormAssistWizard*>(window.FormWidget(3000));
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->AutoShotStateValue(), FormAssistWizard::kAutoShotGuide);
    // Every page, then back to the guide list.
    ASSERT_TRUE(WaitFor(180000, [&] { return window.CurrentFormId() == 2000; })) << "the walk ends";
    EXPECT_EQ(wizard->AutoShotStateValue(), FormAssistWizard::kAutoShotOff);

    const QStringList pictures = shots.entryList({QStringLiteral("BF_*.png")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(pictures.isEmpty()) << shots.path().toStdString();
    EXPECT_EQ(pictures.first(), QStringLiteral("BF_1_001.png"));
    EXPECT_GE(pictures.size(), 10) << "a picture per page of the main route";
    for (const QString& name : pictures) {
      const QImage picture(shots.filePath(name));
      EXPECT_EQ(picture.size(), window.size()) << name.toStdString();
    }
    QFile text(shots.filePath(QStringLiteral("BF.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = text.readAll().trimmed().split('\n');
    EXPECT_EQ(lines.size(), pictures.size()) << "a text line per picture";
    EXPECT_TRUE(lines.value(0).startsWith("1_001\t")) << lines.value(0).toStdString();

    window.Terminate();
    g_pMainWindow = nullptr;
  }
  ApplicationShutdown();
}

}  // namespace

// What became of a gesture on the stage page's track pad is said, in the
// running program on the slowed simulated stage: a swipe made while another
// host moves the stage, which the body refuses; and swipes whose sum passes
// the stage's soft limit, which stop there, how far they went said.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <string>

#include "BodyThroughTheDriver.h"
#include "CameraField.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "LanguageTable.h"
#include "MessageBoxTap.h"
#include "QmcMetaData.h"
#include "QmcRecords.h"
#include "SimLayout.h"
#include "SimulatedBodyHome.h"
#include "SlowedStage.h"
#include "SystemRequests.h"
#include "TrackPadFinger.h"

// Named: the sources of this test program may be built as one.
namespace gestures_refused_or_cut {

constexpr int kStateWaitMs = 60000;  // a bound for a fault, not a speed
// The simulated stage's travel: 0.3 mm a second.
constexpr int kStageRate = 3000;
// Where the stored position lies; not moved to here.
constexpr int kDistance = 35000;

QString Text(const char* key) { return LanguageTable::instance().Text(QString::fromLatin1(key)); }

// A quick swipe up on the pad: one field's height up in Y.
void SwipeUp(const TrackPadFinger& finger) { finger.Swipe(QPoint(0, -finger.pad->viewport()->height() / 3)); }

TEST(AGestureOnTheStagePage, TheBodysRefusalIsSaidWhileAnotherHostMovesTheStage) {
  ProgramOnASlowedStage stage("k7refused", kStageRate);
  ASSERT_NO_FATAL_FAILURE(stage.ShowTheStagePageWithT1At(kDistance));
  MainWindow& window = *stage.window;
  const TrackPadFinger finger{stage.page->TrackPad()};
  ASSERT_TRUE(WaitForLinkSettled(window));
  const int32_t x0 = g_sData.iXPos;
  const int32_t hostsTarget = stage.toX;

  // Another host moves the stage in X (speed 1, tolerance 9); the program
  // sees it on its way.
  QProcess host;
  host.setProgram(QStringLiteral(KA7_BODY_HOST_EXE));
  host.setArguments({QStringLiteral(KA7_MIC_DRIVER_LIBRARY), QStringLiteral("D1A8:%1,1,9").arg(hostsTarget)});
  host.start();
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos != x0; }))
      << "the host's move is not seen; the host " << (host.state() == QProcess::NotRunning ? "ended" : "runs")
      << ": " << host.readAllStandardOutput().toStdString() << host.readAllStandardError().toStdString();
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_TRUE(WindowNotice(window).isEmpty()) << WindowNotice(window).toStdString();

  SwipeUp(finger);
  const QString refused = Text("SND_MSG_REFUSED");
  EXPECT_TRUE(WaitFor(kStateWaitMs, [&] { return WindowNotice(window) == refused; }))
      << "said: \"" << WindowNotice(window).toStdString() << "\"; the stage at X " << g_sData.iXPos;
  EXPECT_TRUE(TapMessageBoxButton(window, kMsgOk));

  // The host's move ends at its target.
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return host.state() == QProcess::NotRunning; })) << "the host did not end";
  EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
  EXPECT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == hostsTarget && LinkSettled(window); }))
      << "X " << g_sData.iXPos << ", the host's target " << hostsTarget;
}

// The stage's upper Y soft limit, 2.7 mm from where the simulated body starts.
constexpr int32_t kYLimit = 27000;

TEST(AGestureOnTheStagePage, SwipesCutAtTheSoftLimitSayHowFarTheStageWent) {
  ProgramOnASlowedStage stage("k7limitcut", kStageRate,
                              [](ka7::sim::CKa7SimData& body) { body.SetImg(ka7::sim::img::YStage_UpperLimit, kYLimit); });
  ASSERT_NO_FATAL_FAILURE(stage.ShowTheStagePageWithT1At(kDistance));
  MainWindow& window = *stage.window;
  const TrackPadFinger finger{stage.page->TrackPad()};
  ASSERT_TRUE(WaitForLinkSettled(window));
  ASSERT_EQ(g_sMetaData.iYSoftLimit[1], kYLimit) << "the body's soft limit";
  const int32_t y0 = g_sData.iYPos;
  const int32_t h = ToTenths(CameraFieldHeight());
  // The first swipe stays within the limit; four pass it.
  ASSERT_LT(y0 + h, kYLimit) << "a field of " << h << " from " << y0;
  ASSERT_GT(y0 + 4 * h, kYLimit) << "a field of " << h << " from " << y0;

  // Four swipes up: the first moves the stage, the three others wait for it
  // and add up.
  SwipeUp(finger);
  ASSERT_TRUE(window.IsLinkBusy()) << "the first swipe did not start a move";
  for (int i = 0; i < 3; ++i) SwipeUp(finger);
  ASSERT_TRUE(window.IsLinkBusy()) << "the swipes came after the first swipe's move";

  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iYPos == kYLimit && LinkSettled(window); }))
      << "Y " << g_sData.iYPos << ", the limit " << kYLimit;
  const auto um = [](int64_t tenths) { return QString::number(double(tenths) / 10.0, 'f', 1) + QStringLiteral("um"); };
  const QString said = Text("XYZ_MSG_LIMIT_CUT") + QLatin1Char(' ') +
                       Text("XYZ_MSG_LIMIT_CUT_AXIS").arg(QStringLiteral("Y"), um(kYLimit - (y0 + h)), um(3 * h));
  EXPECT_TRUE(WaitFor(kStateWaitMs, [&] { return WindowNotice(window) == said; }))
      << "said: \"" << WindowNotice(window).toStdString() << "\", expected \"" << said.toStdString() << "\"";
  EXPECT_TRUE(TapMessageBoxButton(window, kMsgOk));
  EXPECT_EQ(g_sData.iYPos, kYLimit);
}

}  // namespace gestures_refused_or_cut

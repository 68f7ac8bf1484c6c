// The window lives while the body works, in the running program on the
// simulated body reached through the driver library: the stage travels
// slowly, and a move to a stored position takes it longer than 15 s. Meanwhile
// the page shows the stage on its way, a tap on Home shows the home pad at
// once, a swipe waits for the move and then steps from where the stage
// arrived, and a server that stops or ends is said with the offer to connect
// again within the link's own bounds. The move is answered without a loss.
// A server that stops and continues goes on with the move: Yes on the offer
// connects again once the move has ended, and the window lives meanwhile.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <QTest>
#include <csignal>

#include "BodyThroughTheDriver.h"
#include "DesignCustom.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "DialogList.h"
#include "DialogSplash.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "MessageBoxTap.h"
#include "PadListDialogs.h"
#include "Profile.h"
#include "QmcRecords.h"
#include "ServerOfTheProgram.h"
#include "SettingsOnBody.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"
#include "SlowedStage.h"
#include "StoredPositions.h"
#include "WidgetMicroscopeBase.h"

// Named: the sources of this test program may be built as one.
namespace window_lives_while_body_works {

constexpr int kStateWaitMs = 90000;  // a bound for a fault, not a speed
const QString kLost = QStringLiteral("Communication error has occurred.");
// The simulated stage's travel: 0.2 mm a second, and a stored position 3.5 mm
// to the side: 17.5 s of travel.
constexpr int kStageRate = 2000;
constexpr int kDistance = 35000;

// The program on the slow stage, on its stage page, with a stored position
// kDistance away in X.
class WindowWhileTheBodyWorks : public ::testing::Test {
 protected:
  void SetUp() override {
    stage_ = std::make_unique<ProgramOnASlowedStage>("k7lives", kStageRate);
    ASSERT_NO_FATAL_FAILURE(stage_->ShowTheStagePageWithT1At(Distance()));
    pad = stage_->pad;
    window = stage_->window;
    page = stage_->page;
    fromX = stage_->fromX;
    y = stage_->y;
    toX = stage_->toX;
  }
  void TearDown() override { stage_.reset(); }
  virtual int32_t Distance() const { return kDistance; }

  // Memory, T1, the row, Yes: the move is under way once the taps return,
  // and the page shows the stage on its way.
  void StartTheMove() {
    ASSERT_NO_FATAL_FAILURE(stage_->RecallT1());
    memory = stage_->memory;
    const MovePromptAnswers& answers = stage_->answers;
    ASSERT_TRUE(answers.texts.value(0).startsWith(QStringLiteral("Move XY"))) << answers.texts.join(" | ").toStdString();
    ASSERT_NE(g_sData.iXPos, toX) << "the tap returned only once the stage had arrived";
    ASSERT_TRUE(window->IsLinkBusy()) << "the move's frame is not under way";
    // The question is answered, and no box is left on the window.
    auto* box = window->findChild<DialogMsgBox*>(QStringLiteral("dialogMsgBox"));
    EXPECT_TRUE(!box || !box->isVisible());
    // The page follows the status pages: the stage shows on its way.
    ASSERT_TRUE(WaitFor(10000, [&] { return g_sData.iXPos != fromX && g_sData.iXPos != toX; }))
        << "X " << g_sData.iXPos << " from " << fromX << " to " << toX;
  }
  QStringList Said() const { return stage_->answers.texts; }

  std::unique_ptr<ProgramOnASlowedStage> stage_;
  FormRemocon* pad = nullptr;
  MainWindow* window = nullptr;
  FormXYZ* page = nullptr;
  DialogXYZList* memory = nullptr;
  int32_t fromX = 0, y = 0, toX = 0;
};

TEST_F(WindowWhileTheBodyWorks, HomeShowsAtOnceAndTheLongMoveEndsAtItsTargetWithNoLossSaid) {
  ASSERT_NO_FATAL_FAILURE(StartTheMove());
  stage_->CloseTheList();
  TapAndDeliver(page, page->manage.find(QStringLiteral("HomeButton")));
  EXPECT_TRUE(WaitFor(1000, [&] { return pad->isVisible() && window->CurrentFormId() == 0; }))
      << "the home pad did not show within 1 s of the tap";
  EXPECT_TRUE(window->IsLinkBusy()) << "the move ended before the home pad showed";
  // The move, longer than the queue may go silent, is answered: no loss said.
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == toX; }))
      << "X " << g_sData.iXPos << ", expected " << toX << "; boxes: " << Said().join(" | ").toStdString();
  EXPECT_TRUE(WaitForLinkSettled(*window));
  EXPECT_EQ(window->ActiveLink()->m_state, ebmConnected);
  EXPECT_FALSE(Said().contains(kLost)) << Said().join(" | ").toStdString();
  EXPECT_FALSE(OfferShown(*window));
  EXPECT_EQ(g_sData.iYPos, y);
}

TEST_F(WindowWhileTheBodyWorks, ASwipeDuringTheMoveStepsFromWhereTheStageArrived) {
  ASSERT_NO_FATAL_FAILURE(StartTheMove());
  stage_->CloseTheList();
  // A slow swipe to the right, one camera field, while the stage travels.
  const int step = int(pads::StageMoves::PageStepWidth(false) * 10);
  emit page->TrackPad()->doPageScroll(2, 200, 150);
  ASSERT_TRUE(window->IsLinkBusy()) << "the swipe came after the move";
  const int expectedX = std::clamp(toX + step, std::max(g_sMetaData.iXSoftLimit[0], g_sMetaData.iXRange[0]),
                                   std::min(g_sMetaData.iXSoftLimit[1], g_sMetaData.iXRange[1]));
  ASSERT_NE(expectedX, toX) << "the target stands at the right limit";
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == toX; })) << "X " << g_sData.iXPos;
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos > toX && LinkSettled(*window); }))
      << "X " << g_sData.iXPos << ": the swipe did not step on from the move's target " << toX;
  // The step goes from the move's target, not from the last page before the
  // answer; the pages show the stage there once it is at rest.
  EXPECT_TRUE(WaitFor(10000, [&] { return g_sData.iXPos == expectedX; }))
      << "X " << g_sData.iXPos << ", expected one step from the move's target, " << expectedX;
  EXPECT_EQ(page->moves.sPendingMove.uiDataUsageMask, 0u);
}

class AServerThatGoesDuringTheMove : public WindowWhileTheBodyWorks, public ::testing::WithParamInterface<int> {};

TEST_P(AServerThatGoesDuringTheMove, IsSaidWithTheOfferWithinTwoSeconds) {
  ASSERT_NO_FATAL_FAILURE(StartTheMove());
  const pid_t server = ServerOfThisProgram();
  ASSERT_GT(server, 0);
  const ServerKilledAtTheEnd kill(server);
  // Wall-clock time from the signal to the first look that finds the offer,
  // time spent in the window's event processing included: a window that
  // freezes inside it does not hide the wait.
  QElapsedTimer said;
  said.start();
  ASSERT_EQ(::kill(server, GetParam()), 0);
  qint64 seenAfter = -1;
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] {
    if (!OfferShown(*window)) return false;
    seenAfter = said.elapsed();
    return true;
  })) << "no offer; boxes: " << Said().join(" | ").toStdString();
  EXPECT_LE(seenAfter, 2000) << "the offer came " << seenAfter << " ms after the signal";
  EXPECT_TRUE(Said().contains(kLost)) << Said().join(" | ").toStdString();
  EXPECT_EQ(window->ActiveLink()->m_state, ebmIdle);
  // A frozen server is ended first, as the lost-send tests do: one that stays
  // frozen keeps the names a new server needs.
  if (GetParam() == SIGSTOP) {
    ASSERT_EQ(::kill(server, SIGKILL), 0);
  }
  // Yes on the offer reaches the body again, through a new server.
  ASSERT_TRUE(TapMessageBoxButton(*window, kMsgYes));
  ASSERT_TRUE(WaitForConnection(*window)) << "Yes did not reach the body again";
  EXPECT_GT(ServerOfThisProgram(), 0);
  EXPECT_NE(ServerOfThisProgram(), server);
}

INSTANTIATE_TEST_SUITE_P(StoppedOrEnded, AServerThatGoesDuringTheMove, ::testing::Values(SIGSTOP, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGSTOP ? "Stopped" : "Ended");
                         });

// A server stopped during a move of some 30 s, for as long as the program
// takes to say the body lost, then continued: it goes on with the move, and
// the driver library answers the program's next open only once the move has
// ended. A host of our own keeps the body on meanwhile, as a microscope stays
// on, and reads where the stage is.
class AServerStoppedAndContinuedDuringTheMove : public WindowWhileTheBodyWorks {
 protected:
  static constexpr int32_t kLongDistance = 30 * kStageRate;
  int32_t Distance() const override { return kLongDistance; }

  // The stage, as our host reads it, is between where the move began and
  // its target.
  void ExpectTheStageOnItsWay(const char* when) {
    QMap<QString, BodyAnswer> answers;
    ASSERT_TRUE(AskTheBody({QStringLiteral("XY")}, &answers));
    const BodyAnswer& xy = answers[QStringLiteral("XY")];
    ASSERT_TRUE(xy.Acknowledged()) << "the library's result " << xy.values.at(0);
    const int32_t x = xy.values.at(1);
    EXPECT_TRUE(x != toX && (x - fromX) * (toX - x) > 0)
        << when << ": the stage is at " << x << ", the move goes from " << fromX << " to " << toX;
  }
};

TEST_F(AServerStoppedAndContinuedDuringTheMove, YesConnectsOnceTheMoveEndsAndThePagesShowMeanwhile) {
  ASSERT_NO_FATAL_FAILURE(StartTheMove());
  stage_->CloseTheList();
  const pid_t server = ServerOfThisProgram();
  ASSERT_GT(server, 0);
  const ServerKilledAtTheEnd kill(server);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return OfferShown(*window); }))
      << "no offer; boxes: " << Said().join(" | ").toStdString();
  ASSERT_EQ(::kill(server, SIGCONT), 0);
  BodyKeptOn keptOn;
  ASSERT_TRUE(keptOn.open());

  // Yes: the home pad, and the splash telling of the connection's start.
  ASSERT_TRUE(TapMessageBoxButton(*window, kMsgYes));
  auto* splash = window->findChild<DialogSplash*>(QStringLiteral("dialogSplash"));
  ASSERT_NE(splash, nullptr);
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] {
    return splash->isVisible() && splash->Message().startsWith(QStringLiteral("Start the connection sequence"));
  })) << "the splash says \"" << splash->Message().toStdString() << "\"";
  EXPECT_EQ(window->CurrentFormId(), 0);

  // The splash's Cancel: the settings page shows, with no box.
  auto* cancel = splash->findChild<DesignButton*>(QStringLiteral("cancelButton"));
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(splash, Qt::LeftButton, {}, cancel->geometry().center());
  FormSettings* settings = window->Settings();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return settings->isVisible() && !splash->isVisible(); }));
  EXPECT_EQ(window->ActiveLink()->m_state, ebmIdle);
  EXPECT_FALSE(OfferShown(*window));

  // Home on it: the home pad, and the connection begun again.
  TapSkin(*settings, QStringLiteral("HomeButton"));
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return pad->isVisible() && window->CurrentFormId() == 0; }));
  EXPECT_NE(window->ActiveLink()->m_state, ebmIdle);
  // All of this while the body still moved its stage.
  ASSERT_NO_FATAL_FAILURE(ExpectTheStageOnItsWay("as the pages showed"));

  // The connection is made once the move has ended, with the stage at its
  // target; after the move's question only the loss was said.
  ASSERT_TRUE(WaitForConnection(*window)) << "boxes: " << Said().join(" | ").toStdString();
  EXPECT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == toX; })) << "X " << g_sData.iXPos << ", expected " << toX;
  EXPECT_EQ(Said().mid(1).join(" | ").toStdString(), kLost.toStdString());
  EXPECT_TRUE(keptOn.Release());
}

}  // namespace window_lives_while_body_works

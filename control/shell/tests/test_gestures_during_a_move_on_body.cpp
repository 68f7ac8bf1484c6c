// Gestures on the stage page's track pad made while the stage is on a long
// move, in the running program on the slowed simulated stage: a quick stroke
// and a slow drag during a move to a stored position, and three swipes during
// a swipe's move. Each waits for the move and then moves the stage by what it
// asked, from where the move took it; so does a swipe or a stroke whose page
// the user leaves before the move ends, unless another host's lock or the
// body's loss drops it (the lock said); a gesture after it moves the stage.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <csignal>
#include <optional>
#include <string>

#include "BodyThroughTheDriver.h"
#include "CameraField.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "LanguageTable.h"
#include "MessageBoxTap.h"
#include "QmcDedicated.h"
#include "QmcMetaData.h"
#include "QmcRecords.h"
#include "ServerOfTheProgram.h"
#include "SimulatedBodyHome.h"
#include "SlowedStage.h"
#include "SystemRequests.h"
#include "TrackPadFinger.h"

// Named: the sources of this test program may be built as one.
namespace gestures_during_a_move {

constexpr int kStateWaitMs = 90000;  // a bound for a fault, not a speed
// The same for a step once the stage is at rest: within the test's own bound.
constexpr int kStepWaitMs = 30000;
// The simulated stage's travel: 0.3 mm a second, and a stored position 3.5 mm
// to the side: about 12 s of travel.
constexpr int kStageRate = 3000;
constexpr int kDistance = 35000;

enum class Gesture { kQuickStroke, kSlowDrag, kThreeSwipes };

using Finger = TrackPadFinger;

// The stage's X (or Y) after a step, stopped by the travel range and the soft
// limits as the body stops it.
int32_t WithinTravel(int64_t v, bool x) {
  const QmcMetaData& m = g_sMetaData;
  const int32_t lo = x ? std::max(m.iXSoftLimit[0], m.iXRange[0]) : std::max(m.iYSoftLimit[0], m.iYRange[0]);
  const int32_t hi = x ? std::min(m.iXSoftLimit[1], m.iXRange[1]) : std::min(m.iYSoftLimit[1], m.iYRange[1]);
  return int32_t(std::clamp<int64_t>(v, lo, hi));
}

// The program on the slowed stage, its stage page shown, a stored position
// kDistance away in X.
class OnTheSlowedStagePage : public ::testing::Test {
 protected:
  void SetUp() override {
    stage_ = std::make_unique<ProgramOnASlowedStage>("k7gest", kStageRate);
    ASSERT_NO_FATAL_FAILURE(stage_->ShowTheStagePageWithT1At(distance_));
    window = stage_->window;
    page = stage_->page;
    finger.pad = page->TrackPad();
    ASSERT_EQ(finger.pad->iViewMode, 0) << "the pad shows the camera, not the map";
    ASSERT_TRUE(WaitForLinkSettled(*window));
  }
  void TearDown() override { stage_.reset(); }

  // The drag of `dx` pixels as the pad reports it, and the stage's X step
  // that it asks for: a drag over the full width is one camera field.
  int32_t StrokeStep(int dx) const {
    const int percent = dx * 100 / finger.pad->viewport()->width();
    return ToTenths(CameraFieldWidth() * percent / 100.0);
  }

  // How far the stored position lies from the stage in X.
  int32_t distance_ = kDistance;
  std::unique_ptr<ProgramOnASlowedStage> stage_;
  MainWindow* window = nullptr;
  FormXYZ* page = nullptr;
  Finger finger{nullptr};
};

class GesturesDuringAMove : public OnTheSlowedStagePage, public ::testing::WithParamInterface<Gesture> {};

TEST_P(GesturesDuringAMove, EndWhereTheMovesTargetPlusTheirStepsPoint) {
  const int32_t x0 = g_sData.iXPos, y0 = g_sData.iYPos;
  int32_t moveTo = 0;  // the end of the move the gestures are made in, on their axis
  int32_t expected = 0;
  bool onX = true;
  if (GetParam() == Gesture::kThreeSwipes) {
    // The first swipe's move, up or down where there is room for four.
    const int32_t h = ToTenths(CameraFieldHeight());
    const bool up = WithinTravel(int64_t(y0) + 4 * h, false) == y0 + 4 * h;
    ASSERT_TRUE(up || WithinTravel(int64_t(y0) - 4 * h, false) == y0 - 4 * h) << "no room for four steps in Y";
    const int sign = up ? 1 : -1;
    const QPoint by(0, up ? -finger.pad->viewport()->height() / 3 : finger.pad->viewport()->height() / 3);
    ASSERT_GE(std::abs(by.y()), 64) << "the pad is too small for a swipe";
    finger.Swipe(by);
    ASSERT_TRUE(window->IsLinkBusy()) << "the first swipe did not start a move";
    for (int i = 0; i < 3; ++i) finger.Swipe(by);
    ASSERT_TRUE(window->IsLinkBusy()) << "the swipes came after the first swipe's move";
    onX = false;
    moveTo = y0 + sign * h;
    expected = y0 + sign * 4 * h;
  } else {
    ASSERT_NO_FATAL_FAILURE(stage_->RecallT1());
    ASSERT_TRUE(window->IsLinkBusy()) << "the move's frame is not under way";
    stage_->CloseTheList();
    // Back toward where the move began, a fifth of the pad's width: the step
    // stays between the two positions.
    const int dx = (stage_->toX < x0 ? 1 : -1) * finger.pad->viewport()->width() / 5;
    const int32_t step = StrokeStep(dx);
    ASSERT_NE(step, 0);
    ASSERT_LT(std::abs(step), kDistance);
    const QPoint c = finger.Centre();
    // The stage on its way when the finger comes down.
    ASSERT_TRUE(WaitFor(10000, [&] { return g_sData.iXPos != x0; })) << "the stage does not move";
    finger.Press(c);
    if (GetParam() == Gesture::kQuickStroke) {
      // The finger moves at once and rests before it lifts.
      finger.Move(c + QPoint(dx, 0));
      ASSERT_TRUE(finger.WaitForTheDrag());
    } else {
      // The finger moves slowly, while status pages show the stage going on.
      ASSERT_TRUE(finger.WaitForTheDrag());
      for (int part = 1; part <= 4; ++part) {
        const int32_t seen = g_sData.iXPos;
        ASSERT_TRUE(WaitFor(10000, [&] { return g_sData.iXPos != seen; })) << "the stage stopped";
        finger.Move(c + QPoint(dx * part / 4, 0));
      }
    }
    finger.Release(c + QPoint(dx, 0));
    ASSERT_TRUE(window->IsLinkBusy()) << "the gesture came after the move";
    moveTo = stage_->toX;
    expected = stage_->toX + step;
  }
  const auto at = [&] { return onX ? g_sData.iXPos : g_sData.iYPos; };
  const auto other = [&] { return onX ? g_sData.iYPos : g_sData.iXPos; };
  // The move ends at its target, then what the gestures asked goes from there.
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return at() == moveTo; })) << "at " << at() << ", the move's target " << moveTo;
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] {
    return at() != moveTo && LinkSettled(*window) && page->moves.sPendingMove.uiDataUsageMask == 0;
  })) << "at " << at() << ": nothing moved on from the move's target " << moveTo;
  // The pages show the stage at rest a page after the last answer.
  EXPECT_TRUE(WaitFor(10000, [&] { return at() == expected; }))
      << "at " << at() << ", expected " << expected << " (the move's target " << moveTo << " plus the steps)";
  EXPECT_EQ(other(), onX ? y0 : x0);
  EXPECT_TRUE(LinkSettled(*window));
  // Nothing was refused: no box but the move's question.
  const QStringList said = stage_->answers.texts;
  EXPECT_TRUE(std::all_of(said.begin(), said.end(), [](const QString& t) { return t.startsWith(QStringLiteral("Move")); }))
      << said.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(OnTheTrackPad, GesturesDuringAMove,
                         ::testing::Values(Gesture::kQuickStroke, Gesture::kSlowDrag, Gesture::kThreeSwipes),
                         [](const ::testing::TestParamInfo<Gesture>& info) {
                           switch (info.param) {
                             case Gesture::kQuickStroke: return std::string("AQuickStrokeDuringAStoredPositionMove");
                             case Gesture::kSlowDrag: return std::string("ASlowDragDuringAStoredPositionMove");
                             default: return std::string("ThreeSwipesDuringASwipesMove");
                           }
                         });

// A gesture made during a move, and the stage page left before the move ends:
// Home, with nothing else meanwhile or with another host's lock; or the server
// ends and Yes on the offer connects again. Back on the stage page, a gesture
// of the same kind on the idle body.
enum class Away { kSwipeThenHome, kStrokeThenHome, kSwipeThenHomeAndALock, kSwipeThenTheServerEnds };

class AGestureDuringAMove : public OnTheSlowedStagePage, public ::testing::WithParamInterface<Away> {
 protected:
  void SetUp() override {
    // Another host takes its lock during the move: twice the way leaves it the time.
    if (GetParam() == Away::kSwipeThenHomeAndALock) distance_ = 2 * kDistance;
    OnTheSlowedStagePage::SetUp();
  }
  // Home on the stage page: the home pad shows.
  void GoHome() {
    TapAndDeliver(page, page->manage.find(QStringLiteral("HomeButton")));
    ASSERT_TRUE(WaitFor(5000, [&] { return stage_->pad->isVisible() && window->CurrentFormId() == 0; }));
  }
  // XYZ on the home pad: the stage page shows.
  void BackToTheStagePage() {
    FormRemocon* pad = window->findChild<FormRemocon*>(QStringLiteral("rcWidget"));
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(WaitFor(5000, [&] { return pad->isVisible(); }));
    TapAndDeliver(pad, pad->manage.find(QStringLiteral("XYZButton")));
    ASSERT_TRUE(WaitFor(5000, [&] { return page->isVisible() && window->CurrentFormId() == 1000; }));
  }
  static QString Text(const char* key) { return LanguageTable::instance().Text(QString::fromLatin1(key)); }
};

TEST_P(AGestureDuringAMove, IsCarriedOutOrSaidWhateverPageIsShownAndTheNextGestureMoves) {
  const Away away = GetParam();
  const bool swipe = away != Away::kStrokeThenHome;
  const int32_t x0 = g_sData.iXPos, y0 = g_sData.iYPos;
  // A swipe steps Y by the field's height, up where there is room for two; a
  // stroke steps X back toward where the move began, a fifth of the pad.
  int32_t step = 0;
  QPoint by;
  int dx = 0;
  if (swipe) {
    const int32_t h = ToTenths(CameraFieldHeight());
    const bool up = WithinTravel(int64_t(y0) + 2 * h, false) == y0 + 2 * h;
    ASSERT_TRUE(up || WithinTravel(int64_t(y0) - 2 * h, false) == y0 - 2 * h) << "no room for two steps in Y";
    step = up ? h : -h;
    by = QPoint(0, (up ? -1 : 1) * finger.pad->viewport()->height() / 3);
    ASSERT_GE(std::abs(by.y()), 64) << "the pad is too small for a swipe";
  } else {
    dx = (stage_->toX < x0 ? 1 : -1) * finger.pad->viewport()->width() / 5;
    step = StrokeStep(dx);
    ASSERT_NE(step, 0);
    ASSERT_LT(std::abs(2 * step), kDistance);
  }
  const auto at = [&] { return swipe ? g_sData.iYPos : g_sData.iXPos; };
  const auto gesture = [&] {
    if (!swipe) return finger.Stroke(dx);
    finger.Swipe(by);
    return true;
  };

  ASSERT_NO_FATAL_FAILURE(stage_->RecallT1());
  ASSERT_TRUE(window->IsLinkBusy()) << "the move's frame is not under way";
  stage_->CloseTheList();
  ASSERT_TRUE(WaitFor(10000, [&] { return g_sData.iXPos != x0; })) << "the stage does not move";
  ASSERT_TRUE(gesture()) << "the pad took no drag";
  ASSERT_TRUE(window->IsLinkBusy()) << "the gesture came after the move";
  // Where the gesture's step goes from: the move's target on the stroke's
  // axis, where the stage stands on the swipe's.
  int32_t base = swipe ? y0 : stage_->toX;
  int32_t expected = base + 2 * step;
  if (away == Away::kSwipeThenTheServerEnds) {
    const pid_t server = ServerOfThisProgram();
    ASSERT_GT(server, 0);
    const ServerKilledAtTheEnd kill(server);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    ASSERT_TRUE(WaitFor(kStepWaitMs, [&] { return OfferShown(*window); })) << WindowNotice(*window).toStdString();
    ASSERT_TRUE(TapMessageBoxButton(*window, kMsgYes));
    ASSERT_TRUE(WaitForConnection(*window)) << "Yes did not reach the body again";
    // The body started again where it starts: the swipe made before it was
    // lost is not sent to it.
    ASSERT_TRUE(WaitForLinkSettled(*window));
    base = at();
    expected = base + step;
  } else {
    ASSERT_NO_FATAL_FAILURE(GoHome());
    std::optional<BodyLockedByAnotherHost> lock;
    if (away == Away::kSwipeThenHomeAndALock) {
      // The window goes on while the host opens the body.
      lock.emplace(QStringList{}, true);
      ASSERT_TRUE(lock->locked());
      ASSERT_TRUE(WaitFor(kStepWaitMs, [&] { return g_sDedicated.iSet0224 != 0; })) << "the lock is not seen";
      ASSERT_TRUE(window->IsLinkBusy()) << "the move ended before the lock was seen";
    }
    ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == stage_->toX; }))
        << "X " << g_sData.iXPos << ", the move's target " << stage_->toX;
    if (lock) {
      // The step that waited is dropped, and said.
      const QString said = Text("SND_MSG_LOCKED_NOTHING_SENT");
      EXPECT_TRUE(WaitFor(kStepWaitMs, [&] { return WindowNotice(*window) == said; }))
          << "said: \"" << WindowNotice(*window).toStdString() << "\"";
      ASSERT_TRUE(WaitForLinkSettled(*window));
      EXPECT_EQ(at(), base) << "the step went to a locked body";
      EXPECT_TRUE(TapMessageBoxButton(*window, kMsgOk));
      ASSERT_TRUE(lock->Release());
      ASSERT_TRUE(WaitFor(kStepWaitMs, [&] { return g_sDedicated.iSet0224 == 0; })) << "the unlock is not seen";
      expected = base + step;
    } else {
      // The step that waited goes from the move's end, the home pad shown.
      EXPECT_TRUE(WaitFor(kStepWaitMs, [&] { return at() == base + step && LinkSettled(*window); }))
          << "at " << at() << ", expected " << base + step << " (the move's target plus the step), the home pad shown";
      EXPECT_EQ(window->CurrentFormId(), 0);
    }
  }
  ASSERT_NO_FATAL_FAILURE(BackToTheStagePage());
  ASSERT_TRUE(WaitForLinkSettled(*window));
  const int32_t other = swipe ? g_sData.iXPos : g_sData.iYPos;
  // A gesture on the idle body moves the stage by its step.
  ASSERT_TRUE(gesture()) << "the pad took no drag";
  EXPECT_TRUE(WaitFor(kStepWaitMs, [&] { return at() == expected && LinkSettled(*window); }))
      << "at " << at() << ", expected " << expected << " (from " << base << ", steps of " << step << ")";
  EXPECT_EQ(swipe ? g_sData.iXPos : g_sData.iYPos, other);
  EXPECT_EQ(page->moves.sPendingMove.uiDataUsageMask, 0u) << "a step still waits";
  EXPECT_TRUE(WindowNotice(*window).isEmpty()) << WindowNotice(*window).toStdString();
}

INSTANTIATE_TEST_SUITE_P(ThePageLeft, AGestureDuringAMove,
                         ::testing::Values(Away::kSwipeThenHome, Away::kStrokeThenHome, Away::kSwipeThenHomeAndALock,
                                           Away::kSwipeThenTheServerEnds),
                         [](const ::testing::TestParamInfo<Away>& info) {
                           switch (info.param) {
                             case Away::kSwipeThenHome: return std::string("ASwipeThenHome");
                             case Away::kStrokeThenHome: return std::string("AStrokeThenHome");
                             case Away::kSwipeThenHomeAndALock: return std::string("ASwipeThenHomeAndAnotherHostsLock");
                             default: return std::string("ASwipeThenTheServerEndsAndYesConnectsAgain");
                           }
                         });

}  // namespace gestures_during_a_move

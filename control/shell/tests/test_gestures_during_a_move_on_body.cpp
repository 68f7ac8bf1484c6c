// Gestures on the stage page's track pad made while the stage is on a long
// move, in the running program on the slowed simulated stage: a quick stroke
// and a slow drag during a move to a stored position, and three swipes during
// a swipe's move. Each waits for the move and then moves the stage by what it
// asked, from where the move took it.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <string>

#include "CameraField.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "QmcMetaData.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "SlowedStage.h"
#include "SystemRequests.h"

// Named: the sources of this test program may be built as one.
namespace gestures_during_a_move {

constexpr int kStateWaitMs = 90000;  // a bound for a fault, not a speed
// The simulated stage's travel: 0.3 mm a second, and a stored position 3.5 mm
// to the side: about 12 s of travel.
constexpr int kStageRate = 3000;
constexpr int kDistance = 35000;

enum class Gesture { kQuickStroke, kSlowDrag, kThreeSwipes };

// A finger on the real track pad: mouse events on its surface.
struct Finger {
  FrameTrackPad* pad;
  QWidget* Surface() const { return pad->viewport(); }
  QPoint Centre() const { return Surface()->rect().center(); }
  void Press(QPoint at) const { QTest::mousePress(Surface(), Qt::LeftButton, Qt::NoModifier, at); }
  void Move(QPoint at) const { QTest::mouseMove(Surface(), at); }
  void Release(QPoint at) const { QTest::mouseRelease(Surface(), Qt::LeftButton, Qt::NoModifier, at); }
  // The pad takes a press held past its tap time as the start of a drag.
  bool WaitForTheDrag() const {
    return WaitFor(5000, [&] { return pad->bTracking; });
  }
  // A tap, then a quick swipe `by` from the same point.
  void Swipe(QPoint by) const {
    const QPoint c = Centre();
    Press(c);
    Release(c);
    Press(c);
    Release(c + by);
  }
};

// The stage's X (or Y) after a step, stopped by the travel range and the soft
// limits as the body stops it.
int32_t WithinTravel(int64_t v, bool x) {
  const QmcMetaData& m = g_sMetaData;
  const int32_t lo = x ? std::max(m.iXSoftLimit[0], m.iXRange[0]) : std::max(m.iYSoftLimit[0], m.iYRange[0]);
  const int32_t hi = x ? std::min(m.iXSoftLimit[1], m.iXRange[1]) : std::min(m.iYSoftLimit[1], m.iYRange[1]);
  return int32_t(std::clamp<int64_t>(v, lo, hi));
}

class GesturesDuringAMove : public ::testing::TestWithParam<Gesture> {
 protected:
  void SetUp() override {
    stage_ = std::make_unique<ProgramOnASlowedStage>("k7gest", kStageRate);
    ASSERT_NO_FATAL_FAILURE(stage_->ShowTheStagePageWithT1At(kDistance));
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

  std::unique_ptr<ProgramOnASlowedStage> stage_;
  MainWindow* window = nullptr;
  FormXYZ* page = nullptr;
  Finger finger{nullptr};
};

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

}  // namespace gestures_during_a_move

// The stage page's motion rules: what the drags, swipes and position moves
// of the track pad send, the one request that waits while the body is busy,
// and the confirmation prompt.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "CustomControls.h"

#include "CameraField.h"
#include "DesignWidgets.h"
#include "FormXYZ.h"
#include "FrameStage.h"
#include "PadHost.h"
#include "PadsFixture.h"
#include "QmcDedicated.h"
#include "StageMoves.h"
#include "SystemRequests.h"

using namespace padstest;
using pads::StageMoves;

namespace {

class StageHost : public PadHost {
 public:
  QStringList modal, modeless;
  QList<std::pair<int, int>> transitions;
  int answer = 0x4000;  // Yes
  bool busy = false;
  void Transition(int formId, int from) override { transitions.append({formId, from}); }
  int ShowMessage(const QString& text, int) override {
    modal << text;
    return answer;
  }
  void ShowMessageModeless(const QString& text, int, FormRemoconBase*) override { modeless << text; }
  bool OpenPopup(int, FormRemoconBase*) override { return false; }
  void ClosePopups() override {}
  bool IsLinkBusy() const override { return busy; }
  void ControlCamera(int) override {}
  void ReturnToCameraUnit() override {}
};

class StageMovesTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    config_ = g_appConfig;
    g_appConfig.cameraFieldWidth = 24000.0f;
    g_appConfig.cameraFieldHeight = 18000.0f;
    g_appConfig.cameraWidthFactor = 2.0f;
    g_appConfig.xyzPanelType = 1;
    screen_ = g_iScreenType;
    g_iScreenType = 0;
    QmcMetaData& m = g_sMetaData;
    m.iXRange[0] = m.iXSoftLimit[0] = -1000000;
    m.iXRange[1] = m.iXSoftLimit[1] = 1000000;
    m.iYRange[0] = m.iYSoftLimit[0] = -800000;
    m.iYRange[1] = m.iYSoftLimit[1] = 800000;
    m.iZRange[0] = m.iZSoftLimit[0] = 0;
    m.iZRange[1] = m.iZSoftLimit[1] = 1000000;
    m.iPosRange[kRangeZLKOffset][0] = -5000;
    m.iPosRange[kRangeZLKOffset][1] = 5000;
    // A 10x objective of NA 0.5: a field of 2400 x 1800 um, a depth of field of 11 um.
    m.sObjective[0].dMagnification = 10.0;
    m.sObjective[0].dNA = 0.5;
    g_sData.iNosepiece = 1;
    g_sData.iXPos = 1000;
    g_sData.iYPos = 2000;
    g_sData.iZPos = 500000;
    g_sData.iZLKSwitch = 2;
    g_sData.iZLKOffset = 300;
    g_sData.iZEscape = 0;
    g_sDedicated.rCrop = QRect();
    SetPadHost(&host);
  }
  void TearDown() override {
    SetPadHost(nullptr);
    g_appConfig = config_;
    g_iScreenType = screen_;
    PadsTest::TearDown();
  }
  StageHost host;
  StageMoves moves;

 private:
  AppConfig config_;
  int screen_ = 0;
};

TEST_F(StageMovesTest, DragsBuildTheirTargetsFromTheCameraFieldAndDepthOfField) {
  struct Case {
    const char* name;
    QPoint diff;
    bool vertical;
    int zlk;       // focus-holding switch: 2 off
    QRect crop;
    uint64_t mask;
    int x, y, z, offset;
  };
  const Case cases[] = {
      {"half the width to the right", {50, 0}, false, 2, QRect(), 0x6, 1000 + 12000, 2000, 0, 0},
      {"half the height down lowers Y", {0, 50}, false, 2, QRect(), 0x6, 1000, 2000 - 9000, 0, 0},
      {"a crop of half the width halves the step", {100, 0}, false, 2, QRect(0, 0, 640, 480), 0x6, 1000 + 12000, 2000, 0, 0},
      {"a zero-width crop counts as the full picture", {100, 0}, false, 2, QRect(0, 0, 0, 0), 0x6, 1000 + 24000, 2000, 0, 0},
      {"full height upwards with Control raises Z by twice the depth", {0, -100}, true, 2, QRect(), 0x1, 0, 0, 500000 + 2200, 0},
      {"downwards with Control lowers Z", {30, 25}, true, 2, QRect(), 0x1, 0, 0, 500000 - 550, 0},
      {"focus holding on: the drag changes the offset", {0, -40}, true, 1, QRect(), 0x20000, 0, 0, 0, 300 + 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sender.data.clear();
    sender.drop.clear();
    g_sData.iZLKSwitch = c.zlk;
    g_sDedicated.rCrop = c.crop;
    moves.TrackStart(c.vertical);
    // The body moves while the finger moves: the target stays relative to the start.
    g_sData.iXPos += 777;
    g_sData.iZPos += 55;
    moves.TrackXY(c.diff, c.vertical);
    g_sData.iXPos -= 777;
    g_sData.iZPos -= 55;
    ASSERT_EQ(sender.data.size(), 1);
    const QmcData& d = sender.data[0];
    EXPECT_EQ(d.uiDataUsageMask, c.mask);
    EXPECT_TRUE(sender.drop[0]) << "gesture moves give way to a busy link";
    if (c.mask & 0x6) {
      EXPECT_EQ(d.iXPos, c.x);
      EXPECT_EQ(d.iYPos, c.y);
    }
    if (c.mask & 0x1) {
      EXPECT_EQ(d.iZPos, c.z);
    }
    if (c.mask & 0x20000) {
      EXPECT_EQ(d.iZLKOffset, c.offset);
    }
    EXPECT_EQ(moves.sPendingMove.uiDataUsageMask, 0u) << "a request that went out is not sent again";
  }
}

TEST_F(StageMovesTest, SwipesStepByTheFieldAndTheDepthOfField) {
  struct Case {
    int direction, timeMs;
    bool depth;
    bool sent;
    int dx, dy, dz;  // device units
  };
  const Case cases[] = {
      {1, 50, false, true, -48000, 0, 0},       // fast left: twice the width
      {1, 51, false, true, -24000, 0, 0},       // slow left
      {3, 10, false, true, 0, 18000, 0},        // fast up: one height only
      {4, 200, false, true, 0, -18000, 0},
      {5, 200, false, true, -24000, 18000, 0},
      {6, 200, false, true, 24000, 18000, 0},
      {7, 200, false, true, -24000, -18000, 0},
      {8, 30, false, true, 48000, -18000, 0},
      {0, 200, false, false, 0, 0, 0},
      {9, 200, false, false, 0, 0, 0},
      {3, 200, true, true, 0, 0, 1100},         // one depth of field up
      {4, 10, true, true, 0, 0, -1100},
      {1, 200, true, true, 0, 0, 0},            // not a depth direction: no step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "direction " << c.direction << " time " << c.timeMs << " depth " << c.depth);
    sender.data.clear();
    if (c.depth) moves.DepthSwipe(c.direction);
    else moves.PageSwipe(c.direction, c.timeMs);
    ASSERT_EQ(sender.data.size(), c.sent ? 1 : 0);
    if (!c.sent) continue;
    const QmcData& d = sender.data[0];
    if (c.depth) {
      EXPECT_EQ(d.uiDataUsageMask, 0x1u);
      EXPECT_EQ(d.iZPos, 500000 + c.dz);
    } else {
      EXPECT_EQ(d.uiDataUsageMask, 0x6u);
      EXPECT_EQ(d.iXPos, 1000 + c.dx);
      EXPECT_EQ(d.iYPos, 2000 + c.dy);
    }
  }
}

TEST_F(StageMovesTest, SwipesStopAtTheSoftLimitsAndFocusOffsetStepsAddUp) {
  g_sMetaData.iXSoftLimit[0] = -10000;
  moves.PageSwipe(1, 10);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].iXPos, -10000);

  // Focus holding on: each swipe steps from the offset the body reports.
  g_sData.iZLKSwitch = 1;
  sender.data.clear();
  moves.DepthSwipe(3);
  g_sData.iZLKOffset = sender.data.last().iZLKOffset;
  moves.DepthSwipe(3);
  moves.DepthSwipe(4);
  ASSERT_EQ(sender.data.size(), 3);
  EXPECT_EQ(sender.data[0].iZLKOffset, 400);
  EXPECT_EQ(sender.data[1].iZLKOffset, 500);
  EXPECT_EQ(sender.data[2].iZLKOffset, 300);
  g_sData.iZLKOffset = 4950;
  moves.DepthSwipe(3);
  EXPECT_EQ(sender.data.last().iZLKOffset, 5000) << "clamped to the offset range";
}

TEST_F(StageMovesTest, OneRequestWaitsWhileTheBodyIsBusyAndGoesOutOnCompletion) {
  // The first drag goes out at once.
  moves.TrackStart(false);
  moves.TrackXY({10, 0}, false);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(moves.sPendingMove.uiDataUsageMask, 0u);

  // The body is busy: later drags are refused and the latest one waits.
  sender.dataResult = 0;
  host.busy = true;
  moves.TrackXY({20, 0}, false);
  moves.TrackXY({30, 0}, false);
  EXPECT_EQ(moves.sPendingMove.uiDataUsageMask, 0x6u);
  EXPECT_EQ(moves.sPendingMove.iXPos, 1000 + 7200);

  // A completion while the queue is still busy keeps it waiting.
  moves.CheckMoveRetry();
  EXPECT_EQ(sender.data.size(), 4);
  EXPECT_EQ(moves.sPendingMove.uiDataUsageMask, 0x6u) << "a refused retry is not lost";

  // The next completion sends it, and then nothing waits.
  sender.dataResult = 1;
  host.busy = false;
  moves.CheckMoveRetry();
  ASSERT_EQ(sender.data.size(), 5);
  EXPECT_EQ(sender.data.last().iXPos, 1000 + 7200);
  EXPECT_EQ(sender.data.last().uiDataUsageMask, 0x6u);
  EXPECT_TRUE(sender.drop.last());
  EXPECT_EQ(moves.sPendingMove.uiDataUsageMask, 0u);
  moves.CheckMoveRetry();
  EXPECT_EQ(sender.data.size(), 5) << "nothing is sent twice";
}

// Gestures made while a move runs wait in one request and go, once the move
// has completed, from where it took the stage: the target the body
// acknowledged, not the last status page, which trails the stage.
TEST_F(StageMovesTest, GesturesDuringAMoveGoFromWhereItEndsAndSwipesAddUp) {
  // The stage on its way: the status pages show it here.
  constexpr int kOnItsWay = 20000;
  struct Case {
    const char* name;
    std::function<void()> firstMove, during;
    bool isAck;
    int x, y, z;  // the targets sent at the completion
  };
  auto swipeRight = [this] { moves.PageSwipe(2, 100); };
  auto positionMove = [this] { ASSERT_TRUE(moves.MoveToPosition(MemoryXYZ{1, kUnsetCoordinate, 30000, -40000})); };
  const Case cases[] = {
      {"three swipes during a swipe's move", swipeRight,
       [&] {
         swipeRight();
         moves.PageSwipe(4, 100);
         swipeRight();
       },
       true, 1000 + 3 * 24000, 2000 - 18000, 0},
      {"a quick stroke during a position move", positionMove,
       [&] {
         moves.TrackStart(false);
         moves.TrackXY({25, -10}, false);
       },
       true, 30000 + 6000, -40000 + 1800, 0},
      {"a slow drag during a position move: its last point counts", positionMove,
       [&] {
         moves.TrackStart(false);
         for (int x = 5; x >= -40; x -= 15) moves.TrackXY({x, 0}, false);
       },
       true, 30000 - 9600, -40000, 0},
      {"a swipe, then a drag from where the swipe goes", positionMove,
       [&] {
         swipeRight();
         moves.TrackStart(false);
         moves.TrackXY({-50, 0}, false);
       },
       true, 30000 + 24000 - 12000, -40000, 0},
      {"a refused move: from where the pages show the stage", swipeRight, swipeRight, false, kOnItsWay + 24000, 2000, 0},
      {"swipes stop at the soft limit", swipeRight,
       [&] {
         for (int i = 0; i < 50; ++i) swipeRight();
       },
       true, 900000, 2000, 0},
      {"depth swipes add up", [this] { moves.DepthSwipe(3); },
       [&] {
         moves.DepthSwipe(3);
         moves.DepthSwipe(3);
       },
       true, 0, 0, 500000 + 3 * 1100},
  };
  g_sMetaData.iXSoftLimit[1] = 900000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    moves = StageMoves();
    sender.data.clear();
    sender.dataResult = 1;
    host.busy = false;
    g_sData.iXPos = 1000;
    g_sData.iYPos = 2000;
    g_sData.iZPos = 500000;
    c.firstMove();
    ASSERT_EQ(sender.data.size(), 1);
    // The move runs: the gestures are refused by the busy link and wait.
    host.busy = true;
    sender.dataResult = 0;
    g_sData.iXPos = kOnItsWay;
    c.during();
    EXPECT_NE(moves.sPendingMove.uiDataUsageMask, 0u) << "nothing waits";
    const qsizetype tried = sender.data.size();
    host.busy = false;
    sender.dataResult = 1;
    moves.CheckMoveRetry(c.isAck);
    ASSERT_EQ(sender.data.size(), tried + 1);
    const QmcData& d = sender.data.last();
    if (c.z != 0) {
      EXPECT_EQ(d.uiDataUsageMask, 0x1u);
      EXPECT_EQ(d.iZPos, c.z);
    } else {
      EXPECT_EQ(d.uiDataUsageMask, 0x6u);
      EXPECT_EQ(d.iXPos, c.x);
      EXPECT_EQ(d.iYPos, c.y);
    }
    EXPECT_EQ(moves.sPendingMove.uiDataUsageMask, 0u);
  }
}

// A drag that spans the completion of the move it began in goes on from
// where that move ended.
TEST_F(StageMovesTest, ADragBegunDuringAMoveGoesOnFromItsEnd) {
  ASSERT_TRUE(moves.MoveToPosition(MemoryXYZ{1, kUnsetCoordinate, 30000, -40000}));
  host.busy = true;
  sender.dataResult = 0;
  g_sData.iXPos = 12345;
  moves.TrackStart(false);
  host.busy = false;
  sender.dataResult = 1;
  moves.CheckMoveRetry(true);
  ASSERT_EQ(sender.data.size(), 1) << "nothing waited";
  moves.TrackXY({10, 0}, false);
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data.last().iXPos, 30000 + 2400);
  host.busy = true;
  sender.dataResult = 0;
  moves.TrackXY({-20, 0}, false);
  EXPECT_EQ(moves.sPendingMove.iXPos, 30000 - 4800);
}

// A step waits only for a command that will complete: one that the body took
// nothing of while nothing ran (a lock the link saw first) is not kept for
// the next gesture, and one that waited for a command of a connection that
// has ended waits no more. The next swipe goes alone, at once.
TEST_F(StageMovesTest, NothingWaitsForACommandThatWillNotComplete) {
  constexpr int kOnItsWay = 20000;
  struct Case {
    const char* name;
    std::function<void()> before;
    int x;  // the next swipe's target
  };
  const Case cases[] = {
      {"not taken while nothing ran",
       [this] {
         sender.dataResult = 0;
         moves.PageSwipe(2, 100);
         sender.dataResult = 1;
       },
       1000 + 24000},
      {"a step that waited, the connection ended",
       [this] {
         moves.PageSwipe(2, 100);
         host.busy = true;
         sender.dataResult = 0;
         g_sData.iXPos = kOnItsWay;
         moves.PageSwipe(2, 100);
         ASSERT_NE(moves.sPendingMove.uiDataUsageMask, 0u) << "nothing waits";
         moves.Forget();
         host.busy = false;
         sender.dataResult = 1;
       },
       kOnItsWay + 24000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    moves = StageMoves();
    sender.data.clear();
    host.busy = false;
    g_sData.iXPos = 1000;
    c.before();
    const qsizetype tried = sender.data.size();
    moves.PageSwipe(2, 100);
    ASSERT_EQ(sender.data.size(), tried + 1) << "the swipe was not sent";
    EXPECT_EQ(sender.data.last().iXPos, c.x);
    EXPECT_EQ(moves.sPendingMove.uiDataUsageMask, 0u);
  }
}

// What the body made of a move of the page's is said: a refusal (another
// host moving the stage), and swipes cut short at the stage's limits once
// the body has answered. One not sent at all is said by its send, once.
TEST_F(StageMovesTest, ARefusalAndASwipeCutAtTheLimitAreSaid) {
  const QString refused = QStringLiteral("The microscope refused the request.");
  const QString cut = QStringLiteral("The stage stopped at its limit.");
  struct Case {
    const char* name;
    SendEnd end;
    std::function<void()> gestures;
    QStringList said;
    int notSentSaid;
  };
  const auto fourSwipesRight = [this] {
    // The first goes at once, the others wait for it and add up.
    moves.PageSwipe(2, 100);
    host.busy = true;
    sender.dataResult = 0;
    for (int i = 0; i < 3; ++i) moves.PageSwipe(2, 100);
    host.busy = false;
    sender.dataResult = 1;
    moves.CheckMoveRetry(true);
  };
  const Case cases[] = {
      {"a swipe the body refuses", SendEnd::Refused(), [this] { moves.PageSwipe(1, 100); }, {refused}, 0},
      {"a position move the body refuses", SendEnd::Refused(),
       [this] { ASSERT_TRUE(moves.MoveToPosition(MemoryXYZ{1, kUnsetCoordinate, 30000, -40000})); }, {refused}, 0},
      {"a swipe within the limits", SendEnd::Answered(), [this] { moves.PageSwipe(1, 100); }, {}, 0},
      {"four swipes whose sum passes the limit", SendEnd::Answered(), fourSwipesRight,
       {cut + QStringLiteral("\nX: moved 600.0um of the 7200.0um asked.")}, 0},
      {"a depth swipe past the Z limit", SendEnd::Answered(), [this] { moves.DepthSwipe(3); },
       {cut + QStringLiteral("\nZ: moved 5.00um of the 11.00um asked.")}, 0},
      {"a swipe the locked body took nothing of", SendEnd::NotSent(NotSentBecause::kLocked),
       [this] {
         sender.dataResult = 0;
         moves.PageSwipe(2, 100);
       },
       {}, 1},
  };
  g_sMetaData.iXSoftLimit[1] = 1000 + 30000;
  g_sMetaData.iZSoftLimit[1] = 500000 + 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    moves = StageMoves();
    host.modeless.clear();
    sender.saidNotSent.clear();
    sender.dataResult = 1;
    sender.end = c.end;
    host.busy = false;
    g_sData.iXPos = 1000;
    c.gestures();
    // The ends are heard a turn of the event loop later.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.modeless.join(QStringLiteral(" | ")).toStdString(), c.said.join(QStringLiteral(" | ")).toStdString());
    EXPECT_EQ(sender.saidNotSent.size(), c.notSentSaid);
  }
}

TEST_F(StageMovesTest, ALockedBodyKeepsNothingAndWithoutAxesNothingMoves) {
  g_sDedicated.iSet0224 = 1;
  sender.dataResult = 0;
  moves.PageSwipe(2, 100);
  EXPECT_EQ(moves.sPendingMove.uiDataUsageMask, 0u);

  g_sDedicated.iSet0224 = 0;
  sender.data.clear();
  moves.bXYStage = moves.bZDrive = false;
  moves.TrackStart(false);
  moves.TrackXY({50, 50}, false);
  moves.PageSwipe(2, 100);
  moves.DepthSwipe(3);
  EXPECT_FALSE(moves.MoveToPosition(MemoryXYZ{1, kUnsetCoordinate, 0, 0}));
  EXPECT_TRUE(sender.data.isEmpty());
  EXPECT_TRUE(host.modal.isEmpty());
}

TEST_F(StageMovesTest, OfflineMovesChangeTheRecordsAndRefreshThePage) {
  g_bOffline = true;
  int refreshed = 0;
  moves.onRecordsChanged = [&] { ++refreshed; };
  moves.PageSwipe(2, 100);
  EXPECT_TRUE(sender.data.isEmpty());
  EXPECT_EQ(g_sData.iXPos, 1000 + 24000);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(moves.sPendingMove.uiDataUsageMask, 0u);
}

TEST_F(StageMovesTest, ThePromptNamesTheMoveAndWarnsWhereNoLimitProtects) {
  const QString warn1 = QStringLiteral("Please make sure the objective lens");
  struct Case {
    const char* name;
    MemoryXYZ target;
    int screen;
    bool xyLimits, zLimit;
    QStringList lines;  // the first lines; a warning follows when `warned`
    int warningLines;
  };
  const Case cases[] = {
      {"XY with limits", {1, kUnsetCoordinate, 12345, -500}, 0, true, false, {"Move XY", "1234.5um, -50.0um"}, 0},
      {"XY without limits", {1, kUnsetCoordinate, 12345, -500}, 0, false, true, {"Move XY", "1234.5um, -50.0um"}, 2},
      {"Z with its limit", {2, 150000, kUnsetCoordinate, kUnsetCoordinate}, 0, false, true, {"Move Z", "1500.00um"}, 0},
      {"Z without a limit, small screen", {2, 150000, 0, 0}, 2, true, false, {"Move Z", "1500.00um"}, 3},
      {"XYZ on a small screen", {0, 150000, 10, 20}, 2, true, true, {"Move XYZ", "1.0um, 2.0um", "1500.00um"}, 0},
      {"XYZ, one limit missing", {0, 150000, 10, 20}, 0, true, false, {"Move XYZ", "1.0um, 2.0um, 1500.00um"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_sMetaData.iXSoftLimit[0] = c.xyLimits ? -500000 : g_sMetaData.iXRange[0];
    g_sMetaData.iZSoftLimit[1] = c.zLimit ? 900000 : g_sMetaData.iZRange[1];
    const QStringList lines = StageMoves::MovePrompt(c.target, c.screen);
    ASSERT_EQ(lines.size(), c.lines.size() + c.warningLines) << lines.join('|').toStdString();
    EXPECT_EQ(lines.mid(0, c.lines.size()), c.lines);
    if (c.warningLines) {
      EXPECT_EQ(lines[c.lines.size()], warn1);
    }
  }
  EXPECT_TRUE(StageMoves::MovePrompt(MemoryXYZ{3, 0, 0, 0}, 0).isEmpty());
}

TEST_F(StageMovesTest, APositionMoveIsConfirmedWaitsForTheQueueAndBringsTheObjectiveBack) {
  const MemoryXYZ xyz{0, 150000, 30000, -40000};
  // Cancel: nothing happens.
  host.answer = 0x400000;
  EXPECT_FALSE(moves.MoveToPosition(xyz));
  EXPECT_EQ(host.modal.size(), 1);
  EXPECT_TRUE(sender.data.isEmpty());

  // Yes while earlier frames are unanswered: the page says so and sends nothing.
  host.answer = 0x4000;
  host.busy = true;
  EXPECT_FALSE(moves.MoveToPosition(xyz));
  ASSERT_EQ(host.modeless.size(), 1);
  EXPECT_TRUE(host.modeless[0].startsWith(QStringLiteral("Last move has not been completed")));
  EXPECT_TRUE(sender.data.isEmpty());

  // Yes on an idle link: the move goes out with all three axes.
  host.busy = false;
  EXPECT_TRUE(moves.MoveToPosition(xyz));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, 0x7u);
  EXPECT_EQ(sender.data[0].iXPos, 30000);
  EXPECT_EQ(sender.data[0].iYPos, -40000);
  EXPECT_EQ(sender.data[0].iZPos, 150000);
  EXPECT_TRUE(sender.drop[0]);

  // Escaped objective and a Z move: the escape is released after Yes, and
  // the move does not give way to the release that is under way.
  g_sData.iZEscape = 1;
  host.busy = true;
  sender.data.clear();
  sender.drop.clear();
  EXPECT_TRUE(moves.MoveToPosition(MemoryXYZ{2, 200000, kUnsetCoordinate, kUnsetCoordinate}));
  EXPECT_EQ(sender.commands, QStringList{QStringLiteral("23A0,10,1")});
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, 0x1u);
  EXPECT_FALSE(sender.drop[0]);

  // The same with Cancel releases nothing.
  sender.commands.clear();
  host.answer = 0x400000;
  EXPECT_FALSE(moves.MoveToPosition(MemoryXYZ{2, 200000, kUnsetCoordinate, kUnsetCoordinate}));
  EXPECT_TRUE(sender.commands.isEmpty());
}

// The page: its title bars, its track pad wired to the moves, its info panel.
TEST_F(StageMovesTest, ThePageWiresItsTrackPadAndTitleBars) {
  link.mask = 0x3;  // XY stage and Z drive
  FormXYZ page;
  page.resize(1024, 695);
  page.Retranslate(0);
  EXPECT_EQ(page.FormId(), 1000);
  EXPECT_EQ(page.manage.find(QStringLiteral("XYZButton"))->GetText(), QStringLiteral("XYZ"));

  emit page.TrackPad()->doTrackStart();
  emit page.TrackPad()->doTrackEnd(QPoint(-50, 0));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].iXPos, 1000 - 12000);
  emit page.TrackPad()->doPageScroll(3, 100, 120);
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[1].iYPos, 2000 + 18000);

  page.buttonClicked(0);
  ASSERT_EQ(host.transitions.size(), 1);
  EXPECT_EQ(host.transitions[0], std::make_pair(0, 1000));
  page.buttonClicked(1008);
  EXPECT_EQ(page.ViewMode(), 1);
  EXPECT_EQ(page.Gauge()->iViewMode, 1);
  EXPECT_FALSE(page.IsSectionShown(1031)) << "no swipe steps on the map";
  page.buttonClicked(1007);
  EXPECT_EQ(page.ViewMode(), 0);

  // Coordinates, alerts and the swipe steps in the info panel.
  g_sData.iZEscape = 1;
  EXPECT_EQ(page.InfoLines(1024), (QStringList{"No Z Limitation.", "Being escaped."}));
  EXPECT_EQ(page.InfoLines(1026), (QStringList{"X: 100.0um", "Y: 200.0um", "Z: 5000.00um"}));
  EXPECT_EQ(page.InfoLines(1031), (QStringList{"X: 2400.0um", "Y: 1800.0um", "Z: 11.0um"}));
  g_sMetaData.iZSoftLimit[1] = 900000;
  g_sData.iZEscape = 0;
  EXPECT_FALSE(page.IsSectionShown(1024)) << "no alert, no alert section";

  // Without a stage axis the page is the live view only.
  link.mask = 0;
  page.Retranslate(-1);
  EXPECT_EQ(page.manage.find(QStringLiteral("XYZButton"))->GetText(), QStringLiteral("Live"));
  EXPECT_FALSE(page.manage.find(QStringLiteral("MapButton"))->isEnabled());
  sender.data.clear();
  emit page.TrackPad()->doTrackEnd(QPoint(50, 0));
  EXPECT_TRUE(sender.data.isEmpty());
}


// The map: a double tap on the pad or the gauge moves there after the prompt;
// the wheel zooms within the base zoom and one camera field (10 um on the gauge).
TEST_F(StageMovesTest, TheMapMovesToADoubleTappedPointAndZoomsWithinItsBounds) {
  link.mask = 0x3;
  FormXYZ page;
  page.resize(1024, 695);
  page.show();
  page.Retranslate(0);
  page.buttonClicked(1008);
  FrameTrackPad* pad = page.TrackPad();
  FrameZIndicator* gauge = page.Gauge();
  ASSERT_TRUE(pad->geometry().isValid());
  ASSERT_TRUE(gauge->isVisible());

  // The centre of the pad is the centre of the travel range.
  page.MoveToMapPoint(pad->geometry().center());
  ASSERT_EQ(host.modal.size(), 1);
  EXPECT_TRUE(host.modal[0].startsWith(QStringLiteral("Move XY\n")));
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, 0x6u);
  EXPECT_NEAR(sender.data[0].iXPos, 0, 5000);
  EXPECT_NEAR(sender.data[0].iYPos, 0, 5000);

  // Low on the gauge, escaped: the escape is released only after Yes.
  g_sData.iZEscape = 1;
  host.answer = 0x400000;
  const QPoint low(gauge->geometry().center().x(), gauge->geometry().bottom() - 2);
  page.MoveToMapPoint(low);
  EXPECT_EQ(host.modal.size(), 2);
  EXPECT_TRUE(host.modal[1].startsWith(QStringLiteral("Move Z\n")));
  EXPECT_TRUE(sender.commands.isEmpty()) << "Cancel releases nothing";
  host.answer = 0x4000;
  page.MoveToMapPoint(low);
  EXPECT_EQ(sender.commands, QStringList{QStringLiteral("23A0,10,1")});
  ASSERT_EQ(sender.data.size(), 2);
  EXPECT_EQ(sender.data[1].uiDataUsageMask, 0x1u);
  EXPECT_LT(sender.data[1].iZPos, 50000) << "near the bottom of the Z range";

  // Busy or locked: a double tap does nothing, not even ask.
  host.busy = true;
  page.MoveToMapPoint(pad->geometry().center());
  host.busy = false;
  g_sDedicated.iSet0224 = 1;
  page.MoveToMapPoint(pad->geometry().center());
  g_sDedicated.iSet0224 = 0;
  EXPECT_EQ(host.modal.size(), 3);

  // Wheel over the pad: Shift and Control make a step 100 times larger.
  auto wheel = [&](Qt::KeyboardModifiers mods) {
    const QPointF at = pad->viewport()->rect().center();
    QWheelEvent e(at, pad->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(pad->viewport(), &e);
  };
  const double base = pad->dBaseZoom;
  ASSERT_DOUBLE_EQ(pad->dZoom, base);
  wheel(Qt::NoModifier);
  const double step = pad->dZoom - base;
  EXPECT_NEAR(step, 1e-5, 1e-12);
  wheel(Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_NEAR(pad->dZoom - base - step, 100 * step, 1e-12);
  // Never beyond one camera field across the pad, never below the base.
  page.ZoomPad(1.0);
  EXPECT_DOUBLE_EQ(pad->dZoom, pad->width() / pad->ToScene(ToTenths(CameraFieldWidth())));
  page.ZoomPad(-1.0);
  EXPECT_DOUBLE_EQ(pad->dZoom, base);
  page.ZoomGauge(1.0);
  EXPECT_DOUBLE_EQ(gauge->dZoom, gauge->height() / 1000.0);
  page.ZoomGauge(-1.0);
  EXPECT_DOUBLE_EQ(gauge->dZoom, gauge->dBaseZoom);

  // Back on the field view, zoom steps do nothing.
  page.buttonClicked(1007);
  page.ZoomPad(1.0);
  EXPECT_DOUBLE_EQ(pad->dZoom, base);
}

TEST_F(StageMovesTest, TheInfoTogglesSwitchFocusHoldingAndRelativeCoordinates) {
  link.mask = 0x3 | 0x200;
  g_appConfig.xyRelative = g_appConfig.zRelative = false;
  g_sData.iXReference = 500;
  g_sData.iZReference = 100000;
  FormXYZ page;
  page.resize(1024, 695);
  page.Retranslate(0);
  ASSERT_NE(page.Toggle(1025), nullptr);
  EXPECT_TRUE(page.IsSectionShown(1025));
  EXPECT_EQ(page.Toggle(1025)->currentIndex, 0);

  // Focus holding: online a change is sent at once, offline the record flips.
  page.buttonClicked(1035);
  ASSERT_EQ(sender.data.size(), 1);
  EXPECT_EQ(sender.data[0].uiDataUsageMask, 0x10000u);
  EXPECT_EQ(sender.data[0].iZLKSwitch, 1);
  EXPECT_FALSE(sender.drop[0]);
  g_bOffline = true;
  page.buttonClicked(1035);
  EXPECT_EQ(g_sData.iZLKSwitch, 1);
  EXPECT_EQ(page.Toggle(1025)->currentIndex, 1);
  g_bOffline = false;

  // Relative coordinates subtract the body's origin.
  page.buttonClicked(1037);
  EXPECT_TRUE(g_appConfig.xyRelative);
  EXPECT_EQ(page.Toggle(1027)->currentIndex, 1);
  page.buttonClicked(1038);
  EXPECT_EQ(page.Gauge()->iZOrigin, 100000);
  EXPECT_EQ(page.InfoLines(1026), (QStringList{"X: 50.0um", "Y: 200.0um", "Z: 4000.00um"}));
  page.buttonClicked(1038);
  EXPECT_EQ(page.Gauge()->iZOrigin, 0);

  // The panel is longer than the page: a finger drags it; a title folds its section.
  page.show();
  QScrollBar* bar = page.InfoScrollArea()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 60) << "the sections do not fit the panel at this size";
  const QPoint start = page.InfoScrollArea()->geometry().center();
  QTest::mousePress(&page, Qt::LeftButton, Qt::NoModifier, start);
  QTest::mouseMove(&page, start - QPoint(0, 60));
  QTest::mouseRelease(&page, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, 60));
  EXPECT_EQ(bar->value(), 60);
  auto* body = page.manage.find(QStringLiteral("InfoAreaBody1026"));
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->isVisible());
  const int before = bar->maximum();
  page.buttonClicked(1026);
  EXPECT_FALSE(body->isVisible());
  EXPECT_LT(bar->maximum(), before);
  page.buttonClicked(1026);
  EXPECT_TRUE(body->isVisible());

  // The display menu hides the panel and gives its width to the pad, and shows it again.
  const int padWidth = page.TrackPad()->width();
  page.menuClicked(0);
  EXPECT_EQ(g_appConfig.xyzPanelType, 0);
  EXPECT_FALSE(page.InfoScrollArea()->isVisible());
  EXPECT_GT(page.TrackPad()->width(), padWidth);
  page.menuClicked(3);  // the camera panel is not offered
  EXPECT_EQ(g_appConfig.xyzPanelType, 0);
  page.menuClicked(1);
  EXPECT_TRUE(page.InfoScrollArea()->isVisible());
  EXPECT_EQ(page.TrackPad()->width(), padWidth);

  // Without the focus-holding unit its section is not offered.
  link.mask = 0x3;
  EXPECT_FALSE(page.IsSectionShown(1025));
}

}  // namespace

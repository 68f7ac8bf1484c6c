// A body at work is not a lost body, in the running program on the simulated
// body: its stage travels slowly, and a move to a stored position, tapped on
// the stage page, takes the body longer than the link's queue may go silent
// (the link's clock is moved past that while the program waits on the driver).
// Nothing says the body is lost; the stage arrives and the page shows it. A
// server stopped (SIGSTOP) afterwards is said lost, and connecting again is
// offered.
#include <gtest/gtest.h>

#include <QTest>
#include <csignal>
#include <functional>

#include "DesignCustom.h"
#include "DialogEnv.h"
#include "DialogMsgBox.h"
#include "DialogList.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "LinkEnv.h"
#include "LinkFakes.h"
#include "MessageBoxTap.h"
#include "PadListDialogs.h"
#include "Profile.h"
#include "QmcRecords.h"
#include "ServerOfTheProgram.h"
#include "SimulatedBodyHome.h"
#include "SimulatedBodySetup.h"
#include "SlowedStage.h"
#include "StoredPositions.h"
#include "WidgetMicroscopeBase.h"

// Named: the sources of this test program may be built as one.
namespace body_at_work_on_body {

constexpr int kStateWaitMs = 60000;  // a bound for a fault, not a speed
const QString kLost = QStringLiteral("Communication error has occurred.");
// The simulated stage's travel: 1 mm a second.
constexpr int kStageRate = 10000;
// How far the stored position lies: 3.5 s of travel, longer than the
// simulated body's own wait for a reply.
constexpr int kDistance = 35000;

TEST(BodyAtWorkOnTheSimulatedBody, ALongMoveIsNoLostBodyAndAStoppedServerIs) {
  ProgramOnASlowedStage stage("k7atwork", kStageRate);
  // The stage page, and a stored position 3.5 mm to the side.
  ASSERT_NO_FATAL_FAILURE(stage.ShowTheStagePageWithT1At(kDistance));
  MovePromptAnswers& answers = stage.answers;
  MainWindow& window = *stage.window;
  FormXYZ* page = stage.page;
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);
  linktest::FakeClock clock;
  link->SetClock(&clock);
  const int32_t toX = stage.toX, y = stage.y;

  // The move's frame goes to the driver, which returns once the stage has
  // arrived; the link's clock passes the queue's bound meanwhile.
  bool armed = false;
  int jumps = 0;
  answers.beforeMove = [&] { armed = true; };
  SetLinkLogWatcher([&](const QString& text, int) {
    if (!armed || !text.startsWith(QLatin1String("Command: "))) return;
    armed = false;
    ++jumps;
    clock.Advance(linkbounds::kQueueAbandonMs + 1000);
  });
  struct Unwatch {
    ~Unwatch() { SetLinkLogWatcher(nullptr); }
  } const unwatch;

  ASSERT_NO_FATAL_FAILURE(stage.RecallT1());
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == toX; }))
      << "X " << g_sData.iXPos << ", expected " << toX << "; boxes: " << answers.texts.join(" | ").toStdString();
  EXPECT_EQ(jumps, 1) << "the move's frame went to the body";
  EXPECT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(link->m_state, ebmConnected);
  EXPECT_FALSE(answers.texts.contains(kLost)) << answers.texts.join(" | ").toStdString();
  EXPECT_FALSE(OfferShown(window));
  EXPECT_EQ(g_sData.iYPos, y);
  EXPECT_TRUE(page->InfoLines(1026).value(0).startsWith(QStringLiteral("X: ")));
  stage.CloseTheList();

  // The server stops and stays stopped: the body is said lost, and
  // connecting again is offered.
  const pid_t server = ServerOfThisProgram();
  ASSERT_GT(server, 0);
  const ServerKilledAtTheEnd kill(server);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return OfferShown(window); }))
      << "no offer to connect again; boxes: " << answers.texts.join(" | ").toStdString();
  EXPECT_TRUE(answers.texts.contains(kLost)) << answers.texts.join(" | ").toStdString();
  EXPECT_EQ(link->m_state, ebmIdle);
}

}  // namespace body_at_work_on_body

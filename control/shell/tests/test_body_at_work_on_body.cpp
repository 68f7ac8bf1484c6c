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

// The Ka7-E sample body with a slow stage.
bool SampleBodyWithASlowStage(const QTemporaryDir&) {
  if (!WriteSampleBodySettings(ka7::sim::kBodyE)) return false;
  ka7::sim::CKa7SimData store;
  return ka7::platform::WriteProfileInt(store.IniPath(), "---STAGE_CONTROL---", "Sim_StageTravelRate", kStageRate);
}

// Answers the move prompt with Yes and every other box with Ok (or Yes), as
// a user does, and keeps what each said.
class Answers : public ModalRunner {
 public:
  Answers() { SetModalRunner(this); }
  ~Answers() override { SetModalRunner(nullptr); }
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;
  void Run(QDialog* dialog) override {
    auto* box = qobject_cast<DialogMsgBox*>(dialog);
    if (!box) {
      if (auto* popup = qobject_cast<DialogBase*>(dialog)) popup->SetPressedPopupButton(0);
      return;
    }
    lines << box->ShownLines().join(QLatin1Char(' '));
    if (lines.last().startsWith(QStringLiteral("Move")) && beforeMove) beforeMove();
    if (TapMessageBoxButton(box, kMsgYes) || TapMessageBoxButton(box, kMsgOk)) return;
    ADD_FAILURE() << "a box without Yes or Ok: " << lines.last().toStdString();
    box->SetPressedPopupButton(0);
  }
  QStringList lines;
  std::function<void()> beforeMove;
};

// A finger's tap on a skin widget of `form`.
void Tap(QWidget* form, const QWidget* skin) {
  ASSERT_NE(skin, nullptr);
  const QPoint at = skin->mapTo(form, skin->rect().center());
  QTest::mousePress(form, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(form, Qt::LeftButton, Qt::NoModifier, at);
  QCoreApplication::processEvents();
}

TEST(BodyAtWorkOnTheSimulatedBody, ALongMoveIsNoLostBodyAndAStoppedServerIs) {
  Answers answers;
  ProgramOnSimulatedBody program("k7atwork", SampleBodyWithASlowStage, ProgramStart().Unlimited());
  FormRemocon* pad = program.pad();
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown";
  MainWindow& window = program.window();
  WidgetMicroscopeBase* link = window.ActiveLink();
  ASSERT_NE(link, nullptr);
  linktest::FakeClock clock;
  link->SetClock(&clock);

  // The stage page, and a stored position 3.5 mm to the side.
  auto* page = window.findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
  ASSERT_NE(page, nullptr);
  Tap(pad, pad->manage.find(QStringLiteral("XYZButton")));
  ASSERT_TRUE(page->isVisible());
  ASSERT_TRUE(page->moves.bXYStage);
  const int32_t fromX = g_sData.iXPos, y = g_sData.iYPos;
  const int32_t toX = fromX > 0 ? fromX - kDistance : fromX + kDistance;
  g_listMemoryXYZ = {MemoryXYZ{1, kUnsetCoordinate, toX, y}};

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

  Tap(page, page->manage.find(QStringLiteral("MemoryButton")));
  auto* memory = window.findChild<DialogXYZList*>(QStringLiteral("dialog1011"));
  ASSERT_NE(memory, nullptr);
  ASSERT_TRUE(WaitFor(2000, [&] { return memory->isVisible(); }));
  Tap(memory, memory->design.find(QStringLiteral("TabTablet")));
  ASSERT_TRUE(WaitFor(2000, [&] { return memory->RowCount() == 1; }));
  Tap(memory, memory->design.find(QStringLiteral("ListItem0")));
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return g_sData.iXPos == toX; }))
      << "X " << g_sData.iXPos << ", expected " << toX << "; boxes: " << answers.lines.join(" | ").toStdString();
  EXPECT_EQ(jumps, 1) << "the move's frame went to the body";
  EXPECT_TRUE(WaitForLinkSettled(window));
  EXPECT_EQ(link->m_state, ebmConnected);
  EXPECT_FALSE(answers.lines.contains(kLost)) << answers.lines.join(" | ").toStdString();
  EXPECT_FALSE(OfferShown(window));
  EXPECT_EQ(g_sData.iYPos, y);
  EXPECT_TRUE(page->InfoLines(1026).value(0).startsWith(QStringLiteral("X: ")));
  Tap(memory, memory->design.find(QStringLiteral("Button0")));

  // The server stops and stays stopped: the body is said lost, and
  // connecting again is offered.
  const pid_t server = ServerOfThisProgram();
  ASSERT_GT(server, 0);
  struct Kill {
    pid_t pid;
    ~Kill() { ::kill(pid, SIGKILL); }
  } const kill{server};
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  ASSERT_TRUE(WaitFor(kStateWaitMs, [&] { return OfferShown(window); }))
      << "no offer to connect again; boxes: " << answers.lines.join(" | ").toStdString();
  EXPECT_TRUE(answers.lines.contains(kLost)) << answers.lines.join(" | ").toStdString();
  EXPECT_EQ(link->m_state, ebmIdle);
}

}  // namespace body_at_work_on_body

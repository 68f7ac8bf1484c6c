// Dialogs under a bare X server (no window manager: xvfb-run, many kiosks):
// each dialog the program shows comes up on top of every window and takes the
// keyboard, the first time and when shown again, so that the user never faces
// a dimmed window whose dialog hides behind it. The program runs on the
// simulated body; every tap and key goes through the X server as a user's
// would, so a tap lands on whatever the server shows on top.
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include "DialogEdit.h"
#include "DialogEnv.h"
#include "DialogMode.h"
#include "DialogModeList.h"
#include "DialogMsgBox.h"
#include "FormRemocon.h"
#include "FormXYZ.h"
#include "MainWindow.h"
#include "ModeEditor.h"
#include "QmcRecords.h"
#include "SimulatedBodyHome.h"
#include "StoredPositions.h"
#include "SystemRequests.h"
#include "XServerTest.h"

namespace {

using xtest::OnTopWithKeyboard;
using xtest::TapThroughServer;
using xtest::TypeThroughServer;
using xtest::VisitingRunner;

constexpr int kYes = 0x4000;
constexpr int kOk = 0x400;

template <typename T>
T* Popup(MainWindow& window, int code) {
  return window.findChild<T*>(QStringLiteral("dialog%1").arg(code));
}

DesignBase* Skin(const DesignManage& manage, const QString& name) { return manage.find(name); }

bool Shown(const QWidget* w) {
  return WaitFor(5000, [&] { return w && w->isVisible(); });
}
bool Gone(const QWidget* w) {
  return WaitFor(5000, [&] { return !w || !w->isVisible(); });
}

// The program as a user meets it: connected, the home pad shown and the
// splash gone.
FormRemocon* ReadyPad(ProgramOnSimulatedBody& program) {
  FormRemocon* pad = program.pad();
  if (!pad) return nullptr;
  auto* splash = program.window().findChild<QDialog*>(QStringLiteral("dialogSplash"));
  if (splash && !WaitFor(60000, [&] { return !splash->isVisible(); })) return nullptr;
  return pad;
}

// Looks at the box, then taps the button of `code` through the server; a
// button that the tap cannot reach is pressed directly, so that a failure
// does not leave the test waiting in the box's loop.
void CheckAndAnswer(DialogMsgBox& box, int code, const char* what) {
  EXPECT_TRUE(OnTopWithKeyboard(&box)) << what;
  const int index = int(box.buttonCodes.indexOf(code));
  ASSERT_GE(index, 0) << what;
  EXPECT_TRUE(TapThroughServer(Skin(box.design, QStringLiteral("Button%1").arg(index))));
  if (!Gone(&box)) {
    ADD_FAILURE() << what << ": the tap did not reach the box";
    box.SetPressedPopupButton(index);
  }
}

TEST(DialogsUnderABareXServer, TheTabletModesNameEntryIsOnTopAndTakesTheKeys) {
  KA7_SKIP_WITHOUT_X_SERVER();
  ProgramOnSimulatedBody program("k7xname", {}, ProgramStart().Unlimited());
  FormRemocon* pad = ReadyPad(program);
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown and the splash gone";
  MainWindow& window = program.window();

  // Twice: the second time every dialog is one the server has seen before.
  for (const QString& name : {QStringLiteral("Tablet A"), QStringLiteral("Tablet B")}) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(TapThroughServer(Skin(pad->manage, QStringLiteral("ModeButton"))));
    auto* list = Popup<DialogModeList>(window, 74);
    ASSERT_TRUE(Shown(list));
    ASSERT_TRUE(OnTopWithKeyboard(list));
    ASSERT_TRUE(TapThroughServer(Skin(list->design, QStringLiteral("TabTablet"))));
    ASSERT_TRUE(WaitFor(3000, [&] { return list->currentTab == 2; }));
    ASSERT_TRUE(TapThroughServer(Skin(list->design, QStringLiteral("Button1"))));  // Add
    auto* editor = Popup<DialogMode>(window, 82);
    ASSERT_TRUE(Shown(editor));
    ASSERT_TRUE(OnTopWithKeyboard(editor));

    ASSERT_TRUE(TapThroughServer(editor->findChild<QWidget*>(QStringLiteral("subItem%1").arg(modeedit::kNameItem))));
    auto* entry = Popup<DialogEdit>(window, 111);
    ASSERT_TRUE(Shown(entry));
    ASSERT_TRUE(OnTopWithKeyboard(entry));
    ASSERT_TRUE(TypeThroughServer(name));
    EXPECT_TRUE(WaitFor(3000, [&] { return entry->lineEditor->text() == name; }))
        << "typed into the entry: \"" << entry->lineEditor->text().toStdString() << "\"";

    // Cancel everything: the entry, the editor, the list.
    ASSERT_TRUE(TapThroughServer(Skin(entry->design, QStringLiteral("Button0"))));
    ASSERT_TRUE(Gone(entry));
    ASSERT_TRUE(OnTopWithKeyboard(editor)) << "the editor again, once the entry is gone";
    ASSERT_TRUE(TapThroughServer(Skin(editor->design, QStringLiteral("Button0"))));
    ASSERT_TRUE(Gone(editor));
    if (list->isVisible()) {
      ASSERT_TRUE(TapThroughServer(Skin(list->design, QStringLiteral("Button0"))));
      ASSERT_TRUE(Gone(list));
    }
  }
}

TEST(DialogsUnderABareXServer, TheStageMemoryMovePromptIsOnTopAndAnswered) {
  KA7_SKIP_WITHOUT_X_SERVER();
  int prompts = 0;
  VisitingRunner runner([&](DialogMsgBox& box) {
    const QStringList lines = box.ShownLines();
    EXPECT_TRUE(!lines.isEmpty() && lines.first().startsWith(QStringLiteral("Move")))
        << lines.join(QLatin1Char(' ')).toStdString();
    ++prompts;
    CheckAndAnswer(box, kYes, "the move prompt");
  });
  ProgramOnSimulatedBody program("k7xmemory", {}, ProgramStart().Unlimited());
  FormRemocon* pad = ReadyPad(program);
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown and the splash gone";
  MainWindow& window = program.window();
  auto* page = window.findChild<FormXYZ*>(QStringLiteral("xyzWidget"));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(TapThroughServer(Skin(pad->manage, QStringLiteral("XYZButton"))));
  ASSERT_TRUE(Shown(page));

  ASSERT_TRUE(TapThroughServer(Skin(page->manage, QStringLiteral("MemoryButton"))));
  auto* memory = Popup<DialogXYZList>(window, 1011);
  ASSERT_TRUE(Shown(memory));
  ASSERT_TRUE(OnTopWithKeyboard(memory));
  ASSERT_TRUE(TapThroughServer(Skin(memory->design, QStringLiteral("TabTablet"))));
  ASSERT_TRUE(WaitFor(3000, [&] { return page->iMemoryPage == 1; }));
  ASSERT_TRUE(TapThroughServer(Skin(memory->design, QStringLiteral("Button1"))));  // Memory: store M1
  ASSERT_TRUE(WaitFor(3000, [&] { return g_listMemoryXYZ.size() == 1; }));

  // M1, twice: the prompt is shown again over the list.
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(TapThroughServer(Skin(memory->design, QStringLiteral("ListItem0"))));
    ASSERT_TRUE(WaitFor(5000, [&] { return prompts == round && runner.runs == round; })) << "round " << round;
    ASSERT_TRUE(WaitFor(20000, [&] { return !window.IsLinkBusy(); }));
    if (!memory->isVisible()) {
      ASSERT_TRUE(TapThroughServer(Skin(page->manage, QStringLiteral("MemoryButton"))));
      ASSERT_TRUE(Shown(memory));
    }
    ASSERT_TRUE(OnTopWithKeyboard(memory)) << "the list again, once the prompt is answered";
  }
}

TEST(DialogsUnderABareXServer, ThePasswordEntryAndItsRefusalAreOnTop) {
  KA7_SKIP_WITHOUT_X_SERVER();
  int refusals = 0;
  VisitingRunner runner([&](DialogMsgBox& box) {
    ++refusals;
    CheckAndAnswer(box, kOk, "the refusal");
  });
  ProgramOnSimulatedBody program("k7xpassword", {}, ProgramStart().Unlimited());
  FormRemocon* pad = ReadyPad(program);
  ASSERT_NE(pad, nullptr) << "connected, with the home pad shown and the splash gone";
  MainWindow& window = program.window();
  g_sDedicated.sPassword = QStringLiteral("Orvel7");

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(TapThroughServer(Skin(pad->manage, QStringLiteral("CustomizeButton"))));
    auto* entry = Popup<DialogEdit>(window, 111);
    ASSERT_TRUE(Shown(entry));
    ASSERT_TRUE(OnTopWithKeyboard(entry));
    const QString wrong = QStringLiteral("wrong%1").arg(round);
    ASSERT_TRUE(TypeThroughServer(wrong));
    ASSERT_TRUE(WaitFor(3000, [&] { return entry->lineEditor->text() == wrong; }))
        << "typed into the entry: \"" << entry->lineEditor->text().toStdString() << "\"";
    ASSERT_TRUE(TapThroughServer(Skin(entry->design, QStringLiteral("Button1"))));  // OK
    ASSERT_TRUE(WaitFor(5000, [&] { return refusals == round; }));
    EXPECT_TRUE(Gone(entry));
    EXPECT_EQ(window.CurrentFormId(), 0) << "the settings form stays closed";
  }
}

// The password the body asks for at the start comes up over the splash that
// shows the connection's progress and takes the keys; a wrong one is said.
TEST(DialogsUnderABareXServer, TheStartPasswordIsAboveTheSplashAndTakesTheKeys) {
  KA7_SKIP_WITHOUT_X_SERVER();
  int refusals = 0;
  VisitingRunner runner([&](DialogMsgBox& box) {
    const QStringList lines = box.ShownLines();
    EXPECT_EQ(lines.join(QLatin1Char(' ')).toStdString(), "Password does not match.");
    ++refusals;
    CheckAndAnswer(box, kOk, "the refusal");
  });
  ProgramOnSimulatedBody program("k7xstart", {}, ProgramStart().Unlimited().NoWait());
  MainWindow* window = &program.window();
  ASSERT_NE(WaitForConnectedHomePad(*window), nullptr);
  // The body is given a password, as Password "Set" gives it.
  ASSERT_TRUE(SendSystemNameOrPassword(QStringLiteral("Lab7")).Wait().Taken());
  ASSERT_EQ(g_sDedicated.sPassword, QStringLiteral("Lab7"));
  ASSERT_TRUE(WaitForLinkSettled(*window));
  program.Stop();

  ASSERT_TRUE(program.Start());
  window = &program.window();
  auto* password = window->findChild<DialogEdit*>(QStringLiteral("dialogPassword"));
  ASSERT_TRUE(WaitFor(60000, [&] { return password && password->isVisible(); })) << "the body asks";
  auto* splash = window->findChild<QDialog*>(QStringLiteral("dialogSplash"));
  ASSERT_TRUE(splash && splash->isVisible()) << "the splash shows the progress";
  // More progress comes in while the password is asked (the camera search,
  // the link's steps): the splash takes it under the password.
  emit window->updateConnectProcess(QStringLiteral("Check the password..."), 0);
  QCoreApplication::processEvents();
  ASSERT_TRUE(OnTopWithKeyboard(password));
  ASSERT_TRUE(TypeThroughServer(QStringLiteral("wrong")));
  ASSERT_TRUE(WaitFor(3000, [&] { return password->lineEditor->text() == QStringLiteral("wrong"); }))
      << "typed into the entry: \"" << password->lineEditor->text().toStdString() << "\"";
  ASSERT_TRUE(TapThroughServer(Skin(password->design, QStringLiteral("Button1"))));  // OK
  EXPECT_TRUE(WaitFor(10000, [&] { return refusals == 1; }));
  EXPECT_TRUE(Gone(password));
}

}  // namespace
